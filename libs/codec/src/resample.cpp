// Separable resampling in bands of output rows: the source rows a band needs are resampled
// horizontally once, then each output row of the band vertically; memory stays at a band's rows.
#include "quintavel/codec/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quintavel::codec {

namespace {

// The limit of sin(a) / a at zero is 1, and returning it directly avoids 0 / 0, which would put a
// NaN into every weight of the output position.
double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

// Unnormalised weight at distance x, in kernel units; make_taps divides by the sum afterwards. The
// curve is even, so only |x| matters. The two CatmullRom pieces meet at zero for t = 1 and the
// second reaches zero again at t = 2. Box includes both of its edges, so two pixels exactly half a
// unit away each get the full weight.
double kernel(ResampleFilter filter, double x) {
    const double t = std::fabs(x);
    switch (filter) {
    case ResampleFilter::Lanczos3: return t < 3.0 ? sinc(t) * sinc(t / 3.0) : 0.0;
    case ResampleFilter::CatmullRom:
        if (t < 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
        if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
        return 0.0;
    case ResampleFilter::Triangle: return t < 1.0 ? 1.0 - t : 0.0;
    case ResampleFilter::Box: return t <= 0.5 ? 1.0 : 0.0;
    }
    return 0.0;
}

// Half-width beyond which kernel gives zero. The two functions must agree: a smaller value here
// would cut off taps that still have weight, a larger one would only add zeros to be trimmed.
double support(ResampleFilter filter) {
    switch (filter) {
    case ResampleFilter::Lanczos3: return 3.0;
    case ResampleFilter::CatmullRom: return 2.0;
    case ResampleFilter::Triangle: return 1.0;
    case ResampleFilter::Box: return 0.5;
    }
    return 1.0;
}

// Builds, for each output position, the run of source positions it reads and their weights; the
// weights of all positions lie end to end, found by offset. For 4 to 2 with Triangle, ratio, scale
// and reach are 2; position 0 has its centre at 1, reads sources 0 to 2 with 0.75, 0.75 and 0.25,
// and stores them divided by 1.75. Neither size may be zero: out divides, and in - 1 would wrap
// around.
ResampleTaps make_taps(std::uint32_t in, std::uint32_t out, ResampleFilter filter) {
    ResampleTaps r;
    r.first.resize(out);
    r.count.resize(out);
    r.offset.resize(out);
    const double ratio = static_cast<double>(in) / out;
    // Shrinking stretches the kernel so that it covers all the source pixels that fall into one
    // output pixel; enlarging keeps it at its natural width.
    const double scale = std::max(ratio, 1.0);
    const double reach = support(filter) * scale;
    std::vector<double> taps;
    for (std::uint32_t i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(centre - reach));
        auto right = static_cast<std::int64_t>(std::ceil(centre + reach));
        // Taps outside the picture are dropped, not mirrored or repeated; dividing by the sum of
        // the rest keeps edges at full brightness. The right bound is at least left + 1, so one
        // tap always remains.
        left = std::clamp<std::int64_t>(left, 0, in - 1);
        right = std::clamp<std::int64_t>(right, left + 1, in);
        r.offset[i] = r.weights.size();
        double sum = 0.0;
        taps.clear();
        for (std::int64_t k = left; k < right; ++k) {
            const double v = kernel(filter, (static_cast<double>(k) + 0.5 - centre) / scale);
            taps.push_back(v);
            sum += v;
        }
        if (sum == 0.0) {
            // No tap reached this position (a box narrower than a pixel): take the nearest one.
            auto nearest = static_cast<std::int64_t>(std::floor(centre));
            nearest = std::clamp<std::int64_t>(nearest, 0, in - 1);
            r.first[i] = static_cast<std::uint32_t>(nearest);
            r.count[i] = 1;
            r.weights.push_back(1.0f);
        } else {
            // Trim zero taps at both ends so the vertical window stays small.
            std::size_t a = 0, b = taps.size();
            while (a + 1 < b && taps[a] == 0.0) ++a;
            while (b - 1 > a && taps[b - 1] == 0.0) --b;
            r.first[i] = static_cast<std::uint32_t>(left + static_cast<std::int64_t>(a));
            r.count[i] = static_cast<std::uint32_t>(b - a);
            for (std::size_t k = a; k < b; ++k) r.weights.push_back(static_cast<float>(taps[k] / sum));
        }
    }
    return r;
}

// One source row as floats in the sample's own scale (0..255, 0..65535 or as stored), colours
// multiplied by alpha / full.
void load_row(const Picture& p, std::uint32_t y, float* out) {
    const std::uint32_t ch = channel_count(p.layout);
    const std::uint32_t bps = bytes_per_sample(p.layout);
    const std::size_t n = std::size_t{p.width} * ch;
    const std::uint8_t* in = p.row(y);
    if (bps == 1) {
        for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
    } else if (bps == 2) {
        for (std::size_t i = 0; i < n; ++i) out[i] = load_u16(in + 2 * i);
    } else {
        for (std::size_t i = 0; i < n; ++i) out[i] = load_f32(in + 4 * i);
    }
    if (has_alpha(p.layout)) {
        const float full = bps == 1 ? 255.0f : bps == 2 ? 65535.0f : 1.0f;
        for (std::size_t x = 0; x < p.width; ++x) {
            float* px = out + x * ch;
            // Weighting by alpha keeps the colour of transparent pixels from bleeding into their
            // neighbours. Only the factor is clamped; the alpha sample itself goes on as stored.
            const float a = std::clamp(px[ch - 1], 0.0f, full) / full;
            for (std::uint32_t k = 0; k + 1 < ch; ++k) px[k] *= a;
        }
    }
}

// Undoes the weighting of load_row, changing `row` in place. An 8-bit colour of 200 at alpha 128
// was carried as about 100.4, and 255 / 128 brings it back to 200.
void store_row(Picture& p, std::uint32_t y, float* row) {
    const std::uint32_t ch = channel_count(p.layout);
    const std::uint32_t bps = bytes_per_sample(p.layout);
    const float full = bps == 1 ? 255.0f : bps == 2 ? 65535.0f : 1.0f;
    if (has_alpha(p.layout)) {
        for (std::size_t x = 0; x < p.width; ++x) {
            float* px = row + x * ch;
            // Negative kernel lobes can push alpha below zero or above full. Where it ends at zero
            // there is no colour to recover, so the colours become zero instead of dividing by
            // zero.
            const float a = std::clamp(px[ch - 1], 0.0f, full);
            px[ch - 1] = a;
            const float f = a > 0.0f ? full / a : 0.0f;
            for (std::uint32_t k = 0; k + 1 < ch; ++k) px[k] *= f;
        }
    }
    const std::size_t n = std::size_t{p.width} * ch;
    std::uint8_t* out = p.row(y);
    if (bps == 1) {
        // Overshoot is clamped before the cast, since converting an out-of-range float to an
        // integer is undefined. Float samples below are stored without a clamp.
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(std::clamp(std::round(row[i]), 0.0f, 255.0f));
    } else if (bps == 2) {
        for (std::size_t i = 0; i < n; ++i) {
            store_u16(out + 2 * i, static_cast<std::uint16_t>(std::clamp(std::round(row[i]), 0.0f, 65535.0f)));
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) store_f32(out + 4 * i, row[i]);
    }
}

// The taps count pixels while src and dst hold interleaved channels, hence the factors of CH.
// Having CH as a constant lets the compiler unroll the channel loops.
template <std::uint32_t CH>
void horizontal(const float* src, float* dst, std::uint32_t width, const ResampleTaps& hw) {
    for (std::uint32_t x = 0; x < width; ++x) {
        const float* w = hw.weights.data() + hw.offset[x];
        const float* s = src + std::size_t{hw.first[x]} * CH;
        float sum[CH] = {};
        for (std::uint32_t k = 0; k < hw.count[x]; ++k, s += CH) {
            for (std::uint32_t c = 0; c < CH; ++c) sum[c] += w[k] * s[c];
        }
        for (std::uint32_t c = 0; c < CH; ++c) dst[std::size_t{x} * CH + c] = sum[c];
    }
}

void horizontal_any(std::uint32_t ch, const float* src, float* dst, std::uint32_t width, const ResampleTaps& hw) {
    switch (ch) {
    case 1: horizontal<1>(src, dst, width, hw); break;
    case 2: horizontal<2>(src, dst, width, hw); break;
    case 3: horizontal<3>(src, dst, width, hw); break;
    default: horizontal<4>(src, dst, width, hw); break;
    }
}

Picture empty_of(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    Picture empty;
    empty.layout = picture.layout;
    empty.width = width;
    empty.height = height;
    empty.samples.assign(std::size_t{width} * height * bytes_per_pixel(picture.layout), 0);
    return empty;
}

}  // namespace

