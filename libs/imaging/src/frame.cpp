// The picture on a larger canvas. Each step is one pass over the canvas, row by row on all cores.
#include "quintavel/imaging/frame.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quintavel/codec/codec.hpp"
#include "quintavel/imaging/adjust.hpp"
#include "quintavel/imaging/parallel.hpp"
#include "quintavel/imaging/resample.hpp"

namespace quintavel::imaging {

namespace {

constexpr std::size_t GRAIN_PIXELS = 1 << 16;

std::size_t row_grain(std::uint32_t width) {
    return std::max<std::size_t>(1, GRAIN_PIXELS / std::max<std::uint32_t>(width, 1));
}

std::uint32_t round_to_u32(double v) {
    if (!(v > 0.0)) return 0;
    v = std::round(v);
    return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(v);
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

void fill_solid(RgbaPicture& canvas, const FrameBackground::Solid& c) {
    parallel_ranges(canvas.height, row_grain(canvas.width), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t i = y0 * canvas.width; i < y1 * canvas.width; ++i) {
            std::uint8_t* p = canvas.pixels.data() + 4 * i;
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    });
}

void fill_gradient(RgbaPicture& canvas, const FrameBackground::Gradient& gradient) {
    std::vector<std::array<std::uint8_t, 4>> stops = gradient.stops;
    if (stops.empty()) stops.push_back({255, 255, 255, 255});
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(stops.size(), 0xFFFFFFFFu));
    const std::uint64_t span = std::uint64_t{canvas.width} + canvas.height;
    const float divisor = span == 0 ? 1.0f : static_cast<float>(span);
    const float steps = static_cast<float>(n - 1);
    parallel_ranges(canvas.height, row_grain(canvas.width), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = 0; x < canvas.width; ++x) {
                const float f = static_cast<float>(std::uint64_t{x} + y) / divisor * steps;
                const auto i = static_cast<std::uint32_t>(std::min(std::floor(f), steps));
                const std::uint32_t j = std::min(i + 1, n - 1);
                const float u = f - static_cast<float>(i);
                std::uint8_t* p = canvas.pixels.data() + 4 * (y * canvas.width + x);
                for (int k = 0; k < 3; ++k) {
                    p[k] = to_byte(static_cast<float>(stops[j][k]) * u + static_cast<float>(stops[i][k]) * (1.0f - u));
                }
                p[3] = 255;
            }
        }
    });
}

// The background picture scaled to cover the canvas, its middle part, blurred.
void fill_image(RgbaPicture& canvas, RgbaPicture source, std::uint32_t blur) {
    const std::uint32_t cw = canvas.width, ch = canvas.height;
    if (source.width == 0 || source.height == 0) {
        fill_solid(canvas, {255, 255, 255});
        return;
    }
    // A source far wider (or taller) than the canvas's shape: only its middle can show, so that
    // part alone is scaled (the full scaled copy could be enormous).
    for (int pass = 0; pass < 2; ++pass) {
        const double s = std::max(double(cw) / source.width, double(ch) / source.height);
        const double need_w = std::ceil(cw / s) + 4, need_h = std::ceil(ch / s) + 4;
        if (need_w * 2 < source.width) {
            const auto w = static_cast<std::uint32_t>(need_w);
            source = codec::to_rgba8(codec::crop_picture(codec::from_rgba8(std::move(source)), (source.width - w) / 2, 0,
                                                         w, source.height));
        } else if (need_h * 2 < source.height) {
            const auto h = static_cast<std::uint32_t>(need_h);
            source = codec::to_rgba8(codec::crop_picture(codec::from_rgba8(std::move(source)), 0,
                                                         (source.height - h) / 2, source.width, h));
        }
    }
    const double s = std::max(double(cw) / source.width, double(ch) / source.height);
    const std::uint32_t nw = std::max(round_to_u32(std::ceil(source.width * s)), cw);
    const std::uint32_t nh = std::max(round_to_u32(std::ceil(source.height * s)), ch);
    {
        // Freed before the blur, which needs room of its own.
        const RgbaPicture scaled = resample_rgba(source, nw, nh, codec::ResampleFilter::Triangle);
        source = RgbaPicture{};
        const std::uint32_t left = (nw - cw) / 2, top = (nh - ch) / 2;
        for (std::uint32_t y = 0; y < ch; ++y) {
            std::copy_n(scaled.pixels.data() + 4 * (std::size_t{top + y} * nw + left), 4 * std::size_t{cw},
                        canvas.pixels.data() + 4 * std::size_t{y} * cw);
        }
    }
    const std::size_t n = std::size_t{cw} * ch;
    if (blur > 0) {
        std::vector<float> plane(n);
        for (int k = 0; k < 3; ++k) {
            for (std::size_t i = 0; i < n; ++i) plane[i] = canvas.pixels[4 * i + k];
            box_blur_plane_in_place(plane, cw, ch, blur);
            for (std::size_t i = 0; i < n; ++i) canvas.pixels[4 * i + k] = to_byte(plane[i]);
        }
    }
    for (std::size_t i = 0; i < n; ++i) canvas.pixels[4 * i + 3] = 255;
}

