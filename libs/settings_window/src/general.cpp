// The General page's card: language, login item and the file managers' menu entries.
#include "quintavel/settings_window/general.hpp"

#include <array>
#include <string_view>
#include <system_error>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/settings_window/rows.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::settings_window {

namespace fs = std::filesystem;

namespace {

// Every label on this card comes through here, so a key name in a catalogue text passes through
// `mac_key_names` before it is shown.
std::string_view message(UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// The language names are the same in every interface language; entry 0 is "System default".
constexpr std::array<std::string_view, 12> LANGUAGE_NAMES = {
    "",        "English",  "Русский", "Тоҷикӣ", "Español", "Deutsch",
    "Français", "Italiano", "Português", "Türkçe", "日本語",  "简体中文"};

// Entry 0 has only an empty placeholder in `LANGUAGE_NAMES`, so it is answered from the catalogue
// in the interface language. The index is not checked here: callers must keep it below the array's
// size.
std::string_view language_entry(std::size_t index, UiLanguage language) {
    return index == 0 ? message(language, ui::MessageId::SystemDefault) : LANGUAGE_NAMES[index];
}

// The language choice; `open` opens its list (as a click would).
void language_combo(desktop::Settings& settings, UiLanguage language, bool open) {
    // The enum's value serves as the list index, here and when a row is chosen, so the order of
    // `LANGUAGE_NAMES` must match that of `LanguageChoice`.
    const auto current = static_cast<std::size_t>(settings.language);
    // A stored value outside the list previews as "System default", while `current` keeps the
    // value, so no row is then marked as selected. The copy into a string gives ImGui the
    // terminating null that a view does not promise.
    const std::string preview(language_entry(current < LANGUAGE_NAMES.size() ? current : 0, language));
    // The same width is given to `setting_row` in `general_card`; change both together.
    ImGui::SetNextItemWidth(220.0F);
    // ImGui derives a combo's popup id by hashing "##ComboPopup" with the combo's own id as seed.
    // Building the same id opens the list without a click, but only before `BeginCombo` and in the
    // same id scope.
    if (open) ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID("##lang")));
    if (!ImGui::BeginCombo("##lang", preview.c_str(), ImGuiComboFlags_HeightLarge)) return;
    for (std::size_t i = 0; i < LANGUAGE_NAMES.size(); ++i) {
        const std::string entry(language_entry(i, language));
        // The index keeps the rows' ids apart whatever their texts are.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(entry.c_str(), i == current))
            settings.language = static_cast<desktop::LanguageChoice>(i);
        // Puts the initial keyboard focus on the current language when the list appears.
        if (i == current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

// A missing service, no answer and an empty path all become `nullopt`, so callers have one case to
// test.
std::optional<fs::path> running_executable(const SettingsWindow& window) {
    if (!window.services.executable) return std::nullopt;
    auto path = window.services.executable();
    if (path && path->empty()) return std::nullopt;
    return path;
}

constexpr std::string_view UNKNOWN_EXECUTABLE = "the program's own path cannot be found";

// Writes the file whole, through a temporary beside it, with the mode given: a file manager sees
// the old entry or the new one, never a part.
std::expected<void, std::string> write_entry(const fs::path& path, const std::string& text, fs::perms mode) {
    std::error_code ec;
    // Folders that exist already are not an error, so this also works on later writes.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(path.parent_path().string() + ": " + ec.message());
    // For an entry "menu.desktop" the temporary is ".menu.desktop.part" in the same folder, which
    // is why the folder has to be created first.
    const fs::path temp = path.parent_path() / ("." + path.filename().string() + ".part");
    auto written = platform::write_file_atomically(path, text, temp);
    if (!written) {
        // Clears away a partly written temporary. The result of this removal is ignored, because
        // the write error is the one worth reporting.
        fs::remove(temp, ec);
        return std::unexpected(path.string() + ": " + platform::core_error_text(written.error()));
    }
    // Replaces the whole mode rather than adding bits, so the result does not depend on the
    // process's umask. It names the final path and so has to follow the write.
    fs::permissions(path, mode, ec);
    if (ec) return std::unexpected(path.string() + ": " + ec.message());
    return {};
}

// The text between single quotes for a POSIX shell, each ' inside written as '\''.
std::string single_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A single-quoted shell string cannot contain a quote, so the string is closed, an escaped
        // quote added and the string reopened: it's becomes 'it'\''s'. Spaces, `$` and backslashes
        // need nothing, being literal inside the quotes.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// Mode 0755, for the entries that must be executable.
constexpr fs::perms SCRIPT_MODE = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
// Mode 0644, for an entry that is only read.
constexpr fs::perms ENTRY_MODE = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read;

}  // namespace

std::string file_manager_script(const fs::path& executable) {
    // The path list is split at line breaks only, and `set -f` keeps a name such as "*.png" from
    // being expanded. The loop walks the original arguments while each pass drops the first and
    // appends its absolute form, so order and spaces survive: in /d, "a b.png" and "/x/c.png"
    // become "/d/a b.png" and "/x/c.png".
    return "#!/bin/sh\n"
           "# Convert with Quintavel: opens the Quintavel wheel for the selected files.\n"
           "# The file manager passes them as arguments (names relative to the folder it starts\n"
           "# this in), or else only in its list of selected paths, one a line.\n"
           "if [ \"$#\" -eq 0 ]; then\n"
           "    selected=${NAUTILUS_SCRIPT_SELECTED_FILE_PATHS:-$CAJA_SCRIPT_SELECTED_FILE_PATHS}\n"
           "    old_ifs=$IFS\n"
           "    IFS='\n"
           "'\n"
           "    set -f\n"
           "    set -- $selected\n"
           "    set +f\n"
           "    IFS=$old_ifs\n"
           "fi\n"
           "for file do\n"
           "    shift\n"
           "    case $file in\n"
           "        /*) set -- \"$@\" \"$file\" ;;\n"
           "        *) set -- \"$@\" \"$PWD/$file\" ;;\n"
           "    esac\n"
           "done\n"
           "exec " +
           single_quoted(executable.native()) + " overlay \"$@\"\n";
}

std::string nemo_action(const fs::path& executable) {
    // Nemo puts the paths into the command line with the shell's characters escaped and splits
    // it as a shell would; the key file's own escape doubles each backslash, and "%" is a token.
    std::string exec;
    // Shell quoting comes first and the key file's escapes go over its result; the other order
    // would leave the backslashes added by the quoting undoubled. The path /opt/it's 5% ends up as
    // '/opt/it'\\''s 5%%'.
    for (const char c : single_quoted(executable.native())) {
        if (c == '\\') exec += "\\\\";
        else if (c == '%') exec += "%%";
        else exec += c;
    }
    return "[Nemo Action]\n"
           "Name=Convert with Quintavel\n"
           "Comment=Opens the Quintavel wheel for the selected files\n"
           "Exec=" +
           exec +
           " overlay %F\n"
           "Icon-Name=quintavel\n"
           "Selection=notnone\n"
           "Extensions=any;\n";
}

std::string dolphin_service_menu(const fs::path& executable) {
    // The name in `Actions` must equal the one in the "Desktop Action" group heading, or the entry
    // has no action to show. The path is quoted by the desktop entry's rules here, not by
    // `single_quoted`.
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
           "MimeType=all/all;\n"
           "Actions=quintavel;\n"
           "\n"
           "[Desktop Action quintavel]\n"
           "Name=Convert with Quintavel\n"
           "Icon=quintavel\n"
           "Exec=" +
           desktop::desktop_exec_argument(executable.native()) + " overlay %F\n";
}

// Switching off needs no executable path. Switching on stops at the first failure and leaves the
// entries already written in place, so callers should read the installed state again afterwards.
std::expected<void, std::string> change_quick_action(bool on, const fs::path& executable) {
    const auto entries = desktop::file_manager_entries();
    if (!entries) return std::unexpected(std::string("no home directory"));
    const std::array<fs::path, 4> paths = {entries->nautilus, entries->nemo, entries->dolphin, entries->caja};
    if (!on) {
        // Removal goes on after a failure, so one stubborn file does not keep the others; only the
        // first error is reported.
        std::optional<std::string> first_error;
        for (const fs::path& path : paths) {
            std::error_code ec;
            // An entry that is not there counts as removed, which makes switching off twice
            // harmless.
            if (!fs::remove(path, ec) && ec && ec != std::errc::no_such_file_or_directory && !first_error)
                first_error = path.string() + ": " + ec.message();
        }
        if (first_error) return std::unexpected(*first_error);
        return {};
    }
    // A command that runs an empty path would only fail later, in the file manager.
    if (executable.empty()) return std::unexpected(std::string(UNKNOWN_EXECUTABLE));
    // The entries are UTF-8 text lines: a path that is not, or that holds a line break, cannot be
    // written into them.
    const std::string& text = executable.native();
    if (!platform::is_valid_utf8(text) || text.find_first_of("\n\r") != std::string::npos)
        return std::unexpected(std::string("the program's path cannot be written into the file manager's menu"));
    if (auto written = write_entry(entries->nautilus, file_manager_script(executable), SCRIPT_MODE); !written)
        return written;
    if (auto written = write_entry(entries->nemo, nemo_action(executable), ENTRY_MODE); !written) return written;
    // Dolphin shows a service menu only when it is executable.
    if (auto written = write_entry(entries->dolphin, dolphin_service_menu(executable), SCRIPT_MODE); !written)
        return written;
    // Caja takes the same script as Nautilus; the script itself reads either one's list variable.
    return write_entry(entries->caja, file_manager_script(executable), SCRIPT_MODE);
}

// Expects the switch to have changed `edited.launch_at_login` already, and carries that value out.
void apply_launch_at_login(SettingsWindow& window) {
    const bool enable = window.edited.launch_at_login;
    const auto executable = running_executable(window);
    std::expected<void, std::string> applied;
    // Only enabling needs the program's path; disabling goes ahead with an empty one.
    if (enable && !executable) applied = std::unexpected(std::string(UNKNOWN_EXECUTABLE));
    else if (!window.services.set_launch_at_login) applied = std::unexpected(std::string("no login item service"));
    else applied = window.services.set_launch_at_login(enable, executable.value_or(fs::path()));
    if (applied) return;
    window.error_text = applied.error();
    // After a failure the switch returns to what the system reports, or to off when there is no
    // way to ask.
    window.edited.launch_at_login =
        window.services.launch_at_login_enabled ? window.services.launch_at_login_enabled() : false;
}

void change_quick_action(SettingsWindow& window, bool on) {
    // An unknown path is passed on as an empty one, which the other overload refuses when
    // switching on and ignores when switching off.
    const auto executable = running_executable(window);
    auto changed = change_quick_action(on, executable.value_or(fs::path()));
    if (changed) window.error_text.reset();
    else window.error_text = changed.error();
    // Read again after success and failure alike, since a failed change may have touched some of
    // the entries.
    window.services_installed = desktop::file_manager_entries_installed();
}

void general_card(SettingsWindow& window, const ui::Palette& palette, UiLanguage language) {
    reset_row_separators();
    row_separator(palette.line);
    setting_row(palette, message(language, ui::MessageId::Language), 220.0F, [&] {
        // The exchange clears the request as it is read, so the list is opened once and not again
        // on each frame.
        language_combo(window.edited, language, std::exchange(window.open_language_list, false));
    });
    row_separator(palette.line);
    setting_row(palette, message(language, ui::MessageId::LaunchAtLogin), 46.0F, [&] {
        if (toggle_switch(window.edited.launch_at_login, palette).clicked) apply_launch_at_login(window);
    });
    row_separator(palette.line);
    setting_row(palette, message(language, ui::MessageId::AddFileManagerMenu), 46.0F, [&] {
        // The switch works on a copy; `services_installed` changes only when the entries are
        // looked up again after the attempt.
        bool on = window.services_installed;
        if (toggle_switch(on, palette).clicked) change_quick_action(window, on);
    });
}

}  // namespace quintavel::settings_window
