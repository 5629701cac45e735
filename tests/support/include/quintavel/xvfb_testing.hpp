// Running a program of the tests on a virtual display of its own (`xvfb-run -a`).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::testing {

// The options of `xvfb-run` for a display of its own with the screen ("1280x1024"). `-a` alone
// starts every search at display 99, so tests run side by side may pick the same free number and
// one X server then fails to start; the search here starts at a number taken from the process id.
// The server does not reset when its last client leaves (`-noreset`): a program under test that
// closes its display and opens it again would otherwise meet a server in the middle of its reset.
inline std::vector<std::string> xvfb_run_options(std::string_view screen = "1280x1024") {
    return {"-a", "-n", std::to_string(100 + ::getpid() % 20000), "-s",
            "-screen 0 " + std::string(screen) + "x24 -noreset"};
}

// Runs PROGRAM with ARGS under `xvfb-run -a` on a 1280 x 1024 screen, output piped, `input` on its
// standard input when `input_mode` is piped; a run that does not end within `limit` is ended and
// fails.
inline std::expected<platform::ProcessOutput, std::error_code> run_under_xvfb(
    const std::filesystem::path& xvfb_run, const std::string& program, const std::vector<std::string>& args = {},
    platform::Stdio input_mode = platform::Stdio::Null, std::string_view input = {},
    std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<std::string> all = xvfb_run_options();
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    platform::Command command{xvfb_run, std::move(all), input_mode, platform::Stdio::Piped, platform::Stdio::Piped};
    platform::RunLimits limits;
    limits.time_limit = limit;
    return platform::run_bounded(command, limits, input);
}

// The environment of a window program under test: HOME is DIR/home and XDG_RUNTIME_DIR DIR/run
// (both made), XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_CACHE_HOME and XDG_DATA_HOME unset, software OpenGL, and none of the snapshot and automatic
// apply settings of the caller's environment. A test fixture holds it after its folder.
struct WindowProcessEnv {
    explicit WindowProcessEnv(const std::filesystem::path& dir)
        : home("HOME", (dir / "home").string()), runtime("XDG_RUNTIME_DIR", (dir / "run").string()) {
        std::error_code ignored;
        std::filesystem::create_directories(dir / "home", ignored);
        std::filesystem::create_directories(dir / "run", ignored);
    }

    ScopedEnv home;
    ScopedEnv runtime;
    ScopedEnv config{"XDG_CONFIG_HOME", std::nullopt};
    ScopedEnv state{"XDG_STATE_HOME", std::nullopt};
    ScopedEnv cache{"XDG_CACHE_HOME", std::nullopt};
    ScopedEnv data{"XDG_DATA_HOME", std::nullopt};
    ScopedEnv software{"LIBGL_ALWAYS_SOFTWARE", "1"};
    ScopedEnv sound{"SDL_AUDIODRIVER", "dummy"};
    ScopedEnv snapshot{"QUINTAVEL_SNAPSHOT", std::nullopt};
    ScopedEnv snapshot_help{"QUINTAVEL_SNAPSHOT_HELP", std::nullopt};
    ScopedEnv snapshot_page{"QUINTAVEL_SNAPSHOT_PAGE", std::nullopt};
    ScopedEnv snapshot_state{"QUINTAVEL_SNAPSHOT_STATE", std::nullopt};
    ScopedEnv snapshot_theme{"QUINTAVEL_SNAPSHOT_THEME", std::nullopt};
    ScopedEnv snapshot_width{"QUINTAVEL_SNAPSHOT_WIDTH", std::nullopt};
    ScopedEnv snapshot_ring{"QUINTAVEL_SNAPSHOT_RING", std::nullopt};
    ScopedEnv snapshot_hover{"QUINTAVEL_SNAPSHOT_HOVER", std::nullopt};
    ScopedEnv autoapply{"QUINTAVEL_AUTOAPPLY", std::nullopt};
};

}  // namespace quintavel::testing
