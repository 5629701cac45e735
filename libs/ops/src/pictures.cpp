// Loading and saving pictures for the picture edits, and the values the edits hand to the
// imaging operations.
#include "quintavel/ops/pictures.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <new>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/imaging/resample.hpp"
#include "quintavel/ops/pages.hpp"
#include "quintavel/ops/param_table.hpp"
#include "quintavel/platform/ascii.hpp"
#include "text_util.hpp"

namespace quintavel::ops {

namespace fs = std::filesystem;

namespace {

// The largest side of a frame FFmpeg hands over as an input picture.
constexpr std::uint32_t INPUT_FRAME_SIDE = 32768;

// With no precision given, to_chars writes the fewest digits that read back to the same T, so the
// type matters: 0.1f gives 0.1, but widened to double first it would give 0.10000000149011612.
template <class T>
std::string shortest(T value) {
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (std::isnan(value)) return "NaN";
    // Fixed notation spells out all zeros, yet even the smallest double stays under 400
    // characters, so the "0" below is only a fallback.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

// `value` within lo..hi (a NaN is not).
bool within(double value, double lo, double hi) { return value >= lo && value <= hi; }

// 5 percent of 1920 is 96 pixels. A result past 32 bits is capped, because casting it would be
// undefined. Negative values and NaN are not caught here: frame_style_from refuses them before it
// calls.
std::uint32_t percent_of(float percent, std::uint32_t longer_side) {
    const double v = std::round(double{percent} * longer_side / 100.0);
    return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

// Both save functions end here. The picture is written in full to a temporary file in output_dir,
// and only then published under its final name, so a failed write never takes that name.
// `input_stem_source` serves for the name alone.
EditResult<fs::path> save_as(const fs::path& input_stem_source, const fs::path& output_dir, std::string_view suffix,
                             codec::Picture picture, const std::string& extension, codec::PictureFormat format) {
    platform::TempPaths temps;
    auto temp = platform::create_temp_file_in(output_dir, extension);
    if (!temp) return std::unexpected(EditError::failed(platform::core_error_text(temp.error())));
    // Registered at once, so each failing return below leaves with the path still held by `temps`;
    // it is released only after publishing has succeeded.
    temps.push(*temp);
    try {
        if (auto saved = codec::save_picture(std::move(picture), *temp, format, PICTURE_RESULT_QUALITY); !saved) {
            return std::unexpected(EditError::failed(codec::codec_error_text(saved.error())));
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(EditError::failed("not enough memory to write the picture"));
    }
    auto made = platform::publish_unique_file(*temp, output_dir, platform::output_stem(input_stem_source), suffix, extension);
    if (!made) return std::unexpected(EditError::failed(platform::core_error_text(made.error())));
    temps.release(*temp);
    return *made;
}

}  // namespace

std::string shortest_decimal(double value) { return shortest(value); }
std::string shortest_decimal(float value) { return shortest(value); }

// Numbers count from 1. One outside the table gives an empty list, not an error, so a caller that
// wants a message checks the range first.
std::vector<std::array<std::uint8_t, 4>> preset_gradient_stops(std::uint32_t number) {
    std::vector<std::array<std::uint8_t, 4>> stops;
    if (number < 1 || number > PRESET_GRADIENTS.size()) return stops;
    for (std::string_view item : detail::comma_items(PRESET_GRADIENTS[number - 1])) {
        // An item that parse_color refuses is left out silently; the stops that remain are opaque.
        if (auto c = parse_color("gradient", item)) stops.push_back({c->r, c->g, c->b, 255});
    }
    return stops;
}

EditResult<codec::Picture> load_input_picture(const fs::path& path, const tools::Converters& converters) {
    return load_input_picture(path, converters, nullptr);
}

// `wanted` reaches only the codec. A picture that comes through FFmpeg is bounded by
// INPUT_FRAME_SIDE instead.
EditResult<codec::Picture> load_input_picture(const fs::path& path, const tools::Converters& converters,
                                              const codec::SizeWanted& wanted) {
    auto decoded = wanted ? codec::decode_picture(path, wanted) : codec::decode_picture(path);
    if (decoded) return std::move(decoded->picture);
    // FFmpeg is only a second attempt (HEIC, AVIF, a video's first frame): when it cannot help
    // either, the user reads why the codec refused the file, not FFmpeg's words.
    const std::string codec_text = codec::codec_error_text(decoded.error());
    auto frame = tools::grab_frame(converters, path, INPUT_FRAME_SIDE, 0);
    if (!frame) return std::unexpected(EditError::failed(codec_text));
    return codec::from_rgba8(std::move(*frame));
}

// Loads like any input picture, but ties both kinds of failure to `param` and names the path, so
// the user can tell which file is meant.
EditResult<codec::Picture> load_named_picture(std::string_view param, std::string_view what, const fs::path& path,
                                              const tools::Converters& converters) {
    const std::string named = std::string(what) + " `" + path.string() + "`";
    // With an error code exists() does not throw, so a path that cannot be looked up, for instance
    // in a closed folder, is also reported as missing.
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // A relative path counts from wherever the program was started, which the caller
        // rarely knows.
        return std::unexpected(param_error(
            param, named + " does not exist" + (path.is_relative() ? std::string("; give its full path") : std::string())));
    }
    auto picture = load_input_picture(path, converters);
    if (!picture) return std::unexpected(param_error(param, named + " cannot be read: " + edit_error_text(picture.error())));
    return picture;
}

// Keeps the input's own extension in lower case when the codec can write it, so "a.JPEG" stays
// jpeg and does not become jpg.
std::pair<std::string, codec::PictureFormat> picture_result_format(const fs::path& input) {
    std::string extension = input.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    extension = platform::ascii_lowercase(extension);
    const codec::PictureFormat format = codec::output_format_from_extension(extension);
    // The extension changes together with the format, so that the name and the content of the
    // result agree.
    if (format == codec::PictureFormat::None || format == codec::PictureFormat::Pdf) {
        return {"png", codec::PictureFormat::Png};
    }
    return {extension, format};
}

EditResult<fs::path> save_picture_result(const fs::path& input, const fs::path& output_dir, std::string_view suffix,
                                         codec::Picture picture) {
    auto [extension, format] = picture_result_format(input);
    return save_as(input, output_dir, suffix, std::move(picture), extension, format);
}

EditResult<fs::path> save_collage_result(const fs::path& first_input, const fs::path& output_dir,
                                         codec::RgbaPicture picture) {
    return save_as(first_input, output_dir, " (collage)", codec::from_rgba8(std::move(picture)), "jpg",
                   codec::PictureFormat::Jpeg);
}

EditResult<imaging::Adjustments> check_adjustments(const ImageAdjust& p) {
    // The sliders that go both ways first, then the effects that start at 0; each in the order of
    // the record, against the range its table gives.
    std::optional<EditError> refused;
    // Two passes over the same fields: a range that starts below 0 belongs to the first, the
    // others to the second. A field without a range is skipped in both and goes unchecked.
    for (const bool both_ways : {true, false}) {
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        // The fold cannot stop early, so after a refusal the remaining calls
                        // return at once and the first error stands.
                        if (refused || !f.range || (f.range->low < 0) != both_ways) return;
                        const float value = p.*(f.member);
                        // The limits are narrowed to float like the value. Against a double limit
                        // of 0.1, the float 0.1 is slightly larger and would be refused at its own
                        // limit.
                        const auto low = static_cast<float>(f.range->low);
                        const auto high = static_cast<float>(f.range->high);
                        if (!within(value, low, high))
                            refused = param_error(f.key, shortest_decimal(value) + ": use " + shortest_decimal(low) +
                                                             " to " + shortest_decimal(high));
                    }(),
                    ...);
            },
            Params<ImageAdjust>::fields);
    }
    if (refused) return std::unexpected(std::move(*refused));
    // Filled by position: the order must follow the members of imaging::Adjustments, and two
    // swapped floats would still compile.
    return imaging::Adjustments{p.exposure,    p.brightness, p.contrast, p.highlights, p.shadows,   p.whites,
                                p.blacks,      p.gamma,      p.temperature, p.tint,    p.saturation, p.vibrance,
                                p.hue,         p.clarity,    p.sharpness, p.noise_reduction, p.grain, p.dehaze};
}

