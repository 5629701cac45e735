// Collage: the cells of each layout and the tiles drawn into them.
#include "quintavel/imaging/collage.hpp"

#include <algorithm>
#include <cmath>

#include "quintavel/imaging/resample.hpp"

namespace quintavel::imaging {

namespace {

using u64 = std::uint64_t;

// Clamps a wide value into 32 bits.
std::uint32_t narrow(u64 v) { return static_cast<std::uint32_t>(std::min<u64>(v, 0xFFFFFFFFu)); }

// Subtraction that stops at zero. Spacing can add up to more than the canvas, and a plain unsigned
// difference would then wrap to a huge length.
u64 sub0(u64 a, u64 b) { return a > b ? a - b : 0; }

struct Part {
    std::uint32_t start = 0, length = 0;
};

// Part i of a length split into k parts with the spacing between and around them.
Part split_part(u64 avail, u64 s, u64 k, u64 i) {
    // Both ends come from running totals, so the end of one part's share is the beginning of the
    // next one's and the remainder of the division is spread without losing a pixel. For a side of
    // 140 with spacing 10 and 3 parts, avail is 100 and the shares end at 33, 66 and 100: the
    // parts start at 10, 53 and 96 with lengths 33, 33 and 34, which leaves 10 at the far end.
    const u64 a = avail * i / k;
    const u64 b = avail * (i + 1) / k;
    // A share of nothing still becomes one pixel, so on a crowded canvas parts can run past its
    // edge; the drawing code clips them.
    return Part{narrow(a + s * (i + 1)), narrow(b - a == 0 ? 1 : b - a)};
}

std::uint8_t round_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

// The sizes are multiplied as size_t, since w * h * 4 can exceed 32 bits.
RgbaPicture filled(std::uint32_t w, std::uint32_t h, const std::array<std::uint8_t, 4>& color) {
    RgbaPicture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) std::copy(color.begin(), color.end(), p.pixels.begin() + i);
    return p;
}

std::uint32_t scaled_side(std::uint32_t side, float f) {
    const float v = std::round(static_cast<float>(side) * f);
    // Written as a negation so that NaN also ends up as 1.
    if (!(v >= 1)) return 1;
    // The float constant is really 2^32, one more than 32 bits hold, so the value goes through 64
    // bits and narrow() makes the final cut.
    return narrow(static_cast<u64>(std::min(v, 4294967295.0f)));
}

// The picture as a tile of cw x ch pixels.
RgbaPicture make_tile(const RgbaPicture& picture, std::uint32_t cw, std::uint32_t ch, const CollageSpec& spec) {
    // A picture with no area or too few bytes for its size gives a plain tile instead of being
    // read. Without spec.whole that tile is fully transparent, so draw_tile leaves the canvas as
    // it was.
    if (picture.width == 0 || picture.height == 0 || picture.pixels.size() < std::size_t{picture.width} * picture.height * 4)
        return spec.whole ? filled(cw, ch, spec.background) : filled(cw, ch, {0, 0, 0, 0});
    const std::uint32_t p = picture.width, q = picture.height;
    const float fw = static_cast<float>(cw) / static_cast<float>(p);
    const float fh = static_cast<float>(ch) / static_cast<float>(q);
    if (spec.whole) {
        // The smaller factor makes the entire picture fit, and the rest of the tile stays
        // background. A 400 x 200 picture in a 100 x 100 cell has factors 0.25 and 0.5, so it
        // becomes 100 x 50 and sits 25 pixels down.
        const float f = std::min(fw, fh);
        const std::uint32_t nw = scaled_side(p, f), nh = scaled_side(q, f);
        const RgbaPicture scaled = resample_rgba(picture, nw, nh, codec::ResampleFilter::CatmullRom);
        RgbaPicture tile = filled(cw, ch, spec.background);
        // Rounding may take the scaled side past the cell, where the unsigned difference would
        // wrap; the offset is then 0 and the loops below stop at the tile's edge.
        const std::uint32_t left = nw < cw ? (cw - nw) / 2 : 0;
        const std::uint32_t top = nh < ch ? (ch - nh) / 2 : 0;
        for (std::uint32_t y = 0; y < scaled.height && top + y < ch; ++y) {
            for (std::uint32_t x = 0; x < scaled.width && left + x < cw; ++x) {
                const std::uint8_t* s = &scaled.pixels[(std::size_t{y} * scaled.width + x) * 4];
                std::uint8_t* t = &tile.pixels[(std::size_t{top + y} * cw + left + x) * 4];
                if (s[3] == 255) {
                    std::copy(s, s + 4, t);
                } else if (s[3] != 0) {
                    // Source-over blending with straight alpha: the colours are weighted by their
                    // alphas and divided by the combined alpha a. That cannot be zero here,
                    // because s[3] is at least 1. Fully transparent pixels skip this and keep the
                    // background.
                    const double as = s[3] / 255.0, at = t[3] / 255.0;
                    const double a = as + at - as * at;
                    for (int c = 0; c < 3; ++c) {
                        const double cs = s[c] / 255.0, ct = t[c] / 255.0;
                        const double v = (ct * at * (1 - as) + cs * as) / a;
                        t[c] = static_cast<std::uint8_t>(std::clamp(v * 255.0, 0.0, 255.0));
                    }
                    t[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0, 0.0, 255.0));
                }
            }
        }
        return tile;
    }
    // The larger factor makes the picture cover the cell, and the excess is cut evenly from both
    // sides. The 400 x 200 picture in a 100 x 100 cell becomes 200 x 100 and loses 50 columns left
    // and right.
    const float f = std::max(fw, fh);
    const std::uint32_t nw = scaled_side(p, f), nh = scaled_side(q, f);
    RgbaPicture scaled = resample_rgba(picture, nw, nh, codec::ResampleFilter::CatmullRom);
    // Rounding can leave a side short of the cell. The crop below needs both sides at least as
    // large, or its offsets would wrap and the rows would be read out of bounds.
    if (nw < cw || nh < ch)
        scaled = resample_rgba(scaled, std::max(nw, cw), std::max(nh, ch), codec::ResampleFilter::Triangle);
    const std::uint32_t left = (scaled.width - cw) / 2, top = (scaled.height - ch) / 2;
    RgbaPicture tile{cw, ch, std::vector<std::uint8_t>(std::size_t{cw} * ch * 4)};
    for (std::uint32_t y = 0; y < ch; ++y) {
        const auto from = scaled.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{top + y} * scaled.width + left) * 4);
        std::copy(from, from + static_cast<std::ptrdiff_t>(std::size_t{cw} * 4),
                  tile.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * cw * 4));
    }
    return tile;
}