// Coverage of the picture's pixel by its rounded rectangle (1 everywhere without corners).
struct Coverage {
    std::uint32_t w, h;
    float rc;
    float operator()(std::uint32_t x, std::uint32_t y) const {
        if (rc == 0.0f) return 1.0f;
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        const float dx = px - std::clamp(px, rc, static_cast<float>(w) - rc);
        const float dy = py - std::clamp(py, rc, static_cast<float>(h) - rc);
        return std::clamp(rc - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
    }
};

// One box blur of radius r along a row of n values, the ends repeated: the sums and their order
// as in the plane blur, so that the results agree with it.
void box_row(const float* in, float* out, std::size_t n, std::uint32_t r) {
    const double count = 2.0 * r + 1.0;
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    double sum = 0.0;
    for (std::int64_t k = -static_cast<std::int64_t>(r); k <= static_cast<std::int64_t>(r); ++k) {
        sum += in[std::clamp<std::int64_t>(k, 0, last)];
    }
    for (std::int64_t x = 0; x <= last; ++x) {
        out[x] = static_cast<float>(sum / count);
        sum += in[std::min<std::int64_t>(x + r + 1, last)];
        sum -= in[std::max<std::int64_t>(x - r, 0)];
    }
}

// The same down `cols` columns of n rows, `stride` values from one row to the next.
void box_columns(const float* in, float* out, std::size_t cols, std::size_t stride, std::size_t n, std::uint32_t r,
                 std::vector<double>& sums) {
    const double count = 2.0 * r + 1.0;
    const std::int64_t last = static_cast<std::int64_t>(n) - 1;
    std::fill_n(sums.begin(), cols, 0.0);
    for (std::int64_t k = -static_cast<std::int64_t>(r); k <= static_cast<std::int64_t>(r); ++k) {
        const float* s = in + std::size_t(std::clamp<std::int64_t>(k, 0, last)) * stride;
        for (std::size_t i = 0; i < cols; ++i) sums[i] += s[i];
    }
    for (std::int64_t y = 0; y <= last; ++y) {
        float* o = out + std::size_t(y) * stride;
        for (std::size_t i = 0; i < cols; ++i) o[i] = static_cast<float>(sums[i] / count);
        const float* enter = in + std::size_t(std::min<std::int64_t>(y + r + 1, last)) * stride;
        const float* leave = in + std::size_t(std::max<std::int64_t>(y - r, 0)) * stride;
        for (std::size_t i = 0; i < cols; ++i) sums[i] += enter[i] - double{leave[i]};
    }
}

// The drop shadow: the picture's shape moved down by a third of `size`, blurred three times with
// a box of radius size / 2 across and three times down (the two directions do not affect each
// other), and the canvas darkened by up to 45% under it. The shape's rows are all alike but for
// those through its rounded corners (and a row at the bottom is the same as its mirror at the
// top), so only those few rows are blurred across; the blur down then runs over strips of
// columns. No canvas-sized plane is needed.
void draw_shadow(RgbaPicture& canvas, const FrameGeometry& g, const Coverage& coverage, std::uint32_t size) {
    const std::uint32_t cw = canvas.width, ch = canvas.height, w = coverage.w, h = coverage.h;
    const std::uint32_t r = std::max<std::uint32_t>(size / 2, 1);
    const std::uint64_t first = std::uint64_t{g.top} + size / 3;  // the canvas row of the shape's row 0

    // Row y of the shape is like row min(y, h - 1 - y); rows that miss the corners are all alike.
    auto plain_row = [&](std::uint32_t y) {
        const float py = static_cast<float>(y) + 0.5f;
        return py == std::clamp(py, coverage.rc, static_cast<float>(h) - coverage.rc);
    };
    std::uint32_t corner_rows = 0;  // rows 0 .. corner_rows - 1 (and their mirrors) differ
    while (corner_rows < (h + 1) / 2 && !plain_row(corner_rows)) ++corner_rows;
    const std::uint32_t kinds = corner_rows + 1;  // the corner rows, then the plain row
    auto kind_of = [&](std::uint32_t y) -> std::uint32_t {
        const std::uint32_t m = std::min(y, h - 1 - y);
        return m < corner_rows ? m : corner_rows;
    };
    std::vector<float> rows(std::size_t{kinds} * cw, 0.0f);
    if (h > 0) {
        parallel_ranges(kinds, 1, [&](std::size_t k0, std::size_t k1) {
            std::vector<float> other(cw);
            for (std::size_t k = k0; k < k1; ++k) {
                float* row = rows.data() + k * cw;
                const auto y = static_cast<std::uint32_t>(k < corner_rows ? k : std::min<std::uint32_t>(corner_rows, h - 1));
                for (std::uint32_t x = 0; x < w && std::uint64_t{g.left} + x < cw; ++x) row[g.left + x] = coverage(x, y);
                for (int round = 0; round < 3; ++round) {
                    box_row(row, other.data(), cw, r);
                    std::copy(other.begin(), other.end(), row);
                }
            }
        });
    }

    constexpr std::size_t STRIP = 64;
    const std::size_t strips = (std::size_t{cw} + STRIP - 1) / STRIP;
    parallel_ranges(strips, 1, [&](std::size_t s0, std::size_t s1) {
        std::vector<float> a(std::size_t{ch} * STRIP), b(std::size_t{ch} * STRIP);
        std::vector<double> sums(STRIP);
        for (std::size_t s = s0; s < s1; ++s) {
            const std::size_t x0 = s * STRIP, cols = std::min<std::size_t>(STRIP, cw - x0);
            for (std::uint32_t cy = 0; cy < ch; ++cy) {
                float* line = a.data() + std::size_t{cy} * STRIP;
                const bool inside = h > 0 && cy >= first && cy - first < h;
                if (!inside) {
                    std::fill_n(line, cols, 0.0f);
                    continue;
                }
                const float* row = rows.data() + std::size_t{kind_of(static_cast<std::uint32_t>(cy - first))} * cw + x0;
                std::copy_n(row, cols, line);
            }
            for (int round = 0; round < 3; ++round) {
                box_columns(a.data(), b.data(), cols, STRIP, ch, r, sums);
                a.swap(b);
            }
            for (std::uint32_t cy = 0; cy < ch; ++cy) {
                const float* line = a.data() + std::size_t{cy} * STRIP;
                std::uint8_t* p = canvas.pixels.data() + 4 * (std::size_t{cy} * cw + x0);
                for (std::size_t i = 0; i < cols; ++i, p += 4) {
                    const float f = 1.0f - 0.45f * line[i];
                    for (int k = 0; k < 3; ++k) p[k] = to_byte(static_cast<float>(p[k]) * f);
                }
            }
        }
    });
}

}  // namespace

