// The picture edits crop, adjust, resize and frame: load the picture, test what the picture
// decides, hand the pixel work to the codec and the imaging operations, save the result.
#include <new>

#include "bodies.hpp"
#include "quintavel/imaging/adjust.hpp"
#include "quintavel/imaging/frame.hpp"
#include "quintavel/imaging/resample.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/ops/param_table.hpp"

namespace quintavel::ops {

namespace {

// Runs the work of a body; a picture too large for the memory at hand fails cleanly.
template <class F>
EditResult<Path> guarded(F&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return std::unexpected(EditError::failed("not enough memory for this picture"));
    }
}

}  // namespace

EditResult<Path> run_image_crop(const ImageCrop& params, const Path& input, const Path& output_dir,
                                const tools::Converters& converters) {
    return guarded([&]() -> EditResult<Path> {
        auto loaded = load_input_picture(input, converters);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        codec::Picture picture = std::move(*loaded);
        // The turn comes first because the area is given in the turned picture: a 4000 x 3000
        // picture turned by 90 is 3000 x 4000, and the area must fit in that.
        switch (params.turn) {
        case 0: break;
        case 90: picture = codec::turn_clockwise(picture); break;
        case 180: picture = codec::turn_half(picture); break;
        case 270: picture = codec::turn_counter_clockwise(picture); break;
        default: return std::unexpected(param_error("turn", std::to_string(params.turn) + ": use 0, 90, 180 or 270"));
        }
        // Mirroring follows the turn. Swapping the two would give another picture for 90 and 270,
        // where a left-right mirror before the turn acts as a top-bottom one after it.
        if (params.flip_h) picture = codec::mirror_left_right(picture);
        if (params.flip_v) picture = codec::mirror_top_bottom(picture);

        const Area& a = params.area;
        // The sums are made in 64 bits: x = 4294967295 with w = 1 would wrap to 0 in 32 bits and
        // pass the test.
        if (a.w == 0 || a.h == 0 || std::uint64_t{a.x} + a.w > picture.width ||
            std::uint64_t{a.y} + a.h > picture.height) {
            return std::unexpected(param_error("area", "must fit in the " + std::to_string(picture.width) + "x" +
                                                           std::to_string(picture.height) + " picture (after the turn)"));
        }
        picture = codec::crop_picture(picture, a.x, a.y, a.w, a.h);
        // The size applies to the cropped part and is used exactly as given, so it may change the
        // proportions. Without it the crop keeps its own pixels.
        if (params.size) {
            const Size& s = *params.size;
            if (s.w < 1 || s.h < 1 || s.w > MAX_PICTURE_SIDE || s.h > MAX_PICTURE_SIDE) {
                return std::unexpected(param_error("size", "use 1 to 16384 pixels each way"));
            }
            picture = imaging::resample(picture, s.w, s.h, codec::ResampleFilter::Lanczos3);
        }
        return save_picture_result(input, output_dir, " (cropped)", std::move(picture));
    });
}

EditResult<Path> run_image_adjust(const ImageAdjust& params, const Path& input, const Path& output_dir,
                                  const tools::Converters& converters) {
    // Settings are tested before the picture is loaded, so a bad value costs no decoding.
    auto adjustments = check_adjustments(params);
    if (!adjustments) return std::unexpected(std::move(adjustments.error()));
    return guarded([&]() -> EditResult<Path> {
        auto loaded = load_input_picture(input, converters);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        // 8-bit RGB and RGBA are adjusted where they are (the result is that of their RGBA form);
        // any other layout becomes RGBA first.
        codec::Picture picture = std::move(*loaded);
        // A false result means the layout was not handled, and the RGBA copy below takes over.
        if (!imaging::adjust_picture_in_place(picture, *adjustments)) {
            codec::Picture rgba = codec::from_rgba8(codec::to_rgba8(picture));
            // Lets go of the original before the adjustment, so the two copies do not stay in
            // memory together. The second call needs no test, as RGBA is a layout handled in
            // place.
            picture = codec::Picture{};
            imaging::adjust_picture_in_place(rgba, *adjustments);
            picture = std::move(rgba);
        }
        return save_picture_result(input, output_dir, " (edited)", std::move(picture));
    });
}

