// The picture edits that combine or cover: collage, redaction of areas and annotation marks.
#include <cmath>
#include <new>

#include "bodies.hpp"
#include "quintavel/imaging/annotate.hpp"
#include "quintavel/imaging/collage.hpp"
#include "quintavel/imaging/redact.hpp"
#include "quintavel/ops/pages.hpp"
#include "quintavel/ops/pictures.hpp"

namespace quintavel::ops {

namespace {

// Runs the work of a body; a picture too large for the memory at hand fails cleanly.
template <class F>
EditResult<Path> guarded(F&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        // Only failed allocations become this message; other exceptions go on to the caller.
        return std::unexpected(EditError::failed("not enough memory for this picture"));
    }
}

std::array<std::uint8_t, 4> bytes_of(const Color& c) { return {c.r, c.g, c.b, c.a}; }

// True when a length split into `parts` with the spacing around and between them leaves every
// part at least one pixel.
bool splits(std::uint64_t length, std::uint64_t spacing, std::uint64_t parts) {
    // There is one gap more than there are parts. Three parts with spacing 10 need 10 * 4 + 3 = 43
    // pixels. Adding up the need, instead of subtracting from the length, avoids unsigned
    // wraparound.
    return length >= spacing * (parts + 1) + parts;
}

// True when every cell of the layout keeps at least one pixel each way.
bool spacing_fits(const imaging::CollageSpec& spec, std::uint64_t n) {
    // Widened to 64 bits so that spacing times the number of pictures does not overflow 32 bits.
    const std::uint64_t w = spec.width, h = spec.height, s = spec.spacing;
    switch (static_cast<CollageLayout>(spec.layout)) {
    case CollageLayout::Row: return splits(w, s, n) && splits(h, s, 1);
    case CollageLayout::Column: return splits(h, s, n) && splits(w, s, 1);
    case CollageLayout::Featured: {
        // A single cell with a gap on both sides is the least this layout needs, and for one
        // picture it is enough.
        if (!splits(h, s, 1) || !splits(w, s, 1)) return false;
        if (n == 1) return true;
        // Must precede the subtraction below, which would wrap to a huge number when the gaps are
        // wider than the picture.
        if (w < 3 * s) return false;
        // Three gaps stand left of, between and right of the two columns; the large one takes two
        // thirds of the rest. With w = 1000 and s = 10, 970 is left, so `big` is 646 and the other
        // column 324.
        const std::uint64_t big = 2 * (w - 3 * s) / 3;
        // The other n - 1 pictures are stacked in the narrow column, with n gaps around them and
        // at least one pixel each.
        return big >= 1 && w - 3 * s - big >= 1 && h >= s * n + (n - 1);
    }
    case CollageLayout::Grid:
    default: {
        // No more columns than pictures are counted, and the rows round up: 7 pictures in 3
        // columns give (7 + 2) / 3 = 3 rows. `n` must be at least 1, as std::clamp needs its low
        // bound not to exceed its high one; the caller tests this.
        const std::uint64_t c = std::clamp<std::uint64_t>(spec.columns, 1, n);
        return splits(w, s, c) && splits(h, s, (n + c - 1) / c);
    }
    }
}

imaging::MarkPoint point(const Point& p) { return {p.x, p.y}; }

std::vector<imaging::MarkPoint> points(const std::vector<Point>& list) {
    std::vector<imaging::MarkPoint> out;
    out.reserve(list.size());
    for (const Point& p : list) out.push_back(point(p));
    return out;
}

// The mark kinds that need a font. run_image_annotate uses this to refuse a missing font only when
// there is text to draw.
bool draws_text(const Mark& mark) {
    return std::holds_alternative<MarkText>(mark.shape) || std::holds_alternative<MarkCallout>(mark.shape) ||
           std::holds_alternative<MarkNumber>(mark.shape);
}

}  // namespace

