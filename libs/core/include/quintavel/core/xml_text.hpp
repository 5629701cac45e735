// Text for XML written by hand (the ODS and document writers).
#pragma once

#include <string>
#include <string_view>

namespace quintavel::core {

// The text with "&", "<", ">" and the double quote written as entities (the apostrophe stays),
// and the characters XML 1.0 forbids dropped: U+0000-U+0008, U+000B, U+000C, U+000E-U+001F,
// U+FFFE and U+FFFF (TAB, LF and CR stay). Bytes that are not valid UTF-8 are copied unchanged.
std::string xml_escape(std::string_view text);

}  // namespace quintavel::core
