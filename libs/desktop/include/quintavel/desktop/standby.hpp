// The one command a hidden standby overlay waits for on its standard input: where the wheel's
// centre goes and, optionally, which ring it shows first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quintavel::desktop {

struct StandbyCommand {
    std::int32_t x = 0;  // screen points from the left of the main display
    std::int32_t y = 0;  // screen points from the top of the main display
    std::optional<unsigned> ring;  // 0 Convert, 1 Tools, 2 Actions

    bool operator==(const StandbyCommand&) const = default;
};

// Reads the command line: the bytes up to and including the first line feed, or all of them when
// there is none (bytes after the first line feed are not looked at). X and Y are decimal whole
// numbers with an optional "+" or "-" that fit 32 signed bits; the optional ring is a decimal
// whole number with an optional "+", 0 to 2. The pieces are separated by runs of Unicode white
// space, which is also ignored at both ends. None for anything else: no text, ill-formed UTF-8,
// fewer than two or more than three pieces, a piece that is not such a number, a number out of
// range.
std::optional<StandbyCommand> parse_standby_line(std::string_view line);

}  // namespace quintavel::desktop
