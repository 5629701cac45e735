// UTF-8 checks for text that arrives from outside the program (arguments, file names).
#pragma once

#include <string>
#include <string_view>

namespace quintavel::cli {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quintavel::cli
