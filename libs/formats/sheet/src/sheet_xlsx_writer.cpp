// The XLSX package written directly: the worksheets stream into the archive row by row.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "quintavel/sheet/sheet.hpp"
#include "quintavel/package/xml_text.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/sheet/sheet_internal.hpp"

namespace quintavel::sheet {

namespace {

constexpr std::string_view TOO_MANY_ROWS = "too many rows for XLSX";
constexpr std::string_view TOO_MANY_COLUMNS = "too many columns for XLSX";
constexpr std::string_view OUTSIDE_LIMITS = "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
constexpr std::size_t SHEET_NAME_LIMIT = 31;

// The UTF-8 characters of a text, each as its bytes.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string joined(std::span<const std::string_view> chars, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < chars.size(); ++i) out += chars[i];
    return out;
}

bool is_used(std::string_view name, const std::vector<std::string>& used) {
    for (const std::string& u : used)
        if (platform::ascii_iequal(name, u)) return true;
    return false;
}

}  // namespace

std::string xlsx_sheet_name(std::string_view name, std::vector<std::string>& used) {
    std::string cleaned;
    for (char c : name) {
        const bool forbidden = c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
        cleaned += forbidden ? '_' : c;
    }
    const std::size_t first = cleaned.find_first_not_of('\'');
    if (first == std::string::npos) {
        cleaned.clear();
    } else {
        cleaned = cleaned.substr(first, cleaned.find_last_not_of('\'') - first + 1);
    }
    const std::vector<std::string_view> chars = characters(cleaned);
    std::string base = joined(chars, SHEET_NAME_LIMIT);
    if (base.empty()) base = "Sheet";
    std::string result = base;
    if (is_used(result, used)) {
        const std::vector<std::string_view> base_chars = characters(base);
        for (unsigned n = 2;; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            const std::size_t keep = SHEET_NAME_LIMIT > suffix.size() ? SHEET_NAME_LIMIT - suffix.size() : 0;
            result = joined(base_chars, keep) + suffix;
            if (!is_used(result, used)) break;
        }
    }
    used.push_back(result);
    return result;
}

