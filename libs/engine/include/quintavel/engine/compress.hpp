// Compression: a smaller copy of a picture (re-encoded here), a video or sound file (FFmpeg) or a
// PDF (Ghostscript, trying several quality levels), optionally aimed at a target size, written as
// "NAME (compressed).EXT" into the result folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/made_file.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/tools/runner.hpp"

namespace quintavel::engine {

// The result name's suffix.
inline constexpr std::string_view COMPRESSED_SUFFIX = " (compressed)";
// The warning of a result that is a copy of its input: no compression made the file smaller.
inline constexpr std::string_view ALREADY_COMPRESSED_WARNING = "already compressed: the result is a copy of the input";

// The size to aim at: megabytes of 1,000,000 bytes, or a percent of the input's size.
struct CompressTarget {
    enum class Kind : std::uint8_t { None, Megabytes, Percent };
    Kind kind = Kind::None;
    double value = 0;

    bool operator==(const CompressTarget&) const = default;
};

struct CompressOptions {
    CompressTarget target;
    // Pictures: 0 no limit, 1 half the width and the height, else the longest side in pixels.
    std::uint32_t max_side = 0;
    // Video: 0 keeps the height, else the highest height in pixels.
    std::uint32_t video_height = 0;
    // Lower quality and bit rates.
    bool strong = false;

    bool operator==(const CompressOptions&) const = default;
};

// One Ghostscript step: the PDFSETTINGS name and the resolution pictures are brought down to.
struct PdfCompressLevel {
    std::string_view settings;
    std::uint32_t dpi = 0;
};

// The steps tried in order when a PDF must reach a target.
inline constexpr std::array<PdfCompressLevel, 5> PDF_COMPRESS_LEVELS{{
    {"/printer", 300},
    {"/ebook", 150},
    {"/screen", 96},
    {"/screen", 72},
    {"/screen", 50},
}};

// The target in bytes: megabytes x 1,000,000 or percent x the input's size / 100, as an unsigned
// count (negative gives 0, beyond the range the largest value); none without a target.
std::optional<std::uint64_t> compress_target_bytes(const CompressTarget& target, std::uint64_t input_bytes);

// Makes the smaller copy and returns its path. `input_bytes` is the input's size; `info` the
// probe of a video or sound input when there is one. The result is never larger than the input:
// when no smaller file comes out, it is a copy of the input (with the input's extension) and its
// one warning is ALREADY_COMPRESSED_WARNING. Other kinds than picture, video, sound and
// PDF: NotAConversionJob with the input's path. Nothing is left behind on failure.
platform::CoreResult<MadeFile> compress_file(const tools::Converters& converters, const std::filesystem::path& input,
                                   const std::filesystem::path& result_folder,
                                   std::uint64_t input_bytes, const std::optional<tools::MediaInfo>& info,
                                   const CompressOptions& options, const platform::CancelFlag& cancel,
                                   const platform::ProgressFn& progress);

// save_picture of a copy of the picture, then the written file's size. A codec error is
// ToolFailed with the product name and the codec's text.
platform::CoreResult<std::uint64_t> save_picture_size(const codec::Picture& picture, const std::filesystem::path& path,
                                            codec::PictureFormat format, std::uint8_t quality);

// The job of one compression run: the input alone, the suffix " (compressed)", one output.
tools::ToolJob compress_tool_job(platform::ToolKind tool, std::vector<std::string> args, const std::filesystem::path& input,
                          std::string extension, std::optional<double> duration);

// --- The pieces of compress_file, usable on their own -------------------------------------------

// The size a picture of width x height takes when fitted into box_width x box_height, aspect
// kept: each side times the smaller of the two ratios, rounded, at least 1.
std::pair<std::uint32_t, std::uint32_t> fit_into_box(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t box_width, std::uint32_t box_height);

// The picture scaled by the `max_side` rule (0 leaves it as it is).
codec::Picture scale_for_compression(codec::Picture picture, std::uint32_t max_side);

// True when the picture has an alpha channel and some pixel is not fully opaque.
bool has_transparent_pixel(const codec::Picture& picture);

// FFmpeg's argument template for a video (result always MP4).
std::vector<std::string> video_compress_args(const tools::Converters& converters, const std::optional<tools::MediaInfo>& info,
                                             const CompressOptions& options,
                                             std::optional<std::uint64_t> target_bytes);

// FFmpeg's argument template and the result's extension for a sound file.
struct SoundCompression {
    std::vector<std::string> args;
    std::string extension;
};
SoundCompression sound_compress_plan(const std::filesystem::path& input, const std::optional<tools::MediaInfo>& info,
                                     const CompressOptions& options, std::optional<std::uint64_t> target_bytes);

// The levels tried for a PDF: all five with a target (the three "/screen" ones when strong),
// else ("/ebook", 150), or ("/screen", 96) when strong.
std::vector<PdfCompressLevel> pdf_compress_levels(const CompressOptions& options);

// Ghostscript's argument template for one level.
std::vector<std::string> pdf_level_args(const PdfCompressLevel& level);

}  // namespace quintavel::engine
