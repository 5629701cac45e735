// The help content and the help panel.
#include "quintavel/settings_window/help.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/settings_window/report.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/wheel.hpp"
#include "quintavel/ui/wheel_frame.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace {

// What each ring holds, in ring order.
constexpr std::array<ui::MessageId, 3> RING_NOTES = {ui::MessageId::FormatsPNGJPGMP4, ui::MessageId::EditorsCropTrimCompress,
                                                     ui::MessageId::CopyPathShowFolder};

std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// Measures the text on one line, as the wrap width of 0 turns wrapping off. The end pointer is
// passed, so the view needs no terminating null.
ImVec2 text_extent(ui::FontFamily family, float size, std::string_view text) {
    return ui::font_for(family, size)->CalcTextSizeA(size, FLT_MAX, 0.0F, text.data(), text.data() + text.size());
}

// Narrows the layout's right edge by `inset` points while it lives (wrapping and the available
// width follow it).
class NarrowRight {
public:
    // Keeps the window that is current now, so the destructor restores that same one. The object
    // must be gone before that window's `End` or `EndChild`.
    explicit NarrowRight(float inset) : window_(ImGui::GetCurrentWindow()) {
        saved_work_ = window_->WorkRect.Max.x;
        saved_content_ = window_->ContentRegionRect.Max.x;
        window_->WorkRect.Max.x -= inset;
        window_->ContentRegionRect.Max.x -= inset;
    }
    ~NarrowRight() {
        // Puts back the saved values instead of adding the inset again, so no rounding error
        // builds up. Nested objects unwind in reverse order and each finds the edges it started
        // with.
        window_->WorkRect.Max.x = saved_work_;
        window_->ContentRegionRect.Max.x = saved_content_;
    }
    // A copy would restore the edges a second time, possibly after a later change to them.
    NarrowRight(const NarrowRight&) = delete;
    NarrowRight& operator=(const NarrowRight&) = delete;

private:
    ImGuiWindow* window_;
    float saved_work_ = 0;
    float saved_content_ = 0;
};


void body_text(const ui::Palette& palette, std::string_view text) {
    wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text_muted, text);
}

// 14 points of space, then the content in a frame: card fill, 1-point outline, corner radius 14
// and 18 points of margin on every side; a title (bold, 17 points) opens it when given.
void help_card(const ui::Palette& palette, std::optional<std::string_view> title, const std::function<void()>& content) {
    constexpr float MARGIN = 18.0F;
    add_space(14.0F);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Position and width are taken before the cursor moves and the right edge narrows, because the
    // frame spans the whole width.
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The frame is painted under the content once the content's height is known (a splitter of
    // its own, so content that splits the list too stays correct).
    ImDrawListSplitter splitter;
    splitter.Split(painter, 2);
    // Content goes to channel 1 and the frame later to channel 0. `Merge` puts the channels
    // together in number order, so the frame ends up beneath.
    splitter.SetCurrentChannel(painter, 1);
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + MARGIN, top_left.y + MARGIN));
    // The group makes the content's bounding box available as one item, and keeps each new line at
    // the left margin set by the cursor.
    ImGui::BeginGroup();
    {
        // The cursor gives only the left margin; this gives the right one. Its scope ends before
        // the frame is closed, so the next card has the full width again.
        NarrowRight narrow(MARGIN);
        if (title) {
            wrapped_text(ui::FontFamily::Bold, 17.0F, palette.text, *title);
            add_space(10.0F);
        }
        content();
    }
    ImGui::EndGroup();
    // With the card's top at 200 and content ending at 318, the bottom is 336 and the `Dummy`
    // below is 136 high.
    const float bottom = ImGui::GetItemRectMax().y + MARGIN;
    splitter.SetCurrentChannel(painter, 0);
    const ImVec2 bottom_right(top_left.x + width, bottom);
    painter->AddRectFilled(top_left, bottom_right, ui::to_imgui(palette.card), 14.0F);
    painter->AddRect(top_left, bottom_right, ui::to_imgui(palette.line), 14.0F, 0, 1.0F);
    splitter.Merge(painter);
    // The cursor returns to the corner and one item claims the whole card, bottom margin included;
    // otherwise the next card would start right under the content.
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(width, bottom - top_left.y));
}

