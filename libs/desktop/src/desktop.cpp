/*
 * Ties the program to the user's desktop by running the desktop's own helper programs and by
 * keeping an autostart entry. Most actions first locate their helper with find_program, which
 * reads PATH anew on each call. Helpers whose outcome matters go through run_to_end, while
 * programs that may outlive this one are spawned and handed to reap_in_background. Helper output
 * is parsed by separate functions that take plain text, such as terminal_from,
 * global_default_from_gsettings and dialog_paths. A missing helper is reported through the return
 * value, never by an exception.
 */
#include "quintavel/desktop/desktop.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/log.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// A variable that is set but empty counts as not set.
bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// "exit status: N" for a normal exit, "signal: N" for a program a signal ended.
std::string exit_status_text(const platform::ExitStatus& status) {
    if (auto code = status.code()) return "exit status: " + std::to_string(*code);
    return "signal: " + std::to_string(status.signal().value_or(0));
}

// A file: URI of an absolute path, every byte but the unreserved ones and "/" percent-encoded
// (so it holds no quote or backslash when written inside a D-Bus argument text).
std::string file_uri(const fs::path& path) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The byte must be unsigned: where char is signed, a byte such as 0xC3 would be negative and
    // the shift below would index outside HEX.
    for (unsigned char c : path.native()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            // The high half comes first: 0xC3 gives 12 and 3, written as "%C3".
            uri.push_back(HEX[c >> 4]);
            uri.push_back(HEX[c & 15]);
        }
    }
    return uri;
}

// fs::absolute can fail, for example when the current folder is gone; the path then comes back as
// it was given, so callers may still hold a relative one.
fs::path absolute_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

}  // namespace

// Walks PATH in order and returns the first match. Empty and relative entries are skipped, so the
// result is an absolute path that does not depend on the current folder: with ":bin:/usr/bin" only
// /usr/bin is searched. A name with a slash is refused rather than taken as a path.
std::optional<fs::path> find_program(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') {
            fs::path candidate = fs::path(std::string(folder)) / std::string(name);
            struct stat st;
            // X_OK on a folder means it can be entered, so the regular file test is needed to pass
            // over a folder with the program's name. stat follows links, so a link to a program is
            // accepted.
            if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        // The end is tested after the lookup, because the last folder has no colon behind it.
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

namespace {

// Reaps a program meant to outlive this process when it ends, so no zombie is left behind in a
// long-running process. The reaper is detached on purpose: waiting for the program would hold
// this process's end; it owns the child and touches nothing else. Without a thread the child is
// let go unreaped rather than killed.
void reap_in_background(platform::Child child) {
    try {
        std::thread([child = std::move(child)]() mutable {
            platform::guard_thread_entry([&] { (void)child.wait(); });
        }).detach();
    } catch (const std::system_error&) {
        child.disown();
    }
}

}  // namespace

// Success means only that the program started; how it ends later is not reported. The command is
// taken by value, so the settings made here do not reach the caller's copy.
std::expected<void, std::error_code> run_quietly(platform::Command command) {
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;
    command.stderr_mode = platform::Stdio::Null;
    // What the user opened stays open when this program ends.
    command.dies_with_parent = false;
    auto child = platform::spawn(command);
    if (!child) return std::unexpected(child.error());
    reap_in_background(std::move(*child));
    return {};
}

// Watches xdg-open for at most the given time, so that a quick failure can be told to the user. A
// helper still running at the deadline counts as success, and a later failure goes unreported.
std::expected<void, std::string> open_with_desktop(std::string_view target, std::chrono::milliseconds wait) {
    auto opener = find_program("xdg-open");
    if (!opener) return std::unexpected(std::string("xdg-open is not installed"));
    platform::Command command{*opener, {std::string(target)}, platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
    command.search_path = false;
    // What it opens stays open when this program ends.
    command.dies_with_parent = false;
    auto child = platform::spawn(command);
    if (!child) return std::unexpected(opener->string() + ": " + child.error().message());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        auto ended = child->peek_exit();
        // When the state cannot be read, the watching stops and the child goes to the reaper, as
        // if it were still at work.
        if (!ended) break;
        if (ended->has_value()) {
            auto status = child->wait();
            if (!status) return std::unexpected(opener->string() + ": " + status.error().message());
            if (status->success()) return {};
            return std::unexpected("nothing on this computer opened it (xdg-open: " + exit_status_text(*status) + ")");
        }
        // The deadline is tested after the look at the child, so even a wait of zero gives one
        // look.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still at work (it may run the app in its own process): let it go and reap it later.
    reap_in_background(std::move(*child));
    return {};
}

namespace {

// A program named by a setting: its first word, looked up in PATH unless it is a path.
std::optional<fs::path> named_program(std::string_view value) {
    std::string text = trim(value);
    // gsettings prints strings in single quotes, so 'kgx --tab' loses its quotes here and its
    // arguments below, which leaves kgx.
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = trim(text.substr(1, text.size() - 2));
    const std::string word = text.substr(0, text.find_first_of(" \t"));
    if (word.empty()) return std::nullopt;
    if (word.front() == '/') {
        std::error_code ec;
        // The regular file test is needed besides X_OK, which a folder can pass too.
        if (::access(word.c_str(), X_OK) == 0 && fs::is_regular_file(word, ec)) return fs::path(word);
        return std::nullopt;
    }
    return find_program(word);
}

// The value of KEY in GROUP of a key file's text.
std::optional<std::string> key_file_value(std::string_view text, std::string_view group, std::string_view key) {
    // Lines before the first group header belong to no group and are skipped.
    bool in_group = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string line = trim(text.substr(0, end));
        // Without a final newline the whole rest is consumed, which ends the loop after this line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.starts_with('[')) {
            // Each header sets the flag anew, so another group's header ends the wanted one, and a
            // group that appears twice is read in both places.
            in_group = line == "[" + std::string(group) + "]";
            continue;
        }
        if (!in_group || !line.starts_with(key)) continue;
        std::string_view rest = std::string_view(line).substr(key.size());
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        // Requiring "=" right after the key and its spaces keeps a longer key from matching: for
        // "TerminalApplication", the line "TerminalApplicationX=foo" leaves "X=foo" and is passed
        // over. The first match wins, even with an empty value.
        if (rest.starts_with('=')) return trim(rest.substr(1));
    }
    return std::nullopt;
}

// Terminal programs most desktops bring, in the order they are tried.
constexpr std::string_view COMMON_TERMINALS[] = {
    "gnome-terminal", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "tilix",
    "terminator",     "kitty",   "alacritty",      "foot",          "urxvt",      "xterm",
};

}  // namespace

