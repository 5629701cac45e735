// Reading legacy XLS workbooks (BIFF) through FreeXL.
#include <freexl.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "sheet_internal.hpp"

namespace quintavel::core::detail {

namespace {

std::string freexl_message(int code) {
    // Codes without a case of their own keep their number in the text, so an unusual failure can
    // still be traced to its FreeXL constant.
    switch (code) {
        case FREEXL_FILE_NOT_FOUND: return "the XLS file cannot be opened";
        case FREEXL_INSUFFICIENT_MEMORY: return "out of memory";
        case FREEXL_INVALID_CFBF_HEADER:
        case FREEXL_CFBF_INVALID_SIGNATURE: return "not an XLS workbook";
        default: return "the XLS workbook is damaged (FreeXL error " + std::to_string(code) + ")";
    }
}

// Days from 1899-12-30 to the civil date.
double days_from_civil(int y, unsigned m, unsigned d) {
    // Years are counted from March here: January and February belong to the year before, which
    // puts the leap day at the very end and out of the way of the month arithmetic.
    y -= m <= 2;
    // An era is 400 years. C++ division truncates toward zero, so a negative year is shifted by
    // 399 first to round down, which keeps `yoe` within 0 to 399.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, 0 for 1 March. For 1 January the month term is 10, and (153 *
    // 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the zero day to 1970-01-01 and 25569 moves it on to 1899-12-30. For 1970-01-01
    // the era is 4 and `doe` is 135080: 584388 + 135080 - 719468 + 25569 = 25569.
    return static_cast<double>(era) * 146097.0 + static_cast<double>(doe) - 719468.0 + 25569.0;
}

// Reads a field of exactly `digits` characters and removes it from `text`; on failure `text` stays
// as it was. Comparing `end` rejects a field that stops being a number early, such as "7:" where
// two digits are due.
bool read_number(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + digits, value);
    if (ec != std::errc() || end != text.data() + digits) return false;
    text.remove_prefix(digits);
    return true;
}

// FreeXL gives dates as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS"; back to a serial.
std::optional<double> serial_of(std::string_view text, bool date, bool time) {
    // Date and time add up in one number: "1970-01-01 12:00:00" gives 25569 + 0.5, and a time
    // alone stays a fraction of a day with no whole days.
    double serial = 0.0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (date) {
        if (!read_number(text, 4, y) || !text.starts_with('-')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, mo) || !text.starts_with('-')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
        serial = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
        if (time) {
            if (!text.starts_with(' ')) return std::nullopt;
            text.remove_prefix(1);
        }
    }
    if (time) {
        if (!read_number(text, 2, h) || !text.starts_with(':')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, mi) || !text.starts_with(':')) return std::nullopt;
        text.remove_prefix(1);
        if (!read_number(text, 2, s)) return std::nullopt;
        // The fraction of a day that has passed: 06:00:00 is 21600 / 86400 = 0.25.
        serial += (h * 3600.0 + mi * 60.0 + s) / 86400.0;
    }
    return serial;
}

// Owns the open workbook, so each early return in `read_xls_file` closes it. It must not be
// copied: two copies would close the same handle twice.
struct Handle {
    const void* xls = nullptr;
    ~Handle() {
        if (xls != nullptr) freexl_close(xls);
    }
};

}  // namespace

