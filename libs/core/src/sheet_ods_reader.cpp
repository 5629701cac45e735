// Reading OpenDocument spreadsheets: content.xml, one table per sheet. Repeated rows and cells
// advance the position; only repeats that carry a value are stored, so a sheet that claims a
// million empty rows costs nothing.
#include <charconv>
#include <cmath>

#include "sheet_internal.hpp"
#include "sheet_package.hpp"

namespace quintavel::core::detail {

namespace {

// Elements are matched by these namespace URIs and not by prefix, so a document may bind any
// prefix it likes.
constexpr std::string_view OFFICE_NS = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view TABLE_NS = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view TEXT_NS = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
// LibreOffice marks a formula's error result here and shows the error ("#DIV/0!") as the text.
constexpr std::string_view CALCEXT_NS = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

// A missing, unreadable, overflowing or zero count is taken as 1. The result is therefore at least
// 1, and callers may subtract 1 from it without wrapping.
std::uint64_t repeat_count(std::span<const XmlAttribute> attrs, std::string_view name) {
    const std::string_view text = attribute(attrs, name, TABLE_NS);
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || n == 0) return 1;
    return n;
}

// Stops at UINT64_MAX, so huge repeat counts cannot wrap round to a small position that would pass
// the limit check.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Builds sheets from parse events. Each *_depth_ field holds the depth at which such an element
// was opened, with 0 for none, and end() recognises the matching close by comparing depths. A
// row's values wait in row_cells_ until the row closes, then go to builder_, which yields the
// sheet's rows when the table closes. A non-empty failure makes the parser's callbacks stop the
// parse.
class ContentHandler : public XmlHandler {
public:
    explicit ContentHandler(std::uint64_t cell_limit) : limit_(cell_limit) {}
    std::vector<Sheet> sheets;

    void start(std::string_view ns, std::string_view name, std::span<const XmlAttribute> attrs) override {
        // Counted inside skipped elements too, or end() would lose track of where the skipped part
        // closes.
        ++depth_;
        if (skip_depth_ != 0) return;
        if (ns == OFFICE_NS && (name == "annotation")) {
            // Comments and notes sit inside cells, and their paragraphs must not mix with the
            // cell's own text.
            skip_depth_ = depth_;
            return;
        }
        if (ns == TEXT_NS && name == "note") {
            skip_depth_ = depth_;
            return;
        }
        if (ns == TABLE_NS && name == "table") {
            if (table_depth_ != 0) {
                // A table inside a cell's drawing: not a sheet of its own.
                skip_depth_ = depth_;
                return;
            }
            table_depth_ = depth_;
            sheet_name_ = std::string(attribute(attrs, "name", TABLE_NS));
            // Each sheet starts with a fresh builder, so the cell limit applies to each sheet
            // separately.
            builder_ = SheetBuilder(limit_);
            row_ = 0;
            return;
        }
        if (table_depth_ == 0) return;
        if (ns == TABLE_NS && name == "table-row") {
            row_repeat_ = repeat_count(attrs, "number-rows-repeated");
            column_ = 0;
            row_cells_.clear();
            return;
        }
        // Cells covered by a merge still occupy columns, so they must advance the position like
        // the others.
        if (ns == TABLE_NS && (name == "table-cell" || name == "covered-table-cell")) {
            cell_depth_ = depth_;
            cell_repeat_ = repeat_count(attrs, "number-columns-repeated");
            start_cell(attrs);
            return;
        }
        if (cell_depth_ == 0) return;
        // Only paragraphs directly under the cell count, not those nested deeper, as in a drawing.
        // Two paragraphs "a" and "b" give "a", a line feed and "b".
        if (ns == TEXT_NS && name == "p" && paragraph_depth_ == 0 && depth_ == cell_depth_ + 1) {
            paragraph_depth_ = depth_;
            if (paragraphs_ > 0) text_ += '\n';
            ++paragraphs_;
            return;
        }
        if (paragraph_depth_ == 0 || ns != TEXT_NS) return;
        if (name == "s") {
            const std::string_view count = attribute(attrs, "c", TEXT_NS);
            // from_chars leaves n at 1 when the count is missing or unreadable, which means a
            // single space. The cap of 65536 keeps a huge claimed count from filling memory.
            std::size_t n = 1;
            std::from_chars(count.data(), count.data() + count.size(), n);
            text_.append(std::min<std::size_t>(n, 1 << 16), ' ');
        } else if (name == "tab") {
            text_ += '\t';
        } else if (name == "line-break") {
            text_ += '\n';
        }
    }

