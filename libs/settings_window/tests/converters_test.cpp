// The Converters page's status lines, the open-source notices file and the window-arrangement
// state.
#include "quintavel/settings_window/converters.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::settings_window {
namespace {

// Checks the converter status texts, the writing and opening of the open-source notices, and the
// window-arrangement query, using temporary folders and replaced services. Files are read back as
// raw bytes, so comparisons with the built-in text are exact; a file that cannot be opened reads
// as an empty string. The card tests point HOME at a temporary folder, click "Show", then look at
// the file, the recorded open requests and the window's error text.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(ConverterStatus, RunningFoundAndNotFound) {
    // No result yet is shown as an ellipsis, which differs from a finished search that found
    // nothing.
    EXPECT_EQ(converter_status(std::nullopt, platform::ToolKind::Ffmpeg, UiLanguage::English).text, "\u2026");
    tools::Converters found;
    // Only this path is set, so the same result gives a found and a missing converter.
    found.ffmpeg = "/usr/bin/ffmpeg";
    const auto ffmpeg = converter_status(found, platform::ToolKind::Ffmpeg, UiLanguage::English);
    EXPECT_EQ(ffmpeg.text, "Found \u00B7 /usr/bin/ffmpeg");
    EXPECT_TRUE(ffmpeg.found);
    const auto office = converter_status(found, platform::ToolKind::LibreOffice, UiLanguage::English);
    EXPECT_EQ(office.text, "Not found");
    EXPECT_FALSE(office.found);
}

TEST(Notices, TextIsTheCommandLineProgramsDocument) {
    const char* source = std::getenv("QUINTAVEL_TEST_SOURCE");
    // Stops here when the variable is unset, because a path cannot be built from a null pointer.
    ASSERT_NE(source, nullptr);
    const std::string stored =
        read_file(std::filesystem::path(source) / "apps/quintavel-cli/notices/THIRD-PARTY-NOTICES.txt");
    // A missing file would read as empty, so this keeps an empty notices text from passing the
    // comparison.
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(notices_text(), stored);
}

TEST(Notices, WriteReplacesAnExistingFileWithTheWholeText) {
    testing::TempDir dir;
    const auto folder = dir / ".local/state/quintavel";
    std::filesystem::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the new one is written.
    std::ofstream(folder / "THIRD-PARTY-NOTICES.txt") << "an older and much longer text than nothing";
    const auto written = write_notices_file(folder);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, folder / "THIRD-PARTY-NOTICES.txt");
    EXPECT_EQ(read_file(*written), notices_text());
    // Nothing else is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // A folder that cannot be made (its parent is a file): the path and the system's error.
    std::ofstream(dir / "plain") << "x";
    // The error names the folder that could not be made, not the file that would have gone into
    // it.
    const auto failed = write_notices_file(dir / "plain/Logs");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), (dir / "plain/Logs").string() + ": Not a directory");
}

class NoticesCard : public ::testing::Test {
protected:
    void SetUp() override {
        // Each target is copied into a string, since the view need not outlive the call. Tests may
        // replace this service after SetUp.
        window_.services.open_external = [this](std::string_view target) -> std::expected<void, std::string> {
            opened_.emplace_back(target);
            return {};
        };
        palette_ = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    // Clicks "Show" (at the left end of the card's row) over three frames.
    void click_show() {
        ImVec2 start;
        ImGuiIO& io = ImGui::GetIO();
        // The first pass finds the card's position; the later ones hover, press and release there.
        // The card is drawn every time, so a click that acted more than once would show up as
        // extra entries in opened_.
        for (bool down : {false, false, true, false}) {
            io.MouseDown[0] = down;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
            start = ImGui::GetCursorScreenPos();
            notices_card(window_, palette_, UiLanguage::English);
            ImGui::End();
            ImGui::Render();
            io.MousePos = ImVec2(start.x + 6, start.y + 23);
        }
    }

    testing::HeadlessGui gui_{600, 400};
    SettingsWindow window_;
    ui::Palette palette_;
    std::vector<std::string> opened_;
};

TEST_F(NoticesCard, ShowWritesTheFileAndOpensIt) {
    testing::TempDir home;
    testing::ScopedEnv env("HOME", home.path().string());
    // A successful click has to clear an error left by an earlier action.
    window_.error_text = "an earlier failure";
    click_show();
    const auto file = home / ".local/state/quintavel/THIRD-PARTY-NOTICES.txt";
    // Comparing the whole list also proves that the file was opened just once.
    ASSERT_EQ(opened_, std::vector<std::string>{file.string()});
    EXPECT_EQ(read_file(file), notices_text());
    EXPECT_FALSE(window_.error_text.has_value());
}

TEST_F(NoticesCard, AFileThatDidNotOpenIsSaidSo) {
    testing::TempDir home;
    testing::ScopedEnv env("HOME", home.path().string());
    // Replaces the recording service with one that fails. The file is written before the open is
    // tried, so it stays on disk and the message gives both its path and the reason.
    window_.services.open_external = [](std::string_view) -> std::expected<void, std::string> {
        return std::unexpected(std::string("xdg-open is not installed"));
    };
    click_show();
    const auto file = home / ".local/state/quintavel/THIRD-PARTY-NOTICES.txt";
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(window_.error_text, "Could not open " + file.string() + ": xdg-open is not installed");
}

TEST_F(NoticesCard, UnwritableFolderSetsTheErrorAndOpensNothing) {
    testing::TempDir dir;
    // With a plain file as HOME no folder can be created below it, so the write fails before
    // anything is opened and its error text reaches the window unchanged.
    std::ofstream(dir / "home") << "a file where the home folder should be";
    testing::ScopedEnv env("HOME", (dir / "home").string());
    click_show();
    EXPECT_TRUE(opened_.empty());
    ASSERT_TRUE(window_.error_text.has_value());
    EXPECT_EQ(*window_.error_text, (dir / "home/.local/state/quintavel").string() + ": Not a directory");
}

TEST_F(NoticesCard, NoHomeDoesNothing) {
    // Without HOME the click has no effect: no open request and no error text.
    testing::ScopedEnv env("HOME", std::nullopt);
    click_show();
    EXPECT_TRUE(opened_.empty());
    EXPECT_FALSE(window_.error_text.has_value());
}

TEST(StageManager, OutputOneAfterTrimmingIsOnAndTheQueryRunsOnce) {
    struct Case {
        std::optional<std::string> output;
        std::uint8_t state;
    };
    // The trimmed output must be exactly "1". "10" shows that a matching first character is not
    // enough, and a query without output counts as off.
    for (const auto& c : {Case{"1\n", 1}, Case{" 1 ", 1}, Case{"1", 1}, Case{"0", 0}, Case{"", 0},
                          Case{std::nullopt, 0}, Case{"10\n", 0}, Case{"true", 0}}) {
        SettingsWindow window;
        int runs = 0;
        window.services.stage_manager_output = [&]() {
            ++runs;
            return c.output;
        };
        check_stage_manager(window);
        // The second call must keep the first answer, even when that answer was 0 or no output at
        // all.
        check_stage_manager(window);
        EXPECT_EQ(window.stage_manager, c.state) << c.output.value_or("(none)");
        EXPECT_EQ(runs, 1);
    }
    // With no query installed, the state ends as 0, the same as an answer of off.
    SettingsWindow without_service;
    check_stage_manager(without_service);
    EXPECT_EQ(without_service.stage_manager, 0);
}

}  // namespace
}  // namespace quintavel::settings_window