// Splits at the first colon and wants a whole number above 0 on each side. " 4 : +5 " gives 4 and
// 5; "4:5:6" fails because "5:6" is not a number to its end.
EditResult<Ratio> parse_ratio(std::string_view text) {
    const auto refuse = [&] {
        return std::unexpected(
            param_error("ratio", "`" + std::string(text) + "` is not a shape: write width:height, e.g. 4:5"));
    };
    const std::string_view trimmed = detail::trim_white(text);
    const std::size_t colon = trimmed.find(':');
    if (colon == std::string_view::npos) return refuse();
    const auto number = [](std::string_view part) -> std::optional<std::uint32_t> {
        part = detail::trim_white(part);
        // from_chars takes no plus sign, so one is dropped; the digit test then refuses "+-4" and
        // "++4".
        if (!part.empty() && part.front() == '+') part.remove_prefix(1);
        if (part.empty() || part.front() < '0' || part.front() > '9') return std::nullopt;
        std::uint32_t value = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // Refusing 0 here is what keeps frame_style_from from dividing by a height of 0.
        if (ec != std::errc() || end != part.data() + part.size() || value == 0) return std::nullopt;
        return value;
    };
    const auto w = number(trimmed.substr(0, colon));
    const auto h = number(trimmed.substr(colon + 1));
    if (!w || !h) return refuse();
    return Ratio{*w, *h};
}

