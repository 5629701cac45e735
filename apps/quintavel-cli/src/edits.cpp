/*
 * Maps the group and sub-command words of an edit command to a row holding the edit's name and
 * options. The rows are compile-time constants, one array for each group, filled from the edit
 * types themselves. A lookup picks the array by group and scans it for the word; the option lookup
 * then scans the row it is given. Row pointers lead into these arrays, so callers own nothing and
 * must not free them.
 */
#include "edits.hpp"

#include <array>

#include "quintavel/ops/param_table.hpp"

namespace quintavel::cli {

namespace {

// A sub-command WORD making the edit R, with the options R's parameter table gives it.
template <class R>
constexpr EditSubcommand row(std::string_view word) {
    return EditSubcommand{word, R::EDIT_NAME, ops::EDIT_OPTIONS<R>};
}

constexpr std::array<EditSubcommand, 1> PDF_ROWS{{
    row<ops::PdfRedact>("redact"),
}};

// Row order is visible to users, since edit_subcommand_or_error lists the words as they stand
// here. The count is written out: one row too many fails to build, while one too few leaves an
// empty row at the end.
constexpr std::array<EditSubcommand, 10> VIDEO_ROWS{{
    row<ops::VideoTrim>("trim"),
    row<ops::VideoCrop>("crop"),
    row<ops::VideoSpeed>("speed"),
    row<ops::VideoSplit>("split"),
    row<ops::VideoFrames>("frames"),
    row<ops::VideoJoin>("join"),
    row<ops::VideoRedact>("redact"),
    row<ops::VideoResize>("resize"),
    row<ops::VideoMute>("mute"),
    row<ops::VideoSubtitles>("subtitles"),
}};

constexpr std::array<EditSubcommand, 7> AUDIO_ROWS{{
    row<ops::AudioTrim>("trim"),
    row<ops::AudioNormalize>("normalize"),
    row<ops::AudioBleep>("bleep"),
    row<ops::AudioChannels>("channels"),
    row<ops::AudioVisualize>("visualize"),
    row<ops::AudioFade>("fade"),
    row<ops::AudioBitrate>("bitrate"),
}};

constexpr std::array<EditSubcommand, 7> IMAGE_ROWS{{
    row<ops::ImageCrop>("crop"),
    row<ops::ImageAdjust>("adjust"),
    row<ops::ImageFrame>("frame"),
    row<ops::ImageCollage>("collage"),
    row<ops::ImageRedact>("redact"),
    row<ops::ImageAnnotate>("annotate"),
    row<ops::ImageResize>("resize"),
}};

constexpr std::array<EditSubcommand, 1> METADATA_ROWS{{
    row<ops::MetadataChange>("change"),
}};

}  // namespace

std::span<const EditSubcommand> edit_subcommand_table(std::string_view group) {
    if (group == "pdf") return PDF_ROWS;
    if (group == "video") return VIDEO_ROWS;
    if (group == "audio") return AUDIO_ROWS;
    if (group == "image") return IMAGE_ROWS;
    return METADATA_ROWS;
}

const EditSubcommand* find_edit_subcommand(std::string_view group, std::string_view word) {
    for (const auto& row : edit_subcommand_table(group)) {
        // The loop variable is a reference into a static array, so its address stays good after
        // the temporary span is gone.
        if (row.word == word) return &row;
    }
    return nullptr;
}

const EditOption* find_edit_option(const EditSubcommand& row, std::string_view flag) {
    for (const auto& option : row.options) {
        if (option.flag == flag) return &option;
    }
    return nullptr;
}

std::expected<const EditSubcommand*, std::string> edit_subcommand_or_error(std::string_view group,
                                                                           std::string_view word) {
    if (const EditSubcommand* row = find_edit_subcommand(group, word)) return row;
    std::string words;
    for (const auto& row : edit_subcommand_table(group)) {
        // The separator goes before every word but the first, so "pdf" with the word "crop" gives
        // "no pdf edit `crop`: redact".
        if (!words.empty()) words += ", ";
        words += row.word;
    }
    std::string message = "no ";
    message += group;
    message += " edit `";
    message += word;
    message += "`: ";
    message += words;
    return std::unexpected(std::move(message));
}

}  // namespace quintavel::cli
