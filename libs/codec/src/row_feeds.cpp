// Rows handed to the writers one at a time: converted to another layout, or turned a quarter
// from a picture in memory a strip at a time, so no turned copy of the whole picture is made.
#include <algorithm>
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec::detail {

ConvertedRows::ConvertedRows(RowFeed& inner, PixelLayout layout, bool flatten)
    : RowFeed(layout, inner.width, inner.height), inner_(inner), flatten_(flatten) {}

const std::uint8_t* ConvertedRows::next_row() {
    const std::uint8_t* in = inner_.next_row();
    if (in == nullptr) return nullptr;
    // A one-row picture through the same conversion as a whole picture: the same bytes.
    Picture one;
    one.layout = inner_.layout;
    one.width = inner_.width;
    one.height = 1;
    one.samples = std::move(row_.samples);
    one.samples.assign(in, in + inner_.row_bytes());
    row_ = flatten_ ? flatten_on_white(std::move(one)) : convert_layout(std::move(one), layout);
    return row_.samples.data();
}

CodecResult<void> write_rows_as(RowFeed& rows, FileSink& sink, PictureFormat format, std::uint8_t quality) {
    switch (format) {
    case PictureFormat::Png: return write_png_rows(rows, sink);
    case PictureFormat::Tiff: return write_tiff_rows(rows, sink);
    case PictureFormat::Jpeg: {
        const int q = quality == 0 ? 1 : std::min<int>(quality, 100);
        if (rows.layout == PixelLayout::Rgb8) return write_jpeg_rows(rows, sink, q);
        ConvertedRows flat(rows, PixelLayout::Rgb8, true);
        return write_jpeg_rows(flat, sink, q);
    }
    default: return std::unexpected(CodecError::unknown_format());
    }
}

namespace {

// Output rows first .. first + count - 1 of the picture turned a quarter, into `strip` (rows of
// src.height pixels). Clockwise, output pixel (X, Y) is source pixel (Y, h - 1 - X); counter-
// clockwise it is (w - 1 - Y, X). Each source row gives `count` neighbouring pixels, one to each
// output row of the strip, which stays in cache while the source is read once from the top.
template <std::size_t N>
void turn_strip(const PictureView& src, std::uint8_t* strip, std::uint32_t first, std::uint32_t count, bool clockwise) {
    const std::size_t out_row = std::size_t{src.height} * N;
    for (std::uint32_t y = 0; y < src.height; ++y) {
        const std::uint8_t* row = src.row(y);
        if (clockwise) {
            const std::uint8_t* from = row + std::size_t{first} * N;
            std::uint8_t* to = strip + std::size_t{src.height - 1 - y} * N;
            for (std::uint32_t k = 0; k < count; ++k, from += N, to += out_row) std::memcpy(to, from, N);
        } else {
            const std::uint8_t* from = row + std::size_t{src.width - 1 - first} * N;
            std::uint8_t* to = strip + std::size_t{y} * N;
            for (std::uint32_t k = 0; k < count; ++k, from -= N, to += out_row) std::memcpy(to, from, N);
        }
    }
}

class TurnedRows final : public RowFeed {
public:
    TurnedRows(PictureView picture, bool clockwise)
        : RowFeed(picture.layout, picture.height, picture.width), picture_(picture), clockwise_(clockwise) {
        // About 256 KiB a strip, so the strip being written stays in cache.
        constexpr std::size_t STRIP_BYTES = std::size_t{256} << 10;
        strip_rows_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(STRIP_BYTES / std::max<std::size_t>(row_bytes(), 1), 4, 64));
        strip_rows_ = std::min(strip_rows_, std::max<std::uint32_t>(height, 1));
        strip_.resize(std::size_t{strip_rows_} * row_bytes());
    }

    const std::uint8_t* next_row() override {
        if (next_ >= height) return nullptr;
        const std::uint32_t offset = next_ % strip_rows_;
        if (offset == 0) fill(next_, std::min(strip_rows_, height - next_));
        ++next_;
        return strip_.data() + std::size_t{offset} * row_bytes();
    }

private:
    void fill(std::uint32_t first, std::uint32_t count) {
        std::uint8_t* s = strip_.data();
        with_pixel_bytes(layout, [&]<std::size_t N>() { turn_strip<N>(picture_, s, first, count, clockwise_); });
    }

    const PictureView picture_;
    const bool clockwise_;
    std::uint32_t strip_rows_ = 1;
    std::uint32_t next_ = 0;
    std::vector<std::uint8_t> strip_;
};

}  // namespace

std::unique_ptr<RowFeed> turned_rows(PictureView picture, bool clockwise) {
    return std::make_unique<TurnedRows>(picture, clockwise);
}

}  // namespace quintavel::codec::detail
