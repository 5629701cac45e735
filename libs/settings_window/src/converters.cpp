// The Converters card, the notices card and the window-arrangement card.
#include "quintavel/settings_window/converters.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <system_error>

#include <imgui.h>

#include "quintavel/platform/error.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace {

constexpr std::string_view NOTICES_NAME = "THIRD-PARTY-NOTICES.txt";

struct ConverterRow {
    platform::ToolKind tool;
    std::string_view name;
    ui::MessageId description;
};
// The order here is the order on the card. The names are shown as written, while the descriptions
// go through the catalogue.
constexpr std::array<ConverterRow, 3> CONVERTER_ROWS = {{
    {platform::ToolKind::Ffmpeg, "FFmpeg", ui::MessageId::VideoAudioTheirEditors},
    {platform::ToolKind::Ghostscript, "Ghostscript", ui::MessageId::OptionalPDFPicturesPDF},
    {platform::ToolKind::LibreOffice, "LibreOffice", ui::MessageId::OptionalOldDocPpt},
}};

// Gives a view, which need not end in a zero byte, so callers pass both ends to the GUI or make a
// std::string first.
std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

void space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }


// A row 46 points high: the control (drawn by `control`, `control_width` wide) on the left,
// 12 points, the row label in the rest; both centred vertically.
template <class Control>
void leading_control_row(const ui::Palette& palette, std::string_view label, float control_width,
                         float control_height, Control&& control) {
    constexpr float ROW = 46.0F;
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // Centres the control in the 46 points: a control 36 high starts 5 below the top.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (ROW - control_height) * 0.5F));
    control();
    const float label_x = start.x + control_width + 12.0F;
    // Kept at 1 or more because a wrap width of 0 means no wrapping, and the label would then be
    // measured as one long line.
    const float label_width = std::max(1.0F, start.x + width - label_x);
    const float text_height =
        ui::font_for(ui::FontFamily::Proportional, 14.0F)
            ->CalcTextSizeA(14.0F, FLT_MAX, label_width, label.data(), label.data() + label.size())
            .y;
    // A label that wraps to more than 46 points makes the row taller, so the next row does not
    // overlap it.
    const float row_height = std::max(ROW, text_height);
    ImGui::SetCursorScreenPos(ImVec2(label_x, start.y + (row_height - text_height) * 0.5F));
    setting_row_label(palette, label);
    // Reserves the whole row from its start, so the cursor moves made for the control and the
    // label do not affect what comes below.
    ImGui::SetCursorScreenPos(start);
    ImGui::Dummy(ImVec2(width, row_height));
}

}  // namespace

ConverterStatus converter_status(const std::optional<tools::Converters>& converters, platform::ToolKind tool,
                                 UiLanguage language) {
    // No result yet is shown as an ellipsis. It counts as not found, so the card paints it in the
    // muted colour.
    if (!converters) return {"\u2026", false};
    if (const auto path = tools::tool_path(*converters, tool)) {
        // A path may hold bytes that are not valid UTF-8, hence the lossy conversion before it is
        // shown.
        return {std::string(message(language, ui::MessageId::Found)) + " \u00B7 " + platform::utf8_lossy(path->string()), true};
    }
    return {std::string(message(language, ui::MessageId::NotFound)), false};
}

void converters_card(const ui::Palette& palette, const std::optional<tools::Converters>& converters,
                     UiLanguage language) {
    for (const auto& row : CONVERTER_ROWS) {
        space(12.0F);
        wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, row.name);
        space(6.0F);
        // Tightens the lines of one converter to 4 points and keeps the horizontal spacing. The
        // pop has to come before the closing space so that the wider spacing returns between
        // converters.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0F));
        const ConverterStatus status = converter_status(converters, row.tool, language);
        wrapped_text(ui::FontFamily::Proportional, 12.5F, status.found ? palette.success : palette.text_muted,
                     status.text);
        space(2.0F);
        wrapped_text(ui::FontFamily::Proportional, 12.0F, palette.text_muted, message(language, row.description));
        ImGui::PopStyleVar();
        space(12.0F);
    }
}

// Returns the path of the written file, or a message made of the path concerned, a colon and the
// reason. A folder that already exists is not an error.
std::expected<std::filesystem::path, std::string> write_notices_file(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(platform::utf8_lossy(folder.string()) + ": " + error.message());
    const std::filesystem::path path = folder / NOTICES_NAME;
    // Lies in the same folder as the target, since a rename can replace a file only within one
    // file system.
    const std::filesystem::path temporary = folder / (std::string(".") + std::string(NOTICES_NAME) + ".part");
    if (auto written = platform::write_file_atomically(path, notices_text(), temporary); !written) {
        // Clears away a partly written file. The outcome of the removal is ignored, because the
        // error worth showing is that of the write.
        std::filesystem::remove(temporary, error);
        return std::unexpected(platform::utf8_lossy(path.string()) + ": " + platform::core_error_text(written.error()));
    }
    return path;
}

void notices_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    bool clicked = false;
    const std::string_view show = message(language, ui::MessageId::ShowNotices);
    // The row needs the size of the button before drawing it, so the label is measured here with
    // the padding on both sides.
    const float button_width = ImGui::CalcTextSize(show.data(), show.data() + show.size()).x +
                               ImGui::GetStyle().FramePadding.x * 2.0F;
    const float button_height = std::max(30.0F, ImGui::GetFrameHeight());
    leading_control_row(palette, message(language, ui::MessageId::OpenSourceLicenses), button_width, button_height,
                        [&] { clicked = ui::plain_button(show).clicked; });
    // The click is acted on once the row is complete; the lambda merely records it.
    if (!clicked) return;
    const auto folder = platform::logs_dir();
    if (!folder) return;
    const auto written = write_notices_file(*folder);
    if (!written) {
        // page_body shows this text above the cards. It has drawn its notices by now, so the
        // message appears with the next frame.
        window.error_text = written.error();
        return;
    }
    // Cleared before the file is opened, so an old message goes away and one set by the opening is
    // kept.
    window.error_text.reset();
    open_or_say_why(window, written->string());
}

// The switch changes `pin_to_pointer` through the reference, while `stage_manager_on` merely
// selects the first sentence of the paragraph.
void stage_manager_card(const ui::Palette& palette, UiLanguage language, bool& pin_to_pointer,
                        bool stage_manager_on) {
    leading_control_row(palette, message(language, ui::MessageId::KeepWheelUnderPointer), 46.0F, 36.0F,
                        [&] { toggle_switch(pin_to_pointer, palette); });
    space(4.0F);
    const std::string paragraph = std::string(message(language, stage_manager_on ? ui::MessageId::StageManagerIsOn : ui::MessageId::StageManagerIsOff)) + " " +
                                  std::string(message(language, ui::MessageId::WithStageManagerMacOS)) + " " + std::string(message(language, ui::MessageId::TurnOffStageManager));
    wrapped_text(ui::FontFamily::Proportional, 12.5F, palette.text_muted, paragraph);
    space(10.0F);
}

void check_stage_manager(SettingsWindow& window) {
    // The value 2 lets the query run, and the query leaves 1 or 0, so later calls return here
    // without asking again.
    if (window.stage_manager != 2) return;
    std::optional<std::string> output;
    if (window.services.stage_manager_output) output = window.services.stage_manager_output();
    // The output is trimmed first, so "1" followed by a line feed counts as on. Other text, no
    // output or no service gives 0.
    window.stage_manager = output && platform::trim_unicode(*output) == "1" ? 1 : 0;
}

}  // namespace quintavel::settings_window
