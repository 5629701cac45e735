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

// Walking a JSON text that is known to be valid, by positions.
std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
    return at;
}

// From the opening quote of a text to just past its closing one.
std::size_t skip_text(std::string_view text, std::size_t at) {
    for (++at; at < text.size(); ++at) {
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            return at + 1;
        }
    }
    return text.size();
}

// From the first character of a value to just past its last one.
std::size_t skip_value(std::string_view text, std::size_t at) {
    if (at >= text.size()) return at;
    if (text[at] == '"') return skip_text(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        while (at < text.size()) {
            const char c = text[at];
            if (c == '"') {
                at = skip_text(text, at);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if (c == '}' || c == ']') {
                if (--depth == 0) return at + 1;
            }
            ++at;
        }
        return at;
    }
    // A number or a literal runs up to the next blank or punctuation.
    while (at < text.size() && std::string_view(" \t\n\r,]}").find(text[at]) == std::string_view::npos) ++at;
    return at;
}

// The text a quoted key stands for (escapes undone).
std::string key_value(std::string_view quoted) {
    if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
    auto value = read_mcp_json(quoted);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string_view> json_member_text(std::string_view text, std::string_view key) {
    std::size_t at = skip_blanks(text, 0);
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    std::optional<std::string_view> found;
    at = skip_blanks(text, at + 1);
    while (at < text.size() && text[at] == '"') {
        const std::size_t key_end = skip_text(text, at);
        const std::string name = key_value(text.substr(at, key_end - at));
        at = skip_blanks(text, key_end);
        if (at >= text.size() || text[at] != ':') return std::nullopt;
        at = skip_blanks(text, at + 1);
        const std::size_t value_end = skip_value(text, at);
        if (name == key) found = text.substr(at, value_end - at);
        at = skip_blanks(text, value_end);
        if (at < text.size() && text[at] == ',') at = skip_blanks(text, at + 1);
    }
    return found;
}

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
