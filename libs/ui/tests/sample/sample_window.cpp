// A small window of the shell that draws a sample of the shared widgets and icons with the ui,
// bold, icon and Chinese fonts, in the palette's style. With QUINTAVEL_SNAPSHOT set it writes its frame there and ends.
#include <imgui.h>

#include <iostream>
#include <optional>
#include <string>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"
#include "../sample_support.hpp"

namespace {

using namespace quintavel;
using namespace quintavel::ui;

// One object lives as long as the window, and its update draws everything anew each frame.
// Whatever must survive from one frame to the next, such as the selected chip, is therefore kept
// in the fields. The palette is held by value, so it does not depend on the caller's copy.
class SampleWindow : public platform::WindowApp {
public:
    SampleWindow(Palette palette, std::optional<SnapshotRequest> snapshot)
        : palette_(palette), snapshot_(std::move(snapshot)) {}

    void before_frame(platform::WindowFrame& frame) override {
        // The second part of the sample is in Chinese: its face is added before the first frame.
        install_cjk_font(frame, desktop::UiLanguage::Chinese);
    }

    void update(platform::WindowFrame& frame) override {
        set_repaint_signal(frame.repaint_signal());
        testing::clear_to(frame, palette_.window);
        const ImGuiIO& io = ImGui::GetIO();
        // Position and size are set each frame before Begin, so the single ImGui window keeps
        // filling the shell's window when that is resized.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        // Begin reads the padding and border, so both are pushed before it. The PopStyleVar(2)
        // after End must match the number pushed here.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 20));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
        ImGui::Begin("sample", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        {
            // The braces limit the font to this text, as a ScopedFont lasts until the end of its
            // block.
            ScopedFont title(FontFamily::Bold, 24.0F);
            ImGui::TextUnformatted("Quintavel widgets");
        }
        {
            ScopedFont body(FontFamily::Proportional, 14.0F);
            const auto shortcut = mac_key_names(catalogue_message(desktop::UiLanguage::English, MessageId::DragFileThenTap));
            // The wrap position is measured from the window's left edge, and 24 is the horizontal
            // padding: at a width of 640 the text wraps at 616, leaving equal margins.
            ImGui::PushTextWrapPos(io.DisplaySize.x - 24);
            // Both ends of the text are passed, so it is drawn without relying on a terminating
            // null.
            ImGui::TextUnformatted(shortcut.data(), shortcut.data() + shortcut.size());
            ImGui::PopTextWrapPos();
        }
        ImGui::Dummy(ImVec2(0, 6));
        for (int i = 0; i < 3; ++i) {
            if (i > 0) ImGui::SameLine(0, 8);
            // The chips take the first three messages of the catalogue by number, so their titles
            // depend on the order of MessageId.
            const auto title = catalogue_message(desktop::UiLanguage::English, static_cast<MessageId>(i));
            // The chip is drawn before its click is stored, so the highlight catches up in the
            // next frame. If chip 1 is selected and chip 0 is clicked, neither is drawn as
            // selected in that frame.
            if (chip_button(title, ring_ == i, palette_).clicked) ring_ = i;
        }
        ImGui::SameLine(0, 16);
        color_swatch(palette_.accent, true, palette_.text);
        ImGui::SameLine(0, 4);
        color_swatch(Color::rgb(0x00, 0x70, 0xEB), false, palette_.text);
        ImGui::Dummy(ImVec2(0, 4));
        // The results of these buttons are ignored, as the sample only shows how they look.
        filled_button("Report a problem", palette_.accent, palette_.on_accent);
        ImGui::SameLine(0, 8);
        copy_button(palette_, "quintavel-cli mcp", "Copy command", "Copied", true);
        ImGui::SameLine(0, 8);
        filled_button("Remove", palette_.danger, WHITE);
        ImGui::SameLine(0, 8);
        {
            ScopedFont body(FontFamily::Proportional, 14.0F);
            plain_button(catalogue_message(desktop::UiLanguage::English, MessageId::Cancel));
        }
        ImGui::Dummy(ImVec2(0, 4));
        {
            ScopedFont body(FontFamily::Proportional, 14.0F);
            check_status_line("Saved as photo.png", 14.0F, palette_.success);
            // A text with a minus sign, which the sans-serif face may lack.
            const auto loudness = catalogue_message(desktop::UiLanguage::English, MessageId::LoudnessAdvice);
            // Keeps the text up to and including its first full stop. Without one, find returns
            // npos, adding 1 wraps to 0, and an empty line is drawn.
            const auto sentence = loudness.substr(0, loudness.find('.') + 1);
            ImGui::TextUnformatted(sentence.data(), sentence.data() + sentence.size());
        }

        // Every icon of the font, in rows of 17.
        ImGui::Dummy(ImVec2(0, 6));
        // The draw list works in screen coordinates, so the grid starts from the cursor's screen
        // position and not its position in the window.
        const ImVec2 grid = ImGui::GetCursorScreenPos();
        ImDrawList* painter = ImGui::GetWindowDrawList();
        for (std::size_t i = 0; i < ICON_COUNT; ++i) {
            // x and y are the centre of a cell, with cells 34 apart. Icon 20 is in column 3 of row
            // 1, so its centre lies 118 right of and 50 below the grid's corner.
            const float x = grid.x + 16.0F + static_cast<float>(i % 17) * 34.0F;
            const float y = grid.y + 16.0F + static_cast<float>(i / 17) * 34.0F;
            painter->AddRectFilled(ImVec2(x - 15, y - 15), ImVec2(x + 15, y + 15), to_imgui(palette_.card), 8.0F);
            // The cast relies on icons being numbered from 0 without gaps. Every fifth one takes
            // the accent, so both colours can be judged.
            paint_icon(painter, static_cast<Icon>(i), i % 5 == 0 ? palette_.accent : palette_.text, x, y, 20.0F);
        }
        // Drawing through the painter does not move the layout cursor, so the space is reserved
        // here. Four rows hold up to 68 icons; a larger font needs more height, or the text below
        // would overlap them.
        ImGui::Dummy(ImVec2(17 * 34.0F, 4 * 34.0F));

        // The Chinese line: ring titles and an editor's name in the Chinese face.
        {
            ScopedFont body(FontFamily::Proportional, 16.0F);
            // An editor may have no texts, so the result is tested before its description is used
            // and an empty string stands in.
            const auto speed = editor_texts(desktop::UiLanguage::Chinese, "edit.speed");
            const auto zh = desktop::UiLanguage::Chinese;
            // The pieces are joined in an owned string, which also gives c_str() a terminated text
            // to draw.
            const std::string line = std::string(menu_labels(desktop::LanguageChoice::Zh).settings) + "  " +
                                     std::string(catalogue_message(zh, MessageId::Convert)) + " · " +
                                     std::string(catalogue_message(zh, MessageId::Tools)) + " · " +
                                     std::string(catalogue_message(zh, MessageId::Actions)) + "  " +
                                     std::string(speed ? speed->description : "");
            ImGui::TextUnformatted(line.c_str());
            const auto keys = mac_key_names(catalogue_message(zh, MessageId::DragFileThenTap));
            ImGui::TextUnformatted(keys.data(), keys.data() + keys.size());
            // Editor titles with characters past the toolkit's common Chinese set (视频, 音频), and a
            // Japanese one.
            const std::string media = std::string(catalogue_message(zh, MessageId::TrimVideo)) + " · " +
                                      std::string(catalogue_message(zh, MessageId::KeepAudio)) + " · " +
                                      std::string(catalogue_message(zh, MessageId::AudioVisualizer)) + "  " +
                                      std::string(catalogue_message(desktop::UiLanguage::Japanese, MessageId::TrimVideo)) + " · " +
                                      std::string(catalogue_message(desktop::UiLanguage::Japanese, MessageId::Sharpness));
            ImGui::TextUnformatted(media.c_str());
        }
        ImGui::End();
        ImGui::PopStyleVar(2);

        // Comes after End, when all the widgets of this frame have been submitted, so a captured
        // frame is complete.
        testing::capture_third_frame(snapshot_, frames_, frame);
    }

private:
    Palette palette_;
    std::optional<SnapshotRequest> snapshot_;
    // Starts with the middle of the three chips selected.
    int ring_ = 1;
    int frames_ = 0;
};

}  // namespace

int main() {
    // The snapshot request is read first because the choice of palette takes it into account.
    auto snapshot = snapshot_from_env();
    const Palette palette = testing::sample_palette(snapshot);
    platform::WindowOptions options;
    options.title = "Quintavel widgets";
    options.app_id = "quintavel-sample";
    options.width = 640;
    options.height = 480;
    // The lambda refers to main's locals, which stay alive while run_sample runs. It applies the
    // style just before creating the window object, so the first update already draws with it.
    return testing::run_sample(options, "sample window", [&]() -> std::unique_ptr<platform::WindowApp> {
        apply_palette_style(palette);
        return std::make_unique<SampleWindow>(palette, snapshot);
    });
}
