// The central column: page header, notices and the sections of each page.
#include "quintavel/settings_window/body.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "quintavel/platform/utf8.hpp"
#include "quintavel/settings_window/ai_page.hpp"
#include "quintavel/settings_window/appearance.hpp"
#include "quintavel/settings_window/converters.hpp"
#include "quintavel/settings_window/editors_page.hpp"
#include "quintavel/settings_window/general.hpp"
#include "quintavel/settings_window/help.hpp"
#include "quintavel/settings_window/report.hpp"
#include "quintavel/settings_window/updates.hpp"
#include "quintavel/settings_window/wheel_pages.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/line_breaks.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace {

// The fields are views that own no text, so what the catalogue hands back has to outlive this
// struct. page_header measures the same reset text that header_buttons later draws, which keeps
// the reserved width right.
struct HeaderTexts {
    std::string_view saved;
    std::string_view help;
    std::string_view reset;
};
HeaderTexts header_texts(UiLanguage language) {
    return {ui::catalogue_message(language, ui::MessageId::Saved), ui::catalogue_message(language, ui::MessageId::HelpButton),
            ui::catalogue_message(language, ui::MessageId::ResetToDefaultsButton)};
}

// Copies into a std::string, so a caller may hold the result or use c_str() without regard to the
// catalogue's own storage.
std::string message(UiLanguage language, ui::MessageId id) {
    return std::string(ui::mac_key_names(ui::catalogue_message(language, id)));
}

// The GUI adds its vertical item spacing after the dummy item, so the visible gap is larger than
// the height passed in.
void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

// Each channel times the factor, rounded, within 0..255.
ui::Color scaled(ui::Color c, float factor) {
    const auto one = [&](std::uint8_t v) {
        // Adding 0.5 before the cast, which truncates, rounds to the nearest value: 255 at factor
        // 0.14 gives 35.7, then 36.2, then 36. The clamp comes before the cast because a float
        // outside the range of the target type has no defined result.
        const float x = static_cast<float>(v) * factor + 0.5F;
        return static_cast<std::uint8_t>(std::clamp(x, 0.0F, 255.0F));
    };
    // Alpha is multiplied like the colours, so a small factor makes the colour fainter as well as
    // darker.
    return {one(c.r), one(c.g), one(c.b), one(c.a)};
}

// Moves the right edge of the current window's content region (what the available width and the
// text wrapping count to) while it lives; the GUI has no other way to narrow a column that grows
// with its content.
class ScopedRightEdge {
public:
    // Takes `right` in screen coordinates. The window pointer is kept so that the destructor
    // restores the window that was changed, whichever one is current by then.
    explicit ScopedRightEdge(float right) : window_(ImGui::GetCurrentWindow()) {
        saved_content_ = window_->ContentRegionRect.Max.x;
        saved_work_ = window_->WorkRect.Max.x;
        // The minimum means an edge can be pulled in but not pushed out, so a card nested in the
        // column stays inside it. Both rectangles have to move together: the available width is
        // read from the content region, while a wrap position of 0 is resolved against the work
        // rectangle.
        window_->ContentRegionRect.Max.x = std::min(saved_content_, right);
        window_->WorkRect.Max.x = std::min(saved_work_, right);
    }
    // Nested instances have to end in reverse order, as block scopes do, because each one puts
    // back the edge it found.
    ~ScopedRightEdge() {
        window_->ContentRegionRect.Max.x = saved_content_;
        window_->WorkRect.Max.x = saved_work_;
    }
    // A copy would restore the saved edge a second time, possibly while another instance still
    // relies on its own.
    ScopedRightEdge(const ScopedRightEdge&) = delete;
    ScopedRightEdge& operator=(const ScopedRightEdge&) = delete;

private:
    ImGuiWindow* window_;
    float saved_content_ = 0;
    float saved_work_ = 0;
};

// A piece whose text is exactly one line feed is a command to wrapped_notice_text to start a new
// line; other pieces are drawn as they are.
struct TextPiece {
    std::string text;
    bool mono = false;
};

