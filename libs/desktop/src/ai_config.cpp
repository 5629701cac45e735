#include "quintavel/desktop/ai_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <sstream>
#include <utility>

#include <toml++/toml.h>

#include "quintavel/platform/utf8.hpp"
#include "text_pattern.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

std::string shown(const fs::path& path) { return platform::utf8_lossy(path.native()); }

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string path_error(const fs::path& path, int error) { return shown(path) + ": " + system_text(error); }

std::string_view without_bom(std::string_view text) {
    if (text.starts_with(BOM)) text.remove_prefix(BOM.size());
    return text;
}

bool is_blank(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// "line L, column C" of the byte at OFFSET (columns count characters).
std::string position_text(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    const std::size_t column = platform::code_point_count(platform::utf8_lossy(text.substr(line_start, offset - line_start))) + 1;
    return fill("line {}, column {}", {std::to_string(line), std::to_string(column)});
}

// Deeper nesting than any configuration needs is refused as not valid: every walk over a
// document (reading, comparing, printing) then stays shallow, whatever a file holds.
constexpr std::size_t MAX_JSON_DEPTH = 256;

enum class JsonFailure : std::uint8_t { Syntax, End, Depth, Range };

struct StrictError {
    std::size_t offset;  // byte where the reader stopped
    JsonFailure kind;
};

// A number as the file wrote it, with the value it was read as.
struct NumberText {
    std::string text;
    ordered_json value;
};

// The numbers of a document by their place (a JSON pointer), so that a rewrite prints each one as
// it was written (12345678901234567890123 and 0.1000000000000000055 are no integer and no double).
using NumberTexts = std::map<std::string, NumberText>;

struct Document {
    ordered_json root;
    NumberTexts numbers;
};

// One step of a JSON pointer.
std::string pointer_step(std::string_view key) {
    std::string out = "/";
    for (const char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
    return out;
}

// What a look over strict JSON text finds before it is read: its numbers in order (where each
// starts and its text), or the byte where the nesting gets too deep.
struct TextShape {
    std::vector<std::pair<std::size_t, std::string_view>> numbers;
    std::optional<std::size_t> too_deep;
};

TextShape text_shape(std::string_view text) {
    TextShape shape;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) {
                shape.too_deep = i;
                return shape;
            }
            ++i;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
            ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t start = i;
            while (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == 'e' ||
                                       text[i] == 'E' || (text[i] >= '0' && text[i] <= '9')))
                ++i;
            shape.numbers.emplace_back(start, text.substr(start, i - start));
        } else {
            ++i;
        }
    }
    return shape;
}

// Builds the document from the reader's events, with each number's text by its place.
class DocumentBuilder {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    DocumentBuilder(Document& document, const TextShape& shape) : document_(document), shape_(shape) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add_number(value); }
    bool number_unsigned(number_unsigned_t value) { return add_number(value); }
    bool number_float(number_float_t value, const string_t&) { return add_number(value); }
    bool string(string_t& value) { return add(std::move(value)); }
    bool binary(binary_t&) { return false; }
    bool start_object(std::size_t) { return open(ordered_json::object()); }
    bool key(string_t& key) {
        key_ = std::move(key);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(ordered_json::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
        error_position = position;
        // 406: a number too large for a double; its place is the number being read.
        if (error.id == 406) {
            out_of_range = true;
            if (numbers_seen_ < shape_.numbers.size()) error_position = shape_.numbers[numbers_seen_].first + 1;
        }
        return false;
    }

    std::size_t error_position = 0;
    bool out_of_range = false;

private:
    struct Open {
        ordered_json* value;
        std::string pointer;
    };

    // The place the next value goes, and its pointer.
    std::pair<ordered_json*, std::string> slot() {
        if (open_.empty()) return {&document_.root, std::string()};
        Open& parent = open_.back();
        if (parent.value->is_array()) {
            const std::string pointer = parent.pointer + "/" + std::to_string(parent.value->size());
            parent.value->push_back(nullptr);
            return {&parent.value->back(), pointer};
        }
        const std::string pointer = parent.pointer + pointer_step(key_);
        ordered_json& member = (*parent.value)[key_];
        member = nullptr;
        return {&member, pointer};
    }

    template <class Value>
    bool add(Value&& value) {
        *slot().first = std::forward<Value>(value);
        return true;
    }

    template <class Number>
    bool add_number(Number value) {
        auto [at, pointer] = slot();
        *at = value;
        if (numbers_seen_ < shape_.numbers.size())
            document_.numbers[pointer] = NumberText{std::string(shape_.numbers[numbers_seen_].second), *at};
        ++numbers_seen_;
        return true;
    }

    bool open(ordered_json empty) {
        auto [at, pointer] = slot();
        *at = std::move(empty);
        open_.push_back(Open{at, std::move(pointer)});
        return open_.size() <= MAX_JSON_DEPTH;
    }

    bool close() {
        if (!open_.empty()) open_.pop_back();
        return true;
    }

    Document& document_;
    const TextShape& shape_;
    std::vector<Open> open_;
    string_t key_;
    std::size_t numbers_seen_ = 0;
};

std::expected<Document, StrictError> parse_strict(std::string_view text) {
    const TextShape shape = text_shape(text);
    if (shape.too_deep) return std::unexpected(StrictError{*shape.too_deep, JsonFailure::Depth});
    Document document;
    DocumentBuilder builder(document, shape);
    bool read = false;
    try {
        read = ordered_json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
    } catch (const std::exception&) {
        read = false;
    }
    if (read) return document;
    const std::size_t offset = builder.error_position == 0 ? 0 : builder.error_position - 1;
    if (builder.out_of_range) return std::unexpected(StrictError{offset, JsonFailure::Range});
    return std::unexpected(StrictError{offset, offset >= text.size() ? JsonFailure::End : JsonFailure::Syntax});
}

