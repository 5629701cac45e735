// The annotate editor's fonts: what is found in which order, and nothing found at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quintavel/editors/font_jobs.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// The text's characters become the bytes one for one, so each name in a test stands for different
// content; nothing here has to be a real font.
platform::FontBytes bytes_of(std::string text) {
    return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
}

// A computer's fonts: the system font's paths, the files that load and the CJK font of each order.
struct FakeFonts {
    // The regular face comes first and the bold one second; empty means that the computer reports
    // no system font.
    std::optional<std::pair<fs::path, fs::path>> system_paths;
    // A path without an entry here is a file that does not load.
    std::map<fs::path, platform::FontBytes> files;
    std::optional<platform::LoadedFont> japanese_first;
    std::optional<platform::LoadedFont> chinese_first;

    // The callbacks keep a pointer to this object, so it must outlive the returned services and
    // whatever job uses them.
    FontServices services() const {
        return FontServices{
            [this] { return system_paths; },
            [this](const fs::path& path) -> std::optional<platform::FontBytes> {
                auto found = files.find(path);
                if (found == files.end()) return std::nullopt;
                return found->second;
            },
            [this](bool chinese) { return chinese ? chinese_first : japanese_first; },
        };
    }
};

TEST(FontDiscovery, TheListFollowsWhatLoads) {
    const platform::FontBytes sf = bytes_of("system regular");
    const platform::FontBytes sf_bold = bytes_of("system bold");
    const platform::FontBytes pingfang = bytes_of("pingfang collection");
    const platform::FontBytes noto = bytes_of("noto cjk");
    // The 2 is the face's index in the collection, and it has to come through unchanged into the
    // expected list.
    const platform::LoadedFont pingfang_face{"/fonts/PingFang.ttc", 2, pingfang};
    const std::pair<fs::path, fs::path> paths{"/fonts/SF.ttf", "/fonts/SF-Bold.ttf"};
    struct Case {
        const char* name;
        FakeFonts fonts;
        std::vector<platform::FontFace> expected;
    };
    // The system font gives at most one face, bold before regular; the Japanese-first font
    // follows, then the Chinese-first one. A font that answers both orders stays in the list
    // twice, so the first case expects three entries from two fonts.
    const std::vector<Case> cases = {
        {"the system font and PingFang only: PingFang twice",
         {paths, {{paths.first, sf}, {paths.second, sf_bold}}, pingfang_face, pingfang_face},
         {{sf_bold, 0}, {pingfang, 2}, {pingfang, 2}}},
        {"no fonts at all", {std::nullopt, {}, std::nullopt, std::nullopt}, {}},
        {"the bold face does not load: the regular one",
         {paths, {{paths.first, sf}}, std::nullopt, std::nullopt},
         {{sf, 0}}},
        {"system paths that do not load, Japanese first then Chinese first",
         {paths, {}, platform::LoadedFont{"/fonts/noto.ttc", 1, noto}, pingfang_face},
         {{noto, 1}, {pingfang, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The inline job has run by the time this returns, so a single poll is enough and the
        // pointers into the case's fonts stay valid throughout.
        FontsSlot slot = start_font_discovery_job(JobMode::Inline, c.fonts.services());
        const FontsMessage* fonts = poll_job_slot(slot);
        ASSERT_NE(fonts, nullptr);  // the message arrives even when it is empty
        EXPECT_EQ(*fonts, c.expected);
    }
}

}  // namespace
}  // namespace quintavel::editors
