// Reading `text/uri-list` texts into local paths.
#include <cctype>

#include "quintavel/platform/input.hpp"

namespace quintavel::platform {

namespace {

// The value of one hex digit in either case, or -1 for any other character, which `percent_decode`
// takes as a malformed escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // `tolower` is undefined for negative values other than EOF, and a byte above 127 may be a
        // negative `char`.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// A '\r' goes only from the end: the list is split at '\n', so a line ending in "\r\n" still
// carries it.
std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The path of one `file:` URI; none for any other URI, a foreign host or a malformed escape.
std::optional<std::string> file_uri_path(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || !equals_ignoring_case(uri.substr(0, colon), "file")) return std::nullopt;
    std::string_view rest = uri.substr(colon + 1);
    // A query or fragment is not part of the path.
    if (const auto end = rest.find_first_of("?#"); end != std::string_view::npos) rest = rest.substr(0, end);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const auto host = rest.substr(0, slash);
        if (!host.empty() && !equals_ignoring_case(host, "localhost")) return std::nullopt;
        rest = rest.substr(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    // Decoding comes after the cuts above, so an escaped "%3F" stays in the path as '?'.
    auto path = percent_decode(rest);
    // "%00" decodes to a NUL, which would cut the path short wherever it is read as a C string.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%41" (size 3, i = 0) passes, "%4" (size 2) does
        // not.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::vector<std::string> file_paths_from_uri_list(std::string_view uri_list) {
    std::vector<std::string> paths;
    while (!uri_list.empty()) {
        const auto end = uri_list.find('\n');
        // Without a '\n', `end` is npos and this takes all the rest, so an unterminated last line
        // counts too.
        std::string_view line = uri_list.substr(0, end);
        uri_list = end == std::string_view::npos ? std::string_view{} : uri_list.substr(end + 1);
        line = trim_blanks(line);
        if (line.empty() || line.front() == '#') continue;
        if (auto path = file_uri_path(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace quintavel::platform
