#include <iostream>
#include <string_view>

#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/log.hpp"

int main(int argc, char** argv) {
    quintavel::platform::process_start();
    quintavel::platform::install_log_panic_hook();
    if (argc >= 2 && (std::string_view(argv[1]) == "-V" || std::string_view(argv[1]) == "--version")) {
        std::cout << "quintavel " << quintavel::platform::VERSION << "\n";
        return 0;
    }
    std::cerr << "quintavel: the menu-bar app is not available yet\n";
    return 2;
}
