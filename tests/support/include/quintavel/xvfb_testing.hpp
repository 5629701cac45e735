// Running a program of the tests on a virtual display of its own (`xvfb-run -a`).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quintavel/platform/process.hpp"

namespace quintavel::testing {

// Runs PROGRAM with ARGS under `xvfb-run -a` on a 1280 x 1024 screen, output piped, `input` on its
// standard input when `input_mode` is piped; a run that does not end within `limit` is ended and
// fails.
inline std::expected<core::ProcessOutput, std::error_code> run_under_xvfb(
    const std::filesystem::path& xvfb_run, const std::string& program, const std::vector<std::string>& args = {},
    core::Stdio input_mode = core::Stdio::Null, std::string_view input = {},
    std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<std::string> all = {"-a", "-s", "-screen 0 1280x1024x24", program};
    all.insert(all.end(), args.begin(), args.end());
    core::Command command{xvfb_run, std::move(all), input_mode, core::Stdio::Piped, core::Stdio::Piped};
    core::RunLimits limits;
    limits.time_limit = limit;
    return core::run_bounded(command, limits, input);
}

}  // namespace quintavel::testing