// The copy without comments and trailing commas; `origin[i]` is the byte of TEXT that byte i of
// the copy came from.
std::string cleaned_json(std::string_view text, std::vector<std::size_t>& origin) {
    std::string out;
    out.reserve(text.size());
    origin.reserve(text.size());
    auto put = [&](std::size_t i) {
        out.push_back(text[i]);
        origin.push_back(i);
    };
    // The next byte that is neither white space nor inside a comment.
    auto next_significant = [&](std::size_t i) -> std::size_t {
        while (i < text.size()) {
            const char c = text[i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++i;
            } else if (text.substr(i).starts_with("/*")) {
                const std::size_t end = text.find("*/", i + 2);
                i = end == std::string_view::npos ? text.size() : end + 2;
            } else if (text.substr(i).starts_with("//")) {
                const std::size_t end = text.find('\n', i + 2);
                i = end == std::string_view::npos ? text.size() : end;
            } else {
                return i;
            }
        }
        return i;
    };
    bool in_string = false;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\' && i + 1 < text.size()) {
                put(i);
                put(i + 1);
                i += 2;
                continue;
            }
            if (c == '"') in_string = false;
            put(i);
            ++i;
        } else if (c == '"') {
            in_string = true;
            put(i);
            ++i;
        } else if (text.substr(i).starts_with("/*")) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string_view::npos ? text.size() : end + 2;
        } else if (text.substr(i).starts_with("//")) {
            const std::size_t end = text.find('\n', i + 2);
            i = end == std::string_view::npos ? text.size() : end;
        } else if (c == ',') {
            const std::size_t next = next_significant(i + 1);
            if (!(next < text.size() && (text[next] == '}' || text[next] == ']'))) put(i);
            ++i;
        } else {
            put(i);
            ++i;
        }
    }
    return out;
}

std::string error_kind(const StrictError& error) {
    switch (error.kind) {
        case JsonFailure::End: return "unexpected end";
        case JsonFailure::Depth: return "nested too deeply";
        case JsonFailure::Range: return "number out of range";
        case JsonFailure::Syntax: break;
    }
    return "syntax error";
}

// A value printed by the JSON writer on one line (strings escaped, numbers in its own form).
std::string scalar_text(const ordered_json& value) { return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace); }

// The value at POINTER printed with an indent of two spaces per level; a number that is where it
// was read, with the value it was read as, keeps its text. Nesting is bounded by the reader.
void print_value(const ordered_json& value, const NumberTexts& numbers, const std::string& pointer, std::size_t level,
                 std::string& out) {
    const std::string inner((level + 1) * 2, ' ');
    if (value.is_object() && !value.empty()) {
        out += "{\n";
        std::size_t i = 0;
        for (const auto& [key, member] : value.items()) {
            out += inner + scalar_text(ordered_json(key)) + ": ";
            print_value(member, numbers, pointer + pointer_step(key), level + 1, out);
            out += ++i < value.size() ? ",\n" : "\n";
        }
        out += std::string(level * 2, ' ') + "}";
    } else if (value.is_array() && !value.empty()) {
        out += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += inner;
            print_value(value[i], numbers, pointer + "/" + std::to_string(i), level + 1, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += std::string(level * 2, ' ') + "]";
    } else if (value.is_number()) {
        const auto found = numbers.find(pointer);
        const bool same = found != numbers.end() && found->second.value.type() == value.type() && found->second.value == value;
        out += same ? found->second.text : scalar_text(value);
    } else {
        out += scalar_text(value);
    }
}

std::string dump(const Document& document) {
    std::string out;
    print_value(document.root, document.numbers, std::string(), 0, out);
    return out + "\n";
}

// An object whose members are all empty trees ({} and {"a": {}} are, anything else is not).
bool is_empty_tree(const ordered_json& value) {
    std::vector<const ordered_json*> pending{&value};
    while (!pending.empty()) {
        const ordered_json* at = pending.back();
        pending.pop_back();
        if (!at->is_object()) return false;
        for (const auto& item : at->items()) pending.push_back(&item.value());
    }
    return true;
}

// The object at the end of the key path, or none when the path does not lead through objects.
ordered_json* follow(ordered_json& root, const std::vector<std::string>& key_path) {
    ordered_json* at = &root;
    for (const std::string& key : key_path) {
        if (!at->is_object()) return nullptr;
        auto found = at->find(key);
        if (found == at->end()) return nullptr;
        at = &*found;
    }
    return at->is_object() ? at : nullptr;
}

// ------------------------------------------------------------------------------------------------
// Files
// ------------------------------------------------------------------------------------------------

// The file that a write really changes: a symbolic link is followed to its final target (which
// need not exist yet); anything else is the path itself.
std::expected<fs::path, std::string> real_target(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) return std::unexpected(path_error(path, ec.value()));
        if (next.is_absolute()) {
            at = next.lexically_normal();
        } else {
            // Relative to the link's folder as the system sees it (that folder may be a link too).
            fs::path folder = fs::canonical(at.parent_path(), ec);
            if (ec) folder = at.parent_path();
            at = (folder / next).lexically_normal();
        }
    }
    return std::unexpected(path_error(path, ELOOP));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates PATH exclusively (never through a link) with MODE exactly and, when given, the owner;
