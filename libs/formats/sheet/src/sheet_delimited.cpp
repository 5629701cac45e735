// Comma, semicolon and tab separated text.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/sheet/sheet_internal.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::sheet {

namespace detail {

// Reads separated text into sheet cells and writes rows back out as separated text. On the way in,
// read_delimited_source settles the encoding, delimited_separator picks the separator from the
// first line, and scan_delimited cuts the text into rows and hands each to a callback, where
// classify_field decides between empty, number and text. The fields handed over are views into the
// text or into a buffer reused for the next row, so a callback must copy what it keeps. On the way
// out, csv_text joins the cells and append_csv_field quotes only the values that need it.
SheetResult<std::string> read_whole_file(const std::filesystem::path& path) {
    auto bytes = platform::detail::whole_file(path);
    if (!bytes) return std::unexpected(std::string(std::strerror(bytes.error())));
    return std::move(*bytes);
}

}  // namespace detail

namespace {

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
    // Digits are counted on both sides of the point together, so "5." and ".5" pass while "." and
    // "-" fail here.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    // Characters left over refuse the text: "1.2.3" stops at the second point with i at 3 of 5.
    return i == s.size();
}

}  // namespace

namespace detail {

char delimited_separator(std::string_view text, std::string_view extension) {
    if (extension == "tsv") return '\t';
    const std::string_view first = text.substr(0, text.find('\n'));
    std::size_t tabs = 0, commas = 0, semicolons = 0;
    for (char c : first) {
        tabs += c == '\t';
        commas += c == ',';
        semicolons += c == ';';
    }
    // Tabs win only when they outnumber both others. A tie between commas and semicolons falls to
    // the comma, as does a line with no separator at all; "a;b,c;d" has two semicolons against one
    // comma and gives ';'.
    if (tabs > commas && tabs > semicolons) return '\t';
    if (semicolons > commas) return ';';
    return ',';
}

// Sets number only when it returns Number. Emptiness is tested before quoting, so a quoted empty
// field is Empty too, while any other quoted field stays Text even if it holds digits.
FieldKind classify_field(std::string_view field, bool quoted, double& number) {
    if (field.empty()) return FieldKind::Empty;
    if (quoted) return FieldKind::Text;
    const char first = field.front();
    if (first == '+') return FieldKind::Text;
    const auto white = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    if (white(first) || white(field.back())) return FieldKind::Text;
    for (char c : field)
        if (!is_number_char(c)) return FieldKind::Text;
    // Signs are skipped before the leading zero test, so "-007" is judged as "007" and stays text
    // with its zeros, while "0" and "0.5" go on. A field of signs alone finds no other character;
    // the min then keeps substr within range.
    std::string_view rest = field.substr(std::min(field.find_first_not_of("+-"), field.size()));
    if (rest.size() >= 2 && rest[0] == '0' && !rest.starts_with("0.")) return FieldKind::Text;
    if (!is_decimal_number(field)) return FieldKind::Text;
    // from_chars takes no leading "+", and "+" never gets here.
    double value = 0.0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // A number beyond the range of a double, such as "1e999", is kept as its text.
    if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return FieldKind::Text;
    number = value;
    return FieldKind::Number;
}

// Rows end at LF, CR or CRLF. Empty text gives no row, a blank line gives a row with one empty
// field, and a line break at the very end adds no further row. The scan stops early when on_row
// returns false.
void scan_delimited(std::string_view text, char separator, const DelimitedRowFn& on_row) {
    // A field is a slice of the text, or (when doubled quotes or text after the closing quote
    // make it differ from every slice) a slice of the row's own buffer.
    struct Piece {
        // An offset rather than a pointer, because the row's buffer may move in memory while later
        // fields are appended to it.
        std::size_t begin;
        std::size_t size;
        bool own;
        bool quoted;
    };
    std::vector<Piece> pieces;
    std::vector<DelimitedField> fields;
    std::string own;
    const std::size_t n = text.size();
    const auto is_end = [separator](char c) { return c == separator || c == '\n' || c == '\r'; };
    // Views are made only once the row is complete and its buffer has stopped growing. Clearing
    // pieces afterwards also marks that no row is open, which the check at the end of the text
    // relies on.
    auto emit = [&] {
        fields.clear();
        for (const Piece& p : pieces)
            fields.push_back(DelimitedField{
                std::string_view(p.own ? own.data() : text.data(), p.own ? own.size() : n).substr(p.begin, p.size),
                p.quoted});
        const bool go_on = on_row(fields);
        pieces.clear();
        own.clear();
        return go_on;
    };
    std::size_t i = 0;
    for (;;) {
        if (i == n) {
            // A separator as the text's last character still ends a field: an empty one.
            if (!pieces.empty()) {
                pieces.push_back(Piece{0, 0, false, false});
                emit();
            }
            return;
        }
        if (text[i] != '"') {
            const std::size_t start = i;
            while (i < n && !is_end(text[i])) ++i;
            pieces.push_back(Piece{start, i - start, false, false});
        } else {
            ++i;
            const std::size_t start = i;
            const std::size_t own_start = own.size();
            bool plain = true;
            std::size_t stop = n;  // the end of the quoted part
            for (;;) {
                const std::size_t quote = text.find('"', i);
                if (quote == std::string_view::npos) {
                    // Quotes left open run to the end of the text.
                    if (!plain) own.append(text.data() + i, n - i);
                    i = n;
                    break;
                }
                // A doubled quote stands for one quote: for "a""b" the buffer first receives a and
                // one quote, then b when the closing quote is found.
                if (quote + 1 < n && text[quote + 1] == '"') {
                    own.append(text.data() + i, quote - i);  // i is still START while the field is plain
                    own += '"';
                    plain = false;
                    i = quote + 2;
                    continue;
                }
                if (!plain) own.append(text.data() + i, quote - i);
                stop = quote;
                i = quote + 1;
                break;
            }
            // Text after the closing quote belongs to the field as it stands.
            const std::size_t after = i;
            while (i < n && !is_end(text[i])) ++i;
            if (i > after) {
                // While the field is plain its quoted part is not in the buffer yet, so it is
                // copied before the rest: "ab"c becomes abc.
                if (plain) own.append(text.data() + start, stop - start);
                own.append(text.data() + after, i - after);
                plain = false;
            }
            if (plain)
                pieces.push_back(Piece{start, stop - start, false, true});
            else
                pieces.push_back(Piece{own_start, own.size() - own_start, true, true});
        }
        if (i == n) {
            emit();
            return;
        }
        const char c = text[i++];
        if (c == separator) continue;
        // CRLF counts as one line end; otherwise the LF would produce an extra row with one empty
        // field.
        if (c == '\r' && i < n && text[i] == '\n') ++i;
        if (!emit()) return;
    }
}

SheetResult<DelimitedSource> read_delimited_source(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    DelimitedSource source;
    source.name = path.has_filename() ? platform::utf8_lossy(path.stem().native()) : std::string("Sheet1");
    std::string_view view = *bytes;
    // A byte-order mark says UTF-8 whatever follows.
    const bool marked = view.starts_with("\xEF\xBB\xBF");
    if (marked) view.remove_prefix(3);
    if (platform::is_valid_utf8(view)) {
        // Gives 3 after a byte-order mark and 0 without one. It must be worked out before the
        // move, which takes the contents of bytes.
        source.skip = bytes->size() - view.size();
        source.bytes = std::move(*bytes);
    } else if (marked) {
        // Marked text stays UTF-8 even when damaged, so windows1252 is not set and
        // read_delimited_sheet adds no warning.
        source.bytes = platform::utf8_lossy(view);
    } else {
        // Text that is not UTF-8 is most likely in the Windows code page of western Europe, which
        // covers ISO 8859-1.
        source.bytes.reserve(view.size() + view.size() / 2);
        platform::windows1252_text(view, source.bytes);
        source.windows1252 = true;
    }
    return source;
}

}  // namespace detail