// The text split at back quotes (inside them: monospace), each part into words with the blank
// that follows kept on the word; a line break is a piece of its own.
std::vector<TextPiece> notice_pieces(std::string_view text) {
    std::vector<TextPiece> pieces;
    // Flips at each back quote, so text after an unpaired one is monospace to the end. "Run
    // `ffmpeg -i` now" gives "Run " proportional, "ffmpeg " and "-i" monospace, then " " and "now"
    // proportional.
    bool mono = false;
    std::size_t start = 0;
    // A line may break after a blank, and around a Chinese or Japanese character (those texts have
    // no blanks), but not before closing punctuation nor after opening punctuation.
    const auto add_part = [&](std::string_view part, bool in_mono) {
        std::size_t start_at = 0;
        // The previous character of the current piece. It is cleared at a line break, and the test
        // `at > start_at` keeps the zero from being asked about.
        char32_t before = 0;
        for (std::size_t at = 0; at < part.size();) {
            if (part[at] == '\n') {
                // Flushes what stood before the line break. Two breaks in a row skip this, so no
                // empty piece is made and the second break gives an empty line.
                if (at > start_at) pieces.push_back({std::string(part.substr(start_at, at - start_at)), in_mono});
                pieces.push_back({"\n", in_mono});
                start_at = ++at;
                before = 0;
                continue;
            }
            const auto [c, length] = platform::decode_utf8_at(part, at);
            const bool breaks = at > start_at && ui::may_break_between(before, c);
            if (breaks) {
                pieces.push_back({std::string(part.substr(start_at, at - start_at)), in_mono});
                start_at = at;
            }
            before = c;
            // Moves at least one byte on even when the decoder reports a length of zero, otherwise
            // the loop would not end.
            at += std::max<std::size_t>(length, 1);
        }
        // The rest after the last break point. An empty part, as between two adjacent back quotes,
        // adds nothing.
        if (start_at < part.size()) pieces.push_back({std::string(part.substr(start_at)), in_mono});
    };
    // Runs one step past the last byte so that the final part is flushed by the same branch; the
    // size test stands first and keeps text[i] from being read there. Scanning bytes cannot split
    // a character, as a back quote byte does not occur inside a multi-byte UTF-8 sequence.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '`') {
            add_part(text.substr(start, i - start), mono);
            mono = !mono;
            start = i + 1;
        }
    }
    return pieces;
}

// Lays the pieces out in the width from the cursor and reserves their height.
void wrapped_notice_text(const std::vector<TextPiece>& pieces, float width, ui::Color color) {
    // The words go straight to the draw list, with x and y counted from the origin. The layout
    // learns of them through the single dummy item at the end.
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    constexpr float PROPORTIONAL = 13.0F;
    constexpr float MONO = 12.5F;
    ImFont* regular = ui::font_for(ui::FontFamily::Proportional, PROPORTIONAL);
    ImFont* mono = ui::font_for(ui::FontFamily::Monospace, MONO);
    // Both fonts share this line height, 16.9 points, so a line that mixes them keeps an even
    // distance to the next.
    const float line_height = PROPORTIONAL * 1.3F;
    float x = 0;
    float y = 0;
    for (const auto& piece : pieces) {
        ImFont* font = piece.mono ? mono : regular;
        const float size = piece.mono ? MONO : PROPORTIONAL;
        if (font == nullptr) continue;
        if (piece.text == "\n") {
            x = 0;
            y += line_height;
            continue;
        }
        std::string_view word = piece.text;
        // Trailing blanks do not count when deciding whether a word fits. With a width of 100 and
        // x at 60, a word of 38 plus a blank of 4 stays on the line, though its blank ends at 102.
        std::string_view trimmed = word;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
        const float word_width =
            font->CalcTextSizeA(size, FLT_MAX, 0, trimmed.data(), trimmed.data() + trimmed.size()).x;
        // A word at the start of a line is not moved down, since that would leave an empty line
        // and gain no room.
        if (x > 0 && x + word_width > width) {
            x = 0;
            y += line_height;
        }
        // Centres the smaller monospace text in the line: 2.2 points down for 12.5, against 1.95
        // for 13.
        const float shift = (line_height - size) * 0.5F;
        // A word longer than the whole line (a long path) is cut where the line ends.
        while (x == 0 && word.size() > 1 &&
               font->CalcTextSizeA(size, FLT_MAX, 0, word.data(), word.data() + word.size()).x > width) {
            // The longest prefix that fits, in bytes. It grows by whole characters, so a cut does
            // not fall inside a UTF-8 sequence.
            std::size_t fits = 0;
            for (std::size_t at = 0; at < word.size();) {
                const std::size_t next = at + std::max<std::size_t>(platform::decode_utf8_at(word, at).second, 1);
                if (font->CalcTextSizeA(size, FLT_MAX, 0, word.data(), word.data() + next).x > width) break;
                fits = next;
                at = next;
            }
            // Not even one character fits. Leaving the loop lets the rest be drawn past the edge;
            // going on would repeat forever without shortening the word.
            if (fits == 0) break;
            painter->AddText(font, size, ImVec2(origin.x, origin.y + y + shift), ui::to_imgui(color), word.data(),
                             word.data() + fits);
            // The remainder becomes the word for the next line. x is still 0, so the loop tests it
            // again and a very long path takes as many lines as it needs.
            word.remove_prefix(fits);
            y += line_height;
        }
        painter->AddText(font, size, ImVec2(origin.x + x, origin.y + y + shift), ui::to_imgui(color),
                         word.data(), word.data() + word.size());
        // Advances by the untrimmed width, which is what leaves the blank between this word and
        // the next.
        x += font->CalcTextSizeA(size, FLT_MAX, 0, word.data(), word.data() + word.size()).x;
    }
    // Reserves the last line too, so an empty notice still takes one line of height.
    ImGui::Dummy(ImVec2(width, y + line_height));
}

