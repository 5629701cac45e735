// The photo sliders. Every pass works row by row (blurs also column block by column block) on
// all cores; each row or column is computed the same way whichever thread takes it.
#include "quintavel/imaging/adjust.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "quintavel/imaging/parallel.hpp"

namespace quintavel::imaging {

namespace {

// Applies the photo sliders to 8-bit pixels, working on each channel as a float where 0 to 1 spans
// the byte range. Dehaze comes first, then the tone curve of each channel, the colour step of each
// pixel, noise reduction, clarity, sharpness and grain, and only the last pass rounds back to
// bytes. When no active slider needs neighbouring pixels, a single pass goes straight from input
// to output; otherwise a float buffer of the whole picture carries the values between steps. Both
// public entry points deal with neutral or unusable input themselves, then share the same pixel
// routine.
constexpr std::size_t ROW_GRAIN_PIXELS = 1 << 16;  // about this many pixels per work item

// Rows per work item, never 0 even for rows wider than the grain: a width of 4000 gives 65536 /
// 4000 = 16 rows, a width of 100000 gives 1.
std::size_t row_grain(std::uint32_t width) {
    return std::max<std::size_t>(1, ROW_GRAIN_PIXELS / std::max<std::uint32_t>(width, 1));
}

// A NaN fails the first comparison and becomes 0, so to_byte never converts a NaN to an integer.
float clamp01(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
float luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// s(v) of the ±100 sliders; a NaN acts as 0.
float signed_unit(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -100.0f, 100.0f) / 100.0f; }
// p(v) of the three effect sliders, for v > 0.
float effect_unit(float v) { return std::min(v, 100.0f) / 100.0f; }

// A slider missing from this list would have no effect when it is the only one set, because both
// entry points stop early on true. Negative zero counts as zero.
bool all_zero(const Adjustments& a) {
    const std::array<float, 18> v = {a.exposure,  a.brightness, a.contrast,   a.highlights,      a.shadows, a.whites,
                                     a.blacks,    a.gamma,      a.temperature, a.tint,          a.saturation,
                                     a.vibrance,  a.hue,        a.clarity,    a.sharpness,       a.noise_reduction,
                                     a.grain,     a.dehaze};
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// Needs w of at least 1, and in and out must not overlap, because samples left of x are still read
// after their outputs are written. With r = 1 and the row 3, 6, 9 the sum starts as 3 + 3 + 6 = 12
// (output 4), then becomes 12 + 9 - 3 = 18 (output 6) and 18 + 9 - 3 = 24 (output 8).
void blur_rows(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    const double n = 2.0 * r + 1.0;
    const std::int64_t last = static_cast<std::int64_t>(w) - 1;
    parallel_ranges(h, row_grain(w), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            const float* s = in + y * w;
            float* o = out + y * w;
            // The sum is a double so that repeated adding and subtracting gathers little rounding
            // error, and it starts afresh on each row so that the split into ranges cannot change
            // a result.
            double sum = 0.0;
            for (std::int64_t k = -static_cast<std::int64_t>(r); k <= static_cast<std::int64_t>(r); ++k) {
                sum += s[std::clamp<std::int64_t>(k, 0, last)];
            }
            for (std::int64_t x = 0; x <= last; ++x) {
                o[x] = static_cast<float>(sum / n);
                sum += s[std::min<std::int64_t>(x + r + 1, last)];
                sum -= s[std::max<std::int64_t>(x - r, 0)];
            }
        }
    });
}

// Keeps one running sum per column and advances a block of columns together, so memory is read
// along rows instead of jumping a full row per sample. A width of 1300 makes 3 blocks, the last
// with 276 columns. As in blur_rows, in and out must be separate and h at least 1.
void blur_columns(const float* in, float* out, std::uint32_t w, std::uint32_t h, std::uint32_t r) {
    constexpr std::size_t BLOCK = 512;
    const double n = 2.0 * r + 1.0;
    const std::int64_t last = static_cast<std::int64_t>(h) - 1;
    const std::size_t blocks = (std::size_t{w} + BLOCK - 1) / BLOCK;
    parallel_ranges(blocks, 1, [&](std::size_t b0, std::size_t b1) {
        std::vector<double> sums(BLOCK);
        for (std::size_t b = b0; b < b1; ++b) {
            const std::size_t x0 = b * BLOCK;
            const std::size_t cols = std::min<std::size_t>(BLOCK, w - x0);
            // One range can cover several blocks with the same sums, so what the previous block
            // left must be cleared.
            std::fill(sums.begin(), sums.end(), 0.0);
            for (std::int64_t k = -static_cast<std::int64_t>(r); k <= static_cast<std::int64_t>(r); ++k) {
                const float* s = in + std::size_t(std::clamp<std::int64_t>(k, 0, last)) * w + x0;
                for (std::size_t i = 0; i < cols; ++i) sums[i] += s[i];
            }
            for (std::int64_t y = 0; y <= last; ++y) {
                float* o = out + std::size_t(y) * w + x0;
                for (std::size_t i = 0; i < cols; ++i) o[i] = static_cast<float>(sums[i] / n);
                const float* enter = in + std::size_t(std::min<std::int64_t>(y + r + 1, last)) * w + x0;
                const float* leave = in + std::size_t(std::max<std::int64_t>(y - r, 0)) * w + x0;
                for (std::size_t i = 0; i < cols; ++i) sums[i] += enter[i] - double{leave[i]};
            }
        }
    });
}

// Linear light from an sRGB value, and back (no upper clamp).
float to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float to_srgb(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 0.41666666f) - 0.055f; }

