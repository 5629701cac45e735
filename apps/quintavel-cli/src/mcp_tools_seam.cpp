// Where the MCP server finds its tools: the tool list and the tool calls of mcp_tools.cpp.
#include "mcp.hpp"
#include "mcp_tools.hpp"

namespace quintavel::cli {

McpTools mcp_tools() {
    McpTools tools;
    tools.list = [](bool open_editor) { return list_tools(open_editor); };
    tools.call = [](const std::string& name, const McpJson& arguments, bool open_editor,
                    const McpCallControl& control) -> McpToolOutcome {
        auto outcome = call_tool(name, ToolJson::parse(arguments.dump()), open_editor, control);
        if (!outcome) return std::unexpected(outcome.error());
        return McpJson::parse(outcome->dump());
    };
    return tools;
}

}  // namespace quintavel::cli
