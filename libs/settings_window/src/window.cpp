// The settings window's state, frame and automatic saving.
#include "quintavel/settings_window/window.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/logo.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/platform/threads.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/settings_window/body.hpp"
#include "quintavel/settings_window/help.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the settings window from start to exit. run_settings_window opens the native window and
// wraps the state built by create_settings_window in an app object; each frame then refreshes the
// palette, draws the navigation, the page and the help panel, and ends with autosave. The pages
// change the edited settings, which are compared with the last saved ones and with the last ones
// that failed to save. A settings file that cannot be loaded turns saving off, so its contents are
// not overwritten with defaults. QUINTAVEL_SNAPSHOT variables can open the window in a chosen
// state, page or width.
constexpr auto SAVE_DELAY = 300ms;
constexpr auto SAVED_NOTICE_TIME = 1600ms;
constexpr auto SNAPSHOT_SETTLE_TIME = 1500ms;
constexpr float NAV_WIDTH = 200.0F;
// The longest line of a settings file's error shown in the notice, in characters.
constexpr std::size_t NOTICE_LINE_LIMIT = 100;

// The notice of a settings file that cannot be read: the path, the reader's text and the advice on
// the line where the text ends. Each line of the reader's text (the file's own line is quoted in
// it, and may be any length) is cut to NOTICE_LINE_LIMIT characters.
std::string load_error_notice(std::string_view path, std::string_view error) {
    // The quoted line may hold any bytes, so the text is made valid UTF-8 before it is trimmed and
    // counted. Trimming the end lets the advice follow on the last line.
    const std::string text = platform::utf8_lossy(platform::trim_end_unicode(platform::utf8_lossy(error)));
    std::string out(path);
    out += ": ";
    std::string_view rest = text;
    // The test of first makes the loop run once even for an empty text. For two lines it runs
    // twice, and the line break is added before the second.
    for (bool first = true; first || !rest.empty(); first = false) {
        const std::size_t end = rest.find('\n');
        // On the last line end is npos, and substr then takes everything that is left.
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (!first) out += '\n';
        if (platform::code_point_count(line) > NOTICE_LINE_LIMIT) {
            // The limit counts characters but substr counts bytes; the conversion keeps the cut
            // from splitting a character. A line of 100 characters stays whole, one of 101 is cut
            // to 100 and gets the ellipsis.
            out += line.substr(0, platform::prefix_bytes(line, NOTICE_LINE_LIMIT));
            out += "…";
        } else {
            out += line;
        }
    }
    out += ". Changes are not saved until it is fixed.";
    return out;
}

