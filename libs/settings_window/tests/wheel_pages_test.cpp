// The Wheel page's and the Saving page's cards in a GUI context without a window: the ring keys
// stay different, the size slider stores whole steps, an unoffered mode is shown as the first
// offered one and a cancelled folder picker keeps the location.
#include "headless_gui.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/settings_window/wheel_pages.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/wheel_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quintavel::settings_window {
namespace {

using desktop::ModifierKey;

class WheelPages : public ::testing::Test {
protected:
    void SetUp() override {
        palette_ = ui::resolve_palette(desktop::Appearance{}, [](std::string_view) {
            return desktop::GlobalDefault{desktop::GlobalDefault::Kind::Failed, {}};
        });
    }

    // One frame; the text the widgets wrote with the toolkit's text calls.
    std::string frame(const std::function<void()>& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 500));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer();
        top_ = ImGui::GetCursorScreenPos();
        body();
        std::string logged = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return logged;
    }

    void click_at(ImVec2 point, const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = point;
        for (bool down : {false, true, false}) {
            io.MouseDown[0] = down;
            frame(body);
        }
        io.MousePos = ImVec2(-100, -100);
        frame(body);
    }

    // The vertical middle of radio row `index` of a card that opens with 10 points of space.
    float radio_middle(const std::vector<std::string_view>& labels, std::size_t index) const {
        float y = top_.y + 10.0F;
        for (std::size_t i = 0;; ++i) {
            const float line = ui::font_for(ui::FontFamily::Proportional, 14)
                                   ->CalcTextSizeA(14, FLT_MAX, 0, labels[i].data(), labels[i].data() + labels[i].size())
                                   .y;
            const float height = std::max(line, 20.0F) + 12.0F;
            if (i == index) return y + height / 2;
            y += height + ImGui::GetStyle().ItemSpacing.y;
        }
    }

    testing::HeadlessGui gui_{600, 500};
    ui::Palette palette_;
    ImVec2 top_;
};

TEST_F(WheelPages, GivingARingAnotherRingsKeySwapsThem) {
    struct Case {
        const char* name;
        int ring;
        ModifierKey key;
        desktop::Modifiers expected;
    };
    const desktop::Modifiers start{ModifierKey::Shift, ModifierKey::Cmd, ModifierKey::Ctrl};
    const std::vector<Case> cases = {
        {"tools takes convert's key", 1, ModifierKey::Shift, {ModifierKey::Cmd, ModifierKey::Shift, ModifierKey::Ctrl}},
        {"actions takes tools' key", 2, ModifierKey::Cmd, {ModifierKey::Shift, ModifierKey::Ctrl, ModifierKey::Cmd}},
        {"a free key", 0, ModifierKey::Alt, {ModifierKey::Alt, ModifierKey::Cmd, ModifierKey::Ctrl}},
        {"the ring's own key", 1, ModifierKey::Cmd, start},
        {"no such ring", 3, ModifierKey::Shift, start},
    };
    for (const Case& c : cases) {
        desktop::Modifiers modifiers = start;
        assign_ring_key(modifiers, c.ring, c.key);
        EXPECT_EQ(modifiers, c.expected) << c.name;
    }
}

TEST_F(WheelPages, ClickingASegmentGivesTheRingItsKey) {
    desktop::Modifiers modifiers;  // shift, cmd (Ctrl here), ctrl (Alt here)
    ImVec2 origin;
    const auto row = [&] {
        origin = ImGui::GetCursorScreenPos();
        ring_key_row(palette_, 1, RING_KEY_ORDER, modifiers);
    };
    frame(row);
    const auto segment_width = [](ModifierKey key) {
        const std::string_view label = ui::modifier_key_name(key);
        return ui::font_for(ui::FontFamily::Bold, 13)->CalcTextSizeA(13, FLT_MAX, 0, label.data(), label.data() + label.size()).x +
               28.0F;
    };
    EXPECT_FLOAT_EQ(ring_key_row_width(RING_KEY_ORDER),
                    6.0F + segment_width(ModifierKey::Shift) + segment_width(ModifierKey::Cmd) +
                        segment_width(ModifierKey::Ctrl) + segment_width(ModifierKey::Alt));
    // The first segment (Shift) belongs to Convert: Tools takes it, Convert takes Tools' key.
    click_at(ImVec2(origin.x + 3 + segment_width(ModifierKey::Shift) / 2, origin.y + 18), row);
    EXPECT_EQ(modifiers, (desktop::Modifiers{ModifierKey::Cmd, ModifierKey::Shift, ModifierKey::Ctrl}));
    // The selected segment again: nothing changes.
    click_at(ImVec2(origin.x + 3 + segment_width(ModifierKey::Shift) / 2, origin.y + 18), row);
    EXPECT_EQ(modifiers, (desktop::Modifiers{ModifierKey::Cmd, ModifierKey::Shift, ModifierKey::Ctrl}));
}