// Turns the sliders into constants once, so the per-pixel methods only do arithmetic. It is not
// changed after construction, which lets all threads share one object. Call channel for all three
// channels before colour, which needs the finished pixel.
struct Tone {
    std::array<float, 3> gain{};
    float k0 = 0, q = 1, power = 1, cf = 1, hl = 0, sh = 0, sat = 1, vib = 0;
    bool hue = false;
    float ha = 1, hb = 0, hc = 0;

    explicit Tone(const Adjustments& a) {
        // The NaN test is needed because clamp passes a NaN through, and it would then spread to
        // every gain.
        const float exposure = std::isnan(a.exposure) ? 0.0f : std::clamp(a.exposure, -3.0f, 3.0f);
        const float e = std::exp2(exposure);
        const float t = signed_unit(a.temperature) * 0.25f;
        // Temperature 100 gives t = 0.25, so red is multiplied by 1.25 and blue by 0.75; tint 100
        // multiplies green by 0.8. All gains stay positive.
        gain = {(1.0f + t) * e, (1.0f - 0.2f * signed_unit(a.tint)) * e, (1.0f - t) * e};
        k0 = -0.1f * signed_unit(a.blacks);
        // Channel maps k0 to 0 and k0 + q to 1. Whites at 100 alone gives q = 0.85, so 0.85
        // already reaches full white; blacks at 100 alone gives k0 = -0.1 and q = 1.1, which lifts
        // black to about 0.09 and leaves 1 at 1. The slider ranges keep q between 0.75 and 1.25.
        q = std::max(1.0f - 0.15f * signed_unit(a.whites) - k0, 0.05f);
        // Both sliders feed one exponent, and a positive value brightens: gamma 100 alone gives
        // 0.5, which turns 0.25 into 0.5.
        power = std::exp2(-0.8f * signed_unit(a.brightness)) * std::exp2(-signed_unit(a.gamma));
        cf = 1.0f + signed_unit(a.contrast);
        hl = 0.35f * signed_unit(a.highlights);
        sh = 0.35f * signed_unit(a.shadows);
        sat = 1.0f + signed_unit(a.saturation);
        vib = signed_unit(a.vibrance);
        if (a.hue != 0.0f && !std::isnan(a.hue)) {
            hue = true;
            const float h = std::clamp(a.hue, -180.0f, 180.0f) * 0.017453292f;
            const float cs = std::cos(h), sn = std::sin(h);
            // The three distinct entries of the matrix for a rotation about the axis R = G = B;
            // 0.57735026 is 1 / sqrt(3). They add up to 1, so grays stay put. At 120 degrees they
            // are 0, 1 and 0, which moves red to green, green to blue and blue to red.
            ha = cs + (1.0f - cs) / 3.0f;
            hb = (1.0f - cs) / 3.0f + sn * 0.57735026f;
            hc = (1.0f - cs) / 3.0f - sn * 0.57735026f;
        }
    }