// Titles by page: General, Editors, Wheel, Appearance, Saving, Converters, Help, AI apps.
constexpr std::array<ui::MessageId, 8> PAGE_TITLES = {
    ui::MessageId::PageGeneral, ui::MessageId::PageEditors,    ui::MessageId::PageWheel, ui::MessageId::PageAppearance,
    ui::MessageId::PageSaving,  ui::MessageId::PageConverters, ui::MessageId::PageHelp,  ui::MessageId::PageAIApps,
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "aba" into "aabaa". The searched text must not be empty,
// as an empty one is found at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Sample text for the "by-hand" snapshot state. The app and the backup path are fixed words put
// into the catalogue's placeholders; no file is looked up.
std::string by_hand_result(UiLanguage language) {
    // The first and second sentence of the result of a connection made by hand.
    const std::string_view first = ui::catalogue_message(language, ui::MessageId::DoneRestartAppByHand);
    const std::string_view second = ui::catalogue_message(language, ui::MessageId::PreviousSettingsKeptAs);
    return replace_all(std::string(ui::mac_key_names(first)), "{app}", "Cursor") + " " +
           replace_all(std::string(second), "{file}", "`/home/user/.cursor/mcp.json.quintavel-backup`");
}

// An unset variable gives nullopt, while one that is set but empty gives an empty string.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The appearance the palette is made from: the snapshot's theme in place of the setting.
desktop::Appearance palette_appearance(const SettingsWindow& window) {
    // Works on a copy, so the snapshot's theme does not reach the edited settings and is not saved
    // by autosave. A snapshot theme other than 0 or 1 leaves the setting in force.
    desktop::Appearance appearance = window.edited.appearance;
    if (window.snapshot && window.snapshot->theme == 0) appearance.theme = desktop::Theme::Light;
    if (window.snapshot && window.snapshot->theme == 1) appearance.theme = desktop::Theme::Dark;
    return appearance;
}

// Records the theme and accent the palette was made from; update_settings_window compares them
// with the current ones to see when it must be remade.
void remake_palette(SettingsWindow& window) {
    const desktop::Appearance appearance = palette_appearance(window);
    window.palette = ui::resolve_palette(appearance);
    window.palette_theme = appearance.theme;
    window.palette_accent = appearance.accent;
}

void apply_look(const ui::Palette& palette) {
    ImGuiStyle& style = ImGui::GetStyle();
    // Starts from ImGui's defaults, so nothing of the previous look remains. The order matters
    // from here on: base colours, then the shared palette style, then this window's own values,
    // which overwrite both.
    style = ImGuiStyle();
    if (palette.dark) ImGui::StyleColorsDark(&style);
    else ImGui::StyleColorsLight(&style);
    ui::apply_palette_style(palette);
    auto* colors = style.Colors;
    colors[ImGuiCol_WindowBg] = ui::to_imgui_vec(palette.window);
    colors[ImGuiCol_ChildBg] = ui::to_imgui_vec(palette.window);
    colors[ImGuiCol_PopupBg] = ui::to_imgui_vec(palette.window);
    colors[ImGuiCol_Text] = ui::to_imgui_vec(palette.text);
    colors[ImGuiCol_TextSelectedBg] = ui::to_imgui_vec(palette.accent);
    colors[ImGuiCol_FrameBg] = ui::to_imgui_vec(palette.control);
    colors[ImGuiCol_FrameBgHovered] = ui::to_imgui_vec(palette.control_hover);
    colors[ImGuiCol_FrameBgActive] = ui::to_imgui_vec(palette.accent);
    colors[ImGuiCol_Button] = ui::to_imgui_vec(palette.control);
    colors[ImGuiCol_ButtonHovered] = ui::to_imgui_vec(palette.control_hover);
    colors[ImGuiCol_ButtonActive] = ui::to_imgui_vec(palette.accent);
    colors[ImGuiCol_Border] = ui::to_imgui_vec(palette.line);
    style.FrameBorderSize = 1.0F;
    style.FrameRounding = 10.0F;
    style.GrabRounding = 10.0F;
    style.ItemSpacing = ImVec2(8, 6);
    style.FramePadding = ImVec2(14, 7);
    style.ScrollbarSize = 8.0F;
    style.WindowBorderSize = 0.0F;
}

void navigation(SettingsWindow& window, UiLanguage language) {
    const ImGuiIO& io = ImGui::GetIO();
    const ui::Color fill = window.palette.dark ? ui::lerp_color(window.palette.window, ui::Color::rgb(0, 0, 0), 0.18F)
                                               : ui::lerp_color(window.palette.window,
                                                                ui::Color::rgb(0xDC, 0xDC, 0xE2), 0.5F);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(NAV_WIDTH, io.DisplaySize.y));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui_vec(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12, 16));
    ImGui::Begin("nav", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    for (const SettingsPage page : SETTINGS_PAGES) {
        const std::string title(page_title(page, language));
        // Each row's button is called "page", so the page's number is what tells their IDs apart.
        ImGui::PushID(static_cast<int>(page));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The button comes first because the background depends on whether it is hovered.
        // Background and title go straight to the draw list and do not move the layout.
        const bool clicked = ImGui::InvisibleButton("page", ImVec2(width, 32));
        const bool hovered = ImGui::IsItemHovered();
        const bool current = window.page == page;
        if (current || hovered) {
            const ui::Color back = current ? ui::lerp_color(fill, window.palette.accent, 0.22F)
                                           : ui::lerp_color(fill, window.palette.text, 0.06F);
            painter->AddRectFilled(at, ImVec2(at.x + width, at.y + 32), ui::to_imgui(back), 8.0F);
        }
        if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        {
            ui::ScopedFont font(current ? ui::FontFamily::Bold : ui::FontFamily::Proportional, 14.0F);
            const ImVec2 size = ImGui::CalcTextSize(title.c_str());
            // Centres the title in the 32 point row: a text 14 points high starts 9 points below
            // the top.
            painter->AddText(ImVec2(at.x + 10, at.y + (32 - size.y) * 0.5F), ui::to_imgui(window.palette.text),
                             title.c_str());
        }
        // Changing the page drops the AI page's notice, so it is gone when the user returns. A
        // click on the page already shown leaves it alone.
        if (clicked && !current) {
            window.page = page;
            window.ai_page.notice.reset();
        }
        ImGui::PopID();
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

void central_panel(SettingsWindow& window, UiLanguage language) {
    const ImGuiIO& io = ImGui::GetIO();
    ImGui::SetNextWindowPos(ImVec2(NAV_WIDTH, 0));
    // A window no wider than the navigation would give a size of zero or less, and ImGui takes
    // zero as a request to fit the contents. At 800 points the panel gets 600.
    ImGui::SetNextWindowSize(ImVec2(std::max(1.0F, io.DisplaySize.x - NAV_WIDTH), io.DisplaySize.y));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_imgui_vec(window.palette.window));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(28, 22));
    ImGui::Begin("central", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    page_column(window, window.palette, language);
    ImGui::Dummy(ImVec2(0, 2));  // with the item spacing, the bottom margin of 24 points
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

void help_panel(SettingsWindow& window, UiLanguage language) {
    if (!window.help_panel_open) return;
    const ImGuiIO& io = ImGui::GetIO();
    // A window of 800 by 640 gives a panel of 720 by 576. The lower limits hold even when the
    // window is smaller than the panel.
    const ImVec2 size(std::clamp(io.DisplaySize.x - 80.0F, 300.0F, 720.0F),
                      std::max(200.0F, io.DisplaySize.y - 64.0F));
    // help_panel_open decides whether the panel shows; the popup is opened to match it, and once
    // it is open the call is skipped.
    if (!ImGui::IsPopupOpen("help-panel")) ImGui::OpenPopup("help-panel");
    // The position is set every frame with the pivot in the panel's middle, so the panel stays
    // centred while the window is resized.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5F, io.DisplaySize.y * 0.5F), ImGuiCond_Always,
                            ImVec2(0.5F, 0.5F));
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ui::to_imgui_vec(window.palette.window));
    ImGui::PushStyleColor(ImGuiCol_Border, ui::to_imgui_vec(window.palette.line));
    ImGui::PushStyleVar(ImGuiStyleVar_PopupRounding, 14.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24, 20));
    if (ImGui::BeginPopupModal("help-panel", nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        bool close = help_panel_content(window, window.palette, language, size);
        // The backdrop was clicked, or Escape pressed while this is the topmost dialog.
        const ImVec2 min = ImGui::GetWindowPos();
        const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
        const ImVec2 mouse = ImGui::GetMousePos();
        const bool outside = mouse.x < min.x || mouse.y < min.y || mouse.x > max.x || mouse.y > max.y;
        // The focus test keeps a click from closing this panel while another dialog on top of it
        // has the focus.
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && outside && ImGui::IsWindowFocused()) close = true;
        if (ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows) &&
            ImGui::IsKeyPressed(ImGuiKey_Escape, false))
            close = true;
        if (close) {
            // Both steps are needed: with the flag still set, the next frame would open the popup
            // again.
            window.help_panel_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // The counts match the five style values and two colours pushed above. They are popped even
    // when BeginPopupModal returned false, whereas EndPopup belongs to the true case.
    ImGui::PopStyleVar(5);
    ImGui::PopStyleColor(2);
}

