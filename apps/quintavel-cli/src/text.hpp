// UTF-8 checks for text that arrives from outside the program (arguments, file names).
#pragma once

#include "quintavel/platform/kinds.hpp"

namespace quintavel::cli {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
using platform::is_valid_utf8;
// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
using platform::utf8_lossy;

}  // namespace quintavel::cli
