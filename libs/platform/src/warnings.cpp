/*
 * Words the notes about office conversions and turns single-byte text into UTF-8. Both text
 * converters append to the caller's string and accept every byte value, so they cannot fail. They
 * differ only for bytes 80 to 9F, which the Windows-1252 one looks up in a table.
 */
#include "quintavel/platform/warnings.hpp"

#include <array>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::platform {

namespace {

// Windows-1252 bytes 80 to 9F; the five undefined bytes keep their own code points.
constexpr std::array<char32_t, 32> CP1252_HIGH = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

std::string office_note_message(const OfficeNote& note) {
    if (note.kind == OfficeNote::Kind::MissingFonts) {
        std::string names;
        auto add = [&](bool set, const char* name) {
            if (!set) return;
            // The separator goes before every name but the first: Chinese and Korean give
            // "Chinese, Korean".
            if (!names.empty()) names += ", ";
            names += name;
        };
        add(note.chinese, "Chinese");
        add(note.japanese, "Japanese");
        add(note.korean, "Korean");
        return "this computer has no font for " + names +
               " text, so it is empty boxes in the PDF; install one (on Linux: noto-fonts-cjk) and convert again";
    }
    bool one = note.count == 1;
    return std::to_string(note.count) + " part" + (one ? "" : "s") +
           " of the document in a format Quintavel does not draw (EMF or WMF pictures, for example) " +
           (one ? "was" : "were") + " left out of the PDF; LibreOffice converts them";
}

void latin1_text(std::string_view bytes, std::string& out) {
    // Latin-1 bytes equal their code points. The unsigned loop variable matters: E9 must become
    // U+00E9, not a sign-extended value.
    for (unsigned char c : bytes) platform::append_utf8(out, c);
}

char32_t windows1252_char(unsigned char byte) {
    // Byte 80 is entry 0, U+20AC, and 9F is entry 31, U+0178.
    if (byte >= 0x80 && byte < 0xA0) return CP1252_HIGH[static_cast<std::size_t>(byte - 0x80)];
    return byte;
}

void windows1252_text(std::string_view bytes, std::string& out) {
    for (unsigned char c : bytes) platform::append_utf8(out, windows1252_char(c));
}

}  // namespace quintavel::platform
