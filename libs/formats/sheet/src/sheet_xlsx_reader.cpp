// Reading XLSX, XLSM and XLAM workbooks: the package's relationships, the shared texts, the
// number formats that mark dates, and each worksheet's cells.
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/sheet/sheet_internal.hpp"
#include "quintavel/package/package.hpp"

namespace quintavel::sheet::detail {

namespace {

// Turns an opened package into sheets, or into separated text for its first worksheet. Small event
// handlers each collect one part, and read_xlsx_package runs them in a fixed order: package
// relationships, workbook, shared texts, styles, then worksheets in the order the workbook lists
// them. The order matters because a worksheet cell holds only indexes into the shared texts and
// the cell formats, which WorksheetHandler looks up through references as each cell ends. A
// worksheet's cells then either gather in its builder or leave at once as text, row by row. The
// public functions at the end differ in where the bytes come from and where the result goes.
bool ends_with_type(std::string_view type, std::string_view last) {
    // Only the last path segment is compared, so the same kind matches under different namespace
    // addresses. The slash test keeps "worksheet" from matching a type that ends in
    // "/myworksheet", and the size test keeps that index from going below zero.
    return type.size() > last.size() && type.ends_with(last) && type[type.size() - last.size() - 1] == '/';
}

// "_xHHHH_" stands for the character HHHH in spreadsheet texts.
std::string unescape_xstring(std::string text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The whole sequence is seven characters, so the closing underscore at i + 6 must still
        // lie inside the text. With "_x005F_x0041_" the first seven become "_" and scanning goes
        // on at "x0041_", which has no leading underscore and stays, giving the literal "_x0041_".
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            unsigned value = 0;
            auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, value, 16);
            // from_chars stops at the first character that is no hex digit, so "_x12G4_" ends
            // early and is copied through unchanged.
            if (ec == std::errc() && end == text.data() + i + 6) {
                // UTF-8 cannot hold a lone surrogate, so each one becomes the replacement
                // character; a pair written as two escapes gives two of them.
                if (value >= 0xD800 && value <= 0xDFFF) value = 0xFFFD;
                platform::append_utf8(out, value);
                // Six here and one from the loop step past all seven characters.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

struct Relationship {
    std::string target;
    std::string type;
};

class RelationshipsHandler : public package::detail::XmlHandler {
public:
    std::map<std::string, Relationship, std::less<>> by_id;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name != "Relationship") return;
        // A repeated Id overwrites the earlier entry, so the last one in the part counts.
        by_id[std::string(package::detail::attribute(attrs, "Id"))] =
            Relationship{std::string(package::detail::attribute(attrs, "Target")), std::string(package::detail::attribute(attrs, "Type"))};
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}
};

struct SheetEntry {
    std::string name;
    std::string id;
};

class WorkbookHandler : public package::detail::XmlHandler {
public:
    std::vector<SheetEntry> sheets;
    bool date1904 = false;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name == "workbookPr") {
            const std::string_view value = package::detail::attribute(attrs, "date1904");
            date1904 = value == "1" || value == "true";
        }
        if (name != "sheet") return;
        std::string_view id;
        // The relationship id is the "id" attribute that carries a namespace (r:id); a plain "id"
        // is ignored. Without one the id stays empty.
        for (const package::detail::XmlAttribute& a : attrs)
            if (a.name == "id" && !a.ns.empty()) id = a.value;
        sheets.push_back(SheetEntry{std::string(package::detail::attribute(attrs, "name")), std::string(id)});
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}
};

