// Spreadsheets converted in-process: the workbook model, the text of a cell, the readers (XLS,
// XLSX/XLSM/XLAM, ODS, comma and tab separated text) and the writers (XLSX, ODS, CSV, TSV).
//
// Only cell values travel: no formulas, styles, number formats (apart from dates), widths,
// merged cells, comments, charts or pictures. Every failure is a short lower-case message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quintavel/document/document.hpp"

namespace quintavel::platform {
class CancelFlag;
}  // namespace quintavel::platform

namespace quintavel::sheet {

// A date and time as days from 1899-12-30 00:00 (integer part the day, fraction the time).
struct SheetDate {
    double serial = 0.0;
    bool has_time = false;
    bool operator==(const SheetDate&) const = default;
};

struct SheetEmpty {
    bool operator==(const SheetEmpty&) const = default;
};

// One cell value: Empty, Number, Text (UTF-8), Bool or Date, in this order.
using SheetCell = std::variant<SheetEmpty, double, std::string, bool, SheetDate>;

using SheetRow = std::vector<SheetCell>;

// One sheet: its name as the file gives it and its rows; rows may differ in length.
struct Sheet {
    std::string name;
    std::vector<SheetRow> rows;
    bool operator==(const Sheet&) const = default;
};

// The target of `convert_sheet`, numbered as the dispatcher's format byte.
enum class SheetTarget : std::uint8_t { Xlsx = 0, Ods = 1, Csv = 2, Tsv = 3 };

template <class T>
using SheetResult = std::expected<T, std::string>;

// --- Cell text --------------------------------------------------------------------------------

// A whole number below 10^15 in magnitude in decimal ("-0" gives "0"); anything else as the
// shortest decimal text that reads back exactly, never with an exponent.
std::string number_text(double value);
// The shortest decimal text that reads back exactly, never with an exponent; "-0" stays "-0".
std::string plain_number_text(double value);
// The two texts above, appended to OUT.
void append_number_text(std::string& out, double value);
void append_plain_number_text(std::string& out, double value);
// YYYY-MM-DD of 1899-12-30 plus the serial's whole days; with the time, SEPARATOR and HH:MM:SS
// (hours not wrapped, so the last half second of a day gives 24:00:00).
std::string serial_date_text(double serial, bool has_time, char separator);
std::string cell_text(const SheetCell& cell);

// --- Comma and tab separated text -------------------------------------------------------------

// The cell a field gives: Number for a plain decimal number, Empty for an empty field, else Text.
SheetCell delimited_field_cell(std::string_view field, bool quoted);
// The sheet that separated text makes (the BOM and the name already dealt with by the caller);
// EXTENSION is lower-cased ("tsv" fixes the tab separator; otherwise the first line decides).
Sheet parse_delimited_text(std::string_view text, std::string_view extension, std::string name);
// Reads a csv, tsv or txt file into one sheet named after the file. A file that is not UTF-8 (and
// has no UTF-8 byte-order mark) is read as Windows-1252, and a warning saying so is added to
// WARNINGS when given.
SheetResult<Sheet> read_delimited_sheet(const std::filesystem::path& path, std::string_view extension,
                                        std::vector<std::string>* warnings = nullptr);
// The rows as separated text: trailing Empty cells dropped, fields quoted only where needed,
// every row ended by CR LF.
std::string csv_text(std::span<const SheetRow> rows, char separator);

// --- Workbooks --------------------------------------------------------------------------------

// The sheets of a workbook file (never empty), the format chosen by the extension; warnings about
// the reading go to WARNINGS when given.
SheetResult<std::vector<Sheet>> read_workbook(const std::filesystem::path& path,
                                              std::vector<std::string>* warnings = nullptr);
// The readers of the packaged formats over bytes in memory.
SheetResult<std::vector<Sheet>> read_xlsx_bytes(std::span<const std::uint8_t> bytes);
SheetResult<std::vector<Sheet>> read_ods_bytes(std::span<const std::uint8_t> bytes);

// The sheet name that XLSX accepts, unique (ASCII case-insensitively) among USED, which it joins.
std::string xlsx_sheet_name(std::string_view name, std::vector<std::string>& used);

// The XLSX file of the sheets at OUTPUT (created or truncated).
SheetResult<void> write_xlsx_file(std::span<const Sheet> sheets, const std::filesystem::path& output,
                                  const platform::CancelFlag* cancel = nullptr);
// The ODS package's content part and the whole package.
std::string ods_content(std::span<const Sheet> sheets);
SheetResult<std::string> ods_package(std::span<const Sheet> sheets);
SheetResult<void> write_ods_file(std::span<const Sheet> sheets, const std::filesystem::path& output);

// The error of a conversion stopped by its cancel flag.
inline constexpr std::string_view SHEET_CANCELLED = "cancelled";

// Converts one spreadsheet file; the output path is created or replaced. Values of the input that
// could not be read, and text input that is not UTF-8, give warnings added to `warnings` when it is
// given (a failed conversion may have added some: they are the caller's to drop). A set `cancel`
// stops the writing (looked at each time written bytes go out) with SHEET_CANCELLED and removes the
// output.
SheetResult<void> convert_sheet(const std::filesystem::path& input, const std::filesystem::path& output,
                                SheetTarget target, const platform::CancelFlag* cancel = nullptr,
                                std::vector<std::string>* warnings = nullptr);

// A workbook as a document: for each sheet (in order) a level-2 heading with its name when there
// are two sheets or more, then a table of its rows (when it has any), one plain run per cell with
// the cell's text. Trailing empty cells of a row are dropped; rows never are.
document::Document sheet_document(std::span<const Sheet> sheets);

}  // namespace quintavel::sheet