// Resets just the fields that the page shows and leaves the rest of the settings alone. The pages
// handled here have to match page_has_reset, or a button would appear that does nothing.
void reset_fields(desktop::Settings& edited, SettingsPage page) {
    const desktop::Settings defaults = desktop::default_settings();
    switch (page) {
    case SettingsPage::General:
        edited.language = defaults.language;
        edited.launch_at_login = defaults.launch_at_login;
        edited.check_updates = defaults.check_updates;
        edited.auto_install_updates = defaults.auto_install_updates;
        break;
    case SettingsPage::Wheel:
        edited.trigger = defaults.trigger;
        edited.modifiers = defaults.modifiers;
        // The appearance settings are shared out between this page and Appearance, so they are
        // copied field by field; assigning the whole struct would also reset the theme and accent.
        edited.appearance.wheel_scale = defaults.appearance.wheel_scale;
        edited.appearance.reduce_motion = defaults.appearance.reduce_motion;
        break;
    case SettingsPage::Appearance:
        edited.appearance.theme = defaults.appearance.theme;
        edited.appearance.overlay_style = defaults.appearance.overlay_style;
        edited.appearance.accent = defaults.appearance.accent;
        break;
    case SettingsPage::Saving:
        edited.output = defaults.output;
        break;
    default:
        break;
    }
}

}  // namespace

// Asked both when the header width is measured and when the buttons are drawn, so the two agree on
// whether the reset button exists.
bool page_has_reset(SettingsPage page) {
    return page == SettingsPage::General || page == SettingsPage::Wheel || page == SettingsPage::Appearance ||
           page == SettingsPage::Saving;
}

void reset_page_to_defaults(SettingsWindow& window) {
    // Read before the reset overwrites it. The login setting needs a further call to take effect,
    // and that call is made just when the reset really changed the value.
    const bool launch_at_login = window.edited.launch_at_login;
    reset_fields(window.edited, window.page);
    if (window.page == SettingsPage::General && window.edited.launch_at_login != launch_at_login)
        apply_launch_at_login(window);
}

void forget_report_state(SettingsWindow& window) { forget_report_data(window); }

// Draws from the cursor position that page_header has worked out. The sizes here, 30 points for
// the circle, a gap of 4 and the reset label at 14, are the ones summed there, so a change has to
// be made in both.
void header_buttons(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    const HeaderTexts& texts = header_texts(language);
    if (window.page != SettingsPage::Help) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const bool clicked = ImGui::InvisibleButton("help-button", ImVec2(30, 30));
        // The hover state and the item ID refer to the last item, so both are read before another
        // item is submitted.
        const bool hovered = ImGui::IsItemHovered();
        const float h = ui::hover_animation(ImGui::GetItemID(), hovered, 0.12F);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        const ImVec2 centre(at.x + 15, at.y + 15);
        // The fill goes from 0.14 of the accent at h = 0 to the full accent at h = 1. The question
        // mark changes colour at the halfway point to stay readable on it.
        painter->AddCircleFilled(centre, 15.0F, ui::to_imgui(scaled(palette.accent, 0.86F * h + 0.14F)), 32);
        painter->AddCircle(centre, 15.0F, ui::to_imgui(scaled(palette.accent, 0.5F)), 32, 1.0F);
        {
            ImFont* bold = ui::font_for(ui::FontFamily::Bold, 16.0F);
            if (bold != nullptr) {
                const ImVec2 size = bold->CalcTextSizeA(16.0F, FLT_MAX, 0, "?");
                painter->AddText(bold, 16.0F, ImVec2(centre.x - size.x * 0.5F, centre.y + 0.5F - size.y * 0.5F),
                                 ui::to_imgui(h <= 0.5F ? palette.accent : palette.on_accent), "?");
            }
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            const std::string tip(ui::mac_key_names(texts.help));
            // Passed through "%s" so that a percent sign in a translation is not taken as a format
            // directive.
            ImGui::SetTooltip("%s", tip.c_str());
        }
        if (clicked) {
            // Drops the data of an earlier report first, so the panel opens without it.
            forget_report_state(window);
            window.help_panel_open = true;
        }
    }
    if (page_has_reset(window.page)) {
        if (window.page != SettingsPage::Help) ImGui::SameLine(0, 4);
        ui::ScopedFont font(ui::FontFamily::Proportional, 14.0F);
        const ui::Response reset = ui::plain_button(ui::mac_key_names(texts.reset));
        if (reset.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (reset.clicked) reset_page_to_defaults(window);
    }
}

