// The AI apps page.
#include "quintavel/settings_window/ai_page.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>
#include <system_error>
#include <vector>

#include "quintavel/desktop/command_link.hpp"
#include "quintavel/desktop/skills.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/settings_window/body.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace fs = std::filesystem;
using desktop::AiApp;

namespace {

// Draws the AI apps page and carries out its actions. In each frame the page looks up the folders
// and the command, fills the status cache when it is empty, and draws its cards from both. A click
// in an app row is only recorded and is carried out once the whole card of rows is drawn, while
// the other cards act at the end of their own drawing. Actions work through the replaceable
// functions in the window's services and report in the page's single notice. Changes to
// connections also empty the status cache, so the next frame reads the apps afresh.
constexpr std::string_view TRANSLOCATION = "/AppTranslocation/";

// Gives an owned copy of the catalogue text, so callers can append to it, fill in placeholders or
// pass its `c_str()` to the toolkit.
std::string message(UiLanguage language, ui::MessageId id) {
    return std::string(ui::mac_key_names(ui::catalogue_message(language, id)));
}

// `from` must not be empty: an empty text is found at every position, so the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string with_app(UiLanguage language, ui::MessageId id, std::string_view app) {
    return replace_all(message(language, id), "{app}", app);
}

// The path is put between backticks, which sets it apart from the sentence around it even when it
// contains spaces.
std::string with_file(UiLanguage language, ui::MessageId id, const fs::path& file) {
    return replace_all(message(language, id), "{file}", "`" + file.string() + "`");
}

// The enum's number serves as the index into `statuses`, the row's toolkit ID, the notice target
// and the index into `AI_APPS`, so the enum and that list must keep the same order.
std::uint8_t index_of(AiApp app) { return static_cast<std::uint8_t>(app); }

void log(const AiEnvironment& ai, const std::string& line) {
    if (ai.log) ai.log(line);
}

// macOS can run a downloaded app from a temporary location whose path contains this folder. A
// configuration or link that stored such a path would stop working once the location goes, so the
// connecting actions refuse it.
bool translocated(const desktop::McpCommand& command) { return command.command.find(TRANSLOCATION) != std::string::npos; }

// Replaces whatever notice was there, also one of another card; `target` decides which part of the
// page shows it.
void set_notice(SettingsWindow& window, std::string text, bool success, std::uint8_t target) {
    window.ai_page.notice = AiPageState::Notice{std::move(text), success, target};
}

// Skills after a connection: a failure only goes to the log.
void install_skills_quietly(const AiEnvironment& ai, const AiContext& context) {
    // Runs after a connection has already succeeded, so a problem with the skills must not replace
    // the notice about the connection.
    if (!ai.install_skills) return;
    if (auto installed = ai.install_skills(context.dirs); !installed)
        log(ai, "ai apps: skills: " + installed.error());
}

std::string join(const std::vector<std::string>& parts, std::string_view between) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += between;
        out += parts[i];
    }
    return out;
}

// A TOML basic string.
std::string toml_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Plain `char` may be signed; without the cast the bytes of non-ASCII UTF-8 characters
        // would be negative and would count as control characters below.
        const auto byte = static_cast<unsigned char>(c);
        // The quote would end the string and the backslash would start an escape, so each gets a
        // backslash in front: C:\a becomes C:\\a.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr std::string_view HEX = "0123456789ABCDEF";
            out += "\\u00";
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            // Everything else is copied as it is, including the bytes of multi-byte UTF-8
            // characters.
            out += c;
        }
    }
    return out + "\"";
}

// ---- drawing ----------------------------------------------------------------------------------

void space(float height) { ImGui::Dummy(ImVec2(0, height)); }

ImVec2 text_size(ui::FontFamily family, float size, std::string_view text, float wrap = -1.0F) {
    return ui::wrapped_text_size(family, size, text, wrap);
}


