// Finding external programs, testing hardware encoders, reading FFmpeg's listings.
#include "quintavel/tools/tools.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;
using platform::is_unicode_white_space;
using platform::detail::take_line;

namespace {

constexpr std::string_view CLI_NAME = "quintavel-cli";

constexpr std::string_view FFMPEG_NAMES[] = {"ffmpeg"};
constexpr std::string_view GHOSTSCRIPT_NAMES[] = {"gs"};
constexpr std::string_view LIBREOFFICE_NAMES[] = {"soffice", "libreoffice"};

bool is_regular_file_following_links(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The words of a line, split at runs of white space.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    while (i < line.size()) {
        std::size_t at = i;
        char32_t c = platform::next_code_point(line, i);
        if (is_unicode_white_space(c)) {
            if (word_start != std::string_view::npos) {
                words.push_back(line.substr(word_start, at - word_start));
                word_start = std::string_view::npos;
            }
        } else if (word_start == std::string_view::npos) {
            word_start = at;
        }
    }
    if (word_start != std::string_view::npos) words.push_back(line.substr(word_start));
    return words;
}

}  // namespace

std::span<const std::string_view> tool_command_names(platform::ToolKind tool) {
    switch (tool) {
        case platform::ToolKind::Ffmpeg: return FFMPEG_NAMES;
        case platform::ToolKind::Ghostscript: return GHOSTSCRIPT_NAMES;
        case platform::ToolKind::LibreOffice: return LIBREOFFICE_NAMES;
        case platform::ToolKind::Builtin: break;
    }
    return {};
}

ToolSearch current_tool_search() {
    ToolSearch search;
    search.exe = platform::current_exe_path();
    if (search.exe) {
        std::error_code ec;
        fs::path resolved = fs::canonical(*search.exe, ec);
        if (!ec) search.resolved_exe = std::move(resolved);
    }
    if (const char* path = std::getenv("PATH")) search.path_variable = std::string(path);
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') search.home = fs::path(home);
    for (std::string_view folder : TOOL_FIXED_FOLDERS) search.fixed_folders.emplace_back(folder);
    return search;
}