SheetResult<std::vector<Sheet>> read_xls_file(const std::filesystem::path& path, bool& opened) {
    // Lets the caller tell a file that could not be opened from one that opened and then failed
    // while being read; it turns true only after `freexl_open` succeeds.
    opened = false;
    Handle handle;
    if (int code = freexl_open(path.c_str(), &handle.xls); code != FREEXL_OK) {
        // A failed open can still leave a handle behind. It is closed here and set to null so that
        // the destructor does not close it a second time.
        if (handle.xls != nullptr) {
            freexl_close(handle.xls);
            handle.xls = nullptr;
        }
        return std::unexpected(freexl_message(code));
    }
    opened = true;
    unsigned count = 0;
    if (int code = freexl_get_info(handle.xls, FREEXL_BIFF_SHEET_COUNT, &count); code != FREEXL_OK)
        return std::unexpected(freexl_message(code));
    std::vector<Sheet> sheets;
    // FreeXL numbers worksheets with an unsigned short, so the second bound keeps the cast below
    // from wrapping round to sheet 0.
    for (unsigned index = 0; index < count && index <= 0xFFFF; ++index) {
        const auto sheet_index = static_cast<unsigned short>(index);
        const char* name = nullptr;
        if (int code = freexl_get_worksheet_name(handle.xls, sheet_index, &name); code != FREEXL_OK)
            return std::unexpected(freexl_message(code));
        // The dimensions and cell calls below act on the active worksheet, so the selection has to
        // come before them.
        if (int code = freexl_select_active_worksheet(handle.xls, sheet_index); code != FREEXL_OK)
            return std::unexpected(freexl_message(code));
        unsigned rows = 0;
        unsigned short columns = 0;
        if (int code = freexl_worksheet_dimensions(handle.xls, &rows, &columns); code != FREEXL_OK)
            return std::unexpected(freexl_message(code));
        SheetBuilder builder;
        // The dimensions may count the last row and column or stand on them; a position past
        // the sheet answers with an error and is skipped.
        for (std::uint64_t r = 0; r <= rows; ++r) {
            // The counters are wider than FreeXL's own types because of `<=`: a 16-bit counter
            // could never exceed a `columns` of 65535, and the loop would not end.
            for (std::uint64_t c = 0; c <= columns; ++c) {
                FreeXL_CellValue value{};
                if (freexl_get_cell_value(handle.xls, static_cast<unsigned>(r), static_cast<unsigned short>(c), &value) != FREEXL_OK)
                    continue;
                // Whatever the switch does not convert stays `SheetEmpty`: infinities and NaN,
                // null or empty text, and cell types without a case.
                SheetCell cell = SheetEmpty{};
                switch (value.type) {
                    case FREEXL_CELL_INT: cell = static_cast<double>(value.value.int_value); break;
                    case FREEXL_CELL_DOUBLE:
                        if (std::isfinite(value.value.double_value)) cell = value.value.double_value;
                        break;
                    case FREEXL_CELL_TEXT:
                    case FREEXL_CELL_SST_TEXT:
                        if (value.value.text_value != nullptr && *value.value.text_value != '\0')
                            cell = std::string(value.value.text_value);
                        break;
                    case FREEXL_CELL_DATE:
                    case FREEXL_CELL_DATETIME:
                    case FREEXL_CELL_TIME: {
                        if (value.value.text_value == nullptr) break;
                        const std::string_view text = value.value.text_value;
                        // A date-time cell sets both flags; the two other types set one each, and
                        // that decides which parts `serial_of` expects.
                        const bool date = value.type != FREEXL_CELL_TIME;
                        const bool time = value.type != FREEXL_CELL_DATE;
                        // The time flag comes from the value, not from the cell type: 25569.5 has
                        // a time, while a date-time at exactly midnight counts as a plain date.
                        // Text that does not parse is kept as a string, so the content is not
                        // lost.
                        if (auto serial = serial_of(text, date, time))
                            cell = SheetDate{*serial, *serial - std::trunc(*serial) != 0.0};
                        else if (!text.empty())
                            cell = std::string(text);
                        break;
                    }
                    default: break;
                }
                // Index 0 is `SheetEmpty`. Such cells never reach the builder, which therefore
                // sees only positions with content.
                if (cell.index() == 0) continue;
                // A refused cell ends the whole read with an error, and the sheets gathered so far
                // are dropped with it.
                if (!builder.add(r, c, std::move(cell))) return std::unexpected(std::string(TOO_LARGE));
            }
        }
        auto built = builder.rows();
        if (!built) return std::unexpected(built.error());
        sheets.push_back(Sheet{name != nullptr ? std::string(name) : std::string(), std::move(*built)});
    }
    return sheets;
}

}  // namespace quintavel::core::detail
