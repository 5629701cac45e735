// The one-page picture PDF, written byte by byte: header, five objects, the cross-reference
// table and the trailer.
#include "quintavel/codec/pdf.hpp"

#include <zlib.h>

#include <cstdio>
#include <limits>

namespace quintavel::codec {

namespace {

void append(std::vector<std::uint8_t>& buffer, std::string_view text) {
    buffer.insert(buffer.end(), text.begin(), text.end());
}

// RFC 1950 stream of the samples at level 6.
CodecResult<std::vector<std::uint8_t>> zlib_compress(const std::vector<std::uint8_t>& data) {
    z_stream zs{};
    if (deflateInit(&zs, 6) != Z_OK) return std::unexpected(CodecError::io_text("cannot start the zlib compressor"));
    std::vector<std::uint8_t> out;
    // deflateBound gives the worst case for up to 1 GiB of input; larger data relies on the resize
    // in the loop.
    out.resize(static_cast<std::size_t>(deflateBound(&zs, static_cast<uLong>(std::min<std::size_t>(data.size(), 1u << 30)))) + 64);
    std::size_t in_pos = 0;
    int rc = Z_OK;
    constexpr std::size_t CHUNK = std::size_t{1} << 30;  // zlib counts in 32-bit units
    do {
        const std::size_t take = std::min(CHUNK, data.size() - in_pos);
        zs.next_in = const_cast<Bytef*>(data.data() + in_pos);
        zs.avail_in = static_cast<uInt>(take);
        in_pos += take;
        // Only the last piece carries Z_FINISH. Empty data still passes here once with nothing to
        // read, which yields a valid empty stream.
        const int flush = in_pos == data.size() ? Z_FINISH : Z_NO_FLUSH;
        do {
            // total_out serves as the write position, because the vector may move when it grows;
            // next_out is set anew before each deflate call.
            if (zs.total_out >= out.size()) out.resize(out.size() + out.size() / 2 + 4096);
            const std::size_t have = static_cast<std::size_t>(zs.total_out);
            zs.next_out = out.data() + have;
            zs.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - have, CHUNK));
            // A full output buffer means deflate may hold more, so the call repeats until room is
            // left over, and the finishing call until Z_STREAM_END. Only then is the input piece
            // used up and next_in free to change.
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR) {
                deflateEnd(&zs);
                return std::unexpected(CodecError::io_text("zlib compression failed"));
            }
        } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    } while (in_pos < data.size());
    out.resize(static_cast<std::size_t>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Entries of the cross-reference table have a fixed length of 20 bytes, so offsets are padded with
// zeros: 15 becomes 0000000015.
std::string pad10(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%010llu", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

// Walks from segment to segment after the start marker up to the first frame header, and returns
// nothing when the chain breaks or the data ends before it.
std::optional<std::uint8_t> jpeg_component_count(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    std::uint64_t pos = 2;
    for (;;) {
        if (pos + 1 >= bytes.size() || bytes[pos] != 0xFF) return std::nullopt;
        const std::uint8_t m = bytes[pos + 1];
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditioning). The component count follows the marker (2 bytes), length (2),
        // precision (1), height (2) and width (2), hence the offset of 9.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (pos + 9 < bytes.size()) return bytes[pos + 9];
            return std::nullopt;
        }
        if (pos + 3 >= bytes.size()) return std::nullopt;
        const std::uint64_t length = (std::uint64_t{bytes[pos + 2]} << 8) | bytes[pos + 3];
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // ends at 20.
        pos = pos + 2 + length;
        if (pos + 4 > bytes.size()) return std::nullopt;
    }
}

std::string points_text(std::uint32_t pixels) {
    // At 0.75 points to the pixel two decimals are exact. The zeros are then cut: 100 gives 75.00
    // and ends as 75, 2 gives 1.50 and ends as 1.5.
    const double v = static_cast<double>(pixels) * 0.75;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

void push_pdf_object(std::vector<std::uint64_t>& offsets, std::vector<std::uint8_t>& buffer,
                     std::string_view dictionary, const std::vector<std::uint8_t>* stream) {
    // The offset is noted before anything is written, and the count of offsets then serves as the
    // object's number. The order of calls therefore decides what a reference such as "4 0 R"
    // points to.
    offsets.push_back(buffer.size());
    append(buffer, std::to_string(offsets.size()) + " 0 obj\n");
    append(buffer, dictionary);
    append(buffer, "\n");
    if (stream != nullptr) {
        append(buffer, "stream\n");
        buffer.insert(buffer.end(), stream->begin(), stream->end());
        append(buffer, "\nendstream\n");
    }
    append(buffer, "endobj\n");
}

CodecResult<std::vector<std::uint8_t>> picture_pdf_bytes(PdfPicture picture) {
    std::vector<std::uint8_t> data;
    std::string colour_space;
    std::string filter;
    if (picture.kind == PdfPicture::Kind::Jpeg) {
        const auto count = jpeg_component_count(picture.data);
        colour_space = count == std::optional<std::uint8_t>{1} ? "DeviceGray" : "DeviceRGB";
        filter = "DCTDecode";
        data = jpeg_without_metadata(picture.data);
        // Swapping with an empty vector gives the memory back at once; clear() would keep it while
        // the PDF buffer is built.
        std::vector<std::uint8_t>().swap(picture.data);
    } else {
        auto compressed = zlib_compress(picture.data);
        if (!compressed) return std::unexpected(compressed.error());
        std::vector<std::uint8_t>().swap(picture.data);
        data = std::move(*compressed);
        colour_space = "DeviceRGB";
        filter = "FlateDecode";
    }
    const std::string w = points_text(picture.width);
    const std::string h = points_text(picture.height);
    // An image fills a unit square, which the matrix stretches over the page: 640 by 480 pixels
    // give "q 480 0 0 360 0 0 cm".
    const std::string content_text = "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q";
    const std::vector<std::uint8_t> content(content_text.begin(), content_text.end());

    std::vector<std::uint8_t> buffer;
    buffer.reserve(data.size() + 1024);
    append(buffer, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    std::vector<std::uint64_t> offsets;
    // The references in the dictionaries are fixed text that relies on this order: catalog 1, page
    // tree 2, page 3, picture 4, content 5.
    push_pdf_object(offsets, buffer, "<< /Type /Catalog /Pages 2 0 R >>", nullptr);
    push_pdf_object(offsets, buffer, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", nullptr);
    push_pdf_object(offsets, buffer,
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
                        "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
                    nullptr);
    push_pdf_object(offsets, buffer,
                    "<< /Type /XObject /Subtype /Image /Width " + std::to_string(picture.width) + " /Height " +
                        std::to_string(picture.height) + " /ColorSpace /" + colour_space +
                        " /BitsPerComponent 8 /Filter /" + filter + " /Length " + std::to_string(data.size()) +
                        " >>",
                    &data);
    std::vector<std::uint8_t>().swap(data);
    push_pdf_object(offsets, buffer, "<< /Length " + std::to_string(content.size()) + " >>", &content);

    const std::uint64_t xref = buffer.size();
    // Entry 0, the head of the free list, is written without an offset of its own, so five objects
    // make a table of 6.
    const std::size_t n = offsets.size() + 1;
    append(buffer, "xref\n0 " + std::to_string(n) + "\n0000000000 65535 f \n");
    for (std::uint64_t off : offsets) append(buffer, pad10(off) + " 00000 n \n");
    append(buffer, "trailer\n<< /Size " + std::to_string(n) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
                       "\n%%EOF\n");
    return buffer;
}

}  // namespace quintavel::codec
