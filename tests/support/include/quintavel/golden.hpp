// Golden files: expected texts kept under tests/golden/ in the source tree, read by the tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quintavel::testing_support {

inline std::filesystem::path golden_path(const std::string& name) {
    return std::filesystem::path(QUINTAVEL_SOURCE_DIR) / "tests" / "golden" / name;
}

// The whole file, byte for byte; a missing file throws (the test then fails with its name).
inline std::string read_golden(const std::string& name) {
    std::ifstream in(golden_path(name), std::ios::binary);
    if (!in) throw std::runtime_error("no golden file " + golden_path(name).string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The file's lines without their line breaks; blank lines and lines starting with '#' are skipped.
inline std::vector<std::string> read_golden_lines(const std::string& name) {
    std::istringstream in(read_golden(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

}  // namespace quintavel::testing_support
