// The AI apps page: the one-time question, the list of AI apps with their connections, the skills
// card, the command-link card and the command line for any other app. The page's buttons act
// through the window's `AiEnvironment`; the functions below are what the buttons do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quintavel/desktop/ai_apps.hpp"
#include "quintavel/settings_window/window.hpp"

namespace quintavel::settings_window {

// What a row's button does.
enum class RowAction : std::uint8_t { Connect = 0, Disconnect = 1, OpenInApp = 2 };

// Targets of the page notice besides the app rows (0 to 9).
inline constexpr std::uint8_t PAGE_NOTICE = 10;
inline constexpr std::uint8_t SKILLS_NOTICE = 11;
inline constexpr std::uint8_t LINK_NOTICE = 12;
inline constexpr std::uint8_t NO_APP = 255;

// Every byte but ASCII letters, digits and "-._~" as "%" and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view bytes);
// Standard Base64 with "+", "/" and "=" padding.
std::string base64_encode(std::string_view bytes);
// The entry as compact JSON, in Base64, percent-encoded (the `config` value of install links).
std::string link_config_param(const nlohmann::ordered_json& entry);
// The command and its arguments as one line for a POSIX shell, each word quoted where it needs it.
std::string command_line_text(const desktop::McpCommand& command);
// The link that makes the app add the server itself (Cursor, VS Code · Copilot, LM Studio only).
std::optional<std::string> app_install_link(desktop::AiApp app, const desktop::McpCommand& command);
// The app's own command that adds the server (Claude Code, ChatGPT · Codex, VS Code · Copilot,
// Gemini CLI only).
std::optional<std::string> terminal_command(desktop::AiApp app, const desktop::McpCommand& command);
// The text to add to the configuration by hand: the servers object with our entry as indented
// JSON, or the TOML table of our entry for the command.
std::string config_snippet(const desktop::ConfigTarget& target, const desktop::McpCommand& command);

// The folders and the command the page works with; none when either is missing (the page then
// only says that the command line was not found).
struct AiContext {
    desktop::AiConfigDirs dirs;
    desktop::McpCommand command;
};
std::optional<AiContext> ai_context(const AiEnvironment& ai);

// Fills in the statuses of the ten apps (connected, found) when they are absent.
void compute_statuses(SettingsWindow& window, const AiContext& context);
// The one-time question answered: "Apply" (`apply`) or "Not now".
void answer_question(SettingsWindow& window, bool apply, UiLanguage language);
// A row's button pressed.
void carry_out_row_action(SettingsWindow& window, desktop::AiApp app, RowAction action, UiLanguage language);
// The skills card's "Install skills" (`install`) or "Remove skills".
void skills_card_action(SettingsWindow& window, bool install, UiLanguage language);
// The command-link card's "Install command".
void install_command_link(SettingsWindow& window, UiLanguage language);
// True when the command link exists and points to the command.
bool command_link_installed(const AiEnvironment& ai, const desktop::McpCommand& command);

// The page body below the header.
void ai_apps_page(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);

}  // namespace quintavel::settings_window