EditResult<Path> run_image_frame(const ImageFrame& params, const Path& input, const Path& output_dir,
                                 const tools::Converters& converters) {
    return guarded([&]() -> EditResult<Path> {
        auto loaded = load_input_picture(input, converters);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        // Read while the picture is still loaded; the conversion further down takes its pixels
        // over.
        const std::uint32_t longer = std::max(loaded->width, loaded->height);
        auto style = frame_style_from(params, converters, longer);
        if (!style) return std::unexpected(std::move(style.error()));
        // Tested before the conversion and the framing, so a frame that cannot be made is refused
        // without that work.
        if (auto geometry = checked_frame_geometry(loaded->width, loaded->height, *style); !geometry) {
            return std::unexpected(std::move(geometry.error()));
        }
        codec::RgbaPicture rgba = codec::to_rgba8(std::move(*loaded));
        rgba = imaging::frame_picture(rgba, *style);
        return save_picture_result(input, output_dir, " (background)", codec::from_rgba8(std::move(rgba)));
    });
}

EditResult<Path> run_image_resize(const ImageResize& params, const Path& input, const Path& output_dir,
                                  const tools::Converters& converters) {
    // Called twice, by the decoder's callback and for the final resize, so both follow the same
    // rule. It takes the full size of the picture and either a percentage or a width and height,
    // not both.
    const auto result_size = [&](std::uint32_t w, std::uint32_t h) -> EditResult<Size> {
        if (params.percent) {
            if (params.width || params.height) {
                return std::unexpected(param_error("percent", "give `percent`, or `width` and `height`"));
            }
            const double percent = *params.percent;
            constexpr ParamRange shares = *param_range(&ImageResize::percent);
            if (!in_range(percent, shares)) {
                return std::unexpected(param_error("percent", shortest_decimal(percent) + ": use " +
                                                                  whole_text(shares.low) + " to " +
                                                                  whole_text(shares.high)));
            }
            // A percentage becomes a factor: 25 gives 0.25 for both sides.
            return scale_size(w, h, MAX_PICTURE_SIDE, percent / 100.0);
        }
        return fit_size(w, h, params.width, params.height, 1, MAX_PICTURE_SIDE);
    };
    return guarded([&]() -> EditResult<Path> {
        // A JPEG made much smaller is decoded at a half, a quarter or an eighth of its size (never
        // below the result), and the resampler does the rest.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> full;
        // Called with the full size, which it records, and answers with the size needed. It cannot
        // return an error, so for bad settings it asks for the full size and the later call to
        // result_size reports the problem.
        const codec::SizeWanted wanted = [&](std::uint32_t w, std::uint32_t h) {
            full = {w, h};
            const auto size = result_size(w, h);
            return size ? std::pair{size->w, size->h} : std::pair{w, h};
        };
        auto loaded = load_input_picture(input, converters, wanted);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        // Uses the full size, not the decoded one. A 4000 x 3000 JPEG at 25 percent may arrive as
        // 1000 x 750; taking the percentage of that would shrink it twice. The loaded size serves
        // when the callback was not called.
        const auto [w, h] = full.value_or(std::pair{loaded->width, loaded->height});
        const EditResult<Size> size = result_size(w, h);
        if (!size) return std::unexpected(std::move(size.error()));
        codec::Picture resized = imaging::resample(*loaded, size->w, size->h, codec::ResampleFilter::Lanczos3);
        *loaded = codec::Picture{};
        return save_picture_result(input, output_dir, " (resized)", std::move(resized));
    });
}

}  // namespace quintavel::ops