// Starts the program with the arguments (no shell, the environment of this process) and lets it
// run on; a reaper thread collects its status.
bool spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    // posix_spawn wants writable char pointers, so the arguments are copied. The list must be
    // complete before the pointers are taken, because adding a string later could move the others.
    // By convention the first entry is the program itself.
    std::vector<std::string> all;
    all.reserve(args.size() + 1);
    all.push_back(program.string());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    // The null pointer marks the end of the argument list.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The program is taken as a path and not searched for in PATH. A true result means that the
    // process was started and says nothing about how it ends.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    try {
        // Detached on purpose: the program is meant to outlive this window (waiting for it would
        // hold the window's end), and the reaper touches nothing but its own process id.
        std::thread([pid] {
            // A signal can interrupt the wait with EINTR before the child has ended, so the wait
            // is repeated; any other error ends the thread.
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without the reaper the ended child stays a zombie until the window closes.
    }
    return true;
}

}  // namespace

// Failure is reported in the window's error_text. Success leaves an older text there, and without
// an open_external service the call does nothing.
void open_or_say_why(SettingsWindow& window, std::string_view target) {
    if (!window.services.open_external) return;
    if (auto opened = window.services.open_external(target); !opened)
        window.error_text = "Could not open " + std::string(target) + ": " + opened.error();
}