FrameGeometry frame_geometry(std::uint32_t width, std::uint32_t height, const FrameStyle& style) {
    const std::uint64_t pad2 = 2 * std::uint64_t{style.padding};
    auto cw = static_cast<std::uint32_t>(std::min<std::uint64_t>(width + pad2, 0xFFFFFFFFu));
    auto ch = static_cast<std::uint32_t>(std::min<std::uint64_t>(height + pad2, 0xFFFFFFFFu));
    if (style.ratio && *style.ratio > 0.0f) {
        const float r = *style.ratio;
        if (r > static_cast<float>(cw) / static_cast<float>(ch)) {
            cw = round_to_u32(r * static_cast<float>(ch));
        } else {
            ch = round_to_u32(static_cast<float>(cw) / r);
        }
    }
    return FrameGeometry{cw, ch, (cw - width) / 2, (ch - height) / 2};
}

RgbaPicture frame_picture(const RgbaPicture& picture, const FrameStyle& style) {
    const std::uint32_t w = picture.width, h = picture.height;
    const FrameGeometry g = frame_geometry(w, h, style);
    RgbaPicture canvas{g.width, g.height, std::vector<std::uint8_t>(std::size_t{g.width} * g.height * 4)};

    if (const auto* solid = std::get_if<FrameBackground::Solid>(&style.background.kind)) {
        fill_solid(canvas, *solid);
    } else if (const auto* gradient = std::get_if<FrameBackground::Gradient>(&style.background.kind)) {
        fill_gradient(canvas, *gradient);
    } else {
        fill_image(canvas, std::get<FrameBackground::Image>(style.background.kind).picture, style.blur);
    }

    const Coverage coverage{w, h, static_cast<float>(std::min(style.corners, std::min(w, h) / 2))};
    if (style.shadow > 0 && canvas.width > 0 && canvas.height > 0) {
        draw_shadow(canvas, g, coverage, style.shadow);
    }

    parallel_ranges(h, row_grain(w), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            const std::uint8_t* src = picture.pixels.data() + 4 * y * w;
            std::uint8_t* dst = canvas.pixels.data() + 4 * ((g.top + y) * canvas.width + g.left);
            for (std::uint32_t x = 0; x < w; ++x, src += 4, dst += 4) {
                const float k = coverage(x, static_cast<std::uint32_t>(y));
                if (!(k > 0.0f)) continue;
                const float a = k * (static_cast<float>(src[3]) / 255.0f);
                for (int c = 0; c < 3; ++c) {
                    dst[c] = to_byte(static_cast<float>(dst[c]) * (1.0f - a) + static_cast<float>(src[c]) * a);
                }
            }
        }
    });
    return canvas;
}

}  // namespace quintavel::imaging
