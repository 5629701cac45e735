// The page body without a display: "Reset to defaults" per page, the pages that have it, and the
// notices drawn at the top of a page.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/settings_window/body.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::settings_window {
namespace {

namespace fs = std::filesystem;

struct LoginCall {
    bool enable;
    fs::path executable;
};

SettingsWindow window_on(SettingsPage page, std::vector<LoginCall>* calls = nullptr) {
    SettingsWindow window;
    window.page = page;
    window.services.executable = [] { return std::optional<fs::path>("/opt/quintavel/quintavel"); };
    window.services.set_launch_at_login = [calls](bool enable, const fs::path& exe) -> std::expected<void, std::string> {
        if (calls != nullptr) calls->push_back({enable, exe});
        return {};
    };
    window.services.launch_at_login_enabled = [calls] { return calls != nullptr && !calls->empty() && calls->back().enable; };
    return window;
}

// Every field of every page changed away from its default.
desktop::Settings changed_everywhere() {
    desktop::Settings s = desktop::default_settings();
    s.language = desktop::LanguageChoice::De;
    s.launch_at_login = false;
    s.check_updates = false;
    s.auto_install_updates = true;
    s.trigger.mode = desktop::TriggerMode::Manual;
    s.trigger.edge = desktop::ScreenEdge::Top;
    s.trigger.hotkey = "Ctrl+Q";
    s.trigger.pin_to_pointer = false;
    s.modifiers = {desktop::ModifierKey::Alt, desktop::ModifierKey::Shift, desktop::ModifierKey::Cmd};
    s.output.location = desktop::OutputLocation::Folder;
    s.output.folder = fs::path("/tmp/out");
    s.appearance.theme = desktop::Theme::Dark;
    s.appearance.overlay_style = desktop::OverlayStyle::Solid;
    s.appearance.accent = "#00FF00";
    s.appearance.wheel_scale = 1.2F;
    s.appearance.reduce_motion = true;
    return s;
}

// Each page puts back exactly its own fields.
TEST(ResetToDefaults, RestoresOnlyThePagesFields) {
    const desktop::Settings d = desktop::default_settings();
    const desktop::Settings changed = changed_everywhere();

    auto wheel = window_on(SettingsPage::Wheel);
    wheel.edited = changed;
    reset_page_to_defaults(wheel);
    EXPECT_EQ(wheel.edited.trigger, d.trigger);
    EXPECT_EQ(wheel.edited.trigger.hotkey, "Ctrl+Alt+T");
    EXPECT_EQ(wheel.edited.modifiers, d.modifiers);
    EXPECT_EQ(wheel.edited.appearance.wheel_scale, 0.85F);
    EXPECT_FALSE(wheel.edited.appearance.reduce_motion);
    EXPECT_EQ(wheel.edited.appearance.theme, desktop::Theme::Dark);
    EXPECT_EQ(wheel.edited.appearance.accent, "#00FF00");
    EXPECT_EQ(wheel.edited.output, changed.output);
    EXPECT_EQ(wheel.edited.language, changed.language);

    auto appearance = window_on(SettingsPage::Appearance);
    appearance.edited = changed;
    reset_page_to_defaults(appearance);
    EXPECT_EQ(appearance.edited.appearance.accent, "#FFB400");
    EXPECT_EQ(appearance.edited.appearance.theme, d.appearance.theme);
    EXPECT_EQ(appearance.edited.appearance.overlay_style, d.appearance.overlay_style);
    EXPECT_EQ(appearance.edited.appearance.wheel_scale, 1.2F);
    EXPECT_EQ(appearance.edited.trigger, changed.trigger);

    auto saving = window_on(SettingsPage::Saving);
    saving.edited = changed;
    reset_page_to_defaults(saving);
    EXPECT_EQ(saving.edited.output, d.output);
    EXPECT_EQ(saving.edited.appearance, changed.appearance);

    auto general = window_on(SettingsPage::General);
    general.edited = changed;
    reset_page_to_defaults(general);
    EXPECT_EQ(general.edited.language, d.language);
    EXPECT_TRUE(general.edited.launch_at_login);
    EXPECT_TRUE(general.edited.check_updates);
    EXPECT_FALSE(general.edited.auto_install_updates);
    EXPECT_EQ(general.edited.trigger, changed.trigger);

    // Pages without the button change nothing; every page at its defaults stays as it is.
    for (const SettingsPage page : SETTINGS_PAGES) {
        auto window = window_on(page);
        window.edited = page_has_reset(page) ? d : changed;
        window.saved = window.edited;
        reset_page_to_defaults(window);
        EXPECT_EQ(window.edited, window.saved) << static_cast<int>(page);
    }
}

// The login item is registered as soon as General's reset turns it on, and left alone when the
// reset does not change it.
TEST(ResetToDefaults, GeneralRegistersTheLoginItemAtOnce) {
    std::vector<LoginCall> calls;
    auto window = window_on(SettingsPage::General, &calls);
    window.edited.launch_at_login = false;
    reset_page_to_defaults(window);
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_TRUE(calls[0].enable);
    EXPECT_EQ(calls[0].executable, fs::path("/opt/quintavel/quintavel"));
    reset_page_to_defaults(window);
    EXPECT_EQ(calls.size(), 1U);
}

TEST(ResetToDefaults, OnlyFourPagesHaveTheButton) {
    std::vector<SettingsPage> with;
    for (const SettingsPage page : SETTINGS_PAGES)
        if (page_has_reset(page)) with.push_back(page);
    EXPECT_EQ(with, (std::vector<SettingsPage>{SettingsPage::General, SettingsPage::Wheel, SettingsPage::Appearance,
                                               SettingsPage::Saving}));
}

// One frame of the page body in a window-less GUI for every page, with both notices and a
// "Saved" mark: nothing in it throws or trips the GUI's checks, and it stays within the column.
TEST(PageBody, DrawsEveryPageWithItsNotices) {
    quintavel::testing::HeadlessGui gui(800, 640);
    for (const SettingsPage page : SETTINGS_PAGES) {
        auto window = window_on(page);
        window.load_error = "/home/u/settings.toml: bad. Changes are not saved until it is fixed.";
        window.error_text = "cannot write `/tmp/x`: denied";
        window.save_error = "no configuration directory";
        window.saved_at = std::chrono::steady_clock::now();
        // A notice inside a card (the Updates section's).
        window.update.value = UpdateCheckFailedState{};
        window.palette = ui::resolve_palette(desktop::default_appearance(), [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 640));
        ImGui::Begin("central");
        page_column(window, window.palette, UiLanguage::English);
        const float right = ImGui::GetItemRectMax().x;
        ImGui::End();
        ImGui::Render();
        EXPECT_LE(right, 600.0F) << static_cast<int>(page);
    }
}

// Every page in Japanese, in a narrow and a wide window: all that is drawn stays inside the page's
// column, and no line of text starts with closing punctuation (a line may not break before it).
TEST(PageBody, JapanesePagesWrapInsideTheirColumn) {
    quintavel::testing::HeadlessGui gui(800, 640);
    const std::vector<std::string> closing = {"。", "、", "，", "．", "）", "」", "』", "】", "〕", "》", "〉", "！", "？", "：", "；"};
    for (const SettingsPage page : SETTINGS_PAGES) {
        for (const float width : {440.0F, 600.0F}) {
            const std::string label = std::to_string(static_cast<int>(page)) + " at " + std::to_string(width);
            auto window = window_on(page);
            window.edited.language = desktop::LanguageChoice::Ja;
            window.palette = ui::resolve_palette(desktop::default_appearance(), [](std::string_view) {
                return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
            });
            float right = 0.0F;
            float widest = 0.0F;
            std::string logged;
            // The second frame draws with the row heights the first one found.
            for (int frame = 0; frame < 2; ++frame) {
                ImGui::NewFrame();
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(width, 640));
                ImGui::Begin("central", nullptr, ImGuiWindowFlags_NoDecoration);
                right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
                const int first_vertex = ImGui::GetWindowDrawList()->VtxBuffer.Size;
                ImGui::LogToBuffer();
                page_column(window, window.palette, UiLanguage::Japanese);
                logged = GImGui->LogBuffer.c_str();
                ImGui::LogFinish();
                widest = 0.0F;
                const ImDrawList* painter = ImGui::GetWindowDrawList();
                for (int i = first_vertex; i < painter->VtxBuffer.Size; ++i)
                    widest = std::max(widest, painter->VtxBuffer[i].pos.x);
                ImGui::End();
                ImGui::Render();
            }
            EXPECT_LE(widest, right + 1.5F) << label;
            std::istringstream lines(logged);
            for (std::string line; std::getline(lines, line);) {
                const auto start = line.find_first_not_of(' ');
                if (start == std::string::npos) continue;
                for (const std::string& mark : closing)
                    EXPECT_NE(line.compare(start, mark.size(), mark), 0) << label << ": " << line;
            }
        }
    }
}

