/*
 * Prepares X11 threading and the process, then hands all arguments, program name included, to the
 * mode dispatcher.
 */
#include <string>
#include <vector>

#include "modes.hpp"
#include "quintavel/platform/input.hpp"
#include "quintavel/platform/log.hpp"

int main(int argc, char** argv) {
    quintavel::platform::init_x11_threads();
    quintavel::platform::process_start();
    std::vector<std::string> args(argv, argv + argc);
    return quintavel::app::run_app_main(std::move(args));
}