    // Exposure, white balance, levels, curve and contrast of one channel.
    float channel(float c, int k) const {
        // Dehaze can hand over negative values; they are cut to 0 here. Values above 1 are kept,
        // so later steps can still bring them back into range.
        const float x = std::max(to_linear(c) * gain[k], 0.0f);
        c = to_srgb(x);
        c = (c - k0) / q;
        // The black level can push a value below 0, and a fractional power of a negative number
        // would be NaN.
        c = std::pow(std::max(c, 0.0f), power);
        return (c - 0.5f) * cf + 0.5f;
    }

    // Highlights and shadows, hue, saturation and vibrance of one pixel.
    void colour(float& r, float& g, float& b) const {
        const float y = clamp01(luma(r, g, b));
        // Highlights weigh by the square of the luma and shadows by the square of its distance to
        // 1, so each slider fades out towards the other end. The luma is clamped so that
        // out-of-range pixels cannot inflate the weight.
        const float w = y * y * hl + (1.0f - y) * (1.0f - y) * sh;
        // A positive weight adds a share of the distance to 1, so it cannot push a channel past
        // white. Otherwise the channel shrinks in proportion, so black stays black: highlights at
        // -100 turn a white pixel into 0.65.
        if (w > 0.0f) {
            r += (1.0f - std::min(r, 1.0f)) * w;
            g += (1.0f - std::min(g, 1.0f)) * w;
            b += (1.0f - std::min(b, 1.0f)) * w;
        } else {
            r += std::max(r, 0.0f) * w;
            g += std::max(g, 0.0f) * w;
            b += std::max(b, 0.0f) * w;
        }
        if (hue) {
            const float nr = ha * r + hc * g + hb * b;
            const float ng = hb * r + ha * g + hc * b;
            const float nb = hc * r + hb * g + ha * b;
            r = nr;
            g = ng;
            b = nb;
        }
        // Luma is taken again because the steps above change it. The luma weights add up to 1, so
        // scaling the distances from this value keeps the pixel's luma.
        const float yl = luma(r, g, b);
        const float m = std::min(std::max({std::fabs(r - yl), std::fabs(g - yl), std::fabs(b - yl)}), 1.0f);
        // Vibrance counts less the further a channel already lies from luma: at vibrance 100, m =
        // 0.2 gives a factor of 1.96 and m = 0.9 gives 1.12. The floor of 0 stops at gray; a
        // negative factor would flip colours to their opposites.
        const float f = std::max((1.0f - m) * vib * 1.2f + sat, 0.0f);
        r = (r - yl) * f + yl;
        g = (g - yl) * f + yl;
        b = (b - yl) * f + yl;
    }
};

float byte_value(std::uint8_t v) { return static_cast<float>(v) / 255.0f; }

std::uint8_t to_byte(float c) { return static_cast<std::uint8_t>(std::round(clamp01(c) * 255.0f)); }

// The film grain offset of pixel (x, y) before the luma weighting and the strength.
float grain_noise(std::uint32_t x, std::uint32_t y) {
    // Hashes the position with wrapping 32-bit arithmetic and keeps no state, so threads may take
    // rows in any order. The low 16 bits become a value from -0.5 to 0.5.
    std::uint32_t n = (x * 0x9E3779B9u) ^ (y * 0x85EBCA6Bu);
    n ^= n >> 15;
    n *= 0x2C1B3C6Du;
    n ^= n >> 12;
    return static_cast<float>(n & 0xFFFFu) / 65535.0f - 0.5f;
}

void add_grain(float& r, float& g, float& b, std::uint32_t x, std::uint32_t y, float strength) {
    const float yl = clamp01(luma(r, g, b));
    // The weight is 1 at luma 0.5 and 0.4 at black and white, so full strength shifts a midtone by
    // at most 0.08. The same offset goes to all three channels, which leaves their differences
    // alone.
    const float d = (yl * 2.4f * (1.0f - yl) + 0.4f) * grain_noise(x, y) * strength * 0.16f;
    r += d;
    g += d;
    b += d;
}