// writes the bytes and syncs them. The errno of the failing step; the file is removed then.
int write_new_file(const fs::path& path, std::string_view bytes, mode_t mode, const struct stat* owner) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd < 0) return errno;
    int error = 0;
    if (::fchmod(fd, mode & 07777) != 0) error = errno;
    // Only the owner itself or root can hand a file over; for the user's own files this keeps
    // what they were, and a refusal leaves the file the caller's.
    if (error == 0 && owner != nullptr && (owner->st_uid != ::geteuid() || owner->st_gid != ::getegid())) {
        if (::fchown(fd, owner->st_uid, owner->st_gid) != 0 && errno != EPERM) error = errno;
    }
    if (error == 0 && !write_all(fd, bytes)) error = errno;
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) ::unlink(path.c_str());
    return error;
}

// True when the item (never followed) was last changed more than a minute ago.
bool is_stale(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    const auto changed = std::chrono::system_clock::from_time_t(st.st_mtime);
    return std::chrono::system_clock::now() - changed > std::chrono::minutes(1);
}

void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

std::int64_t seconds_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : seconds;
}

// The bytes of the file at PATH (links followed), or the errno of the failing call (ENOENT when
// it does not exist). Anything but a regular file (a folder, a pipe, a device) gives EINVAL before
// a byte is read: a pipe would never end, a device never stop giving.
std::expected<std::string, int> regular_file_bytes(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISREG(st.st_mode)) return std::unexpected(EINVAL);
    // Without waiting, should something else have taken the name since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(EINVAL);
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return std::unexpected(error);
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string read_error(const fs::path& path, int error) {
    if (error == EINVAL) return shown(path) + ": not a regular file";
    return path_error(path, error);
}

// True when the file (links followed) exists and may not be written: its owner took every write
// permission away (which the rename over it would not ask about), or the system refuses us.
bool is_read_only(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    if ((st.st_mode & 0222) == 0) return true;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EPERM);
}

std::string read_only_for_connect(const fs::path& path) { return fill("{}: the file is read-only; add it by hand", {shown(path)}); }

std::string read_only_for_removal(const fs::path& path) {
    return fill("{}: the file is read-only; take `{}` out by hand", {shown(path), SERVER_ENTRY_NAME});
}

bool is_link(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Copies the current content of TARGET to a backup name not taken yet, with its mode and owner.
std::expected<fs::path, std::string> make_backup(const fs::path& target, const struct stat& st, const fs::path& shown_as) {
    auto bytes = regular_file_bytes(target);
    if (!bytes) return std::unexpected(read_error(shown_as, bytes.error()));
    const std::string base = backup_prefix(target.filename().native()) + std::to_string(seconds_now());
    for (int counter = 0; counter < 1000; ++counter) {
        const fs::path backup = target.parent_path() / (counter == 0 ? base : base + "-" + std::to_string(counter));
        const int error = write_new_file(backup, *bytes, st.st_mode, &st);
        if (error == 0) return backup;
        if (error != EEXIST) return std::unexpected(path_error(shown_as, error));
    }
    return std::unexpected(path_error(shown_as, EEXIST));
}

// ------------------------------------------------------------------------------------------------
// TOML
// ------------------------------------------------------------------------------------------------

// The file as lines (each with its line break) and, per line, whether it is a table header (and
// its key path) and whether it holds anything but white space and a comment.
struct TomlLine {
    std::string text;
    bool header = false;
    bool array_header = false;
    std::vector<std::string> path;
    bool content = false;
};

std::vector<std::string> header_path(std::string_view line, bool& array) {
    std::vector<std::string> path;
    array = false;
    toml::table root;
    try {
        root = toml::parse(line);
    } catch (const toml::parse_error&) {
        return path;
    }
    const toml::node* at = &root;
    while (at != nullptr) {
        if (const toml::table* table = at->as_table()) {
            if (table->size() != 1) break;
            const auto first = table->begin();
            path.emplace_back(first->first.str());
            const toml::node& value = first->second;
            at = &value;
        } else if (const toml::array* items = at->as_array()) {
            array = true;
            if (items->size() != 1) break;
            at = items->get(0);
        } else {
            break;
        }
    }
    return path;
}

std::vector<TomlLine> toml_lines(std::string_view text) {
    std::vector<TomlLine> lines;
    bool in_basic = false;    // inside """…"""
    bool in_literal = false;  // inside '''…'''
    int depth = 0;            // open [ and { of values
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        TomlLine line;
        line.text = std::string(text.substr(start, end - start));
        std::string_view body = line.text;
        if (start == 0) body = without_bom(body);
        line.content = in_basic || in_literal || depth > 0;
        std::size_t i = 0;
        if (!in_basic && !in_literal && depth == 0) {
            while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
            if (i < body.size() && body[i] == '[') {
                line.header = true;
                line.content = true;
                line.path = header_path(body, line.array_header);
                lines.push_back(std::move(line));
                start = end;
                continue;
            }
        }
        while (i < body.size()) {
            const std::string_view rest = body.substr(i);
            if (in_basic) {
                if (body[i] == '\\') {
                    i += 2;
                } else if (rest.starts_with("\"\"\"")) {
                    i += 3;
                    while (i < body.size() && body[i] == '"') ++i;
                    in_basic = false;
                } else {
                    ++i;
                }
                continue;
            }
            if (in_literal) {
                if (rest.starts_with("'''")) {
                    i += 3;
                    while (i < body.size() && body[i] == '\'') ++i;
                    in_literal = false;
                } else {
                    ++i;
                }
                continue;
            }
            const char c = body[i];
            if (c == '#') break;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            line.content = true;
            if (rest.starts_with("\"\"\"")) {
                in_basic = true;
                i += 3;
            } else if (rest.starts_with("'''")) {
                in_literal = true;
                i += 3;
            } else if (c == '"') {
                for (++i; i < body.size() && body[i] != '"' && body[i] != '\n'; ++i)
                    if (body[i] == '\\') ++i;
                ++i;
            } else if (c == '\'') {
                for (++i; i < body.size() && body[i] != '\'' && body[i] != '\n'; ++i) {}
                ++i;
            } else {
                if (c == '[' || c == '{') ++depth;
                if ((c == ']' || c == '}') && depth > 0) --depth;
                ++i;
            }
        }
        lines.push_back(std::move(line));
        start = end;
    }
    return lines;
}