TEST_F(WheelPages, SizeIsAlwaysAWholeStepWithinRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float percent : {75.0F, 150.0F, 87.4F, 87.6F, 112.5F, 10.0F, 400.0F, -5.0F, nan, inf, -inf}) {
        const float scale = wheel_scale_from_percent(percent);
        EXPECT_GE(scale, 0.75F) << percent;
        EXPECT_LE(scale, 1.5F) << percent;
        EXPECT_NEAR(scale * 20.0F, std::round(scale * 20.0F), 1e-4) << percent;
    }
    EXPECT_FLOAT_EQ(wheel_scale_from_percent(87.4F), 0.85F);
    EXPECT_FLOAT_EQ(wheel_scale_from_percent(400.0F), 1.5F);

    // Dragging the slider anywhere along it, and past both its ends.
    float scale = 0.85F;
    bool reduce_motion = false;
    const auto card = [&] { wheel_size_card(palette_, desktop::UiLanguage::English, scale, reduce_motion); };
    frame(card);
    const float right = 600.0F - ImGui::GetStyle().WindowPadding.x;
    const float middle = top_.y + 23.0F;
    for (float x = right - 230.0F; x <= right; x += 13.0F) {
        click_at(ImVec2(x, middle), card);
        EXPECT_GE(scale, 0.75F) << x;
        EXPECT_LE(scale, 1.5F) << x;
        EXPECT_NEAR(scale * 20.0F, std::round(scale * 20.0F), 1e-4) << x;
    }
    click_at(ImVec2(right - 199.0F, middle), card);
    EXPECT_FLOAT_EQ(scale, 0.75F);
    click_at(ImVec2(right - 1.0F, middle), card);
    EXPECT_FLOAT_EQ(scale, 1.5F);

    // A drag from the middle toward the right, frame by frame, every stored value a whole step.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(right - 120.0F, middle);
    frame(card);
    io.MouseDown[0] = true;
    for (float x = right - 120.0F; x <= right - 40.0F; x += 7.0F) {
        io.MousePos = ImVec2(x, middle);
        frame(card);
        EXPECT_NEAR(scale * 20.0F, std::round(scale * 20.0F), 1e-4) << x;
    }
    io.MouseDown[0] = false;
    frame(card);
    EXPECT_GT(scale, 1.1F);
    EXPECT_LT(scale, 1.5F);
}

TEST_F(WheelPages, ScreenEdgeIsShownAndStoredAsKeyWhileDragging) {
    desktop::TriggerMode mode = desktop::TriggerMode::ScreenEdge;
    const std::string text = frame([&] { wheel_opening_card(palette_, desktop::UiLanguage::English, mode); });
    EXPECT_EQ(mode, desktop::TriggerMode::Modifier);
    EXPECT_NE(text.find(ui::catalogue_message(desktop::UiLanguage::English, ui::MessageId::DragFileThenTap)), std::string::npos) << text;

    // "Manual" (the third row) is chosen by a click, and the note goes.
    const std::vector<std::string_view> labels = {"Key while dragging", "On drag start", "Manual"};
    const auto card = [&] { wheel_opening_card(palette_, desktop::UiLanguage::English, mode); };
    click_at(ImVec2(100, radio_middle(labels, 2)), card);
    EXPECT_EQ(mode, desktop::TriggerMode::Manual);
    EXPECT_EQ(frame(card).find(ui::catalogue_message(desktop::UiLanguage::English, ui::MessageId::DragFileThenTap)), std::string::npos);
}

