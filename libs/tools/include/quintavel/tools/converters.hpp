// Converter discovery: which external programs this computer has and what the FFmpeg found can
// do. FFmpeg's capability tokens are kept in `tools.cache` in the log folder, keyed by the
// FFmpeg program's path, size and modification time, and shared by every process of both
// programs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::tools {

// What discovery found. Every job and edit receives it and only reads it.
struct Converters {
    // Capability tokens of the FFmpeg found, in listing order: encoder names, then
    // "filter:NAME", then "muxer:NAME". Empty without FFmpeg.
    std::vector<std::string> capabilities;
    std::optional<std::filesystem::path> ffmpeg;   // find_tool(ToolKind::Ffmpeg)
    std::optional<std::filesystem::path> gs;       // find_tool(ToolKind::Ghostscript)
    std::optional<std::filesystem::path> soffice;  // find_tool(ToolKind::LibreOffice)
    std::optional<std::filesystem::path> cli;      // "quintavel-cli" beside the running executable
    // The arguments that start `cli` as the office worker, ahead of the input and output. The
    // command-line program owns that mode and fills them in; discovery leaves them empty.
    std::vector<std::string> cli_worker_args;

    bool operator==(const Converters&) const = default;
};

// Longest run of a discovery program (a listing or a test encode; they normally take a few tens
// of milliseconds, a few seconds on a heavily loaded machine); one that takes longer is ended and
// the program counts as not usable for this run.
inline constexpr std::chrono::milliseconds DISCOVERY_TIME_LIMIT{15000};
// The limit in force: DISCOVERY_TIME_LIMIT unless a test changed it.
std::chrono::milliseconds discovery_time_limit();
// Bytes kept of a listing's output; the rest is read and dropped.
inline constexpr std::size_t LISTING_KEEP_BYTES = 4 * 1024 * 1024;

// The cache file's name inside the log folder.
inline constexpr std::string_view CONVERTER_CACHE_NAME = "tools.cache";
// The first word of the cache's header line (the format version).
inline constexpr std::string_view CONVERTER_CACHE_VERSION = "v2";

// Finds FFmpeg, Ghostscript, LibreOffice and the command-line program and FFmpeg's capability
// tokens (from the cache when it matches the FFmpeg found, else by asking FFmpeg and then
// rewriting the cache). Never fails: anything not found is left empty, and so is an FFmpeg whose
// listing does not answer within DISCOVERY_TIME_LIMIT (logged as a problem). Ends with the timing
// line "converters detected" unless `timing_line` is false (the command-line program writes none).
Converters detect_converters(bool timing_line = true);

// One process-wide `Converters`, made by the first caller with detect_converters and handed to
// every later caller unchanged. Safe from any thread.
const Converters& shared_converters();

// --- Parts of discovery, usable on their own -----------------------------------------------

// The cache's first line (without its line feed) for an FFmpeg program: "v2", the path as text
// (invalid UTF-8 replaced), its size in bytes and its modification time in whole seconds since
// 1970, separated by blanks. None when the program's metadata cannot be read (links followed)
// or its modification time is not a valid time at or after 1970.
std::optional<std::string> converter_cache_header(const std::filesystem::path& ffmpeg);

// The capability list that the cache text `cache_text` holds for `header`: the second line
// split at commas when the first line equals `header` byte for byte; none otherwise (the cache
// is stale or damaged).
std::optional<std::vector<std::string>> cached_capabilities(std::string_view cache_text, std::string_view header);

// The cache file's whole text: header, line feed, the tokens joined by ",", line feed.
std::string converter_cache_text(std::string_view header, const std::vector<std::string>& capabilities);

// Asks `ffmpeg` for its three listings (encoders, filters, muxers) and drops the hardware
// encoders whose test encode fails. `all_good` tells whether every listing ran, exited with
// status 0 and gave at least one token (only then may the result be cached). A listing that
// takes longer than DISCOVERY_TIME_LIMIT ends the probe: `usable` is false, no token is kept, and
// this FFmpeg is not used for the run.
struct CapabilityProbe {
    std::vector<std::string> capabilities;
    bool all_good = false;
    bool usable = true;
};
CapabilityProbe probe_capabilities(const std::filesystem::path& ffmpeg);

// The command-line program for a running executable: sibling_cli_path of `exe` as reported,
// else of `exe` fully resolved (links followed); none when neither gives one.
std::optional<std::filesystem::path> cli_beside_executable(const std::filesystem::path& exe);

namespace detail {
// Replaces the discovery time limit (tests); none restores DISCOVERY_TIME_LIMIT.
void set_discovery_time_limit(std::optional<std::chrono::milliseconds> limit);
}  // namespace detail

// True when one of the capability tokens equals `token` exactly.
bool has_capability(std::span<const std::string> capabilities, std::string_view token);
bool has_capability(const Converters& converters, std::string_view token);

}  // namespace quintavel::tools