// A framed block of text to copy, with its copy button at the right.
void copy_block(const ui::Palette& palette, UiLanguage language, std::string_view text) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // At least 80 points, so that a very narrow card still gives the block a positive width.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 80.0F);
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    const std::string copy = message(language, ui::MessageId::Copy);
    const std::string copied = message(language, ui::MessageId::Copied);
    // Room for the wider of the two labels, so the text does not wrap differently when the button
    // changes from "Copy" to "Copied".
    const float button_width =
        20.0F + std::max(text_size(ui::FontFamily::Proportional, 12.5F, copy).x,
                         text_size(ui::FontFamily::Proportional, 12.5F, copied).x + 16.0F);

    // The frame's height is known only after the text is laid out, yet the frame has to lie
    // beneath it. The text and button are therefore drawn into channel 1, the background later
    // into channel 0, and the merge puts channel 0 first.
    ImDrawListSplitter layers;
    layers.Split(painter, 2);
    layers.SetCurrentChannel(painter, 1);
    // What remains after 12 points on the left, 8 before the button, the button and 8 on the
    // right: a width of 500 with a button of 80 leaves 392.
    const float text_width = std::max(40.0F, width - 12.0F - 8.0F - button_width - 8.0F);
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + 12.0F, top_left.y + 8.0F));
    float text_bottom = top_left.y + 8.0F;
    {
        ui::ScopedFont font(ui::FontFamily::Monospace, 12.5F);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text));
        // The wrap limit is a position in the window and not a width, hence the cursor's x is
        // added.
        ui::wrapped_text(text, ImGui::GetCursorPosX() + text_width);
        ImGui::PopStyleColor();
        // Must be read before the button is drawn, because the toolkit reports the rectangle of
        // the last item only.
        text_bottom = ImGui::GetItemRectMax().y;
    }
    ImGui::SetCursorScreenPos(ImVec2(top_left.x + width - 8.0F - button_width, top_left.y + 8.0F));
    const ui::Response button = ui::copy_button(palette, text, copy, copied, false);
    // The taller of text and button sets the height, so a one-line text still has its whole button
    // inside the frame.
    const float bottom = std::max(text_bottom, button.max.y) + 10.0F;

    layers.SetCurrentChannel(painter, 0);
    // The card colour darkened towards black, by 35% in a dark palette and 5% in a light one,
    // which sets the block off from the card.
    const ui::Color fill = ui::lerp_color(palette.card, ui::Color{0, 0, 0, 255}, palette.dark ? 0.35F : 0.05F);
    const ImVec2 bottom_right(top_left.x + width, bottom);
    painter->AddRectFilled(top_left, bottom_right, ui::to_imgui(fill), 8.0F);
    painter->AddRect(top_left, bottom_right, ui::to_imgui(palette.line), 8.0F, 0, 1.0F);
    layers.Merge(painter);
    // The pieces above were placed by hand. Going back to the corner and claiming the whole
    // rectangle as one item makes the layout continue below the block.
    ImGui::SetCursorScreenPos(top_left);
    ImGui::Dummy(ImVec2(width, bottom - top_left.y));
}

// The coloured square with a letter that stands for an app; `fill` is not used when `tinted` is
// set.
struct Mark {
    std::string_view letter;
    ui::Color fill;
    bool tinted;  // drawn in the text colour
};

Mark app_mark(AiApp app) {
    switch (app) {
    case AiApp::Claude:
    case AiApp::ClaudeCode:
        return {"C", {0xD9, 0x77, 0x57, 0xFF}, false};
    case AiApp::Codex:
        return {"X", {}, true};
    case AiApp::Cursor:
        return {"Cu", {}, true};
    case AiApp::VsCode:
        return {"V", {0x00, 0x78, 0xD4, 0xFF}, false};
    case AiApp::Windsurf:
        return {"W", {}, true};
    case AiApp::Zed:
        return {"Z", {0x08, 0x4C, 0xCF, 0xFF}, false};
    case AiApp::GeminiCli:
        return {"G", {0x8E, 0x75, 0xB2, 0xFF}, false};
    case AiApp::Antigravity:
        return {"A", {0x42, 0x85, 0xF4, 0xFF}, false};
    case AiApp::LmStudio:
        return {"L", {0x6C, 0x5C, 0xE7, 0xFF}, false};
    }
    // Reached only for a value that is none of the enumerators.
    return {"?", {0x80, 0x80, 0x80, 0xFF}, false};
}

void paint_mark(ImDrawList* painter, AiApp app, const ui::Palette& palette, ImVec2 at) {
    const Mark mark = app_mark(app);
    const ui::Color fill = mark.tinted ? palette.text : mark.fill;
    // A tinted square has the text colour, so its letter takes the card colour; the two contrast
    // in light and dark palettes alike, where a fixed white could vanish.
    const ui::Color letter = mark.tinted ? palette.card : ui::Color{0xFF, 0xFF, 0xFF, 0xFF};
    painter->AddRectFilled(at, ImVec2(at.x + 22.0F, at.y + 22.0F), ui::to_imgui(fill), 6.0F);
    // A mark of two letters, such as "Cu", uses the smaller size to fit into the 22-point square.
    paint_centered_text(painter, mark.letter, ui::FontFamily::Bold, mark.letter.size() > 1 ? 11.0F : 13.0F, letter,
                        ImVec2(at.x + 11.0F, at.y + 11.0F));
}

// A button of an app row, kept in a list so that the row can add up the widths before it draws
// anything.
struct RowButton {
    std::string label;
    RowAction action;
};

