#include <string>
#include <vector>

#include "modes.hpp"
#include "quintavel/platform/log.hpp"

int main(int argc, char** argv) {
    quintavel::platform::process_start();
    std::vector<std::string> args(argv, argv + argc);
    return quintavel::app::run_app_main(std::move(args));
}
