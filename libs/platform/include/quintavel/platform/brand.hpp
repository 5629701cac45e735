// The product's name and version, shared by both programs.
#pragma once

#include <string_view>

#include "quintavel/version.hpp"

namespace quintavel::platform {

inline constexpr std::string_view PRODUCT_NAME = "Quintavel";
inline constexpr std::string_view VERSION = QUINTAVEL_VERSION_TEXT;

}  // namespace quintavel::platform