EditResult<imaging::CollageSpec> collage_spec_from(const ImageCollage& params, std::size_t count) {
    auto ratio = parse_ratio(params.ratio);
    if (!ratio) return std::unexpected(std::move(ratio.error()));
    if (params.width < 256 || params.width > 8192)
        return std::unexpected(param_error("width", std::to_string(params.width) + ": use 256 to 8192 pixels"));
    // Without a given number, up to 4 pictures get 2 columns and 5 or more get 3.
    const std::uint32_t columns = params.columns.value_or(count > 4 ? 3 : 2);
    if (columns < 1 || columns > 10)
        return std::unexpected(param_error("columns", std::to_string(columns) + ": use 1 to 10"));
    auto background = parse_color("background", params.background);
    if (!background) return std::unexpected(std::move(background.error()));
    // Multiplied in 64 bits before dividing, to keep precision: width 1920 at 16:9 gives 1920 * 9
    // / 16 = 1080. A very flat ratio could round to 0, so at least 1 is used.
    const std::uint64_t height = std::max<std::uint64_t>(std::uint64_t{params.width} * ratio->h / ratio->w, 1);
    // Must come before the height is narrowed to 32 bits below.
    if (height > MAX_PICTURE_SIDE)
        return std::unexpected(param_error("ratio", "the result would pass " + std::to_string(MAX_PICTURE_SIDE) + " pixels"));

    imaging::CollageSpec spec;
    spec.layout = static_cast<std::uint32_t>(params.layout);
    spec.columns = columns;
    spec.width = params.width;
    spec.height = static_cast<std::uint32_t>(height);
    spec.spacing = params.spacing;
    spec.corners = params.corners;
    spec.background = bytes_of(*background);
    spec.whole = params.whole;
    // With no pictures there are no cells to test, and spacing_fits needs at least one.
    if (count > 0 && !spacing_fits(spec, count))
        return std::unexpected(param_error("spacing", std::to_string(params.spacing) + ": leaves no room for the pictures"));
    return spec;
}

EditResult<std::vector<imaging::Annotation>> annotations_from_marks(const std::vector<Mark>& marks,
                                                                    const tools::Converters& converters) {
    using K = imaging::AnnotationKind;
    std::vector<imaging::Annotation> out;
    out.reserve(marks.size());
    for (const Mark& mark : marks) {
        // Each finished mark adds one entry, so this is the mark's position counted from 1, for
        // messages.
        const std::size_t number = out.size() + 1;
        imaging::Annotation annotation;
        // The visitor has to return a shape, so a failed load is passed out through this variable
        // and tested right after the visit.
        std::optional<EditError> failure;
        annotation.kind = std::visit(
            [&](const auto& shape) -> K::Variant {
                using T = std::decay_t<decltype(shape)>;
                if constexpr (std::is_same_v<T, MarkArrow>) return K::Arrow{point(shape.from), point(shape.to)};
                else if constexpr (std::is_same_v<T, MarkRectangle>) return K::Rectangle{point(shape.a), point(shape.b)};
                else if constexpr (std::is_same_v<T, MarkEllipse>) return K::Ellipse{point(shape.a), point(shape.b)};
                else if constexpr (std::is_same_v<T, MarkPen>) return K::Pen{points(shape.points)};
                else if constexpr (std::is_same_v<T, MarkHighlight>) return K::Highlight{points(shape.points)};
                else if constexpr (std::is_same_v<T, MarkText>) return K::Text{shape.text, point(shape.at), shape.size};
                else if constexpr (std::is_same_v<T, MarkCallout>)
                    return K::Callout{shape.text, point(shape.at), point(shape.tip), shape.size};
                else if constexpr (std::is_same_v<T, MarkNumber>) return K::Number{point(shape.at), shape.n, shape.size};
                else if constexpr (std::is_same_v<T, MarkMagnifier>)
                    return K::Magnifier{point(shape.center), shape.radius, shape.zoom};
                else {
                    // Pictures of marks are loaded while the list is built and stay in memory with
                    // it until the drawing is done.
                    auto loaded = load_named_picture("marks", "the picture of mark " + std::to_string(number),
                                                     shape.path, converters);
                    if (!loaded) {
                        failure = std::move(loaded.error());
                        return K::Picture{};
                    }
                    // Held by a shared pointer to constant pixels, so copying an annotation does
                    // not copy its picture.
                    auto picture = std::make_shared<const codec::RgbaPicture>(codec::to_rgba8(*loaded));
                    return K::Picture{point(shape.a), point(shape.b), std::move(picture)};
                }
            },
            mark.shape);
        if (failure) return std::unexpected(std::move(*failure));
        // The negated form also refuses NaN, which a plain test for too small or too large would
        // let through.
        if (!(mark.width > 0 && mark.width <= 500))
            return std::unexpected(param_error("width", shortest_decimal(mark.width) + ": use more than 0, up to 500 pixels"));
        auto color = parse_color("color", mark.color);
        if (!color) return std::unexpected(std::move(color.error()));
        annotation.color = bytes_of(*color);
        annotation.width = mark.width;
        out.push_back(std::move(annotation));
    }
    return out;
}

EditResult<Path> run_image_collage(const ImageCollage& params, Paths inputs, const Path& output_dir,
                                   const tools::Converters& converters) {
    // The layout is settled from the number of inputs alone, before any picture is decoded.
    auto spec = collage_spec_from(params, inputs.size());
    if (!spec) return std::unexpected(std::move(spec.error()));
    return guarded([&]() -> EditResult<Path> {
        // One picture decoded at a time: each is let go once its tile is drawn.
        std::optional<EditError> failure;
        auto collage = imaging::make_collage(
            inputs.size(),
            [&](std::size_t i) -> std::optional<codec::RgbaPicture> {
                auto picture = load_input_picture(inputs[i], converters);
                if (!picture) {
                    // The callback can only say that there is no picture, so the reason is kept
                    // here and returned once make_collage gives up.
                    failure = std::move(picture.error());
                    return std::nullopt;
                }
                return codec::to_rgba8(std::move(*picture));
            },
            *spec);
        if (!collage) return std::unexpected(std::move(*failure));
        // The first input stands for the whole collage when the result is saved.
        return save_collage_result(inputs.front(), output_dir, std::move(*collage));
    });
}

