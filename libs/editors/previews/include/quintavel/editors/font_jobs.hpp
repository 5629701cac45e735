// The annotate editor's fonts, found off the window's thread: the system interface font and the
// first loadable CJK font of the Japanese-first and of the Chinese-first order.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "quintavel/editors/jobs.hpp"
#include "quintavel/platform/fonts.hpp"

namespace quintavel::editors {

// Where the job looks for fonts; the platform's font services unless a test says otherwise.
struct FontServices {
    std::function<std::optional<std::pair<std::filesystem::path, std::filesystem::path>>()> system_font_paths;
    std::function<std::optional<platform::FontBytes>(const std::filesystem::path&)> font_bytes;
    std::function<std::optional<platform::LoadedFont>(bool chinese_first)> load_cjk_font;
};
FontServices platform_font_services();

using FontsMessage = std::vector<platform::FontFace>;
using FontsSlot = JobSlot<FontsMessage>;

// In order: the system font (bold, else regular; face 0), the Japanese-first CJK font, the
// Chinese-first CJK font. A font that does not load is left out; faces are never compared, so
// one CJK font may be there twice. Cannot fail.
// A stop ends the search between fonts, with those found so far.
FontsMessage font_discovery_job(const FontServices& services, std::stop_token stop = {});
FontsSlot start_font_discovery_job(JobMode mode, FontServices services = platform_font_services());

}  // namespace quintavel::editors
