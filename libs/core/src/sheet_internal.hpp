// Pieces the spreadsheet readers share.
#pragma once

#include "quintavel/core/zip_writer.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/core/sheet.hpp"

namespace quintavel::core::detail {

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

// "#" and the name of a spreadsheet error value ("#DIV/0!" gives "#Div0"); the text unchanged
// when it names none of the eight.
std::string error_cell_text(std::string_view error);

// Writes the ODS package of the sheets to the sink; each row is given back once it is written.
SheetResult<void> write_ods_releasing(std::vector<Sheet>& sheets, const ZipWriter::Sink& sink);

// The packaged readers over bytes in memory with their own cell limit (the fuzz targets).
SheetResult<std::vector<Sheet>> read_xlsx_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit);
SheetResult<std::vector<Sheet>> read_ods_memory(std::span<const std::uint8_t> bytes, std::uint64_t cell_limit);

}  // namespace quintavel::core::detail
