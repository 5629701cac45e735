// The help content and the help panel in a GUI context without a window.
#include "headless_gui.hpp"
#include "quintavel/settings_window/help.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"
#include "quintavel/ui/wheel_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <string_view>
#include <string>

namespace quintavel::settings_window {
namespace {

// Draws the help content without a real window and checks the layout, text and clicks that come
// out. The fixture holds one headless GUI and one settings window per test. `frame` draws a body
// in a window at the screen's origin, returns the text it logged and leaves the content's top left
// corner in `origin_`. Layout tests read the cursor inside the body, while the click test needs
// `origin_` from an earlier frame before it can place the mouse.
class Help : public ::testing::Test {
protected:
    void SetUp() override {
        // Every lookup of a global default is answered with Failed, so the palette does not depend
        // on the settings of the desktop that runs the tests.
        window_.palette = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    std::string frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 900));
        ImGui::Begin("help", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer();
        origin_ = ImGui::GetCursorScreenPos();
        body();
        // The text must be copied here: `LogFinish` clears the buffer.
        std::string logged = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return logged;
    }

    // Declared before `window_`, so it is built first and destroyed last. The size matches the
    // window that `frame` lays out.
    testing::HeadlessGui gui_{700, 900};
    SettingsWindow window_;
    ImVec2 origin_;
};

TEST_F(Help, PanelWidthIsHeldBetween240And600) {
    struct Case {
        float panel;
        float content;
    };
    // The content is the panel's width less 48, then held to the range: 600 gives 552 and 648 just
    // reaches 600, while 250 would give 202 and is raised to 240.
    for (const Case c : {Case{600, 552}, Case{250, 240}, Case{100, 240}, Case{648, 600}, Case{2000, 600}})
        EXPECT_FLOAT_EQ(help_panel_width(c.panel), c.content) << c.panel;
}

TEST_F(Help, ScrollAreaIsAtLeast160High) {
    const auto advance = [&](float panel_height) {
        float used = 0;
        frame([&] {
            const float top = ImGui::GetCursorScreenPos().y;
            help_panel_content(window_, window_.palette, desktop::UiLanguage::English, ImVec2(600, panel_height));
            used = ImGui::GetCursorScreenPos().y - top;
        });
        return used;
    };
    // The scroll area gets the panel's height less 130. A height of 290 leaves exactly 160, and
    // 200 would leave 70 and is raised to 160, so both panels advance the cursor equally.
    EXPECT_FLOAT_EQ(advance(200), advance(290));  // both held at 160
    EXPECT_FLOAT_EQ(advance(500) - advance(400), 100);
    EXPECT_FLOAT_EQ(advance(400) - advance(200), 110);  // 270 against 160
}

TEST_F(Help, SecondStepNamesTheConvertKeyOfTheSettings) {
    const std::string_view step = ui::catalogue_message(desktop::UiLanguage::English, ui::MessageId::KeepHoldingTapN);
    const auto expected = [&](desktop::ModifierKey key) {
        std::string text(step);
        // The 3 is the length of "{n}". A message without the placeholder makes `replace` throw,
        // which fails the test.
        text.replace(text.find("{n}"), 3, ui::modifier_key_name(key));
        return text;
    };
    for (const auto key : {desktop::ModifierKey::Alt, desktop::ModifierKey::Shift, desktop::ModifierKey::Cmd}) {
        window_.edited.modifiers.convert = key;
        const std::string text =
            frame([&] { help_content(window_, window_.palette, desktop::UiLanguage::English); });
        EXPECT_NE(text.find(expected(key)), std::string::npos) << text;
        EXPECT_EQ(text.find("{n}"), std::string::npos);
    }
    // The Option key of the settings is this keyboard's Super key.
    EXPECT_EQ(ui::modifier_key_name(desktop::ModifierKey::Alt), "Super");
}

// The "Editors" card shows the pictures the Editors page shows: each of its editors is an editor
// of the catalogue with a stored picture in both variants (which the card draws where a renderer
// makes textures; the window-less GUI here draws the icon in its place).
TEST_F(Help, EditorsCardShowsEditorsWithPictures) {
    EXPECT_EQ(HELP_EDITORS, (std::array<std::string_view, 3>{"crop", "trim_video", "annotate"}));
    for (const std::string_view tool : HELP_EDITORS) {
        bool listed = false;
        for (const auto& row : engine::OPERATIONS) {
            const engine::EditorSpec* spec = row.kind.editor();
            if (spec != nullptr && spec->editor == tool) listed = true;
        }
        EXPECT_TRUE(listed) << tool;
        for (const bool dark : {false, true}) {
            const auto jpeg = ui::editor_picture_jpeg(tool, dark);
            ASSERT_TRUE(jpeg.has_value()) << tool << (dark ? " dark" : " light");
            EXPECT_FALSE(jpeg->empty()) << tool;
        }
    }
    (void)frame([&] { help_content(window_, window_.palette, desktop::UiLanguage::English); });
}

TEST_F(Help, CloseControlAsksToClose) {
    const ImVec2 panel(600, 700);
    bool asked = false;
    // The panel is called before `|| asked`, so it is drawn in every frame even after it has asked
    // to close; the other order would skip the drawing.
    const auto draw = [&] { asked = help_panel_content(window_, window_.palette, desktop::UiLanguage::English, panel) || asked; };
    frame(draw);
    EXPECT_FALSE(asked);
    const std::string_view title = ui::catalogue_message(desktop::UiLanguage::English, ui::MessageId::Help);
    const float title_height =
        ui::font_for(ui::FontFamily::Bold, 20)->CalcTextSizeA(20, FLT_MAX, 0, title.data(), title.data() + title.size()).y;
    const float header = std::max(title_height, 30.0F);
    // The centre of a 30 wide control that ends 12 before the content's right edge: a panel of 600
    // has 552 of content, so x is 525 from the origin. Vertically it is centred in a header that
    // starts 12 down and is at least 30 high.
    const ImVec2 close(origin_.x + help_panel_width(panel.x) - 12 - 15, origin_.y + 12 + header / 2);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = close;
    // A click takes three frames: the mouse rests on the control, the button goes down, and it is
    // released.
    for (bool down : {false, true, false}) {
        io.MouseDown[0] = down;
        frame(draw);
    }
    EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace quintavel::settings_window
