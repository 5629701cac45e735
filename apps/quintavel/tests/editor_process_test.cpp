// The editor process of the real program (`quintavel edit TOOL FILES`) under a virtual display
// (Xvfb): unknown names, the open dialog (a stand-in zenity first on PATH), the busy lock, the
// automatic apply and snapshots.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

class EditorUnderXvfb : public ::testing::Test {
protected:
    TempDir dir;
    quintavel::testing::WindowProcessEnv env{dir.path()};
    ScopedEnv path{"PATH", (dir / "bin").string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")};
    std::optional<fs::path> xvfb_run = desktop::find_program("xvfb-run");

    void SetUp() override {
        if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
        fs::create_directories(dir / "bin");
    }

    // A zenity that records its arguments, prints `output` and ends with `status`.
    void fake_zenity(int status, const std::string& output = {}) {
        const fs::path script = dir / "bin" / "zenity";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (dir / "zenity-args").string()
                              << "'\nprintf '%s' '" << output << "'\nexit " << status << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    platform::ProcessOutput edit(std::vector<std::string> args) {
        args.insert(args.begin(), "edit");
        auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY, args, platform::Stdio::Null, {},
                                                      std::chrono::seconds(90));
        EXPECT_TRUE(ran) << ran.error().message();
        return ran ? *ran : platform::ProcessOutput{};
    }

    fs::path picture(std::uint32_t width, std::uint32_t height) {
        const fs::path file = dir / "pics" / "a.png";
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, width, height), file,
                                        codec::PictureFormat::Png, 90));
        return file;
    }

    std::vector<fs::path> busy_lock_files() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(dir / "run", ec))
            if (entry.path().filename().string().starts_with("wheel-busy-")) found.push_back(entry.path());
        return found;
    }
};

// No editor of that name: the message and status 1, with or without files, and no dialog.
TEST_F(EditorUnderXvfb, UnknownNameFails) {
    fake_zenity(1);
    for (const auto& args : std::vector<std::vector<std::string>>{{"nosuch", "a.png"}, {"crop.png"}, {"Crop"}}) {
        const auto ran = edit(args);
        EXPECT_EQ(ran.status.code(), 1) << args[0];
        EXPECT_EQ(ran.stderr_bytes, "quintavel: no editor called `" + args[0] + "`\n");
    }
    EXPECT_FALSE(fs::exists(dir / "zenity-args")) << "no dialog for an unknown name";
    EXPECT_TRUE(busy_lock_files().empty());
}

// Without files the dialog asks; its cancel ends the process with 0 and no busy lock left. The
// dialog takes one picture for crop and several for collage; the chosen file is the editor's input.
TEST_F(EditorUnderXvfb, OpenDialog) {
    fake_zenity(1);
    auto ran = edit({"crop"});
    EXPECT_EQ(ran.status.code(), 0) << ran.stderr_bytes;
    EXPECT_EQ(ran.stderr_bytes, "");
    EXPECT_TRUE(busy_lock_files().empty());
    const std::string args = quintavel::testing::read_file(dir / "zenity-args");
    EXPECT_NE(args.find("--file-selection\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter="), std::string::npos) << args;
    EXPECT_NE(args.find("*.png"), std::string::npos) << args;
    EXPECT_EQ(args.find("--multiple"), std::string::npos) << args;

    ran = edit({"collage"});
    EXPECT_EQ(ran.status.code(), 0);
    EXPECT_NE(quintavel::testing::read_file(dir / "zenity-args").find("--multiple"), std::string::npos);

    // No zenity at all: cancelled, with a problem line in the log (no display is needed for it).
    fs::remove(dir / "bin" / "zenity");
    ScopedEnv bare_path("PATH", (dir / "bin").string());
    auto bare = platform::run_to_end(
        platform::Command{QUINTAVEL_APP_BINARY, {"edit", "crop"}, platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Piped});
    ASSERT_TRUE(bare) << bare.error().message();
    EXPECT_EQ(bare->status.code(), 0) << bare->stderr_bytes;
    EXPECT_TRUE(busy_lock_files().empty());
    EXPECT_NE(quintavel::testing::read_file(dir / "home" / ".local" / "state" / "quintavel" / "quintavel.log").find("problem: editor:"),
              std::string::npos);
}

TEST_F(EditorUnderXvfb, ChosenFileGoesToTheEditor) {
    const fs::path file = picture(40, 20);
    fake_zenity(0, file.string() + "\n");
    const fs::path lines = dir / "aa.txt";
    ScopedEnv apply("QUINTAVEL_AUTOAPPLY", lines.string());
    const auto ran = edit({"resize"});
    EXPECT_EQ(ran.status.code(), 0) << ran.stderr_bytes;
    EXPECT_TRUE(quintavel::testing::read_file(lines).ends_with("\tOK " + (dir / "pics" / "a (resized).png").string() + "\n"))
        << quintavel::testing::read_file(lines);
    EXPECT_TRUE(busy_lock_files().empty());
}

