// The windows of the modes that are not built yet: each says so and fails.
#include <iostream>

#include "windows.hpp"

namespace quintavel::app {

namespace {

std::uint8_t not_available(std::string_view what) {
    std::cerr << "quintavel: " << what << " is not available yet\n";
    return 1;
}

}  // namespace

std::uint8_t run_ai_apps(const AiApps&) { return not_available("ai-apps"); }

}  // namespace quintavel::app