    void end(std::string_view ns, std::string_view name) override {
        // The decrement comes after the read, so depth is the value start() saw for this same
        // element.
        const std::size_t depth = depth_--;
        if (skip_depth_ != 0) {
            if (depth == skip_depth_) skip_depth_ = 0;
            return;
        }
        if (depth == paragraph_depth_) {
            paragraph_depth_ = 0;
            return;
        }
        if (depth == cell_depth_) {
            cell_depth_ = 0;
            finish_cell();
            return;
        }
        // Rows store no depth of their own and are told by name; rows of nested tables never get
        // here because those tables are skipped.
        if (table_depth_ != 0 && ns == TABLE_NS && name == "table-row") {
            finish_row();
            return;
        }
        if (depth == table_depth_) {
            table_depth_ = 0;
            auto rows = builder_.rows();
            if (!rows) {
                failure = rows.error();
                return;
            }
            sheets.push_back(Sheet{std::move(sheet_name_), std::move(*rows)});
        }
    }

    void text(std::string_view data) override {
        if (skip_depth_ == 0 && paragraph_depth_ != 0) text_ += data;
    }

private:
    enum class Kind : std::uint8_t { None, Number, Date, Time, Bool, String, Error };

    void start_cell(std::span<const XmlAttribute> attrs) {
        text_.clear();
        paragraphs_ = 0;
        kind_ = Kind::None;
        value_.clear();
        const std::string_view type = attribute(attrs, "value-type", OFFICE_NS);
        // Tested before the ordinary type, so a cell marked as an error is never read as the value
        // its other attributes give.
        if (attribute(attrs, "value-type", CALCEXT_NS) == "error") {
            kind_ = Kind::Error;
        } else if (type == "float" || type == "percentage" || type == "currency") {
            kind_ = Kind::Number;
            value_ = attribute(attrs, "value", OFFICE_NS);
        } else if (type == "date") {
            kind_ = Kind::Date;
            value_ = attribute(attrs, "date-value", OFFICE_NS);
        } else if (type == "time") {
            kind_ = Kind::Time;
            value_ = attribute(attrs, "time-value", OFFICE_NS);
        } else if (type == "boolean") {
            kind_ = Kind::Bool;
            value_ = attribute(attrs, "boolean-value", OFFICE_NS);
        } else if (type == "string") {
            kind_ = Kind::String;
            // Noted apart from the value because an attribute that is present but empty still
            // takes precedence over the paragraphs. It is read only for String cells, and those
            // set it here each time.
            has_string_value_ = has_attribute(attrs, "string-value", OFFICE_NS);
            value_ = attribute(attrs, "string-value", OFFICE_NS);
        }
    }

    // Turns the collected attribute or text into a cell. A number that is unreadable or not
    // finite, and an empty date, time, error or string, all leave the cell Empty.
    void finish_cell() {
        SheetCell cell = SheetEmpty{};
        switch (kind_) {
            case Kind::None: break;
            case Kind::Number: {
                double number = 0.0;
                auto [end, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), number);
                if (ec == std::errc() && std::isfinite(number)) cell = number;
                break;
            }
            case Kind::Date:
            case Kind::Time:
                // Dates and times keep the attribute's text as a string; they are not converted to
                // a serial number.
                if (!value_.empty()) cell = value_;
                break;
            case Kind::Bool: cell = value_ == "true"; break;
            case Kind::Error:
                if (!text_.empty()) cell = error_cell_text(text_);
                break;
            case Kind::String: {
                std::string text = has_string_value_ ? value_ : text_;
                if (!text.empty()) cell = std::move(text);
                break;
            }
        }
        // Empty cells are not stored but still move the column: after an empty cell repeated 3
        // times at column 0, the next value lands in column 3.
        if (cell.index() != 0) row_cells_.push_back(Pending{column_, cell_repeat_, std::move(cell)});
        column_ = saturating_add(column_, cell_repeat_);
    }

