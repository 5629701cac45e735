// Finding the external programs (FFmpeg, Ghostscript, LibreOffice, the command-line program),
// testing hardware video encoders, and reading FFmpeg's listings into capability tokens.
// Nothing here keeps state or reports an error.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/platform/kinds.hpp"

namespace quintavel::tools {

// Command names of a program, in the order they are tried ("soffice" before "libreoffice");
// empty for Builtin.
std::span<const std::string_view> tool_command_names(platform::ToolKind tool);

// Fixed folders searched after PATH, in order (macOS install places; harmless elsewhere).
inline constexpr std::string_view TOOL_FIXED_FOLDERS[] = {
    "/opt/homebrew/bin",
    "/usr/local/bin",
    "/opt/local/bin",
    "/Applications/LibreOffice.app/Contents/MacOS",
};
// Searched inside the home folder, last.
inline constexpr std::string_view TOOL_HOME_FOLDER = "Applications/LibreOffice.app/Contents/MacOS";

// What the search for a program depends on. `current_tool_search` reads it from the process.
struct ToolSearch {
    std::optional<std::filesystem::path> exe;   // the running executable as the system reports it
    // `exe` with every link resolved, when that was worked out beforehand (current_tool_search
    // does); left empty, each search resolves `exe` itself.
    std::optional<std::filesystem::path> resolved_exe;
    std::optional<std::string> path_variable;   // PATH, byte for byte
    std::optional<std::filesystem::path> home;  // HOME
    std::vector<std::filesystem::path> fixed_folders;  // TOOL_FIXED_FOLDERS unless replaced
};
ToolSearch current_tool_search();


// The candidate paths for one command name, in search order: EXE_FOLDER/tools/NAME, the same
// for the resolved executable, every PATH folder, the fixed folders, HOME/Applications/...
// Places that cannot be formed are left out.
std::vector<std::filesystem::path> tool_search_places(std::string_view name, const ToolSearch& search);

// The first candidate, over the kind's command names in order, that exists and is a regular
// file after following links; returned as built (not resolved). The execute permission is not
// looked at.
std::optional<std::filesystem::path> find_tool_in(platform::ToolKind tool, const ToolSearch& search);
std::optional<std::filesystem::path> find_tool(platform::ToolKind tool);

// `exe` itself when its file name is "quintavel-cli"; else "quintavel-cli" beside it when that
// is a regular file; else none.
std::optional<std::filesystem::path> sibling_cli_path(const std::filesystem::path& exe);

// True for the encoders that can be listed without working on this computer ("h264_mf" and
// "h264_videotoolbox"): encoder_usable runs a test encode for them.
bool encoder_needs_test(std::string_view encoder);

// True for every encoder except "h264_mf" and "h264_videotoolbox"; those two are true only when
// a short test encode of three grey frames through `ffmpeg` exits with status 0.
bool encoder_usable(const std::filesystem::path& ffmpeg, std::string_view encoder);

// The token one line of an FFmpeg listing gives (prefix + name), or none. Only for lines after
// the dash line; `muxers` is set for the muxer listing, whose lines count only with an "E" in
// the flags word.
std::optional<std::string> capability_from_line(std::string_view line, std::string_view prefix, bool muxers);

// Reads the tokens of one listing one by one: skips every line up to and including the first
// line that begins with "---" (after leading white space), then yields one token per entry line.
// A listing without such a line (FFmpeg prints none before its filters, and only "--" before
// its formats in some versions) has its entries after its legend: after the last line whose
// second word is "=" or that holds only dashes. Without either it gives no tokens. An entry
// whose name lists aliases ("sdl,sdl2") gives one token per alias, so that no token holds the
// comma that separates tokens in the converter cache.
class CapabilityReader {
public:
    CapabilityReader(std::string_view text, std::string_view prefix, bool muxers);
    std::optional<std::string> next();

private:
    std::string_view rest_;
    std::string_view prefix_;
    bool muxers_;
    std::string_view aliases_;  // names of the current entry not yet handed out
};
// The next token of `reader`, or none when the listing is used up.
std::optional<std::string> next_capability_name(CapabilityReader& reader);
// Every token of one listing, in order.
std::vector<std::string> capability_names(std::string_view text, std::string_view prefix, bool muxers);

// The items between commas, in order, without empty items.
std::vector<std::string> split_comma_list(std::string_view text);

// True when `text` is exactly three bytes long and equals `word` ignoring ASCII case.
bool eq_ignore_ascii_case3(std::string_view text, std::string_view word);

}  // namespace quintavel::tools
