// Reading programs' listings: trimming Unicode white space and reading numbers the way the
// media and metadata layers read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quintavel::platform::detail {

// The text without Unicode white space at either end (invalid UTF-8 is not white space).
std::string_view trim_white_space(std::string_view text);

// The first word of the text (words are separated by Unicode white space); empty when none.
std::string_view first_word(std::string_view text);

// A decimal floating number with nothing around it: optional sign, digits with an optional
// point, an optional exponent; or "inf", "infinity", "nan" in any case. Hexadecimal and blanks
// are refused.
std::optional<double> read_f64(std::string_view text);

// An unsigned 32-bit decimal: digits only with one optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view text);

}  // namespace quintavel::platform::detail