void page_header(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    // The status and the buttons are placed from this value, because SameLine alone would not
    // centre them on the title.
    const float row_top = ImGui::GetCursorPosY();
    {
        ui::ScopedFont font(ui::FontFamily::Bold, 24.0F);
        const std::string title(page_title(window.page, language));
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text));
        ui::wrapped_text(title);
        ImGui::PopStyleColor();
    }
    // Has to follow the title directly, since it asks for the size of the last item. A wrapped
    // title gives the height of all its lines.
    const float title_height = ImGui::GetItemRectSize().y;
    // An earlier successful save stays unmentioned while a save error is present, so the page does
    // not report both at once.
    if (window.saved_at && !window.save_error) {
        ImGui::SameLine(0, 12);
        ImGui::SetCursorPosY(row_top + (title_height - 13.0F) * 0.5F);
        const std::string saved(ui::mac_key_names(header_texts(language).saved));
        ui::check_status_line(saved, 13.0F, palette.success);
    }
    // The buttons at the right end of the row.
    float buttons = window.page != SettingsPage::Help ? 30.0F : 0.0F;
    if (page_has_reset(window.page)) {
        ui::ScopedFont font(ui::FontFamily::Proportional, 14.0F);
        const std::string reset(ui::mac_key_names(header_texts(language).reset));
        // With a label 100 wide and a padding of 4 the total is 30 + 4 + 100 + 8 = 142. The label
        // has to be measured in the font that header_buttons uses.
        buttons += 4.0F + ImGui::CalcTextSize(reset.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    }
    if (buttons > 0) {
        ImGui::SameLine();
        const float right = ImGui::GetWindowContentRegionMax().x;
        const float column_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
        // Right-aligns the buttons in the column, but not further left than the cursor: when room
        // is short they follow the title or the status instead of covering them.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), std::min(right, column_right) - buttons));
        // A title lower than 30 points would give a negative offset, and the buttons would rise
        // above the row.
        ImGui::SetCursorPosY(row_top + std::max(0.0F, (title_height - 30.0F) * 0.5F));
        header_buttons(window, palette, language);
    }
}

void page_column(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    // The Editors page may grow wider because its grid turns the room into more columns; the other
    // pages stop at 560.
    const float cap = window.page == SettingsPage::Editors ? 1500.0F : 560.0F;
    const float width = std::min(ImGui::GetContentRegionAvail().x, cap);
    {
        // Must be alive before the wrap position is pushed and while the body is drawn, as a wrap
        // position of 0 means the right edge that this object moves.
        ScopedRightEdge column(ImGui::GetCursorScreenPos().x + width);
        ImGui::PushItemWidth(150.0F);
        ImGui::PushTextWrapPos(0.0F);
        page_body(window, palette, language);
        ImGui::PopTextWrapPos();
        ImGui::PopItemWidth();
    }
    // Comes after the body because it scrolls to where the layout has got to; 1.0 lines that place
    // up with the bottom of the view.
    if (window.scroll_to_end) ImGui::SetScrollHereY(1.0F);
}

