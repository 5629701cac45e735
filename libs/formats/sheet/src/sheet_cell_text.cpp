// How a cell value reads as text.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "quintavel/sheet/sheet.hpp"

namespace quintavel::sheet {

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Years run from 1 March here, so a leap day comes last and month lengths follow one formula. Day
// 0 is shifted to 719468, giving era 4, day 135080 of it, year 369 of the era, day 306 of that
// year and month 10, which turns back into 1970-01-01.
CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    // Subtracting 146096 first makes the division round down for negative days too, which keeps
    // doe within 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began the March before, so they take the next
    // year's number.
    return {m <= 2 ? y + 1 : y, m, d};
}

// 1899-12-30 counted from 1970-01-01.
constexpr std::int64_t SERIAL_EPOCH_DAYS = -25569;
// Serials beyond this many days are no dates any calendar program shows; they are written as
// numbers instead of overflowing the day count.
constexpr double SERIAL_LIMIT = 1e12;

}  // namespace

void append_plain_number_text(std::string& out, double value) {
    // Fixed notation of a double can need more than 300 digits, either before the point or after
    // it; 512 bytes hold the longest.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) {
        out += std::to_string(value);
        return;
    }
    out.append(buffer, end);
}

void append_number_text(std::string& out, double value) {
    // The size test stands before the cast to int64, which is undefined for values out of range.
    // Infinities and NaN fail it and go on to the plain text.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(value));
        out.append(buffer, end);
        return;
    }
    append_plain_number_text(out, value);
}

std::string plain_number_text(double value) {
    std::string out;
    append_plain_number_text(out, value);
    return out;
}

std::string number_text(double value) {
    std::string out;
    append_number_text(out, value);
    return out;
}

std::string serial_date_text(double serial, bool has_time, char separator) {
    if (!std::isfinite(serial) || std::fabs(serial) >= SERIAL_LIMIT) return number_text(serial);
    // Rounding down, not towards zero, keeps the time part positive for dates before the epoch:
    // -0.25 is day -1 plus 0.75, so 1899-12-29 18:00:00.
    const double day = std::floor(serial);
    const CivilDate date = civil_from_days(static_cast<std::int64_t>(day) + SERIAL_EPOCH_DAYS);
    char buffer[96];
    int n = 0;
    if (date.year < 0)
        n = std::snprintf(buffer, sizeof buffer, "-%03lld-%02u-%02u", static_cast<long long>(-date.year), date.month,
                          date.day);
    else
        n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month,
                          date.day);
    std::string text(buffer, static_cast<std::size_t>(n));
    if (has_time) {
        const auto seconds = static_cast<std::int64_t>(std::round((serial - day) * 86400.0));
        n = std::snprintf(buffer, sizeof buffer, "%c%02lld:%02lld:%02lld", separator,
                          static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                          static_cast<long long>(seconds % 60));
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::string cell_text(const SheetCell& cell) {
    // The numbers are the positions of the alternatives in SheetCell, so reordering the variant
    // means changing them here. SheetEmpty, at 0, falls to the default and gives empty text.
    switch (cell.index()) {
        case 1: return number_text(std::get<double>(cell));
        case 2: return std::get<std::string>(cell);
        case 3: return std::get<bool>(cell) ? "TRUE" : "FALSE";
        case 4: {
            const SheetDate& date = std::get<SheetDate>(cell);
            return serial_date_text(date.serial, date.has_time, ' ');
        }
        default: return {};
    }
}

}  // namespace quintavel::sheet