float button_width(std::string_view label) {
    // Measures in the font that is current at the call, so the font the button is drawn in has to
    // be active already.
    return ImGui::CalcTextSize(std::string(label).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// "By hand" with its disclosure arrow; true when clicked.
bool by_hand_button(std::string_view label, bool open, const ui::Palette& palette) {
    ui::ScopedFont font(ui::FontFamily::Proportional, 13.0F);
    // The trailing spaces widen the button to make room for the arrow painted over them.
    // `by_hand_width` must use the same spaces and font, or the row's buttons would be placed
    // wrongly.
    const ui::Response response = ui::plain_button(std::string(label) + "     ");
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The arrow's centre lies 5 points inside the right padding, in the room made by the spaces.
    const float cx = response.max.x - ImGui::GetStyle().FramePadding.x - 5.0F;
    const float cy = (response.min.y + response.max.y) * 0.5F;
    const ImU32 colour = ui::to_imgui(palette.text_muted);
    // The arrow points down while the section is open and to the right while it is closed.
    if (open)
        painter->AddTriangleFilled(ImVec2(cx - 4.5F, cy - 2.5F), ImVec2(cx + 4.5F, cy - 2.5F), ImVec2(cx, cy + 3.0F),
                                   colour);
    else
        painter->AddTriangleFilled(ImVec2(cx - 2.5F, cy - 4.5F), ImVec2(cx - 2.5F, cy + 4.5F), ImVec2(cx + 3.0F, cy),
                                   colour);
    return response.clicked;
}

float by_hand_width(std::string_view label) {
    ui::ScopedFont font(ui::FontFamily::Proportional, 13.0F);
    return button_width(std::string(label) + "     ");
}

// Measures the buttons and texts first, chooses between one line and two from the result, and then
// draws everything at computed positions. Clicks on Connect, Disconnect and Open in app are only
// noted in `clicked`; By hand is handled here, since it changes nothing but the page.
void app_row(SettingsWindow& window, const AiContext& context, AiApp app, const ui::Palette& palette,
             UiLanguage language) {
    AiPageState& page = window.ai_page;
    const std::uint8_t index = index_of(app);
    // Without computed statuses the row is drawn as neither connected nor found.
    const AiPageState::AppStatus status = page.statuses ? (*page.statuses)[index] : AiPageState::AppStatus{};
    row_separator(palette.line);
    // The rows repeat the same button labels, and the toolkit tells widgets apart by label and ID;
    // the app's index keeps them distinct. The matching `PopID` is at the end, so the function
    // must not return in between.
    ImGui::PushID(index);
    space(6);

    std::vector<RowButton> buttons;
    // LM Studio gets no Connect button; its row offers the install link instead.
    if (!status.connected && app != AiApp::LmStudio) buttons.push_back({message(language, ui::MessageId::Connect), RowAction::Connect});
    if (status.connected) buttons.push_back({message(language, ui::MessageId::Disconnect), RowAction::Disconnect});
    // Offered for the apps that have an install link, whether they are connected or not.
    if (app_install_link(app, context.command)) buttons.push_back({message(language, ui::MessageId::OpenInApp), RowAction::OpenInApp});
    const std::string by_hand = message(language, ui::MessageId::ByHand);
    // The row's buttons are measured and drawn in one font (the texts before them change it).
    std::optional<ui::ScopedFont> button_font(std::in_place, ui::FontFamily::Proportional, 13.0F);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    float buttons_width = by_hand_width(by_hand);
    // One spacing for each button in the list, because By hand follows the last of them on the
    // same line.
    for (const auto& button : buttons) buttons_width += button_width(button.label) + spacing;

    // The texts: the name and the status line.
    const std::string name(desktop::ai_app_name(app));
    std::string status_text;
    // An app that is missing but already has the entry shows both facts, joined by a dot. An app
    // that is found but not connected has no status line at all.
    if (!status.found) {
        status_text = message(language, ui::MessageId::NotFoundOnThisComputer);
        if (status.connected) status_text += " · " + message(language, ui::MessageId::PreparedInAdvance);
    }
    // The check mark needs both: an entry prepared for a missing app does not count as connected
    // here.
    const bool check = status.connected && status.found;
    const std::string connected = message(language, ui::MessageId::Connected);
    const float available = ImGui::GetContentRegionAvail().x;
    // The widest of the texts if none of them wraps; the check mark counts as its own 12.5 points
    // and a gap of 4.
    const float text_natural =
        std::max({text_size(ui::FontFamily::Proportional, 14.0F, name).x,
                  status_text.empty() ? 0.0F : text_size(ui::FontFamily::Proportional, 12.5F, status_text).x,
                  check ? 12.5F + 4.0F + text_size(ui::FontFamily::Proportional, 12.5F, connected).x : 0.0F});
    // The 32 points are the column of the app's mark, the 12 the gap before the buttons. With 500
    // points available and a text of 150, buttons of 260 need 454 and fit on the line, while
    // buttons of 320 need 514 and move below the text.
    const bool narrow = 32.0F + text_natural + 12.0F + buttons_width > available;
    // In the example with 260-point buttons the text may use 500 - 260 - 12 - 32 = 196 points;
    // below each other it gets 468. The lower limit of 40 keeps the wrapping width positive.
    const float text_width = std::max(40.0F, (narrow ? available : available - buttons_width - 12.0F) - 32.0F);
    // Fonts form a stack, so the button font ends before the fonts of the texts begin; it is set
    // again just before the buttons are drawn.
    button_font.reset();
    const float line_gap = ImGui::GetStyle().ItemSpacing.y;
    // The height is added up with the same sizes, wrapping and line gap as the drawing below; a
    // change in one place needs the same change in the other.
    float text_height = text_size(ui::FontFamily::Proportional, 14.0F, name, text_width).y;
    if (!status_text.empty())
        text_height += line_gap + text_size(ui::FontFamily::Proportional, 12.5F, status_text, text_width).y;
    else if (check)
        text_height += line_gap + std::max(12.5F, text_size(ui::FontFamily::Proportional, 12.5F, connected).y);
    // Beside the text the row is at least as high as a 30-point button. In the narrow form the
    // buttons have a line of their own and are added later.
    const float row_height = narrow ? text_height : std::max(text_height, 30.0F);

    const ImVec2 origin = ImGui::GetCursorPos();
    const ImVec2 screen = ImGui::GetCursorScreenPos();
    paint_mark(ImGui::GetWindowDrawList(), app, palette,
               ImVec2(screen.x, screen.y + std::max(0.0F, (row_height - 22.0F) * 0.5F)));

    ImGui::SetCursorPos(ImVec2(origin.x + 32.0F, origin.y + (row_height - text_height) * 0.5F));
    // Inside the group the second line starts at the name's x and not at the left edge of the
    // card.
    ImGui::BeginGroup();
    const float wrap_pos = origin.x + 32.0F + text_width;
    {
        ui::ScopedFont font(ui::FontFamily::Proportional, 14.0F);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text));
        ui::wrapped_text(name, wrap_pos);
        ImGui::PopStyleColor();
    }
    if (check) {
        check_label(connected, 12.5F, palette.success);
    } else if (!status_text.empty()) {
        ui::ScopedFont font(ui::FontFamily::Proportional, 12.5F);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
        ui::wrapped_text(status_text, wrap_pos);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();

    // On one line the buttons are centred: a row 40 points high puts them 5 points down. Otherwise
    // they start 8 points below the text.
    const float buttons_top = narrow ? origin.y + text_height + 8.0F : origin.y + (row_height - 30.0F) * 0.5F;
    // On one line the buttons end at the card's right edge; below the text they start in line with
    // the name.
    ImGui::SetCursorPos(ImVec2(narrow ? origin.x + 32.0F : origin.x + available - buttons_width, buttons_top));
    button_font.emplace(ui::FontFamily::Proportional, 13.0F);
    for (const auto& button : buttons) {
        // Only noted, because carrying it out here would clear the statuses while the rows after
        // this one still have to be drawn from them.
        if (ui::plain_button(button.label).clicked) page.clicked = {index, static_cast<std::uint8_t>(button.action)};
        ImGui::SameLine();
    }
    // One value holds the open row, so opening a section closes the one of another app, and a
    // second click closes its own.
    if (by_hand_button(by_hand, page.expanded == index, palette)) page.expanded = page.expanded == index ? NO_APP : index;
    button_font.reset();
    const float bottom = narrow ? buttons_top + 30.0F : origin.y + row_height;
    // Sets the end of the row from the computed height, since the cursor after hand-placed items
    // says nothing about the taller side.
    ImGui::SetCursorPos(ImVec2(origin.x, bottom));
    space(6);

    show_notice_for(page.notice, palette, index);

    if (page.expanded == index) {
        // One way of connecting by hand: its caption and a block to copy. Each way is left out for
        // an app that does not have it, so VS Code can show a terminal command, a link and a file,
        // but LM Studio has no terminal command.
        const auto item = [&](const std::string& caption, std::string_view text) {
            ui::wrapped_text(ui::FontFamily::Proportional, 12.5F, palette.text_muted, caption);
            space(4);
            copy_block(palette, language, text);
            space(12);
        };
        if (auto command = terminal_command(app, context.command)) item(message(language, ui::MessageId::InTheTerminal), *command);
        if (auto link = app_install_link(app, context.command)) item(message(language, ui::MessageId::OpenInApp), *link);
        if (auto target = desktop::config_target(app, context.dirs, context.command))
            item(replace_all(message(language, ui::MessageId::AddToFile), "{file}", desktop::target_path(*target).string()),
                 config_snippet(*target, context.command));
    }
    ImGui::PopID();
}

void question_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    AiPageState& page = window.ai_page;
    section_heading(palette, message(language, ui::MessageId::UseQuintavelAIApps));
    settings_card(palette, [&] {
        space(10);
        // The checkbox needs a bool, while `question` has three values; it is written back only on
        // a click, and then only as 1 or 0, so the box cannot mark the question as answered.
        bool connect = page.question == 1;
        {
            ui::ScopedFont font(ui::FontFamily::Proportional, 14.0F);
            if (ImGui::Checkbox(message(language, ui::MessageId::ConnectQuintavelAIApps).c_str(), &connect))
                page.question = connect ? 1 : 0;
            ImGui::Checkbox(message(language, ui::MessageId::InstallSkills).c_str(), &page.skills_choice);
        }
        space(8);
        const bool apply = ui::filled_button(message(language, ui::MessageId::Apply), palette.accent, palette.on_accent).clicked;
        ImGui::SameLine();
        const bool not_now = ui::plain_button(message(language, ui::MessageId::NotNow)).clicked;
        space(10);
        show_notice_for(page.notice, palette, PAGE_NOTICE);
        // Comes last because the answer changes the question and the notice that this card has
        // just been drawn from; the result appears in the next frame.
        if (apply || not_now) answer_question(window, apply, language);
    });
}

