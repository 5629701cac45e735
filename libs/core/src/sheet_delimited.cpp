// Comma, semicolon and tab separated text.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quintavel/core/kinds.hpp"
#include "quintavel/core/output.hpp"
#include "sheet_internal.hpp"

namespace quintavel::core {

namespace detail {

// Reads until read() reports the end, and gives strerror's text when the open or a read fails.
// Each path after a successful open closes fd before it returns.
SheetResult<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    std::string bytes;
    struct stat st {};
    // The reported size only reserves memory. The loop decides the length, so a file that reports
    // size zero or grows meanwhile is still read to its end.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal that interrupts the read before any data arrives is not a failure, so the
            // read is repeated.
            if (errno == EINTR) continue;
            // errno is saved first because close() may overwrite it.
            const int err = errno;
            ::close(fd);
            return std::unexpected(std::string(std::strerror(err)));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace detail

namespace {

// A coarse filter on single characters: "1-2" passes here and is turned down later by
// is_decimal_number.
bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'; }

// An optional sign, digits with at most one point (one side may lack digits), then optionally
// e/E, an optional sign and digits.
bool is_decimal_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // The digits on both sides of the point count together, so "5." and ".5" pass while "-", "."
    // and "e5" fail.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
        // An exponent mark needs digits after it: "1e" and "1e+" are not numbers.
        if (exponent == 0) return false;
    }
    return i == s.size();
}

// The extension "tsv" settles it without a look at the text. Otherwise the first line's counts
// decide, and ties lean to the comma: "a;b,c;d" has two semicolons against one comma and gives
// ';', while one tab against one comma gives ','.
char guess_separator(std::string_view text, std::string_view extension) {
    if (extension == "tsv") return '\t';
    // Without a line feed find() returns npos, and substr then takes the whole text.
    const std::string_view first = text.substr(0, text.find('\n'));
    std::size_t tabs = 0, commas = 0, semicolons = 0;
    for (char c : first) {
        tabs += c == '\t';
        commas += c == ',';
        semicolons += c == ';';
    }
    if (tabs > commas && tabs > semicolons) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

}  // namespace

// Decides whether a field becomes a number or stays text. Whatever would lose its written form as
// a number stays text: "007", "-012", "+5", quoted fields and fields with outer white space. "0"
// and "0.5" become numbers. An empty field is Empty even when it was quoted.
SheetCell delimited_field_cell(std::string_view field, bool quoted) {
    if (field.empty()) return SheetEmpty{};
    // Skips the signs so that the leading zero test also catches "-012". A field made only of
    // signs gives npos, which min() clamps to the size because substr would throw beyond it.
    std::string_view rest = field.substr(std::min(field.find_first_not_of("+-"), field.size()));
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    bool text = field.front() == '+' || quoted || (rest.size() >= 2 && rest[0] == '0' && !rest.starts_with("0.")) ||
                white(field.front()) || white(field.back());
    if (!text)
        for (char c : field)
            if (!is_number_char(c)) {
                text = true;
                break;
            }
    if (!text && is_decimal_number(field)) {
        // from_chars takes no leading "+", and "+" never gets here.
        double value = 0.0;
        auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // A value out of double's range, such as "1e999", fails here and is kept as text.
        if (ec == std::errc() && end == field.data() + field.size() && std::isfinite(value)) return value;
    }
    return std::string(field);
}

// Walks the text once with two flags: in_quotes says whether separators and line ends are plain
// data, and quoted remembers until the end of the field that it had quotes, which keeps "12" in
// quotes as text.
Sheet parse_delimited_text(std::string_view text, std::string_view extension, std::string name) {
    const char separator = guess_separator(text, extension);
    Sheet sheet{std::move(name), {}};
    std::string field;
    bool quoted = false;
    bool in_quotes = false;
    SheetRow row;
    std::size_t width = 0;
    auto end_field = [&] {
        row.push_back(delimited_field_cell(field, quoted));
        field.clear();
        quoted = false;
        in_quotes = false;
    };
    // Ends the open field first, so a blank line yields a row with one Empty cell. The width of
    // this row is the guess for the next one's reserve.
    auto end_row = [&] {
        end_field();
        width = row.size();
        sheet.rows.push_back(std::move(row));
        row = SheetRow();
        row.reserve(width);
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (in_quotes) {
            if (c == '"') {
                if (i + 1 == n) {
                    in_quotes = false;
                } else if (text[i + 1] == '"') {
                    // A doubled quote inside quotes stands for one, so "a""b" reads as a"b; the
                    // extra step skips the second of the pair.
                    field += '"';
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                // Copy the run up to the next quote at once.
                const std::size_t quote = text.find('"', i);
                const std::size_t stop = quote == std::string_view::npos ? n : quote;
                field.append(text.data() + i, stop - i);
                // The loop's own increment then lands on the closing quote, or on n when the quote
                // is never closed and the rest of the text belongs to the field.
                i = stop - 1;
            }
            continue;
        }
        // A quote opens quoting only while the field is still empty; in 5" it is an ordinary
        // character.
        if (c == '"' && field.empty()) {
            in_quotes = true;
            quoted = true;
        } else if (c == separator) {
            end_field();
        } else if (c == '\n') {
            end_row();
        } else if (c == '\r') {
            end_row();
            // CR LF counts as one line end; a lone CR ends the row too.
            if (i + 1 < n && text[i + 1] == '\n') ++i;
        } else {
            field += c;
        }
    }
    // Stores a last line that has no line end. Text that ends with a line end gets no extra row,
    // and quoted covers a last line that is just an empty pair of quotes.
    if (!field.empty() || !row.empty() || quoted) end_row();
    return sheet;
}

SheetResult<Sheet> read_delimited_sheet(const std::filesystem::path& path, std::string_view extension) {
    auto bytes = detail::read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    std::string_view view = *bytes;
    // The UTF-8 byte order mark would otherwise become part of the first field.
    if (view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    std::string name = path.has_filename() ? utf8_lossy(path.stem().native()) : std::string("Sheet1");
    if (is_valid_utf8(view)) return parse_delimited_text(view, extension, std::move(name));
    const std::string text = utf8_lossy(view);
    // view points into bytes and must not be used from here on. The raw bytes are released before
    // parsing, so only the converted text is held beside the sheet.
    bytes->clear();
    bytes->shrink_to_fit();
    return parse_delimited_text(text, extension, std::move(name));
}

std::string csv_text(std::span<const SheetRow> rows, char separator) {
    std::string out;
    for (const SheetRow& row : rows) {
        // Trailing Empty cells are dropped but inner ones keep their separators: 1, Empty, 2,
        // Empty gives "1,,2". A row of only Empty cells becomes a blank line.
        std::size_t used = row.size();
        while (used > 0 && row[used - 1].index() == 0) --used;
        for (std::size_t i = 0; i < used; ++i) {
            if (i > 0) out += separator;
            const SheetCell& cell = row[i];
            if (cell.index() == 0) continue;
            // A string cell is viewed in place without a copy; other kinds are turned into text
            // that owned keeps alive while value refers to it.
            const std::string owned = cell.index() == 2 ? std::string() : cell_text(cell);
            const std::string_view value = cell.index() == 2 ? std::string_view(std::get<std::string>(cell)) : owned;
            bool quote = false;
            for (char c : value)
                if (c == separator || c == '"' || c == '\n' || c == '\r') {
                    quote = true;
                    break;
                }
            if (!quote) {
                out += value;
                continue;
            }
            out += '"';
            for (char c : value) {
                // Doubles inner quotes, the form parse_delimited_text turns back into one.
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace quintavel::core