// Dehaze on the working buffer (step before the tone curve).
void dehaze(std::vector<float>& rgb, std::uint32_t w, std::uint32_t h, float amount) {
    // Estimates the haze from the blurred minimum of each pixel's channels, then stretches colours
    // away from the haze colour or blends them towards it. Needs at least one pixel, because the
    // ranking below takes at least one.
    const std::size_t n = std::size_t{w} * h;
    std::vector<float> dark(n);
    parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) dark[i] = std::min({rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
    });
    // The radius follows the longer side: 2 below 240 pixels, 20 at 1600, and 30 from 2400 up.
    std::uint32_t r = std::max(w, h) / 80;
    if (r < 3) r = 2;
    r = std::min<std::uint32_t>(r, 30);
    const std::vector<float> blurred = box_blur_plane(dark, w, h, r);

    // The atmospheric light: the mean colour of the C pixels with the largest blurred dark channel
    // (those above the C-th largest value first, then equal ones in pixel order).
    const std::size_t count = std::max<std::size_t>(n / 1000, 1);
    // nth_element reorders its input, so it works on a copy; blurred must stay in pixel order for
    // the lookups below.
    std::vector<float> ranked = blurred;
    std::nth_element(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(n - count), ranked.end());
    const float threshold = ranked[n - count];
    std::array<double, 3> light{0, 0, 0};
    std::size_t taken = 0;
    // At most count - 1 values lie above the threshold, so the second loop fills the rest from the
    // equal ones. At least count values reach the threshold, which is why dividing by count gives
    // a true mean. Running both loops on one thread keeps the order of the additions fixed.
    for (std::size_t i = 0; i < n && taken < count; ++i) {
        if (blurred[i] > threshold) {
            for (int k = 0; k < 3; ++k) light[k] += double{rgb[3 * i + k]} / double(count);
            ++taken;
        }
    }
    for (std::size_t i = 0; i < n && taken < count; ++i) {
        if (blurred[i] == threshold) {
            for (int k = 0; k < 3; ++k) light[k] += double{rgb[3 * i + k]} / double(count);
            ++taken;
        }
    }
    const std::array<float, 3> a = {static_cast<float>(light[0]), static_cast<float>(light[1]),
                                    static_cast<float>(light[2])};
    if (amount > 0.0f) {
        // The floor of 0.1 keeps a very dark haze colour from making the division below explode.
        const float m = std::max(std::min({a[0], a[1], a[2]}), 0.1f);
        parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
            for (std::size_t i = i0; i < i1; ++i) {
                // With amount 1, m = 0.8 and a blurred value of 0.4, t is 0.525, and a channel of
                // 0.5 under a haze of 0.8 becomes about 0.23. The floor of 0.15 limits the stretch
                // to under 7 times.
                const float t = std::max(1.0f - blurred[i] * 0.95f * amount / m, 0.15f);
                for (int k = 0; k < 3; ++k) rgb[3 * i + k] = (rgb[3 * i + k] - a[k]) / t + a[k];
            }
        });
    } else {
        // The amount is negative here, so f is positive and at most 0.6: full haze keeps 40
        // percent of each pixel.
        const float f = -0.6f * amount;
        parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
            for (std::size_t i = i0; i < i1; ++i) {
                for (int k = 0; k < 3; ++k) rgb[3 * i + k] = rgb[3 * i + k] * (1.0f - f) + a[k] * f;
            }
        });
    }
}