EditResult<Path> run_image_redact(const ImageRedact& params, const Path& input, const Path& output_dir,
                                  const tools::Converters& converters) {
    if (params.areas.empty()) return std::unexpected(param_error("areas", "give at least one area"));
    imaging::RedactEffect effect;
    // With blur on, the color is not read at all, so an invalid one is not reported.
    if (params.blur) {
        effect.kind = 1;
    } else {
        auto color = parse_color("color", params.color);
        if (!color) return std::unexpected(std::move(color.error()));
        effect.color = bytes_of(*color);
    }
    return guarded([&]() -> EditResult<Path> {
        auto loaded = load_input_picture(input, converters);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        // The loaded picture is released straight after this conversion, so only the RGBA copy
        // remains during the work.
        codec::RgbaPicture picture = codec::to_rgba8(*loaded);
        *loaded = codec::Picture{};
        // Areas are applied in the order given, each to the result of the one before. They are
        // tested as they come up, but a bad one returns before saving, so no partly covered
        // picture is written.
        for (const ShapedArea& area : params.areas) {
            if (area.w == 0 || area.h == 0)
                return std::unexpected(param_error("areas", "each area needs a width and a height"));
            // A start equal to the width or height is already outside, since pixels count from 0:
            // in a picture 100 wide, x may be at most 99.
            if (area.x >= picture.width || area.y >= picture.height)
                return std::unexpected(param_error("areas", "each area must start in the " + std::to_string(picture.width) +
                                                                "x" + std::to_string(picture.height) + " picture"));
            imaging::RegionOutline outline;
            switch (area.outline) {
            // A rectangle keeps the outline as constructed; the other two cases replace its kind.
            case Outline::Rect: break;
            case Outline::Ellipse: outline.kind = imaging::RegionOutline::Ellipse{}; break;
            case Outline::Free: {
                // Fewer than three points enclose no surface, so there would be nothing to cover.
                if (area.points.size() < 3)
                    return std::unexpected(param_error("areas", "a free outline needs 3 points or more"));
                imaging::RegionOutline::Free free;
                for (const Point& p : area.points) free.points.push_back({p.x, p.y});
                outline.kind = std::move(free);
                break;
            }
            }
            imaging::redact_region(picture, {area.x, area.y, area.w, area.h}, outline, effect);
        }
        return save_picture_result(input, output_dir, " (redacted)", codec::from_rgba8(std::move(picture)));
    });
}

EditResult<Path> run_image_annotate(const ImageAnnotate& params, const Path& input, const Path& output_dir,
                                    const tools::Converters& converters, std::span<const platform::FontFace> fonts) {
    if (params.marks.empty()) return std::unexpected(param_error("marks", "give at least one mark"));
    return guarded([&]() -> EditResult<Path> {
        // The marks are prepared before the input is loaded, so a bad color, width or mark picture
        // is reported without decoding the input.
        auto annotations = annotations_from_marks(params.marks, converters);
        if (!annotations) return std::unexpected(std::move(annotations.error()));
        // A list with entries is not enough, as a face in it may be empty; one face with content
        // will do.
        const bool has_font = std::any_of(fonts.begin(), fonts.end(), [](const platform::FontFace& f) { return !f.empty(); });
        if (!has_font && std::any_of(params.marks.begin(), params.marks.end(), draws_text))
            return std::unexpected(
                EditError::failed("no font for the text was found on this computer (install a sans-serif font)"));
        auto loaded = load_input_picture(input, converters);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        // Tested on the loaded picture, before the conversion and the drawing use more memory and
        // time.
        if (loaded->width > imaging::ANNOTATE_SIDE_LIMIT || loaded->height > imaging::ANNOTATE_SIDE_LIMIT) {
            return std::unexpected(EditError::failed("the picture is too large to draw on: at most " +
                                                     std::to_string(imaging::ANNOTATE_SIDE_LIMIT) +
                                                     " pixels a side"));
        }
        // One copy of the pixels from here on: converted (or taken over), drawn on and written.
        codec::RgbaPicture picture = codec::to_rgba8(std::move(*loaded));
        picture = imaging::annotate_picture(std::move(picture), *annotations, fonts, 1.0f);
        return save_picture_result(input, output_dir, " (annotated)", codec::from_rgba8(std::move(picture)));
    });
}

}  // namespace quintavel::ops