void page_body(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    page_header(window, palette, language);
    if (window.load_error) {
        space(8);
        notice_box(palette, NoticeKind::Problem, *window.load_error);
    }
    // A failed save and a failed action both show; the same text only once.
    for (const auto* text : {&window.save_error, &window.error_text}) {
        if (!*text) continue;
        // The loop holds addresses, so comparing them tells which of the two errors is at hand.
        // Only the second is dropped as a duplicate.
        if (text == &window.error_text && window.save_error && *window.save_error == *window.error_text) continue;
        space(8);
        notice_box(palette, NoticeKind::Problem, **text);
    }
    space(4);

    const auto card = [&](const std::function<void()>& content) { settings_card(palette, content); };
    switch (window.page) {
    case SettingsPage::General:
        space(18);
        card([&] { general_card(window, palette, language); });
        (void)poll_update(window.update);
        // The update state is polled above, before the card is drawn, so the card shows the newest
        // state. While work is going on another frame is requested, so that polling continues
        // without user input.
        if (update_busy(window.update)) ui::request_repaint_after(0.2);
        space(12);
        section_heading(palette, message(language, ui::MessageId::Updates));
        card([&] {
            updates_card(language, palette, window.edited, window.update, window.services.updater,
                         [&](std::string_view target) { open_or_say_why(window, target); });
        });
        break;
    case SettingsPage::Editors:
        editors_page(window, palette, language);
        break;
    case SettingsPage::Wheel:
        section_heading(palette, message(language, ui::MessageId::OpenTheWheel));
        card([&] { wheel_opening_card(palette, language, window.edited.trigger.mode); });
        section_heading(palette, message(language, ui::MessageId::KeysThatSwitchRings));
        card([&] { ring_keys_card(palette, language, window.edited.modifiers); });
        // The card about keeping the wheel under the pointer explains a macOS window arrangement
        // (Stage Manager) that this desktop does not have, so it is left out.
        space(18);
        card([&] {
            wheel_size_card(palette, language, window.edited.appearance.wheel_scale,
                            window.edited.appearance.reduce_motion);
        });
        break;
    case SettingsPage::Appearance:
        section_heading(palette, message(language, ui::MessageId::Theme));
        card([&] { theme_card(palette, language, window.edited.appearance.theme); });
        section_heading(palette, message(language, ui::MessageId::Accent));
        card([&] { accent_card(palette, language, window.edited.appearance.accent); });
        section_heading(palette, message(language, ui::MessageId::WindowStyle));
        card([&] { window_style_card(palette, language, window.edited.appearance.overlay_style); });
        break;
    case SettingsPage::Saving:
        section_heading(palette, message(language, ui::MessageId::SaveConvertedFiles));
        card([&] { output_location_card(palette, language, window.edited.output, window.services.pick_folder); });
        break;
    case SettingsPage::Converters:
        if (window.converter_probe) {
            if (auto found = window.converter_probe->try_receive()) {
                // The result is moved out before the probe is dropped, and dropping it ends the
                // polling. Until then the card is drawn with whatever `converters` holds, and a
                // new frame is asked for every 0.1 seconds.
                window.converters = std::move(*found);
                window.converter_probe.reset();
            } else {
                ui::request_repaint_after(0.1);
            }
        }
        space(18);
        card([&] { converters_card(palette, window.converters, language); });
        space(18);
        card([&] { notices_card(window, palette, language); });
        break;
    case SettingsPage::Help:
        help_content(window, palette, language);
        break;
    case SettingsPage::AiApps:
        ai_apps_page(window, palette, language);
        break;
    }
}

void section_heading(const ui::Palette& palette, std::string_view text) {
    space(18);
    // An empty heading still leaves the 18 points above, so the card below keeps its distance.
    if (text.empty()) return;
    {
        ui::ScopedFont font(ui::FontFamily::Bold, 13.0F);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
        ui::wrapped_text(text);
        ImGui::PopStyleColor();
    }
    space(6);
}

void settings_card(const ui::Palette& palette, const std::function<void()>& content) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Taken before the inner edge is narrowed, because the frame is drawn with the full width.
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // A splitter of its own: cards hold notices, and notices may sit in cards.
    ImDrawListSplitter layers;
    // The height is known once the content has been laid out, yet the background must lie beneath
    // it. The content is therefore drawn into channel 1 and the background later into channel 0,
    // which the merge puts first.
    layers.Split(painter, 2);
    layers.SetCurrentChannel(painter, 1);
    ImGui::BeginGroup();
    // Gives the group the full card width even when the content is narrow, and adds a little room
    // at the top.
    ImGui::Dummy(ImVec2(width, 2));
    ImGui::Indent(16);
    ImGui::PushTextWrapPos(0.0F);
    ImGui::BeginGroup();
    {
        // The content sees the card's inner width as the available width.
        ScopedRightEdge inner(top_left.x + width - 16);
        content();
    }
    ImGui::EndGroup();
    ImGui::PopTextWrapPos();
    ImGui::Unindent(16);
    ImGui::Dummy(ImVec2(width, 2));
    ImGui::EndGroup();
    // The bottom comes from the outer group, so it has to be read right after EndGroup. The right
    // edge comes from the width, so content that is too wide does not stretch the frame.
    const ImVec2 bottom_right(top_left.x + width, ImGui::GetItemRectMax().y);
    layers.SetCurrentChannel(painter, 0);
    painter->AddRectFilled(top_left, bottom_right, ui::to_imgui(palette.card), 12.0F);
    painter->AddRect(top_left, bottom_right, ui::to_imgui(palette.line), 12.0F, 0, 1.0F);
    layers.Merge(painter);
    space(4);
}

