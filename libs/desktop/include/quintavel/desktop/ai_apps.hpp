// Connections to AI apps: which configuration files of which of the ten known apps get the MCP
// server entry "quintavel" (it starts `quintavel-cli mcp`), whether an app is on this computer,
// whether it points at this copy of `quintavel-cli`, and taking the entries out again. The file
// work itself (merging, comments, backups, safe replacement) is ai_config.hpp's.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "quintavel/desktop/ai_config.hpp"

namespace quintavel::desktop {

enum class AiApp : std::uint8_t {
    Claude,
    ClaudeCode,
    Codex,
    Cursor,
    VsCode,
    Windsurf,
    Zed,
    GeminiCli,
    Antigravity,
    LmStudio,
};

// Every app, in the order every loop over apps uses.
inline constexpr std::array<AiApp, 10> AI_APPS = {
    AiApp::Claude,   AiApp::ClaudeCode, AiApp::Codex,     AiApp::Cursor,      AiApp::VsCode,
    AiApp::Windsurf, AiApp::Zed,        AiApp::GeminiCli, AiApp::Antigravity, AiApp::LmStudio,
};

// "Claude", "Claude Code", "ChatGPT · Codex", "Cursor", "VS Code · Copilot", "Windsurf", "Zed",
// "Gemini CLI", "Antigravity", "LM Studio".
std::string_view ai_app_name(AiApp app);

// The folders that locate the configurations (absolute paths; none is checked for existence).
struct AiConfigDirs {
    std::filesystem::path home;
    std::filesystem::path config;       // XDG_CONFIG_HOME when absolute, else home/.config
    std::filesystem::path app_support;  // where desktop apps keep their settings: `config` here
    std::filesystem::path codex_home;   // CODEX_HOME, else home/.codex
    std::filesystem::path copilot_home; // COPILOT_HOME, else home/.copilot
    std::optional<std::filesystem::path> claude_config_dir;  // CLAUDE_CONFIG_DIR
};

// From the environment; none when HOME is unset or empty.
std::optional<AiConfigDirs> ai_config_dirs();

// The Claude configuration folder: `claude_config_dir`, else home/.claude.
std::filesystem::path claude_dir(const AiConfigDirs& dirs);

// Why no command could be had.
struct McpCommandProblem {
    bool not_found = true;  // no `quintavel-cli` at all (callers show their own text)
    std::string text;
};

// `quintavel-cli` beside the running executable, else in the first absolute PATH folder that has
// it as a regular file (a link to one counts); the canonical path, and the arguments ["mcp"]. A
// path that is not UTF-8 is refused: AI apps would get a different path.
std::expected<McpCommand, McpCommandProblem> find_mcp_command();
// The same for the executable at EXE.
std::expected<McpCommand, McpCommandProblem> find_mcp_command_beside(const std::filesystem::path& exe);

// The entry: {"command": COMMAND, "args": ARGS}, members in that order.
nlohmann::ordered_json server_entry(const McpCommand& command);

struct TomlTarget {
    std::filesystem::path path;
};
using ConfigTarget = std::variant<JsonTarget, TomlTarget>;

std::filesystem::path target_path(const ConfigTarget& target);

// The app's main configuration (none for LM Studio) and its further ones (JSON, at most one).
std::optional<ConfigTarget> config_target(AiApp app, const AiConfigDirs& dirs, const McpCommand& command);
std::vector<JsonTarget> extra_config_targets(AiApp app, const AiConfigDirs& dirs, const McpCommand& command);

// Entries a folder walk looks at before it decides that the app is there anyway.
inline constexpr std::size_t DETECTION_WALK_LIMIT = 5000;

// True when one of the app's folders holds a file the app itself wrote: files our connections
// wrote (configurations holding only our entry, their backups and temporaries, our skills,
// ".DS_Store") do not count. The walk never follows links; past DETECTION_WALK_LIMIT entries the
// folder counts as the app's.
bool app_is_installed(AiApp app, const AiConfigDirs& dirs, const McpCommand& command);

// Writes the main file (its outcome or error is the result), then the further files, whose
// errors are only logged as "ai apps: APP: ERROR". LM Studio gives "LM Studio is connected with
// its install link".
std::expected<ConnectOutcome, std::string> connect_app(AiApp app, const AiConfigDirs& dirs, const McpCommand& command);

using ConnectResults = std::vector<std::pair<AiApp, std::expected<ConnectOutcome, std::string>>>;

// connect_app for every app found on this computer (never LM Studio), in app order.
ConnectResults connect_found_apps(const AiConfigDirs& dirs, const McpCommand& command);

// The display names of the apps whose outcome is Written or Unchanged, in list order.
std::vector<std::string> connected_app_names(const ConnectResults& results);

// True when the main file's (else a further file's) entry has exactly this command.
bool is_connected(AiApp app, const AiConfigDirs& dirs, const McpCommand& command);

// Takes our entry (with exactly this command) out of the app's files: the files changed or
// deleted, in order, or the first error. For an app not on this computer, files left empty are
// deleted with their emptied folders (never home, config or app_support themselves).
std::expected<std::vector<std::filesystem::path>, std::string> remove_from_app(AiApp app, const AiConfigDirs& dirs,
                                                                              const McpCommand& command);

// "removed from N settings files", or the error text unchanged.
std::string describe_removal(const std::expected<std::vector<std::filesystem::path>, std::string>& removal);

// logs_dir/"ai-apps.asked"; none without a log folder.
std::optional<std::filesystem::path> asked_marker_path();
// Creates the file empty (or empties it), never through a link.
std::expected<void, std::error_code> write_asked_marker(std::filesystem::path path);

// A word for a command line to be copied into a POSIX shell: unchanged when it holds only
// letters, digits and "._/:-", else in single quotes (a quote inside becomes '\'').
std::string shell_quoted(std::string_view word);

}  // namespace quintavel::desktop
