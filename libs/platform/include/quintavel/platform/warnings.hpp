// The texts of warnings about results, and the readings of text that is not UTF-8 that give them.
// The warnings themselves travel with each result to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quintavel::platform {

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

// The message of one office note.
std::string office_note_message(const OfficeNote& note);
// Appends the bytes read as ISO 8859-1 to `out`.
void latin1_text(std::string_view bytes, std::string& out);

// The warning of a result whose text input was not UTF-8 and was read as Windows-1252.
inline constexpr std::string_view NOT_UTF8_WARNING = "the text is not UTF-8; it was read as Windows-1252";
// The character of one Windows-1252 byte; the five bytes it leaves undefined (81, 8D, 8F, 90,
// 9D) keep their own code points, as in ISO 8859-1.
char32_t windows1252_char(unsigned char byte);
// Appends the bytes read as Windows-1252 to `out` (as UTF-8).
void windows1252_text(std::string_view bytes, std::string& out);

}  // namespace quintavel::platform
