// Reading what an MCP client sends: lines of bounded length, and JSON of bounded nesting read
// without quadratic costs (objects with many keys, deep values).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp.hpp"

namespace quintavel::cli {

// The longest line the server reads; a longer one is answered with a parse error and skipped.
inline constexpr std::size_t MCP_LINE_LIMIT = std::size_t{64} << 20;
// The deepest nesting of arrays and objects a message may have (the message itself is level 1).
inline constexpr std::size_t MCP_DEPTH_LIMIT = 64;

// Splits a stream into lines at line feeds (the line feed is not part of the line). A line
// longer than the limit is read to its end without being kept.
class McpLineReader {
public:
    enum class Read : std::uint8_t { Line, TooLong, End };

    explicit McpLineReader(std::istream& in, std::size_t limit = MCP_LINE_LIMIT);

    // The next line into `line`. `End` once the stream has nothing more; a last line without a
    // line feed still counts.
    Read next(std::string& line);

private:
    // Refills the buffer with what the stream has now (waiting for at least one byte); false at
    // the end of the stream.
    bool fill();

    std::istream& in_;
    std::size_t limit_;
    std::vector<char> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

// The JSON value of `text`; none when it is not one JSON value or nests deeper than
// MCP_DEPTH_LIMIT. Object members keep their written order; of a repeated key the last value
// counts, at the place of the first.
std::optional<McpJson> read_mcp_json(std::string_view text);

// The text of the value of the member `key` of the object `text`, a JSON text that
// `read_mcp_json` has read, exactly as written; of a repeated key the last one counts. None when
// the object has no such member or `text` is no object.
std::optional<std::string_view> json_member_text(std::string_view text, std::string_view key);

}  // namespace quintavel::cli
