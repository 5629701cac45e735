// Finding the annotate editor's fonts.
#include "quintavel/editors/font_jobs.hpp"

namespace quintavel::editors {

// Collects font faces in a background job through three replaceable lookups, bound here to the
// platform. The job tries the system fonts first and then both orders of the CJK lookup, and a
// failed job answers with an empty list.
FontServices platform_font_services() {
    return FontServices{
        [] { return platform::system_font_paths(); },
        [](const std::filesystem::path& path) { return platform::font_bytes(path); },
        [](bool chinese_first) { return platform::load_cjk_font(chinese_first); },
    };
}

FontsMessage font_discovery_job(const FontServices& services, std::stop_token stop) {
    FontsMessage fonts;
    auto loaded = [](const std::optional<platform::FontBytes>& bytes) { return bytes && *bytes && !(*bytes)->empty(); };
    if (auto paths = services.system_font_paths()) {
        auto bytes = services.font_bytes(paths->second);
        // The second path of the pair is preferred; the first is read only if that one gave no
        // bytes.
        if (!loaded(bytes)) bytes = services.font_bytes(paths->first);
        if (loaded(bytes)) fonts.push_back(platform::FontFace{*bytes, 0});
    }
    for (bool chinese_first : {false, true}) {
        // A stop is noticed only between lookups, and the faces found so far are still returned.
        if (stop.stop_requested()) break;
        auto cjk = services.load_cjk_font(chinese_first);
        if (cjk && cjk->bytes && !cjk->bytes->empty()) fonts.push_back(platform::FontFace{cjk->bytes, cjk->index});
    }
    return fonts;
}

FontsSlot start_font_discovery_job(JobMode mode, FontServices services) {
    return start_job<FontsMessage>(mode,
                                   [services = std::move(services)](std::stop_token stop) {
                                       return font_discovery_job(services, stop);
                                   },
                                   [](const std::string&) { return FontsMessage{}; });
}

}  // namespace quintavel::editors
