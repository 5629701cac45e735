#include "quintavel/platform/folders.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "quintavel/platform/log.hpp"

namespace quintavel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view APP_FOLDER = "quintavel";
constexpr std::string_view OLD_APP_FOLDER = "Quintavel";

std::optional<fs::path> under(std::optional<fs::path> base) {
    if (!base) return std::nullopt;
    return *base / APP_FOLDER;
}

// Moves one item; across file systems it is copied (links as links) and the original removed.
// False when the item is still where it was.
bool move_item(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return false;
    }
    fs::remove_all(from, ec);
    return true;
}

// Moves the items of OLD into the folder TARGET gives for each name (none: the item stays);
// true when anything moved.
template <typename Target>
bool move_items(const fs::path& old, Target target) {
    std::error_code ec;
    std::vector<fs::path> items;
    for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
    bool moved = false;
    for (const fs::path& item : items) {
        const auto folder = target(item.filename());
        if (!folder) continue;
        fs::create_directories(*folder, ec);
        const fs::path to = *folder / item.filename();
        if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) continue;  // taken: kept in the old place
        if (move_item(item, to)) moved = true;
    }
    return moved;
}

// Removes FOLDER and then its parents up to and including STOP, each only while it is empty.
void remove_empty_upwards(fs::path folder, const fs::path& stop) {
    while (true) {
        if (::rmdir(folder.c_str()) != 0) return;
        if (folder == stop || !folder.has_parent_path() || folder.parent_path() == folder) return;
        folder = folder.parent_path();
    }
}

}  // namespace

std::optional<fs::path> env_path(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> xdg_base_dir(std::string_view variable, const fs::path& fallback) {
    if (auto value = env_path(variable); value && value->is_absolute()) return value;
    auto home = env_path("HOME");
    if (!home) return std::nullopt;
    return *home / fallback;
}

std::optional<fs::path> logs_dir() { return under(xdg_base_dir("XDG_STATE_HOME", ".local/state")); }

std::optional<fs::path> app_support_dir() { return under(xdg_base_dir("XDG_CONFIG_HOME", ".config")); }

std::optional<fs::path> cache_dir() { return under(xdg_base_dir("XDG_CACHE_HOME", ".cache")); }

std::optional<fs::path> settings_path() {
    auto dir = app_support_dir();
    if (!dir) return std::nullopt;
    return *dir / "settings.toml";
}

std::optional<fs::path> log_path() {
    auto dir = logs_dir();
    if (!dir) return std::nullopt;
    return *dir / "quintavel.log";
}

void move_old_folders() {
    const auto home = env_path("HOME");
    if (!home) return;
    const fs::path home_library = *home / "Library";
    // Each old folder, where its files go, and where its converter cache goes.
    struct Old {
        fs::path folder;
        std::optional<fs::path> target;
        std::optional<fs::path> cache_target;
    };
    const Old olds[] = {
        {home_library / "Application Support" / OLD_APP_FOLDER, app_support_dir(), app_support_dir()},
        {home_library / "Logs" / OLD_APP_FOLDER, logs_dir(), cache_dir()},
    };
    // Everything is moved before the first line is logged: a line would start a new log where
    // the old one is to go.
    std::vector<std::string> done;
    for (const Old& old : olds) {
        std::error_code ec;
        if (!old.target || !fs::is_directory(fs::symlink_status(old.folder, ec))) continue;
        const bool moved = move_items(old.folder, [&](const fs::path& name) -> std::optional<fs::path> {
            return name == "tools.cache" ? old.cache_target : old.target;
        });
        remove_empty_upwards(old.folder, home_library);
        if (moved) done.push_back("folders: moved the files of " + old.folder.string() + " to " + old.target->string());
    }
    for (const std::string& line : done) log_line(line);
}

}  // namespace quintavel::platform