// Turns the user's values into pixels. Percentages count from `longer_side`, so one setting looks
// alike at different sizes: padding 5 is 40 pixels at 800 and 200 at 4000.
EditResult<imaging::FrameStyle> frame_style_from(const ImageFrame& params, const tools::Converters& converters,
                                                 std::uint32_t longer_side) {
    const std::pair<std::string_view, float> percents[] = {
        {"blur", params.blur}, {"padding", params.padding}, {"corners", params.corners}, {"shadow", params.shadow}};
    // All four are checked before a background is loaded, blur even when no picture will use it.
    for (const auto& [name, value] : percents) {
        if (!within(value, 0, 50)) {
            return std::unexpected(
                param_error(name, shortest_decimal(value) + ": use 0 to 50 (percent of the longer side)"));
        }
    }
    imaging::FrameStyle style;
    if ((params.gradient && (params.color || params.image)) || (params.color && params.image)) {
        return std::unexpected(param_error("gradient", "give one of `gradient`, `color` or `image`"));
    }
    if (params.gradient) {
        constexpr ParamRange gradients = *param_range(&ImageFrame::gradient);
        // Ties the accepted range to the length of the table: changing only one of them stops the
        // build, and a number that passes in_range has its entry.
        static_assert(gradients.low == 1 && gradients.high == PRESET_GRADIENTS.size());
        if (!in_range(*params.gradient, gradients)) {
            return std::unexpected(param_error("gradient", std::to_string(*params.gradient) + ": use " +
                                                               whole_text(gradients.low) + " to " +
                                                               whole_text(gradients.high)));
        }
        style.background.kind = imaging::FrameBackground::Gradient{preset_gradient_stops(*params.gradient)};
    } else if (params.color) {
        auto color = parse_color("color", *params.color);
        if (!color) return std::unexpected(std::move(color.error()));
        style.background.kind = imaging::FrameBackground::Solid{color->r, color->g, color->b};
    } else if (params.image) {
        auto picture = load_named_picture("image", "the frame's picture", *params.image, converters);
        if (!picture) return std::unexpected(std::move(picture.error()));
        // Fitted inside 2400 x 2400 (a smaller picture already fits), each target pixel the
        // average of the source pixels that fall into it.
        constexpr double LIMIT = 2400;
        // The tighter side decides and 1.0 rules out enlarging: 4800 x 1200 gives min(0.5, 2, 1) =
        // 0.5, so 2400 x 600.
        const double s = std::min({LIMIT / std::max<std::uint32_t>(picture->width, 1),
                                   LIMIT / std::max<std::uint32_t>(picture->height, 1), 1.0});
        if (s < 1.0) {
            // The short side of a long picture can round to 0: at 24000 x 2, s is 0.1 and 0.2
            // rounds down, hence at least 1.
            const auto w = static_cast<std::uint32_t>(std::max(std::round(picture->width * s), 1.0));
            const auto h = static_cast<std::uint32_t>(std::max(std::round(picture->height * s), 1.0));
            *picture = imaging::resample(*picture, w, h, codec::ResampleFilter::Box);
        }
        style.background.kind = imaging::FrameBackground::Image{codec::to_rgba8(*picture)};
        // Only a picture background sets the blur; gradients and solid colours leave it at the
        // style's default.
        style.blur = percent_of(params.blur, longer_side);
    } else {
        style.background.kind = imaging::FrameBackground::Gradient{preset_gradient_stops(1)};
    }
    if (params.ratio) {
        auto ratio = parse_ratio(*params.ratio);
        if (!ratio) return std::unexpected(std::move(ratio.error()));
        style.ratio = static_cast<float>(double(ratio->w) / double(ratio->h));
    }
    style.padding = percent_of(params.padding, longer_side);
    style.corners = percent_of(params.corners, longer_side);
    style.shadow = percent_of(params.shadow, longer_side);
    return style;
}

