// The process-wide list of warnings about results: (output path, message) pairs that the office
// conversion fills and that callers take out per output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quintavel::core {

// The list keeps the newest this many pairs.
inline constexpr std::size_t WARNING_LIST_LIMIT = 256;

struct OfficeNote {
    enum class Kind : std::uint8_t { MissingFonts, LeftOut };
    Kind kind = Kind::MissingFonts;
    bool chinese = false;
    bool japanese = false;
    bool korean = false;
    std::uint64_t count = 0;  // LeftOut: parts not drawn

    static OfficeNote missing_fonts(bool chinese, bool japanese, bool korean) {
        return {Kind::MissingFonts, chinese, japanese, korean, 0};
    }
    static OfficeNote left_out(std::uint64_t count) { return {Kind::LeftOut, false, false, false, count}; }
};

using WarningPairs = std::deque<std::pair<std::filesystem::path, std::string>>;

// Holds the list's mutex while alive.
class WarningListGuard {
public:
    explicit WarningListGuard(std::unique_lock<std::mutex> lock, WarningPairs& pairs)
        : lock_(std::move(lock)), pairs_(&pairs) {}
    WarningPairs& pairs() { return *pairs_; }
    WarningPairs* operator->() { return pairs_; }

private:
    std::unique_lock<std::mutex> lock_;
    WarningPairs* pairs_;
};

WarningListGuard lock_warning_list();

// The message of one office note.
std::string office_note_message(const OfficeNote& note);
// Adds one message per note, in order, then trims the list to the newest 256 pairs.
void record_office_warnings(const std::filesystem::path& output, const std::vector<OfficeNote>& notes);
// Adds one message for an output (same trimming).
void record_warning(const std::filesystem::path& output, std::string message);
// Takes out every message recorded for `output` (compared component by component), oldest first.
std::vector<std::string> take_output_warnings(const std::filesystem::path& output);

// Appends the bytes read as ISO 8859-1 to `out`.
void latin1_text(std::string_view bytes, std::string& out);

// The warning of a result whose text input was not UTF-8 and was read as Windows-1252.
inline constexpr std::string_view NOT_UTF8_WARNING = "the text is not UTF-8; it was read as Windows-1252";
// The character of one Windows-1252 byte; the five bytes it leaves undefined (81, 8D, 8F, 90,
// 9D) keep their own code points, as in ISO 8859-1.
char32_t windows1252_char(unsigned char byte);
// Appends the bytes read as Windows-1252 to `out` (as UTF-8).
void windows1252_text(std::string_view bytes, std::string& out);

}  // namespace quintavel::core
