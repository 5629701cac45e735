// The windows and long-running parts of the app's modes. Each runs on the calling (main) thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "app_command.hpp"
#include "quintavel/settings_window/window.hpp"

namespace quintavel::app {

// The settings window, until it is closed; the error text of a failed run.
using settings_window::run_settings_window;
// The overlay window with the wheel.
std::expected<void, std::string> run_overlay_window(const OverlayOptions& options);
// The overlay for a file-manager selection gathered from several processes.
std::uint8_t run_selection_overlay(const OverlayOptions& options);
// An editor window; the process's exit status.
std::uint8_t open_editor(const OpenEditor& command);
// The `ai-apps` command; the process's exit status.
std::uint8_t run_ai_apps(const AiApps& command);
// The resident process once it holds the daemon lock: update thread, drag sensor and status-bar
// loop; the process's exit status.
std::uint8_t run_daemon(const std::filesystem::path& executable);

}  // namespace quintavel::app