// Returns true in the frame in which the button is clicked, and false whenever no button is given.
bool notice_box(const ui::Palette& palette, NoticeKind kind, std::string_view text,
                std::optional<std::string_view> button) {
    const ui::Color c = kind == NoticeKind::Success   ? palette.success
                        : kind == NoticeKind::Problem ? palette.danger
                                                      : palette.text_muted;
    const ui::Icon icon = kind == NoticeKind::Success ? ui::Icon::Check : ui::Icon::Warning;
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // Widgets are placed in window coordinates and painted shapes in screen coordinates, so the
    // start is kept in both.
    const float start_x = ImGui::GetCursorPosX();
    const float start_y = ImGui::GetCursorPosY();
    bool clicked = false;

    // A splitter of its own: cards hold notices, and notices may sit in cards.
    ImDrawListSplitter layers;
    layers.Split(painter, 2);
    layers.SetCurrentChannel(painter, 1);
    // The button at the right end, then the icon and the text in the rest.
    float button_width = 0;
    if (button) {
        ui::ScopedFont font(ui::FontFamily::Proportional, 13.0F);
        const std::string label(*button);
        button_width = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
        ImGui::SetCursorPos(ImVec2(start_x + width - 12 - button_width, start_y + 8));
        // The notice text serves as the ID scope, so that two notices with the same button label
        // do not share one ID.
        ImGui::PushID(text.data(), text.data() + text.size());
        clicked = ui::plain_button(label).clicked;
        ImGui::PopID();
        // The gap to the text is added after the button has been placed; earlier it would shift
        // the button.
        button_width += 4;
    }
    // At a width of 560 without a button the text gets 514 points. The floor of 40 keeps the width
    // positive in a very narrow window.
    const float text_width = std::max(40.0F, width - 24 - 16 - 6 - button_width);
    paint_icon(painter, icon, c, top_left.x + 12 + 8, top_left.y + 8 + 9, 15.0F);
    ImGui::SetCursorPos(ImVec2(start_x + 12 + 16 + 6, start_y + 8));
    ImGui::BeginGroup();
    wrapped_notice_text(notice_pieces(text), text_width, palette.text);
    ImGui::EndGroup();
    // At least as tall as the icon: one line of 16.9 counts as 18, which makes the box 8 + 18 + 8
    // = 34 high. With a button it is at least 46.
    float bottom = std::max(ImGui::GetItemRectMax().y, top_left.y + 8 + 18);
    if (button) bottom = std::max(bottom, top_left.y + 8 + 30);
    bottom += 8;
    layers.SetCurrentChannel(painter, 0);
    const ImVec2 bottom_right(top_left.x + width, bottom);
    painter->AddRectFilled(top_left, bottom_right, ui::to_imgui(ui::lerp_color(palette.card, c, 0.12F)), 10.0F);
    painter->AddRect(top_left, bottom_right, ui::to_imgui(scaled(c, 0.35F)), 10.0F, 0, 1.0F);
    layers.Merge(painter);
    // Goes back to the corner and reserves the box as one item, so what follows starts below it
    // wherever the button or the text left the cursor.
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(width, bottom - top_left.y));
    return clicked;
}

void show_notice_for(const std::optional<AiPageState::Notice>& notice, const ui::Palette& palette,
                     std::uint8_t target) {
    // Callers pass their own number and the notice appears at the matching one; elsewhere nothing
    // is drawn and no gap is left.
    if (!notice || notice->target != target) return;
    notice_box(palette, notice->success ? NoticeKind::Success : NoticeKind::Problem, notice->text);
    space(12);
}

}  // namespace quintavel::settings_window