// A row: the buttons, then the "Installed" mark when `installed`, centred on the buttons' line.
void installed_mark(bool installed, const ui::Palette& palette, UiLanguage language) {
    if (!installed) return;
    ImGui::SameLine(0, 4.0F);
    const float y = ImGui::GetCursorPosY();
    // Moves the 13-point mark 8.5 points down on the 30-point line.
    ImGui::SetCursorPosY(y + (30.0F - 13.0F) * 0.5F);
    check_label(message(language, ui::MessageId::Installed), 13.0F, palette.success);
}

void skills_card(SettingsWindow& window, const AiContext& context, const ui::Palette& palette, UiLanguage language) {
    const AiEnvironment& ai = window.services.ai;
    space(10);
    ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, message(language, ui::MessageId::ShortGuidesTellAI));
    space(8);
    // Asked again in every frame and not kept in the status cache, so the card follows an
    // installation or removal without a reset.
    const bool installed = ai.skills_installed && ai.skills_installed(context.dirs);
    const bool install = ui::plain_button(message(language, ui::MessageId::InstallSkills)).clicked;
    bool remove = false;
    if (installed) {
        ImGui::SameLine();
        remove = ui::plain_button(message(language, ui::MessageId::RemoveSkills)).clicked;
    }
    installed_mark(installed, palette, language);
    space(12);
    show_notice_for(window.ai_page.notice, palette, SKILLS_NOTICE);
    // `install` also tells the action which way to go: when it is false, the click was on the
    // remove button.
    if (install || remove) skills_card_action(window, install, language);
}