void reduce_noise(std::vector<float>& rgb, std::uint32_t w, std::uint32_t h, float v) {
    const std::size_t n = std::size_t{w} * h;
    // The radius is 1 for v below 0.5, 2 from there up to 1, and 3 at exactly 1.
    const auto r = static_cast<std::uint32_t>(std::floor(2.0f * v)) + 1;
    const float t = 0.08f * v + 0.02f;
    const float u = 2.0f * t * t;
    std::vector<float> plane(n);
    for (int k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < n; ++i) plane[i] = rgb[3 * i + k];
        const std::vector<float> blurred = box_blur_plane(plane, w, h, r);
        parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
            for (std::size_t i = i0; i < i1; ++i) {
                const float c = plane[i];
                const float d = c - blurred[i];
                // Moves the channel towards its blurred value by a share that drops as the two
                // differ. At v = 1, t is 0.1: a difference of 0.1 is closed by about 61 percent,
                // while one of 0.5, a real edge, is practically untouched. Reading from plane
                // keeps the original value while rgb is overwritten.
                rgb[3 * i + k] = c + v * std::exp(-(d * d) / u) * (blurred[i] - c);
            }
        });
    }
}

}  // namespace

std::vector<float> box_blur_plane(const std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t radius) {
    std::vector<float> a = plane;
    box_blur_plane_in_place(a, width, height, radius);
    return a;
}

void box_blur_plane_in_place(std::vector<float>& plane, std::uint32_t width, std::uint32_t height,
                             std::uint32_t radius) {
    // The size check keeps the blurs inside the buffer, and the zero-side check keeps their last
    // index from being -1.
    if (radius == 0 || width == 0 || height == 0 || plane.size() < std::size_t{width} * height) return;
    std::vector<float> b(plane.size());
    // Three box blurs in a row come close to a Gaussian. Rows go into b and columns back into
    // plane, so each round ends in plane with no swap.
    for (int round = 0; round < 3; ++round) {
        blur_rows(plane.data(), b.data(), width, height, radius);
        blur_columns(b.data(), plane.data(), width, height, radius);
    }
}

// The buffer must hold 3 x width x height floats. Luma and its blur are both finished before any
// pixel changes, so updating in place does not feed altered pixels into their neighbours. A
// negative amount softens instead.
void sharpen_luma(std::vector<float>& rgb, std::uint32_t width, std::uint32_t height, std::uint32_t radius,
                  bool midtone_weighting, float amount) {
    const std::size_t n = std::size_t{width} * height;
    std::vector<float> l(n);
    parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) l[i] = luma(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    });
    const std::vector<float> blurred = box_blur_plane(l, width, height, radius);
    parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) {
            float d = (l[i] - blurred[i]) * amount;
            if (midtone_weighting) {
                const float g = 2.0f * clamp01(l[i]) - 1.0f;
                d *= 1.0f - g * g;
            }
            rgb[3 * i] += d;
            rgb[3 * i + 1] += d;
            rgb[3 * i + 2] += d;
        }
    });
}

