// The ten font files built into the program for the office worker: Noto Sans regular, bold,
// italic and bold italic, then Noto Sans Arabic, Hebrew, Devanagari, Thai, Georgian and Armenian.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quintavel::cli {

inline constexpr std::size_t OFFICE_FONT_COUNT = 10;

// The files' bytes, in the order above.
std::array<std::span<const std::uint8_t>, OFFICE_FONT_COUNT> office_fonts();

}  // namespace quintavel::cli
