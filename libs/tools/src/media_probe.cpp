// What a media file holds, read from FFmpeg's listing of it, and the error of a failed FFmpeg run.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "cancellable_run.hpp"
#include "quintavel/platform/text_numbers.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::tools {


namespace {

using platform::detail::read_f64;
using platform::detail::read_u32;
using platform::detail::trim_white_space;

// Turns the text FFmpeg prints about an input into a MediaInfo. probe_media asks the in-process
// probe first and runs FFmpeg just when that gives no answer, passing its standard error to
// parse_media_listing. The parser goes through the lines in order and hands them to small readers
// for duration, picture, sound and rotation; one flag remembers whether the current lines still
// belong to the chosen video stream. A value that cannot be read stays unset, but a listing with
// neither audio nor video is an error.
constexpr std::string_view ROTATION_START = "displaymatrix: rotation of ";
constexpr std::string_view ROTATION_END = " degrees";

struct LayoutWord {
    std::string_view word;
    std::uint32_t channels;
};
// Compared with whole pieces, so the "(side)" forms need entries of their own. The counts include
// the low-frequency channel: 5.1 is 6.
constexpr std::array<LayoutWord, 11> LAYOUT_WORDS = {{
    {"mono", 1},
    {"stereo", 2},
    {"2.1", 3},
    {"3.0", 3},
    {"4.0", 4},
    {"quad", 4},
    {"5.0", 5},
    {"5.0(side)", 5},
    {"5.1", 6},
    {"5.1(side)", 6},
    {"7.1", 8},
}};

// The pieces of the text between any of the separator characters, each trimmed.
std::vector<std::string_view> trimmed_pieces(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    // Empty pieces are kept: "a, b" split at ", " gives "a", "" and "b", and an empty text gives
    // one empty piece. The pieces are views into the caller's text.
    for (;;) {
        std::size_t at = text.find_first_of(separators);
        pieces.push_back(trim_white_space(text.substr(0, at)));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return pieces;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> video_size(std::string_view rest) {
    for (std::string_view piece : trimmed_pieces(rest, ", ")) {
        std::size_t x = piece.find('x');
        if (x == std::string_view::npos) continue;
        auto width = read_u32(piece.substr(0, x));
        auto height = read_u32(piece.substr(x + 1));
        // A hexadecimal codec tag, "0x" and digits, also contains an x, but its width would be 0,
        // so the search goes on to the real size.
        if (width && height && *width > 0 && *height > 0) return std::pair{*width, *height};
    }
    return std::nullopt;
}

std::optional<double> video_frame_rate(std::string_view rest) {
    for (std::string_view piece : trimmed_pieces(rest, ",")) {
        for (std::string_view ending : {std::string_view(" fps"), std::string_view(" tbr")}) {
            if (!piece.ends_with(ending)) continue;
            // The first piece with either ending decides, even when its number cannot be read.
            // FFmpeg prints fps before tbr, so the average rate is preferred.
            return read_f64(trim_white_space(piece.substr(0, piece.size() - ending.size())));
        }
    }
    return std::nullopt;
}

void read_audio_stream(std::string_view rest, MediaInfo& info) {
    std::vector<std::string_view> pieces = trimmed_pieces(rest, ",");
    if (!pieces.empty() && !pieces.front().empty()) {
        // Drops the profile and tag that follow the name: "aac (LC)" gives "aac", the form
        // mp4_audio_args compares.
        std::string_view word = platform::detail::first_word(pieces.front());
        if (!word.empty()) info.audio_codec = std::string(word);
    }
    for (std::string_view piece : pieces) {
        if (!piece.ends_with(" Hz")) continue;
        info.sample_rate = read_u32(trim_white_space(piece.substr(0, piece.size() - 3)));
        break;
    }
    for (std::string_view piece : pieces) {
        auto layout = std::find_if(LAYOUT_WORDS.begin(), LAYOUT_WORDS.end(),
                                   [&](const LayoutWord& w) { return w.word == piece; });
        if (layout != LAYOUT_WORDS.end()) {
            info.channels = layout->channels;
            break;
        }
        constexpr std::string_view CHANNELS = " channels";
        if (piece.ends_with(CHANNELS)) {
            // A count that cannot be read does not end the search; later pieces may still name a
            // layout.
            if (auto count = read_u32(piece.substr(0, piece.size() - CHANNELS.size()))) {
                info.channels = *count;
                break;
            }
        }
    }
}

}  // namespace

std::optional<double> listing_duration(std::string_view text) {
    // The start time and bitrate follow on the same line, after a comma. "N/A" has no colon and so
    // gives no duration.
    text = trim_white_space(text.substr(0, text.find(',')));
    std::size_t first = text.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    std::size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string_view seconds_text = text.substr(second + 1);
    seconds_text = seconds_text.substr(0, seconds_text.find(':'));
    auto hours = read_f64(text.substr(0, first));
    auto minutes = read_f64(text.substr(first + 1, second - first - 1));
    auto seconds = read_f64(seconds_text);
    if (!hours || !minutes || !seconds) return std::nullopt;
    // "00:01:30.50" is 0 + 60 + 30.5 = 90.5 seconds. A sum of zero counts as unknown.
    double value = *hours * 3600 + *minutes * 60 + *seconds;
    if (value > 0) return value;
    return std::nullopt;
}

std::optional<std::uint32_t> listing_rotation(std::string_view line) {
    // The length test is needed because the two texts can share a space: "displaymatrix: rotation
    // of degrees" passes both other tests, and the length given to substr below would wrap around.
    if (line.size() < ROTATION_START.size() + ROTATION_END.size() || !line.starts_with(ROTATION_START) ||
        !line.ends_with(ROTATION_END))
        return std::nullopt;
    auto angle = read_f64(line.substr(ROTATION_START.size(),
                                      line.size() - ROTATION_START.size() - ROTATION_END.size()));
    if (!angle) return std::nullopt;
    // FFmpeg's angle runs counter-clockwise, so the sign is turned: -90 becomes 90, and 90 becomes
    // -90, then 270.
    double clockwise = std::fmod(-*angle, 360.0);
    if (clockwise < 0) clockwise += 360.0;
    double whole = std::round(clockwise);
    if (!(whole >= 0)) whole = 0;  // NaN reads as 0
    whole = std::min(whole, 4294967295.0);
    // The remainder is needed after rounding: 359.6 rounds to 360, which must read as 0.
    return static_cast<std::uint32_t>(whole) % 360;
}

platform::CoreResult<MediaInfo> parse_media_listing(std::string_view listing) {
    MediaInfo info;
    bool side_data = false;
    constexpr std::string_view DURATION = "Duration:";
    for (std::string_view raw : platform::detail::text_lines(listing)) {
        std::string_view line = trim_white_space(raw);
        if (line.starts_with(DURATION)) {
            info.duration = listing_duration(line.substr(DURATION.size()));
            continue;
        }
        if (line.starts_with("Stream #0:")) {
            // A new stream ends the previous one's side data, so a rotation listed under a later
            // stream cannot turn the chosen video.
            side_data = false;
            if (std::size_t at = line.find("Video:"); at != std::string_view::npos) {
                if (info.has_video) continue;
                std::string_view rest = line.substr(at + 6);
                // Cover art is listed as a video stream; counting it would make a song with a
                // cover look like a video.
                if (rest.find("(attached pic)") != std::string_view::npos) continue;
                info.size = video_size(rest);
                info.frame_rate = video_frame_rate(rest);
                info.has_video = true;
                side_data = true;
            } else if (std::size_t audio = line.find("Audio:"); audio != std::string_view::npos) {
                if (info.has_audio) continue;
                read_audio_stream(line.substr(audio + 6), info);
                info.has_audio = true;
            }
            continue;
        }
        if (!side_data) continue;
        if (auto rotation = listing_rotation(line)) {
            info.rotation = *rotation;
            // A quarter turn swaps the sides, so size is the picture as shown: 1920x1080 turned by
            // 90 becomes 1080x1920.
            if ((info.rotation == 90 || info.rotation == 270) && info.size)
                info.size = std::pair{info.size->second, info.size->first};
        }
    }
    if (!info.has_video && !info.has_audio)
        return std::unexpected(platform::CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
    return info;
}

platform::CoreResult<MediaInfo> probe_media(const Converters& converters, const std::filesystem::path& path,
                                  const std::optional<platform::CancelFlag>& cancel) {
    if (!converters.ffmpeg) return std::unexpected(platform::CoreError::tool_not_found("FFmpeg"));
    auto absolute = platform::absolute_path(path);
    if (!absolute) return std::unexpected(absolute.error());
    // Any answer from the in-process probe is final, an error included.
    if (auto in_process = probe_media_in_process(*absolute)) return std::move(*in_process);
    auto output = run_cancellable(platform::tool_command(*converters.ffmpeg, {"-hide_banner", "-i", absolute->native()}), cancel);
    if (!output && output.error() == std::errc::operation_canceled) return std::unexpected(platform::CoreError::cancelled());
    if (!output) return std::unexpected(platform::CoreError::io(output.error()));
    // The exit status is ignored because FFmpeg, given no output file, prints the listing and then
    // exits with an error. The converted text lives just for this call, and MediaInfo keeps its
    // own copy of the codec name.
    return parse_media_listing(platform::utf8_lossy(output->stderr_bytes));
}

platform::CoreError ffmpeg_failure(std::string_view error_output) {
    const std::string text = platform::utf8_lossy(error_output);
    std::vector<std::string_view> lines = platform::detail::text_lines(text);
    // Searched from the end, because FFmpeg's closing message usually says why the run failed,
    // while earlier lines may be mere warnings.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view trimmed = trim_white_space(*it);
        if (!trimmed.empty()) return platform::CoreError::tool_failed("FFmpeg", std::string(trimmed));
    }
    return platform::CoreError::tool_failed("FFmpeg", "no output");
}

}  // namespace quintavel::tools
