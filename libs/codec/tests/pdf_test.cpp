// The one-page picture PDF, byte for byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include "fixtures.hpp"
#include "quintavel/codec/pdf.hpp"

namespace quintavel::codec {
namespace {

using fixtures::bytes_of;
using fixtures::text_of;

TEST(PointsText, TwoDecimalsWithoutTrailingZeros) {
    // A pixel is three quarters of a point, so the fraction is one of 0, .25, .5 or .75 and two
    // decimals are exact. The zero in 750 is part of the whole number and must stay. The largest
    // input, times 3, no longer fits in 32 bits, so the product needs a wider type.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1000, "750"}, {1001, "750.75"}, {2, "1.5"}, {0, "0"}, {1, "0.75"}, {750, "562.5"}, {4294967295u, "3221225471.25"},
    };
    for (auto [pixels, text] : cases) EXPECT_EQ(points_text(pixels), text) << pixels;
}

TEST(JpegComponentCount, FollowsTheSegmentChain) {
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint8_t> expected;
    };
    // Length 17, 8 bits per sample, 16 by 16 pixels, 3 components. The component count is the
    // tenth byte, counted from the FF of the marker.
    const std::string sof = std::string("\xff\xc0\x00\x11\x08\x00\x10\x00\x10\x03", 10) + std::string(15, '\0');
    // The chain is walked by adding each segment's length to the position after its marker. The
    // Huffman table at offset 2 has length 5, so the next marker is at 2 + 2 + 5 = 9. C4, C8 and
    // CC lie within the range of the frame markers but are not frames. In the nine-byte case the
    // count would be at offset 11, past the end, so there is no value.
    const Case cases[] = {
        {"frame header first", std::string("\xff\xd8", 2) + sof, 3},
        {"Huffman table skipped by length",
         std::string("\xff\xd8\xff\xc4\x00\x05\x01\x02\x03", 9) + std::string("\xff\xc0\x00\x0b\x08\x00\x01\x00\x01\x01", 10) +
             std::string(8, '\0'),
         1},
        {"progressive frame", std::string("\xff\xd8\xff\xc2\x00\x0b\x08\x00\x01\x00\x01\x04", 12) + std::string(4, '\0'), 4},
        {"five bytes", std::string("\xff\xd8\xff\xc0\x00", 5), std::nullopt},
        {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(20, '\0'), std::nullopt},
        {"marker without FF", std::string("\xff\xd8\x00\xc0\x00\x11\x08\x00", 8), std::nullopt},
        {"count beyond the data", std::string("\xff\xd8\xff\xc0\x00\x11\x08\x00\x10", 9), std::nullopt},
        {"segment runs off the end", std::string("\xff\xd8\xff\xe0\x00\x20\x00\x00", 8), std::nullopt},
        {"arithmetic table C8 and CC are not frames",
         std::string("\xff\xd8\xff\xcc\x00\x04\x00\x00\xff\xc8\x00\x04\x00\x00", 14) + sof, 3},
    };
    for (const Case& c : cases) {
        const auto bytes = bytes_of(c.bytes);
        EXPECT_EQ(jpeg_component_count(bytes), c.expected) << c.name;
    }
}

TEST(PushPdfObject, NumbersAndOffsets) {
    std::vector<std::uint64_t> offsets;
    // Five bytes are already in the buffer, so the first offset shows that positions are counted
    // from the start of the buffer and not from the first object.
    std::vector<std::uint8_t> buffer = bytes_of("12345");
    push_pdf_object(offsets, buffer, "<< /A 1 >>", nullptr);
    const std::vector<std::uint8_t> stream = bytes_of("xy");
    push_pdf_object(offsets, buffer, "<< /Length 2 >>", &stream);
    // The first object takes 26 bytes, so the second starts at 5 + 26 = 31. Object numbers start
    // at 1 and follow the count of offsets. A null stream pointer leaves out the stream lines.
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{5, 31}));
    EXPECT_EQ(text_of(buffer), "123451 0 obj\n<< /A 1 >>\nendobj\n2 0 obj\n<< /Length 2 >>\nstream\nxy\nendstream\nendobj\n");
}