std::string toml_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(u));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string toml_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + toml_string(items[i]);
    return out + "]";
}

// The 0-based line range [first, last] of every value that makes up NODE (a table defined by
// dotted keys is its leaves; an inline table or array is one value).
void value_lines(const toml::node& node, std::vector<std::pair<std::size_t, std::size_t>>& out) {
    if (const toml::table* table = node.as_table(); table != nullptr && !table->is_inline()) {
        for (const auto& [key, value] : *table) value_lines(value, out);
        return;
    }
    const auto& source = node.source();
    if (source.begin.line == 0) return;
    const std::size_t first = source.begin.line - 1;
    const std::size_t last = std::max<std::size_t>(first, source.end.line == 0 ? first : source.end.line - 1);
    out.emplace_back(first, last);
}

std::optional<std::size_t> find_header(const std::vector<TomlLine>& lines, const std::vector<std::string>& path) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].header && !lines[i].array_header && lines[i].path == path) return i;
    return std::nullopt;
}

// The first line after the section that starts at HEADER (the next header, or the end).
std::size_t section_end(const std::vector<TomlLine>& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && !lines[i].header) ++i;
    return i;
}

// Blanks out the lines (they are dropped when the document is printed).
struct LineEdits {
    std::vector<TomlLine>& lines;
    std::vector<bool> dropped = std::vector<bool>(lines.size(), false);
    void drop(std::size_t first, std::size_t last) {
        for (std::size_t i = first; i <= last && i < lines.size(); ++i) dropped[i] = true;
    }
    std::string print() const {
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (!dropped[i]) out += lines[i].text;
        return out;
    }
};

// TEXT ending in a line break, with a blank line after it when it holds anything.
void append_section(std::string& text, std::string_view section) {
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    if (!is_blank(text) && !text.ends_with("\n\n") && !text.ends_with("\r\n\r\n")) text += '\n';
    if (is_blank(text)) text.clear();
    text += section;
}

// One inline table's entries as the lines of a section, in the order they were written; KEEP
// tells which keys to take.
std::string toml_key(std::string_view key) {
    const bool bare = !key.empty() && std::ranges::all_of(key, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return bare ? std::string(key) : toml_string(key);
}

template <class Entries>
void sort_by_place(Entries& entries) {
    std::ranges::sort(entries, [](const auto& a, const auto& b) {
        return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
    });
}

// The text of the document by the parser's places (lines from 1, columns in characters from 1).
class SourceText {
public:
    explicit SourceText(std::string_view text) : text_(text) {
        line_starts_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') line_starts_.push_back(i + 1);
        // The reader does not count a byte order mark as a character of the first line.
        if (text.starts_with(BOM)) line_starts_[0] = BOM.size();
    }

    // The bytes of a value exactly as written.
    std::string value(const toml::node& node) const {
        const auto& region = node.source();
        const std::size_t begin = offset(region.begin);
        const std::size_t end = offset(region.end);
        return std::string(text_.substr(begin, end > begin ? end - begin : 0));
    }

private:
    std::size_t offset(const toml::source_position& at) const {
        if (at.line == 0 || at.line > line_starts_.size()) return text_.size();
        std::size_t i = line_starts_[at.line - 1];
        for (std::size_t column = 1; column < at.column && i < text_.size() && text_[i] != '\n'; ++column) {
            ++i;
            while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
        }
        return i;
    }

    std::string_view text_;
    std::vector<std::size_t> line_starts_;
};

// One table's entries (all but SKIP) as the lines of a section, in the order they were written,
// each value exactly as it was written.
std::string inline_entries(const toml::table& table, std::string_view skip, const SourceText& source) {
    std::vector<std::pair<toml::source_position, std::string>> entries;
    for (const auto& [key, value] : table) {
        if (key.str() == skip) continue;
        entries.emplace_back(key.source().begin, toml_key(key.str()) + " = " + source.value(value) + "\n");
    }
    sort_by_place(entries);
    std::string out;
    for (const auto& entry : entries) out += entry.second;
    return out;
}

// Two values alike (a NaN is alike to a NaN); the reader bounds how deep they go.
bool same_toml(const toml::node& a, const toml::node& b) {
    if (a.type() != b.type()) return false;
    if (const toml::table* table = a.as_table()) {
        const toml::table& other = *b.as_table();
        if (table->size() != other.size()) return false;
        for (const auto& [key, value] : *table) {
            const toml::node* there = other.get(key.str());
            if (there == nullptr || !same_toml(value, *there)) return false;
        }
        return true;
    }
    if (const toml::array* items = a.as_array()) {
        const toml::array& other = *b.as_array();
        if (items->size() != other.size()) return false;
        for (std::size_t i = 0; i < items->size(); ++i)
            if (!same_toml(*items->get(i), *other.get(i))) return false;
        return true;
    }
    if (const auto* number = a.as_floating_point()) {
        const double x = number->get();
        const double y = b.as_floating_point()->get();
        return x == y || (x != x && y != y);
    }
    if (const auto* text = a.as_string()) return text->get() == b.as_string()->get();
    if (const auto* number = a.as_integer()) return number->get() == b.as_integer()->get();
    if (const auto* flag = a.as_boolean()) return flag->get() == b.as_boolean()->get();
    if (const auto* date = a.as_date()) return date->get() == b.as_date()->get();
    if (const auto* time = a.as_time()) return time->get() == b.as_time()->get();
    if (const auto* moment = a.as_date_time()) return moment->get() == b.as_date_time()->get();
    return false;
}

// The error ends with `advice`: what the user can do about the file.
std::expected<toml::table, std::string> parse_toml(const fs::path& path, std::string_view text,
                                                   std::string_view advice = "fix or remove it") {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        const std::string where = "syntax error at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
        return std::unexpected(fill("{} is not valid TOML ({}); {}", {shown(path), where, advice}));
    }
}

