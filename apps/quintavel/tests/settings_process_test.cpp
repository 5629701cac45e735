// The settings window of the real program under a virtual display (Xvfb): snapshots of its pages
// and states, and a second start bringing the running window to the front.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/glyph_testing.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

class SettingsUnderXvfb : public ::testing::Test {
protected:
    TempDir dir;
    quintavel::testing::WindowProcessEnv env{dir.path()};
    std::optional<fs::path> xvfb_run = desktop::find_program("xvfb-run");

    void SetUp() override {
        if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    }

    fs::path raise_file() const { return dir / "home" / ".local" / "state" / "quintavel" / "settings.raise"; }
};

// Every page once (5 names no page and shows General), then the widths, themes and states: each
// run writes a PNG of the window's size and ends with status 0.
TEST_F(SettingsUnderXvfb, SnapshotsOfPagesAndStates) {
    struct Case {
        std::string page;
        std::optional<std::string> width;
        std::string theme;
        std::optional<std::string> state;
        std::uint32_t expected_width;
    };
    const Case cases[] = {
        {"0", std::nullopt, "light", std::nullopt, 800},
        {"1", "1200", "dark", std::nullopt, 1200},
        {"2", std::nullopt, "dark", std::nullopt, 800},
        {"3", "wide", "light", std::nullopt, 800},
        {"4", std::nullopt, "light", std::nullopt, 800},
        {"5", std::nullopt, "dark", std::nullopt, 800},
        {"6", "1200", "light", std::nullopt, 1200},
        {"7", std::nullopt, "dark", std::nullopt, 800},
        {"8", std::nullopt, "light", "first-run", 800},
        {"0", "1200", "dark", "help", 1200},
        {"2", std::nullopt, "light", "bottom", 800},
        {"0", std::nullopt, "dark", "update-failed", 800},
    };
    for (const auto& c : cases) {
        const std::string label = "page " + c.page + " width " + c.width.value_or("-") + " " + c.theme + " " +
                                  c.state.value_or("-");
        const fs::path shot = dir / ("s" + c.page + c.theme + c.state.value_or("") + c.width.value_or("") + ".png");
        ScopedEnv path("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv page_value("QUINTAVEL_SNAPSHOT_PAGE", c.page);
        ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", c.theme);
        ScopedEnv width_value("QUINTAVEL_SNAPSHOT_WIDTH", c.width);
        ScopedEnv state_value("QUINTAVEL_SNAPSHOT_STATE", c.state);
        auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY, {"settings"},
                                                      platform::Stdio::Null, {}, std::chrono::seconds(60));
        ASSERT_TRUE(ran) << ran.error().message() << " " << label;
        EXPECT_TRUE(ran->status.success()) << label << ": " << ran->stderr_bytes;
        auto decoded = codec::decode_picture(shot);
        ASSERT_TRUE(decoded) << label << ": " << codec::codec_error_text(decoded.error());
        EXPECT_EQ(decoded->picture.width, c.expected_width) << label;
        EXPECT_EQ(decoded->picture.height, 640U) << label;
    }
}

// The General page's language list, opened in English, draws "日本語" and "简体中文": its snapshot
// differs, in the band of those two entries, from the same list drawn without a font for them
// (the sign of a missing glyph).
TEST_F(SettingsUnderXvfb, LanguageListDrawsJapaneseAndChineseNames) {
    const auto fonts = quintavel::testing::font_config_without(dir / "fonts", U"日本語简体中文");
    ASSERT_TRUE(fonts) << fonts.error();
    if (fonts->rejected.empty()) GTEST_SKIP() << "no installed font has Chinese or Japanese characters";
    fs::create_directories(dir / "home" / ".config" / "quintavel");
    std::ofstream(dir / "home" / ".config" / "quintavel" / "settings.toml") << "language = \"en\"\n";
    const auto snapshot = [&](bool without_fonts) {
        const fs::path shot = dir / (without_fonts ? "bare.png" : "full.png");
        ScopedEnv path("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv page_value("QUINTAVEL_SNAPSHOT_PAGE", "0");
        ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", "light");
        ScopedEnv state_value("QUINTAVEL_SNAPSHOT_STATE", "languages");
        ScopedEnv config("FONTCONFIG_FILE", without_fonts ? std::optional<std::string>(fonts->file.string()) : std::nullopt);
        auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY, {"settings"},
                                                      platform::Stdio::Null, {}, std::chrono::seconds(60));
        EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->stderr_bytes : ran.error().message());
        auto decoded = codec::decode_picture(shot);
        EXPECT_TRUE(decoded);
        return decoded ? decoded->picture : codec::Picture{};
    };
    // A first start makes the font caches of the fresh home, so that both snapshots are taken
    // after the same settling time.
    (void)snapshot(false);
    const codec::Picture drawn = snapshot(false);
    const codec::Picture reference = snapshot(true);
    ASSERT_GT(drawn.width, 0U);
    ASSERT_EQ(reference.width, drawn.width);
    ASSERT_EQ(reference.height, drawn.height);
    const auto difference = quintavel::testing::pixel_difference(drawn.width, drawn.samples, reference.samples);
    EXPECT_GT(difference.count, 60U);
    EXPECT_LE(difference.height(), 80U) << "two entries of the list";
}

// A second start finds the window running, leaves settings.raise for it and ends with status 0;
// the running window takes the file away within a frame of 0.7 s.
TEST_F(SettingsUnderXvfb, SecondStartRaisesTheRunningWindow) {
    std::vector<std::string> args = quintavel::testing::xvfb_run_options();
    args.insert(args.end(), {QUINTAVEL_APP_BINARY, "settings"});
    platform::Command command{*xvfb_run,
                          std::move(args),
                          platform::Stdio::Null,
                          platform::Stdio::Null,
                          platform::Stdio::Null};
    command.own_process_group = true;
    auto first = platform::spawn(command);
    ASSERT_TRUE(first) << first.error().message();

    const auto gone_within = [&](std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (!fs::exists(raise_file())) return true;
            std::this_thread::sleep_for(50ms);
        }
        return !fs::exists(raise_file());
    };
    // The window is up once it takes a raise file of its own.
    fs::create_directories(raise_file().parent_path());
    std::ofstream(raise_file()).close();
    ASSERT_TRUE(gone_within(30s)) << "the first window never took the raise file";

    auto second = platform::run_to_end(platform::Command{QUINTAVEL_APP_BINARY, {"settings"}, platform::Stdio::Null,
                                                 platform::Stdio::Piped, platform::Stdio::Piped});
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(second->status.success()) << second->stderr_bytes;
    EXPECT_TRUE(gone_within(3s));
    auto status = first->peek_exit();
    ASSERT_TRUE(status);
    EXPECT_FALSE(*status) << "the first window ended";
    (void)first->kill();
    (void)first->wait();
}

}  // namespace
}  // namespace quintavel::app

#endif
