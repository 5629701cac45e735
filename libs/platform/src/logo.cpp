// The logo: an amber rounded square holding a white wheel of three sectors (convert, tools,
// actions) around a hub, with the tail of a Q through the gap at the lower right. Drawn with
// 4 x 4 samples per pixel so the edges are smooth.
#include "quintavel/platform/logo.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quintavel::platform {

namespace {

constexpr int SAMPLES = 4;

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Inside the rounded square from 12 to 244 with corners of radius 52.
bool in_tile(double x, double y) {
    constexpr double lo = 12, hi = 244, radius = 52;
    if (x < lo || x > hi || y < lo || y > hi) return false;
    const double dx = std::max({lo + radius - x, 0.0, x - (hi - radius)});
    const double dy = std::max({lo + radius - y, 0.0, y - (hi - radius)});
    return dx * dx + dy * dy <= radius * radius;
}

// The wheel: three ring sectors of 100 degrees between radius 60 and 94, with gaps of 20
// degrees centred at 45, 165 and 285 degrees (clockwise from the right, y down).
bool in_wheel(double x, double y) {
    const double dx = x - 128, dy = y - 128;
    const double r = std::hypot(dx, dy);
    if (r < 60 || r > 94) return false;
    double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
    if (angle < 0) angle += 360;
    for (double gap : {45.0, 165.0, 285.0}) {
        double d = std::fabs(angle - gap);
        d = std::min(d, 360 - d);
        // The gap widens slightly outward so the sectors read as separate pieces.
        if (d < 10 + (r - 60) * 0.05) return false;
    }
    return true;
}

bool in_hub(double x, double y) { return std::hypot(x - 128, y - 128) <= 30; }

// The tail: a round-ended bar along the diagonal through the lower-right gap.
bool in_tail(double x, double y) {
    const double ax = 158, ay = 158, bx = 210, by = 210, half_width = 11;
    const double vx = bx - ax, vy = by - ay;
    const double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(x - (ax + t * vx), y - (ay + t * vy)) <= half_width;
}

Rgba sample(double x, double y) {
    if (!in_tile(x, y)) return {};
    if (in_wheel(x, y) || in_hub(x, y) || in_tail(x, y)) return {255, 255, 255, 1};
    // Amber at the top left to orange at the bottom right.
    const double t = std::clamp((x + y - 24) / (2 * 232.0), 0.0, 1.0);
    return {255, 196 - 88 * t, 0 + 24 * t, 1};
}

LogoPixels draw_logo() {
    LogoPixels logo{LOGO_SIDE, LOGO_SIDE, std::vector<std::uint8_t>(std::size_t{LOGO_SIDE} * LOGO_SIDE * 4)};
    for (std::uint32_t py = 0; py < LOGO_SIDE; ++py) {
        for (std::uint32_t px = 0; px < LOGO_SIDE; ++px) {
            Rgba sum;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    const Rgba s = sample(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES);
                    sum.r += s.r * s.a, sum.g += s.g * s.a, sum.b += s.b * s.a, sum.a += s.a;
                }
            }
            std::uint8_t* out = &logo.pixels[(std::size_t{py} * LOGO_SIDE + px) * 4];
            if (sum.a > 0) {
                out[0] = static_cast<std::uint8_t>(std::lround(sum.r / sum.a));
                out[1] = static_cast<std::uint8_t>(std::lround(sum.g / sum.a));
                out[2] = static_cast<std::uint8_t>(std::lround(sum.b / sum.a));
            }
            out[3] = static_cast<std::uint8_t>(std::lround(255 * sum.a / (SAMPLES * SAMPLES)));
        }
    }
    return logo;
}

std::uint8_t round_byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0)); }

}  // namespace

const LogoPixels& decode_logo() {
    static const LogoPixels logo = draw_logo();
    return logo;
}

std::vector<std::uint8_t> logo_icon(std::uint32_t size) {
    const LogoPixels& logo = decode_logo();
    const std::uint32_t w = logo.width;
    std::vector<std::uint8_t> out(std::size_t{size} * size * 4);
    if (size == 0) return out;
    const float s = static_cast<float>(w) / static_cast<float>(size);
    auto range = [&](std::uint32_t i) {
        const auto lo = static_cast<std::uint32_t>(std::floor(static_cast<float>(i) * s));
        const auto hi = std::min(static_cast<std::uint32_t>(std::ceil(static_cast<float>(i + 1) * s)), w);
        return std::pair{lo, std::max(lo + 1, hi)};
    };
    for (std::uint32_t y = 0; y < size; ++y) {
        const auto [y0, y1] = range(y);
        for (std::uint32_t x = 0; x < size; ++x) {
            const auto [x0, x1] = range(x);
            double a = 0, r = 0, g = 0, b = 0;
            std::uint64_t n = 0;
            for (std::uint32_t sy = y0; sy < y1; ++sy) {
                for (std::uint32_t sx = x0; sx < x1; ++sx) {
                    const std::uint8_t* p =
                        &logo.pixels[(std::size_t{std::min(sy, w - 1)} * w + std::min(sx, w - 1)) * 4];
                    a += p[3], r += static_cast<double>(p[0]) * p[3], g += static_cast<double>(p[1]) * p[3], b += static_cast<double>(p[2]) * p[3];
                    ++n;
                }
            }
            std::uint8_t* o = &out[(std::size_t{y} * size + x) * 4];
            if (a > 0) o[0] = round_byte(r / a), o[1] = round_byte(g / a), o[2] = round_byte(b / a);
            o[3] = round_byte(a / static_cast<double>(n));
        }
    }
    return out;
}

}  // namespace quintavel::platform