namespace {

// The sliders on 8-bit pixels of `ch` bytes (3: RGB, 4: RGBA, alpha kept); `dst` may be `src`.
void adjust_pixels(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t ch, std::uint32_t w, std::uint32_t h,
                   const Adjustments& a) {
    const std::size_t n = std::size_t{w} * h;

    const Tone tone(a);
    // The explicit NaN tests are needed because a NaN compares unequal to 0; the sliders tested
    // with > 0 reject it already.
    const bool hazy = a.dehaze != 0.0f && !std::isnan(a.dehaze);
    const bool smooth = a.noise_reduction > 0.0f;
    const bool clear = a.clarity != 0.0f && !std::isnan(a.clarity);
    const bool sharp = a.sharpness > 0.0f;
    const bool grainy = a.grain > 0.0f;
    const float grain = grainy ? effect_unit(a.grain) : 0.0f;

    // Without dehaze the first tone steps of a channel depend on its byte alone: a table of the
    // 256 results gives exactly what computing them pixel by pixel gives.
    std::array<std::array<float, 256>, 3> table{};
    if (!hazy) {
        for (int k = 0; k < 3; ++k) {
            for (int v = 0; v < 256; ++v) table[k][v] = tone.channel(byte_value(static_cast<std::uint8_t>(v)), k);
        }
    }

    const std::size_t grain_rows = row_grain(w);

    if (!hazy && !smooth && !clear && !sharp) {
        // Every step is per pixel: one pass from the input bytes to the output bytes.
        parallel_ranges(h, grain_rows, [&](std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    const std::size_t i = ch * (y * w + x);
                    // All three colour bytes are read before any is written, which is what allows
                    // dst to be src.
                    float r = table[0][src[i]], g = table[1][src[i + 1]], b = table[2][src[i + 2]];
                    tone.colour(r, g, b);
                    if (grainy) add_grain(r, g, b, x, static_cast<std::uint32_t>(y), grain);
                    dst[i] = to_byte(r);
                    dst[i + 1] = to_byte(g);
                    dst[i + 2] = to_byte(b);
                    if (ch == 4) dst[i + 3] = src[i + 3];
                }
            }
        });
        return;
    }

    std::vector<float> rgb(3 * n);
    parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) {
            for (int k = 0; k < 3; ++k) rgb[3 * i + k] = byte_value(src[ch * i + k]);
        }
    });
    // Must run before the tone steps, and since it makes a channel depend on neighbouring pixels,
    // the byte table cannot be used after it.
    if (hazy) dehaze(rgb, w, h, signed_unit(a.dehaze));
    parallel_ranges(n, ROW_GRAIN_PIXELS, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i) {
            float* p = rgb.data() + 3 * i;
            if (hazy) {
                for (int k = 0; k < 3; ++k) p[k] = tone.channel(p[k], k);
            } else {
                // Reads the source bytes again; they are still intact, because dst is first
                // written in the final pass.
                for (int k = 0; k < 3; ++k) p[k] = table[k][src[ch * i + k]];
            }
            tone.colour(p[0], p[1], p[2]);
        }
    });
    // Smoothing comes before clarity and sharpness, which would otherwise amplify the noise first.
    if (smooth) reduce_noise(rgb, w, h, effect_unit(a.noise_reduction));
    if (clear) {
        // The clarity radius is 4 for a longer side below 300 pixels, then a sixtieth of that
        // side, up to 60 from 3600 pixels.
        std::uint32_t r = std::max(w, h) / 60;
        if (r < 5) r = 4;
        sharpen_luma(rgb, w, h, std::min<std::uint32_t>(r, 60), true, 0.8f * signed_unit(a.clarity));
    }
    if (sharp) sharpen_luma(rgb, w, h, 1, false, 1.5f * effect_unit(a.sharpness));
    parallel_ranges(h, grain_rows, [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = y * w + x;
                float* p = rgb.data() + 3 * i;
                // Grain is added last so that neither smoothing nor sharpening alters it, with the
                // same coordinates as in the single-pass route.
                if (grainy) add_grain(p[0], p[1], p[2], x, static_cast<std::uint32_t>(y), grain);
                dst[ch * i] = to_byte(p[0]);
                dst[ch * i + 1] = to_byte(p[1]);
                dst[ch * i + 2] = to_byte(p[2]);
                if (ch == 4) dst[ch * i + 3] = src[ch * i + 3];
            }
        }
    });
}

}  // namespace

RgbaPicture adjust_picture(const RgbaPicture& picture, const Adjustments& a) {
    const std::size_t n = std::size_t{picture.width} * picture.height;
    // A buffer too short for its stated size is returned as a plain copy, since the passes index
    // by width and height without checking.
    if (all_zero(a) || n == 0 || picture.pixels.size() < 4 * n) return picture;
    RgbaPicture out{picture.width, picture.height, std::vector<std::uint8_t>(picture.pixels.size())};
    adjust_pixels(picture.pixels.data(), out.pixels.data(), 4, picture.width, picture.height, a);
    return out;
}

// The result reports only whether the layout is supported: neutral sliders, an empty picture or
// too few samples also give true, with nothing changed.
bool adjust_picture_in_place(codec::Picture& picture, const Adjustments& a) {
    std::uint32_t ch = 0;
    if (picture.layout == codec::PixelLayout::Rgb8) ch = 3;
    else if (picture.layout == codec::PixelLayout::Rgba8) ch = 4;
    else return false;
    const std::size_t n = std::size_t{picture.width} * picture.height;
    if (all_zero(a) || n == 0 || picture.samples.size() < ch * n) return true;
    adjust_pixels(picture.samples.data(), picture.samples.data(), ch, picture.width, picture.height, a);
    return true;
}

}  // namespace quintavel::imaging
