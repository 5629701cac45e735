#include <iostream>
#include <string_view>

#include "quintavel/platform/brand.hpp"

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string_view(argv[1]) == "--version" || std::string_view(argv[1]) == "-V")) {
        std::cout << "quintavel-cli " << quintavel::platform::VERSION << "\n";
        return 0;
    }
    std::cerr << "quintavel-cli: the command line is not available yet\n";
    return 2;
}