    // Stores the row's values once for each repeat of the row. A row without values only moves
    // row_, whatever its repeat count.
    void finish_row() {
        if (!row_cells_.empty()) {
            std::uint64_t last_column = 0;
            // The last column a value reaches: column 2 repeated 3 times covers 2 to 4.
            for (const Pending& pending : row_cells_)
                last_column = std::max(last_column, saturating_add(pending.column, pending.repeat - 1));
            // Checked for the whole block before the loops start, so an oversized repeat fails at
            // once instead of after filling memory.
            if (!builder_.fits(row_, saturating_add(row_, row_repeat_ - 1), last_column)) {
                failure = std::string(TOO_LARGE);
                return;
            }
            for (std::uint64_t r = 0; r < row_repeat_ && failure.empty(); ++r)
                for (Pending& pending : row_cells_)
                    for (std::uint64_t c = 0; c < pending.repeat; ++c) {
                        // The last use of a value moves it instead of copying its text.
                        const bool last = r + 1 == row_repeat_ && c + 1 == pending.repeat;
                        SheetCell cell = last ? std::move(pending.cell) : pending.cell;
                        if (!builder_.add(saturating_add(row_, r), saturating_add(pending.column, c), std::move(cell))) {
                            failure = std::string(TOO_LARGE);
                            return;
                        }
                    }
        }
        row_ = saturating_add(row_, row_repeat_);
        row_cells_.clear();
    }

    struct Pending {
        std::uint64_t column;
        std::uint64_t repeat;
        SheetCell cell;
    };

    std::uint64_t limit_;
    // Only a placeholder; the start of a table replaces it with one that has the real limit.
    SheetBuilder builder_{1};
    std::string sheet_name_;
    std::size_t depth_ = 0, skip_depth_ = 0, table_depth_ = 0, cell_depth_ = 0, paragraph_depth_ = 0;
    std::uint64_t row_ = 0, row_repeat_ = 1, column_ = 0, cell_repeat_ = 1;
    std::vector<Pending> row_cells_;
    Kind kind_ = Kind::None;
    bool has_string_value_ = false;
    std::string value_;
    std::string text_;
    std::size_t paragraphs_ = 0;
};

// opened turns true once content.xml is found and stays so if parsing then fails, which lets a
// caller tell a damaged document from a package of another kind.
SheetResult<std::vector<Sheet>> read_ods_package(const ZipPackage& zip, bool& opened, std::uint64_t cell_limit) {
    if (!zip.has("content.xml")) return std::unexpected(std::string("the package holds no content.xml"));
    opened = true;
    ContentHandler handler(cell_limit);
    if (auto parsed = zip.parse("content.xml", handler); !parsed) return std::unexpected(parsed.error());
    // The move is needed because returning a member of a local object would copy it.
    return std::move(handler.sheets);
}

}  // namespace

SheetResult<std::vector<Sheet>> read_ods_file(const std::filesystem::path& path, bool& opened) {
    // Cleared first, so it is false when the archive itself cannot be opened.
    opened = false;
    ZipPackage zip;
    if (auto open = zip.open_file(path); !open) return std::unexpected(open.error());
    return read_ods_package(zip, opened, SHEET_CELL_LIMIT);
}

SheetResult<std::vector<Sheet>> read_ods_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit) {
    ZipPackage zip;
    if (auto open = zip.open_bytes(bytes); !open) return std::unexpected(open.error());
    bool opened = false;
    return read_ods_package(zip, opened, cell_limit);
}

}  // namespace quintavel::core::detail

namespace quintavel::core {

SheetResult<std::vector<Sheet>> read_ods_bytes(std::span<const std::uint8_t> bytes) {
    return detail::read_ods_memory(bytes, detail::SHEET_CELL_LIMIT);
}

}  // namespace quintavel::core
