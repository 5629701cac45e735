// The shared loading and saving of the picture edits, and the values they hand to the imaging
// operations: adjustment sliders, frame styles, ratio texts and result sizes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/imaging/adjust.hpp"
#include "quintavel/imaging/annotate.hpp"
#include "quintavel/imaging/collage.hpp"
#include "quintavel/imaging/frame.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

// The largest side of a picture that an edit makes, in pixels.
inline constexpr std::uint32_t MAX_PICTURE_SIDE = 16384;
// The quality every picture result is written with (it matters for JPEG).
inline constexpr std::uint8_t PICTURE_RESULT_QUALITY = 92;

// The nine background gradients of image_frame, numbered from 1: opaque colour stops in order.
inline constexpr std::array<std::string_view, 9> PRESET_GRADIENTS = {
    "#f472b6,#fb923c,#facc15", "#93c5fd,#ffffff", "#fde047,#f43f5e,#8b5cf6", "#ffe4e6,#ffffff", "#d8b4fe,#fbcfe8",
    "#0f766e,#ec4899,#facc15", "#60a5fa,#a78bfa", "#2dd4bf,#38bdf8",         "#faf5ff,#c4b5fd",
};

// The stops of preset `number` (1 to 9).
std::vector<std::array<std::uint8_t, 4>> preset_gradient_stops(std::uint32_t number);

// Reads a picture with the codec (EXIF orientation applied); when the codec cannot, asks FFmpeg
// (when found) for the file's first frame. Fails with the codec's own text, never FFmpeg's.
EditResult<codec::Picture> load_input_picture(const std::filesystem::path& path, const tools::Converters& converters);
// The same for an edit that makes the picture smaller: the codec may decode it straight to a
// smaller size, never below what `wanted` answers (see `codec::decode_picture`).
EditResult<codec::Picture> load_input_picture(const std::filesystem::path& path, const tools::Converters& converters,
                                              const codec::SizeWanted& wanted);
// A picture that a parameter names besides the inputs (the frame's background, a picture mark),
// loaded like an input. A path that leads nowhere, or a file that cannot be read, fails with
// Param `param`, naming the path and `what` the picture is ("the frame's picture").
EditResult<codec::Picture> load_named_picture(std::string_view param, std::string_view what,
                                              const std::filesystem::path& path, const tools::Converters& converters);


// The extension and format of a result made from `input`: its extension in lower case and the
// format it names; "png" and PNG when it names no output format, or PDF.
std::pair<std::string, codec::PictureFormat> picture_result_format(const std::filesystem::path& input);

// Writes the picture as STEM + suffix (+ counter) + "." + EXT into `output_dir` through a hidden
// temporary file, never over an existing file; nothing is left behind on failure.
EditResult<std::filesystem::path> save_picture_result(const std::filesystem::path& input,
                                                      const std::filesystem::path& output_dir,
                                                      std::string_view suffix, codec::Picture picture);
// The same as a JPEG named after the first input with " (collage)".
EditResult<std::filesystem::path> save_collage_result(const std::filesystem::path& first_input,
                                                      const std::filesystem::path& output_dir,
                                                      codec::RgbaPicture picture);

// The sliders checked against their ranges, in the record's order.
EditResult<imaging::Adjustments> check_adjustments(const ImageAdjust& params);

// A width:height text ("4:5"), both whole numbers from 1.
struct Ratio {
    std::uint32_t w = 1;
    std::uint32_t h = 1;
    bool operator==(const Ratio&) const = default;
};
EditResult<Ratio> parse_ratio(std::string_view text);

// The frame style of image_frame for a picture whose longer side is `longer_side` pixels
// (a background picture is loaded here).
EditResult<imaging::FrameStyle> frame_style_from(const ImageFrame& params, const tools::Converters& converters,
                                                 std::uint32_t longer_side);

// The largest canvas of a framed picture: every picture marks can be drawn on (sides up to the
// drawing limit, pixels within the decoding budget) can be framed with a margin too.
inline constexpr std::uint32_t FRAME_SIDE_LIMIT = imaging::ANNOTATE_SIDE_LIMIT;
inline constexpr std::uint64_t FRAME_CANVAS_BUDGET = 2 * codec::DECODE_BUDGET;

// The canvas of a W x H picture framed with `style`, refused when a side would pass
// FRAME_SIDE_LIMIT or the canvas FRAME_CANVAS_BUDGET (named "ratio" when the ratio made it so,
// else "padding").
EditResult<imaging::FrameGeometry> checked_frame_geometry(std::uint32_t width, std::uint32_t height,
                                                          const imaging::FrameStyle& style);

// The collage of `count` pictures: the ratio, the width (256 to 8192), the columns (2, or 3 for
// more than four pictures, when not given; 1 to 10), the background colour, the height that
// follows (at most MAX_PICTURE_SIDE), and a spacing that leaves every cell at least a pixel.
EditResult<imaging::CollageSpec> collage_spec_from(const ImageCollage& params, std::size_t count);

// The marks as annotations, in order: a picture mark's file is loaded here; each width must be
// above 0 and at most 500 pixels, each colour readable.
EditResult<std::vector<imaging::Annotation>> annotations_from_marks(const std::vector<Mark>& marks,
                                                                    const tools::Converters& converters);

// The size that fits `width` and/or `height` keeping the proportions (resize by sides).
EditResult<Size> fit_size(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> width,
                          std::optional<std::uint32_t> height, std::uint32_t min, std::uint32_t max);
// W and H times the factor, each rounded half away from zero and at least 1; a side above `max`
// is refused (named "height" whichever side it is).
EditResult<Size> scale_size(std::uint32_t w, std::uint32_t h, std::uint32_t max, double factor);

// A number as the shortest decimal that reads back as the same value (no exponent, no ".0").
std::string shortest_decimal(double value);
std::string shortest_decimal(float value);

}  // namespace quintavel::ops