// The Wheel page has no card about a macOS window arrangement: nothing asks for it.
TEST(PageBody, WheelPageLeavesOutTheWindowArrangementCard) {
    quintavel::testing::HeadlessGui gui(800, 640);
    auto window = window_on(SettingsPage::Wheel);
    int asked = 0;
    window.services.stage_manager_output = [&] {
        ++asked;
        return std::optional<std::string>("1");
    };
    window.palette = ui::resolve_palette(desktop::default_appearance(), [](std::string_view) {
        return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
    });
    ImGui::NewFrame();
    ImGui::SetNextWindowSize(ImVec2(600, 640));
    ImGui::Begin("central");
    page_column(window, window.palette, UiLanguage::English);
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(window.stage_manager, 2);
}

}  // namespace
}  // namespace quintavel::settings_window

namespace quintavel::settings_window {
namespace {

// A notice keeps its text inside its box, also a Japanese one without blanks, and a word in back
// quotes is set apart without the quotes being drawn.
TEST(NoticeBox, TextStaysInsideTheBox) {
    quintavel::testing::HeadlessGui gui(800, 640);
    const ui::Palette palette = ui::resolve_palette(desktop::default_appearance(), [](std::string_view) {
        return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
    });
    for (const std::string& text :
         {std::string("確認できませんでした：インターネットに接続されていないか、サーバが応答しません。もう一度お試しください。"),
          std::string("Could not write `/home/someone/a-rather-long-folder-name/settings.toml`: the disk is full and "
                      "nothing was changed.")}) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(320, 640));
        ImGui::Begin("notice", nullptr, ImGuiWindowFlags_NoDecoration);
        const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
        const ImDrawList* painter = ImGui::GetWindowDrawList();
        const int before = painter->VtxBuffer.Size;
        (void)notice_box(palette, NoticeKind::Problem, text, std::string_view("Try again"));
        float widest = 0;
        for (int i = before; i < painter->VtxBuffer.Size; ++i) widest = std::max(widest, painter->VtxBuffer[i].pos.x);
        ImGui::End();
        ImGui::Render();
        EXPECT_LE(widest, right + 1.5F) << text;  // the outline's smoothed edge
    }
}

}  // namespace
}  // namespace quintavel::settings_window
