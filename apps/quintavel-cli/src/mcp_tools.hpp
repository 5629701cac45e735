// The tools of `quintavel-cli mcp`: the tool list, the tool calls, the argument readers they
// share and the process-wide busy marker that every call holds.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/made_file.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/desktop/settings.hpp"

#include "mcp.hpp"

namespace quintavel::cli {

// Answers of the tools are built with their members in key order.
using ToolJson = nlohmann::json;
using ToolOutcome = std::expected<ToolJson, std::string>;

// The tool descriptions in list order: 37 tools, 38 with `open_editor`.
McpJson list_tools(bool open_editor);

// Removes every "format" text, and turns "prefixItems" whose items are all equal into "items".
ToolJson simplify_schema(ToolJson schema);

// One `tools/call`: holds the busy marker, finds the tool, discovers the converters, reads the
// output settings and runs the tool, which stops when `control`'s flag is set and reports its
// progress there.
ToolOutcome call_tool(const std::string& name, const ToolJson& arguments, bool open_editor,
                      const McpCallControl& control = McpCallControl{});

// Argument readers.
std::expected<std::string, std::string> text_argument(const ToolJson& arguments, std::string_view key);
std::expected<std::vector<std::filesystem::path>, std::string> files_argument(const ToolJson& arguments,
                                                                              bool required);
std::expected<std::optional<std::filesystem::path>, std::string> output_dir_argument(const ToolJson& arguments);

// What every tool that makes files needs besides its arguments.
struct ToolSetting {
    const tools::Converters& converters;
    desktop::Output output;  // the settings' output table (defaults when unreadable)
    McpCallControl control{};  // the call's cancel flag and progress
};

// The work of one input of a tool that makes files one input at a time: the running input is
// recorded for the emergency clean-up, its progress goes to the call's as input `index` of
// `count`, and a result made while the call was being cancelled is removed again (the input then
// fails with "cancelled"). An input is not started once the call is cancelled.
std::expected<engine::MadeFile, std::string> run_input(
    const ToolSetting& setting, std::size_t index, std::size_t count, const std::filesystem::path& folder,
    const std::function<std::expected<engine::MadeFile, std::string>(const platform::ProgressFn& progress)>& work);

// The result folder of one input: `output_dir` when given, else the one the settings give. A
// folder named by the settings that is not there (or is no folder) fails with a text naming it.
std::expected<std::filesystem::path, std::string> result_folder(const ToolSetting& setting,
                                                                const std::optional<std::filesystem::path>& output_dir,
                                                                const std::filesystem::path& input);

// The report of a tool that makes files one input at a time, collected in input order.
struct ToolReport {
    std::string tool;
    ToolJson outputs = ToolJson::array();
    ToolJson failed = ToolJson::array();
    ToolJson warnings = ToolJson::array();
    ToolJson over_target = ToolJson::array();

    void fail(const std::filesystem::path& input, const std::string& error);
    // Adds the made path with the warnings about it.
    void made(const std::filesystem::path& output, const std::vector<std::string>& made_warnings);
    // The report, or "`TOOL` made nothing. FILE: ERROR; ..." when nothing was made.
    ToolOutcome finish() const;
};

// The fixed tools.
ToolOutcome list_operations_tool(const ToolJson& arguments, const ToolSetting& setting);
ToolOutcome inspect_tool(const ToolJson& arguments, const ToolSetting& setting);
ToolOutcome convert_tool(const ToolJson& arguments, const ToolSetting& setting);
ToolOutcome run_operation_tool(const ToolJson& arguments, const ToolSetting& setting);
ToolOutcome zip_tool(const ToolJson& arguments, const ToolSetting& setting);
ToolOutcome extract_tool(const ToolJson& arguments, const ToolSetting& setting);

// The MCP tool that runs the row, and for `convert` the row's extension.
struct OperationTool {
    std::string tool;
    std::optional<std::string> to;
};
OperationTool tool_for_operation(const engine::Operation& row);

// Starts `quintavel edit EDITOR FILES...` and answers at once.
ToolOutcome open_editor_tool(std::string_view editor, const std::vector<std::filesystem::path>& files);
// The app to start: `quintavel` beside the running program when it is a file, else found on PATH;
// none when it is found nowhere.
std::optional<std::filesystem::path> app_program();

// The process-wide busy marker: the first holder takes the lock file, the last one deletes it.
class BusyHold {
public:
    BusyHold();
    ~BusyHold();
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;
};

}  // namespace quintavel::cli
