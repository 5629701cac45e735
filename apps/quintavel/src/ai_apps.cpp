// `quintavel ai-apps ACTION`: connects, refreshes or removes the AI-app connections and installs
// the agent skills from a terminal, with the same operations as the settings window's AI apps
// page, and turns their results into one report.
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/desktop/ai_apps.hpp"
#include "quintavel/desktop/skills.hpp"
#include "quintavel/platform/log.hpp"
#include "windows.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

namespace {

// The flag alone decides where the text goes and which exit status run_ai_apps returns; the text
// carries no closing line feed, since the printing code adds it.
struct Report {
    std::string text;
    bool failed = false;
};

Report failure(std::string text) { return {std::move(text), true}; }

std::string app_line(desktop::AiApp app, std::string_view rest) {
    return std::string(desktop::ai_app_name(app)) + ": " + std::string(rest);
}

// Gives each app one line, in the order of the results. One failed app marks the whole report as
// failed, though the lines of the connected apps stay in it.
Report describe_connections(const desktop::ConnectResults& results) {
    if (results.empty()) return {"no AI apps to connect", false};
    Report report;
    for (const auto& [app, outcome] : results) {
        if (!report.text.empty()) report.text += '\n';
        if (!outcome) {
            report.text += app_line(app, outcome.error());
            // A settings file with comments counts as neither connected nor failed: the user gets
            // the path to edit, and the exit status stays 0 if no other app fails.
            report.failed = true;
        } else if (outcome->kind == desktop::ConnectOutcome::Kind::HasComments) {
            report.text += app_line(app, outcome->path.string() + " has comments; add Quintavel by hand");
        } else {
            report.text += app_line(app, "connected");
        }
    }
    return report;
}

// Connects again only where is_connected already holds, so no app gains an entry it did not have.
// When none qualifies the result is empty, which describe_connections reports as a success.
desktop::ConnectResults refresh_connected_apps(const desktop::AiConfigDirs& dirs, const desktop::McpCommand& command) {
    desktop::ConnectResults results;
    for (const desktop::AiApp app : desktop::AI_APPS) {
        if (app == desktop::AiApp::LmStudio || !desktop::is_connected(app, dirs, command)) continue;
        results.emplace_back(app, desktop::connect_app(app, dirs, command));
    }
    return results;
}

// Goes on after an app that fails, so one bad file does not keep Quintavel in the others. A skills
// error is reported first, then the joined app errors; the list of changed paths is the report
// only when both steps succeeded.
Report remove_everything(const desktop::AiConfigDirs& dirs, const desktop::McpCommand& command) {
    std::vector<fs::path> changed;
    std::string errors;
    for (const desktop::AiApp app : desktop::AI_APPS) {
        auto removed = desktop::remove_from_app(app, dirs, command);
        if (!removed) {
            if (!errors.empty()) errors += "; ";
            errors += app_line(app, removed.error());
            continue;
        }
        changed.insert(changed.end(), removed->begin(), removed->end());
    }
    // The skills go in any case, also when an app's file could not be changed.
    if (auto skills = desktop::remove_skills(dirs.home, dirs.claude_config_dir); !skills) return failure(skills.error());
    if (!errors.empty()) return failure(desktop::describe_removal(std::unexpected(errors)));
    return {desktop::describe_removal(changed), false};
}

// The home folder and the MCP command are looked up before the action is examined, so each action
// needs both, even skills, which uses only the folders. The action is checked last, and an unknown
// one changes nothing.
Report ai_apps_report(std::string_view action) {
    const auto dirs = desktop::ai_config_dirs();
    if (!dirs) return failure("no home folder");
    const auto command = desktop::find_mcp_command();
    if (!command) return failure(command.error().text);

    if (action == "connect" || action == "refresh") {
        // A copy the system runs from a temporary place would write a path that soon vanishes.
        if (command->command.find("/AppTranslocation/") != std::string::npos)
            return failure("move Quintavel to Applications first");
        return describe_connections(action == "connect" ? desktop::connect_found_apps(*dirs, *command)
                                                        : refresh_connected_apps(*dirs, *command));
    }
    if (action == "skills") {
        if (auto installed = desktop::install_skills(dirs->home, dirs->claude_config_dir); !installed)
            return failure(installed.error());
        return {"skills installed", false};
    }
    if (action == "remove") return remove_everything(*dirs, *command);
    return failure("unknown action `" + std::string(action) + "`; use connect, refresh, skills or remove");
}

}  // namespace

// Success goes to standard output with status 0. A failure goes to standard error with status 1
// and also to the log, where the action is named with it.
std::uint8_t run_ai_apps(const AiApps& command) {
    const Report report = ai_apps_report(command.action);
    if (!report.failed) {
        std::cout << report.text << '\n' << std::flush;
        return 0;
    }
    platform::log_line("ai-apps " + command.action + ": " + report.text);
    std::cerr << "quintavel: " << report.text << '\n' << std::flush;
    return 1;
}

}  // namespace quintavel::app
