// Reading OpenDocument spreadsheets: content.xml, one table per sheet. Repeated rows and cells
// advance the position; only repeats that carry a value are stored, so a sheet that claims a
// million empty rows costs nothing.
#include <charconv>
#include <cmath>

#include "quintavel/sheet/sheet_internal.hpp"
#include "quintavel/package/package.hpp"

namespace quintavel::sheet::detail {

namespace {

constexpr std::string_view OFFICE_NS = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view TABLE_NS = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view TEXT_NS = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
// LibreOffice marks a formula's error result here and shows the error ("#DIV/0!") as the text.
constexpr std::string_view CALCEXT_NS = "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

std::uint64_t repeat_value(std::string_view text) {
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || n == 0) return 1;
    return n;
}

std::uint64_t repeat_count(std::span<const package::detail::XmlAttribute> attrs, std::string_view name) {
    return repeat_value(package::detail::attribute(attrs, name, TABLE_NS));
}

// True when TEXT is a number written just as append_number_text writes the number it stands for,
// so it can be passed on unread: an optional minus (not on a zero), an integer part without
// leading zeros, and an optional fraction that ends in a non-zero digit. An integer has at most
// 15 digits; otherwise there are at most 15 significant digits (a double holds every such number
// apart, so the text is the shortest that reads back the same) and the number is not so small that
// the double loses precision.
bool is_plain_number_text(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const bool negative = i == 1;
    const std::size_t whole_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t whole_digits = i - whole_start;
    if (whole_digits == 0 || (whole_digits > 1 && text[whole_start] == '0')) return false;
    const bool zero = text[whole_start] == '0';
    if (i == text.size()) return whole_digits <= 15 && !(negative && zero);
    if (text[i] != '.') return false;
    const std::size_t fraction_start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i != text.size() || i == fraction_start || text.back() == '0') return false;
    if (!zero) return whole_digits + (text.size() - fraction_start) <= 15;
    std::size_t first = fraction_start;
    while (text[first] == '0') ++first;
    return first - fraction_start <= 20 && text.size() - first <= 15;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

class ContentHandler : public package::detail::XmlHandler {
public:
    explicit ContentHandler(std::uint64_t cell_limit) : limit_(cell_limit) {}
    // With OUT, the first sheet goes there as separated text row by row and no sheet is kept; the
    // later sheets are still read through, so a file fails exactly as it would when kept whole.
    ContentHandler(std::uint64_t cell_limit, TextOut& out, char separator)
        : limit_(cell_limit), out_(&out), separator_(separator) {}
    std::vector<Sheet> sheets;
    std::size_t tables = 0;