// The dragged document and the pointer, the pointer's tip at `tip`.
void paint_dragged_file(ImDrawList* painter, const ui::Palette& palette, ImVec2 tip) {
    const ImU32 black = IM_COL32(0, 0, 0, 255);
    const ImU32 white = IM_COL32(255, 255, 255, 255);
    const ImU32 outline = IM_COL32(0xAA, 0xAA, 0xAA, 255);
    // Everything is placed relative to `tip`, and the document is painted before the pointer so
    // that the pointer lies over it.
    const ImVec2 doc(tip.x + 6.0F, tip.y + 8.0F);
    constexpr float W = 26.0F, H = 32.0F, CUT = 8.0F;

    // The shadow, painted first, reaches 1 point past the page at each side and 4 below it.
    painter->AddRectFilled(ImVec2(doc.x - 1.0F, doc.y + 2.0F), ImVec2(doc.x + W + 1.0F, doc.y + H + 4.0F),
                           IM_COL32(0, 0, 0, 0x46), 4.0F);
    // The page with its upper right corner cut off. Relative to `doc` the corners are (0,0),
    // (18,0), (26,8), (26,32) and (0,32), which is convex, as the fill call requires.
    const std::array<ImVec2, 5> page = {ImVec2(doc.x, doc.y), ImVec2(doc.x + W - CUT, doc.y),
                                        ImVec2(doc.x + W, doc.y + CUT), ImVec2(doc.x + W, doc.y + H),
                                        ImVec2(doc.x, doc.y + H)};
    painter->AddConvexPolyFilled(page.data(), static_cast<int>(page.size()), white);
    painter->AddPolyline(page.data(), static_cast<int>(page.size()), outline, ImDrawFlags_Closed, 1.0F);
    // The folded corner fills the triangle (18,0), (26,8), (18,8), so it shares the cut edge with
    // the page.
    const std::array<ImVec2, 3> fold = {ImVec2(doc.x + W - CUT, doc.y), ImVec2(doc.x + W, doc.y + CUT),
                                        ImVec2(doc.x + W - CUT, doc.y + CUT)};
    painter->AddTriangleFilled(fold[0], fold[1], fold[2], IM_COL32(0xD7, 0xD7, 0xD7, 255));
    painter->AddTriangle(fold[0], fold[1], fold[2], outline, 1.0F);
    paint_centered_text(painter, "PNG", ui::FontFamily::Bold, 8.5F, palette.accent,
                        ImVec2(doc.x + W * 0.5F, doc.y + H * 0.5F + 4.0F));

    const ImVec2 tail_from(tip.x + 5.5F, tip.y + 11.0F);
    const ImVec2 tail_to(tip.x + 9.5F, tip.y + 19.0F);
    // The wide white line under the narrow black one leaves an edge of 1.2 points on either side,
    // which keeps the tail visible on dark ground.
    painter->AddLine(tail_from, tail_to, white, 5.0F);
    painter->AddLine(tail_from, tail_to, black, 2.6F);
    // The head comes after the tail and covers the place where they join.
    const ImVec2 head_a = tip, head_b(tip.x, tip.y + 17.0F), head_c(tip.x + 12.5F, tip.y + 12.0F);
    painter->AddTriangleFilled(head_a, head_b, head_c, white);
    painter->AddTriangle(head_a, head_b, head_c, black, 1.4F);
}

