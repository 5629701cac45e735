// The picture codec: reading picture files (EXIF orientation applied), writing the eight output
// formats, and the one-step picture conversion.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "quintavel/codec/picture.hpp"

namespace quintavel::codec {

// The output formats, and `None` (no format: in `ConvertOptions` the source's format, in
// `DecodedPicture` a source format with no output counterpart).
enum class PictureFormat : std::uint8_t {
    Png = 0,
    Jpeg = 1,
    Webp = 2,
    Bmp = 3,
    Tiff = 4,
    Gif = 5,
    Ico = 6,
    Pdf = 7,
    None = 255,
};

enum class PictureTransform : std::uint8_t {
    None = 0,
    HalfSize = 1,         // Lanczos 3 to max(w / 2, 1) x max(h / 2, 1)
    TurnClockwise = 2,    // (x, y) -> (h - 1 - y, x)
    TurnCounterClockwise = 3,  // (x, y) -> (y, w - 1 - x)
    Mirror = 4,           // (x, y) -> (w - 1 - x, y)
    Gray = 5,             // 8-bit luma; gray_alpha8 when the source has alpha, else gray8
    CentredSquare = 6,    // crop to min(w, h) at ((w - s) / 2, (h - s) / 2)
};

// What `convert_picture` does: the transform, the format to write (None: the source's) and the
// JPEG quality (0 to 255; 0 is read as 1 and anything above 100 as 100).
struct ConvertOptions {
    PictureTransform transform = PictureTransform::None;
    PictureFormat format = PictureFormat::None;
    std::uint8_t quality = 90;
    // WebP output: 0 lossless; 1 to 100 lossy at that quality (what FFmpeg's libwebp encoder
    // makes with `-quality` and its other settings left alone).
    std::uint8_t webp_quality = 0;
    // Asked between blocks of rows (every few kilobytes read or written) and between the steps;
    // when it answers true the conversion stops with an I/O error of `std::errc::operation_canceled`
    // and the unfinished output is the caller's to remove. Called from the conversion's threads.
    std::function<bool()> stopped = nullptr;
};

// Applied orientations: 0 none, 1 turn 90 clockwise, 2 turn 180, 3 turn 270 clockwise, 4 mirror
// left to right, 5 mirror top to bottom, 6 turn 90 clockwise and mirror left to right, 7 turn 270
// clockwise and mirror left to right (the EXIF values 1, 6, 3, 8, 2, 4, 5 and 7).
struct DecodedPicture {
    Picture picture;
    PictureFormat source_format = PictureFormat::None;
    std::uint8_t orientation = 0;
};

struct CodecError {
    enum class Kind : std::uint8_t {
        Picture,        // text: the picture library's description
        Io,             // text: the system error's own text; code when it came from the system
        UnknownFormat,  // neither the options nor the source tell the output format
    };

    Kind kind = Kind::Picture;
    std::string text;
    std::error_code code;

    static CodecError picture(std::string description);
    static CodecError io(std::error_code code);
    static CodecError io_text(std::string text);
    static CodecError unknown_format();

