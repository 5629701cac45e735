// Font files found on the computer, shared between the windows, editors and edits that draw text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace quintavel::platform {

// The bytes of one font file, shared and never copied when handed out.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One loaded font: the shared bytes of its file and the index of the face inside it (a
// collection file holds several faces).
struct FontFace {
    FontBytes bytes;
    std::uint32_t index = 0;

    bool empty() const { return !bytes || bytes->empty(); }
    bool operator==(const FontFace&) const = default;
};

}  // namespace quintavel::platform
