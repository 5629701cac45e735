// Small text helpers of the edit layer.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quintavel::ops::detail {

// The text without Unicode white space (the White_Space property) at either end.
std::string_view trim_white(std::string_view text);

// The pieces between commas, each trimmed, without the pieces that are then empty.
std::vector<std::string_view> comma_items(std::string_view text);

}  // namespace quintavel::ops::detail
