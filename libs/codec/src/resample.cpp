// Separable resampling: one horizontal pass per source row and one vertical pass per output row,
// with the horizontally resampled rows kept in a small ring so memory stays at a few rows.
#include "quintavel/codec/resample.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace quintavel::codec {

namespace {

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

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

double support(ResampleFilter filter) {
    switch (filter) {
    case ResampleFilter::Lanczos3: return 3.0;
    case ResampleFilter::CatmullRom: return 2.0;
    case ResampleFilter::Triangle: return 1.0;
    case ResampleFilter::Box: return 0.5;
    }
    return 1.0;
}

// For each output position: the first source index, the number of taps and their weights.
struct Weights {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::size_t> offset;
    std::vector<float> w;
    std::uint32_t max_count = 0;
};

Weights make_weights(std::uint32_t in, std::uint32_t out, ResampleFilter filter) {
    Weights r;
    r.first.resize(out);
    r.count.resize(out);
    r.offset.resize(out);
    const double ratio = static_cast<double>(in) / out;
    const double scale = std::max(ratio, 1.0);
    const double reach = support(filter) * scale;
    for (std::uint32_t i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(centre - reach));
        auto right = static_cast<std::int64_t>(std::ceil(centre + reach));
        left = std::clamp<std::int64_t>(left, 0, in - 1);
        right = std::clamp<std::int64_t>(right, left + 1, in);
        r.offset[i] = r.w.size();
        double sum = 0.0;
        std::vector<double> taps;
        taps.reserve(static_cast<std::size_t>(right - left));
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
            r.w.push_back(1.0f);
        } else {
            // Trim zero taps at both ends so the vertical window stays small.
            std::size_t a = 0, b = taps.size();
            while (a + 1 < b && taps[a] == 0.0) ++a;
            while (b - 1 > a && taps[b - 1] == 0.0) --b;
            r.first[i] = static_cast<std::uint32_t>(left + static_cast<std::int64_t>(a));
            r.count[i] = static_cast<std::uint32_t>(b - a);
            for (std::size_t k = a; k < b; ++k) r.w.push_back(static_cast<float>(taps[k] / sum));
        }
        r.max_count = std::max(r.max_count, r.count[i]);
    }
    return r;
}

// Reads one source row as floats in the sample's own scale (0..255, 0..65535 or as stored),
// colours multiplied by alpha / full.
void load_row(const Picture& p, std::uint32_t y, std::vector<float>& out) {
    const std::uint32_t ch = channel_count(p.layout);
    const std::uint32_t bps = bytes_per_sample(p.layout);
    const std::size_t n = std::size_t{p.width} * ch;
    const std::uint8_t* in = p.row(y);
    for (std::size_t i = 0; i < n; ++i) {
        switch (bps) {
        case 1: out[i] = in[i]; break;
        case 2: out[i] = load_u16(in + 2 * i); break;
        default: out[i] = load_f32(in + 4 * i); break;
        }
    }
    if (has_alpha(p.layout)) {
        const float full = bps == 1 ? 255.0f : bps == 2 ? 65535.0f : 1.0f;
        for (std::size_t x = 0; x < p.width; ++x) {
            float* px = out.data() + x * ch;
            const float a = std::clamp(px[ch - 1], 0.0f, full) / full;
            for (std::uint32_t k = 0; k + 1 < ch; ++k) px[k] *= a;
        }
    }
}

void store_row(Picture& p, std::uint32_t y, std::vector<float>& row) {
    const std::uint32_t ch = channel_count(p.layout);
    const std::uint32_t bps = bytes_per_sample(p.layout);
    const float full = bps == 1 ? 255.0f : bps == 2 ? 65535.0f : 1.0f;
    if (has_alpha(p.layout)) {
        for (std::size_t x = 0; x < p.width; ++x) {
            float* px = row.data() + x * ch;
            const float a = std::clamp(px[ch - 1], 0.0f, full);
            px[ch - 1] = a;
            const float f = a > 0.0f ? full / a : 0.0f;
            for (std::uint32_t k = 0; k + 1 < ch; ++k) px[k] *= f;
        }
    }
    const std::size_t n = std::size_t{p.width} * ch;
    std::uint8_t* out = p.row(y);
    for (std::size_t i = 0; i < n; ++i) {
        const float v = row[i];
        switch (bps) {
        case 1: out[i] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); break;
        case 2: store_u16(out + 2 * i, static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0f, 65535.0f))); break;
        default: store_f32(out + 4 * i, v); break;
        }
    }
}

}  // namespace

Picture resize_picture(const Picture& picture, std::uint32_t width, std::uint32_t height, ResampleFilter filter) {
    if (width == picture.width && height == picture.height) return picture;
    if (width == 0 || height == 0 || picture.width == 0 || picture.height == 0) {
        Picture empty;
        empty.layout = picture.layout;
        empty.width = width;
        empty.height = height;
        empty.samples.assign(std::size_t{width} * height * bytes_per_pixel(picture.layout), 0);
        return empty;
    }
    const std::uint32_t ch = channel_count(picture.layout);
    const Weights hw = make_weights(picture.width, width, filter);
    const Weights vw = make_weights(picture.height, height, filter);
    Picture out = make_picture(picture.layout, width, height);

    const std::size_t hrow_len = std::size_t{width} * ch;
    const std::uint32_t ring = std::max<std::uint32_t>(vw.max_count, 1);
    std::vector<float> cache(hrow_len * ring);
    std::vector<std::int64_t> cached_row(ring, -1);
    std::vector<float> src_row(std::size_t{picture.width} * ch);
    std::vector<float> acc(hrow_len);

    auto hrow = [&](std::uint32_t sy) -> const float* {
        const std::uint32_t slot = sy % ring;
        float* dst = cache.data() + slot * hrow_len;
        if (cached_row[slot] == sy) return dst;
        load_row(picture, sy, src_row);
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* w = hw.w.data() + hw.offset[x];
            const float* s = src_row.data() + std::size_t{hw.first[x]} * ch;
            float sum[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < hw.count[x]; ++k, s += ch) {
                for (std::uint32_t c = 0; c < ch; ++c) sum[c] += w[k] * s[c];
            }
            for (std::uint32_t c = 0; c < ch; ++c) dst[std::size_t{x} * ch + c] = sum[c];
        }
        cached_row[slot] = sy;
        return dst;
    };

    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = vw.w.data() + vw.offset[y];
        for (std::uint32_t k = 0; k < vw.count[y]; ++k) {
            const float* r = hrow(vw.first[y] + k);
            const float wk = w[k];
            for (std::size_t i = 0; i < hrow_len; ++i) acc[i] += wk * r[i];
        }
        store_row(out, y, acc);
    }
    return out;
}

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