void command_link_card(SettingsWindow& window, const AiContext& context, const ui::Palette& palette,
                       UiLanguage language) {
    const AiEnvironment& ai = window.services.ai;
    space(10);
    ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, message(language, ui::MessageId::UseQuintavelCliTerminal));
    space(8);
    const bool pressed = ui::plain_button(message(language, ui::MessageId::InstallCommand)).clicked;
    // The link itself is looked at in each frame, so the mark disappears when the link is removed
    // or points elsewhere.
    installed_mark(command_link_installed(ai, context.command), palette, language);
    space(12);
    show_notice_for(window.ai_page.notice, palette, LINK_NOTICE);
    // The command for making the link by hand is shown in every case, also when the link is
    // installed.
    copy_block(palette, language, desktop::manual_link_command(context.command.command, ai.cli_link_path));
    space(12);
    if (pressed) install_command_link(window, language);
}

}  // namespace

// ---- texts ------------------------------------------------------------------------------------

std::string percent_encode(std::string_view bytes) {
    constexpr std::string_view HEX = "0123456789ABCDEF";
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // These characters may stand in a link as they are. Every other byte becomes a percent
        // sign and two hex digits, so a space gives %20, "{" gives %7B, and a multi-byte character
        // gives one such group per byte.
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                           byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Takes three whole bytes at a time and writes their 24 bits as four characters of 6 bits
    // each.
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to `unsigned char` keep bytes from 0x80 upwards from being sign-extended and
        // overwriting the bits of their neighbours.
        const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                                (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += ALPHABET[(v >> 6) & 63];
        out += ALPHABET[v & 63];
    }
    // One or two bytes can remain, and the missing ones count as zero bits. "M" (0x4D) gives the
    // values 19 and 16 and so "TQ==", while "Ma" gives "TWE="; the output length stays a multiple
    // of four.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += ALPHABET[(v >> 18) & 63];
        out += ALPHABET[(v >> 12) & 63];
        out += rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Base64 can contain "+", "/" and "=", which have meanings of their own in a link's query, so the
// result is percent-encoded as well.
std::string link_config_param(const nlohmann::ordered_json& entry) { return percent_encode(base64_encode(entry.dump())); }

std::string command_line_text(const desktop::McpCommand& command) {
    // Each word is quoted by itself, so a program path with spaces stays one word when the line is
    // pasted into a shell.
    std::vector<std::string> words{desktop::shell_quoted(command.command)};
    for (const auto& arg : command.args) words.push_back(desktop::shell_quoted(arg));
    return join(words, " ");
}

namespace {
// The server entry with its name and type inside the JSON, for the VS Code link and command, which
// have no separate place for the name.
nlohmann::ordered_json named_stdio_entry(const desktop::McpCommand& command) {
    nlohmann::ordered_json entry = desktop::server_entry(command);
    entry["name"] = desktop::SERVER_ENTRY_NAME;
    entry["type"] = "stdio";
    return entry;
}
}  // namespace

// None for an app without such a link; the row then has no Open in app button and the action does
// nothing.
std::optional<std::string> app_install_link(AiApp app, const desktop::McpCommand& command) {
    const std::string name(desktop::SERVER_ENTRY_NAME);
    switch (app) {
    case AiApp::Cursor:
        return "cursor://anysphere.cursor-deeplink/mcp/install?name=" + name +
               "&config=" + link_config_param(desktop::server_entry(command));
    case AiApp::VsCode:
        // This link carries the whole JSON as its query, percent-encoded but not in base64, unlike
        // the other two.
        return "vscode:mcp/install?" + percent_encode(named_stdio_entry(command).dump());
    case AiApp::LmStudio:
        return "lmstudio://add_mcp?name=" + name + "&config=" + link_config_param(desktop::server_entry(command));
    default:
        return std::nullopt;
    }
}

std::optional<std::string> terminal_command(AiApp app, const desktop::McpCommand& command) {
    const std::string name(desktop::SERVER_ENTRY_NAME);
    switch (app) {
    case AiApp::ClaudeCode:
        // The double dash ends the options of `claude` itself, so arguments of the server command
        // that begin with a dash are not taken for its own.
        return "claude mcp add --transport stdio --scope user " + name + " -- " + command_line_text(command);
    case AiApp::Codex:
        return "codex mcp add " + name + " -- " + command_line_text(command);
    case AiApp::VsCode:
        // The JSON contains quotes and has to reach the program as a single argument, so it is
        // quoted for the shell as a whole.
        return "code --add-mcp " + desktop::shell_quoted(named_stdio_entry(command).dump());
    case AiApp::GeminiCli:
        return "gemini mcp add -s user " + name + " " + command_line_text(command);
    default:
        return std::nullopt;
    }
}

std::string config_snippet(const desktop::ConfigTarget& target, const desktop::McpCommand& command) {
    // The target's type decides the format: a JSON target gives nested objects, any other a TOML
    // table.
    if (const auto* json = std::get_if<desktop::JsonTarget>(&target)) {
        nlohmann::ordered_json inner = nlohmann::ordered_json::object();
        inner[std::string(desktop::SERVER_ENTRY_NAME)] = json->entry;
        // Wraps from the last key outwards, so the first key of the path ends up outermost: the
        // path a, b gives {"a": {"b": {name: entry}}}. An empty path leaves just the object with
        // the name.
        for (auto key = json->key_path.rbegin(); key != json->key_path.rend(); ++key) {
            nlohmann::ordered_json outer = nlohmann::ordered_json::object();
            outer[*key] = std::move(inner);
            inner = std::move(outer);
        }
        return inner.dump(2);
    }
    std::vector<std::string> args;
    for (const auto& arg : command.args) args.push_back(toml_string(arg));
    // The name goes unquoted into the table's heading, so it must consist of letters, digits,
    // dashes and underscores. A command without arguments gives "args = []".
    return "[mcp_servers." + std::string(desktop::SERVER_ENTRY_NAME) + "]\ncommand = " + toml_string(command.command) +
           "\nargs = [" + join(args, ", ") + "]";
}

// ---- actions ----------------------------------------------------------------------------------

std::optional<AiContext> ai_context(const AiEnvironment& ai) {
    // The page and its actions both need the folders and the command, so the lack of either gives
    // none. Each action calls this again and does not rely on what an earlier frame found.
    if (!ai.dirs || !ai.find_command) return std::nullopt;
    auto dirs = ai.dirs();
    if (!dirs) return std::nullopt;
    auto command = ai.find_command();
    // The reason is dropped here; the page shows one general notice for every case.
    if (!command) return std::nullopt;
    return AiContext{std::move(*dirs), std::move(*command)};
}

void compute_statuses(SettingsWindow& window, const AiContext& context) {
    // Called in every frame, but it works only after an action has cleared the statuses or when
    // the page is first shown, so the apps' files are not examined each time.
    if (window.ai_page.statuses) return;
    const AiEnvironment& ai = window.services.ai;
    std::array<AiPageState::AppStatus, desktop::AI_APPS.size()> statuses{};
    for (const AiApp app : desktop::AI_APPS) {
        auto& status = statuses[index_of(app)];
        status.connected = ai.is_connected && ai.is_connected(app, context.dirs, context.command);
        // LM Studio counts as found without being looked for, so its row does not say that it is
        // missing.
        status.found = app == AiApp::LmStudio ||
                       (ai.app_is_installed && ai.app_is_installed(app, context.dirs, context.command));
    }
    window.ai_page.statuses = statuses;
}

void answer_question(SettingsWindow& window, bool apply, UiLanguage language) {
    AiPageState& page = window.ai_page;
    const AiEnvironment& ai = window.services.ai;
    const auto context = ai_context(ai);
    // "Not now", or a lost command, skips the work but still goes on to mark the question as
    // answered.
    if (apply && context) {
        if (translocated(context->command)) {
            set_notice(window, message(language, ui::MessageId::QuintavelRunsTemporaryCopy), false, PAGE_NOTICE);
            // Returns before the question is marked as answered, so it stays on the page and can
            // be answered again.
            return;
        }
        std::vector<std::string> lines;
        bool success = true;
        if (page.question == 1 && ai.connect_app) {
            desktop::ConnectResults results;
            for (const AiApp app : desktop::AI_APPS) {
                if (app == AiApp::LmStudio) continue;
                // Only installed apps are connected here, unlike the Connect button of a row,
                // which also prepares an app that was not found.
                if (!ai.app_is_installed || !ai.app_is_installed(app, context->dirs, context->command)) continue;
                results.emplace_back(app, ai.connect_app(app, context->dirs, context->command));
            }
            const auto names = desktop::connected_app_names(results);
            // All connected apps share one line; each app that failed adds its own line after it.
            if (!names.empty()) lines.push_back(with_app(language, ui::MessageId::DoneRestartApp, join(names, ", ")));
            for (const auto& [app, result] : results) {
                const std::string name(desktop::ai_app_name(app));
                if (!result) {
                    log(ai, "ai apps: " + name + ": " + result.error());
                    lines.push_back(name + ": " + result.error());
                    // One failure marks the whole notice as unsuccessful, even when other apps
                    // were connected.
                    success = false;
                } else if (result->kind == desktop::ConnectOutcome::Kind::HasComments) {
                    // A settings file with comments is reported with its path and counts as not
                    // done.
                    lines.push_back(name + ": " + with_file(language, ui::MessageId::FileHasComments, result->path));
                    success = false;
                }
            }
        }
        // The skills depend on their own box only, so they are installed also when no app was
        // connected.
        if (page.skills_choice && ai.install_skills) {
            if (auto installed = ai.install_skills(context->dirs)) {
                lines.push_back(message(language, ui::MessageId::Installed));
            } else {
                lines.push_back(installed.error());
                success = false;
            }
        }
        set_notice(window, join(lines, "\n"), success, PAGE_NOTICE);
        page.statuses.reset();
    }
    // From here on the question counts as answered, also when a step failed; the rows and cards
    // below remain for another try. The marker file records the answer beyond this window.
    page.question = 2;
    if (ai.asked_marker_path && ai.write_asked_marker)
        if (const auto marker = ai.asked_marker_path()) ai.write_asked_marker(*marker);
}

void carry_out_row_action(SettingsWindow& window, AiApp app, RowAction action, UiLanguage language) {
    AiPageState& page = window.ai_page;
    const AiEnvironment& ai = window.services.ai;
    const auto context = ai_context(ai);
    if (!context) return;
    const std::string name(desktop::ai_app_name(app));
    const std::uint8_t row = index_of(app);
    // Cleared before the action and its early returns, so the next frame reads the real state
    // after a failure as well.
    page.statuses.reset();
    // Disconnecting is allowed from a temporary copy, because it takes an entry away and leaves no
    // path to that copy behind.
    if (action != RowAction::Disconnect && translocated(context->command)) {
        set_notice(window, message(language, ui::MessageId::QuintavelRunsTemporaryCopy), false, PAGE_NOTICE);
        return;
    }
    switch (action) {
    case RowAction::Disconnect: {
        if (!ai.remove_from_app) return;
        if (auto removed = ai.remove_from_app(app, context->dirs, context->command)) {
            log(ai, "ai apps: " + name + " disconnected");
            set_notice(window, with_app(language, ui::MessageId::QuintavelWasRemovedApp, name), true, row);
        } else {
            log(ai, "ai apps: " + name + ": " + removed.error());
            set_notice(window, name + ": " + removed.error(), false, row);
        }
        return;
    }
    case RowAction::OpenInApp: {
        const auto link = app_install_link(app, context->command);
        if (!link) return;
        // Success only when the desktop handed the link to the app; otherwise why it did not.
        std::expected<void, std::string> opened = std::unexpected(std::string("no opener"));
        // `opened` starts out as a failure, so a missing opener is reported in the same way as one
        // that could not start.
        if (window.services.open_external) opened = window.services.open_external(*link);
        if (!opened) {
            log(ai, "ai apps: " + name + ": " + opened.error());
            set_notice(window, name + ": " + opened.error(), false, row);
            return;
        }
        // The skills are installed only after the link was handed over; a link that did not open
        // leaves them alone.
        install_skills_quietly(ai, *context);
        log(ai, "ai apps: " + name + " connected");
        set_notice(window, with_app(language, ui::MessageId::OpenedAppConfirmThere, name), true, row);
        return;
    }
    case RowAction::Connect: {
        if (!ai.connect_app) return;
        // Asked before `connect_app` writes anything, so the notice describes the app as it was
        // before the action.
        const bool found = ai.app_is_installed && ai.app_is_installed(app, context->dirs, context->command);
        const auto result = ai.connect_app(app, context->dirs, context->command);
        std::string text;
        // Written and already present both count as success. A failure and a file with comments go
        // on to the end of the case.
        if (result && result->kind != desktop::ConnectOutcome::Kind::HasComments) {
            if (result->kind == desktop::ConnectOutcome::Kind::Written) {
                // The entry is written in both cases; for an app that was not found the notice
                // says so and does not ask for a restart.
                text = with_app(language, found ? ui::MessageId::DoneRestartApp : ui::MessageId::AppWasNotFound, name);
                if (result->backup) text += " " + with_file(language, ui::MessageId::PreviousSettingsFileKeptAs, *result->backup);
            } else {
                text = with_app(language, ui::MessageId::AppAlreadyHasQuintavel, name);
            }
            install_skills_quietly(ai, *context);
            log(ai, "ai apps: " + name + " connected");
            set_notice(window, std::move(text), true, row);
            return;
        }
        // A result that holds a value can only be the one with comments here, because the other
        // kinds have returned above.
        text = result ? with_file(language, ui::MessageId::FileHasComments, result->path) : result.error();
        log(ai, "ai apps: " + name + ": " + text);
        set_notice(window, name + ": " + text, false, row);
        // Opens the By hand section of the row, so the text to add to the file is in view right
        // below the notice.
        page.expanded = row;
        return;
    }
    }
}

// Serves both buttons of the card. Without a context or the service it leaves the earlier notice
// as it is.
void skills_card_action(SettingsWindow& window, bool install, UiLanguage language) {
    const AiEnvironment& ai = window.services.ai;
    const auto context = ai_context(ai);
    if (!context) return;
    if (install) {
        if (!ai.install_skills) return;
        if (auto installed = ai.install_skills(context->dirs))
            set_notice(window, message(language, ui::MessageId::Installed), true, SKILLS_NOTICE);
        else
            set_notice(window, installed.error(), false, SKILLS_NOTICE);
    } else {
        if (!ai.remove_skills) return;
        if (auto removed = ai.remove_skills(context->dirs))
            set_notice(window, message(language, ui::MessageId::SkillsRemoved), true, SKILLS_NOTICE);
        else
            set_notice(window, removed.error(), false, SKILLS_NOTICE);
    }
}

void install_command_link(SettingsWindow& window, UiLanguage language) {
    const AiEnvironment& ai = window.services.ai;
    const auto context = ai_context(ai);
    if (!context || !ai.install_cli_link) return;
    if (translocated(context->command)) {
        set_notice(window, message(language, ui::MessageId::QuintavelRunsTemporaryCopy), false, LINK_NOTICE);
        return;
    }
    // The link points to the program alone, without the arguments the apps start it with.
    if (auto made = ai.install_cli_link(context->command.command))
        set_notice(window, message(language, ui::MessageId::Installed), true, LINK_NOTICE);
    else
        set_notice(window, made.error(), false, LINK_NOTICE);
}

bool command_link_installed(const AiEnvironment& ai, const desktop::McpCommand& command) {
    // An empty path means that there is no place for the link, so it counts as not installed.
    return !ai.cli_link_path.empty() && desktop::link_points_to(ai.cli_link_path, command.command);
}

// ---- the page ---------------------------------------------------------------------------------

void ai_apps_page(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    AiPageState& page = window.ai_page;
    const auto context = ai_context(window.services.ai);
    // Without the folders or the command no card has anything to work with, so the notice is all
    // the page shows.
    if (!context) {
        space(12);
        notice_box(palette, NoticeKind::Problem, message(language, ui::MessageId::CommandLineNotFound));
        return;
    }
    // Has to come before the rows, which would otherwise show every app as neither connected nor
    // found.
    compute_statuses(window, *context);

    space(12);
    ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, message(language, ui::MessageId::LetClaudeChatGPTOther));
    space(4);

    // The question's card shows the page's notice itself, so the page does so only when there is
    // no question; otherwise it would appear twice.
    if (page.question != 2) {
        question_card(window, palette, language);
    } else if (page.notice && page.notice->target == PAGE_NOTICE) {
        space(12);
        show_notice_for(page.notice, palette, PAGE_NOTICE);
    }

    space(18);
    settings_card(palette, [&] {
        // Without this the first row would have a line above it at the top of the card.
        reset_row_separators();
        for (const AiApp app : desktop::AI_APPS) app_row(window, *context, app, palette, language);
    });
    if (page.clicked.second != 255) {
        const auto [app, action] = page.clicked;
        // Cleared before the action runs, so one click is carried out once and not again in the
        // next frame.
        page.clicked = {0, 255};
        // The stored number is checked before it is used as an index into the list of apps.
        if (app < desktop::AI_APPS.size())
            carry_out_row_action(window, desktop::AI_APPS[app], static_cast<RowAction>(action), language);
    }

    section_heading(palette, message(language, ui::MessageId::Skills));
    settings_card(palette, [&] { skills_card(window, *context, palette, language); });

    section_heading(palette, message(language, ui::MessageId::InTheTerminal));
    settings_card(palette, [&] { command_link_card(window, *context, palette, language); });

    section_heading(palette, message(language, ui::MessageId::OtherApps));
    settings_card(palette, [&] {
        space(10);
        ui::wrapped_text(ui::FontFamily::Proportional, 13.0F, palette.text_muted, message(language, ui::MessageId::AnyOtherAppSupports));
        space(8);
        // The plain command line, for an app that has no row of its own.
        copy_block(palette, language, command_line_text(context->command));
        space(10);
    });
}

