// Where the MCP server finds its tools. The tool list and the tool calls plug in here.
#include "mcp.hpp"

namespace quintavel::cli {

McpTools mcp_tools() { return no_mcp_tools(); }

}  // namespace quintavel::cli
