// A photo going into a PDF unchanged leaves its metadata behind (the place it was taken above
// all), while its compressed picture data goes in byte for byte.
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "quintavel/codec/pdf.hpp"

namespace quintavel::codec {
namespace {

using fixtures::bytes_of;
using fixtures::text_of;
using testing::TempDir;
using testing::read_file;
using testing::write_file;

std::string segment(std::uint8_t marker, const std::string& payload) {
    // The JPEG length field counts its own two bytes but not the marker. A 14-byte payload gives
    // 16, written high byte first as 00 10. The payload can hold at most 65533 bytes.
    const std::size_t length = payload.size() + 2;
    return std::string{'\xff', static_cast<char>(marker), static_cast<char>(length >> 8), static_cast<char>(length)} +
           payload;
}

TEST(JpegWithoutMetadata, DropsWhatOnlyDescribesThePicture) {
    const std::string soi("\xff\xd8", 2), eoi("\xff\xd9", 2);
    // The explicit length keeps the zero bytes, since a string built from a bare literal would end
    // at the first one.
    const std::string jfif = segment(0xE0, std::string("JFIF\0\1\2\0\0\1\0\1\0\0", 14));
    const std::string icc = segment(0xE2, std::string("ICC_PROFILE\0\1\1", 14) + "profile");
    const std::string adobe = segment(0xEE, "Adobe\0d\0\0\0\0\1");
    const std::string dqt = segment(0xDB, std::string(65, '\1'));
    const std::string sof = segment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9));
    const std::string sos = segment(0xDA, std::string("\x01\x01\x00\x00\x3f\x00", 6));
    // Compressed data with a stuffed 0xFF, a restart marker and fill bytes before the end.
    const std::string data("\x12\xff\x00\x34\xff\xd0\x56\xff\xff", 9);
    const std::string exif = segment(0xE1, std::string("Exif\0\0MM\0\x2a", 10));
    const std::string xmp = segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
    const std::string iptc = segment(0xED, std::string("Photoshop 3.0\0008BIM", 18));
    const std::string comment = segment(0xFE, "taken at home");
    // This shares marker E2 with the ICC profile above, yet one is dropped and the other kept. The
    // marker alone can't decide, so the signature at the start of the payload has to be read.
    const std::string mpf = segment(0xE2, std::string("MPF\0II*\0", 8));
    const std::string ducky = segment(0xEC, "Ducky");
    // A whole picture with its own metadata, placed after the first end marker. It has to go as a
    // unit.
    const std::string second_picture = soi + exif + eoi;

    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    // Kept segments stay in their input order. The fill bytes that end the data also stay when the
    // comment after them is dropped. Input that doesn't begin as a JPEG comes back untouched, even
    // with an Exif segment inside it. In the cut segment the length says 16 but only 5 bytes
    // follow the marker, and that remainder is copied as it stands.
    const Case cases[] = {
        {"nothing to drop", soi + jfif + icc + adobe + dqt + sof + sos + data + eoi,
         soi + jfif + icc + adobe + dqt + sof + sos + data + eoi},
        {"metadata segments", soi + exif + jfif + xmp + iptc + icc + comment + mpf + ducky + dqt + sof + sos + data + eoi,
         soi + jfif + icc + dqt + sof + sos + data + eoi},
        {"a further picture after the end", soi + sof + sos + data + eoi + second_picture, soi + sof + sos + data + eoi},
        {"a comment between two scans", soi + sof + sos + data + comment + sos + data + eoi,
         soi + sof + sos + data + sos + data + eoi},
        {"not a JPEG", "GIF89a" + exif, "GIF89a" + exif},
        {"cut inside a segment", soi + exif + jfif.substr(0, 7), soi + jfif.substr(0, 7)},
        {"cut inside the data", soi + sos + data.substr(0, 4), soi + sos + data.substr(0, 4)},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(jpeg_without_metadata(bytes_of(c.in))), c.out) << c.name;
}