// The folder's path on the Saving page is drawn at 12.5 points and keeps its hyphens: the hyphen is
// a glyph made for that size whose bitmap has ink, and the three hyphens of `my-files/2024-05-01`
// are drawn with it at its own size (not a glyph of another size scaled down).
TEST_F(WheelPages, FolderPathKeepsItsHyphensAtTwelveAndAHalfPoints) {
    std::optional<std::filesystem::path> folder = std::filesystem::path("my-files/2024-05-01");
    for (int i = 0; i < 2; ++i) frame([&] { output_folder_row(palette_, desktop::UiLanguage::English, folder, {}); });

    ImFont* font = ui::font_for(ui::FontFamily::Proportional, 12.5F);
    ASSERT_NE(font, nullptr);
    ImFontBaked* baked = font->GetFontBaked(12.5F);
    ASSERT_NE(baked, nullptr);
    // The GUI makes glyphs at whole pixel sizes: those of 12.5 points are made at 13.
    EXPECT_FLOAT_EQ(baked->Size, std::round(12.5F));
    const ImFontGlyph* dash = baked->FindGlyphNoFallback('-');
    ASSERT_NE(dash, nullptr);
    ASSERT_TRUE(dash->Visible);

    // The bitmap: a row with a texel of solid ink and ink worth more than a pixel and a half.
    ImTextureData* texture = font->OwnerAtlas->TexData;
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->Pixels, nullptr);
    const int x0 = static_cast<int>(std::lround(dash->U0 * static_cast<float>(texture->Width)));
    const int x1 = static_cast<int>(std::lround(dash->U1 * static_cast<float>(texture->Width)));
    const int y0 = static_cast<int>(std::lround(dash->V0 * static_cast<float>(texture->Height)));
    const int y1 = static_cast<int>(std::lround(dash->V1 * static_cast<float>(texture->Height)));
    ASSERT_GE(x1 - x0, 2);
    ASSERT_GE(y1 - y0, 1);
    const int alpha_at = texture->Format == ImTextureFormat_RGBA32 ? 3 : 0;
    int darkest = 0;
    int most_ink = 0;
    for (int y = y0; y < y1; ++y) {
        int ink = 0;
        for (int x = x0; x < x1; ++x) {
            const int alpha = static_cast<const unsigned char*>(texture->GetPixelsAt(x, y))[alpha_at];
            darkest = std::max(darkest, alpha);
            ink += alpha;
        }
        most_ink = std::max(most_ink, ink);
    }
    EXPECT_GE(darkest, 160) << "a texel of the hyphen is solid ink";
    EXPECT_GE(most_ink, 255 * 3 / 2) << "a row of the hyphen holds ink worth a pixel and a half";

    // The drawn quads of the hyphen: their top-left corners carry the glyph's first texture
    // coordinates, their bottom-right ones the last, one texel a pixel apart.
    std::vector<ImVec2> tops;
    std::vector<ImVec2> bottoms;
    const ImDrawData* drawn = ImGui::GetDrawData();
    for (int list = 0; list < drawn->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : drawn->CmdLists[list]->VtxBuffer) {
            if (vertex.uv.x == dash->U0 && vertex.uv.y == dash->V0) tops.push_back(vertex.pos);
            if (vertex.uv.x == dash->U1 && vertex.uv.y == dash->V1) bottoms.push_back(vertex.pos);
        }
    }
    ASSERT_EQ(tops.size(), 3U) << "each hyphen of the path";
    ASSERT_EQ(bottoms.size(), 3U);
    for (std::size_t i = 0; i < tops.size(); ++i) {
        EXPECT_NEAR(bottoms[i].x - tops[i].x, static_cast<float>(x1 - x0), 0.01F);
        EXPECT_NEAR(bottoms[i].y - tops[i].y, static_cast<float>(y1 - y0), 0.01F);
    }
}

TEST_F(WheelPages, ChoosingAFolderWithoutOneAsksForIt) {
    const std::vector<std::string_view> labels = {"Next to the original", "Always in a folder"};
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> folder_before;
        std::optional<std::filesystem::path> picked;
        int pickers_expected;
        desktop::Output expected;
    };
    const std::vector<Case> cases = {
        {"cancelled", std::nullopt, std::nullopt, 1, desktop::Output{desktop::OutputLocation::NextToSource, std::nullopt}},
        {"picked", std::nullopt, "/srv/out", 1, desktop::Output{desktop::OutputLocation::Folder, "/srv/out"}},
        {"folder kept", "/home/me/out", "/elsewhere", 0, desktop::Output{desktop::OutputLocation::Folder, "/home/me/out"}},
    };
    for (const Case& c : cases) {
        desktop::Output output{desktop::OutputLocation::NextToSource, c.folder_before};
        int pickers = 0;
        const FolderPicker picker = [&](const std::optional<std::filesystem::path>&) {
            ++pickers;
            return c.picked;
        };
        const auto card = [&] { output_location_card(palette_, desktop::UiLanguage::English, output, picker); };
        frame(card);
        click_at(ImVec2(100, radio_middle(labels, 1)), card);
        EXPECT_EQ(pickers, c.pickers_expected) << c.name;
        EXPECT_EQ(output, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quintavel::settings_window