// The wheel with six sample formats, the third under a dragged file.
void wheel_illustration(ui::WheelCache& cache, const ui::Palette& palette, UiLanguage language) {
    constexpr float HEIGHT = 280.0F;
    constexpr float SCALE = 0.65625F;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    // Claims the space in the layout at once; all that follows is painted straight into the draw
    // list and moves no cursor.
    ImGui::Dummy(ImVec2(width, HEIGHT));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ui::Color canvas = palette.dark ? ui::Color::rgb(0x18, 0x18, 0x1B) : ui::WHITE;
    painter->AddRectFilled(min, ImVec2(min.x + width, min.y + HEIGHT), ui::to_imgui(canvas), 12.0F);

    // Built on the first call and kept, as the labels do not depend on the language. The view
    // holds a pointer to it.
    static const std::vector<ui::SectorView> sectors = [] {
        std::vector<ui::SectorView> list;
        for (const std::string_view label : {"PNG", "JPG", "WEBP", "AVIF", "PDF", "GIF"})
            list.push_back(ui::SectorView{std::string(label), ui::SectorState::Idle, 0.0F, false, false,
                                          ui::Icon::Fallback});
        return list;
    }();
    ui::WheelView view;
    // The index counts from 0, so this is WEBP. The pointer's angle below is fixed for this
    // sector; change the two together.
    view.hovered = 2;
    view.cache = &cache;
    view.sectors = &sectors;
    view.palette = palette;
    // `view.palette` is a copy, so clearing these flags leaves the window's own palette alone.
    view.palette.floating = false;
    view.palette.in_overlay = false;
    // Nothing here depends on the clock: the time is a constant.
    view.time = 1.0;
    view.centre = ui::Point{min.x + width * 0.5F, min.y + HEIGHT * 0.5F};
    view.scale = SCALE;
    view.instant = true;
    view.floating = false;
    view.language = language;
    // Keeps the wheel and the dragged file inside the picture, and also inside the clipping
    // already in force, because the last argument intersects the two.
    ImGui::PushClipRect(min, ImVec2(min.x + width, min.y + HEIGHT), true);
    ui::paint_wheel(painter, view);
    paint_centered_text(painter, "photo.png", ui::FontFamily::Proportional, 13.0F, palette.text,
                        ImVec2(view.centre.x, view.centre.y));
    // The pointer's tip: 16 points right of and below the middle of the hovered sector.
    const float reach = 132.0F * SCALE;
    const float angle = std::numbers::pi_v<float> / 3.0F;  // 60 degrees below the horizontal
    const ImVec2 tip(view.centre.x + reach * std::cos(angle) + 16.0F, view.centre.y + reach * std::sin(angle) + 16.0F);
    paint_dragged_file(painter, palette, tip);
    ImGui::PopClipRect();
}

// Replaces the first "{n}" only, and returns the text unchanged when there is none: "Tap {n}" with
// "Ctrl" gives "Tap Ctrl". The inserted value is not searched again.
std::string replace_number(std::string_view text, std::string_view value) {
    std::string out(text);
    if (const auto at = out.find("{n}"); at != std::string::npos) out.replace(at, 3, value);
    return out;
}

void wheel_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    wheel_illustration(window.help_wheel, palette, language);
    add_space(14.0F);
    ui::numbered_step(palette, 1, message(language, ui::MessageId::HoldAnyFileMouse));
    // The key is read from the edited settings on each call, so the instructions follow a change
    // of modifier straight away.
    const std::string_view key = ui::modifier_key_name(window.edited.modifiers.convert);
    ui::numbered_step(palette, 2, replace_number(message(language, ui::MessageId::KeepHoldingTapN), key));
    ui::numbered_step(palette, 3, message(language, ui::MessageId::DropFileFormatNew));
}

void rings_card(const SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    // The order is that of `RING_TITLES` and `RING_NOTES`, since one ring number indexes all
    // three.
    const std::array<desktop::ModifierKey, 3> keys = {window.edited.modifiers.convert, window.edited.modifiers.tools,
                                                   window.edited.modifiers.actions};
    // A first pass finds the widest chip so that the texts of all rings start at the same x.
    // Labels 20, 30 and 12 points wide need chips of 38, 48 and, by the minimum, 34; the column is
    // 48 and the texts start 62 points in.
    float key_column = 34.0F;
    for (const auto key : keys)
        key_column = std::max(key_column, text_extent(ui::FontFamily::Bold, 13.0F, ui::modifier_key_name(key)).x + 18.0F);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    for (int ring = 0; ring < 3; ++ring) {
        const std::string_view label = ui::modifier_key_name(keys[static_cast<std::size_t>(ring)]);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        // Each chip keeps its own width; only the text column uses the common one. The padding and
        // the minimum must match those of the first pass.
        const float chip_width = std::max(text_extent(ui::FontFamily::Bold, 13.0F, label).x + 18.0F, 34.0F);
        const ImVec2 chip_min(top.x, top.y + 2.0F);
        const ImVec2 chip_max(top.x + chip_width, top.y + 28.0F);
        painter->AddRectFilled(chip_min, chip_max, ui::to_imgui(palette.line), 6.0F);
        paint_centered_text(painter, label, ui::FontFamily::Bold, 13.0F, palette.text,
                            ImVec2((chip_min.x + chip_max.x) * 0.5F, (chip_min.y + chip_max.y) * 0.5F));
        // The group holds title and note together in the second column, and its lower edge tells
        // where the row ends.
        ImGui::SetCursorScreenPos(ImVec2(top.x + key_column + 14.0F, top.y));
        ImGui::BeginGroup();
        wrapped_text(ui::FontFamily::Bold, 14.0F, palette.text, message(language, ui::RING_TITLES[ring]));
        body_text(palette, message(language, RING_NOTES[ring]));
        ImGui::EndGroup();
        // A short text may end above the chip, so the lower of the two edges closes the row.
        const float bottom = std::max(ImGui::GetItemRectMax().y, chip_max.y);
        ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
        // An empty item at the moved cursor makes ImGui count the new position as part of the
        // layout.
        ImGui::Dummy(ImVec2(0.0F, 0.0F));
        add_space(10.0F);
    }
    body_text(palette, message(language, ui::MessageId::SwitchRingsAnyTime));
}

