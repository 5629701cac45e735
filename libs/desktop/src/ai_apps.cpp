/*
 * Connects AI apps to the quintavel-cli MCP server by putting an entry in their settings files,
 * and can detect the apps, check the entry and take it out again. The folders come from
 * ai_config_dirs and the program from find_mcp_command; the per-app functions need both.
 * Connecting, checking and removing choose their files through the same two target functions, so
 * they agree on where an entry belongs. Detection looks for files that this program did not put
 * there, so its own leftovers do not make an app look installed. Nothing is cached: the disk is
 * looked at on every call, and a target can change when an app's folder appears.
 */
#include "quintavel/desktop/ai_apps.hpp"
#include "quintavel/desktop/skills.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <initializer_list>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/utf8.hpp"
#include "text_pattern.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view CLI_NAME = "quintavel-cli";

// The key is a single step of the path, so a name with dots in it would still be one member name.
JsonTarget json_target(fs::path path, std::string key, ordered_json entry) {
    return JsonTarget{std::move(path), {std::move(key)}, std::move(entry)};
}

// Starts from the plain command and args entry; a member added under an existing name replaces its
// value.
ordered_json with_members(const McpCommand& command, std::initializer_list<std::pair<const char*, ordered_json>> added) {
    ordered_json entry = server_entry(command);
    for (const auto& [key, value] : added) entry[key] = value;
    return entry;
}

// Links are followed, and an error counts as "no folder", so a folder that cannot be looked at is
// treated like a missing one.
bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

fs::path windsurf_dir(const AiConfigDirs& dirs) { return dirs.home / ".codeium" / "windsurf"; }
fs::path devin_dir(const AiConfigDirs& dirs) { return dirs.config / "devin"; }

// A configuration file that a walk may meet: its folder, its name and its key path (none for TOML).
struct ListedFile {
    fs::path path;
    std::optional<std::vector<std::string>> key_path;
};

// Lists the files of all apps, not just the one being looked for, because folders overlap: a walk
// over .gemini for Gemini CLI also meets config/mcp_config.json, which is written for Antigravity.
// Paths are normalized here since is_ours compares them as text.
std::vector<ListedFile> all_config_files(const AiConfigDirs& dirs, const McpCommand& command) {
    std::vector<ListedFile> files;
    for (const AiApp app : AI_APPS) {
        if (auto main = config_target(app, dirs, command)) {
            if (const auto* json = std::get_if<JsonTarget>(&*main)) files.push_back({json->path.lexically_normal(), json->key_path});
            else files.push_back({target_path(*main).lexically_normal(), std::nullopt});
        }
        for (const JsonTarget& extra : extra_config_targets(app, dirs, command))
            files.push_back({extra.path.lexically_normal(), extra.key_path});
    }
    return files;
}

// Tells this program's files from everything else in an app's folders. It keeps a reference to the
// folders it was given, so it must not outlive them.
struct Walk {
    const AiConfigDirs& dirs;
    std::vector<ListedFile> files;
    std::vector<fs::path> skill_files;

    Walk(const AiConfigDirs& d, const McpCommand& command) : dirs(d), files(all_config_files(d, command)) {
        // The agent skills (under claude_dir/"skills") are ours too.
        for (const Skill& skill : SKILLS)
            skill_files.push_back((claude_dir(dirs) / "skills" / skill.name / SKILL_FILE_NAME).lexically_normal());
    }

    // A settings file is ours only while it holds nothing but our entry; one with other settings,
    // or one that does not parse, counts as the app's or the user's. Backups and temporary files
    // are known by name alone, whatever they hold.
    bool is_ours(const fs::path& entry) const {
        const fs::path path = entry.lexically_normal();
        const std::string name = path.filename().native();
        if (name == ".DS_Store") return true;
        if (std::ranges::find(skill_files, path) != skill_files.end()) return true;
        for (const ListedFile& file : files) {
            if (file.path.parent_path() != path.parent_path()) continue;
            const std::string listed = file.path.filename().native();
            if (name == listed && holds_only_our_entry(path, file.key_path)) return true;
            // Prefixes, because a time or a counter may follow: for mcp.json this takes in
            // mcp.json.quintavel-backup-1700000000-1 and .mcp.json.quintavel-new-2.
            if (name.starts_with(backup_prefix(listed)) || name.starts_with(temporary_name(listed))) return true;
        }
        return false;
    }

