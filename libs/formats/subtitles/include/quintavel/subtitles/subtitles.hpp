// SRT and WebVTT subtitles: reading cues and converting subtitle files to SRT, WebVTT or plain
// text. Pure functions; failures are short lower-case messages.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::subtitles {

// One subtitle: its text (UTF-8, lines separated by LF, markup as the file gives it) and its
// times in whole milliseconds from the start of the video.
struct SubtitleCue {
    std::string text;
    std::uint64_t start_ms = 0;
    std::uint64_t end_ms = 0;
    bool operator==(const SubtitleCue&) const = default;
};

// The target of `convert_subtitles`, numbered as the dispatcher's format byte.
enum class SubtitleTarget : std::uint8_t { Srt = 0, WebVtt = 1, PlainText = 2 };

// The markup tags SRT and WebVTT output keep.
inline constexpr std::string_view BASIC_CUE_TAGS[] = {"<i>", "</i>", "<b>", "</b>", "<u>", "</u>"};

// The cues of SRT or WebVTT text, in file order; blocks that make no cue are left out.
std::vector<SubtitleCue> parse_subtitles(std::string_view text);
// The converted file's bytes: UTF-8, or Latin-1 when the input was neither UTF-16 nor UTF-8.
std::expected<std::string, std::string> convert_subtitles(std::span<const std::uint8_t> bytes, SubtitleTarget target);
// The text without markup tags and override blocks; the basic tags stay when KEEP_BASIC.
std::string clean_cue_text(std::string_view text, bool keep_basic);
// "[hh:]mm:ss.fff" (or with a comma) in milliseconds; none when it is no cue time.
std::optional<std::uint64_t> parse_cue_time(std::string_view text);
// "hh:mm:ss" SEPARATOR "fff", hours not wrapped at 24.
std::string cue_time_text(std::uint64_t ms, char separator);

}  // namespace quintavel::subtitles