std::vector<fs::path> tool_search_places(std::string_view name, const ToolSearch& search) {
    std::vector<fs::path> places;
    if (search.exe && search.exe->has_parent_path()) {
        places.push_back(search.exe->parent_path() / "tools" / name);
        std::error_code ec;
        const fs::path resolved = search.resolved_exe ? *search.resolved_exe : fs::canonical(*search.exe, ec);
        if (!ec && resolved.has_parent_path()) places.push_back(resolved.parent_path() / "tools" / name);
    }
    if (search.path_variable) {
        std::string_view rest = *search.path_variable;
        for (;;) {
            std::size_t colon = rest.find(':');
            // An empty entry stands for the current folder, as for any other program lookup.
            places.push_back(fs::path(rest.substr(0, colon)) / name);
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const fs::path& folder : search.fixed_folders) places.push_back(folder / name);
    if (search.home) places.push_back(*search.home / TOOL_HOME_FOLDER / name);
    return places;
}

std::optional<fs::path> find_tool_in(platform::ToolKind tool, const ToolSearch& search) {
    for (std::string_view name : tool_command_names(tool))
        for (const fs::path& candidate : tool_search_places(name, search))
            if (is_regular_file_following_links(candidate)) return candidate;
    return std::nullopt;
}

std::optional<fs::path> find_tool(platform::ToolKind tool) {
    if (tool == platform::ToolKind::Builtin) return std::nullopt;
    return find_tool_in(tool, current_tool_search());
}

std::optional<fs::path> sibling_cli_path(const fs::path& exe) {
    if (exe.filename() == CLI_NAME) return exe;
    fs::path candidate = exe;
    candidate.replace_filename(CLI_NAME);
    if (is_regular_file_following_links(candidate)) return candidate;
    return std::nullopt;
}

bool encoder_needs_test(std::string_view encoder) { return encoder == "h264_mf" || encoder == "h264_videotoolbox"; }

bool encoder_usable(const fs::path& ffmpeg, std::string_view encoder) {
    if (!encoder_needs_test(encoder)) return true;
    // Three mid-grey 128 x 128 frames in planar 4:2:0 (24,576 bytes each).
    static const std::string frames(73'728, static_cast<char>(128));
    const std::vector<std::string> args = {
        "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "128x128",
        "-r",       "10",           "-i",        "pipe:0", "-c:v", std::string(encoder), "-pix_fmt", "yuv420p",
        "-f",       "null",         "-",
    };
    platform::Command command{ffmpeg, args, platform::Stdio::Piped, platform::Stdio::Null, platform::Stdio::Null};
    command.search_path = false;
    // A test encode that hangs counts as failed.
    platform::RunLimits limits;
    limits.time_limit = discovery_time_limit();
    auto ran = platform::run_bounded(std::move(command), limits, frames);
    return ran && ran->status.success();
}

std::optional<std::string> capability_from_line(std::string_view line, std::string_view prefix, bool muxers) {
    std::vector<std::string_view> words = split_words(line);
    if (words.size() < 2) return std::nullopt;
    if (muxers && words[0].find('E') == std::string_view::npos) return std::nullopt;
    std::string token(prefix);
    token.append(words[1]);
    return token;
}

namespace {

// A line of a listing's legend ("  T.. = Timeline support") or its short dash rule (" --").
bool is_legend_line(std::string_view line) {
    std::vector<std::string_view> words = split_words(line);
    if (words.size() == 1) return words[0].size() >= 2 && words[0].find_first_not_of('-') == std::string_view::npos;
    return words.size() >= 2 && words[1] == "=";
}

// The part of a listing that holds its entries: what follows the first line that begins with
// "---". Some FFmpeg versions print no such line (none before the filters, only "--" before the
// formats); there the entries follow the legend, that is the last line of the form
// "FLAGS = MEANING" or of dashes alone. Empty when neither can be found.
std::string_view listing_entries(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string_view line = take_line(rest);
        if (platform::trim_start_unicode(line).starts_with("---")) return rest;
    }
    std::string_view entries;
    rest = text;
    while (!rest.empty()) {
        std::string_view line = take_line(rest);
        if (is_legend_line(line)) entries = rest;
    }
    return entries;
}

}  // namespace

CapabilityReader::CapabilityReader(std::string_view text, std::string_view prefix, bool muxers)
    : rest_(listing_entries(text)), prefix_(prefix), muxers_(muxers) {}

std::optional<std::string> CapabilityReader::next() {
    for (;;) {
        if (!aliases_.empty()) {
            // One token per alias of an entry named "a,b" (FFmpeg lists "sdl,sdl2" and
            // "video4linux2,v4l2" so): the cache joins tokens with commas, so a name with a comma
            // would come back from it as other tokens.
            std::size_t comma = aliases_.find(',');
            std::string_view alias = aliases_.substr(0, comma);
            aliases_ = comma == std::string_view::npos ? std::string_view{} : aliases_.substr(comma + 1);
            if (!alias.empty()) return std::string(prefix_) + std::string(alias);
            continue;
        }
        if (rest_.empty()) return std::nullopt;
        std::string_view line = take_line(rest_);
        std::vector<std::string_view> words = split_words(line);
        if (!capability_from_line(line, prefix_, muxers_)) continue;
        aliases_ = words[1];
    }
}

std::optional<std::string> next_capability_name(CapabilityReader& reader) { return reader.next(); }

std::vector<std::string> capability_names(std::string_view text, std::string_view prefix, bool muxers) {
    std::vector<std::string> names;
    CapabilityReader reader(text, prefix, muxers);
    while (auto name = reader.next()) names.push_back(std::move(*name));
    return names;
}

std::vector<std::string> split_comma_list(std::string_view text) {
    std::vector<std::string> items;
    // Long lists (the converter cache holds about a thousand names) take their room once.
    items.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')) + 1);
    for (;;) {
        std::size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        if (!item.empty()) items.emplace_back(item);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return items;
}

bool eq_ignore_ascii_case3(std::string_view text, std::string_view word) {
    return text.size() == 3 && word.size() == 3 && platform::ascii_iequal(text, word);
}

}  // namespace quintavel::tools