    // Any entry below FOLDER that is not ours; links are looked at, never followed.
    bool has_foreign_files(const fs::path& folder) const {
        // Folders still to visit are kept in a list instead of recursing, so deep nesting cannot
        // exhaust the stack. A folder that is missing or cannot be opened sets ec and adds
        // nothing, so a missing FOLDER gives false.
        std::vector<fs::path> pending{folder};
        std::size_t seen = 0;
        while (!pending.empty()) {
            const fs::path at = std::move(pending.back());
            pending.pop_back();
            std::error_code ec;
            fs::directory_iterator it(at, ec);
            for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
                // Past the limit the answer is "foreign": a tree that large is taken for an app's
                // own, and the walk stays bounded.
                if (++seen > DETECTION_WALK_LIMIT) return true;
                std::error_code type_error;
                // The status of the link itself, so a link to a folder is judged by its name like
                // a file and cannot lead the walk outside or round in a circle.
                const fs::file_status status = it->symlink_status(type_error);
                if (type_error || status.type() == fs::file_type::unknown || status.type() == fs::file_type::none) continue;
                if (status.type() == fs::file_type::directory) {
                    pending.push_back(it->path());
                } else if (!is_ours(it->path())) {
                    return true;
                }
            }
        }
        return false;
    }
};

// Tells the climb in remove_from_app where to stop: the shared base folders stay even when they
// are empty. The root and the empty path count as kept too, because the parent of each is itself
// and the climb would make no progress there.
bool is_kept_folder(const AiConfigDirs& dirs, const fs::path& folder) {
    const fs::path normal = folder.lexically_normal();
    for (const fs::path& kept : {dirs.home, dirs.config, dirs.app_support}) {
        fs::path k = kept.lexically_normal();
        // A path written with a trailing slash has an empty last part: "/home/ann/" becomes
        // "/home/ann" here, or it would not match the folder reached by climbing.
        if (k.has_filename() == false) k = k.parent_path();
        if (normal == k) return true;
    }
    return normal == normal.root_path() || normal.empty();
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run. A value outside the
// enumeration gives an empty name.
std::string_view ai_app_name(AiApp app) {
    switch (app) {
        case AiApp::Claude: return "Claude";
        case AiApp::ClaudeCode: return "Claude Code";
        case AiApp::Codex: return "ChatGPT · Codex";
        case AiApp::Cursor: return "Cursor";
        case AiApp::VsCode: return "VS Code · Copilot";
        case AiApp::Windsurf: return "Windsurf";
        case AiApp::Zed: return "Zed";
        case AiApp::GeminiCli: return "Gemini CLI";
        case AiApp::Antigravity: return "Antigravity";
        case AiApp::LmStudio: return "LM Studio";
    }
    return "";
}

// Without HOME there is no result, as the other defaults are built on it. claude_config_dir stays
// optional instead of getting a default, because .claude.json lies directly in the home folder
// when it is not set, not in a folder of its own.
std::optional<AiConfigDirs> ai_config_dirs() {
    const auto home = platform::env_path("HOME");
    if (!home) return std::nullopt;
    AiConfigDirs dirs;
    dirs.home = *home;
    dirs.config = platform::xdg_base_dir("XDG_CONFIG_HOME", ".config").value_or(*home / ".config");
    // Desktop apps keep their settings in the configuration folder here (Electron's user data).
    dirs.app_support = dirs.config;
    dirs.codex_home = platform::env_path("CODEX_HOME").value_or(*home / ".codex");
    dirs.copilot_home = platform::env_path("COPILOT_HOME").value_or(*home / ".copilot");
    dirs.claude_config_dir = platform::env_path("CLAUDE_CONFIG_DIR");
    return dirs;
}

fs::path claude_dir(const AiConfigDirs& dirs) { return claude_folder(dirs.home, dirs.claude_config_dir); }

std::expected<McpCommand, McpCommandProblem> find_mcp_command() {
    const auto exe = platform::current_exe_path();
    if (!exe) return std::unexpected(McpCommandProblem{true, "quintavel-cli is not next to quintavel"});
    return find_mcp_command_beside(*exe);
}

// A program beside EXE wins; PATH is searched only when there is none there. The problem's flag is
// true when no program was found and false when one was found but its path cannot be used.
std::expected<McpCommand, McpCommandProblem> find_mcp_command_beside(const fs::path& exe) {
    auto is_program = [](const fs::path& path) {
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    };
    std::optional<fs::path> found;
    if (const fs::path beside = exe.parent_path() / CLI_NAME; exe.has_parent_path() && is_program(beside)) {
        found = beside;
    } else if (const char* path_env = std::getenv("PATH")) {
        std::string_view rest = path_env;
        // Takes PATH apart at the colons, and the first match wins: with "/usr/bin:bin:/opt/q" it
        // tries /usr/bin, skips "bin", then tries /opt/q. The last piece has no colon after it,
        // which ends the loop.
        while (!found) {
            const std::size_t colon = rest.find(':');
            const std::string_view folder = rest.substr(0, colon);
            // Only absolute folders: a relative one would depend on where the AI app starts it.
            if (folder.starts_with('/') && is_program(fs::path(folder) / CLI_NAME)) found = fs::path(folder) / CLI_NAME;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (!found) return std::unexpected(McpCommandProblem{true, "quintavel-cli is not next to quintavel"});
    std::error_code ec;
    // Links are resolved, so the entry names the real file. This exact text is what is_connected
    // and remove_from_app later compare with, so an entry written for another path is not
    // recognised. If resolving fails, the absolute path is used.
    fs::path canonical = fs::canonical(*found, ec);
    if (ec) canonical = fs::absolute(*found, ec).lexically_normal();
    // JSON and TOML files are UTF-8 text, so a path with other bytes could not be written into
    // them unchanged.
    if (!platform::is_valid_utf8(canonical.native()))
        return std::unexpected(McpCommandProblem{
            false, fill("the path of quintavel-cli is not UTF-8 text, so AI apps cannot be given it: {}", {platform::utf8_lossy(canonical.native())})});
    return McpCommand{canonical.native(), {"mcp"}};
}

// The ordered JSON type keeps members as inserted, so "command" is printed before "args".
ordered_json server_entry(const McpCommand& command) {
    ordered_json entry = ordered_json::object();
    entry["command"] = command.command;
    entry["args"] = command.args;
    return entry;
}

// One lambda serves every kind of target, so each kind needs a member called path.
fs::path target_path(const ConfigTarget& target) {
    return std::visit([](const auto& t) { return t.path; }, target);
}

// The one file that decides whether an app is connected; none for LM Studio, which connect_app
// reports as using an install link. Only the location and the entry are worked out here: the file
// need not exist, and nothing is written.
std::optional<ConfigTarget> config_target(AiApp app, const AiConfigDirs& dirs, const McpCommand& command) {
    const ordered_json plain = server_entry(command);
    switch (app) {
        case AiApp::Claude:
            return json_target(dirs.app_support / "Claude" / "claude_desktop_config.json", "mcpServers", plain);
        case AiApp::ClaudeCode:
            return json_target(dirs.claude_config_dir.value_or(dirs.home) / ".claude.json", "mcpServers",
                               with_members(command, {{"type", "stdio"}}));
        case AiApp::Codex: return TomlTarget{dirs.codex_home / "config.toml"};
        case AiApp::Cursor: return json_target(dirs.home / ".cursor" / "mcp.json", "mcpServers", plain);
        case AiApp::VsCode:
            return json_target(dirs.copilot_home / "mcp-config.json", "mcpServers",
                               with_members(command, {{"type", "stdio"}, {"tools", ordered_json::array({"*"})}}));
        case AiApp::Windsurf: {
            fs::path folder = devin_dir(dirs);
            // The windsurf folder is used only when it exists and the devin folder does not. With
            // both, or with neither, the file is the one in the devin folder.
            if (!is_folder(folder) && is_folder(windsurf_dir(dirs))) folder = windsurf_dir(dirs);
            return json_target(folder / "mcp_config.json", "mcpServers", plain);
        }
        case AiApp::Zed:
            return json_target(dirs.config / "zed" / "settings.json", "context_servers",
                               with_members(command, {{"source", "custom"}}));
        case AiApp::GeminiCli: return json_target(dirs.home / ".gemini" / "settings.json", "mcpServers", plain);
        case AiApp::Antigravity:
            return json_target(dirs.home / ".gemini" / "config" / "mcp_config.json", "mcpServers", plain);
        case AiApp::LmStudio: return std::nullopt;
    }
    return std::nullopt;
}

// Further files for apps that read their settings from more than one place. Each is listed only if
// its folder already exists, so connecting does not create folders for a variant that is not
// there.
std::vector<JsonTarget> extra_config_targets(AiApp app, const AiConfigDirs& dirs, const McpCommand& command) {
    std::vector<JsonTarget> targets;
    switch (app) {
        case AiApp::VsCode:
            if (const fs::path user = dirs.app_support / "Code" / "User"; is_folder(user))
                targets.push_back(json_target(user / "mcp.json", "servers", with_members(command, {{"type", "stdio"}})));
            break;
        case AiApp::Windsurf:
            // With both folders present config_target has chosen devin, so windsurf is the extra
            // one. With windsurf alone it is already the main target, and listing it here would
            // handle the same file twice.
            if (is_folder(windsurf_dir(dirs)) && is_folder(devin_dir(dirs)))
                targets.push_back(json_target(windsurf_dir(dirs) / "mcp_config.json", "mcpServers", server_entry(command)));
            break;
        case AiApp::Antigravity:
            if (const fs::path folder = dirs.home / ".gemini" / "antigravity"; is_folder(folder))
                targets.push_back(json_target(folder / "mcp_config.json", "mcpServers", server_entry(command)));
            break;
        default: break;
    }
    return targets;
}

// An app counts as installed when its folders hold at least one file that is not ours. The
// existence of a folder is not enough, because connecting may have created it.
bool app_is_installed(AiApp app, const AiConfigDirs& dirs, const McpCommand& command) {
    if (app == AiApp::LmStudio) return false;
    const Walk walk(dirs, command);
    auto foreign = [&](const fs::path& folder) { return walk.has_foreign_files(folder); };
    switch (app) {
        case AiApp::Claude: return foreign(dirs.app_support / "Claude");
        case AiApp::ClaudeCode: {
            // By default this file lies in the home folder, outside the folder walked below, and
            // the home folder itself cannot be walked as it is full of unrelated files. So it is
            // checked on its own.
            const fs::path file = dirs.claude_config_dir.value_or(dirs.home) / ".claude.json";
            std::error_code ec;
            if (fs::is_regular_file(file, ec) && !holds_only_our_entry(file, std::vector<std::string>{"mcpServers"}))
                return true;
            return foreign(claude_dir(dirs));
        }
        case AiApp::Codex: return foreign(dirs.codex_home);
        case AiApp::Cursor: return foreign(dirs.home / ".cursor");
        case AiApp::VsCode: return foreign(dirs.app_support / "Code" / "User") || foreign(dirs.copilot_home);
        case AiApp::Windsurf: return foreign(windsurf_dir(dirs)) || foreign(devin_dir(dirs));
        case AiApp::Zed: return foreign(dirs.config / "zed");
        case AiApp::GeminiCli: return foreign(dirs.home / ".gemini");
        case AiApp::Antigravity:
            return foreign(dirs.home / ".gemini" / "antigravity") || foreign(dirs.home / ".gemini" / "config");
        case AiApp::LmStudio: return false;
    }
    return false;
}

// The main file decides the result: if it fails, the extra files are not touched, while a failure
// in an extra file is only logged. An outcome of HasComments is no error, so the extra files are
// still written after it.
std::expected<ConnectOutcome, std::string> connect_app(AiApp app, const AiConfigDirs& dirs, const McpCommand& command) {
    const auto main = config_target(app, dirs, command);
    if (!main) return std::unexpected(fill("{} is connected with its install link", {ai_app_name(app)}));
    auto outcome = std::holds_alternative<TomlTarget>(*main)
                       ? write_toml_entry(std::get<TomlTarget>(*main).path, command)
                       : write_json_entry(std::get<JsonTarget>(*main));
    if (!outcome) return outcome;
    for (const JsonTarget& extra : extra_config_targets(app, dirs, command)) {
        if (auto written = write_json_entry(extra); !written)
            platform::log_line(fill("ai apps: {}: {}", {ai_app_name(app), written.error()}));
    }
    return outcome;
}

// One app's failure is kept in its result and does not stop the apps after it.
ConnectResults connect_found_apps(const AiConfigDirs& dirs, const McpCommand& command) {
    ConnectResults results;
    for (const AiApp app : AI_APPS) {
        if (app == AiApp::LmStudio || !app_is_installed(app, dirs, command)) continue;
        results.emplace_back(app, connect_app(app, dirs, command));
    }
    return results;
}

// Unchanged counts as connected because the entry was already right. HasComments does not, since
// that file was left as it was.
std::vector<std::string> connected_app_names(const ConnectResults& results) {
    std::vector<std::string> names;
    for (const auto& [app, outcome] : results) {
        if (outcome && (outcome->kind == ConnectOutcome::Kind::Written || outcome->kind == ConnectOutcome::Kind::Unchanged))
            names.emplace_back(ai_app_name(app));
    }
    return names;
}

// Compares the command alone, not the arguments, and a match in any one of the app's files is
// enough.
bool is_connected(AiApp app, const AiConfigDirs& dirs, const McpCommand& command) {
    const auto main = config_target(app, dirs, command);
    if (!main) return false;
    if (const auto* toml = std::get_if<TomlTarget>(&*main)) return toml_entry_has_command(toml->path, command.command);
    const auto& json = std::get<JsonTarget>(*main);
    if (json_entry_has_command(json.path, json.key_path, command.command)) return true;
    return std::ranges::any_of(extra_config_targets(app, dirs, command), [&](const JsonTarget& extra) {
        return json_entry_has_command(extra.path, extra.key_path, command.command);
    });
}

// Returns the files that were changed or deleted; an entry with a different command is left in
// place. The first error ends the work, and files handled before it stay changed.
std::expected<std::vector<fs::path>, std::string> remove_from_app(AiApp app, const AiConfigDirs& dirs,
                                                                 const McpCommand& command) {
    // Asked before anything is removed, as the answer depends on the files edited below. When the
    // app is not installed, a file left empty without our entry is deleted instead of rewritten.
    const bool installed = app_is_installed(app, dirs, command);
    std::vector<fs::path> changed;
    const auto main = config_target(app, dirs, command);
    if (!main) return changed;
    std::vector<JsonTarget> targets;
    if (const auto* toml = std::get_if<TomlTarget>(&*main)) {
        auto removed = remove_toml_entry(toml->path, command, !installed);
        if (!removed) return std::unexpected(removed.error());
        if (*removed) changed.push_back(toml->path);
    } else {
        targets.push_back(std::get<JsonTarget>(*main));
    }
    for (JsonTarget& extra : extra_config_targets(app, dirs, command)) targets.push_back(std::move(extra));
    for (const JsonTarget& target : targets) {
        auto removed = remove_json_entry(target.path, target.key_path, command, !installed);
        if (!removed) return std::unexpected(removed.error());
        if (*removed) changed.push_back(target.path);
    }
    if (!installed) {
        for (const fs::path& file : changed) {
            // Clears away folders that have become empty, from the file upwards: after
            // ~/.cursor/mcp.json is deleted, .cursor goes and the climb stops at the home folder.
            // rmdir refuses a folder that still holds something, such as a backup, and its parents
            // are then not empty either, so the first failure ends the climb.
            for (fs::path folder = file.parent_path(); !is_kept_folder(dirs, folder); folder = folder.parent_path()) {
                if (::rmdir(folder.c_str()) != 0) break;
            }
        }
    }
    return changed;
}

std::string describe_removal(const std::expected<std::vector<fs::path>, std::string>& removal) {
    if (!removal) return removal.error();
    return fill("removed from {} settings files", {std::to_string(removal->size())});
}

std::optional<fs::path> asked_marker_path() {
    const auto logs = platform::logs_dir();
    if (!logs) return std::nullopt;
    return *logs / "ai-apps.asked";
}

// Leaves an empty file at PATH, emptying one that exists. An error from creating the folder is not
// returned by itself, because open then fails and reports it. O_NOFOLLOW makes open fail if the
// name is a symbolic link.
std::expected<void, std::error_code> write_asked_marker(fs::path path) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    if (::close(fd) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
    return {};
}

// Words made only of the listed characters stay as they are; anything else, a "~" or a space
// included, goes in single quotes, where the shell expands nothing. An empty word becomes '' so
// that it still counts as an argument.
std::string shell_quoted(std::string_view word) {
    const bool plain = !word.empty() && std::ranges::all_of(word, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '/' || c == ':' || c == '-';
    });
    if (plain) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace quintavel::desktop
