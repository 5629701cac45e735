// The window of the mode that is not built yet: it says so and fails.
#include <iostream>

#include "windows.hpp"

namespace quintavel::app {

namespace {

std::uint8_t not_available(std::string_view what) {
    std::cerr << "quintavel: " << what << " is not available yet\n";
    return 1;
}

}  // namespace

std::uint8_t open_editor(const OpenEditor&) { return not_available("the editor window"); }

}  // namespace quintavel::app