// ---- this computer ----------------------------------------------------------------------------

AiEnvironment system_ai_environment() {
    AiEnvironment ai;
    ai.dirs = [] { return desktop::ai_config_dirs(); };
    ai.find_command = [] { return desktop::find_mcp_command(); };
    ai.app_is_installed = [](AiApp app, const desktop::AiConfigDirs& dirs, const desktop::McpCommand& command) {
        return desktop::app_is_installed(app, dirs, command);
    };
    ai.is_connected = [](AiApp app, const desktop::AiConfigDirs& dirs, const desktop::McpCommand& command) {
        return desktop::is_connected(app, dirs, command);
    };
    ai.connect_app = [](AiApp app, const desktop::AiConfigDirs& dirs, const desktop::McpCommand& command) {
        return desktop::connect_app(app, dirs, command);
    };
    ai.remove_from_app = [](AiApp app, const desktop::AiConfigDirs& dirs, const desktop::McpCommand& command) {
        return desktop::remove_from_app(app, dirs, command);
    };
    ai.install_skills = [](const desktop::AiConfigDirs& dirs) {
        // The skills functions take just these two folders, so the lambdas unpack them and the
        // page can pass the same `dirs` everywhere.
        return desktop::install_skills(dirs.home, dirs.claude_config_dir);
    };
    ai.remove_skills = [](const desktop::AiConfigDirs& dirs) {
        return desktop::remove_skills(dirs.home, dirs.claude_config_dir);
    };
    ai.skills_installed = [](const desktop::AiConfigDirs& dirs) {
        return desktop::skills_installed(dirs.home, dirs.claude_config_dir);
    };
    ai.cli_link_path = fs::path(desktop::CLI_LINK_PATH);
    ai.install_cli_link = [](const fs::path& target) { return desktop::install_cli_link(target); };
    ai.asked_marker_path = [] { return desktop::asked_marker_path(); };
    ai.write_asked_marker = [](const fs::path& marker) {
        std::error_code ec;
        // The folder may not exist yet when the question is answered. With an error code the call
        // reports a failure without throwing, and the failure is ignored, as is that of the write.
        fs::create_directories(marker.parent_path(), ec);
        (void)desktop::write_asked_marker(marker);
    };
    ai.log = [](std::string_view line) { platform::log_line(line); };
    return ai;
}

}  // namespace quintavel::settings_window