// Cells refer to shared texts by position, so each closed "si" adds exactly one string, even an
// empty one; dropping any would shift all later indexes. Several "t" runs within one item are
// joined.
class SharedStringsHandler : public package::detail::XmlHandler {
public:
    std::vector<std::string> strings;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute>) override {
        if (name == "si") {
            in_item_ = true;
            current_.clear();
        } else if (name == "rPh") {
            ++skip_;
        } else if (name == "t" && in_item_ && skip_ == 0) {
            in_text_ = true;
        }
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "si") {
            // Unescaping waits until the item is complete, since a sequence may be split between
            // two calls of text().
            strings.push_back(unescape_xstring(std::move(current_)));
            // A moved-from string has an unspecified value, so it is replaced with a fresh one.
            current_ = std::string();
            in_item_ = false;
        } else if (name == "rPh") {
            if (skip_ > 0) --skip_;
        } else if (name == "t") {
            in_text_ = false;
        }
    }
    void text(std::string_view data) override {
        if (in_text_) current_ += data;
    }

private:
    std::string current_;
    bool in_item_ = false;
    bool in_text_ = false;
    int skip_ = 0;
};

// A workbook in the 1904 date system counts its dates from 1904-01-01, 1462 days after the
// 1899-12-30 that every date of the model counts from.
constexpr double DAYS_1900_TO_1904 = 1462.0;

enum class NumberKind : std::uint8_t { Plain, Date, Duration };

bool builtin_date_format(unsigned id) {
    // Id 46 lies in one of these ranges too, but StylesHandler tests it first and makes it a
    // duration.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58) ||
           (id >= 71 && id <= 81);
}

// A format code shows a date when it holds a date or time letter outside quotes, escapes and
// brackets; an elapsed-time bracket ([h], [mm], [ss]) makes it a duration.
NumberKind custom_format_kind(std::string_view code) {
    bool date = false;
    bool elapsed = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            // An unclosed quote swallows the rest of the code; what was found before it still
            // counts.
            if (close == std::string_view::npos) break;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Each of these three signs takes the next character as its argument, so in "0\d" the
            // d is literal text and makes no date.
            ++i;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) elapsed = true;
            i = close;
        } else if (c == ';') {
            break;  // the first section decides
        } else {
            const char lower = platform::ascii_lower(c);
            if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's') date = true;
        }
    }
    if (elapsed) return NumberKind::Duration;
    return date ? NumberKind::Date : NumberKind::Plain;
}

class StylesHandler : public package::detail::XmlHandler {
public:
    // One entry for each "xf" of cellXfs, plain ones included, because the "s" attribute of a cell
    // is an index into this list.
    std::vector<NumberKind> cell_kinds;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name == "numFmt") {
            unsigned id = 0;
            const std::string_view text = package::detail::attribute(attrs, "numFmtId");
            std::from_chars(text.data(), text.data() + text.size(), id);
            // The kind is looked up when an "xf" is met, so number formats have to be read before
            // the cell formats that use them, which is their order in a styles part.
            custom_[id] = custom_format_kind(package::detail::attribute(attrs, "formatCode"));
        } else if (name == "cellXfs") {
            in_xfs_ = true;
        } else if (name == "xf" && in_xfs_) {
            // from_chars leaves its target untouched on failure, so a missing or unreadable id
            // counts as 0.
            unsigned id = 0;
            const std::string_view text = package::detail::attribute(attrs, "numFmtId");
            std::from_chars(text.data(), text.data() + text.size(), id);
            NumberKind kind = NumberKind::Plain;
            // A format defined in the workbook wins over the built-in meaning of the same id.
            if (auto it = custom_.find(id); it != custom_.end())
                kind = it->second;
            else if (id == 46)
                kind = NumberKind::Duration;
            else if (builtin_date_format(id))
                kind = NumberKind::Date;
            cell_kinds.push_back(kind);
        }
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "cellXfs") in_xfs_ = false;
    }
    void text(std::string_view) override {}

private:
    std::map<unsigned, NumberKind> custom_;
    bool in_xfs_ = false;
};

