// JPEGs decoded straight to a smaller size for a caller that shrinks them afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "fixtures.hpp"
#include "quintavel/codec/resample.hpp"

namespace quintavel::codec {
namespace {

using testing::TempDir;
using testing::write_file;

using Size = std::pair<std::uint32_t, std::uint32_t>;

// Something like a photo: smooth shading, a few hard edges and a little grain.
Picture photo(std::uint32_t w, std::uint32_t h) {
    Picture p = make_picture(PixelLayout::Rgb8, w, h);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525 + 1013904223;
            const int grain = static_cast<int>(seed >> 28) - 8;
            const bool box = (x / 97 + y / 71) % 3 == 0;
            const double a = std::sin(x * 0.013) * std::cos(y * 0.021);
            const int base[3] = {static_cast<int>(128 + 90 * a), static_cast<int>(x * 200 / w + 20),
                                 box ? 230 : static_cast<int>(y * 180 / h + 30)};
            for (int c = 0; c < 3; ++c) {
                p.samples[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(std::clamp(base[c] + grain, 0, 255));
            }
        }
    }
    return p;
}

// Decodes `path` asking for `wanted`; `full` receives the size the reader says the picture has.
Picture decode_for(const std::filesystem::path& path, Size wanted, Size* full = nullptr) {
    auto decoded = decode_picture(path, [&](std::uint32_t w, std::uint32_t h) {
        if (full != nullptr) *full = {w, h};
        return wanted;
    });
    EXPECT_TRUE(decoded) << path;
    return decoded ? std::move(decoded->picture) : Picture{};
}

TEST(ScaledDecode, TakesTheLargestReductionThatKeepsTheWantedSize) {
    TempDir dir;
    const Picture p = photo(960, 720);
    ASSERT_TRUE(save_picture(p, dir / "photo.jpg", PictureFormat::Jpeg, 92));
    ASSERT_TRUE(save_picture(p, dir / "photo.png", PictureFormat::Png, 0));
    // Stored 960 x 720 and turned a quarter by its EXIF orientation: the caller sees 720 x 960.
    fixtures::JpegSpec turned;
    turned.exif = fixtures::exif_block(6);
    write_file(dir / "turned.jpg", fixtures::text_of(fixtures::jpeg_file(p.samples.data(), 960, 720, turned)));

    struct Case {
        const char* file;
        Size wanted;
        Size decoded;
    };
    const Case cases[] = {
        {"photo.jpg", {960, 720}, {960, 720}},  {"photo.jpg", {481, 1}, {960, 720}},
        {"photo.jpg", {1, 361}, {960, 720}},    {"photo.jpg", {480, 360}, {480, 360}},
        {"photo.jpg", {300, 225}, {480, 360}},  {"photo.jpg", {240, 1}, {240, 180}},
        {"photo.jpg", {1, 180}, {240, 180}},    {"photo.jpg", {120, 90}, {120, 90}},
        {"photo.jpg", {1, 1}, {120, 90}},       {"photo.jpg", {2000, 2000}, {960, 720}},
        {"photo.png", {1, 1}, {960, 720}},      {"turned.jpg", {360, 480}, {360, 480}},
        {"turned.jpg", {361, 1}, {720, 960}},   {"turned.jpg", {1, 481}, {720, 960}},
        {"turned.jpg", {90, 120}, {90, 120}},
    };
    for (const Case& c : cases) {
        Size full{};
        const Picture out = decode_for(dir / c.file, c.wanted, &full);
        EXPECT_EQ(Size(out.width, out.height), c.decoded) << c.file << " " << c.wanted.first << "x" << c.wanted.second;
        if (std::string_view(c.file) == "turned.jpg") {
            EXPECT_EQ(full, Size(720, 960));
        } else if (std::string_view(c.file) == "photo.jpg") {
            EXPECT_EQ(full, Size(960, 720));
        }
    }
}

struct Difference {
    double mean = 0;
    int most = 0;
};

Difference difference(const Picture& a, const Picture& b) {
    EXPECT_EQ(a.samples.size(), b.samples.size());
    Difference d;
    double total = 0;
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
        const int v = std::abs(int{a.samples[i]} - int{b.samples[i]});
        total += v;
        d.most = std::max(d.most, v);
    }
    d.mean = total / static_cast<double>(std::max<std::size_t>(a.samples.size(), 1));
    return d;
}

// Resized from the scaled decode or from the whole picture, the result is the same picture to
// within what resampling changes: libjpeg's reduction averages blocks of pixels where Lanczos
// weighs them, so hard edges move by some levels and smooth areas hardly (here under one level on
// average, at most 30 at the box edges). A picture off by a pixel, turned or with its channels
// mixed up is off by tens of levels on average.
TEST(ScaledDecode, ResizedResultMatchesTheResizedFullDecode) {
    TempDir dir;
    ASSERT_TRUE(save_picture(photo(960, 720), dir / "photo.jpg", PictureFormat::Jpeg, 92));
    auto whole = decode_picture(dir / "photo.jpg");
    ASSERT_TRUE(whole);
    for (const Size& target : {Size{400, 300}, Size{300, 225}, Size{200, 150}, Size{100, 75}}) {
        const Picture scaled = decode_for(dir / "photo.jpg", target);
        ASSERT_LT(scaled.width, 960U);
        const auto [w, h] = target;
        const Picture today = resize_picture(whole->picture, w, h, ResampleFilter::Lanczos3);
        const Difference d = difference(today, resize_picture(scaled, w, h, ResampleFilter::Lanczos3));
        EXPECT_LE(d.mean, 1.5) << w << " wide";
        EXPECT_LE(d.most, 48) << w << " wide";
    }
}

}  // namespace
}  // namespace quintavel::codec
