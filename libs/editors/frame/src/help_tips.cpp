// The help panel of the editor windows.
#include "quintavel/editors/help_tips.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>

#include <imgui.h>

#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// The three steps shown for an editor without steps of its own.
constexpr std::array<ui::MessageId, 3> GENERAL_STEPS = {ui::MessageId::DropFileOnWheelCtrl, ui::MessageId::AdjustSettingsPictureAbove,
                                                       ui::MessageId::PressSaveCopyAppears};

// The text lookups below take this prefixed key, so a tool "crop" is looked up as "edit.crop". The
// picture lookup takes the bare tool name.
std::string operation_id(std::string_view tool) { return "edit." + std::string(tool); }

// Submits an empty item of no width. ImGui adds its own vertical item spacing around it, so the
// visible gap is larger than `points`.
void add_space(float points) { ImGui::Dummy(ImVec2(0.0F, points)); }


// A 22-point marker, 10 points of space and the wrapped text at 14 points.
void marker_row(const ui::Palette& palette, std::string_view text, const auto& paint_marker) {
    // Read before the Dummy, which moves the cursor on. The marker is painted relative to this
    // corner.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Painting on the draw list takes up no layout space, so this empty item reserves the marker's
    // square and gives SameLine something to follow.
    ImGui::Dummy(ImVec2(22.0F, 22.0F));
    paint_marker(ImGui::GetWindowDrawList(), ImVec2(origin.x + 11.0F, origin.y + 11.0F));
    // The explicit 10 replaces the style's horizontal spacing, so the gap stays the same under any
    // style.
    ImGui::SameLine(0.0F, 10.0F);
    ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, text);
}

void feature_row(const ui::Palette& palette, std::string_view text) {
    marker_row(palette, text, [&](ImDrawList* painter, ImVec2 centre) {
        painter->AddCircleFilled(centre, 9.0F, ui::to_imgui(palette.success), 24);
        // Offsets from the centre in drawing order: the left end, the low corner, then the upper
        // right end. Screen y grows downwards, so the corner at +3.0 is the lowest point.
        const std::array<ImVec2, 3> check = {ImVec2(centre.x - 4.0F, centre.y + 0.2F), ImVec2(centre.x - 1.2F, centre.y + 3.0F),
                                             ImVec2(centre.x + 4.2F, centre.y - 2.8F)};
        painter->AddPolyline(check.data(), static_cast<int>(check.size()), IM_COL32_WHITE, ImDrawFlags_None, 2.0F);
    });
}

// `number` is printed as given, so callers pass the index plus one to start at 1.
void step_row(const ui::Palette& palette, std::size_t number, std::string_view text) {
    marker_row(palette, text, [&](ImDrawList* painter, ImVec2 centre) {
        painter->AddCircleFilled(centre, 11.0F, ui::to_imgui(palette.accent), 24);
        const std::string digits = std::to_string(number);
        ImFont* font = ui::font_for(ui::FontFamily::Bold, 12.5F);
        // Measured without a width limit or wrapping, in the font and size used for drawing.
        // Digits 8 points wide therefore start 4 points left of the centre.
        const ImVec2 size = font->CalcTextSizeA(12.5F, FLT_MAX, 0.0F, digits.c_str());
        painter->AddText(font, 12.5F, ImVec2(centre.x - size.x * 0.5F, centre.y - size.y * 0.5F),
                         ui::to_imgui(palette.on_accent), digits.c_str());
    });
}

