// The MCP tool `open_editor`: hands work that needs the user's eyes to the menu-bar app by
// starting `quintavel edit EDITOR FILES...`, and answers without waiting.
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/process.hpp"

#include "mcp_tools.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

std::optional<fs::path> app_program() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) {
        fs::path beside = self.parent_path() / "quintavel";
        if (fs::is_regular_file(beside, ec)) return beside;
    }
    // On PATH, resolved here to an absolute path so the started program is never a surprise.
    return desktop::find_program("quintavel");
}

ToolOutcome open_editor_tool(std::string_view editor, const std::vector<fs::path>& files) {
    std::string_view name = editor;
    if (name.size() >= 5 && name.starts_with("edit.")) name.remove_prefix(5);
    const engine::Operation* found = nullptr;
    for (const engine::Operation& row : engine::OPERATIONS) {
        const engine::EditorSpec* spec = row.kind.editor();
        if (spec != nullptr && spec->editor == name) {
            found = &row;
            break;
        }
    }
    if (found == nullptr) return std::unexpected("no editor `" + std::string(editor) + "`");

    auto program = app_program();
    if (!program)
        return std::unexpected("cannot open the Quintavel app: " +
                               std::error_code(ENOENT, std::system_category()).message());
    platform::Command command;
    command.program = *program;
    command.search_path = false;
    command.args = {"edit", std::string(name)};
    for (const fs::path& file : files) command.args.push_back(file.string());
    if (auto started = desktop::run_quietly(std::move(command)); !started)
        return std::unexpected("cannot open the Quintavel app: " + started.error().message());
    return ToolJson{{"files", files.size()},
                    {"note", "The editor window is open on the user's screen; the user finishes there."},
                    {"opened", std::string(name)}};
}

}  // namespace quintavel::cli