bool openable(std::string_view target) {
    // Web pages, mail links, and the install links of the AI apps the window offers.
    for (const std::string_view scheme : {"https://", "mailto:", "cursor://", "vscode:", "lmstudio://"})
        if (target.starts_with(scheme)) return true;
    const fs::path path{std::string(target)};
    std::error_code ec;
    return path.is_absolute() && fs::exists(path, ec);
}

std::string_view page_title(SettingsPage page, UiLanguage language) {
    // Page numbers skip 5 but the title table has no gap, so 6, 7 and 8 move down to rows 5, 6 and
    // 7. A number beyond the table falls back to the first title.
    std::size_t row = static_cast<std::size_t>(page);
    if (row > 4) row -= 1;  // 5 names no page
    if (row >= PAGE_TITLES.size()) row = 0;
    return ui::mac_key_names(ui::catalogue_message(language, PAGE_TITLES[row]));
}

// Reads a page number, with one leading plus allowed, and reduces it modulo 9. Taking the
// remainder at each digit gives the same result as for the whole number and cannot overflow,
// however long the text: "15" goes 1, then 15 % 9 = 6. Empty text, other characters and a
// remainder without a page give nullopt.
std::optional<SettingsPage> snapshot_page(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = (value * 10 + static_cast<unsigned>(c - '0')) % 9;  // the remainder is all that counts
    }
    for (const SettingsPage page : SETTINGS_PAGES)
        if (static_cast<unsigned>(page) == value) return page;
    return std::nullopt;
}

// The whole text must be a number, so "900" gives 900 but "900px" gives the default 800. Writing
// the test as !(value > 0) also turns away NaN, for which value <= 0 would be false.
float window_width_from(const char* snapshot_width) {
    if (snapshot_width == nullptr) return 800.0F;
    const std::string_view text(snapshot_width);
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value > 0) || value > 100000) return 800.0F;
    return value;
}

// Connects the window to the real system. The state takes these functions as a parameter, and
// several, such as open_external, pick_folder and detect_converters, are tested before use, so an
// empty one turns its feature off.
SettingsServices system_services() {
    SettingsServices services;
    // The target is checked before it is handed to the system, and a refused one comes back as an
    // error that open_or_say_why can show.
    services.open_external = [](std::string_view target) -> std::expected<void, std::string> {
        if (!openable(target)) return std::unexpected(std::string("this is not opened: ") + std::string(target));
        return ui::open_external(target);
    };
    services.start_process = spawn_detached;
    services.executable = [] { return platform::current_exe_path(); };
    services.pick_folder = desktop::choose_folder;
    services.set_launch_at_login = [](bool enable, const fs::path& executable) {
        return desktop::set_launch_at_login(enable, executable);
    };
    services.launch_at_login_enabled = [] { return desktop::launch_at_login_enabled(); };
    services.copy_to_clipboard = [](std::string_view text) { (void)desktop::copy_to_clipboard(text); };
    services.reveal = [](const fs::path& path) { (void)desktop::reveal_in_finder(path); };
    services.updater = system_updater();
    services.detect_converters = [] { return tools::detect_converters(); };
    services.ai = system_ai_environment();
    return services;
}

bool settings_equal(const desktop::Settings& a, const desktop::Settings& b) { return a == b; }

// Tells whether a save is worth trying. With A saved and B edited it is true; if saving B fails, B
// is remembered as rejected and the answer is false until the edit becomes something else, say C.
// Returning to A also gives false, as A is what was last saved.
bool has_unsaved_changes(const SettingsWindow& window) {
    if (window.load_error) return false;
    if (settings_equal(window.edited, window.saved)) return false;
    if (!window.rejected) return true;
    return !settings_equal(window.edited, *window.rejected);
}