// The document with our table taken out of `mcp_servers`; none when there is nothing to take.
std::optional<std::string> toml_without_entry(std::string_view text, const toml::table& root) {
    const toml::node* servers = root.get("mcp_servers");
    const toml::table* table = servers ? servers->as_table() : nullptr;
    if (table == nullptr || table->get(SERVER_ENTRY_NAME) == nullptr) return std::nullopt;
    std::vector<TomlLine> lines = toml_lines(text);
    LineEdits edits{lines};
    if (table->is_inline()) {
        // Rewrite the inline table's line without our entry.
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        value_lines(*servers, ranges);
        if (ranges.empty()) return std::nullopt;
        std::string rest = inline_entries(*table, SERVER_ENTRY_NAME, SourceText(text));
        std::string members;
        for (std::size_t at = 0; at < rest.size();) {
            std::size_t end = rest.find('\n', at);
            members += (members.empty() ? "" : ", ") + rest.substr(at, end - at);
            at = end + 1;
        }
        const std::string_view first = lines[ranges[0].first].text;
        const std::string indent(first.substr(0, first.find_first_not_of(" \t")));
        edits.drop(ranges[0].first, ranges[0].second);
        lines[ranges[0].first].text = indent + "mcp_servers = {" + (members.empty() ? "" : " " + members + " ") + "}\n";
        edits.dropped[ranges[0].first] = false;
        return edits.print();
    }
    // Our own sections (and any below them), else the lines that define the entry.
    bool had_section = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& path = lines[i].path;
        if (lines[i].header && path.size() >= 2 && path[0] == "mcp_servers" && path[1] == SERVER_ENTRY_NAME) {
            edits.drop(i, section_end(lines, i) - 1);
            had_section = true;
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    if (!had_section) value_lines(*table->get(SERVER_ENTRY_NAME), ranges);
    for (const auto& [first, last] : ranges) edits.drop(first, last);
    return edits.print();
}

// parse_json_lenient, with the numbers' texts.
std::expected<Document, std::string> parse_document(std::string_view text) {
    text = without_bom(text);
    auto strict = parse_strict(text);
    if (strict) return std::move(*strict);
    std::vector<std::size_t> origin;
    const std::string cleaned = cleaned_json(text, origin);
    auto lenient = parse_strict(cleaned);
    if (lenient) return std::move(*lenient);
    const std::size_t offset = lenient.error().offset < origin.size() ? origin[lenient.error().offset] : text.size();
    return std::unexpected(error_kind(lenient.error()) + " at " + position_text(text, offset));
}

}  // namespace

// ------------------------------------------------------------------------------------------------

std::string temporary_name(std::string_view name) { return fill(".{}.quintavel-new", {name}); }
std::string backup_prefix(std::string_view name) { return fill("{}.quintavel-backup-", {name}); }

std::expected<std::string, std::string> read_config_text(const fs::path& path) {
    auto bytes = regular_file_bytes(path);
    if (!bytes) {
        if (bytes.error() == ENOENT) return std::string();
        return std::unexpected(read_error(path, bytes.error()));
    }
    if (!platform::is_valid_utf8(*bytes)) return std::unexpected(shown(path) + ": the file is not UTF-8 text");
    return std::move(*bytes);
}

std::expected<ordered_json, std::string> parse_json_lenient(std::string_view text) {
    auto document = parse_document(text);
    if (!document) return std::unexpected(std::move(document.error()));
    return std::move(document->root);
}

bool has_comments(std::string_view text) {
    text = without_bom(text);
    if (is_blank(text)) return false;
    return !parse_strict(text).has_value();
}

