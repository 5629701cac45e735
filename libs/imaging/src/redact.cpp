// Redaction of picture areas: fill or coarse blur over a box, an ellipse or a free outline.
#include "quintavel/imaging/redact.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace quintavel::imaging {

namespace {

// The part of a box that lies within the picture, in picture coordinates; cw or ch is 0 when
// nothing does.
struct Clipped {
    std::uint32_t x0 = 0, y0 = 0, cw = 0, ch = 0;
};

Clipped clip(const RgbaPicture& picture, const PixelRect& box) {
    Clipped c;
    // The origin is limited first so that the remaining width cannot wrap. In a picture 100 wide,
    // a box at 90 with width 30 keeps 10 columns, and a box at 150 keeps none.
    c.x0 = std::min(box.x, picture.width);
    c.y0 = std::min(box.y, picture.height);
    c.cw = std::min(box.w, picture.width - c.x0);
    c.ch = std::min(box.h, picture.height - c.y0);
    return c;
}

std::uint8_t to_byte(float v) {
    const float r = std::round(v);  // half away from zero
    return static_cast<std::uint8_t>(std::clamp(r, 0.0f, 255.0f));
}

// Averages the area in square cells, then redraws each pixel by blending the four nearest
// averages. The area must not be empty, because gx - 1 and gy - 1 would wrap; the caller checks
// this.
void blur_box(RgbaPicture& picture, const Clipped& c) {
    const std::uint32_t cell = redact_cell_size(c.cw, c.ch);
    // Rounded up, so the last cell may be narrower but holds at least one pixel and its count is
    // never zero. An area of 52 x 30 has cells of 5 and a grid of 11 x 6.
    const std::uint32_t gx = (c.cw + cell - 1) / cell;
    const std::uint32_t gy = (c.ch + cell - 1) / cell;
    std::vector<double> sums(std::size_t{gx} * gy * 4, 0.0);
    std::vector<std::uint32_t> counts(std::size_t{gx} * gy, 0);
    const std::size_t stride = std::size_t{picture.width} * 4;
    for (std::uint32_t j = 0; j < c.ch; ++j) {
        const std::uint8_t* row = picture.pixels.data() + (std::size_t{c.y0} + j) * stride + std::size_t{c.x0} * 4;
        const std::size_t cy = j / cell;
        for (std::uint32_t i = 0; i < c.cw; ++i) {
            const std::size_t k = cy * gx + i / cell;
            for (int ch = 0; ch < 4; ++ch) sums[k * 4 + ch] += row[std::size_t{i} * 4 + ch];
            ++counts[k];
        }
    }
    // The averages are complete before the second pass, which overwrites the very pixels they were
    // taken from.
    std::vector<float> cells(sums.size());
    for (std::size_t k = 0; k < counts.size(); ++k)
        for (int ch = 0; ch < 4; ++ch) cells[k * 4 + ch] = static_cast<float>(sums[k * 4 + ch] / counts[k]);

    const float fc = static_cast<float>(cell);
    for (std::uint32_t j = 0; j < c.ch; ++j) {
        // Position in units of cells, with each average sitting at the centre of its cell. For
        // cells of 5, row 2 gives 0 and is purely cell row 0, while row 4 gives 0.4 and mixes 60%
        // of row 0 with 40% of row 1. The floor at 0 keeps the first half cell flat.
        const float fy = std::max((static_cast<float>(j) + 0.5f) / fc - 0.5f, 0.0f);
        const std::uint32_t b = std::min(static_cast<std::uint32_t>(fy), gy - 1);
        // At the last cell row both neighbours are the same, so there is nothing to blend towards
        // and no read past the grid.
        const std::uint32_t b2 = std::min(b + 1, gy - 1);
        const float ty = fy - static_cast<float>(b);
        std::uint8_t* row = picture.pixels.data() + (std::size_t{c.y0} + j) * stride + std::size_t{c.x0} * 4;
        for (std::uint32_t i = 0; i < c.cw; ++i) {
            const float fx = std::max((static_cast<float>(i) + 0.5f) / fc - 0.5f, 0.0f);
            const std::uint32_t a = std::min(static_cast<std::uint32_t>(fx), gx - 1);
            const std::uint32_t a2 = std::min(a + 1, gx - 1);
            const float tx = fx - static_cast<float>(a);
            const float* p00 = &cells[(std::size_t{b} * gx + a) * 4];
            const float* p10 = &cells[(std::size_t{b} * gx + a2) * 4];
            const float* p01 = &cells[(std::size_t{b2} * gx + a) * 4];
            const float* p11 = &cells[(std::size_t{b2} * gx + a2) * 4];
            for (int ch = 0; ch < 4; ++ch) {
                const float top = p00[ch] + (p10[ch] - p00[ch]) * tx;
                const float bottom = p01[ch] + (p11[ch] - p01[ch]) * tx;
                row[std::size_t{i} * 4 + ch] = to_byte(top + (bottom - top) * ty);
            }
        }
    }
}

// Even-odd test: a ray from the point towards larger u flips the result at each edge it crosses.
// Parts of the outline that overlap themselves an even number of times therefore count as outside.
bool inside_free(const std::vector<OutlinePoint>& points, float u, float v) {
    if (points.size() < 3) return false;
    bool inside = false;
    std::size_t prev = points.size() - 1;
    for (std::size_t k = 0; k < points.size(); prev = k++) {
        const OutlinePoint& p = points[k];
        const OutlinePoint& q = points[prev];
        // One end of the edge is included and the other is not, so a corner shared by two edges is
        // not counted twice by a ray passing through it. Level edges fail the first test, which
        // also keeps the division from having a zero divisor.
        if ((v < p.v) != (v < q.v) && u < (v - p.v) * (q.u - p.u) / (q.v - p.v) + p.u) inside = !inside;
    }
    return inside;
}

}  // namespace