// An editor's picture, as its card on the Editors page shows it: the stored picture in the
// window's light or dark variant, or, without one (a GUI without a renderer), its icon at 44 points
// in the muted colour on the control fill.
void editor_picture(const ui::Palette& palette, std::string_view tool, ImVec2 min, ImVec2 max) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Asked for on each call with the current theme, so a switch between light and dark changes
    // the picture too.
    if (const auto texture = ui::editor_icon(tool, palette.dark)) {
        painter->AddImageRounded(*texture, min, max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 10.0F);
        painter->AddRect(min, max, ui::to_imgui(palette.line), 10.0F, 0, 1.0F);
        return;
    }
    // The name stays in use when no operation belongs to this editor.
    std::string_view icon_name = "fallback";
    for (const auto& row : engine::OPERATIONS) {
        const engine::EditorSpec* spec = row.kind.editor();
        // The search does not stop at a match, so with several operations for one editor the last
        // row's icon is used.
        if (spec != nullptr && spec->editor == tool) icon_name = row.icon;
    }
    painter->AddRectFilled(min, max, ui::to_imgui(palette.control), 10.0F);
    painter->AddRect(min, max, ui::to_imgui(palette.line), 10.0F, 0, 1.0F);
    ui::paint_icon(painter, ui::icon_by_name(icon_name), palette.text_muted, (min.x + max.x) * 0.5F,
                   (min.y + max.y) * 0.5F, 44.0F);
}

void editors_card(const ui::Palette& palette, UiLanguage language) {
    const float available = ImGui::GetContentRegionAvail().x;
    // The 20 points are the two gaps of 10 between three pictures: 500 points available give
    // pictures 160 wide and 100 high. The lower limit keeps the size positive in a very narrow
    // window.
    const float picture_width = std::max(std::floor((available - 20.0F) / 3.0F), 1.0F);
    const float picture_height = std::round(picture_width * 0.625F);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    // The width above is worked out for three pictures, so a longer `HELP_EDITORS` would run past
    // the right edge.
    for (std::size_t i = 0; i < HELP_EDITORS.size(); ++i) {
        const float x = top.x + static_cast<float>(i) * (picture_width + 10.0F);
        editor_picture(palette, HELP_EDITORS[i], ImVec2(x, top.y), ImVec2(x + picture_width, top.y + picture_height));
    }
    // The pictures are only painted, so the row's space has to be claimed here for the text to
    // start below them.
    ImGui::Dummy(ImVec2(available, picture_height));
    add_space(12.0F);
    body_text(palette, message(language, ui::MessageId::OpenOneEditorsPage));
}

// Circle and cross, 30 x 30 points; true when clicked.
bool close_control(const ui::Palette& palette, UiLanguage language) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const std::string name(message(language, ui::MessageId::Close));
    // The button's id comes from a translated name; the fixed scope keeps it apart from another
    // control with the same name.
    ImGui::PushID("help-close");
    // Taken inside the scope but not from the name, so the animation keeps its state when the
    // language changes.
    const ImGuiID hover_id = ImGui::GetID("hover");
    const bool clicked = ImGui::InvisibleButton(name.c_str(), ImVec2(30.0F, 30.0F));
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float h = ui::hover_animation(hover_id, hovered, 0.1F);
    // The circle's share of the text colour goes from 5 percent at rest (`h` = 0) to 12 percent
    // when `h` reaches 1.
    const float fraction = 0.05F + 0.07F * h;
    const ui::Color fill = ui::lerp_color(ui::Color{}, palette.text, fraction);
    const ui::Color cross = ui::lerp_color(palette.text_muted, palette.text, h);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 centre(min.x + 15.0F, min.y + 15.0F);
    painter->AddCircleFilled(centre, 15.0F, ui::to_imgui(fill), 32);
    painter->AddLine(ImVec2(centre.x - 4.5F, centre.y - 4.5F), ImVec2(centre.x + 4.5F, centre.y + 4.5F),
                     ui::to_imgui(cross), 1.6F);
    painter->AddLine(ImVec2(centre.x - 4.5F, centre.y + 4.5F), ImVec2(centre.x + 4.5F, centre.y - 4.5F),
                     ui::to_imgui(cross), 1.6F);
    return clicked;
}

}  // namespace