std::expected<ConnectOutcome, std::string> write_json_entry(const JsonTarget& target) {
    auto text = read_config_text(target.path);
    if (!text) return std::unexpected(text.error());
    const bool blank = is_blank(without_bom(*text));
    Document document{ordered_json::object(), {}};
    if (!blank) {
        auto parsed = parse_document(*text);
        if (!parsed) {
            return std::unexpected(
                fill("{} is not valid JSON ({}); fix or remove it", {shown(target.path), parsed.error()}));
        }
        if (!parsed->root.is_object()) return std::unexpected(fill("{} is not a JSON object", {shown(target.path)}));
        document = std::move(*parsed);
    }
    ordered_json* servers = &document.root;
    for (const std::string& key : target.key_path) {
        auto found = servers->find(key);
        if (found == servers->end()) {
            (*servers)[key] = ordered_json::object();
            found = servers->find(key);
        } else if (!found->is_object()) {
            return std::unexpected(fill("`{}` in {} is not an object", {key, shown(target.path)}));
        }
        servers = &*found;
    }
    const std::string name(SERVER_ENTRY_NAME);
    auto found = servers->find(name);
    if (found == servers->end()) {
        (*servers)[name] = ordered_json::object();
        found = servers->find(name);
    } else if (!found->is_object()) {
        *found = ordered_json::object();
    }
    ordered_json& member = *found;
    const ordered_json before = member;
    for (const auto& item : target.entry.items()) member[item.key()] = item.value();
    if (member == before && !blank) return ConnectOutcome{ConnectOutcome::Kind::Unchanged, target.path, std::nullopt};
    if (has_comments(*text)) return ConnectOutcome{ConnectOutcome::Kind::HasComments, target.path, std::nullopt};
    if (is_read_only(target.path)) return std::unexpected(read_only_for_connect(target.path));
    return replace_config_file(target.path, text->size(), dump(document));
}