// Lays out the scrolling part from top to bottom: picture, name and description, features, steps.
// The first three are optional and take no room of their own when their lookup finds nothing; the
// steps always appear, because the general ones stand in.
void help_content(std::string_view tool, const ui::Palette& palette, UiLanguage language) {
    if (const auto picture = ui::editor_icon(tool, palette.dark)) {
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // Reserves the picture's area at the cursor saved in `min`; the image is then painted into
        // that same rectangle.
        ImGui::Dummy(ImVec2(HELP_PANEL_WIDTH, 262.0F));
        ImGui::GetWindowDrawList()->AddImageRounded(*picture, min, ImVec2(min.x + HELP_PANEL_WIDTH, min.y + 262.0F),
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 12.0F);
    }
    add_space(12.0F);
    const std::string id = operation_id(tool);
    if (const auto texts = ui::editor_texts(language, id)) {
        ui::wrapped_text(ui::FontFamily::Bold, 20.0F, palette.text, texts->name);
        ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text_muted, texts->description);
    }
    const auto features = ui::editor_features(language, id);
    // The gap above the list is inside the test too, so an editor without features leaves no
    // double space before the steps heading.
    if (!features.empty()) {
        add_space(14.0F);
        for (const std::string_view feature : features) {
            feature_row(palette, feature);
            add_space(6.0F);
        }
    }
    add_space(16.0F);
    ui::wrapped_text(ui::FontFamily::Bold, 13.0F, palette.text_muted, help_steps_heading(language));
    add_space(6.0F);
    const auto steps = ui::editor_steps(language, id);
    // The two branches differ in their source: general steps are message ids that must be looked
    // up in the language, while an editor's own steps already arrive as text.
    if (steps.empty()) {
        for (std::size_t i = 0; i < GENERAL_STEPS.size(); ++i) {
            step_row(palette, i + 1, ui::mac_key_names(ui::catalogue_message(language, GENERAL_STEPS[i])));
            add_space(6.0F);
        }
    } else {
        for (std::size_t i = 0; i < steps.size(); ++i) {
            step_row(palette, i + 1, ui::mac_key_names(steps[i]));
            add_space(6.0F);
        }
    }
}

// The close button: at least 110 x 32, accent fill, its label bold in the on-accent colour.
bool help_footer(const ui::Palette& palette, UiLanguage language) {
    // Copied into a string because ImGui::Button reads up to a terminating zero, which a
    // string_view does not promise.
    const std::string label(help_close_text(language));
    const ImVec4 fill = ui::to_imgui_vec(palette.accent);
    // One fill for the normal, hovered and pressed states, so the button keeps its colour under
    // the pointer.
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.on_accent));
    bool clicked = false;
    {
        // The font has to be active both for measuring and for drawing, otherwise the computed
        // width would not match the label. The block ends its scope right after the button.
        ui::ScopedFont font(ui::FontFamily::Bold, 14.0F);
        // Label width plus the frame padding on both sides. With a padding of 4, a 70-point label
        // gives 78 and the minimum of 110 wins; a 120-point label gives 128.
        const float text = ImGui::CalcTextSize(label.c_str()).x + 2.0F * ImGui::GetStyle().FramePadding.x;
        clicked = ImGui::Button(label.c_str(), ImVec2(std::max(110.0F, text), 32.0F));
    }
    // Must equal the number of PushStyleColor calls above, or the colour stack is left unbalanced
    // for whatever is drawn next.
    ImGui::PopStyleColor(4);
    return clicked;
}

}  // namespace

// Applies the same fallback as the panel: an editor without its own steps counts the general ones,
// which makes 3. The count is taken from the English steps.
std::size_t editor_help_step_count(std::string_view tool) {
    const auto steps = ui::editor_steps(UiLanguage::English, operation_id(tool));
    return steps.empty() ? GENERAL_STEPS.size() : steps.size();
}

std::string_view help_steps_heading(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::HowToUseIt));
}

std::string_view help_close_text(UiLanguage language) {
    return ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::GotIt));
}

// Keeps 140 points back for what lies outside the scrolling area, but does not go below 160. A
// content height of 600 gives 460; 250 would give 110 and so becomes 160.
float help_scroll_height(float content_height) { return std::max(content_height - 140.0F, 160.0F); }

bool editor_help_overlay(std::string_view tool, const ui::Palette& palette, UiLanguage language) {
    // Measured before BeginChild, since inside the child these calls would report the child's own
    // region.
    const float content_height = ImGui::GetWindowContentRegionMax().y - ImGui::GetWindowContentRegionMin().y;
    ImGui::PushID("editor-help");
    ImGui::BeginGroup();
    // The return value is ignored on purpose: ImGui requires EndChild whether or not the child is
    // visible.
    ImGui::BeginChild("help-content", ImVec2(HELP_PANEL_WIDTH, help_scroll_height(content_height)), false,
                      ImGuiWindowFlags_NoBackground);
    help_content(tool, palette, language);
    ImGui::EndChild();
    add_space(12.0F);
    // Drawn after EndChild, so the button stays in place while the content scrolls. The result is
    // true in the frame of the click, and hiding the panel is left to the caller.
    const bool close = help_footer(palette, language);
    ImGui::EndGroup();
    ImGui::PopID();
    return close;
}

}  // namespace quintavel::editors
