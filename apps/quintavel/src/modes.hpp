// The start of every `quintavel` process and the helpers its modes share.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "app_command.hpp"
#include "quintavel/desktop/settings.hpp"

namespace quintavel::app {

// Logs the start line, reads the command and runs its mode; the process's exit status (0, 1, 2).
std::uint8_t run_app_main(std::vector<std::string> args);

// The settings file's settings; the defaults when there is no settings path or it cannot be read.
desktop::Settings read_settings_or_default();

// The exit status of a window run: 0 for a normal end; 1 after the error was logged as a problem
// and printed on standard error.
std::uint8_t window_exit_status(const std::expected<void, std::string>& result);

// Brings the login item in line with the `launch_at_login` setting (never for a program started
// from inside the temporary folder).
void sync_login_item();

// A bare overlay: one at a time, held by the "overlay" instance lock.
std::uint8_t run_overlay_instance(const OverlayOptions& options);

}  // namespace quintavel::app
