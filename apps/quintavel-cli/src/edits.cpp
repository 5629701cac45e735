#include "edits.hpp"

#include <array>

namespace quintavel::cli {

namespace {

using K = OptionValueKind;

constexpr std::array<EditOption, 3> PDF_REDACT{{
    {"--area", "areas", K::PageAreaList},
    {"--color", "color", K::TextValue},
    {"--dpi", "dpi", K::WholeValue},
}};

constexpr std::array<EditSubcommand, 1> PDF_ROWS{{
    {"redact", "pdf_redact", PDF_REDACT},
}};

constexpr std::array<EditOption, 4> VIDEO_TRIM{{
    {"--from", "from", K::TimeValue},
    {"--to", "to", K::TimeValue},
    {"--fast", "exact", K::SetsFalse},
    {"--no-audio", "keep_audio", K::SetsFalse},
}};
constexpr std::array<EditOption, 3> VIDEO_CROP{{
    {"--area", "area", K::PixelArea},
    {"--turn", "turn", K::WholeValue},
    {"--size", "size", K::SizeValue},
}};
constexpr std::array<EditOption, 2> VIDEO_SPEED{{
    {"--factor", "factor", K::NumberValue},
    {"--change-pitch", "keep_pitch", K::SetsFalse},
}};
constexpr std::array<EditOption, 2> VIDEO_SPLIT{{
    {"--at", "at", K::TimeList},
    {"--parts", "parts", K::WholeValue},
}};
constexpr std::array<EditOption, 2> VIDEO_FRAMES{{
    {"--at", "at", K::TimeList},
    {"--every", "every", K::TimeValue},
}};
constexpr std::array<EditOption, 3> VIDEO_REDACT{{
    {"--area", "areas", K::TimedAreaList},
    {"--blur", "blur", K::SetsTrue},
    {"--color", "color", K::TextValue},
}};
constexpr std::array<EditOption, 2> VIDEO_RESIZE{{
    {"--width", "width", K::WholeValue},
    {"--height", "height", K::WholeValue},
}};
constexpr std::array<EditOption, 2> VIDEO_SUBTITLES{{
    {"--file", "file", K::TextValue},
    {"--size", "size", K::WholeValue},
}};

constexpr std::array<EditSubcommand, 10> VIDEO_ROWS{{
    {"trim", "video_trim", VIDEO_TRIM},
    {"crop", "video_crop", VIDEO_CROP},
    {"speed", "video_speed", VIDEO_SPEED},
    {"split", "video_split", VIDEO_SPLIT},
    {"frames", "video_frames", VIDEO_FRAMES},
    {"join", "video_join", {}},
    {"redact", "video_redact", VIDEO_REDACT},
    {"resize", "video_resize", VIDEO_RESIZE},
    {"mute", "video_mute", {}},
    {"subtitles", "video_subtitles", VIDEO_SUBTITLES},
}};

constexpr std::array<EditOption, 4> AUDIO_TRIM{{
    {"--from", "from", K::TimeValue},
    {"--to", "to", K::TimeValue},
    {"--auto", "auto", K::SetsTrue},
    {"--shorten-pauses", "shorten_pauses", K::SetsTrue},
}};
constexpr std::array<EditOption, 3> AUDIO_NORMALIZE{{
    {"--lufs", "lufs", K::NumberValue},
    {"--lra", "lra", K::NumberValue},
    {"--peak", "peak", K::NumberValue},
}};
constexpr std::array<EditOption, 1> AUDIO_BLEEP{{
    {"--at", "at", K::SectionList},
}};
constexpr std::array<EditOption, 4> AUDIO_CHANNELS{{
    {"--mono", "mono", K::SetsTrue},
    {"--stereo", "mono", K::SetsFalse},
    {"--left", "left", K::NumberValue},
    {"--right", "right", K::NumberValue},
}};
constexpr std::array<EditOption, 3> AUDIO_VISUALIZE{{
    {"--still", "still", K::SetsTrue},
    {"--shape", "shape", K::TextValue},
    {"--color", "color", K::TextValue},
}};
constexpr std::array<EditOption, 2> AUDIO_FADE{{
    {"--fade-in", "fade_in", K::TimeValue},
    {"--fade-out", "fade_out", K::TimeValue},
}};
constexpr std::array<EditOption, 1> AUDIO_BITRATE{{
    {"--kbps", "kbps", K::WholeValue},
}};

constexpr std::array<EditSubcommand, 7> AUDIO_ROWS{{
    {"trim", "audio_trim", AUDIO_TRIM},
    {"normalize", "audio_normalize", AUDIO_NORMALIZE},
    {"bleep", "audio_bleep", AUDIO_BLEEP},
    {"channels", "audio_channels", AUDIO_CHANNELS},
    {"visualize", "audio_visualize", AUDIO_VISUALIZE},
    {"fade", "audio_fade", AUDIO_FADE},
    {"bitrate", "audio_bitrate", AUDIO_BITRATE},
}};

constexpr std::array<EditOption, 5> IMAGE_CROP{{
    {"--area", "area", K::PixelArea},
    {"--turn", "turn", K::WholeValue},
    {"--flip-h", "flip_h", K::SetsTrue},
    {"--flip-v", "flip_v", K::SetsTrue},
    {"--size", "size", K::SizeValue},
}};
constexpr std::array<EditOption, 18> IMAGE_ADJUST{{
    {"--exposure", "exposure", K::NumberValue},
    {"--brightness", "brightness", K::NumberValue},
    {"--contrast", "contrast", K::NumberValue},
    {"--highlights", "highlights", K::NumberValue},
    {"--shadows", "shadows", K::NumberValue},
    {"--whites", "whites", K::NumberValue},
    {"--blacks", "blacks", K::NumberValue},
    {"--gamma", "gamma", K::NumberValue},
    {"--temperature", "temperature", K::NumberValue},
    {"--tint", "tint", K::NumberValue},
    {"--saturation", "saturation", K::NumberValue},
    {"--vibrance", "vibrance", K::NumberValue},
    {"--hue", "hue", K::NumberValue},
    {"--clarity", "clarity", K::NumberValue},
    {"--sharpness", "sharpness", K::NumberValue},
    {"--noise-reduction", "noise_reduction", K::NumberValue},
    {"--grain", "grain", K::NumberValue},
    {"--dehaze", "dehaze", K::NumberValue},
}};
constexpr std::array<EditOption, 8> IMAGE_FRAME{{
    {"--gradient", "gradient", K::WholeValue},
    {"--color", "color", K::TextValue},
    {"--image", "image", K::TextValue},
    {"--blur", "blur", K::NumberValue},
    {"--padding", "padding", K::NumberValue},
    {"--corners", "corners", K::NumberValue},
    {"--shadow", "shadow", K::NumberValue},
    {"--ratio", "ratio", K::TextValue},
}};
constexpr std::array<EditOption, 8> IMAGE_COLLAGE{{
    {"--layout", "layout", K::TextValue},
    {"--columns", "columns", K::WholeValue},
    {"--ratio", "ratio", K::TextValue},
    {"--width", "width", K::WholeValue},
    {"--whole", "whole", K::SetsTrue},
    {"--spacing", "spacing", K::WholeValue},
    {"--corners", "corners", K::WholeValue},
    {"--background", "background", K::TextValue},
}};
constexpr std::array<EditOption, 3> IMAGE_REDACT{{
    {"--area", "areas", K::ShapedAreaList},
    {"--blur", "blur", K::SetsTrue},
    {"--color", "color", K::TextValue},
}};
constexpr std::array<EditOption, 3> IMAGE_RESIZE{{
    {"--width", "width", K::WholeValue},
    {"--height", "height", K::WholeValue},
    {"--percent", "percent", K::NumberValue},
}};

constexpr std::array<EditSubcommand, 7> IMAGE_ROWS{{
    {"crop", "image_crop", IMAGE_CROP},
    {"adjust", "image_adjust", IMAGE_ADJUST},
    {"frame", "image_frame", IMAGE_FRAME},
    {"collage", "image_collage", IMAGE_COLLAGE},
    {"redact", "image_redact", IMAGE_REDACT},
    {"annotate", "image_annotate", {}},
    {"resize", "image_resize", IMAGE_RESIZE},
}};

constexpr std::array<EditOption, 4> METADATA_CHANGE{{
    {"--remove-all", "remove_all", K::SetsTrue},
    {"--remove-camera", "remove_camera", K::SetsTrue},
    {"--remove", "remove", K::NameList},
    {"--set", "set", K::NameValue},
}};

constexpr std::array<EditSubcommand, 1> METADATA_ROWS{{
    {"change", "metadata", METADATA_CHANGE},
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