SheetCell delimited_field_cell(std::string_view field, bool quoted) {
    double number = 0.0;
    switch (detail::classify_field(field, quoted, number)) {
        case detail::FieldKind::Empty: return SheetEmpty{};
        case detail::FieldKind::Number: return number;
        case detail::FieldKind::Text: break;
    }
    return std::string(field);
}

Sheet parse_delimited_text(std::string_view text, std::string_view extension, std::string name) {
    Sheet sheet{std::move(name), {}};
    std::size_t width = 0;
    detail::scan_delimited(text, detail::delimited_separator(text, extension),
                           [&](std::span<const detail::DelimitedField> fields) {
                               SheetRow row;
                               // The previous row's width serves as a guess for this one; rows are
                               // not padded to equal length.
                               row.reserve(std::max(width, fields.size()));
                               for (const detail::DelimitedField& field : fields)
                                   row.push_back(delimited_field_cell(field.text, field.quoted));
                               width = row.size();
                               sheet.rows.push_back(std::move(row));
                               return true;
                           });
    return sheet;
}

SheetResult<Sheet> read_delimited_sheet(const std::filesystem::path& path, std::string_view extension,
                                        std::vector<std::string>* warnings) {
    auto source = detail::read_delimited_source(path);
    if (!source) return std::unexpected(source.error());
    if (source->windows1252 && warnings != nullptr) warnings->emplace_back(platform::NOT_UTF8_WARNING);
    return parse_delimited_text(source->text(), extension, std::move(source->name));
}

namespace detail {

// Quotes inside a quoted value are doubled, which scan_delimited undoes: a"b is written as "a""b".
void append_csv_field(std::string& out, std::string_view value, char separator) {
    bool quote = false;
    for (char c : value)
        if (c == separator || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    if (!quote) {
        out += value;
        return;
    }
    out += '"';
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace detail

// Empty cells at the end of a row are dropped, while those between values keep their separators:
// 1, empty, x, empty becomes 1,,x. A row with no values is still written as a bare line end, so
// later rows keep their position.
std::string csv_text(std::span<const SheetRow> rows, char separator) {
    std::string out;
    std::string owned;
    for (const SheetRow& row : rows) {
        std::size_t used = row.size();
        while (used > 0 && row[used - 1].index() == 0) --used;
        for (std::size_t i = 0; i < used; ++i) {
            if (i > 0) out += separator;
            const SheetCell& cell = row[i];
            switch (cell.index()) {
                // This continue moves the outer loop to the next cell; the separator before the
                // empty cell is already written.
                case 0: continue;
                case 1: append_number_text(out, std::get<double>(cell)); continue;  // never quoted
                case 2: detail::append_csv_field(out, std::get<std::string>(cell), separator); continue;
                default:
                    owned = cell_text(cell);
                    detail::append_csv_field(out, owned, separator);
            }
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace quintavel::sheet