// "BC12" -> column 54, row 11 (0-based); none when it is no cell reference.
bool parse_reference(std::string_view ref, std::uint64_t& row, std::uint64_t& column) {
    std::size_t i = 0;
    std::uint64_t col = 0;
    while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
        const char upper = static_cast<char>(ref[i] >= 'a' ? ref[i] - 'a' + 'A' : ref[i]);
        // Letters are digits from 1 to 26 with no zero: for "BC", B gives 2 and C gives 2 * 26 + 3
        // = 55, which becomes 54 when counted from 0.
        col = col * 26 + static_cast<std::uint64_t>(upper - 'A' + 1);
        // Stopping here keeps the next multiplication by 26 well within 64 bits, however many
        // letters follow.
        if (col > (std::uint64_t{1} << 40)) return false;
        ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    std::uint64_t r = 0;
    auto [end, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
    // The digits must run to the end of the text. Row 0 is refused because r - 1 would wrap around
    // to a huge number.
    if (ec != std::errc() || end != ref.data() + ref.size() || r == 0) return false;
    row = r - 1;
    column = col - 1;
    return true;
}

class WorksheetHandler : public package::detail::XmlHandler {
public:
    SheetBuilder builder;
    // STRINGS and KINDS are kept by reference and must outlive the handler.
    WorksheetHandler(const std::vector<std::string>& strings, const std::vector<NumberKind>& kinds,
                     std::uint64_t cell_limit, double date_offset)
        : builder(cell_limit), strings_(strings), kinds_(kinds), date_offset_(date_offset) {}

    // Instead of keeping the cells: with OUT, each row goes there as separated text once the
    // next one begins (cells must come in order, else the handler fails with OUT_OF_ORDER);
    // without, the cells are only checked against the sheet's size limit.
    void pass_on(TextOut* out, char separator) {
        passing_ = true;
        out_ = out;
        separator_ = separator;
    }
    // Writes the last row; false when the sink refused it.
    bool finish_passing() { return flush_row(); }

    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name == "row") {
            std::uint64_t r = 0;
            const std::string_view text = package::detail::attribute(attrs, "r");
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
            // A row without a usable number follows the one before it: after r="5" (row_ 4) it
            // becomes row_ 5. started_ tells the very first row, which is 0, from a row after row
            // 0.
            row_ = (ec == std::errc() && r > 0) ? r - 1 : (started_ ? row_ + 1 : 0);
            started_ = true;
            next_column_ = 0;
        } else if (name == "c") {
            in_cell_ = true;
            value_.clear();
            has_value_ = false;
            type_ = package::detail::attribute(attrs, "t");
            style_ = 0;
            const std::string_view s = package::detail::attribute(attrs, "s");
            std::from_chars(s.data(), s.data() + s.size(), style_);
            // The fallbacks for a cell without a reference: the current row and the column after
            // the previous cell. After C7 such a cell becomes D7.
            std::uint64_t r = row_, c = next_column_;
            if (parse_reference(package::detail::attribute(attrs, "r"), r, c)) {
                // A reference outranks the number of the enclosing row, and later cells without
                // one follow it.
                row_ = r;
                started_ = true;
            }
            column_ = c;
            next_column_ = c + 1;
        } else if (in_cell_ && name == "v") {
            in_value_ = true;
            has_value_ = true;
        } else if (in_cell_ && name == "is") {
            in_inline_ = true;
            has_value_ = true;
        } else if (in_inline_ && name == "rPh") {
            ++skip_;
        } else if (in_inline_ && name == "t" && skip_ == 0) {
            in_value_ = true;
        }
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "v" || name == "t") {
            in_value_ = false;
        } else if (name == "rPh") {
            if (skip_ > 0) --skip_;
        } else if (name == "is") {
            in_inline_ = false;
        } else if (name == "c" && in_cell_) {
            in_cell_ = false;
            // A cell with neither "v" nor "is", such as one that only carries a style, leaves no
            // trace.
            if (has_value_) finish_cell();
        }
    }
    void text(std::string_view data) override {
        if (in_value_) value_ += data;
    }