std::expected<ConnectOutcome, std::string> write_toml_entry(const fs::path& path, const McpCommand& command) {
    auto text = read_config_text(path);
    if (!text) return std::unexpected(text.error());
    auto root = parse_toml(path, *text);
    if (!root) return std::unexpected(root.error());
    const std::string by_hand = fill("{}: the entry cannot be added to this file's layout; add it by hand", {shown(path)});

    std::vector<TomlLine> lines = toml_lines(*text);
    LineEdits edits{lines};
    const SourceText source(*text);
    std::string tail;  // sections added at the end of the document

    const toml::node* servers = root->get("mcp_servers");
    const toml::table* servers_table = servers ? servers->as_table() : nullptr;
    if (servers != nullptr && servers_table == nullptr)
        return std::unexpected(fill("`mcp_servers` in {} is not a table", {shown(path)}));

    const std::string command_line = "command = " + toml_string(command.command) + "\n";
    const std::string args_line = "args = " + toml_array(command.args) + "\n";
    const toml::node* ours = servers_table ? servers_table->get(SERVER_ENTRY_NAME) : nullptr;
    // An array of tables (or any array) where our table goes is not ours to reshape.
    if (ours != nullptr && ours->is_array()) return std::unexpected(by_hand);
    const std::vector<std::string> our_path{"mcp_servers", std::string(SERVER_ENTRY_NAME)};
    const auto header = find_header(lines, our_path);

    // Our table in a section of its own, with every key it had but "command" and "args" kept as
    // written: keys of an inline table, keys written as dotted keys (`quintavel.env.A = …`) and
    // sub-tables that have sections of their own (`[mcp_servers.quintavel.env]`, which stay).
    auto new_section = [&]() {
        std::string body;
        bool had_command = false;
        bool had_args = false;
        if (const toml::table* table = ours ? ours->as_table() : nullptr) {
            if (table->is_inline()) {
                std::vector<std::pair<std::size_t, std::size_t>> ranges;
                value_lines(*ours, ranges);
                for (const auto& [first, last] : ranges) edits.drop(first, last);
            }
            std::vector<std::pair<toml::source_position, std::string>> members;
            // Tables of dotted keys are walked with a list, not by recursion of our own.
            struct Pending {
                const toml::table* table;
                std::string prefix;              // dotted keys so far, "" at our table
                std::vector<std::string> path;   // the full key path of the table
            };
            std::vector<Pending> pending{{table, "", our_path}};
            while (!pending.empty()) {
                const Pending at = std::move(pending.back());
                pending.pop_back();
                for (const auto& [key, value] : *at.table) {
                    const std::string name(key.str());
                    std::vector<std::string> key_path = at.path;
                    key_path.push_back(name);
                    const bool has_section = std::ranges::any_of(lines, [&](const TomlLine& line) {
                        return line.header && line.path == key_path;
                    });
                    const bool top = at.prefix.empty();
                    if (top && (name == "command" || name == "args")) {
                        // Replaced: the new line takes the old one's place.
                        if (!table->is_inline() && !has_section) {
                            std::vector<std::pair<std::size_t, std::size_t>> ranges;
                            value_lines(value, ranges);
                            for (const auto& [first, last] : ranges) edits.drop(first, last);
                        }
                        members.push_back({key.source().begin, name == "command" ? command_line : args_line});
                        (name == "command" ? had_command : had_args) = true;
                        continue;
                    }
                    if (has_section) continue;  // a section of its own stays where it is
                    const toml::table* sub = value.as_table();
                    if (sub != nullptr && !sub->is_inline()) {
                        pending.push_back({sub, at.prefix + toml_key(name) + ".", key_path});
                        continue;
                    }
                    if (!table->is_inline()) {
                        std::vector<std::pair<std::size_t, std::size_t>> ranges;
                        value_lines(value, ranges);
                        for (const auto& [first, last] : ranges) edits.drop(first, last);
                    }
                    members.push_back({key.source().begin, at.prefix + toml_key(name) + " = " + source.value(value) + "\n"});
                }
            }
            sort_by_place(members);
            for (const auto& member : members) body += member.second;
        } else if (ours != nullptr) {
            // Any other value in our table's place gives way to the table.
            std::vector<std::pair<std::size_t, std::size_t>> ranges;
            value_lines(*ours, ranges);
            for (const auto& [first, last] : ranges) edits.drop(first, last);
        }
        if (!had_command) body += command_line;
        if (!had_args) body += args_line;
        return "[mcp_servers.quintavel]\n" + body;
    };
    // A new section goes before the first section of a sub-table of ours, else at the end.
    auto place_section = [&](const std::string& section) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].header && lines[i].path.size() > our_path.size() &&
                std::equal(our_path.begin(), our_path.end(), lines[i].path.begin())) {
                lines[i].text = section + "\n" + lines[i].text;
                return;
            }
        }
        tail += section;
    };

    if (servers_table != nullptr && servers_table->is_inline()) {
        // The inline table becomes a section with the same entries; ours gets a section of its own.
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        value_lines(*servers, ranges);
        for (const auto& [first, last] : ranges) edits.drop(first, last);
        const std::string others = inline_entries(*servers_table, SERVER_ENTRY_NAME, source);
        if (!others.empty()) tail += "[mcp_servers]\n" + others + "\n";
        tail += new_section();
    } else if (header && ours != nullptr && ours->is_table()) {
        // Our own section: set the two keys where they are, append the missing ones.
        const toml::table& table = *ours->as_table();
        const std::size_t end = section_end(lines, *header);
        std::size_t insert_after = *header;
        for (std::size_t i = *header + 1; i < end; ++i)
            if (lines[i].content) insert_after = i;
        std::string appended;
        auto set_key = [&](std::string_view key, const std::string& line, bool equal) {
            const toml::node* node = table.get(key);
            if (node != nullptr && equal) return;
            if (node == nullptr) {
                appended += line;
                return;
            }
            std::vector<std::pair<std::size_t, std::size_t>> ranges;
            value_lines(*node, ranges);
            if (ranges.empty()) {
                appended += line;
                return;
            }
            const std::string_view first = lines[ranges[0].first].text;
            const std::string indent(first.substr(0, first.find_first_not_of(" \t")));
            for (const auto& [a, b] : ranges) edits.drop(a, b);
            lines[ranges[0].first].text = indent + line;
            edits.dropped[ranges[0].first] = false;
        };
        const auto* cmd = table.get_as<std::string>("command");
        set_key("command", command_line, cmd && cmd->get() == command.command);
        bool args_equal = false;
        if (const auto* args = table.get_as<toml::array>("args"); args && args->size() == command.args.size()) {
            args_equal = true;
            for (std::size_t i = 0; i < command.args.size(); ++i) {
                const auto* arg = args->get_as<std::string>(i);
                args_equal = args_equal && arg && arg->get() == command.args[i];
            }
        }
        set_key("args", args_line, args_equal);
        if (!appended.empty()) {
            std::string& last = lines[insert_after].text;
            if (!last.ends_with('\n')) last += '\n';
            last += appended;
        }
    } else {
        // Missing, or not a section of its own: a section is added with what it held.
        place_section(new_section());
    }

    std::string printed = edits.print();
    if (!tail.empty()) append_section(printed, tail);
    if (printed == *text) return ConnectOutcome{ConnectOutcome::Kind::Unchanged, path, std::nullopt};
    // The result must read back as the file with our two keys set and nothing else changed;
    // anything else is a layout this editor does not handle, and the file is left alone.
    toml::table expected = *root;
    if (!expected.contains("mcp_servers")) expected.insert("mcp_servers", toml::table{});
    toml::table& expected_servers = *expected.get_as<toml::table>("mcp_servers");
    if (!expected_servers.get_as<toml::table>(SERVER_ENTRY_NAME)) expected_servers.insert_or_assign(SERVER_ENTRY_NAME, toml::table{});
    toml::table& expected_ours = *expected_servers.get_as<toml::table>(SERVER_ENTRY_NAME);
    expected_ours.insert_or_assign("command", command.command);
    toml::array args;
    for (const std::string& arg : command.args) args.push_back(arg);
    expected_ours.insert_or_assign("args", std::move(args));
    try {
        if (!same_toml(toml::parse(printed), expected)) return std::unexpected(by_hand);
    } catch (const toml::parse_error&) {
        return std::unexpected(by_hand);
    }
    if (is_read_only(path)) return std::unexpected(read_only_for_connect(path));
    return replace_config_file(path, text->size(), printed);
}

std::expected<ConnectOutcome, std::string> replace_config_file(const fs::path& path, std::size_t read_length,
                                                               std::string_view text) {
    auto real = real_target(path);
    if (!real) return std::unexpected(real.error());
    const fs::path target = *real;
    const fs::path folder = target.parent_path();
    if (folder.empty()) return std::unexpected(shown(path) + ": no folder");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(path_error(folder, ec.value()));

    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return std::unexpected(path_error(path, errno));
    if (exists && !S_ISREG(st.st_mode)) return std::unexpected(read_error(path, EINVAL));
    if (exists && is_read_only(target)) return std::unexpected(shown(path) + ": the file is read-only");
    std::optional<fs::path> backup;
    if (exists && read_length != 0) {
        auto made = make_backup(target, st, path);
        if (!made) return std::unexpected(made.error());
        backup = std::move(*made);
    }
    const mode_t mode = exists ? st.st_mode : 0600;
    const std::string base = temporary_name(target.filename().native());
    fs::path temporary = folder / base;
    int error = write_new_file(temporary, text, mode, exists ? &st : nullptr);
    if (error == EEXIST && is_stale(temporary)) {
        // Left by a run that did not finish (a write takes far less): ours, and never the user's.
        ::unlink(temporary.c_str());
        error = write_new_file(temporary, text, mode, exists ? &st : nullptr);
    }
    // Another writer's temporary is in use: take a name of our own beside it.
    for (int counter = 1; error == EEXIST && counter < 100; ++counter) {
        temporary = folder / (base + "-" + std::to_string(counter));
        error = write_new_file(temporary, text, mode, exists ? &st : nullptr);
    }
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
        ::unlink(temporary.c_str());
    }
    if (error != 0) return std::unexpected(path_error(path, error));
    sync_folder(folder);
    return ConnectOutcome{ConnectOutcome::Kind::Written, path, backup};
}

