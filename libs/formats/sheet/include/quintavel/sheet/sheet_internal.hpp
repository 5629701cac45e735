// Pieces the spreadsheet readers share.
#pragma once

#include "quintavel/package/zip_writer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/sheet/sheet.hpp"

namespace quintavel::sheet::detail {

// The whole file; the system's error text on failure.
SheetResult<std::string> read_whole_file(const std::filesystem::path& path);

// Cells larger than this many (counting the rows before the used range too) make a sheet that
// no reader turns into memory: "the sheet is too large".
inline constexpr std::uint64_t SHEET_CELL_LIMIT = std::uint64_t{1} << 25;

// Collects one sheet's values at their 0-based positions and makes the rows: the used range's
// first row r0 gives r0 empty rows before it, and each row of the range begins with c0 Empty
// cells and runs to the range's last column.
class SheetBuilder {
public:
    explicit SheetBuilder(std::uint64_t cell_limit = SHEET_CELL_LIMIT) : limit_(cell_limit) {}
    // False once the values collected can no longer make a sheet within the limit.
    bool add(std::uint64_t row, std::uint64_t column, SheetCell cell);
    // Whether values from ROW to LAST_ROW reaching LAST_COLUMN would still fit, checked before a
    // repeated block is stored.
    bool fits(std::uint64_t row, std::uint64_t last_row, std::uint64_t last_column) const;
    bool too_large() const { return too_large_; }
    // Counts CELLS values in rows ROW to LAST_ROW reaching LAST_COLUMN without keeping them (a
    // sheet passed straight on); `fits` must have allowed them.
    void note(std::uint64_t row, std::uint64_t last_row, std::uint64_t last_column, std::uint64_t cells);
    SheetResult<std::vector<SheetRow>> rows();

private:
    std::vector<SheetRow> rows_;
    std::uint64_t count_ = 0;
    std::uint64_t limit_;
    std::uint64_t first_row_ = UINT64_MAX, last_row_ = 0, last_column_ = 0;
    std::size_t width_hint_ = 0;
    bool too_large_ = false;
};

inline constexpr std::string_view TOO_LARGE = "the sheet is too large";
inline constexpr std::string_view NO_SHEETS = "the file has no sheets";

// Text handed to a sink in pieces of about a mebibyte.
struct TextOut {
    explicit TextOut(const package::ZipWriter::Sink& to) : sink(to) { text.reserve(PIECE + 4096); }
    static constexpr std::size_t PIECE = std::size_t{1} << 20;
    const package::ZipWriter::Sink& sink;
    std::string text;
    // False when the sink refused the text.
    bool pass_on(bool always) {
        if (text.empty() || (!always && text.size() < PIECE)) return true;
        const bool ok = sink(text);
        text.clear();
        return ok;
    }
};

// The first sheet of an ODS file as separated text (CR LF after each row), written to OUT as it
// is read; the rest of the file is read through and checked as when the whole file is read.
SheetResult<void> ods_file_to_text(const std::filesystem::path& path, TextOut& out, char separator);
// The same for the first worksheet of an XLSX file; fails with CELLS_OUT_OF_ORDER when its cells
// do not come row by row, left to right (the file must then be read whole).
SheetResult<void> xlsx_file_to_text(const std::filesystem::path& path, TextOut& out, char separator);
inline constexpr std::string_view CELLS_OUT_OF_ORDER = "\x01" "cells out of order";

// The serial of an ISO date ("2024-01-15", "2024-01-15T12:00:00", "2024-01-15 12:00:00.5") or,
// when DATE is false, of a time of day ("12:00:00"); nothing for any other text.
std::optional<double> iso_serial(std::string_view text, bool date);

// "#" and the name of a spreadsheet error value ("#DIV/0!" gives "#Div0"); the text unchanged
// when it names none of the eight.
std::string error_cell_text(std::string_view error);

// The ODS package written row by row: start, then per sheet begin_sheet, rows (begin_row, cells
// appended to content(), end_row) and end_sheet, then finish. The content goes to the archive in
// pieces as it grows.
class OdsWriter {
public:
    explicit OdsWriter(const package::ZipWriter::Sink& sink);
    SheetResult<void> start();
    void begin_sheet(std::string_view name);
    void begin_row() { out_ += "<table:table-row>"; }
    std::string& content() { return out_; }
    SheetResult<void> end_row() {
        out_ += "</table:table-row>";
        return pass_on(false);
    }
    void end_sheet() { out_ += "</table:table>"; }
    SheetResult<void> finish();

private:
    SheetResult<void> pass_on(bool always);
    package::ZipWriter zip_;
    std::string out_;
};
void append_ods_cell(std::string& out, const SheetCell& cell);
inline void append_ods_empty_cell(std::string& out) { out += "<table:table-cell/>"; }
void append_ods_number_cell(std::string& out, double value);
void append_ods_text_cell(std::string& out, std::string_view text);

// The XLSX package written cell by cell to a sink (rows in order; a row's cells in column order;
// rows may be left out). `open` is told how many sheets will follow, so that the package's table
// of contents can come first, and bounds of any one sheet's cells with a value and its texts'
// bytes: a sheet that could reach 4 GiB of XML is stored with ZIP64 sizes (other sheets stay
// readable by the simplest unpackers).
class XlsxWriter {
public:
    explicit XlsxWriter(const package::ZipWriter::Sink& sink);
    SheetResult<void> open(std::size_t sheets, std::uint64_t cells, std::uint64_t text_bytes);
    SheetResult<void> begin_sheet(std::string_view name);
    SheetResult<void> number(std::size_t row, std::size_t column, double value);
    SheetResult<void> text(std::size_t row, std::size_t column, std::string_view text);
    SheetResult<void> cell(std::size_t row, std::size_t column, const SheetCell& cell);
    // An empty cell: nothing is written, but the position must still fit.
    static SheetResult<void> empty(std::size_t row, std::size_t column) { return check(row, column); }
    SheetResult<void> close();

private:
    static SheetResult<void> check(std::size_t row, std::size_t column);
    // Checks the place of a cell with a value and writes the start of its element.
    SheetResult<void> start_cell(std::size_t row, std::size_t column);
    SheetResult<void> end_sheet();
    SheetResult<void> pass_on(bool always);

