// A finished result as the engine hands it back: where it was put and what its caller should be
// told about it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quintavel::engine {

struct MadeFile {
    // The published result: a file, or a folder for jobs that write one file per page.
    std::filesystem::path path;
    // The warnings about this result, oldest first, in the words shown to the user.
    std::vector<std::string> warnings;
};

}  // namespace quintavel::engine
