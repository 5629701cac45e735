// Small bridges to the desktop: open a file or link with the desktop's opener, show a file in the
// file manager, open a terminal at a folder, put text on the clipboard, read a desktop preference,
// show a notification, and the file managers' menu entries "Convert with Quintavel". Each is one
// run of a desktop program with an argument vector (never a shell line); none keeps state.
//
// On this system the programs are: `xdg-open` to open, the FileManager1 D-Bus call through
// `gdbus` (else `xdg-open` of the folder) to reveal, `x-terminal-emulator` (else the desktop's own
// terminal) started in the folder, `xclip -selection clipboard` (`wl-copy` under Wayland),
// `gsettings` for preferences and `notify-send`. Every program is looked up in PATH and started
// by its absolute path.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>
#include <span>
#include <string>
#include <string_view>

#include "quintavel/platform/process.hpp"

namespace quintavel::desktop {

// The absolute path of an executable file NAME in one of PATH's absolute folders; none when
// there is none (relative PATH entries are skipped, so the current folder never supplies one).
std::optional<std::filesystem::path> find_program(std::string_view name);

// Starts the command with all three standard streams discarded and does not wait. The error is
// the system's when it cannot be started.
std::expected<void, std::error_code> run_quietly(platform::Command command);

// Hands a link or a file to the desktop's opener (`xdg-open`) and waits up to WAIT for its verdict:
// an opener that ends with a failure, or none at all, is the error (the reason in words); one
// still busy after WAIT (it may run the app itself) counts as done and is left to run.
std::expected<void, std::string> open_with_desktop(std::string_view target,
                                                   std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

// The terminal program: `x-terminal-emulator` where it exists, else the desktop's own (GNOME's
// and KDE's setting), then $TERMINAL, then the first of the common terminal programs found.
std::optional<std::filesystem::path> find_terminal();
// The same from the settings read already (for tests): GNOME's `exec` value (gsettings' quoted
// output) and KDE's kdeglobals text; each names a program, perhaps with arguments after it.
std::optional<std::filesystem::path> terminal_from(std::string_view gnome_setting, std::string_view kde_globals);

// Opens a terminal window whose shell starts in FOLDER (a file's own folder for a file). Errors:
// "no terminal program was found", or the program that could not be started and why.
std::expected<void, std::string> open_in_terminal(const std::filesystem::path& path);

// Shows the item selected in its folder through the file manager's D-Bus interface; when no file
// manager answers, opens the item's folder instead. Only a failure to start anything is reported.
std::expected<void, std::error_code> reveal_in_finder(const std::filesystem::path& path);

// Puts the text on the clipboard and waits for the clipboard program. Errors: it cannot be
// started or written to, or it ends with a failure ("PROGRAM: exit status: N").
std::expected<void, std::string> copy_to_clipboard(std::string_view text);

// A desktop preference: the program's output (trimmed) when it ran and succeeded, Failed when it
// ran and failed (the key is unknown), NotRun when it could not be started.
struct GlobalDefault {
    enum class Kind { Text, Failed, NotRun };
    Kind kind = Kind::NotRun;
    std::string text;
};
// Keys: "AppleInterfaceStyle" gives the text "Dark" in dark mode and Failed otherwise;
// "AppleAccentColor" gives the accent's number where the desktop has an accent colour.
GlobalDefault read_global_default(std::string_view key);
// The same from gsettings' answers (what `read_global_default` does with them), for tests.
GlobalDefault global_default_from_gsettings(std::string_view key, std::string_view output);

// The folder dialog (`zenity --file-selection --directory`, opened at `start` when that is an
// absolute folder); blocks until it closes. None when cancelled, when zenity is missing or fails
// (both logged as problems), or when it names no absolute folder.
std::optional<std::filesystem::path> choose_folder(const std::optional<std::filesystem::path>& start);

// The file dialog: `zenity --file-selection` with the further arguments (title, filters,
// "--multiple" with "--separator=\n"); blocks until it closes. The absolute paths it names, one a
// line; none when cancelled, when zenity is missing or fails (both logged as problems with `who`
// first), or when it names no absolute path.
std::optional<std::vector<std::filesystem::path>> choose_files(std::vector<std::string> dialog_args,
                                                               std::string_view who);

// A dialog filter: "NAME | *.ext ..." with every extension also in capitals (the dialog's
// patterns are case-sensitive, and files named in capitals are offered too).
std::string file_dialog_filter(std::string_view name, std::span<const std::string_view> extensions);

// Shows a desktop notification titled "Quintavel" with the text and waits for the notification
// program; whether it started and ended with status 0. The text is handed over as one argument,
// never as part of a script, with "&", "<" and ">" written as entities (the body is markup).
bool notify(std::string_view text);
// The text as the body of a notification: "&", "<" and ">" as "&amp;", "&lt;" and "&gt;".
std::string notification_body(std::string_view text);

// The file managers' menu entries "Convert with Quintavel", each starting `quintavel overlay`
// with the selected files: a Nautilus script, a Nemo action, a Dolphin service menu and a Caja
// script. Their paths under XDG_DATA_HOME (else HOME/.local/share) and XDG_CONFIG_HOME (else
// HOME/.config); none without a home.
struct FileManagerEntries {
    std::filesystem::path nautilus;  // DATA/nautilus/scripts/Convert with Quintavel
    std::filesystem::path nemo;      // DATA/nemo/actions/quintavel.nemo_action
    std::filesystem::path dolphin;   // DATA/kio/servicemenus/quintavel.desktop
    std::filesystem::path caja;      // CONFIG/caja/scripts/Convert with Quintavel
};
std::optional<FileManagerEntries> file_manager_entries();
// Whether any of the entries is there (as a regular file).
bool file_manager_entries_installed();

// ---------------------------------------------------------------------------------------------
// Login item: an XDG autostart entry that starts the daemon when the user logs in.
// ---------------------------------------------------------------------------------------------

enum class LoginItemStatus { Off, On, NeedsApproval, Unavailable };
std::string_view login_item_status_text(LoginItemStatus status);

// XDG_CONFIG_HOME (else HOME/.config) + "autostart/quintavel.desktop"; none without either.
std::optional<std::filesystem::path> autostart_entry_path();
// The entry's text: the daemon started as `EXECUTABLE daemon`, the Exec line quoted by the Desktop
// Entry rules.
std::string autostart_entry_text(const std::filesystem::path& executable);
// One argument of an Exec line, quoted by the Desktop Entry rules: double quotes around it when it
// holds a reserved character, `"`, `` ` ``, `$` and `\` escaped with a backslash inside them, `%`
// doubled; then every backslash doubled for the key file's own string escape.
std::string desktop_exec_argument(std::string_view argument);
// The launch agent property list of the same login item on the system this program was first
// written for (kept as the exact text that system expects).
std::string launch_agent_plist(const std::filesystem::path& executable);

// On when the autostart entry exists as a regular file.
bool launch_at_login_enabled();
// Writes (enable) or deletes (disable) the autostart entry. Writing goes through a temporary
// file and a rename; deleting a missing entry is no error. "no home directory" without a home.
std::expected<void, std::string> set_launch_at_login(bool enable, const std::filesystem::path& executable);

}  // namespace quintavel::desktop