private:
    // Settles the type only now, when the whole value has been gathered. Any branch may leave the
    // cell empty, and then it is dropped.
    void finish_cell() {
        SheetCell cell = SheetEmpty{};
        if (type_ == "s") {
            std::size_t index = 0;
            auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
            // An index that is unreadable or beyond the list leaves the cell empty and is no
            // error.
            if (ec == std::errc() && index < strings_.size() && !strings_[index].empty()) cell = strings_[index];
        } else if (type_ == "str" || type_ == "inlineStr") {
            if (!value_.empty()) cell = unescape_xstring(value_);
        } else if (type_ == "b") {
            cell = value_ == "1" || value_ == "true";
        } else if (type_ == "e") {
            cell = error_cell_text(value_);
        } else if (type_ == "d") {
            // A date stored as text stays text; it is not turned into a serial number.
            if (!value_.empty()) cell = value_;
        } else {
            double number = 0.0;
            auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), number);
            // Text that is not entirely a finite number is kept as a string below. This includes
            // "inf", which from_chars accepts, and "1e999", which overflows.
            if (ec == std::errc() && end == value_.data() + value_.size() && std::isfinite(number)) {
                // A style index beyond the table, or a workbook without styles, means a plain
                // number.
                const NumberKind kind = style_ < kinds_.size() ? kinds_[style_] : NumberKind::Plain;
                // A duration stays a plain number, and the 1904 shift applies to dates alone:
                // serial 0 becomes 1462 there. The shift is whole, so the time flag can come from
                // the unshifted number: 45000.5 has a time, 45000 has none.
                if (kind == NumberKind::Date)
                    cell = SheetDate{number + date_offset_, number - std::trunc(number) != 0.0};
                else
                    cell = number;
            } else if (!value_.empty()) {
                cell = value_;
            }
        }
        // Index 0 is SheetEmpty; such cells are neither stored nor counted.
        if (cell.index() == 0) return;
        if (passing_) {
            pass_cell(cell);
            return;
        }
        if (!builder.add(row_, column_, std::move(cell))) failure = std::string(TOO_LARGE);
    }

    void pass_cell(const SheetCell& cell) {
        // The limit is checked, and the cell noted, before out_ is looked at, so worksheets that
        // produce no text are held to the same limit.
        if (!builder.fits(row_, row_, column_)) {
            failure = std::string(TOO_LARGE);
            return;
        }
        builder.note(row_, row_, column_, 1);
        if (out_ == nullptr) return;
        // Text already written cannot be revisited. After B3, the cells C2, A3 and a second B3
        // fail, while C3 and A4 are accepted.
        if (has_row_ && (row_ < text_row_ || (row_ == text_row_ && column_ <= text_column_))) {
            failure = std::string(CELLS_OUT_OF_ORDER);
            return;
        }
        // The first cell of a new row sends the finished one out. flush_row clears has_row_, which
        // makes the line below count separators from the start of the row again.
        if (has_row_ && row_ != text_row_ && !flush_row()) {
            failure = "could not write the file";
            return;
        }
        // Skipped columns become empty fields. With cells only in B and E the row gets one
        // separator, the first value, then 4 - 1 = 3 separators and the second value: ",x,,,y".
        // Nothing is added after the last cell, so rows may differ in their number of fields.
        row_text_.append(has_row_ ? column_ - text_column_ : column_, separator_);
        switch (cell.index()) {
            case 1: append_number_text(row_text_, std::get<double>(cell)); break;
            case 2: append_csv_field(row_text_, std::get<std::string>(cell), separator_); break;
            // Booleans and dates have no text of their own yet and go through cell_text first.
            default: append_csv_field(row_text_, cell_text(cell), separator_); break;
        }
        has_row_ = true;
        text_row_ = row_;
        text_column_ = column_;
    }

    // The row of text (after the empty rows before it) to the output.
    bool flush_row() {
        // Having nothing to write counts as success, so a worksheet without cells or without an
        // output passes.
        if (!has_row_ || out_ == nullptr) return true;
        // written_rows_ is the number of lines already out. With cells in rows 0 and 3 it is 1
        // after the first, so two blank lines are written for rows 1 and 2 before row 3. The
        // output is offered the text after each blank line, and a refusal ends a long gap early.
        for (; written_rows_ < text_row_; ++written_rows_) {
            out_->text += "\r\n";
            if (!out_->pass_on(false)) return false;
        }
        out_->text += row_text_;
        out_->text += "\r\n";
        written_rows_ = text_row_ + 1;
        row_text_.clear();
        // With this cleared, another call without a new cell writes nothing.
        has_row_ = false;
        return out_->pass_on(false);
    }

    const std::vector<std::string>& strings_;
    const std::vector<NumberKind>& kinds_;
    double date_offset_;
    std::uint64_t row_ = 0, column_ = 0, next_column_ = 0;
    bool started_ = false;
    bool in_cell_ = false, in_value_ = false, in_inline_ = false, has_value_ = false;
    int skip_ = 0;
    std::string type_;
    std::size_t style_ = 0;
    std::string value_;
    bool passing_ = false;
    TextOut* out_ = nullptr;
    char separator_ = ',';
    std::string row_text_;
    bool has_row_ = false;
    std::uint64_t text_row_ = 0, text_column_ = 0, written_rows_ = 0;
};