// A setting counts only if its program can be found, so a GNOME value naming something not
// installed falls through to the KDE one. Either text may be empty.
std::optional<fs::path> terminal_from(std::string_view gnome_setting, std::string_view kde_globals) {
    if (auto gnome = named_program(gnome_setting)) return gnome;
    if (auto kde = key_file_value(kde_globals, "General", "TerminalApplication"))
        if (auto program = named_program(*kde)) return program;
    return std::nullopt;
}

// Goes from the most deliberate choice to the least: the system's x-terminal-emulator, the GNOME
// and KDE settings, the TERMINAL variable, then the fixed list. A source that cannot be read
// leaves its text empty, and the search goes on.
std::optional<fs::path> find_terminal() {
    if (auto debian = find_program("x-terminal-emulator")) return debian;
    std::string gnome;
    if (auto gsettings = find_program("gsettings")) {
        platform::Command command{*gsettings, {"get", "org.gnome.desktop.default-applications.terminal", "exec"}, platform::Stdio::Null,
                        platform::Stdio::Piped, platform::Stdio::Null};
        if (auto ran = platform::run_to_end(command); ran && ran->status.success()) gnome = std::move(ran->stdout_bytes);
    }
    std::string kde;
    if (auto config = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config")) {
        // If the file cannot be opened, the stream yields no characters and the text stays empty,
        // so no separate check is needed.
        std::ifstream in(*config / "kdeglobals", std::ios::binary);
        kde.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (auto desktop = terminal_from(gnome, kde)) return desktop;
    if (const char* terminal = std::getenv("TERMINAL"); terminal != nullptr)
        if (auto program = named_program(terminal)) return program;
    for (const std::string_view name : COMMON_TERMINALS)
        if (auto program = find_program(name)) return program;
    return std::nullopt;
}

std::expected<void, std::string> open_in_terminal(const fs::path& path) {
    fs::path folder = absolute_or_same(path);
    std::error_code ec;
    // A file, or a path that does not exist, is replaced by its parent. Making the path absolute
    // first matters here, since a bare "notes.txt" would have an empty parent.
    if (!fs::is_directory(folder, ec)) folder = folder.parent_path();
    const auto terminal = find_terminal();
    if (!terminal) return std::unexpected(std::string("no terminal program was found"));
    platform::Command command{*terminal, {}};
    // The folder reaches the terminal as its working folder, not as an argument, because terminal
    // programs differ in the options they take.
    command.working_dir = folder;
    command.search_path = false;
    if (auto started = run_quietly(std::move(command)); !started)
        return std::unexpected(terminal->string() + ": " + started.error().message());
    return {};
}

// Returns before anything has been shown. The caller learns only that both helpers are missing; a
// failure of either one later, on the thread, is not reported.
std::expected<void, std::error_code> reveal_in_finder(const fs::path& path) {
    const fs::path item = absolute_or_same(path);
    auto gdbus = find_program("gdbus");
    auto xdg_open = find_program("xdg-open");
    if (!gdbus && !xdg_open) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    // The D-Bus call is waited for off the caller's thread; when no file manager answers it, the
    // folder is opened instead. Detached on purpose: the thread owns copies of everything it uses,
    // the call has a time limit of 5 s, and the file manager it may start outlives this process.
    std::thread([item, gdbus, xdg_open] {
        platform::guard_thread_entry([&] {
            if (gdbus) {
                platform::Command call{*gdbus,
                             {"call", "--session", "--timeout", "5", "--dest", "org.freedesktop.FileManager1",
                              "--object-path", "/org/freedesktop/FileManager1", "--method",
                              "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(item) + "']", ""},
                             platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
                auto ran = platform::run_to_end(call);
                if (ran && ran->status.success()) return;
            }
            if (xdg_open) {
                // The parent is passed because xdg-open on the item itself would open the file in
                // its application instead of showing where it lies.
                platform::Command open{*xdg_open, {file_uri(item.parent_path())}, platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
                open.dies_with_parent = false;  // it may run the file manager itself
                (void)platform::run_to_end(open);
            }
        });
    }).detach();
    return {};
}

// WAYLAND_DISPLAY decides between the two tools, and the other one is not tried when the chosen
// one is missing or fails. The text goes in through standard input, so it is not bound by the
// length limit of an argument.
std::expected<void, std::string> copy_to_clipboard(std::string_view text) {
    const bool wayland = env_set("WAYLAND_DISPLAY");
    const std::string name = wayland ? "wl-copy" : "xclip";
    auto program = find_program(name);
    if (!program) return std::unexpected(name + ": " + std::make_error_code(std::errc::no_such_file_or_directory).message());
    // Both tools leave a process behind that keeps serving the clipboard; with its outputs at
    // Null, it holds no pipe of this process open.
    platform::Command command{*program, {}, platform::Stdio::Piped, platform::Stdio::Null, platform::Stdio::Null};
    // xclip fills the primary selection by default, the one pasted with the middle button, so the
    // clipboard has to be named.
    if (!wayland) command.args = {"-selection", "clipboard"};
    auto ran = platform::run_to_end(command, text);
    if (!ran) return std::unexpected(program->string() + ": " + ran.error().message());
    if (!ran->status.success()) return std::unexpected(program->string() + ": " + exit_status_text(ran->status));
    return {};
}

// Turns gsettings output into the value expected for the key: "'prefer-dark'" with its newline is
// trimmed, loses its quotes and gives "Dark". A scheme other than prefer-dark gives Failed, just
// as an unknown key or accent name does, so Failed also covers a light desktop.
GlobalDefault global_default_from_gsettings(std::string_view key, std::string_view output) {
    std::string value = trim(output);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    if (key == "AppleInterfaceStyle") {
        if (value == "prefer-dark") return {GlobalDefault::Kind::Text, "Dark"};
        return {GlobalDefault::Kind::Failed, {}};
    }
    if (key == "AppleAccentColor") {
        // The desktop's accent names as the accent numbers the windows know.
        static constexpr std::pair<std::string_view, std::string_view> ACCENTS[] = {
            {"red", "0"},  {"orange", "1"}, {"yellow", "2"}, {"green", "3"}, {"teal", "3"},
            {"blue", "4"}, {"purple", "5"}, {"pink", "6"},   {"slate", "-1"},
        };
        // Green and teal share a number, so 'teal' gives "3" and the difference is lost.
        for (const auto& [name, number] : ACCENTS)
            if (value == name) return {GlobalDefault::Kind::Text, std::string(number)};
    }
    return {GlobalDefault::Kind::Failed, {}};
}

// NotRun means gsettings is missing or could not be run; Failed means there is no usable value.
// The program is looked up before the key is judged, so without gsettings even an unknown key
// gives NotRun.
GlobalDefault read_global_default(std::string_view key) {
    std::string gsettings_key;
    if (key == "AppleInterfaceStyle") gsettings_key = "color-scheme";
    if (key == "AppleAccentColor") gsettings_key = "accent-color";
    auto program = find_program("gsettings");
    if (!program) return {GlobalDefault::Kind::NotRun, {}};
    if (gsettings_key.empty()) return {GlobalDefault::Kind::Failed, {}};
    platform::Command command{*program, {"get", "org.gnome.desktop.interface", gsettings_key}, platform::Stdio::Null, platform::Stdio::Piped,
                    platform::Stdio::Null};
    auto ran = platform::run_to_end(command);
    if (!ran) return {GlobalDefault::Kind::NotRun, {}};
    if (!ran->status.success()) return {GlobalDefault::Kind::Failed, {}};
    return global_default_from_gsettings(key, platform::utf8_lossy(ran->stdout_bytes));
}

// Notification servers may read the body as markup, so its special characters are escaped: "a<b"
// becomes "a&lt;b". Each input character is handled once, so the "&" of an escape added here is
// not escaped again.
std::string notification_body(std::string_view text) {
    std::string body;
    body.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': body += "&amp;"; break;
            case '<': body += "&lt;"; break;
            case '>': body += "&gt;"; break;
            default: body += c;
        }
    }
    return body;
}

// Waits for notify-send to end. False covers a missing program, a failed start and a bad exit
// status alike.
bool notify(std::string_view text) {
    auto program = find_program("notify-send");
    if (!program) return false;
    // "--" ends the options, so a text that begins with "-" is shown, not read as an option.
    platform::Command command{*program, {"--app-name=Quintavel", "--", "Quintavel", notification_body(text)}, platform::Stdio::Null,
                    platform::Stdio::Null, platform::Stdio::Null};
    auto ran = platform::run_to_end(command);
    return ran && ran->status.success();
}

// Only builds the paths; nothing is created or checked. Both base folders are needed, so if either
// is unknown there is no result at all.
std::optional<FileManagerEntries> file_manager_entries() {
    const auto data = platform::xdg_base_dir("XDG_DATA_HOME", ".local/share");
    const auto config = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!data || !config) return std::nullopt;
    return FileManagerEntries{
        *data / "nautilus" / "scripts" / "Convert with Quintavel",
        *data / "nemo" / "actions" / "quintavel.nemo_action",
        *data / "kio" / "servicemenus" / "quintavel.desktop",
        *config / "caja" / "scripts" / "Convert with Quintavel",
    };
}

bool file_manager_entries_installed() {
    const auto entries = file_manager_entries();
    if (!entries) return false;
    std::error_code ec;
    // One entry is enough for a yes. With the error code overload, a path that is missing or
    // cannot be read counts as no instead of throwing.
    for (const fs::path& entry : {entries->nautilus, entries->nemo, entries->dolphin, entries->caja})
        if (fs::is_regular_file(entry, ec)) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Login item
// ---------------------------------------------------------------------------------------------

std::string_view login_item_status_text(LoginItemStatus status) {
    switch (status) {
        case LoginItemStatus::On: return "On";
        case LoginItemStatus::NeedsApproval: return "NeedsApproval";
        case LoginItemStatus::Unavailable: return "Unavailable";
        // Off shares the final return with a value outside the listed ones.
        case LoginItemStatus::Off: break;
    }
    return "Off";
}

std::optional<fs::path> autostart_entry_path() {
    const auto config = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    return *config / "autostart" / "quintavel.desktop";
}

// Escapes in two layers, first for the Exec line and then for the key file's string. For /opt/a$b
// the first layer gives "/opt/a\$b" with its quotes, and the second gives "/opt/a\\$b". A reader
// undoes them in reverse, so the order must stay. A path without reserved characters or "%" comes
// out unchanged.
std::string desktop_exec_argument(std::string_view argument) {
    static constexpr std::string_view RESERVED = " \t\n\"'\\><~|&;$*?#()`";
    // An empty argument needs the quotes too, or it would vanish from the command line.
    const bool quote = argument.empty() || argument.find_first_of(RESERVED) != std::string_view::npos;
    std::string exec;
    if (quote) exec.push_back('"');
    for (char c : argument) {
        // Inside double quotes only these four need a backslash; for the other reserved characters
        // the quotes are enough.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec.push_back('\\');
        exec.push_back(c);
        // A single "%" starts a field code in an Exec line, so "50%" is written as "50%%", quoted
        // or not.
        if (c == '%') exec.push_back('%');
    }
    if (quote) exec.push_back('"');
    // The value is a string of the key file, whose own escape doubles each backslash again.
    std::string value;
    for (char c : exec) {
        if (c == '\\') value.push_back('\\');
        value.push_back(c);
    }
    return value;
}

// The path must be valid UTF-8 without control characters, which set_launch_at_login checks before
// it calls this. A line break let through here would end the Exec line and begin another key.
std::string autostart_entry_text(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quintavel\n"
           "Comment=Starts Quintavel in the status area\n"
           "Icon=quintavel\n"
           "Exec=" +
           desktop_exec_argument(executable.native()) +
           " daemon\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string launch_agent_plist(const fs::path& executable) {
    std::string path;
    // The document declares UTF-8, so bytes that are not valid UTF-8 are replaced first. Quotes
    // may stay as they are, because the path stands in element text and not in an attribute.
    for (char c : platform::utf8_lossy(executable.native())) {
        if (c == '&') path += "&amp;";
        else if (c == '<') path += "&lt;";
        else if (c == '>') path += "&gt;";
        else path.push_back(c);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>Label</key>\n"
           "\t<string>com.quintavel.daemon</string>\n"
           "\t<key>ProgramArguments</key>\n"
           "\t<array>\n"
           "\t\t<string>" +
           path +
           "</string>\n"
           "\t\t<string>daemon</string>\n"
           "\t</array>\n"
           "\t<key>RunAtLoad</key>\n"
           "\t<true/>\n"
           "\t<key>ProcessType</key>\n"
           "\t<string>Interactive</string>\n"
           "\t<key>LimitLoadToSessionType</key>\n"
           "\t<string>Aqua</string>\n"
           "</dict>\n"
           "</plist>\n";
}

// Goes by the entry's presence alone; neither its contents nor the program it names is read.
bool launch_at_login_enabled() {
    auto path = autostart_entry_path();
    if (!path) return false;
    std::error_code ec;
    return fs::is_regular_file(*path, ec);
}

// Enabling writes the entry anew even if one exists, so a changed program path is taken up.
// Disabling removes it and does not look at the executable.
std::expected<void, std::string> set_launch_at_login(bool enable, const fs::path& executable) {
    auto path = autostart_entry_path();
    if (!path) return std::unexpected("no home directory");
    std::error_code ec;
    if (!enable) {
        // Removing an entry that is not there counts as success, so turning the setting off twice
        // is no error.
        if (!fs::remove(*path, ec) && ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(ec.message());
        return {};
    }
    // An entry file must be UTF-8, and an Exec line cannot carry control characters.
    const std::string& text = executable.native();
    // As an unsigned value, a UTF-8 byte of 0x80 or more is not mistaken for a control character;
    // a signed one would be negative and so below 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return std::unexpected("the program's path cannot be written into an autostart entry");
    if (!platform::is_valid_utf8(text)) return std::unexpected("the program's path cannot be written into an autostart entry");
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    // The temporary file lies in the entry's own folder, because a file can be renamed into place
    // only within one file system.
    const fs::path temp = platform::named_temp_path(path->parent_path(), "autostart");
    auto written = platform::write_file_atomically(*path, autostart_entry_text(executable), temp);
    if (!written) {
        // A failed write may leave the temporary file behind. Its removal is best effort, and the
        // error reported is the write's.
        fs::remove(temp, ec);
        return std::unexpected(platform::core_error_text(written.error()));
    }
    return {};
}

namespace {

// Runs zenity's file dialog; its output when the user chose something.
std::optional<std::string> run_file_dialog(std::vector<std::string> args, std::string_view who) {
    // A missing zenity, a failed run and the user's cancel all give an empty result, so callers
    // cannot tell them apart; only the first two are logged, headed by who.
    const auto zenity = desktop::find_program("zenity");
    if (!zenity) {
        platform::log_problem(std::string(who) + ": zenity is not installed");
        return std::nullopt;
    }
    args.insert(args.begin(), "--file-selection");
    platform::Command command{*zenity, std::move(args), platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Null};
    auto ran = platform::run_to_end(command);
    if (!ran) {
        platform::log_problem(std::string(who) + ": " + zenity->string() + ": " + ran.error().message());
        return std::nullopt;
    }
    // A dialog ended by a signal has no exit code, so it is logged as well, with -1 as its status.
    if (!ran->status.success()) {
        // 1 is the user's cancel; anything else is the dialog's own trouble.
        if (ran->status.code() != 1)
            platform::log_problem(std::string(who) + ": " + zenity->string() + " ended with status " +
                                  std::to_string(ran->status.code().value_or(-1)));
        return std::nullopt;
    }
    return std::move(ran->stdout_bytes);
}

// The absolute paths of the dialog's output, one a line.
std::vector<std::filesystem::path> dialog_paths(std::string_view output) {
    std::vector<std::filesystem::path> paths;
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Only absolute paths are kept, which drops blank lines and stray text. A file name that
        // holds a line break is split, and its later part is usually dropped here.
        if (!line.empty() && std::filesystem::path(line).is_absolute()) paths.emplace_back(line);
        // The last line is taken even without a newline at its end.
        if (end == std::string_view::npos) break;
        output.remove_prefix(end + 1);
    }
    return paths;
}

}  // namespace

std::optional<std::filesystem::path> choose_folder(const std::optional<std::filesystem::path>& start) {
    std::vector<std::string> args = {"--directory"};
    // Joining with an empty name adds a final slash, so "/home/a" becomes "/home/a/" and the
    // dialog opens inside the folder instead of in its parent. A relative start is ignored.
    if (start && start->is_absolute()) args.push_back("--filename=" + (*start / "").string());
    const auto output = run_file_dialog(std::move(args), "folder chooser");
    if (!output) return std::nullopt;
    std::vector<std::filesystem::path> paths = dialog_paths(*output);
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

// A result holds at least one path. zenity joins several choices with "|" unless told otherwise,
// so a caller that allows more than one must ask for a newline separator in dialog_args, or
// dialog_paths would read them all as one path.
std::optional<std::vector<std::filesystem::path>> choose_files(std::vector<std::string> dialog_args,
                                                               std::string_view who) {
    const auto output = run_file_dialog(std::move(dialog_args), who);
    if (!output) return std::nullopt;
    std::vector<std::filesystem::path> paths = dialog_paths(*output);
    if (paths.empty()) return std::nullopt;
    return paths;
}

// Builds zenity's form of a name, a bar and patterns: "Images" with png and jpg gives "Images |
// *.png *.PNG *.jpg *.JPG". The patterns are listed in both cases because matching may depend on
// case; a mixed form such as "Png" is not covered.
std::string file_dialog_filter(std::string_view name, std::span<const std::string_view> extensions) {
    std::string filter = std::string(name) + " |";
    for (const std::string_view extension : extensions) {
        filter += " *.";
        filter += extension;
        std::string upper(extension);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // An extension without lower-case letters, such as "001", is listed once.
        if (upper != extension) {
            filter += " *.";
            filter += upper;
        }
    }
    return filter;
}

}  // namespace quintavel::desktop
