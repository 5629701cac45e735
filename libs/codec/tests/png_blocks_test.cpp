// PNG of large pictures, compressed in blocks by several threads: libpng reads every row back
// exactly, for every layout, whether the rows end inside a block or on its edge, and a writer
// whose rows stop half-way gives the feed's error and leaves no thread behind.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <bit>
#include <csetjmp>

#include "../src/internal.hpp"
#include "fixtures.hpp"

namespace quintavel::codec::detail {
namespace {

using fixtures::pattern;

struct Decoded {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int depth = 0;
    int color = 0;
    std::vector<std::uint8_t> samples;  // 16-bit samples in the host's byte order
};

struct ReadState {
    const std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t at = 0;
    std::vector<png_bytep> rows;
};

bool read_body(png_structp png, png_infop info, ReadState& state, Decoded& out) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.depth = png_get_bit_depth(png, info);
    out.color = png_get_color_type(png, info);
    if (out.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_read_update_info(png, info);
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    out.samples.resize(row_bytes * out.height);
    state.rows.resize(out.height);
    for (std::uint32_t y = 0; y < out.height; ++y) state.rows[y] = out.samples.data() + y * row_bytes;
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);
    return true;
}

// The picture in a PNG file, read by libpng (which checks every chunk's CRC and the Adler-32 sum).
Decoded libpng_decode(const std::vector<std::uint8_t>& bytes) {
    Decoded out;
    ReadState state;
    state.bytes = &bytes;
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); }, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &state, [](png_structp p, png_bytep data, size_t n) {
        auto* s = static_cast<ReadState*>(png_get_io_ptr(p));
        if (s->at + n > s->bytes->size()) png_error(p, "short");
        std::memcpy(data, s->bytes->data() + s->at, n);
        s->at += n;
    });
    out.ok = read_body(png, info, state, out);
    png_destroy_read_struct(&png, &info, nullptr);
    return out;
}

std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// A PNG of the picture written by libpng row by row, as the single-threaded writer does (zlib
// level 3, libpng's own choice of filter for each row).
std::vector<std::uint8_t> libpng_encode(const Picture& picture, int color, int depth) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            o->insert(o->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, picture.width, picture.height, depth, color, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    for (std::uint32_t y = 0; y < picture.height; ++y) png_write_row(png, picture.row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The filtered rows of a PNG: its IDAT chunks put together and inflated.
std::vector<std::uint8_t> filtered_rows(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> deflated;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) {
            deflated.insert(deflated.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        }
        at += 12 + length;
    }
    std::vector<std::uint8_t> out(std::size_t{64} << 20);
    uLongf size = out.size();
    if (uncompress(out.data(), &size, deflated.data(), deflated.size()) != Z_OK) return {};
    out.resize(size);
    return out;
}

// The chunk types of a PNG file in order.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = be32(bytes.data() + at);
        types.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
        at += 12 + std::size_t{length};
    }
    return types;
}

TEST(PngBlocks, LargePicturesComeBackExactly) {
    struct Case {
        const char* name;
        PixelLayout layout;
        std::uint32_t width;
        std::uint32_t height;
        int depth;
        int color;
    };
    const Case cases[] = {
        // The last block shorter than the others.
        {"rgb8", PixelLayout::Rgb8, 1501, 800, 8, PNG_COLOR_TYPE_RGB},
        // 3072-byte rows, 170 to a block: the rows end exactly on the edge of the seventh block.
        {"rgb8 on a block edge", PixelLayout::Rgb8, 1024, 1190, 8, PNG_COLOR_TYPE_RGB},
        {"gray8", PixelLayout::Gray8, 1100, 1000, 8, PNG_COLOR_TYPE_GRAY},
        {"gray_alpha8", PixelLayout::GrayAlpha8, 1030, 1050, 8, PNG_COLOR_TYPE_GRAY_ALPHA},
        {"rgba8", PixelLayout::Rgba8, 1111, 999, 8, PNG_COLOR_TYPE_RGBA},
        {"gray16", PixelLayout::Gray16, 1300, 900, 16, PNG_COLOR_TYPE_GRAY},
        {"rgb16", PixelLayout::Rgb16, 1200, 901, 16, PNG_COLOR_TYPE_RGB},
        // 8192-byte rows, 64 to a block, 16 blocks exactly.
        {"rgba16 on a block edge", PixelLayout::Rgba16, 1024, 1024, 16, PNG_COLOR_TYPE_RGBA},
        // Rows longer than a block: one row a block, the dictionary from two blocks back.
        {"rows longer than a block", PixelLayout::Rgb8, 180000, 7, 8, PNG_COLOR_TYPE_RGB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture picture = pattern(c.layout, c.width, c.height);
        PictureRows rows(picture);
        ASSERT_TRUE(png_in_blocks(rows));
        auto bytes = png_bytes(picture);
        ASSERT_TRUE(bytes);
        const auto types = chunk_types(*bytes);
        ASSERT_GE(types.size(), 4u);
        EXPECT_EQ(types.front(), "IHDR");
        EXPECT_EQ(types.back(), "IEND");
        // One IDAT chunk a block, so several of them.
        for (std::size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT");
        EXPECT_GT(types.size(), 4u);

        const Decoded back = libpng_decode(*bytes);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.depth, c.depth);
        EXPECT_EQ(back.color, c.color);
        EXPECT_TRUE(back.samples == picture.samples);

        // Each row filtered as libpng filters it.
        const auto ours = filtered_rows(*bytes);
        ASSERT_FALSE(ours.empty());
        EXPECT_TRUE(ours == filtered_rows(libpng_encode(picture, c.color, c.depth)));

        // The same bytes every time, however the threads happen to finish.
        EXPECT_TRUE(png_bytes(picture) == bytes);
    }
}

// Gives the rows of a picture up to `stop`, then none.
class StoppingRows final : public RowFeed {
public:
    StoppingRows(const Picture& picture, std::uint32_t stop)
        : RowFeed(picture.layout, picture.width, picture.height), picture_(picture), stop_(stop) {}
    const std::uint8_t* next_row() override { return next_ < stop_ ? picture_.row(next_++) : nullptr; }

private:
    const Picture& picture_;
    std::uint32_t stop_;
    std::uint32_t next_ = 0;
};

TEST(PngBlocks, RowsStoppingHalfWayGiveTheFeedsError) {
    const Picture picture = pattern(PixelLayout::Rgb8, 1500, 1000);
    testing::TempDir dir;
    for (std::uint32_t stop : {0u, 1u, 500u, 999u}) {
        SCOPED_TRACE(stop);
        StoppingRows rows(picture, stop);
        FileSink sink(dir / "out.png");
        auto written = write_png_rows(rows, sink);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().text, rows_refused().text);
        EXPECT_TRUE(sink.finish());
    }
}

}  // namespace
}  // namespace quintavel::codec::detail