    bool operator==(const CodecError&) const = default;
};

template <class T>
using CodecResult = std::expected<T, CodecError>;

// "not an image this build can read (...)", the system error's text, or
// "cannot tell the output format".
std::string codec_error_text(const CodecError& error);

// Pictures decode into at most this many bytes; larger ones are refused from their header,
// before anything is allocated.
inline constexpr std::uint64_t DECODE_BUDGET = std::uint64_t{512} << 20;

// Reads the picture file at `path` (format by its first bytes, else its extension), applies its
// EXIF orientation and converts its colours to sRGB when it embeds another colour profile.
CodecResult<DecodedPicture> decode_picture(const std::filesystem::path& path);

// Asked once by a reader with the picture's full size (its orientation applied) before it
// decodes: answers the smallest width and height the caller needs.
using SizeWanted = std::function<std::pair<std::uint32_t, std::uint32_t>(std::uint32_t width, std::uint32_t height)>;

// The same, for a caller that makes the picture smaller afterwards: a JPEG may come out scaled
// down by 2, 4 or 8 while decoding (the largest of these that keeps it at least as large as
// `wanted` answers, both ways), which saves most of the decoding time and memory. Other formats
// come out whole.
CodecResult<DecodedPicture> decode_picture(const std::filesystem::path& path, const SizeWanted& wanted);

// The same for a picture held in memory; `extension` (without the dot) is the format's fallback.
CodecResult<DecodedPicture> decode_picture_bytes(std::span<const std::uint8_t> bytes,
                                                 std::string_view extension = {});

// Width and height as the file's header stores them (no orientation applied, no pixels read).
CodecResult<std::pair<std::uint32_t, std::uint32_t>> read_picture_size(const std::filesystem::path& path);

// Width and height as the picture is shown: the stored ones, exchanged when the EXIF orientation
// turns the picture by a quarter (no pixels read). The size every edit of the decoded picture sees.
CodecResult<std::pair<std::uint32_t, std::uint32_t>> read_shown_picture_size(const std::filesystem::path& path);

// True when the file is an animated GIF (two or more frames). Such a file decodes to its first
// frame only, so a caller that writes an animated format sends it elsewhere. False for every
// other file and for one that cannot be read.
bool is_animated_gif(const std::filesystem::path& path);

// True in the build that reads every supported format (the command-line program); false in the
// build that reads PNG, JPEG, GIF, WebP, TIFF, BMP and ICO only (the menu-bar application).
bool build_reads_all_formats();

// Writes the picture (taken over) to `path` in `format` (Png to Pdf); `quality` is used by JPEG.
// The file is created or truncated before encoding starts.
CodecResult<void> save_picture(Picture picture, const std::filesystem::path& path, PictureFormat format,
                               std::uint8_t quality);

// Decodes `input` (its bytes reserved from the process-wide decode pool, see decode_budget.hpp),
// applies the transform and writes `output`. A JPEG going to PDF unchanged in size and orientation,
// with no colour profile or an sRGB one, is embedded as it is, less its metadata segments.
CodecResult<void> convert_picture(const std::filesystem::path& input, const std::filesystem::path& output,
                                  const ConvertOptions& options);

// "png" -> Png, "jpg"/"jpeg" -> Jpeg, "webp", "bmp", "tif"/"tiff", "gif", "ico", "pdf"; ASCII
// letters compared without case; anything else -> None.
PictureFormat output_format_from_extension(std::string_view extension);

// Writes the whole buffer (taken over) to `path`, creating or truncating it.
CodecResult<void> write_output_file(const std::filesystem::path& path, std::vector<std::uint8_t> bytes);

// The transforms (they keep the layout, except Gray).
Picture apply_transform(Picture picture, PictureTransform transform);
Picture turn_clockwise(const Picture& picture);
Picture turn_counter_clockwise(const Picture& picture);
Picture turn_half(const Picture& picture);
Picture mirror_left_right(const Picture& picture);
Picture mirror_top_bottom(const Picture& picture);
Picture transpose(const Picture& picture);   // (x, y) -> (y, x)
Picture transverse(const Picture& picture);  // (x, y) -> (h - 1 - y, w - 1 - x)
Picture half_size(const Picture& picture);
Picture gray_picture(const Picture& picture);
Picture centred_square(const Picture& picture);
Picture crop_picture(const Picture& picture, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                     std::uint32_t height);

// Applies an orientation (0 to 7, as in `DecodedPicture`) to the pixels.
Picture apply_orientation(Picture picture, std::uint8_t orientation);
// EXIF Orientation (1 to 8) -> orientation (0 to 7); anything else -> 0.
std::uint8_t orientation_from_exif(std::uint16_t exif_value);
// The Orientation tag of IFD0 of an EXIF block (a TIFF structure, optionally preceded by
// "Exif\0\0"); 0 when there is none or the block is damaged.
std::uint16_t exif_orientation_tag(std::span<const std::uint8_t> exif);

}  // namespace quintavel::codec
