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
    const RgbaPicture scaled = resample_rgba(source, nw, nh, codec::ResampleFilter::Triangle);
    const std::uint32_t left = (nw - cw) / 2, top = (nh - ch) / 2;
    for (std::uint32_t y = 0; y < ch; ++y) {
        std::copy_n(scaled.pixels.data() + 4 * (std::size_t{top + y} * nw + left), 4 * std::size_t{cw},
                    canvas.pixels.data() + 4 * std::size_t{y} * cw);
    }
    const std::size_t n = std::size_t{cw} * ch;
    if (blur > 0) {
        std::vector<float> plane(n);
        for (int k = 0; k < 3; ++k) {
            for (std::size_t i = 0; i < n; ++i) plane[i] = canvas.pixels[4 * i + k];
            const std::vector<float> blurred = box_blur_plane(plane, cw, ch, blur);
            for (std::size_t i = 0; i < n; ++i) canvas.pixels[4 * i + k] = to_byte(blurred[i]);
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
        std::vector<float> mask(std::size_t{canvas.width} * canvas.height, 0.0f);
        const std::uint64_t drop = style.shadow / 3;
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint64_t cy = std::uint64_t{g.top} + drop + y;
            if (cy >= canvas.height) break;
            float* row = mask.data() + cy * canvas.width + g.left;
            for (std::uint32_t x = 0; x < w; ++x) row[x] = coverage(x, y);
        }
        mask = box_blur_plane(mask, canvas.width, canvas.height, std::max<std::uint32_t>(style.shadow / 2, 1));
        parallel_ranges(canvas.height, row_grain(canvas.width), [&](std::size_t y0, std::size_t y1) {
            for (std::size_t i = y0 * canvas.width; i < y1 * canvas.width; ++i) {
                const float f = 1.0f - 0.45f * mask[i];
                std::uint8_t* p = canvas.pixels.data() + 4 * i;
                for (int k = 0; k < 3; ++k) p[k] = to_byte(static_cast<float>(p[k]) * f);
            }
        });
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