void save_window_settings(SettingsWindow& window, SteadyTime now) {
    // Cleared whatever the outcome, so the next change starts a delay of its own.
    window.change_seen_at.reset();
    if (window.load_error) return;
    std::string error;
    if (!window.settings_path) {
        error = "no configuration directory";
    } else {
        // Validates, writes a flushed temporary file, renames it over the file, flushes the
        // folder, and logs a failure.
        auto saved = desktop::save_settings(window.edited, *window.settings_path);
        if (saved) {
            // After a success the edited settings are the new point of comparison, and traces of
            // an earlier failure go. saved_at starts the time of the saved notice.
            window.saved = window.edited;
            window.rejected.reset();
            window.save_error.reset();
            window.saved_at = now;
            return;
        }
        error = platform::core_error_text(saved.error());
    }
    window.save_error = std::move(error);
    // Without this, autosave would try the same failing settings over and over while the window is
    // open.
    window.rejected = window.edited;
}

// Called after the panels are drawn. Returns how long to wait for the next look at a pending
// change, or nullopt when nothing is pending or a save was just tried.
std::optional<std::chrono::milliseconds> autosave(SettingsWindow& window, SteadyTime now, bool closing) {
    if (!has_unsaved_changes(window)) {
        window.change_seen_at.reset();
        return std::nullopt;
    }
    // There may be no later frame, so a closing window does not wait for the delay.
    if (closing) {
        save_window_settings(window, now);
        return std::nullopt;
    }
    // Set at the first sight of a change and not moved by further edits, so a long drag is saved
    // along the way and not just at its end. A change seen at 0 ms is still pending in a frame at
    // 300 ms and is saved by one at 301 ms.
    if (!window.change_seen_at) window.change_seen_at = now;
    if (now - *window.change_seen_at > SAVE_DELAY) {
        save_window_settings(window, now);
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(SAVE_DELAY);
}

SettingsWindow create_settings_window(SettingsServices services) {
    SettingsWindow window;
    window.services = std::move(services);

    window.settings_path = platform::settings_path();
    // The defaults stay in place when there is no settings path or the file cannot be loaded.
    window.edited = desktop::default_settings();
    if (window.settings_path) {
        if (auto loaded = desktop::load_settings(*window.settings_path)) {
            window.edited = std::move(*loaded);
        } else {
            const std::string path = window.settings_path->string();
            const std::string error = platform::core_error_text(loaded.error());
            platform::log_problem("settings: cannot load " + path + ": " + desktop::settings_problem_text(loaded.error()));
            // Besides being shown, this text is the switch that makes has_unsaved_changes and
            // save_window_settings refuse to write.
            window.load_error = load_error_notice(path, error);
        }
    }
    // Loaded or default, the starting settings count as saved, so opening the window does not
    // write the file.
    window.saved = window.edited;

    window.update = initial_update_state(window.services.updater, window.edited);
    const UiLanguage language = desktop::resolve_ui_language(window.edited.language);

    const bool snapshot_mode = std::getenv("QUINTAVEL_SNAPSHOT") != nullptr;
    // Outside snapshot mode state is nullopt, which equals none of the names tested below, so
    // those branches are skipped.
    const std::optional<std::string> state = snapshot_mode ? env_text("QUINTAVEL_SNAPSHOT_STATE") : std::nullopt;
    if (state == "first-run") window.first_run = true;
    if (state == "by-hand") {
        window.ai_page.by_hand_result = by_hand_result(language);
        window.ai_page.notice = AiPageState::Notice{*window.ai_page.by_hand_result, true,
                                                    static_cast<std::uint8_t>(desktop::AiApp::Cursor)};
        window.ai_page.expanded = static_cast<std::uint8_t>(desktop::AiApp::Cursor);
    }
    if (!snapshot_mode) {
        // The AI apps question is asked once: until its marker file exists, and only when there
        // is a command line to connect.
        const AiEnvironment& ai = window.services.ai;
        const auto marker = ai.asked_marker_path ? ai.asked_marker_path() : std::nullopt;
        std::error_code ec;
        // symlink_status does not follow links, so a marker that is a dangling link still counts.
        // A check that fails for another reason than a missing file also counts as answered, and
        // the question is not asked.
        const bool answered = marker && fs::symlink_status(*marker, ec).type() != fs::file_type::not_found;
        // The search for the command comes last, so it is left out once the question has been
        // answered.
        window.first_run = marker && !answered && ai.find_command && ai.find_command().has_value();
    }
    window.ai_page.question = window.first_run ? 1 : 2;

    // Must come before the palette is made, because palette_appearance takes the theme from the
    // snapshot.
    window.snapshot = ui::snapshot_from_env();
    remake_palette(window);
    window.services_installed = desktop::file_manager_entries_installed();

    if (window.services.detect_converters) {
        auto [sender, receiver] = platform::make_channel<tools::Converters>(0);
        try {
            // The thread gets its own sender and its own copy of the function, and no reference to
            // window, which is later moved into the app object. A std::jthread joins when
            // destroyed, so the window's end waits for a discovery still running.
            window.converter_thread = std::jthread([sender = std::move(sender),
                                                    detect = window.services.detect_converters]() mutable {
                platform::guard_thread_entry([&] { sender.send(detect()); });
            });
            // Stored after the thread has started; if starting it throws, no receiver is left
            // waiting for an answer that cannot come.
            window.converter_probe = std::move(receiver);
        } catch (const std::system_error& e) {
            platform::log_problem(std::string("settings: cannot start the converter discovery: ") + e.what());
        }
    }

    // Placed after the real update state was set, since it replaces it.
    if (state == "update-failed") window.update = UpdateState{UpdateCheckFailedState{}};
    if (state == "help") window.help_panel_open = true;
    if (state == "bottom") window.scroll_to_end = true;
    if (state == "languages") window.open_language_list = true;

    if (window.snapshot) window.started = std::chrono::steady_clock::now();

    window.page = window.first_run ? SettingsPage::AiApps : SettingsPage::General;
    // Read last, so a valid page number wins over the first-run page. Text that names no page
    // leaves the choice above.
    if (const auto page_text = env_text("QUINTAVEL_SNAPSHOT_PAGE"))
        if (const auto page = snapshot_page(*page_text)) window.page = *page;
    return window;
}

// Removing the file both tests for the request and takes it, so one request raises the window
// once. No folder, no file or a failed removal all give false.
bool take_raise_request() {
    const auto logs = platform::logs_dir();
    if (!logs) return false;
    std::error_code ec;
    return fs::remove(*logs / "settings.raise", ec);
}

void update_settings_window(SettingsWindow& window, platform::WindowFrame& frame) {
    ui::set_repaint_signal(frame.repaint_signal());
    const SteadyTime now = std::chrono::steady_clock::now();

    if (take_raise_request()) frame.bring_to_front();
    // Keeps frames coming without input, because the raise request is a file and has to be looked
    // for.
    frame.request_repaint_after(700ms);

    if (window.snapshot) {
        // For the first 1.5 s frames are drawn about every 100 ms; later frames ask for the
        // snapshot.
        if (now - window.started <= SNAPSHOT_SETTLE_TIME) frame.request_repaint_after(100ms);
        else ui::request_snapshot(*window.snapshot, frame);
    }

    const bool focused_now = frame.native() != nullptr && glfwGetWindowAttrib(frame.native(), GLFW_FOCUSED) != 0;
    const desktop::Appearance appearance = palette_appearance(window);
    // Gaining focus remakes the palette even if theme and accent are the same, so anything else
    // resolve_palette depends on is picked up when the user comes back.
    const bool gained_focus = focused_now && !window.palette_focused;
    if (appearance.theme != window.palette_theme || appearance.accent != window.palette_accent || gained_focus) {
        remake_palette(window);
        window.look_applied = false;
    }
    window.palette_focused = focused_now;
    // The ImGui style outlasts a frame, so it is rebuilt after a palette change and not each time.
    if (!window.look_applied) {
        apply_look(window.palette);
        window.look_applied = true;
    }
    frame.set_clear_color(window.palette.window.r / 255.0F, window.palette.window.g / 255.0F,
                          window.palette.window.b / 255.0F, window.palette.window.a / 255.0F);

    // Taken from the edited settings in every frame, so a newly chosen language shows without
    // waiting for the save.
    const UiLanguage language = desktop::resolve_ui_language(window.edited.language);
    navigation(window, language);
    central_panel(window, language);
    help_panel(window, language);

    // Comes after the panels, so that edits made in this frame are seen, also in the frame in
    // which the window closes.
    if (auto again = autosave(window, now, frame.close_requested() || frame.closing()))
        frame.request_repaint_after(*again);

    if (window.saved_at) {
        // Repaints while the notice is due, so that it disappears without any input; after 1.6 s
        // the time is cleared and these repaints stop.
        if (now - *window.saved_at <= SAVED_NOTICE_TIME) frame.request_repaint_after(200ms);
        else window.saved_at.reset();
    }
}

// Catches a change still waiting for its delay when the window ends. Settings that already failed
// to save are not tried again here.
void on_exit(SettingsWindow& window) {
    if (has_unsaved_changes(window)) save_window_settings(window, std::chrono::steady_clock::now());
}

// Scales the window colour's channels from 0 to 255 down to 0 to 1: 255 gives 1.0 and 51 gives
// 0.2.
std::array<float, 4> clear_color(const SettingsWindow& window) {
    const ui::Color c = window.palette.window;
    return {c.r / 255.0F, c.g / 255.0F, c.b / 255.0F, c.a / 255.0F};
}

namespace {

// Owns the window's state for as long as the platform runs the window and passes its calls on to
// the free functions above.
class SettingsApp : public platform::WindowApp {
public:
    // The state holds a std::jthread, so it can be moved but not copied.
    explicit SettingsApp(SettingsWindow window) : window_(std::move(window)) {}

    void before_frame(platform::WindowFrame& frame) override {
        ui::install_cjk_font(frame, desktop::resolve_ui_language(window_.edited.language));
    }
    void update(platform::WindowFrame& frame) override { update_settings_window(window_, frame); }
    // The qualified name is needed: inside the class, plain on_exit would find this method, which
    // takes no argument.
    void on_exit() override { settings_window::on_exit(window_); }

private:
    SettingsWindow window_;
};

}  // namespace

// Returns what run_window reports. The thread owner is declared before that call, so the setup
// function can refer to it and it is destroyed after the call has returned.
std::expected<void, std::string> run_settings_window() {
    // The window's helper threads, joined once the window has gone.
    platform::OwnedThreads threads;
    try {
        // Loading the fonts on a helper thread lets it overlap with the opening of the window.
        threads.start([] { platform::guard_thread_entry([] { (void)ui::load_system_fonts(); }); });
    } catch (const std::system_error&) {
        // The fonts are then loaded when the window asks for them.
    }
    (void)platform::process_start();

    platform::WindowOptions options;
    options.title = "Quintavel";
    options.app_id = "quintavel-settings";
    options.width = window_width_from(std::getenv("QUINTAVEL_SNAPSHOT_WIDTH"));
    options.height = 640;
    options.min_size = std::pair{640.0F, 600.0F};
    options.prepare = [](GLFWwindow* native) {
        auto icon = platform::logo_icon(64);
        // GLFW reads 64 * 64 * 4 = 16384 bytes through the bare pointer, so a buffer of another
        // size is skipped and the default icon stays. GLFW copies the image, so the buffer may go
        // when the function ends.
        if (icon.size() == std::size_t{64} * 64 * 4) {
            GLFWimage image{64, 64, icon.data()};
            glfwSetWindowIcon(native, 1, &image);
        }
    };
    return platform::run_window(
        options,
        [&threads](platform::WindowFrame& frame) -> std::expected<std::unique_ptr<platform::WindowApp>, std::string> {
            ImGuiIO& io = ImGui::GetIO();
            // With no file name ImGui neither loads nor writes its own layout file.
            io.IniFilename = nullptr;
            ui::font_definitions(io);
            (void)ui::start_cjk_font_warmup(frame.repaint_signal(), threads);
            return std::make_unique<SettingsApp>(create_settings_window(system_services()));
        });
}

}  // namespace quintavel::settings_window