// The automatic apply halves the picture and appends its line: the editor's title, the time, OK
// and the made file.
TEST_F(EditorUnderXvfb, AutomaticApplyResizes) {
    const fs::path input = picture(1001, 60);
    const fs::path lines = dir / "aa.txt";
    std::ofstream(lines) << "earlier line\n";
    ScopedEnv apply("QUINTAVEL_AUTOAPPLY", lines.string());
    const auto ran = edit({"resize", input.string()});
    EXPECT_EQ(ran.status.code(), 0) << ran.stderr_bytes;
    const std::string text = quintavel::testing::read_file(lines);
    const std::string title(ui::catalogue_message(desktop::UiLanguage::English, ui::MessageId::ResizeImage));
    EXPECT_EQ(title, "Resize Image");
    const std::string made = (dir / "pics" / "a (resized).png").string();
    ASSERT_TRUE(text.starts_with("earlier line\n" + title + "\t")) << text;
    EXPECT_TRUE(text.ends_with("s\tOK " + made + "\n")) << text;
    const auto size = codec::read_picture_size(made);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->first, 501u);
    EXPECT_EQ(size->second, 30u);
    EXPECT_TRUE(busy_lock_files().empty());
}

// While the window is open its busy lock is held (another process's scan sees work going on);
// the snapshot, with and without the help overlay, is the window's picture and the lock is gone
// afterwards.
TEST_F(EditorUnderXvfb, BusyWhileOpenAndSnapshots) {
    const fs::path input = picture(300, 200);
    for (const bool help : {false, true}) {
        const fs::path shot = dir / (help ? "help.png" : "plain.png");
        ScopedEnv path_value("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv help_value("QUINTAVEL_SNAPSHOT_HELP", help ? std::optional<std::string>("1") : std::nullopt);
        ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", help ? "dark" : "light");
        std::vector<std::string> args = quintavel::testing::xvfb_run_options();
        args.insert(args.end(), {QUINTAVEL_APP_BINARY, "edit", "resize", input.string()});
        platform::Command command{*xvfb_run, std::move(args), platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Piped};
        command.own_process_group = true;
        auto child = platform::spawn(command);
        ASSERT_TRUE(child) << child.error().message();
        bool seen_busy = false;
        for (int i = 0; i < 600 && !seen_busy; ++i) {
            seen_busy = platform::anything_busy();
            auto ended = child->peek_exit();
            if (!seen_busy && ended && *ended) break;
            if (!seen_busy) std::this_thread::sleep_for(20ms);
        }
        EXPECT_TRUE(seen_busy) << "the editor's busy lock was never seen";
        auto status = child->wait();
        ASSERT_TRUE(status);
        EXPECT_TRUE(status->success());
        auto decoded = codec::decode_picture(shot);
        ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
        EXPECT_EQ(decoded->picture.width, 620u);
        EXPECT_EQ(decoded->picture.height, 760u);
        EXPECT_FALSE(platform::anything_busy());
        EXPECT_TRUE(busy_lock_files().empty());
    }
}

// On a 1280 x 800 screen the 620 x 760 window is shrunk to 620 x 690 before the snapshot.
TEST_F(EditorUnderXvfb, WindowFitsTheScreen) {
    const fs::path input = picture(300, 200);
    const fs::path shot = dir / "fit.png";
    ScopedEnv path_value("QUINTAVEL_SNAPSHOT", shot.string());
    std::vector<std::string> args = quintavel::testing::xvfb_run_options("1280x800");
    args.insert(args.end(), {QUINTAVEL_APP_BINARY, "edit", "resize", input.string()});
    platform::RunLimits limits;
    limits.time_limit = std::chrono::seconds(90);
    auto ran = platform::run_bounded(
        platform::Command{*xvfb_run, std::move(args), platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Piped}, limits);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->status.success()) << ran->stderr_bytes;
    auto decoded = codec::decode_picture(shot);
    ASSERT_TRUE(decoded) << codec::codec_error_text(decoded.error());
    EXPECT_EQ(decoded->picture.width, 620u);
    EXPECT_EQ(decoded->picture.height, 690u);
}

// The metadata editor for a picture named in Korean, in English, draws the name's characters: its snapshot
// differs, in a band of text, from the editor for a name of question marks, and in that band from
// the same editor drawn without a font for the characters (the signs of missing glyphs).
TEST_F(EditorUnderXvfb, DrawsAKoreanFileName) {
    const auto fonts = quintavel::testing::font_config_without(dir / "fonts", U"사진");
    ASSERT_TRUE(fonts) << fonts.error();
    if (fonts->rejected.empty()) GTEST_SKIP() << "no installed font has Korean characters";
    fs::create_directories(dir / "home" / ".config" / "quintavel");
    std::ofstream(dir / "home" / ".config" / "quintavel" / "settings.toml") << "language = \"en\"\n";
    const auto snapshot = [&](const std::string& name, bool without_fonts) {
        const fs::path file = dir / "pics" / (without_fonts ? "bare" : "full") / name;
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgba8, 300, 200), file,
                                        codec::PictureFormat::Png, 90));
        const fs::path shot = dir / ("editor-" + std::to_string(without_fonts) + "-" + std::to_string(name.size()) + ".png");
        ScopedEnv path_value("QUINTAVEL_SNAPSHOT", shot.string());
        ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", "light");
        ScopedEnv config("FONTCONFIG_FILE", without_fonts ? std::optional<std::string>(fonts->file.string()) : std::nullopt);
        const auto ran = edit({"metadata", file.string()});
        EXPECT_TRUE(ran.status.success()) << ran.stderr_bytes;
        auto decoded = codec::decode_picture(shot);
        EXPECT_TRUE(decoded) << name;
        return decoded ? decoded->picture : codec::Picture{};
    };
    const codec::Picture drawn = snapshot("사진.png", false);
    const codec::Picture marks = snapshot("??.png", false);
    const codec::Picture bare = snapshot("사진.png", true);
    quintavel::testing::expect_name_drawn(drawn, marks, bare);
}

}  // namespace
}  // namespace quintavel::app

#endif