std::uint32_t redact_cell_size(std::uint32_t cw, std::uint32_t ch) {
    // A tenth of the longer side, held between 4 and 64: sides below 50 give 4, a side of 300
    // gives 30, and 640 or more gives 64.
    std::uint32_t c = std::max(cw, ch) / 10;
    if (c < 5) c = 4;
    if (c > 64) c = 64;
    return c;
}

void apply_redact_effect(RgbaPicture& picture, const PixelRect& box, const RedactEffect& effect) {
    const Clipped c = clip(picture, box);
    if (c.cw == 0 || c.ch == 0) return;
    if (effect.blur()) {
        blur_box(picture, c);
        return;
    }
    const std::size_t stride = std::size_t{picture.width} * 4;
    for (std::uint32_t j = 0; j < c.ch; ++j) {
        std::uint8_t* row = picture.pixels.data() + (std::size_t{c.y0} + j) * stride + std::size_t{c.x0} * 4;
        // The colour replaces the pixels outright; nothing of the old values is blended in.
        for (std::uint32_t i = 0; i < c.cw; ++i) std::copy(effect.color.begin(), effect.color.end(), row + std::size_t{i} * 4);
    }
}

// A rectangle is changed in place. Other outlines apply the effect to a copy of the whole box
// first and then take over just the covered pixels, so the blur is the same as for a rectangle and
// pixels outside the outline keep their values.
void redact_region(RgbaPicture& picture, const PixelRect& box, const RegionOutline& outline,
                   const RedactEffect& effect) {
    if (std::holds_alternative<RegionOutline::Rect>(outline.kind)) {
        apply_redact_effect(picture, box, effect);
        return;
    }
    const Clipped c = clip(picture, box);
    if (c.cw == 0 || c.ch == 0) return;
    const auto* free = std::get_if<RegionOutline::Free>(&outline.kind);
    // Fewer than three points enclose no area, so the picture stays unchanged and no copy is made.
    if (free && free->points.size() < 3) return;

    // The effect on a copy of the clipped box, then taken over where the outline covers.
    RgbaPicture copy{c.cw, c.ch, std::vector<std::uint8_t>(std::size_t{c.cw} * c.ch * 4)};
    const std::size_t stride = std::size_t{picture.width} * 4;
    for (std::uint32_t j = 0; j < c.ch; ++j) {
        const std::uint8_t* from = picture.pixels.data() + (std::size_t{c.y0} + j) * stride + std::size_t{c.x0} * 4;
        std::copy(from, from + std::size_t{c.cw} * 4, copy.pixels.data() + std::size_t{j} * c.cw * 4);
    }
    apply_redact_effect(copy, PixelRect{0, 0, c.cw, c.ch}, effect);

    // The outline is measured against the full box, not the clipped one, so it keeps its shape
    // when the box runs off the picture. Pixel 100 of a box at 50 with width 200 has u = 50.5 /
    // 200, about 0.25.
    const float w = static_cast<float>(box.w), h = static_cast<float>(box.h);
    for (std::uint32_t j = 0; j < c.ch; ++j) {
        const std::uint32_t py = c.y0 + j;
        const float v = (static_cast<float>(py - box.y) + 0.5f) / h;
        std::uint8_t* row = picture.pixels.data() + std::size_t{py} * stride;
        const std::uint8_t* src = copy.pixels.data() + std::size_t{j} * c.cw * 4;
        for (std::uint32_t i = 0; i < c.cw; ++i) {
            const std::uint32_t px = c.x0 + i;
            const float u = (static_cast<float>(px - box.x) + 0.5f) / w;
            const bool inside = free ? inside_free(free->points, u, v)
                                     : (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) <= 0.25f;
            if (inside) std::copy(src + std::size_t{i} * 4, src + std::size_t{i} * 4 + 4, row + std::size_t{px} * 4);
        }
    }
}

}  // namespace quintavel::imaging
