#include "mcp_reading.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace quintavel::cli {

namespace {

constexpr std::size_t READ_CHUNK = 65536;

// Builds the value from the parser's events. Members of an object are appended to the object's
// list directly; a map per open object finds a repeated key, so adding a member never scans the
// members before it.
class ValueBuilder {
public:
    using Members = McpJson::object_t::Container;

    bool null() { return put(McpJson(nullptr)); }
    bool boolean(bool value) { return put(McpJson(value)); }
    bool number_integer(McpJson::number_integer_t value) { return put(McpJson(value)); }
    bool number_unsigned(McpJson::number_unsigned_t value) { return put(McpJson(value)); }
    bool number_float(McpJson::number_float_t value, const McpJson::string_t&) { return put(McpJson(value)); }
    bool string(McpJson::string_t& value) { return put(McpJson(std::move(value))); }
    bool binary(McpJson::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(McpJson::object()); }
    bool start_array(std::size_t) { return open(McpJson::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(McpJson::string_t& name) {
        Frame& frame = stack_.back();
        auto& members = static_cast<Members&>(frame.value->get_ref<McpJson::object_t&>());
        auto [found, fresh] = frame.keys.try_emplace(name, members.size());
        if (fresh) {
            members.emplace_back(std::move(name), nullptr);
            slot_ = &members.back().second;
        } else {
            slot_ = &members[found->second].second;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    McpJson take() { return std::move(root_); }

private:
    struct Frame {
        McpJson* value;
        std::map<std::string, std::size_t, std::less<>> keys;  // objects only
    };

    // Places a finished value where the parser is: the root, the end of the open array, or the
    // member named last. Gives where it went.
    McpJson* place(McpJson value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        McpJson& container = *stack_.back().value;
        if (container.is_array()) {
            auto& items = container.get_ref<McpJson::array_t&>();
            items.push_back(std::move(value));
            return &items.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }

    bool put(McpJson value) {
        place(std::move(value));
        return true;
    }

    bool open(McpJson empty) {
        if (stack_.size() >= MCP_DEPTH_LIMIT) return false;
        stack_.push_back(Frame{place(std::move(empty)), {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    McpJson root_;
    std::vector<Frame> stack_;
    McpJson* slot_ = nullptr;
};

}  // namespace

McpLineReader::McpLineReader(std::istream& in, std::size_t limit) : in_(in), limit_(limit), buffer_(READ_CHUNK) {}

bool McpLineReader::fill() {
    start_ = 0;
    end_ = 0;
    std::streambuf* source = in_.rdbuf();
    if (source == nullptr || std::istream::traits_type::eq_int_type(source->sgetc(), std::istream::traits_type::eof())) {
        in_.setstate(std::ios::eofbit);
        return false;
    }
    // Only what is there already, so that a request is handled without waiting for more.
    const std::streamsize ready = std::clamp<std::streamsize>(source->in_avail(), 1, READ_CHUNK);
    const std::streamsize got = source->sgetn(buffer_.data(), ready);
    if (got <= 0) return false;
    end_ = static_cast<std::size_t>(got);
    return true;
}

McpLineReader::Read McpLineReader::next(std::string& line) {
    line.clear();
    bool any = false;
    bool too_long = false;
    for (;;) {
        if (start_ == end_ && !fill()) {
            if (!any) return Read::End;
            return too_long ? Read::TooLong : Read::Line;
        }
        any = true;
        const char* begin = buffer_.data() + start_;
        const std::size_t count = end_ - start_;
        const auto* feed = static_cast<const char*>(std::memchr(begin, '\n', count));
        const std::size_t take = feed != nullptr ? static_cast<std::size_t>(feed - begin) : count;
        if (!too_long) {
            if (take > limit_ - line.size()) {
                too_long = true;
                std::string().swap(line);
            } else {
                line.append(begin, take);
            }
        }
        start_ += take;
        if (feed != nullptr) {
            ++start_;
            return too_long ? Read::TooLong : Read::Line;
        }
    }
}

std::optional<McpJson> read_mcp_json(std::string_view text) {
    ValueBuilder builder;
    if (!McpJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false)) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace quintavel::cli