// An EXIF block whose IFD0 points to a GPS IFD holding a latitude of 48 deg 51' 29.52" N.
std::vector<std::uint8_t> gps_exif() {
    // Offsets in the block count from the MM mark, six bytes in, after the Exif prefix. IFD0
    // starts at 8, and its count (2), one entry (12) and next-IFD link (4) put the GPS IFD at 26,
    // or 0x1a.
    std::string t = std::string("Exif\0\0MM\0\x2a\0\0\0\x08", 14);
    t += std::string("\0\x01", 2);                                  // IFD0: one entry
    t += std::string("\x88\x25\0\x04\0\0\0\x01\0\0\0\x1a", 12);     // GPSInfo -> 26
    t += std::string("\0\0\0\0", 4);                                // no next IFD
    t += std::string("\0\x02", 2);                                  // GPS IFD at 26: two entries
    t += std::string("\0\x01\0\x02\0\0\0\x02N\0\0\0", 12);          // GPSLatitudeRef "N"
    t += std::string("\0\x02\0\x05\0\0\0\x03\0\0\0\x32", 12);       // GPSLatitude -> 50
    t += std::string("\0\0\0\0", 4);
    t += std::string("\0\0\0\x30\0\0\0\x01\0\0\0\x33\0\0\0\x01\0\0\x0b\x88\0\0\0\x64", 24);  // 48/1 51/1 2952/100
    return bytes_of(t);
}

// Returns the bytes from the first start-of-scan marker through the next end marker, both
// included, or an empty string if either is missing. Inside compressed data an FF byte is followed
// by a stuffed zero or a restart marker, so the search can't stop early there.
std::string scans_of(const std::string& jpeg) {
    const std::size_t start = jpeg.find("\xff\xda");
    const std::size_t end = jpeg.find("\xff\xd9", start);
    return start == std::string::npos || end == std::string::npos ? std::string() : jpeg.substr(start, end + 2 - start);
}

TEST(PicturePdf, APhotoLeavesItsMetadataBehind) {
    TempDir dir;
    const Picture photo = fixtures::pattern(PixelLayout::Rgb8, 40, 24);
    fixtures::JpegSpec spec;
    spec.exif = gps_exif();
    // The first byte of each entry is the marker and the rest is the payload. The zero byte is
    // added as a separate string because a literal would be cut there. The XMP text spells out
    // GPSLatitude, since the EXIF block holds its tags as numbers and has no such word to search
    // for.
    spec.extra = {"\xe1" "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x:xmpmeta>GPSLatitude</x:xmpmeta>",
                  "\xed" "Photoshop 3.0" + std::string(1, '\0') + "8BIM caption", "\xfe" "written at home"};
    const std::string jpeg = text_of(fixtures::jpeg_file(photo.samples.data(), photo.width, photo.height, spec));
    write_file(dir / "photo.jpg", jpeg);
    ConvertOptions options;
    options.format = PictureFormat::Pdf;
    ASSERT_TRUE(convert_picture(dir / "photo.jpg", dir / "photo.pdf", options));
    const std::string pdf = read_file(dir / "photo.pdf");

    // This filter name means the JPEG data was embedded as JPEG. The search for the stream below
    // also starts from it.
    ASSERT_NE(pdf.find("/DCTDecode"), std::string::npos);
    const std::string latitude("\0\0\0\x30\0\0\0\x01\0\0\0\x33", 12);
    // The latitude must be in the input first, otherwise its absence from the PDF would prove
    // nothing.
    ASSERT_NE(jpeg.find(latitude), std::string::npos);
    for (const std::string& gone : {std::string("Exif"), latitude, std::string("GPS"), std::string("xmpmeta"),
                                    std::string("Photoshop"), std::string("at home")}) {
        EXPECT_EQ(pdf.find(gone), std::string::npos) << gone;
    }
    // The compressed picture is the input's, byte for byte, and still decodes to the same pixels.
    const std::size_t start = pdf.find("stream\n", pdf.find("/DCTDecode")) + 7;
    // The stream runs up to the line break before endstream, which belongs to the PDF syntax and
    // not to the picture.
    const std::string embedded = pdf.substr(start, pdf.find("\nendstream", start) - start);
    EXPECT_EQ(scans_of(embedded), scans_of(jpeg));
    // Two failed searches would both give an empty string and compare equal, so the match above
    // counts only if this holds.
    EXPECT_FALSE(scans_of(jpeg).empty());
    auto from_pdf = decode_picture_bytes(bytes_of(embedded), "jpg");
    auto from_file = decode_picture(dir / "photo.jpg");
    ASSERT_TRUE(from_pdf && from_file);
    // The EXIF block carries no Orientation entry, so dropping it can't change how the pixels are
    // turned.
    EXPECT_EQ(from_pdf->picture, from_file->picture);
}

}  // namespace
}  // namespace quintavel::codec