// The lambdas capture by reference, which holds because `help_card` runs the content before it
// returns.
void help_content(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    help_card(palette, message(language, ui::MessageId::ConvertInOneMove), [&] { wheel_card(window, palette, language); });
    help_card(palette, message(language, ui::MessageId::ThreeRingsThreeKeys), [&] { rings_card(window, palette, language); });
    help_card(palette, message(language, ui::MessageId::Editors), [&] { editors_card(palette, language); });
    help_card(palette, message(language, ui::MessageId::WhereResultsGo), [&] { body_text(palette, message(language, ui::MessageId::NextOriginalNewName)); });
    // The file manager's text: the Finder's advice names menus this desktop does not have.
    help_card(palette, message(language, ui::MessageId::NewFileNotNextToOriginal), [&] { body_text(palette, message(language, ui::MessageId::FileManagerSortsByName)); });
    // This card has no title of its own, because `report_panel` receives the heading as its text.
    help_card(palette, std::nullopt, [&] {
        report_panel(window, message(language, ui::MessageId::SomethingDoesNotWork), language, palette, platform::log_path());
    });
    add_space(16.0F);
}

// Leaves 48 points of the panel free within the limits: a panel of 500 gives 452, one of 700 gives
// 600. One of 250 gives 240, so on narrow panels the margin shrinks.
float help_panel_width(float panel_width) { return std::clamp(panel_width - 48.0F, 240.0F, 600.0F); }

// Returns true in the frame in which Close is clicked. Nothing is closed here; that is left to the
// caller.
bool help_panel_content(SettingsWindow& window, const ui::Palette& palette, UiLanguage language, ImVec2 panel_size) {
    const float width = help_panel_width(panel_size.x);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    bool close = false;

    // The header: "Help" and the Close control at the right, inside margins of 20, 12, 12 and 8.
    const ImVec2 header_min(origin.x + 20.0F, origin.y + 12.0F);
    const float header_right = origin.x + width - 12.0F;
    const ImVec2 title = text_extent(ui::FontFamily::Bold, 20.0F, message(language, ui::MessageId::Help));
    // The taller of title and button sets the height, and each is centred in it on its own.
    const float header_height = std::max(title.y, 30.0F);
    {
        ImDrawList* painter = ImGui::GetWindowDrawList();
        // The start and end pointers come from separate calls, so `message` must return the same
        // storage for the same language and id.
        painter->AddText(ui::font_for(ui::FontFamily::Bold, 20.0F), 20.0F,
                         ImVec2(header_min.x, header_min.y + (header_height - title.y) * 0.5F),
                         ui::to_imgui(palette.text), message(language, ui::MessageId::Help).data(),
                         message(language, ui::MessageId::Help).data() + message(language, ui::MessageId::Help).size());
        ImGui::SetCursorScreenPos(ImVec2(header_right - 30.0F, header_min.y + (header_height - 30.0F) * 0.5F));
        close = close_control(palette, language);
    }
    // The title and button were placed by absolute positions, so the cursor goes back and one item
    // claims the whole header.
    ImGui::SetCursorScreenPos(origin);
    // ImGui adds the vertical item spacing after the item, so it is taken off here: with a header
    // 30 high the content starts exactly 50 points below the origin.
    ImGui::Dummy(ImVec2(width, 12.0F + header_height + 8.0F - ImGui::GetStyle().ItemSpacing.y));

    // The scroll area with the content, 20 points in from the left and 8 from the right.
    const float scroll_height = std::max(panel_size.y - 130.0F, 160.0F);
    // Must be set before `BeginChild`, which reads the padding, and stays in force until the child
    // has ended.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0F, 0.0F));
    if (ImGui::BeginChild("help-scroll", ImVec2(width, scroll_height), false)) {
        ImGui::Indent(20.0F);
        {
            // Created inside the child, so it narrows the scroll area and not the panel. The block
            // ends its life before `EndChild` makes the panel current again.
            NarrowRight narrow(8.0F);
            help_content(window, palette, language);
        }
        ImGui::Unindent(20.0F);
    }
    // `EndChild` is due even when `BeginChild` returned false, so it stands outside the condition.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    add_space(14.0F);
    return close;
}

}  // namespace quintavel::settings_window
