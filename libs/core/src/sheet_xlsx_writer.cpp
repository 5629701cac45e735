// Writing XLSX through libxlsxwriter.
#include <xlsxwriter.h>

#include <cstdio>
#include <limits>

#include "quintavel/core/sheet.hpp"
#include "quintavel/platform/ascii.hpp"
#include "sheet_internal.hpp"

namespace quintavel::core {

namespace {

constexpr std::string_view TOO_MANY_ROWS = "too many rows for XLSX";
constexpr std::string_view TOO_MANY_COLUMNS = "too many columns for XLSX";
// `writer_message` gives this text in place of the library's own for a position outside the sheet.
constexpr std::string_view OUTSIDE_LIMITS = "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
// Excel's limit for a sheet name. `xlsx_sheet_name` counts it in characters, not bytes, and a
// number added to the name has to fit inside it too.
constexpr std::size_t SHEET_NAME_LIMIT = 31;

std::string writer_message(lxw_error error) {
    if (error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE) return std::string(OUTSIDE_LIMITS);
    return lxw_strerror(error);
}

// The UTF-8 characters of a text, each as its bytes.
std::vector<std::string_view> characters(std::string_view text) {
    // The pieces are views into `text`, so the text must outlive the result.
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < text.size();) {
        // The byte at `i` is taken whatever it is, so the loop moves on even at a stray
        // continuation byte. Continuation bytes (10xxxxxx) after it join the piece: C3 A9 is one
        // piece of two bytes.
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// A `count` beyond the end simply takes all the characters there are.
std::string joined(std::span<const std::string_view> chars, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count && i < chars.size(); ++i) out += chars[i];
    return out;
}

// Letter case is ignored because Excel treats "Data" and "DATA" as the same sheet name; only ASCII
// letters are folded.
bool is_used(std::string_view name, const std::vector<std::string>& used) {
    for (const std::string& u : used)
        if (platform::ascii_iequal(name, u)) return true;
    return false;
}

}  // namespace

// Turns any text into a name that is not yet in `used`, and adds the result to that list. The
// caller keeps one list for each workbook and passes it for every sheet.
std::string xlsx_sheet_name(std::string_view name, std::vector<std::string>& used) {
    std::string cleaned;
    for (char c : name) {
        const bool forbidden = c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
        cleaned += forbidden ? '_' : c;
    }
    // Excel allows no apostrophe at either end of a sheet name; those inside stay, so 'Bob's'
    // becomes Bob's. A name made of nothing but apostrophes becomes empty and gets the default
    // name further down.
    const std::size_t first = cleaned.find_first_not_of('\'');
    if (first == std::string::npos) {
        cleaned.clear();
    } else {
        cleaned = cleaned.substr(first, cleaned.find_last_not_of('\'') - first + 1);
    }
    // Cutting by characters keeps a multi-byte one from being split into invalid UTF-8.
    const std::vector<std::string_view> chars = characters(cleaned);
    std::string base = joined(chars, SHEET_NAME_LIMIT);
    if (base.empty()) base = "Sheet";
    std::string result = base;
    if (is_used(result, used)) {
        const std::vector<std::string_view> base_chars = characters(base);
        // Numbering starts at 2, as the unnumbered name counts as the first: a second "Data"
        // becomes "Data (2)", a third "Data (3)".
        for (unsigned n = 2;; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            // The base gives way to the suffix so that the whole still fits: " (2)" takes 4 of the
            // 31 characters and leaves 27, " (10)" leaves 26. The suffix is ASCII, so its byte
            // count is its character count.
            const std::size_t keep = SHEET_NAME_LIMIT > suffix.size() ? SHEET_NAME_LIMIT - suffix.size() : 0;
            result = joined(base_chars, keep) + suffix;
            if (!is_used(result, used)) break;
        }
    }
    // The final name is recorded, suffix included, so a later sheet that is really called "Data
    // (2)" is renumbered as well.
    used.push_back(result);
    return result;
}

namespace detail {

XlsxWriter::~XlsxWriter() {
    // Closes the workbook (writing nothing more) when the conversion ends early.
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

SheetResult<void> XlsxWriter::open(const std::filesystem::path& output) {
    // Rows go out as they are written: memory stays flat for long sheets.
    lxw_workbook_options options{};
    // In this mode the library holds only the current row, so cells must arrive with rows in
    // ascending order; a finished row can no longer be changed.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    workbook_ = workbook_new_opt(output.c_str(), &options);
    if (workbook_ == nullptr) return std::unexpected(std::string("cannot start the XLSX workbook"));
    // Both formats belong to the workbook and are freed with it. They are made once and shared by
    // the date cells of all sheets.
    date_format_ = workbook_add_format(workbook_);
    format_set_num_format(date_format_, "yyyy-mm-dd");
    datetime_format_ = workbook_add_format(workbook_);
    format_set_num_format(datetime_format_, "yyyy-mm-dd hh:mm:ss");
    return {};
}

SheetResult<void> XlsxWriter::begin_sheet(std::string_view given_name) {
    const std::string name = xlsx_sheet_name(given_name, used_);
    // Checked before the sheet is added because `workbook_add_worksheet` reports a refusal only as
    // null, without the reason.
    if (lxw_error refused = workbook_validate_sheet_name(workbook_, name.c_str()); refused != LXW_NO_ERROR)
        return std::unexpected(writer_message(refused));
    worksheet_ = workbook_add_worksheet(workbook_, name.c_str());
    if (worksheet_ == nullptr) return std::unexpected(std::string("the XLSX writer refused the sheet name"));
    // The rows go to a temporary file through a page-sized stdio buffer: a larger one, set
    // before anything is written, takes far fewer system calls (for the first sheets, so that
    // many sheets do not add up to much memory).
    FILE* rows = worksheet_->optimize_tmpfile;
    // `setvbuf` is valid only before the first operation that reads or writes the stream, hence
    // the test for position 0.
    if (rows != nullptr && std::ftell(rows) == 0 && row_buffers_.size() < ROW_BUFFERS) {
        // The stream uses this memory until it is closed, so the buffer is kept in the writer. The
        // destructor's body frees the workbook before the members go, so the buffers outlast the
        // streams.
        row_buffers_.push_back(std::make_unique<char[]>(ROW_BUFFER));
        std::setvbuf(rows, row_buffers_.back().get(), _IOFBF, ROW_BUFFER);
    }
    return {};
}

// Guards the casts to the library's 32-bit row and 16-bit column: without it column 65536 would
// wrap to 0 and land in the first column. Positions that fit the types but not a sheet, such as
// column 20000, pass here and are refused by the library, which `written` reports.
SheetResult<void> XlsxWriter::check(std::size_t row, std::size_t column) {
    if (row > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(std::string(TOO_MANY_ROWS));
    if (column > 65535) return std::unexpected(std::string(TOO_MANY_COLUMNS));
    return {};
}

SheetResult<void> XlsxWriter::written(int error) {
    if (error != LXW_NO_ERROR) return std::unexpected(writer_message(static_cast<lxw_error>(error)));
    return {};
}

SheetResult<void> XlsxWriter::number(std::size_t row, std::size_t column, double value) {
    if (auto ok = check(row, column); !ok) return ok;
    return written(worksheet_write_number(worksheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                          value, nullptr));
}

SheetResult<void> XlsxWriter::text(std::size_t row, std::size_t column, const char* text) {
    if (auto ok = check(row, column); !ok) return ok;
    return written(worksheet_write_string(worksheet_, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                          text, nullptr));
}

SheetResult<void> XlsxWriter::text(std::size_t row, std::size_t column, std::string_view text) {
    // The library wants a terminated string, which a view does not promise. The copy goes into a
    // member so that its memory is reused from cell to cell.
    scratch_.assign(text);
    // `this->` is needed because the parameter hides the method of the same name.
    return this->text(row, column, scratch_.c_str());
}

SheetResult<void> XlsxWriter::cell(std::size_t row, std::size_t column, const SheetCell& cell) {
    // The numbers are the positions of the alternatives in `SheetCell`; reordering that variant
    // means changing these cases too.
    switch (cell.index()) {
        case 0: return empty(row, column);
        case 1: return number(row, column, std::get<double>(cell));
        case 2: return text(row, column, std::get<std::string>(cell).c_str());
        case 3:
            if (auto ok = check(row, column); !ok) return ok;
            return written(worksheet_write_boolean(worksheet_, static_cast<lxw_row_t>(row),
                                                   static_cast<lxw_col_t>(column), std::get<bool>(cell) ? 1 : 0,
                                                   nullptr));
        default: {
            if (auto ok = check(row, column); !ok) return ok;
            // XLSX stores a date as a plain number. Only the format attached to the cell makes it
            // show as a date, so it must go along with the serial.
            const SheetDate& date = std::get<SheetDate>(cell);
            return written(worksheet_write_number(worksheet_, static_cast<lxw_row_t>(row),
                                                  static_cast<lxw_col_t>(column), date.serial,
                                                  date.has_time ? datetime_format_ : date_format_));
        }
    }
}

SheetResult<void> XlsxWriter::close() {
    lxw_workbook* workbook = workbook_;
    // `workbook_close` frees the workbook even when it fails, so the member is cleared first;
    // otherwise the destructor would free it again.
    workbook_ = nullptr;
    // The archive is assembled only now, so a full disk or an unwritable path may first show up
    // here. Skipping this call leaves no finished workbook.
    if (lxw_error closed = workbook_close(workbook); closed != LXW_NO_ERROR)
        return std::unexpected(writer_message(closed));
    return {};
}

}  // namespace detail

// Each early return leaves the cleanup to the writer's destructor, which frees the unfinished
// workbook.
SheetResult<void> write_xlsx_file(std::span<const Sheet> sheets, const std::filesystem::path& output) {
    detail::XlsxWriter writer;
    if (auto ok = writer.open(output); !ok) return ok;
    for (const Sheet& sheet : sheets) {
        if (auto ok = writer.begin_sheet(sheet.name); !ok) return ok;
        // Going row by row, and left to right within each, gives the ascending order that the
        // constant memory mode relies on.
        for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
            const SheetRow& row = sheet.rows[r];
            for (std::size_t c = 0; c < row.size(); ++c)
                if (auto ok = writer.cell(r, c, row[c]); !ok) return ok;
        }
    }
    return writer.close();
}

}  // namespace quintavel::core