// Keeps the trailing slash: "xl/workbook.xml" gives "xl/", and a name without a slash gives an
// empty folder.
std::string folder_of(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The relationships of PART ("xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"), none when the
// package has no such part.
SheetResult<std::map<std::string, Relationship, std::less<>>> relationships_of(const package::detail::ZipPackage& zip,
                                                                               std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string folder = slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
    const std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    // For the package itself PART is empty, which gives "_rels/.rels".
    const std::string rels = folder + "_rels/" + file + ".rels";
    RelationshipsHandler handler;
    // A missing part leaves the map empty, while one that is present but cannot be parsed is an
    // error.
    if (zip.has(rels))
        if (auto parsed = zip.parse(rels, handler); !parsed) return std::unexpected(parsed.error());
    // by_id is a member of a local object, so without the explicit move it would be copied.
    return std::move(handler.by_id);
}

// With OUT, the first worksheet goes there as separated text and no sheet is kept (the others are
// read and checked all the same).
SheetResult<std::vector<Sheet>> read_xlsx_package(const package::detail::ZipPackage& zip, bool& opened, std::uint64_t cell_limit,
                                                  TextOut* out = nullptr, char separator = ',') {
    // The workbook part: named by the package's own relationships, else the usual place.
    std::string workbook = "xl/workbook.xml";
    auto package_rels = relationships_of(zip, "");
    if (!package_rels) return std::unexpected(package_rels.error());
    // The map is walked in order of Id, so among several matches the one with the greatest Id
    // wins.
    for (const auto& [id, rel] : *package_rels)
        if (ends_with_type(rel.type, "officeDocument")) workbook = package::detail::resolve_target("", rel.target);
    if (!zip.has(workbook)) return std::unexpected(std::string("the package holds no workbook"));
    // Set as soon as the workbook part is found. A caller can thus tell a package without a
    // workbook from a workbook that failed later on.
    opened = true;

    auto rels = relationships_of(zip, workbook);
    if (!rels) return std::unexpected(rels.error());
    // The workbook's relationship targets are resolved against its own folder, not against the
    // package root.
    const std::string base = folder_of(workbook);
    WorkbookHandler book;
    if (auto parsed = zip.parse(workbook, book); !parsed) return std::unexpected(parsed.error());

    std::string shared_part, styles_part;
    for (const auto& [id, rel] : *rels) {
        if (ends_with_type(rel.type, "sharedStrings")) shared_part = package::detail::resolve_target(base, rel.target);
        if (ends_with_type(rel.type, "styles")) styles_part = package::detail::resolve_target(base, rel.target);
    }
    SharedStringsHandler shared;
    // Both parts may be absent. Without shared texts, cells that refer to them come out empty;
    // without styles, no number becomes a date.
    if (!shared_part.empty() && zip.has(shared_part))
        if (auto parsed = zip.parse(shared_part, shared); !parsed) return std::unexpected(parsed.error());
    StylesHandler styles;
    if (!styles_part.empty() && zip.has(styles_part))
        if (auto parsed = zip.parse(styles_part, styles); !parsed) return std::unexpected(parsed.error());

    std::vector<Sheet> sheets;
    std::size_t worksheets = 0;
    for (const SheetEntry& entry : book.sheets) {
        auto rel = rels->find(entry.id);
        // Chart and dialog sheets hold no cells.
        if (rel == rels->end() || !ends_with_type(rel->second.type, "worksheet")) continue;
        const std::string part = package::detail::resolve_target(base, rel->second.target);
        WorksheetHandler handler(shared.strings, styles.cell_kinds, cell_limit,
                                 book.date1904 ? DAYS_1900_TO_1904 : 0.0);
        // The count covers worksheets only, so the text comes from the first real worksheet even
        // when a chart sheet stands before it. Later ones get a null output and are merely
        // checked.
        if (out != nullptr) handler.pass_on(worksheets == 0 ? out : nullptr, separator);
        ++worksheets;
        if (auto parsed = zip.parse(part, handler); !parsed) return std::unexpected(parsed.error());
        if (out != nullptr) {
            // A row leaves only when a cell of another row arrives, so without this call the last
            // row would be lost.
            if (!handler.finish_passing()) return std::unexpected(std::string("could not write the file"));
            continue;
        }
        auto rows = handler.builder.rows();
        if (!rows) return std::unexpected(rows.error());
        sheets.push_back(Sheet{entry.name, std::move(*rows)});
    }
    // Only the text conversion demands a worksheet; a plain read returns an empty list.
    if (out != nullptr && worksheets == 0) return std::unexpected(std::string(NO_SHEETS));
    return sheets;
}

}  // namespace