    package::ZipWriter zip_;
    bool open_ = false;
    std::string out_;
    std::size_t declared_ = 0;
    bool large_ = false;
    std::vector<std::string> used_;   // names given out, as xlsx_sheet_name keeps them
    std::vector<std::string> names_;  // the sheets' names as written
    bool in_sheet_ = false;
    // The row being written (none before the first value of a sheet) and its number's digits.
    bool row_open_ = false;
    std::size_t row_ = 0;
    std::size_t next_column_ = 0;
    char row_digits_[24] = {};
    std::size_t row_digit_count_ = 0;
};

// Writes everything the producer gives to the sink into OUTPUT (created or emptied); OUTPUT is
// removed again when the producer fails. A set `cancel` refuses the next bytes and ends the
// writing with SHEET_CANCELLED.
SheetResult<void> write_through(const std::filesystem::path& output,
                                const std::function<SheetResult<void>(const package::ZipWriter::Sink&)>& produce,
                                const platform::CancelFlag* cancel = nullptr);

// Writes the ODS package of the sheets to the sink; each row is given back once it is written.
SheetResult<void> write_ods_releasing(std::vector<Sheet>& sheets, const package::ZipWriter::Sink& sink);

// --- Separated text, read field by field without building cells --------------------------------

struct DelimitedField {
    std::string_view text;
    bool quoted;
};
enum class FieldKind : std::uint8_t { Empty, Number, Text };

// The separator the first line suggests ("tsv" always has tabs).
char delimited_separator(std::string_view text, std::string_view extension);
// What a field holds; a Number's value goes to NUMBER. The same rules as delimited_field_cell.
FieldKind classify_field(std::string_view field, bool quoted, double& number);
// Hands each row's fields to ON_ROW (views valid during the call); ON_ROW returns false to stop.
using DelimitedRowFn = std::function<bool(std::span<const DelimitedField>)>;
void scan_delimited(std::string_view text, char separator, const DelimitedRowFn& on_row);

// A separated text file as UTF-8, its BOM skipped, and the sheet name its file name gives. Text
// after a BOM has invalid sequences replaced; a file without one that is not UTF-8 is read as
// Windows-1252.
struct DelimitedSource {
    std::string bytes;
    std::size_t skip = 0;
    std::string name;
    bool windows1252 = false;
    std::string_view text() const { return std::string_view(bytes).substr(skip); }
};
SheetResult<DelimitedSource> read_delimited_source(const std::filesystem::path& path);

// One field of separated text, quoted only where it must be.
void append_csv_field(std::string& out, std::string_view value, char separator);

// The packaged readers over bytes in memory with their own cell limit (the fuzz targets).
SheetResult<std::vector<Sheet>> read_xlsx_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit);
SheetResult<std::vector<Sheet>> read_ods_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit);

}  // namespace quintavel::sheet::detail