    void start(std::string_view ns, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        ++depth_;
        if (skip_depth_ != 0) return;
        if (name == "annotation" && ns == OFFICE_NS) {
            skip_depth_ = depth_;
            return;
        }
        if (name == "note" && ns == TEXT_NS) {
            skip_depth_ = depth_;
            return;
        }
        if (name == "table" && ns == TABLE_NS) {
            if (table_depth_ != 0) {
                // A table inside a cell's drawing: not a sheet of its own.
                skip_depth_ = depth_;
                return;
            }
            table_depth_ = depth_;
            sheet_name_ = std::string(package::detail::attribute(attrs, "name", TABLE_NS));
            builder_ = SheetBuilder(limit_);
            row_ = 0;
            mode_ = out_ == nullptr ? Mode::Keep : tables == 0 ? Mode::Stream : Mode::Check;
            written_rows_ = 0;
            return;
        }
        if (table_depth_ == 0) return;
        if (name == "table-row" && ns == TABLE_NS) {
            row_repeat_ = repeat_count(attrs, "number-rows-repeated");
            column_ = 0;
            row_cells_.clear();
            row_text_.clear();
            row_last_column_ = 0;
            row_cells_count_ = 0;
            row_has_values_ = false;
            return;
        }
        if ((name == "table-cell" || name == "covered-table-cell") && ns == TABLE_NS) {
            cell_depth_ = depth_;
            start_cell(attrs);
            return;
        }
        if (cell_depth_ == 0) return;
        if (name == "p" && paragraph_depth_ == 0 && depth_ == cell_depth_ + 1 && ns == TEXT_NS) {
            paragraph_depth_ = depth_;
            if (paragraphs_ > 0) text_ += '\n';
            ++paragraphs_;
            return;
        }
        if (paragraph_depth_ == 0 || ns != TEXT_NS) return;
        if (name == "s") {
            const std::string_view count = package::detail::attribute(attrs, "c", TEXT_NS);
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
        if (table_depth_ != 0 && name == "table-row" && ns == TABLE_NS) {
            finish_row();
            return;
        }
        if (depth == table_depth_) {
            table_depth_ = 0;
            ++tables;
            if (mode_ != Mode::Keep) return;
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

    // The cell's repeat count, type and value, in one pass over its attributes (a name
    // appears at most once in a namespace).
    void start_cell(std::span<const package::detail::XmlAttribute> attrs) {
        text_.clear();
        paragraphs_ = 0;
        kind_ = Kind::None;
        value_.clear();
        std::string_view type, number, date, time, boolean, string, repeated;
        bool error = false, has_string = false;
        for (const package::detail::XmlAttribute& a : attrs) {
            if (a.name == "value-type") {
                if (a.ns == OFFICE_NS)
                    type = a.value;
                else if (a.ns == CALCEXT_NS)
                    error = a.value == "error";
            } else if (a.name == "value") {
                if (a.ns == OFFICE_NS) number = a.value;
            } else if (a.name == "number-columns-repeated") {
                if (a.ns == TABLE_NS) repeated = a.value;
            } else if (a.name == "string-value") {
                if (a.ns == OFFICE_NS) {
                    string = a.value;
                    has_string = true;
                }
            } else if (a.name == "date-value") {
                if (a.ns == OFFICE_NS) date = a.value;
            } else if (a.name == "time-value") {
                if (a.ns == OFFICE_NS) time = a.value;
            } else if (a.name == "boolean-value") {
                if (a.ns == OFFICE_NS) boolean = a.value;
            }
        }
        cell_repeat_ = repeat_value(repeated);
        if (error) {
            kind_ = Kind::Error;
        } else if (type == "float" || type == "percentage" || type == "currency") {
            kind_ = Kind::Number;
            value_ = number;
        } else if (type == "date") {
            kind_ = Kind::Date;
            value_ = date;
        } else if (type == "time") {
            kind_ = Kind::Time;
            value_ = time;
        } else if (type == "boolean") {
            kind_ = Kind::Bool;
            value_ = boolean;
        } else if (type == "string") {
            kind_ = Kind::String;
            has_string_value_ = has_string;
            value_ = string;
        }
    }

    void finish_cell() {
        if (mode_ != Mode::Keep && (kind_ == Kind::String || (kind_ == Kind::Number && is_plain_number_text(value_)))) {
            // Text and plainly written numbers go out as they are, with no cell made for them.
            const std::string& text = kind_ == Kind::Number || has_string_value_ ? value_ : text_;
            if (!text.empty()) {
                field_.clear();
                if (mode_ == Mode::Stream) {
                    if (kind_ == Kind::Number)
                        field_ = text;  // never quoted
                    else
                        append_csv_field(field_, text, separator_);
                }
                if (!pass_on_field(field_)) return;
            }
            column_ = saturating_add(column_, cell_repeat_);
            return;
        }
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
                // A date written as the calendar reads it stays a date; any other form is kept as
                // its text.
                if (auto serial = iso_serial(value_, true))
                    cell = SheetDate{*serial, *serial - std::trunc(*serial) != 0.0};
                else if (!value_.empty())
                    cell = value_;
                break;
            case Kind::Time:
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
        if (cell.index() != 0) {
            if (mode_ == Mode::Keep) {
                row_cells_.push_back(Pending{column_, cell_repeat_, std::move(cell)});
            } else if (!pass_on_cell(cell)) {
                return;
            }
        }
        column_ = saturating_add(column_, cell_repeat_);
    }

    // A value of the streamed or checked sheet: its text joins the row's (repeats written out
    // once they are known to fit).
    bool pass_on_cell(const SheetCell& cell) {
        field_.clear();
        if (mode_ == Mode::Stream) {
            switch (cell.index()) {
                case 1: append_number_text(field_, std::get<double>(cell)); break;
                case 2: append_csv_field(field_, std::get<std::string>(cell), separator_); break;
                default: append_csv_field(field_, cell_text(cell), separator_); break;
            }
        }
        return pass_on_field(field_);
    }

    // FIELD is the value's text as written (only needed when streaming).
    bool pass_on_field(std::string_view field) {
        const std::uint64_t last_column = saturating_add(column_, cell_repeat_ - 1);
        if (!builder_.fits(row_, saturating_add(row_, row_repeat_ - 1), last_column)) {
            failure = std::string(TOO_LARGE);
            return false;
        }
        if (mode_ == Mode::Stream) {
            for (std::uint64_t c = 0; c < cell_repeat_; ++c) {
                const std::uint64_t column = column_ + c;
                row_text_.append(row_has_values_ ? column - row_last_column_ : column, separator_);
                row_last_column_ = column;
                row_text_ += field;
                row_has_values_ = true;
            }
        }
        row_last_column_ = last_column;
        row_has_values_ = true;
        row_cells_count_ = saturating_add(row_cells_count_, cell_repeat_);
        return true;
    }

    void finish_row() {
        if (mode_ != Mode::Keep) {
            finish_passed_row();
            return;
        }
        if (!row_cells_.empty()) {
            std::uint64_t last_column = 0;
            for (const Pending& pending : row_cells_)
                last_column = std::max(last_column, saturating_add(pending.column, pending.repeat - 1));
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

    void finish_passed_row() {
        if (row_has_values_) {
            const std::uint64_t last_row = saturating_add(row_, row_repeat_ - 1);
            if (!builder_.fits(row_, last_row, row_last_column_)) {
                failure = std::string(TOO_LARGE);
                return;
            }
            builder_.note(row_, last_row, row_last_column_, row_cells_count_ * row_repeat_);
            if (mode_ == Mode::Stream) {
                // The empty rows before it, then the row as often as it is repeated.
                for (; written_rows_ < row_; ++written_rows_) {
                    out_->text += "\r\n";
                    if (!out_->pass_on(false)) return stop_writing();
                }
                for (std::uint64_t r = 0; r < row_repeat_; ++r) {
                    out_->text += row_text_;
                    out_->text += "\r\n";
                    if (!out_->pass_on(false)) return stop_writing();
                }
                written_rows_ = saturating_add(row_, row_repeat_);
            }
        }
        row_ = saturating_add(row_, row_repeat_);
        row_text_.clear();
        row_has_values_ = false;
        row_cells_count_ = 0;
    }

    void stop_writing() { failure = "could not write the file"; }

    struct Pending {
        std::uint64_t column;
        std::uint64_t repeat;
        SheetCell cell;
    };

    // Keep: sheets kept whole. Stream: the sheet goes to out_. Check: the sheet is only checked.
    enum class Mode : std::uint8_t { Keep, Stream, Check };

    std::uint64_t limit_;
    TextOut* out_ = nullptr;
    char separator_ = ',';
    Mode mode_ = Mode::Keep;
    std::uint64_t written_rows_ = 0;
    std::string row_text_;
    std::string field_;  // the text of the value being passed on
    std::uint64_t row_last_column_ = 0, row_cells_count_ = 0;
    bool row_has_values_ = false;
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

SheetResult<std::vector<Sheet>> read_ods_package(const package::detail::ZipPackage& zip, bool& opened, std::uint64_t cell_limit) {
    if (!zip.has("content.xml")) return std::unexpected(std::string("the package holds no content.xml"));
    opened = true;
    ContentHandler handler(cell_limit);
    if (auto parsed = zip.parse("content.xml", handler); !parsed) return std::unexpected(parsed.error());
    return std::move(handler.sheets);
}

}  // namespace

SheetResult<void> ods_file_to_text(const std::filesystem::path& path, TextOut& out, char separator) {
    package::detail::ZipPackage zip;
    if (auto open = zip.open_file(path); !open) return std::unexpected(open.error());
    if (!zip.has("content.xml")) return std::unexpected(std::string("the package holds no content.xml"));
    ContentHandler handler(SHEET_CELL_LIMIT, out, separator);
    if (auto parsed = zip.parse("content.xml", handler); !parsed) return std::unexpected(parsed.error());
    if (handler.tables == 0) return std::unexpected(std::string(NO_SHEETS));
    if (!out.pass_on(true)) return std::unexpected(std::string("could not write the file"));
    return {};
}

SheetResult<std::vector<Sheet>> read_ods_file(const std::filesystem::path& path, bool& opened) {
    opened = false;
    package::detail::ZipPackage zip;
    if (auto open = zip.open_file(path); !open) return std::unexpected(open.error());
    return read_ods_package(zip, opened, SHEET_CELL_LIMIT);
}

SheetResult<std::vector<Sheet>> read_ods_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit) {
    package::detail::ZipPackage zip;
    if (auto open = zip.open_bytes(bytes); !open) return std::unexpected(open.error());
    bool opened = false;
    return read_ods_package(zip, opened, cell_limit);
}

}  // namespace quintavel::sheet::detail

namespace quintavel::sheet {

SheetResult<std::vector<Sheet>> read_ods_bytes(std::span<const std::uint8_t> bytes) {
    return detail::read_ods_memory(bytes, detail::SHEET_CELL_LIMIT);
}

}  // namespace quintavel::sheet