TEST(PicturePdf, JpegFormIsByteExact) {
    // A gray frame header: one component, so DeviceGray; the bytes go in unchanged.
    const std::string jpeg("\xff\xd8\xff\xc0\x00\x11\x08\x02\xee\x03\xe8\x01\x01\x11\x00", 15);
    auto pdf = picture_pdf_bytes(PdfPicture::jpeg(bytes_of(jpeg), 1000, 750));
    ASSERT_TRUE(pdf);
    // The cross-reference offsets are byte positions, so a change to the text of one object moves
    // all later ones. The header takes 15 bytes, which is where object 1 begins. Object 5 begins
    // at 436 and takes 82 bytes, which gives startxref 518. Each table entry must be exactly 20
    // bytes long, hence the space before its line break.
    const std::string expected =
        std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") +
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 750 562.5] /Resources << /XObject << /Im0 4 0 R >> >> "
        "/Contents 5 0 R >>\nendobj\n"
        "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 1000 /Height 750 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length 15 >>\nstream\n" +
        jpeg +
        "\nendstream\nendobj\n"
        "5 0 obj\n<< /Length 32 >>\nstream\nq 750 0 0 562.5 0 0 cm /Im0 Do Q\nendstream\nendobj\n"
        "xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n0000000121 00000 n \n"
        "0000000253 00000 n \n0000000436 00000 n \n"
        "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n518\n%%EOF\n";
    EXPECT_EQ(text_of(*pdf), expected);
}

TEST(PicturePdf, JpegWithoutFrameHeaderIsDeviceRgb) {
    // The bytes have no frame header to count components in. They are still embedded as they are,
    // with RGB as the fallback, and their 10 bytes give the Length checked below.
    auto pdf = picture_pdf_bytes(PdfPicture::jpeg(bytes_of("not a jpeg"), 1, 1));
    ASSERT_TRUE(pdf);
    const std::string text = text_of(*pdf);
    EXPECT_NE(text.find("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length 10 >>"), std::string::npos);
    EXPECT_NE(text.find("/MediaBox [0 0 0.75 0.75]"), std::string::npos);
    EXPECT_NE(text.find("q 0.75 0 0 0.75 0 0 cm /Im0 Do Q"), std::string::npos);
}

// Splits the RGB form into its parts and checks every byte outside the compressed stream.
TEST(PicturePdf, RgbFormIsFlateOfTheSamples) {
    std::vector<std::uint8_t> samples;
    // Five pixels by three rows by three channels make 45 samples. The cast wraps the largest
    // product, 308, to 52.
    for (int i = 0; i < 3 * 5 * 3; ++i) samples.push_back(static_cast<std::uint8_t>(i * 7));
    auto pdf = picture_pdf_bytes(PdfPicture::rgb(samples, 5, 3));
    ASSERT_TRUE(pdf);
    const std::string text = text_of(*pdf);
    const std::string head =
        std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") +
        "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 3.75 2.25] /Resources << /XObject << /Im0 4 0 R >> >> "
        "/Contents 5 0 R >>\nendobj\n"
        "4 0 obj\n<< /Type /XObject /Subtype /Image /Width 5 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode /Length ";
    ASSERT_EQ(text.substr(0, head.size()), head);
    std::size_t pos = head.size();
    // The compressed size depends on zlib, so it is read from the PDF instead of being fixed here.
    // The number parser stops at the space after the digits.
    const std::size_t length = std::stoul(text.substr(pos));
    // The 11 skipped characters are the end of the dictionary and the stream line, which leaves
    // the position on the first compressed byte.
    pos = text.find(" >>\nstream\n", pos) + 11;
    // The 16 spare bytes let output that is slightly too long inflate fully and then fail the
    // comparison. The length variable passes the capacity in and brings the real size back.
    std::vector<std::uint8_t> out(samples.size() + 16);
    uLongf out_len = out.size();
    ASSERT_EQ(uncompress(out.data(), &out_len, pdf->data() + pos, length), Z_OK);
    out.resize(out_len);
    EXPECT_EQ(out, samples);
    // Everything after the stream is located from its length, so a wrong Length also breaks the
    // checks that follow.
    const std::size_t obj5 = pos + length + std::string("\nendstream\nendobj\n").size();
    const std::string tail = "5 0 obj\n<< /Length 32 >>\nstream\nq 3.75 0 0 2.25 0 0 cm /Im0 Do Q\nendstream\nendobj\n";
    ASSERT_EQ(text.substr(pos + length, obj5 - pos - length), "\nendstream\nendobj\n");
    ASSERT_EQ(text.substr(obj5, tail.size()), tail);
    const std::size_t xref = obj5 + tail.size();
    char table[256];
    // Object 4 starts at 253 as in the JPEG form, because the page size text has nine characters
    // in both. The offsets of object 5 and of the table depend on the compressed size and are
    // filled in.
    std::snprintf(table, sizeof table,
                  "xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n0000000121 00000 n \n"
                  "%010zu 00000 n \n%010zu 00000 n \ntrailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n%zu\n%%%%EOF\n",
                  std::size_t{253}, obj5, xref);
    // The comparison runs to the end of the file, so extra bytes after the end mark fail too.
    EXPECT_EQ(text.substr(xref), table);
}

}  // namespace
}  // namespace quintavel::codec
