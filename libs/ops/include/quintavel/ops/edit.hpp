// The edit value, the edit catalogue, the edit error and the runner of one edit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/platform/fonts.hpp"

namespace quintavel::ops {

// ---------------------------------------------------------------------------------------------
// The edit
// ---------------------------------------------------------------------------------------------

// One edit with its parameters. The index of the alternative is the edit's row in
// EDIT_CATALOGUE.
using Edit = std::variant<PdfPages, PdfSplit, PdfMerge, PdfRedact,                              //  0- 3
                          VideoTrim, VideoCrop, VideoSpeed, VideoSplit, VideoFrames, VideoJoin,  //  4- 9
                          VideoRedact, VideoResize, VideoMute, VideoSubtitles,                  // 10-13
                          AudioTrim, AudioNormalize, AudioBleep, AudioChannels, AudioVisualize,  // 14-18
                          AudioFade, AudioBitrate,                                               // 19-20
                          ImageCrop, ImageAdjust, ImageFrame, ImageCollage, ImageRedact,         // 21-25
                          ImageAnnotate, ImageResize,                                            // 26-27
                          MetadataChange, Compress, StripMetadata>;                              // 28-30

inline constexpr std::size_t EDIT_COUNT = 31;
static_assert(std::variant_size_v<Edit> == EDIT_COUNT);

// The edit name of the value, such as "video_trim".
std::string_view edit_name(const Edit& edit);

// The edit of catalogue row `index` with its default record; none past the last row.
std::optional<Edit> default_edit(std::size_t index);

// ---------------------------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------------------------

struct EditCatalogueEntry {
    std::string_view name;                     // the edit name, unique
    std::string_view label;                    // short title in sentence case
    std::span<const platform::FileKind> accepts;  // the kinds of input file the edit takes
    std::optional<platform::ToolKind> needs;       // the external program the edit needs
    bool joins_files = false;                  // one result from two or more files
};

namespace catalogue_kinds {
inline constexpr platform::FileKind PDF[] = {platform::FileKind::Pdf};
inline constexpr platform::FileKind VIDEO[] = {platform::FileKind::Video};
inline constexpr platform::FileKind AUDIO[] = {platform::FileKind::Audio};
inline constexpr platform::FileKind IMAGE[] = {platform::FileKind::Image};
inline constexpr platform::FileKind MEDIA[] = {platform::FileKind::Image, platform::FileKind::Video, platform::FileKind::Audio,
                                           platform::FileKind::Pdf};
}  // namespace catalogue_kinds

inline constexpr std::array<EditCatalogueEntry, EDIT_COUNT> EDIT_CATALOGUE = {{
    {"pdf_pages", "Organize pages", catalogue_kinds::PDF, std::nullopt, false},
    {"pdf_split", "Split into parts", catalogue_kinds::PDF, std::nullopt, false},
    {"pdf_merge", "Merge", catalogue_kinds::PDF, std::nullopt, true},
    {"pdf_redact", "Redact", catalogue_kinds::PDF, platform::ToolKind::Ghostscript, false},
    {"video_trim", "Trim", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_crop", "Crop", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_speed", "Change the speed", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_split", "Split into clips", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_frames", "Save frames", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_join", "Join", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, true},
    {"video_redact", "Redact", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_resize", "Resize", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_mute", "Remove the sound", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"video_subtitles", "Draw subtitles", catalogue_kinds::VIDEO, platform::ToolKind::Ffmpeg, false},
    {"audio_trim", "Trim", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"audio_normalize", "Even out the loudness", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"audio_bleep", "Bleep", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"audio_channels", "Channels", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"audio_visualize", "Sound to video", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"audio_fade", "Fade in and out", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"audio_bitrate", "Change the bitrate", catalogue_kinds::AUDIO, platform::ToolKind::Ffmpeg, false},
    {"image_crop", "Crop", catalogue_kinds::IMAGE, std::nullopt, false},
    {"image_adjust", "Adjust the photo", catalogue_kinds::IMAGE, std::nullopt, false},
    {"image_frame", "Put on a background", catalogue_kinds::IMAGE, std::nullopt, false},
    {"image_collage", "Collage", catalogue_kinds::IMAGE, std::nullopt, true},
    {"image_redact", "Redact", catalogue_kinds::IMAGE, std::nullopt, false},
    {"image_annotate", "Annotate", catalogue_kinds::IMAGE, std::nullopt, false},
    {"image_resize", "Resize", catalogue_kinds::IMAGE, std::nullopt, false},
    {"metadata", "Change the metadata", catalogue_kinds::MEDIA, std::nullopt, false},
    {"compress", "Compress", catalogue_kinds::MEDIA, std::nullopt, false},
    {"strip_metadata", "Remove the metadata", catalogue_kinds::MEDIA, std::nullopt, false},
}};

// The row of the edit, found by its name. Every edit has a row; a missing one stops the process.
const EditCatalogueEntry& catalogue_entry(const Edit& edit);

// The row with this edit name; none for an unknown name.
const EditCatalogueEntry* find_catalogue_entry(std::string_view name);

// ---------------------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------------------

struct EditError {
    enum class Kind : std::uint8_t {
        Invalid = 0,         // message: the input files do not suit the edit
        MissingProgram = 1,  // program: "FFmpeg", "Ghostscript" or "LibreOffice"
        Param = 2,           // name: the parameter's JSON key; message
        Failed = 3,          // message: the work itself failed
        Cancelled = 4,       // the caller's cancel flag stopped the edit
    };

    Kind kind = Kind::Failed;
    std::string program;
    std::string name;
    std::string message;

    static EditError invalid(std::string message);
    static EditError missing_program(std::string_view program);
    static EditError param(std::string_view name, std::string message);
    static EditError failed(std::string message);
    static EditError cancelled();

    bool operator==(const EditError&) const = default;
};

template <class T>
using EditResult = std::expected<T, EditError>;

// The text every caller shows unchanged: Invalid and Failed their message, MissingProgram
// "this needs NAME, which was not found", Param "`name`: message", Cancelled "cancelled".
std::string edit_error_text(const EditError& error);

// The engine's error as an edit error: ToolNotFound -> MissingProgram, ToolFailed -> Failed with
// the message alone, Cancelled -> Cancelled, anything else -> Failed with the engine's text.
EditError edit_error_from_core(platform::CoreError error);

// A refused parameter: `name` is the parameter's JSON key.
EditError param_error(std::string_view name, std::string_view message);

// ---------------------------------------------------------------------------------------------
// Running an edit
// ---------------------------------------------------------------------------------------------

// What an edit needs of its surroundings besides the input files; only read.
struct EditEnv {
    const tools::Converters& converters;
    // Fonts for the text of annotation marks, tried in order; empty for every other edit.
    std::vector<platform::FontFace> fonts;
};

// Runs one edit on the input files into `output_dir` (which the caller chooses). Checks the
// number of files, that each exists and is of a kind the edit takes, that the program it needs
// was found, and the cancel flag; then reports the start (no fraction), runs the edit's body and
// on success reports 1.0. The list holds the one made path: a file, or a folder when the edit
// made several files. The warnings about the made result (compress: the input was already
// compressed) are added to `warnings` when it is given; a failed edit adds none.
EditResult<std::vector<std::filesystem::path>> run_edit(const Edit& edit,
                                                        std::span<const std::filesystem::path> inputs,
                                                        const std::filesystem::path& output_dir,
                                                        const EditEnv& env, const platform::CancelFlag& cancel,
                                                        const platform::ProgressFn& progress,
                                                        std::vector<std::string>* warnings = nullptr);

}  // namespace quintavel::ops
