// The product's name and version, shared by both programs.
#pragma once

#include <string_view>

namespace quintavel::platform {

inline constexpr std::string_view PRODUCT_NAME = "Quintavel";
inline constexpr std::string_view VERSION = "1.0.1";

}  // namespace quintavel::platform