// The tile must be exactly cell.w x cell.h, since its pixels are indexed with the cell's width.
void draw_tile(RgbaPicture& canvas, const RgbaPicture& tile, const CollageCell& cell, std::uint32_t corners) {
    const std::uint32_t cw = cell.w, ch = cell.h;
    // The radius is held to half the shorter side, which keeps the lower bound of the clamps below
    // from passing the upper one.
    const double rc = std::min<double>(corners, std::min(cw, ch) / 2);
    for (std::uint32_t y = 0; y < ch; ++y) {
        // Added in 64 bits, as a cell's position plus an offset may not fit in 32. Later rows lie
        // further out still, so the loop can end here.
        const u64 cy = u64{cell.y} + y;
        if (cy >= canvas.height) break;
        for (std::uint32_t x = 0; x < cw; ++x) {
            const u64 cx = u64{cell.x} + x;
            if (cx >= canvas.width) break;
            double k = 1.0;
            if (rc > 0) {
                const double px = x + 0.5, py = y + 0.5;
                // The clamp finds the nearest point of the rectangle inset by rc, so the distance
                // is zero except near the corners, and the 0.5 softens the arc over about one
                // pixel. With rc 10, pixel (0, 0) is 13.4 away and gets 0, pixel (2, 3) is 9.92
                // away and gets 0.58, and pixel (3, 3) is 9.19 away and gets 1.
                const double dx = px - std::clamp(px, rc, cw - rc);
                const double dy = py - std::clamp(py, rc, ch - rc);
                k = std::clamp(rc - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            }
            const std::uint8_t* t = &tile.pixels[(std::size_t{y} * cw + x) * 4];
            // Corner coverage and tile alpha combine into one weight. Only the three colour
            // channels are mixed; the canvas keeps the alpha of its background.
            const double w = k * (t[3] / 255.0);
            std::uint8_t* c = &canvas.pixels[(cy * canvas.width + cx) * 4];
            for (int i = 0; i < 3; ++i) c[i] = round_byte(c[i] * (1 - w) + t[i] * w);
        }
    }
}

}  // namespace

