/*
 * Makes text fit for XML by replacing four markup characters with entities and leaving out what
 * XML cannot hold; xml_escape wraps the appending form for callers that want a new string.
 */
#include "quintavel/package/xml_text.hpp"

namespace quintavel::package {

void append_xml_escaped(std::string& out, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // An apostrophe passes through unchanged, so an attribute value built from this text
            // must stand in double quotes.
            case '"': out += "&quot;"; break;
            case '\t':
            case '\n':
            case '\r': out += static_cast<char>(c); break;
            default:
                if (c < 0x20) break;
                // U+FFFE and U+FFFF (EF BF BE, EF BF BF) are not characters XML allows.
                if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                    (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
                    // Together with the loop's own step this passes all three bytes.
                    i += 2;
                    break;
                }
                out += static_cast<char>(c);
        }
    }
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

}  // namespace quintavel::package