// The tables depend on the sizes and the filter, not on the pixels, so one plan serves all bands.
ResamplePlan plan_resample(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    return ResamplePlan{make_taps(picture.width, width, filter), make_taps(picture.height, height, filter)};
}

// A 32nd of the height, rounded up and held between 8 and 64: 100 gives 8, 1000 gives 32, 4000
// gives 64. The result may exceed a small height, so callers must cap the band's end.
std::size_t resample_band_rows(std::uint32_t height) {
    return std::max<std::size_t>(8, std::min<std::size_t>(64, (std::size_t{height} + 31) / 32));
}

// Fills rows first_row up to but not including end_row of `out`, which must already have its size
// and the layout of `picture`.
void resample_rows(const Picture& picture, Picture& out, const ResamplePlan& plan, std::size_t first_row,
                   std::size_t end_row) {
    if (first_row >= end_row) return;
    const ResampleTaps& hw = plan.horizontal;
    const ResampleTaps& vw = plan.vertical;
    const std::uint32_t ch = channel_count(picture.layout);
    const std::uint32_t width = out.width;
    const std::size_t hrow_len = std::size_t{width} * ch;
    std::uint32_t first = vw.first[first_row];
    std::uint32_t end = first;
    // The union of the source rows the band's outputs read. Neighbouring outputs overlap, and each
    // shared row is resampled horizontally just once.
    for (std::size_t y = first_row; y < end_row; ++y) {
        first = std::min(first, vw.first[y]);
        end = std::max(end, vw.first[y] + vw.count[y]);
    }
    // Scratch rows, kept per thread across its bands (fresh zeroed memory is costly).
    thread_local std::vector<float> rows, src, acc;
    // The buffers only grow and may hold values from an earlier call, so sizes below come from
    // hrow_len, never from the vectors.
    rows.resize(std::max(rows.size(), std::size_t{end - first} * hrow_len));
    src.resize(std::max(src.size(), std::size_t{picture.width} * ch));
    acc.resize(std::max(acc.size(), hrow_len));
    for (std::uint32_t sy = first; sy < end; ++sy) {
        load_row(picture, sy, src.data());
        horizontal_any(ch, src.data(), rows.data() + std::size_t{sy - first} * hrow_len, width, hw);
    }
    for (std::size_t y = first_row; y < end_row; ++y) {
        // acc still holds the previous output row, already altered by store_row.
        std::fill_n(acc.begin(), hrow_len, 0.0f);
        const float* w = vw.weights.data() + vw.offset[y];
        for (std::uint32_t k = 0; k < vw.count[y]; ++k) {
            // Source row numbers are relative to the picture, `rows` starts at `first`.
            const float* r = rows.data() + std::size_t{vw.first[y] + k - first} * hrow_len;
            const float wk = w[k];
            for (std::size_t i = 0; i < hrow_len; ++i) acc[i] += wk * r[i];
        }
        store_row(out, static_cast<std::uint32_t>(y), acc.data());
    }
}

Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    // An equal size returns an exact copy, which also keeps the colours under zero alpha that a
    // pass through store_row would clear.
    if (width == picture.width && height == picture.height) return picture;
    if (width == 0 || height == 0 || picture.width == 0 || picture.height == 0) return empty_of(picture, width, height);
    const ResamplePlan plan = plan_resample(picture, width, height, filter);
    Picture out = make_picture(picture.layout, width, height);
    const std::size_t band = resample_band_rows(height);
    for (std::size_t y = 0; y < height; y += band) resample_rows(picture, out, plan, y, std::min<std::size_t>(height, y + band));
    return out;
}

// Wraps the pixels as Rgba8 so that they take the same alpha-weighted path; the input is copied,
// the result moved out.
RgbaPicture resize_rgba(const RgbaPicture& picture, std::uint32_t width, std::uint32_t height,
                        ResampleFilter filter) {
    Picture p;
    p.layout = PixelLayout::Rgba8;
    p.width = picture.width;
    p.height = picture.height;
    p.samples = picture.pixels;
    Picture r = resize_picture(p, width, height, filter);
    return RgbaPicture{r.width, r.height, std::move(r.samples)};
}

}  // namespace quintavel::codec