// Gives exactly one cell per picture, in picture order, so cells[i] belongs to picture i in both
// make_collage functions. A layout value without a case of its own is laid out as a grid.
std::vector<CollageCell> collage_cells(std::size_t count, const CollageSpec& spec) {
    std::vector<CollageCell> cells;
    if (count == 0) return cells;
    const u64 n = count, s = spec.spacing;
    // A zero side counts as 1, matching the canvas that make_collage creates.
    const u64 W = std::max(spec.width, 1u), H = std::max(spec.height, 1u);
    switch (spec.layout) {
    case 1: {  // row
        const u64 avail = sub0(W, s * (n + 1));
        for (u64 i = 0; i < n; ++i) {
            const Part p = split_part(avail, s, n, i);
            cells.push_back({p.start, narrow(s), p.length, narrow(std::max<u64>(sub0(H, 2 * s), 1))});
        }
        break;
    }
    case 2: {  // column
        const u64 avail = sub0(H, s * (n + 1));
        for (u64 i = 0; i < n; ++i) {
            const Part p = split_part(avail, s, n, i);
            cells.push_back({narrow(s), p.start, narrow(std::max<u64>(sub0(W, 2 * s), 1)), p.length});
        }
        break;
    }
    case 3: {  // featured
        const std::uint32_t full_h = narrow(std::max<u64>(sub0(H, 2 * s), 1));
        if (n == 1) {
            cells.push_back({narrow(s), narrow(s), narrow(std::max<u64>(sub0(W, 2 * s), 1)), full_h});
            break;
        }
        // Three gaps go across: left, middle and right. The first picture takes two thirds of what
        // remains: for W 630 and s 10 it is 400 wide, and the others start at 420 and are 200
        // wide, ending 10 short of the edge.
        const u64 big = 2 * sub0(W, 3 * s) / 3;
        cells.push_back({narrow(s), narrow(s), narrow(big), full_h});
        const u64 x = 2 * s + big;
        const std::uint32_t w = narrow(std::max<u64>(sub0(W, 3 * s + big), 1));
        // The n - 1 stacked parts have n gaps between and around them.
        const u64 avail = sub0(H, s * n);
        for (u64 i = 0; i < n - 1; ++i) {
            const Part p = split_part(avail, s, n - 1, i);
            cells.push_back({narrow(x), p.start, w, p.length});
        }
        break;
    }
    default: {  // grid
        // No more columns than pictures, and at least one, so the divisions by c are valid.
        const u64 c = std::clamp<u64>(spec.columns, 1, n);
        // Rounded up: 5 pictures in 3 columns need 2 rows, and picture 4 lands in column 1 of row
        // 1. Places left over in the last row show the background.
        const u64 r = (n + c - 1) / c;
        const u64 avail_w = sub0(W, s * (c + 1)), avail_h = sub0(H, s * (r + 1));
        for (u64 j = 0; j < n; ++j) {
            const Part col = split_part(avail_w, s, c, j % c);
            const Part row = split_part(avail_h, s, r, j / c);
            cells.push_back({col.start, row.start, col.length, row.length});
        }
        break;
    }
    }
    return cells;
}

RgbaPicture make_collage(std::span<const RgbaPicture> pictures, const CollageSpec& spec) {
    RgbaPicture canvas = filled(std::max(spec.width, 1u), std::max(spec.height, 1u), spec.background);
    const std::vector<CollageCell> cells = collage_cells(pictures.size(), spec);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CollageCell& cell = cells[i];
        // Cells widened to one pixel can start beyond the canvas; skipping them here saves the
        // resampling.
        if (cell.x >= canvas.width || cell.y >= canvas.height) continue;
        const RgbaPicture tile = make_tile(pictures[i], cell.w, cell.h, spec);
        draw_tile(canvas, tile, cell, spec.corners);
    }
    return canvas;
}

// Fetches the pictures one by one in index order, so that only one source needs to be held at a
// time. The first one that is missing ends the work and the partial canvas is dropped.
std::optional<RgbaPicture> make_collage(std::size_t count,
                                        const std::function<std::optional<RgbaPicture>(std::size_t)>& picture_at,
                                        const CollageSpec& spec) {
    RgbaPicture canvas = filled(std::max(spec.width, 1u), std::max(spec.height, 1u), spec.background);
    const std::vector<CollageCell> cells = collage_cells(count, spec);
    for (std::size_t i = 0; i < count; ++i) {
        // Asked for before the cell is checked, so a missing picture fails the collage even if its
        // cell would not be visible.
        std::optional<RgbaPicture> picture = picture_at(i);
        if (!picture) return std::nullopt;
        if (i >= cells.size()) continue;
        const CollageCell& cell = cells[i];
        if (cell.x >= canvas.width || cell.y >= canvas.height) continue;
        RgbaPicture tile = make_tile(*picture, cell.w, cell.h, spec);
        // The source is no longer needed once the tile exists, so its memory is released before
        // drawing.
        picture.reset();
        draw_tile(canvas, tile, cell, spec.corners);
    }
    return canvas;
}

}  // namespace quintavel::imaging
