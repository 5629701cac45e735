// Per-user folders, found from the home folder. Nothing here creates anything; every function
// reads the environment anew and gives no path when the home folder is unknown.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quintavel::platform {

// The environment variable as a path, byte for byte; none when unset or empty.
std::optional<std::filesystem::path> env_path(std::string_view name);
// $HOME/Library/<sub>
std::optional<std::filesystem::path> library_dir(const std::filesystem::path& sub);
// $HOME/Library/Logs/Quintavel
std::optional<std::filesystem::path> logs_dir();
// $HOME/Library/Application Support/Quintavel
std::optional<std::filesystem::path> app_support_dir();
// app_support_dir()/settings.toml
std::optional<std::filesystem::path> settings_path();
// logs_dir()/quintavel.log
std::optional<std::filesystem::path> log_path();

}  // namespace quintavel::platform
