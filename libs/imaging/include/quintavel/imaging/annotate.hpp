// Annotation marks: arrows, boxes, ellipses, pen and highlighter strokes, text, callouts,
// numbered markers, magnifier circles and placed pictures, drawn antialiased onto a picture.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/platform/fonts.hpp"

namespace quintavel::imaging {

using codec::RgbaPicture;
using platform::FontFace;

// A point in pixels from the picture's top-left corner.
struct MarkPoint {
    float x = 0, y = 0;
    bool operator==(const MarkPoint&) const = default;
};

// The kinds of mark, each with its own fields.
struct AnnotationKind {
    struct Arrow {
        MarkPoint from, to;
    };
    struct Rectangle {
        MarkPoint a, b;  // two opposite corners
    };
    struct Ellipse {
        MarkPoint a, b;  // opposite corners of its bounding box
    };
    struct Pen {
        std::vector<MarkPoint> points;
    };
    struct Highlight {
        std::vector<MarkPoint> points;
    };
    struct Text {
        std::string text;
        MarkPoint at;  // top-left of the text
        float size = 0;
    };
    struct Callout {
        std::string text;
        MarkPoint at;   // top-left of the box
        MarkPoint tip;  // the point the pointer reaches
        float size = 0;
    };
    struct Number {
        MarkPoint at;  // centre
        std::uint32_t n = 0;
        float size = 0;
    };
    struct Magnifier {
        MarkPoint center;
        float radius = 0;
        float zoom = 0;
    };
    struct Picture {
        MarkPoint a, b;  // opposite corners
        std::shared_ptr<const RgbaPicture> picture;
    };
    using Variant = std::variant<Arrow, Rectangle, Ellipse, Pen, Highlight, Text, Callout, Number, Magnifier, Picture>;
};

// One mark: its kind with the kind's fields, its colour (R, G, B, A, straight alpha) and its
// stroke width in pixels.
struct Annotation {
    AnnotationKind::Variant kind;
    std::array<std::uint8_t, 4> color = {239, 68, 68, 255};
    float width = 6;
};

// The largest side marks can be drawn on (the drawing surface's limit).
inline constexpr std::uint32_t ANNOTATE_SIDE_LIMIT = 32767;

// The picture with the marks drawn in list order, of the same size. Every coordinate, size and
// width is multiplied by `scale`. Unusable marks are skipped; an empty picture comes back as it
// is, and so does one with a side above ANNOTATE_SIDE_LIMIT. Text is drawn with the first font of the list that has each character.
RgbaPicture annotate_picture(const RgbaPicture& picture, std::span<const Annotation> marks,
                             std::span<const FontFace> fonts, float scale);
// The same, drawn in the picture's own pixels: no second copy of a large picture is made (a
// magnifier still needs the picture as it came in, once).
RgbaPicture annotate_picture(RgbaPicture&& picture, std::span<const Annotation> marks,
                             std::span<const FontFace> fonts, float scale);

// A premultiplied copy: each colour channel c of a pixel with alpha a < 255 becomes
// round(c x a / 255); none when a side is 0 or the width is above 0x1FFFFFFF.
std::optional<RgbaPicture> to_premultiplied_pixmap(const RgbaPicture& picture);

// The colour of text drawn on a filled shape of `color`: white on dark colours (luma at most
// 150), dark gray on light ones; always opaque.
std::array<std::uint8_t, 4> text_color_on(const std::array<std::uint8_t, 4>& color);

// The head length of an arrow of that length and stroke width.
float arrow_head_length(float length, float width);

// The width and height of the text at `size` pixels: the widest line, and the number of lines
// times the line height (ascent - descent + line gap, at least `size`). (0, 0) when no font can
// be read; a character that no font has advances half the size.
std::pair<float, float> measure_text(const std::string& text, std::span<const FontFace> fonts, float size);

}  // namespace quintavel::imaging