std::expected<bool, std::string> remove_json_entry(const fs::path& path, const std::vector<std::string>& key_path,
                                                   const McpCommand& command, bool delete_when_empty) {
    auto text = read_config_text(path);
    if (!text) return std::unexpected(text.error());
    if (is_blank(without_bom(*text))) return false;
    auto document = parse_document(*text);
    if (!document) {
        // A file that cannot be read may still hold our entry: it is named, never guessed at.
        if (text->find(SERVER_ENTRY_NAME) == std::string::npos) return false;
        return std::unexpected(fill("{} is not valid JSON ({}); take `{}` out by hand", {shown(path), document.error(), SERVER_ENTRY_NAME}));
    }
    ordered_json* servers = follow(document->root, key_path);
    if (servers == nullptr) return false;
    const auto found = servers->find(std::string(SERVER_ENTRY_NAME));
    if (found == servers->end() || !found->is_object()) return false;
    const auto cmd = found->find("command");
    if (cmd == found->end() || !cmd->is_string() || cmd->get<std::string>() != command.command) return false;
    if (has_comments(*text))
        return std::unexpected(fill("{} has comments, which writing it would lose: take `{}` out by hand", {shown(path), SERVER_ENTRY_NAME}));
    if (is_read_only(path)) return std::unexpected(read_only_for_removal(path));
    servers->erase(found);
    // A link stays: what it points to is changed instead.
    if (delete_when_empty && is_empty_tree(document->root) && !is_link(path)) {
        if (::unlink(path.c_str()) != 0) return std::unexpected(path_error(path, errno));
        return true;
    }
    auto written = replace_config_file(path, text->size(), dump(*document));
    if (!written) return std::unexpected(written.error());
    return true;
}

std::expected<bool, std::string> remove_toml_entry(const fs::path& path, const McpCommand& command,
                                                   bool delete_when_empty) {
    auto text = read_config_text(path);
    if (!text) return std::unexpected(text.error());
    auto parsed = parse_toml(path, *text, fill("take `{}` out by hand", {SERVER_ENTRY_NAME}));
    if (!parsed) {
        // A file that cannot be read may still hold our entry: it is named, never guessed at.
        if (text->find(SERVER_ENTRY_NAME) == std::string::npos) return false;
        return std::unexpected(parsed.error());
    }
    const toml::table& root = *parsed;
    const toml::node* cmd = root.at_path("mcp_servers.quintavel.command").node();
    if (cmd == nullptr || !cmd->is_string() || cmd->as_string()->get() != command.command) return false;
    auto printed = toml_without_entry(*text, root);
    if (!printed) return false;
    if (is_read_only(path)) return std::unexpected(read_only_for_removal(path));
    // A link stays: what it points to is changed instead.
    if (delete_when_empty && is_blank(*printed) && !is_link(path)) {
        if (::unlink(path.c_str()) != 0) return std::unexpected(path_error(path, errno));
        return true;
    }
    auto written = replace_config_file(path, text->size(), *printed);
    if (!written) return std::unexpected(written.error());
    return true;
}

bool holds_only_our_entry(const fs::path& path, const std::optional<std::vector<std::string>>& key_path) {
    auto text = read_config_text(path);
    if (!text) return false;
    if (key_path) {
        auto root = parse_json_lenient(*text);
        if (!root) return false;
        if (ordered_json* servers = follow(*root, *key_path)) servers->erase(std::string(SERVER_ENTRY_NAME));
        return is_empty_tree(*root);
    }
    toml::table root;
    try {
        root = toml::parse(*text);
    } catch (const toml::parse_error&) {
        return false;
    }
    const auto printed = toml_without_entry(*text, root);
    return is_blank(printed ? *printed : *text);
}

bool json_entry_has_command(const fs::path& path, const std::vector<std::string>& key_path, std::string_view command) {
    auto text = read_config_text(path);
    if (!text) return false;
    auto root = parse_json_lenient(*text);
    if (!root) return false;
    const ordered_json* servers = follow(*root, key_path);
    if (servers == nullptr) return false;
    const auto found = servers->find(std::string(SERVER_ENTRY_NAME));
    if (found == servers->end() || !found->is_object()) return false;
    const auto cmd = found->find("command");
    return cmd != found->end() && cmd->is_string() && cmd->get<std::string>() == command;
}

bool toml_entry_has_command(const fs::path& path, std::string_view command) {
    auto text = read_config_text(path);
    if (!text) return false;
    try {
        const toml::table root = toml::parse(*text);
        const toml::node* cmd = root.at_path("mcp_servers.quintavel.command").node();
        return cmd != nullptr && cmd->is_string() && cmd->as_string()->get() == command;
    } catch (const toml::parse_error&) {
        return false;
    }
}

}  // namespace quintavel::desktop
