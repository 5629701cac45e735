/*
 * Escapes text for XML content and double-quoted attributes in one pass over the bytes, leaving
 * out characters that XML 1.0 forbids.
 */
#include "quintavel/core/xml_text.hpp"

namespace quintavel::core {

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
            // `continue` goes on with the loop, not the switch, so the byte is not added again
            // below.
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            case '\t':
            case '\n':
            case '\r': out += static_cast<char>(c); continue;
            default: break;
        }
        // These control characters are not allowed even as numeric references, so they can only be
        // dropped.
        if (c < 0x20) continue;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
            // Skips two bytes; the loop's own step takes the third.
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

}  // namespace quintavel::core