namespace {

// Excel's own limits: the last row and column a worksheet can hold (0-based), and the longest
// text of a cell in characters.
constexpr std::size_t LAST_ROW = 1048575;
constexpr std::size_t LAST_COLUMN = 16383;
constexpr std::size_t TEXT_LIMIT = 32767;
constexpr std::string_view TEXT_TOO_LONG = "a text is longer than Excel's limit of 32,767 characters";

// What one sheet's XML can take at most: each cell with a value its element and its share of
// its row's, each byte of text up to six ("&quot;"), and the start and end of the part. A sheet
// whose bound reaches 4 GiB gets ZIP64 sizes.
constexpr std::uint64_t CELL_XML_LIMIT = 110;
constexpr std::uint64_t TEXT_XML_FACTOR = 6;
constexpr std::uint64_t SHEET_XML_OVERHEAD = 1024;
constexpr std::uint64_t ZIP32_LIMIT = std::uint64_t{1} << 32;
constexpr std::uint64_t ZIP32_CELLS = ZIP32_LIMIT;  // beyond this the products could overflow

// The worksheet part is handed to the archive in pieces of about this size.
constexpr std::size_t SHEET_PIECE = std::size_t{1} << 20;

constexpr std::string_view XML_DECLARATION = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view MAIN_NAMESPACE = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view RELATIONSHIP_NAMESPACE =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

constexpr std::string_view ROOT_RELATIONSHIPS =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";

// One font, the two fills every workbook carries, one border; cell formats 0 (general), 1 (date)
// and 2 (date and time).
constexpr std::string_view STYLES =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/></numFmts>"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

std::string content_types(std::size_t sheets) {
    std::string out(XML_DECLARATION);
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (std::size_t i = 1; i <= sheets; ++i) {
        out += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
               ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    out += "</Types>";
    return out;
}

// Worksheets are rId1 .. rIdN, the styles part comes after them.
std::string workbook_relationships(std::size_t sheets) {
    std::string out(XML_DECLARATION);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t i = 1; i <= sheets; ++i) {
        const std::string n = std::to_string(i);
        out += "<Relationship Id=\"rId" + n + "\" Type=\"";
        out += RELATIONSHIP_NAMESPACE;
        out += "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    }
    out += "<Relationship Id=\"rId" + std::to_string(sheets + 1) + "\" Type=\"";
    out += RELATIONSHIP_NAMESPACE;
    out += "/styles\" Target=\"styles.xml\"/></Relationships>";
    return out;
}

std::string workbook(std::span<const std::string> names) {
    std::string out(XML_DECLARATION);
    out += "<workbook xmlns=\"";
    out += MAIN_NAMESPACE;
    out += "\" xmlns:r=\"";
    out += RELATIONSHIP_NAMESPACE;
    out += "\"><bookViews><workbookView/></bookViews><sheets>";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        out += "<sheet name=\"";
        package::append_xml_escaped(out, names[i]);
        out += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    out += "</sheets></workbook>";
    return out;
}

// The column letters of every column a worksheet can hold: the length, then up to three letters.
using ColumnName = std::array<char, 4>;
const std::array<ColumnName, LAST_COLUMN + 1>& column_names() {
    static const auto table = [] {
        std::array<ColumnName, LAST_COLUMN + 1> names{};
        for (std::size_t c = 0; c <= LAST_COLUMN; ++c) {
            char letters[3];
            std::size_t n = 0;
            for (std::size_t left = c + 1; left > 0; left = (left - 1) / 26)
                letters[n++] = static_cast<char>('A' + (left - 1) % 26);
            names[c][0] = static_cast<char>(n);
            for (std::size_t i = 0; i < n; ++i) names[c][1 + i] = letters[n - 1 - i];
        }
        return names;
    }();
    return table;
}

void append_number(std::string& out, double value) {
    // Whole numbers as integers (readers then see integers, not 1e+05); the others as the
    // shortest text that reads back as the same value.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        append_number_text(out, value);
        return;
    }
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) {
        append_plain_number_text(out, value);
        return;
    }
    out.append(buffer, end);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether "_xHHHH_" begins at I: spreadsheet programs read that as the character HHHH.
bool escape_sequence_at(std::string_view text, std::size_t i) {
    return i + 6 < text.size() && text[i] == '_' && text[i + 1] == 'x' && is_hex(text[i + 2]) &&
           is_hex(text[i + 3]) && is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

// A cell text as XML element content. A literal "_xHHHH_" gets its underscore written as
// "_x005F_" so that it is not read as a character; a carriage return is written as a reference,
// which XML readers keep (a literal one becomes a line feed).
void append_cell_text(std::string& out, std::string_view text) {
    if (text.find_first_of("_\r") == std::string_view::npos) {
        package::append_xml_escaped(out, text);
        return;
    }
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            package::append_xml_escaped(out, text.substr(from, i - from));
            out += "&#13;";
            from = i + 1;
        } else if (escape_sequence_at(text, i)) {
            package::append_xml_escaped(out, text.substr(from, i - from));
            out += "_x005F_";
            from = i + 1;
        }
    }
    package::append_xml_escaped(out, text.substr(from));
}