SheetResult<void> xlsx_file_to_text(const std::filesystem::path& path, TextOut& out, char separator) {
    package::detail::ZipPackage zip;
    if (auto open = zip.open_file(path); !open) return std::unexpected(open.error());
    bool opened = false;
    // Rows may reach the output before the whole workbook has been read, so an error in a later
    // worksheet can come after some text has already gone out.
    auto read = read_xlsx_package(zip, opened, SHEET_CELL_LIMIT, &out, separator);
    if (!read) return std::unexpected(read.error());
    // The calls made while reading pass false; this one passes true, once, after all worksheets
    // have succeeded.
    if (!out.pass_on(true)) return std::unexpected(std::string("could not write the file"));
    return {};
}

SheetResult<std::vector<Sheet>> read_xlsx_file(const std::filesystem::path& path, bool& opened) {
    // Cleared before the archive is opened, so that it is also false when opening fails.
    opened = false;
    package::detail::ZipPackage zip;
    if (auto open = zip.open_file(path); !open) return std::unexpected(open.error());
    return read_xlsx_package(zip, opened, SHEET_CELL_LIMIT);
}

// The caller chooses the cell limit here, unlike in the file functions, and gets no opened flag.
SheetResult<std::vector<Sheet>> read_xlsx_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit) {
    package::detail::ZipPackage zip;
    if (auto open = zip.open_bytes(bytes); !open) return std::unexpected(open.error());
    bool opened = false;
    return read_xlsx_package(zip, opened, cell_limit);
}

}  // namespace quintavel::sheet::detail

namespace quintavel::sheet {

SheetResult<std::vector<Sheet>> read_xlsx_bytes(std::span<const std::uint8_t> bytes) {
    return detail::read_xlsx_memory(bytes, detail::SHEET_CELL_LIMIT);
}

}  // namespace quintavel::sheet