EditResult<imaging::FrameGeometry> checked_frame_geometry(std::uint32_t width, std::uint32_t height,
                                                          const imaging::FrameStyle& style) {
    const auto too_big = [](const imaging::FrameGeometry& g) {
        // Four bytes a pixel, widened to 64 bits before multiplying: in 32 bits, 32768 x 32768 x 4
        // would wrap to 0 and pass.
        return g.width > FRAME_SIDE_LIMIT || g.height > FRAME_SIDE_LIMIT ||
               std::uint64_t{g.width} * g.height * 4 > FRAME_CANVAS_BUDGET;
    };
    // A second geometry without the ratio finds the parameter to name: if it is already too big
    // the message says `padding`, otherwise `ratio`. When no ratio was given both geometries are
    // equal, so a refusal names `padding`.
    imaging::FrameStyle plain = style;
    plain.ratio.reset();
    const imaging::FrameGeometry padded = imaging::frame_geometry(width, height, plain);
    const std::string_view name = too_big(padded) ? "padding" : "ratio";
    const imaging::FrameGeometry g = imaging::frame_geometry(width, height, style);
    if (g.width > FRAME_SIDE_LIMIT || g.height > FRAME_SIDE_LIMIT) {
        return std::unexpected(
            param_error(name, "the result would pass " + std::to_string(FRAME_SIDE_LIMIT) + " pixels"));
    }
    if (too_big(g)) {
        return std::unexpected(param_error(name, "the result would pass " +
                                                     std::to_string(FRAME_CANVAS_BUDGET >> 20) + " MiB"));
    }
    return g;
}

// One factor for both sides keeps the shape up to rounding. Each side is at least 1, and if either
// passes `max` the error goes to `height`, whichever side it was.
EditResult<Size> scale_size(std::uint32_t w, std::uint32_t h, std::uint32_t max, double factor) {
    const auto side = [&](std::uint32_t v) -> std::optional<std::uint32_t> {
        const double s = std::max(std::round(v * factor), 1.0);
        // The negated test also refuses a NaN, which fails every comparison, before the cast.
        if (!(s <= max)) return std::nullopt;
        return static_cast<std::uint32_t>(s);
    };
    const auto nw = side(w);
    const auto nh = side(h);
    if (!nw || !nh) {
        return std::unexpected(param_error("height", "the result would pass " + std::to_string(max) + " pixels"));
    }
    return Size{*nw, *nh};
}

// Two given sides form a box to fit inside: 4000 x 3000 with 1000 and 1000 takes min(0.25, 0.333)
// and becomes 1000 x 750. Small pictures are enlarged: 100 x 50 with width 200 becomes 200 x 100.
EditResult<Size> fit_size(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> width,
                          std::optional<std::uint32_t> height, std::uint32_t min, std::uint32_t max) {
    const std::pair<std::string_view, std::optional<std::uint32_t>> sides[] = {{"width", width}, {"height", height}};
    for (const auto& [name, value] : sides) {
        // `min` applies only to the sides asked for. A side that follows from the shape meets just
        // `max`, in scale_size: 4000 x 200 with width 100 gets a height of 5.
        if (value && (*value < min || *value > max)) {
            return std::unexpected(param_error(name, std::to_string(*value) + ": use " + std::to_string(min) + " to " +
                                                         std::to_string(max) + " pixels"));
        }
    }
    if (!width && !height) return std::unexpected(param_error("height", "give `width`, `height` or both"));
    double factor = 0;
    if (width && height) {
        factor = std::min(double(*width) / std::max<std::uint32_t>(w, 1), double(*height) / std::max<std::uint32_t>(h, 1));
    } else if (width) {
        factor = double(*width) / std::max<std::uint32_t>(w, 1);
    } else {
        factor = double(*height) / std::max<std::uint32_t>(h, 1);
    }
    return scale_size(w, h, max, factor);
}

}  // namespace quintavel::ops
