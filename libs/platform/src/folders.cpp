#include "quintavel/platform/folders.hpp"

#include <cstdlib>
#include <string>

namespace quintavel::platform {

namespace fs = std::filesystem;

std::optional<fs::path> env_path(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || *value == '\0') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> library_dir(const fs::path& sub) {
    auto home = env_path("HOME");
    if (!home) return std::nullopt;
    return *home / "Library" / sub;
}

std::optional<fs::path> logs_dir() {
    auto dir = library_dir("Logs");
    if (!dir) return std::nullopt;
    return *dir / "Quintavel";
}

std::optional<fs::path> app_support_dir() {
    auto dir = library_dir("Application Support");
    if (!dir) return std::nullopt;
    return *dir / "Quintavel";
}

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

}  // namespace quintavel::platform
