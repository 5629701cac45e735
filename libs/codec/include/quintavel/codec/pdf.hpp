// The one-page picture PDF: a PDF 1.4 file of five objects whose only page shows one picture
// edge to edge at 0.75 points per pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"

namespace quintavel::codec {

// What the page shows: a JPEG file embedded unchanged, or 8-bit RGB samples (rows from the top)
// that are compressed with zlib.
struct PdfPicture {
    enum class Kind : std::uint8_t { Jpeg, Rgb };
    Kind kind = Kind::Rgb;
    std::vector<std::uint8_t> data;  // the JPEG file, or width x height x 3 samples
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    static PdfPicture jpeg(std::vector<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
        return {Kind::Jpeg, std::move(bytes), width, height};
    }
    static PdfPicture rgb(std::vector<std::uint8_t> samples, std::uint32_t width, std::uint32_t height) {
        return {Kind::Rgb, std::move(samples), width, height};
    }
};

// The whole PDF file; only the compression of the RGB form can fail (an I/O error). A JPEG goes
// in without its metadata (see jpeg_without_metadata).
CodecResult<std::vector<std::uint8_t>> picture_pdf_bytes(PdfPicture picture);

// The JPEG file without the segments that only describe the picture: comments and every
// application segment but JFIF (APP0), the colour profile (APP2 "ICC_PROFILE") and Adobe's
// (APP14), so no EXIF, XMP, Photoshop or IPTC record; and without anything after the end of the
// picture. The other segments and the compressed data are copied byte for byte; from a point
// where the structure does not parse on, the rest is copied as it is.
std::vector<std::uint8_t> jpeg_without_metadata(std::span<const std::uint8_t> bytes);

// The number of colour components in the frame header of a JPEG, or none.
std::optional<std::uint8_t> jpeg_component_count(std::span<const std::uint8_t> bytes);

// pixels x 0.75 with at most two decimals and no trailing zeros: 1000 -> "750", 2 -> "1.5".
std::string points_text(std::uint32_t pixels);

// Appends object number offsets.size() + 1: "N 0 obj\n", the dictionary, "\n", the stream when
// given ("stream\n" ... "\nendstream\n"), "endobj\n"; records its offset.
void push_pdf_object(std::vector<std::uint64_t>& offsets, std::vector<std::uint8_t>& buffer,
                     std::string_view dictionary, const std::vector<std::uint8_t>* stream);

}  // namespace quintavel::codec
