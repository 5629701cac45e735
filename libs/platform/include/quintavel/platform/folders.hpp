// Per-user folders, found from the XDG base directory variables and the home folder. Nothing here
// creates anything except `move_old_folders`; every function reads the environment anew and gives
// no path when neither the variable nor the home folder is known.
//
//   settings        $XDG_CONFIG_HOME/quintavel   (else ~/.config/quintavel)
//   log and markers $XDG_STATE_HOME/quintavel    (else ~/.local/state/quintavel)
//   converter cache $XDG_CACHE_HOME/quintavel    (else ~/.cache/quintavel)
//
// A variable that holds a relative path is ignored, as the base directory rules require.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quintavel::platform {

// The environment variable as a path, byte for byte; none when unset or empty.
std::optional<std::filesystem::path> env_path(std::string_view name);
// The base folder named by VARIABLE when it holds an absolute path, else $HOME/FALLBACK; none
// when neither is known.
std::optional<std::filesystem::path> xdg_base_dir(std::string_view variable, const std::filesystem::path& fallback);
// The state folder: the log and the app's markers beside it.
std::optional<std::filesystem::path> logs_dir();
// The configuration folder: the settings file.
std::optional<std::filesystem::path> app_support_dir();
// The cache folder: the converter cache (tools.cache).
std::optional<std::filesystem::path> cache_dir();
// app_support_dir()/settings.toml
std::optional<std::filesystem::path> settings_path();
// logs_dir()/quintavel.log
std::optional<std::filesystem::path> log_path();

// Moves what earlier versions left in ~/Library/Application Support/Quintavel (to the
// configuration folder) and ~/Library/Logs/Quintavel (to the state folder; the converter cache
// to the cache folder), once: an item whose name is already taken in the new folder stays where
// it is, so nothing is lost. An old folder is removed when it is left empty, and so are the
// ~/Library folders above it that are then empty. Each move is logged once it is done. Called
// first thing by both programs; quiet and cheap when there is nothing to move.
void move_old_folders();

}  // namespace quintavel::platform