std::size_t character_count(std::string_view text) { return platform::code_point_count(text); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A sheet name without the characters XML cannot hold (which would otherwise vanish from the
// written name and could leave it empty or equal to another).
std::string without_xml_forbidden(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        if (c == 0xEF && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(name[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        out += name[i];
    }
    return out;
}

// Why Excel would refuse a sheet name; empty when it takes it.
std::string sheet_name_refusal(std::string_view name, std::span<const std::string> taken) {
    if (name.empty()) return "the sheet name is empty";
    if (character_count(name) > SHEET_NAME_LIMIT) return "the sheet name is longer than 31 characters";
    if (name.find_first_of("[]:*?/\\") != std::string_view::npos)
        return "the sheet name holds one of the characters [ ] : * ? / \\";
    if (name.front() == '\'' || name.back() == '\'') return "the sheet name begins or ends with an apostrophe";
    for (const std::string& t : taken)
        if (platform::ascii_iequal(name, t)) return "the sheet name is already in use";
    return {};
}

}  // namespace

namespace detail {

// The parts are deflated at the fastest level: sheet XML is so repetitive that it still packs to
// some 15% of its size, and deflating at the default level took most of the time of writing.
XlsxWriter::XlsxWriter(const package::ZipWriter::Sink& sink) : zip_(sink, 1) {}

SheetResult<void> XlsxWriter::open(std::size_t sheets, std::uint64_t cells, std::uint64_t text_bytes) {
    // A workbook holds at least one sheet.
    declared_ = std::max<std::size_t>(sheets, 1);
    large_ = cells > ZIP32_CELLS || text_bytes > ZIP32_CELLS ||
             cells * CELL_XML_LIMIT + text_bytes * TEXT_XML_FACTOR >= ZIP32_LIMIT - SHEET_XML_OVERHEAD;
    out_.reserve(SHEET_PIECE + 4096);
    for (const auto& [name, bytes] : {std::pair{"[Content_Types].xml", content_types(declared_)},
                                      {"_rels/.rels", std::string(XML_DECLARATION) + std::string(ROOT_RELATIONSHIPS)},
                                      {"xl/_rels/workbook.xml.rels", workbook_relationships(declared_)},
                                      {"xl/styles.xml", std::string(XML_DECLARATION) + std::string(STYLES)}}) {
        if (auto ok = zip_.add(name, bytes, package::ZipMethod::Deflate); !ok) return ok;
    }
    open_ = true;
    return {};
}

SheetResult<void> XlsxWriter::begin_sheet(std::string_view given_name) {
    if (!open_) return std::unexpected(std::string("the XLSX workbook is not open"));
    if (in_sheet_)
        if (auto ok = end_sheet(); !ok) return ok;
    if (names_.size() >= declared_) return std::unexpected(std::string("more sheets than the XLSX workbook was opened for"));
    const std::string name = xlsx_sheet_name(without_xml_forbidden(given_name), used_);
    if (std::string refused = sheet_name_refusal(name, names_); !refused.empty()) return std::unexpected(std::move(refused));
    names_.push_back(name);
    const std::string part = "xl/worksheets/sheet" + std::to_string(names_.size()) + ".xml";
    if (auto ok = zip_.begin_entry(part, package::ZipMethod::Deflate, {}, large_); !ok) return ok;
    out_ += XML_DECLARATION;
    out_ += "<worksheet xmlns=\"";
    out_ += MAIN_NAMESPACE;
    out_ += "\" xmlns:r=\"";
    out_ += RELATIONSHIP_NAMESPACE;
    out_ += names_.size() == 1 ? "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                               : "\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
    out_ += "<sheetData>";
    in_sheet_ = true;
    row_open_ = false;
    return {};
}

SheetResult<void> XlsxWriter::end_sheet() {
    if (row_open_) out_ += "</row>";
    row_open_ = false;
    out_ += "</sheetData></worksheet>";
    in_sheet_ = false;
    if (auto ok = pass_on(true); !ok) return ok;
    if (auto ok = zip_.end_entry(); !ok) return ok;
    return {};
}

SheetResult<void> XlsxWriter::pass_on(bool always) {
    if (out_.empty() || (!always && out_.size() < SHEET_PIECE)) return {};
    auto ok = zip_.write_entry(out_);
    out_.clear();
    if (!ok) return ok;
    return {};
}

SheetResult<void> XlsxWriter::check(std::size_t row, std::size_t column) {
    if (row > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(std::string(TOO_MANY_ROWS));
    if (column > 65535) return std::unexpected(std::string(TOO_MANY_COLUMNS));
    return {};
}

SheetResult<void> XlsxWriter::start_cell(std::size_t row, std::size_t column) {
    if (auto ok = check(row, column); !ok) return ok;
    if (!in_sheet_) return std::unexpected(std::string("no XLSX worksheet is open"));
    if (row > LAST_ROW || column > LAST_COLUMN) return std::unexpected(std::string(OUTSIDE_LIMITS));
    if (!row_open_ || row != row_) {
        if (row_open_ && row < row_) return std::unexpected(std::string("XLSX rows must come in order"));
        if (row_open_) {
            out_ += "</row>";
            if (auto ok = pass_on(false); !ok) return ok;
        }
        row_open_ = true;
        row_ = row;
        next_column_ = 0;
        auto [end, ec] = std::to_chars(row_digits_, row_digits_ + sizeof row_digits_, row + 1);
        row_digit_count_ = static_cast<std::size_t>(end - row_digits_);
        out_ += "<row r=\"";
        out_.append(row_digits_, row_digit_count_);
        out_ += "\">";
    } else if (column < next_column_) {
        return std::unexpected(std::string("XLSX cells must come in column order"));
    }
    next_column_ = column + 1;
    const ColumnName& letters = column_names()[column];
    out_ += "<c r=\"";
    out_.append(letters.data() + 1, static_cast<std::size_t>(letters[0]));
    out_.append(row_digits_, row_digit_count_);
    out_ += '"';
    return {};
}

SheetResult<void> XlsxWriter::number(std::size_t row, std::size_t column, double value) {
    if (auto ok = start_cell(row, column); !ok) return ok;
    // Excel has no infinities or NaN: such a value becomes the error #NUM!.
    if (!std::isfinite(value)) {
        out_ += " t=\"e\"><v>#NUM!</v></c>";
    } else {
        out_ += "><v>";
        append_number(out_, value);
        out_ += "</v></c>";
    }
    return {};
}

SheetResult<void> XlsxWriter::text(std::size_t row, std::size_t column, std::string_view text) {
    if (auto ok = start_cell(row, column); !ok) return ok;
    if (text.size() > TEXT_LIMIT && character_count(text) > TEXT_LIMIT)
        return std::unexpected(std::string(TEXT_TOO_LONG));
    // Blanks at either end are kept only where the element says so.
    out_ += !text.empty() && (is_blank(text.front()) || is_blank(text.back()))
                ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                : " t=\"inlineStr\"><is><t>";
    append_cell_text(out_, text);
    out_ += "</t></is></c>";
    // A row of long texts goes on before it ends.
    return pass_on(false);
}

SheetResult<void> XlsxWriter::cell(std::size_t row, std::size_t column, const SheetCell& cell) {
    switch (cell.index()) {
        case 0: return empty(row, column);
        case 1: return number(row, column, std::get<double>(cell));
        case 2: return text(row, column, std::get<std::string>(cell));
        case 3:
            if (auto ok = start_cell(row, column); !ok) return ok;
            out_ += std::get<bool>(cell) ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
            return {};
        default: {
            const SheetDate& date = std::get<SheetDate>(cell);
            if (!std::isfinite(date.serial)) return number(row, column, date.serial);
            if (auto ok = start_cell(row, column); !ok) return ok;
            out_ += date.has_time ? " s=\"2\"><v>" : " s=\"1\"><v>";
            append_number(out_, date.serial);
            out_ += "</v></c>";
            return {};
        }
    }
}

SheetResult<void> XlsxWriter::close() {
    if (!open_) return std::unexpected(std::string("the XLSX workbook is not open"));
    if (in_sheet_)
        if (auto ok = end_sheet(); !ok) return ok;
    // Sheets announced but never begun are written empty, so that the package stays whole.
    while (names_.size() < declared_) {
        if (auto ok = begin_sheet("Sheet"); !ok) return ok;
        if (auto ok = end_sheet(); !ok) return ok;
    }
    if (auto ok = zip_.add("xl/workbook.xml", workbook(names_), package::ZipMethod::Deflate); !ok) return ok;
    open_ = false;
    return zip_.finish();
}

}  // namespace detail

SheetResult<void> write_xlsx_file(std::span<const Sheet> sheets, const std::filesystem::path& output,
                                  const platform::CancelFlag* cancel) {
    std::uint64_t cells = 0, text_bytes = 0;
    for (const Sheet& sheet : sheets) {
        std::uint64_t sheet_cells = 0, sheet_text = 0;
        for (const SheetRow& row : sheet.rows) {
            sheet_cells += row.size();
            for (const SheetCell& cell : row)
                if (const auto* text = std::get_if<std::string>(&cell)) sheet_text += text->size();
        }
        cells = std::max(cells, sheet_cells);
        text_bytes = std::max(text_bytes, sheet_text);
    }
    return detail::write_through(output, [&](const package::ZipWriter::Sink& sink) -> SheetResult<void> {
        detail::XlsxWriter writer(sink);
        if (auto ok = writer.open(sheets.size(), cells, text_bytes); !ok) return ok;
        for (const Sheet& sheet : sheets) {
            if (auto ok = writer.begin_sheet(sheet.name); !ok) return ok;
            for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
                const SheetRow& row = sheet.rows[r];
                for (std::size_t c = 0; c < row.size(); ++c)
                    if (auto ok = writer.cell(r, c, row[c]); !ok) return ok;
            }
        }
        return writer.close();
    }, cancel);
}

}  // namespace quintavel::sheet
