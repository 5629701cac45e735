// The metadata reader and writer: picture containers split and written back byte for byte, the
// FFmpeg listing and metadata file, PDFs, and a corpus made by ExifTool stripped and checked by
// ExifTool itself.
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../src/metadata_internal.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::metadata;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// The in-process reader; a file it leaves to FFmpeg is a failure here.
quintavel::platform::CoreResult<FileMetadata> read_in_process(const fs::path& path) {
    // The result has two layers: the outer value is missing when the file is left to FFmpeg, the
    // inner one is the read's own success or failure. Moving the inner one out hands its error
    // kind and text to the caller unchanged.
    auto read = read_file_metadata(path);
    if (!read) return std::unexpected(quintavel::platform::own_failure("not read in-process"));
    return std::move(*read);
}

// ---------------------------------------------------------------------------------------------
// Helpers

std::optional<fs::path> exiftool() {
    // Only these two places are looked at, in this order, and the search path is not used. An
    // empty result makes the corpus tests skip themselves.
    for (const char* p : {"/usr/bin/exiftool", "/usr/local/bin/exiftool"}) {
        if (fs::exists(p)) return fs::path(p);
    }
    return std::nullopt;
}

// Runs ExifTool; its standard output, or the failure as text.
std::string run_exiftool(std::vector<std::string> args) {
    // The path is dereferenced without a check, so call this only where ExifTool is known to
    // exist; the corpus fixture makes sure of that in SetUp.
    auto out = quintavel::platform::run_to_end(quintavel::platform::Command{*exiftool(), std::move(args), quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Piped, quintavel::platform::Stdio::Piped});
    if (!out) return "cannot start exiftool";
    // Both streams are joined, so an empty string means that nothing was printed on either of
    // them. The tagging helpers rely on this to recognise success.
    return out->stdout_bytes + out->stderr_bytes;
}

// A small colourful picture saved by the picture codec.
void make_picture(const fs::path& path, quintavel::codec::PictureFormat format) {
    auto picture = quintavel::codec::make_picture(quintavel::codec::PixelLayout::Rgb8, 48, 32);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            // Each row is addressed through row(), so the loop does not depend on how far apart
            // rows lie in memory; within a row a pixel takes three bytes.
            std::uint8_t* p = picture.row(y) + 3 * x;
            // At 48 by 32 the first two channels fit a byte as they are (47 * 5 = 235 and 31 * 7 =
            // 217). The product in the third reaches 47 * 31 = 1457, so it is cut to its low byte.
            p[0] = static_cast<std::uint8_t>(x * 5);
            p[1] = static_cast<std::uint8_t>(y * 7);
            p[2] = static_cast<std::uint8_t>((x * y) & 0xFF);
        }
    }
    // ASSERT needs a function returning void and leaves only this helper when it fails; the
    // calling test carries on to its next line.
    ASSERT_TRUE(quintavel::codec::save_picture(std::move(picture), path, format, 90).has_value());
}

// Returns the first entry whose group name and key both match, or null. The pointer refers into
// the list, so it is good only until the list is changed or destroyed.
const MetadataEntry* find_entry(const std::vector<MetadataEntry>& entries, std::string_view group, std::string_view key) {
    for (const MetadataEntry& e : entries) {
        if (metadata_group_name(e.group) == group && e.key == key) return &e;
    }
    return nullptr;
}

// Several JPEG segments share a marker (XMP and EXIF both use 0xE1), so the start of the data
// tells them apart. The default empty prefix matches any data, which turns the search into one by
// marker alone.
const PicturePart* find_part(const PictureContainer& c, std::uint8_t marker, std::string_view prefix = {}) {
    for (const PicturePart& p : c.parts) {
        if (p.marker == marker && std::string_view(p.data).starts_with(prefix)) return &p;
    }
    return nullptr;
}

// The JPEG's scan data: every start-of-scan header with the entropy-coded data after it.
std::string scan_data(const PictureContainer& c) {
    // Restart markers 0xD0 to 0xD7 cut the coded data into pieces, each held as the trailer of the
    // part before it, so they are gathered along with the 0xDA parts. Comparing this string before
    // and after a rewrite shows whether the picture was encoded again.
    std::string out;
    for (const PicturePart& p : c.parts) {
        if (p.marker == 0xDA || (p.marker >= 0xD0 && p.marker <= 0xD7)) out += p.data + p.trailer;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Containers

TEST(MetadataContainers, JpegPngWebpWrittenBackByteForByte) {
    TempDir dir;
    for (auto [name, format] : {std::pair{"a.jpg", quintavel::codec::PictureFormat::Jpeg},
                                std::pair{"a.png", quintavel::codec::PictureFormat::Png},
                                std::pair{"a.webp", quintavel::codec::PictureFormat::Webp}}) {
        make_picture(dir / name, format);
        const std::string bytes = read_file(dir / name);
        auto c = parse_picture_container(bytes);
        ASSERT_TRUE(c.has_value()) << name << ": " << c.error();
        EXPECT_EQ(container_bytes(*c), bytes) << name;
        // Trailing bytes after the end of the picture are kept too.
        auto more = parse_picture_container(bytes + "tail");
        // The four added bytes lie outside what each format accounts for: after the end-of-image
        // marker in JPEG, after the last chunk in PNG and beyond the RIFF size in WebP.
        ASSERT_TRUE(more.has_value()) << name;
        EXPECT_EQ(container_bytes(*more), bytes + "tail") << name;
    }
}

// Found by fuzzing: a JPEG of an IPTC segment and nothing else, stripped, is SOI and EOI alone,
// which must still read as a JPEG (and write back the same).
TEST(MetadataContainers, AStrippedJpegWithoutAFrameReadsAgain) {
    // The length is given because the bytes contain a zero. The segment length 0x0009 counts its
    // own two bytes, leaving seven of data: FF FF FF E2 FF D7 FF. These look like markers but must
    // be skipped by length, so that the final FF D9 is the end marker.
    const std::string bytes("\xFF\xD8\xFF\xED\x00\x09\xFF\xFF\xFF\xE2\xFF\xD7\xFF\xFF\xD9", 15);
    auto container = parse_picture_container(bytes);
    ASSERT_TRUE(container.has_value()) << container.error();
    FileMetadata metadata = picture_container_metadata(*container);
    // There is no orientation here, so the list becomes empty, and the rewrite then drops the
    // segment because no entry asks for it.
    keep_only_orientation(metadata.entries);
    ASSERT_TRUE(rewrite_picture_container(*container, metadata).has_value());
    const std::string written = container_bytes(*container);
    EXPECT_EQ(written, std::string("\xFF\xD8\xFF\xD9", 4));
    auto again = parse_picture_container(written);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(container_bytes(*again), written);
}

// Each input breaks off at a different point of the parser, and the exact text is compared so that
// a case cannot pass by failing somewhere else.
TEST(MetadataContainers, DamagedFilesAreRefusedWithTheParsersText) {
    TempDir dir;
    make_picture(dir / "a.png", quintavel::codec::PictureFormat::Png);
    const std::string png = read_file(dir / "a.png");
    struct Case {
        std::string bytes;
        std::string error;
    };
    // JPEG: a length of 16 with nothing behind it; a complete four-byte segment, then a marker
    // without a length; a complete comment, then no end marker. PNG: 40 bytes hold the 8-byte
    // signature and the 25-byte header chunk, leaving 7 where a chunk's length and type need 8.
    // RIFF: a size of 255 in a 16-byte file; a size of 8, which covers "WEBP" and only half of a
    // chunk header. The literal is split before "ab" because those letters would continue the hex
    // escape.
    const std::vector<Case> cases = {
        {std::string("\xFF\xD8\xFF\xE1\x00\x10", 6), "truncated JPEG segment"},
        {std::string("\xFF\xD8\xFF\xE0\x00\x04" "ab\xFF\xC0", 10), "truncated JPEG segment length"},
        {std::string("\xFF\xD8\xFF\xFE\x00\x03x", 7), "missing JPEG end-of-image marker"},
        {png.substr(0, 40), "truncated PNG chunk"},
        {std::string("RIFF\xFF\x00\x00\x00WEBPVP8 ", 16), "RIFF size beyond the end of the file"},
        {std::string("RIFF\x08\x00\x00\x00WEBPVP8L", 16), "truncated RIFF chunk header"},
        {"GIF89a", "not a JPEG, PNG or WebP file"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_picture_container(c.bytes);
        ASSERT_FALSE(parsed.has_value()) << c.error;
        EXPECT_EQ(parsed.error(), c.error);
    }
    // As a file: the path leads the message.
    write_file(dir / "b.jpg", "GIF89a.....");
    // The .jpg name brings the file to the picture reader, but the content decides what it is, so
    // GIF bytes are refused there.
    auto read = read_in_process(dir / "b.jpg");
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(read.error()), "Quintavel failed: " + (dir / "b.jpg").string() + ": not a JPEG, PNG or WebP file");
    // A file that cannot be opened is reported as an Io error, which callers can tell from a file
    // that was opened and found damaged.
    auto missing = read_in_process(dir / "none.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, quintavel::platform::CoreError::Kind::Io);
}

TEST(MetadataContainers, PngTextChunksAndWebpExifPrefix) {
    TempDir dir;
    make_picture(dir / "a.png", quintavel::codec::PictureFormat::Png);
    auto c = parse_picture_container(read_file(dir / "a.png"));
    ASSERT_TRUE(c.has_value());
    // Only the chunk's type and data are given; its length and checksum are left to
    // container_bytes.
    auto chunk = [](std::string id, std::string data) {
        PicturePart p;
        p.id = std::move(id);
        p.data = std::move(data);
        return p;
    };
    // Every insertion goes to index 1, right behind the header chunk, so the chunks end up in
    // reverse: the XMP one first, then "two!", then "one". The entry numbers below follow that
    // order.
    c->parts.insert(c->parts.begin() + 1, chunk("tEXt", std::string("Comment\0one", 11)));
    c->parts.insert(c->parts.begin() + 1, chunk("tEXt", std::string("Comment\0two!", 12)));
    c->parts.insert(c->parts.begin() + 1, chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0<x/>", 26)));
    write_file(dir / "b.png", container_bytes(*c));
    auto read = read_in_process(dir / "b.png");
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    ASSERT_EQ(read->entries.size(), 3u);
    EXPECT_EQ(read->entries[0].key, "XML:com.adobe.xmp");
    // The size shown is that of the whole chunk data, keyword included: 17 characters, five zero
    // bytes and four characters of XML make 26.
    EXPECT_EQ(read->entries[0].value, "26 bytes");
    EXPECT_EQ(read->entries[1].key, "Comment");
    EXPECT_EQ(read->entries[1].value, "12 bytes");
    EXPECT_EQ(read->entries[2].key, "Comment");
    // A block is shown only by its size, so it can be kept or dropped but not edited.
    for (const auto& e : read->entries) {
        EXPECT_FALSE(e.editable);
        EXPECT_EQ(e.origin.kind, EntryOrigin::Kind::Block);
    }
    // Both text chunks have the same key, so the block number in the origin is what ties an entry
    // to its own chunk.
    EXPECT_EQ(read->entries[1].origin.block_number, 1u);
    EXPECT_EQ(read->entries[2].origin.block_number, 2u);
    // Keeping one of the two chunks with the same keyword keeps that chunk alone, whichever it is.
    for (const std::size_t kept : {std::size_t{1}, std::size_t{2}}) {
        FileMetadata one = *read;
        // The list handed to the writer is the complete wanted state: whatever the file holds as
        // metadata and the list does not name is removed.
        one.entries = {read->entries[kept]};
        ASSERT_TRUE(apply_file_metadata_change(one, dir / "b.png", dir / "one.png").has_value());
        auto written = parse_picture_container(read_file(dir / "one.png"));
        ASSERT_TRUE(written.has_value());
        std::vector<std::string> texts;
        for (const auto& p : written->parts)
            if (p.id == "tEXt" || p.id == "iTXt") texts.push_back(p.data);
        // Entry 1 is "two!" because it was inserted later and so stands earlier in the file. A
        // writer matching by keyword alone would keep both chunks or the wrong one.
        EXPECT_EQ(texts, std::vector<std::string>{kept == 1 ? std::string("Comment\0two!", 12)
                                                            : std::string("Comment\0one", 11)});
    }
    // The rest go, and an eXIf chunk comes right after the header chunk.
    std::vector<MetadataEntry> keep = {read->entries[1]};
    FileMetadata changed = *read;
    changed.entries = keep;
    // An EXIF text made by hand: tag 315 is Artist and type 2 is ASCII, stored with its closing
    // zero. The value is the quoted display of the same bytes, so the writer takes the field as
    // unedited and stores those bytes; a value that differs from the display would be taken as new
    // text, quotes and all.
    MetadataEntry artist;
    artist.key = "Artist";
    artist.group = MetadataGroup::image();
    artist.origin.kind = EntryOrigin::Kind::Exif;
    artist.origin.exif_tag = 315;
    artist.origin.exif_type = 2;
    artist.origin.exif_value = std::string("Ann\0", 4);
    artist.editable = true;
    artist.value = "\"Ann\"";
    changed.entries.push_back(artist);
    ASSERT_TRUE(apply_file_metadata_change(changed, dir / "b.png", dir / "c.png").has_value());
    auto out = parse_picture_container(read_file(dir / "c.png"));
    ASSERT_TRUE(out.has_value());
    std::vector<std::string> ids;
    for (const auto& p : out->parts) ids.push_back(p.id);
    // A PNG must begin with IHDR, so new metadata can go no earlier than the second place.
    EXPECT_EQ(ids[0], "IHDR");
    EXPECT_EQ(ids[1], "eXIf");
    EXPECT_EQ(std::ranges::count(ids, "tEXt"), 1);
    EXPECT_EQ(std::ranges::count(ids, "iTXt"), 0);
    auto again = read_in_process(dir / "c.png");
    ASSERT_TRUE(again.has_value());
    const MetadataEntry* a = find_entry(again->entries, "image", "Artist");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->value, "\"Ann\"");

    // A WebP EXIF chunk with the "Exif" prefix reads like one without.
    make_picture(dir / "a.webp", quintavel::codec::PictureFormat::Webp);
    // This list is not read from a file, so the byte order of the EXIF block to be created has to
    // be chosen here.
    FileMetadata webp;
    webp.entries = {artist};
    webp.exif_little_endian = true;
    ASSERT_TRUE(apply_file_metadata_change(webp, dir / "a.webp", dir / "b.webp").has_value());
    auto w = parse_picture_container(read_file(dir / "b.webp"));
    ASSERT_TRUE(w.has_value());
    // WebP can carry EXIF only in its extended form, where VP8X must be the first chunk and bit
    // 0x08 of its first byte announces the EXIF chunk. The writer therefore has to add the header
    // and set the bit.
    ASSERT_EQ(w->parts.front().id, "VP8X");
    EXPECT_EQ(static_cast<unsigned char>(w->parts.front().data[0]) & 0x08, 0x08);
    for (auto& p : w->parts) {
        // These six bytes are the ones that lead EXIF data in a JPEG segment. The chunk grows by
        // six, and container_bytes writes sizes that fit the new data.
        if (p.id == "EXIF") p.data = std::string("Exif\0\0", 6) + p.data;
    }
    write_file(dir / "c.webp", container_bytes(*w));
    auto prefixed = read_in_process(dir / "c.webp");
    ASSERT_TRUE(prefixed.has_value());
    ASSERT_NE(find_entry(prefixed->entries, "image", "Artist"), nullptr);
    // Without metadata the header chunk goes again, and the picture is the original's.
    FileMetadata none;
    // Starting from the file with the added header, an exact match with the first picture proves
    // that the chunk, its flag and the enlarged RIFF size are all undone.
    ASSERT_TRUE(apply_file_metadata_change(none, dir / "b.webp", dir / "d.webp").has_value());
    EXPECT_EQ(read_file(dir / "d.webp"), read_file(dir / "a.webp"));
}

// An MPF file is a JPEG followed by further complete JPEGs, with an index in an early segment that
// gives their offsets. Removing any segment between that index and the second picture moves the
// picture, so the stored offset has to be lowered by the same amount.
TEST(MetadataContainers, MpfSecondaryPicturesAreKeptAndStillFound) {
    TempDir dir;
    make_picture(dir / "a.jpg", quintavel::codec::PictureFormat::Jpeg);
    // The start marker is cut off because the file is put together as start marker, index,
    // comment, then the rest of the picture. The second picture keeps its own start marker.
    const std::string primary_body = read_file(dir / "a.jpg").substr(2);  // after SOI
    const std::string secondary = read_file(dir / "a.jpg");
    // The value must fit 16 bits; le32 splits its argument into two halves that do.
    auto le16 = [](std::uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
    auto le32 = [&](std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); };
    // After "MPF" and a zero comes a little-endian TIFF header whose directory is at 8. It has one
    // entry: tag 0xB002, type 7, 32 bytes at offset 26, which is 8 for the header, 2 for the
    // count, 12 for the entry and 4 for the next-directory link. The 32 bytes are two records of
    // 16, each with attributes, size, offset and a last word of zero; the first picture's offset
    // is zero.
    auto mpf = [&](std::uint32_t offset) {
        std::string d = std::string("MPF\0", 4) + "II*" + std::string(1, '\0') + le32(8);
        d += le16(1) + le16(0xB002) + le16(7) + le32(32) + le32(26) + le32(0);
        d += le32(0x20030000) + le32(0) + le32(0) + le32(0);
        d += le32(0) + le32(static_cast<std::uint32_t>(secondary.size())) + le32(offset) + le32(0);
        return d;
    };
    // A JPEG segment length is big-endian and counts its own two bytes but not the marker, hence
    // the added 2. The data may therefore be at most 65533 bytes long.
    auto segment = [](char marker, const std::string& data) {
        const std::size_t n = data.size() + 2;
        return std::string("\xFF") + marker + static_cast<char>(n >> 8) + static_cast<char>(n & 0xFF) + data;
    };
    // The text is 19 characters, so the segment takes 23 bytes with its marker and length. That is
    // how far the second picture moves when it is removed.
    const std::string comment = segment('\xFE', "a comment that goes");
    // The MPF header starts 10 bytes in (SOI, marker and length, "MPF\0").
    const std::size_t primary_size = 2 + segment('\xE2', mpf(0)).size() + comment.size() + primary_body.size();
    // Offsets in the index count from its TIFF header, not from the start of the file, so 10 is
    // subtracted. The size could be worked out beforehand with a zero offset because the field has
    // a fixed width.
    const std::string file = "\xFF\xD8" + segment('\xE2', mpf(static_cast<std::uint32_t>(primary_size - 10))) + comment +
                             primary_body + secondary;
    write_file(dir / "mpo.jpg", file);
    auto read = read_in_process(dir / "mpo.jpg");
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    keep_only_orientation(read->entries);
    ASSERT_TRUE(apply_file_metadata_change(*read, dir / "mpo.jpg", dir / "out.jpg").has_value());
    const std::string out = read_file(dir / "out.jpg");
    // The size shrinks by exactly the comment, so neither the index nor the pictures lost or
    // gained a byte.
    ASSERT_EQ(out.size(), file.size() - comment.size());
    EXPECT_TRUE(out.ends_with(secondary));
    // The sum is 4 for the leading text, 26 to the first record, 16 to pass that record, and 8 to
    // pass the second one's attributes and size, which makes 54.
    const auto offset_at = 4 + 26 + 16 + 8;  // past "MPF" and its zero byte, to the second entry's offset
    // Six bytes are passed: the start marker, the segment marker and the length. This holds only
    // while the index is the first segment of the output.
    const std::string_view m = std::string_view(out).substr(6);  // the segment's contents
    // Each byte goes through unsigned char first, since a plain char of 0x80 or more may be
    // negative and would spill ones into the higher bytes.
    const std::uint32_t offset = static_cast<unsigned char>(m[offset_at]) | (static_cast<unsigned char>(m[offset_at + 1]) << 8) |
                                 (static_cast<unsigned char>(m[offset_at + 2]) << 16) |
                                 (static_cast<unsigned char>(m[offset_at + 3]) << 24);
    EXPECT_EQ(offset, primary_size - 10 - comment.size());
    // Adding the 10 back turns the offset into a position in the file, which must be exactly where
    // the second picture begins.
    EXPECT_EQ(out.substr(10 + offset, secondary.size()), secondary);
}

// ---------------------------------------------------------------------------------------------
// Model helpers

TEST(MetadataModel, NumberAfterWordAndFilters) {
    EXPECT_EQ(number_after_word("#0:0: start 12.500000, end 60.000000", "start"), 12.5);
    EXPECT_EQ(number_after_word("#0:0: start 12.500000, end 60.000000", "end"), 60.0);
    // The number has to follow the word directly: the "x" gives zero, and the search does not go
    // on to the 1 behind "end". A word that is absent gives zero too.
    EXPECT_EQ(number_after_word("start x, end 1", "start"), 0.0);
    EXPECT_EQ(number_after_word("nothing", "start"), 0.0);

    // The group follows from the context just as a reader would set it, so that the filters see
    // consistent entries.
    auto exif = [](std::string key, std::uint16_t tag, ExifContext context) {
        MetadataEntry e;
        e.key = std::move(key);
        e.origin.kind = EntryOrigin::Kind::Exif;
        e.origin.exif_tag = tag;
        e.origin.exif_context = context;
        e.group = context == ExifContext::Gps ? MetadataGroup::gps()
                  : context == ExifContext::Exif ? MetadataGroup::exif() : MetadataGroup::image();
        return e;
    };
    MetadataEntry xmp;
    xmp.key = "XMP";
    xmp.origin.kind = EntryOrigin::Kind::Block;
    std::vector<MetadataEntry> list = {exif("GPSLatitude", 2, ExifContext::Gps), exif("Make", 271, ExifContext::MainImage),
                                       exif("LensModel", 42036, ExifContext::Exif),
                                       exif("ExposureTime", 33434, ExifContext::Exif), xmp,
                                       exif("Orientation", 274, ExifContext::MainImage)};
    // The position, the maker and the lens go, while the exposure time, the orientation and the
    // XMP block stay in their old order. Removing camera fields thus leaves a block alone even
    // though it may repeat them.
    auto camera = list;
    remove_camera_fields(camera);
    ASSERT_EQ(camera.size(), 3u);
    EXPECT_EQ(camera[0].key, "ExposureTime");
    EXPECT_EQ(camera[1].key, "XMP");
    EXPECT_EQ(camera[2].key, "Orientation");
    auto orientation = list;
    // This filter is stricter: it drops blocks as well, so only the one field that affects how the
    // picture is shown remains.
    keep_only_orientation(orientation);
    ASSERT_EQ(orientation.size(), 1u);
    EXPECT_EQ(orientation[0].key, "Orientation");
    EXPECT_TRUE(has_extra_entry(list, "XMP"));
    EXPECT_FALSE(has_extra_entry(list, "IPTC"));

    // PDF text outside ASCII is written as big-endian UTF-16 behind the mark FE FF: six characters
    // give 2 + 12 = 14 bytes.
    EXPECT_EQ(pdf_text_bytes("Résumé"), std::string("\xFE\xFF\x00R\x00\xE9\x00s\x00u\x00m\x00\xE9", 14));
    // U+1F600 needs a surrogate pair. Less 0x10000 it is 0xF600; the upper ten bits are 0x3D,
    // giving D83D, and the lower ten are 0x200, giving DE00.
    EXPECT_EQ(pdf_text_bytes("\xF0\x9F\x98\x80"), std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));
}

// A field edits the stored string of an EXIF text, not its quoted display; a text that is then
// written back is stored exactly, and an untouched one keeps its bytes.
TEST(MetadataModel, ExifTextFieldsHoldTheStoredText) {
    struct Case {
        const char* name;
        std::string stored;
        std::string text;
    };
    // The text ends at the first zero, whatever follows it, and a missing zero is accepted. A byte
    // that is not UTF-8 appears as the replacement character, and a lone zero is an empty text.
    const Case cases[] = {
        {"ASCII", std::string("Canon\0", 6), "Canon"},
        {"UTF-8", std::string("Jos\xC3\xA9 M\xC3\xBCller\0", 14), "José Müller"},
        {"quotes and backslashes", std::string("a \"b\" \\c\0", 9), "a \"b\" \\c"},
        {"padding after the zero", std::string("Cam\0\0\0x", 7), "Cam"},
        {"no zero", "Cam", "Cam"},
        {"not UTF-8", std::string("Jos\xE9\0", 5), "Jos\uFFFD"},
        {"empty", std::string("\0", 1), ""},
    };
    for (const Case& c : cases) {
        MetadataEntry entry;
        entry.key = "Make";
        entry.group = MetadataGroup::image();
        entry.origin.kind = EntryOrigin::Kind::Exif;
        entry.origin.exif_tag = 271;
        entry.origin.exif_type = 2;
        entry.origin.exif_value = c.stored;
        entry.editable = true;
        // The value is set as a reader would set it. Writing compares the value with this display
        // of the stored bytes to tell whether the field was edited.
        entry.value = exif_ascii_display(c.stored);
        EXPECT_EQ(metadata_field_text(entry), c.text) << c.name;

        // Untouched: the stored bytes; given a new text: exactly that text.
        const auto unchanged = exif_field_for_writing(entry);
        ASSERT_TRUE(unchanged) << c.name;
        // Going through the text would lose data: "Cam" with its padding holds seven bytes but
        // shows three characters, and the byte E9 cannot be recovered from a replacement
        // character.
        EXPECT_EQ(unchanged->exif_value, c.stored) << c.name;
        // The new value no longer equals the display, so it replaces the stored bytes. It ends in
        // a single zero and the old padding is gone: "Cam 2" is stored in six bytes.
        entry.value = c.text + " 2";
        const auto changed = exif_field_for_writing(entry);
        ASSERT_TRUE(changed) << c.name;
        EXPECT_EQ(changed->exif_value, c.text + " 2" + std::string(1, '\0')) << c.name;
    }
    // Every other entry is its value.
    const MetadataEntry title = text_entry("title", "\"Song\"", MetadataGroup::file());
    // Outside EXIF text, quotes belong to the value itself and must not be taken off.
    EXPECT_EQ(metadata_field_text(title), "\"Song\"");
    // Type 3 is a 16-bit number. Its field text comes from the value and not from the two stored
    // bytes.
    MetadataEntry number;
    number.origin.kind = EntryOrigin::Kind::Exif;
    number.origin.exif_type = 3;
    number.origin.exif_value = std::string("\x01\x00", 2);
    number.value = "1";
    EXPECT_EQ(metadata_field_text(number), "1");
}

TEST(MetadataModel, FfmpegListingIsWalkedIntoGroups) {
    // The listing holds the awkward cases: a value that goes on in a line with an empty key, a
    // carriage return, a chapter's metadata nested deeper than the file's, lines such as Duration
    // that end a block, and a second input after the closing message that must not be read.
    const std::string listing =
        "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'x.mp4':\n"
        "  Metadata:\n"
        "    major_brand     : isom\n"
        "    title           : A title\n"
        "    comment         : first line\r\n"
        "                    : second line\n"
        "  Duration: 00:00:02.00, start: 0.000000, bitrate: 100 kb/s\n"
        "  Chapters:\n"
        "    Chapter #0:0: start 12.500000, end 60.000000\n"
        "      Metadata:\n"
        "        title           : Intro\n"
        "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p, 320x240, 25 fps\n"
        "    Metadata:\n"
        "      handler_name    : VideoHandler\n"
        "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono\n"
        "    Metadata:\n"
        "      handler_name    : SoundHandler\n"
        "At least one output file must be specified\n"
        "Input #1, something\n"
        "  Metadata:\n"
        "    title : not this\n";
    FileMetadata m = parse_ffmpeg_metadata_listing(listing);
    EXPECT_EQ(m.stream_count, 2u);
    ASSERT_EQ(m.chapters.size(), 1u);
    EXPECT_EQ(m.chapters[0], (std::pair{12.5, 60.0}));
    // Group, key and value are joined into one text per entry, so a single comparison checks all
    // three and the order as well.
    std::vector<std::string> names;
    for (const auto& e : m.entries) names.push_back(metadata_group_name(e.group) + "/" + e.key + "=" + e.value);
    // FFmpeg counts chapters and streams from zero, the group names from one: chapter 0:0 becomes
    // chapter1, and stream 0:1 becomes track2 with its kind. The two comment lines are joined by a
    // newline, without the carriage return.
    const std::vector<std::string> want = {
        "file/major_brand=isom",
        "file/title=A title",
        "file/comment=first line\nsecond line",
        "chapter1/title=Intro",
        "track1-video/handler_name=VideoHandler",
        "track2-audio/handler_name=SoundHandler",
    };
    EXPECT_EQ(names, want);
    for (const auto& e : m.entries) EXPECT_TRUE(e.editable);

    // The metadata file of a list that keeps the title, drops the second track's handler and
    // keeps the chapter's title.
    FileMetadata keep = m;
    // With the handlers of both tracks gone, no track has an entry left, which tests how streams
    // without tags are written.
    std::erase_if(keep.entries, [](const MetadataEntry& e) {
        return e.key == "major_brand" || e.key == "comment" || (e.group.kind == MetadataGroup::Kind::Track);
    });
    // The key and the value each contain all five characters that this format escapes: equals
    // sign, semicolon, hash, backslash and newline.
    keep.entries.push_back(text_entry("odd=;#\\\nkey", "v=;#\\\nv", MetadataGroup::file()));
    // Times are written in whole milliseconds, rounded to the nearest: 1.0006 s gives 1001 and
    // 1.0004 s gives 1000. A time that is not a number is written as zero. The title read for
    // chapter 1 stays with the first of these chapters.
    keep.chapters = {{1.0006, 2.5}, {1.0004, std::nan("")}};
    // Sections are matched to streams by their position, so each stream gets one even when it is
    // empty; leaving one out would move later tags to the wrong stream.
    EXPECT_EQ(ffmetadata_text(keep),
              ";FFMETADATA1\n"
              "title=A title\n"
              "odd\\=\\;\\#\\\\\\\nkey=v\\=\\;\\#\\\\\\\nv\n"
              "[STREAM]\n"
              "[STREAM]\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1001\nEND=2500\n"
              "title=Intro\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=0\n");
}

TEST(MetadataModel, MediaIsNotReadInProcessAndExifContainersAreReadOnly) {
    TempDir dir;
    write_file(dir / "a.mp4", "x");
    // Sound and video are read through FFmpeg, never in-process.
    EXPECT_FALSE(read_file_metadata(dir / "a.mp4").has_value());
    // For these formats, content that cannot be understood is an empty list and not an error,
    // unlike a damaged JPEG or PNG. The source recorded in the list is ExifContainer, and writing
    // is refused for it.
    for (const char* name : {"a.tif", "a.heic", "a.heif", "a.avif"}) {
        write_file(dir / name, "not a picture");
        auto read = read_in_process(dir / name);
        ASSERT_TRUE(read.has_value()) << name;
        EXPECT_TRUE(read->entries.empty());
        EXPECT_EQ(read->source, MetadataSource::ExifContainer);
        auto written = apply_file_metadata_change(*read, dir / name, dir / "out");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(quintavel::platform::core_error_text(written.error()), "Quintavel failed: this image format's metadata cannot be written");
        // The refusal must come before the target is created, so that a failed change leaves no
        // partial file behind.
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// ---------------------------------------------------------------------------------------------
// PDF

TEST(MetadataPdf, InformationEntriesAndXmpAreReadAndWritten) {
    TempDir dir;
    quintavel::testing::PdfBuilder b;
    // The order of these two calls matters: the object texts below refer to the page tree as "2 0
    // R", which is right only while the catalogue is object 1 and the page tree object 2.
    const int catalogue = b.reserve();
    const int pages = b.reserve();
    const int page = b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    const int xmp = b.add(quintavel::testing::PdfBuilder::stream("<x:xmpmeta/>", "/Type /Metadata /Subtype /XML"));
    // The title is UTF-16 with its mark, written in hex, and the author uses a single byte for the
    // accented letter, so both encodings of PDF text are read. A name and a number are added
    // because entries that are not strings are not listed.
    const int info = b.add("<< /Title <FEFF0054012B0074006C0065> /Author (Ren\xE9) /Trapped /False /Count 3 >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    b.set(catalogue, "<< /Type /Catalog /Pages 2 0 R /Metadata " + std::to_string(xmp) + " 0 R >>");
    b.trailer_extra = "/Info " + std::to_string(info) + " 0 R";
    write_file(dir / "a.pdf", b.bytes(catalogue));

    auto read = read_in_process(dir / "a.pdf");
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    ASSERT_EQ(read->entries.size(), 3u);
    // The author comes first although the title was written first: the entries are in the order of
    // their keys, and the XMP block follows them.
    EXPECT_EQ(read->entries[0].key, "Author");
    EXPECT_EQ(read->entries[0].value, "René");
    EXPECT_EQ(read->entries[1].key, "Title");
    EXPECT_EQ(read->entries[1].value, "T\u012Btle");
    EXPECT_EQ(read->entries[2].key, "XMP");
    EXPECT_EQ(read->entries[2].origin.kind, EntryOrigin::Kind::Block);

    // Keep the XMP, change the title to a non-ASCII text, add an ASCII subject.
    FileMetadata changed = *read;
    // This removes the author, so index 0 is the title from here on.
    changed.entries.erase(changed.entries.begin());
    changed.entries[0].value = "Résumé";
    changed.entries.push_back(text_entry("Subject", "plain", MetadataGroup::file()));
    ASSERT_TRUE(apply_file_metadata_change(changed, dir / "a.pdf", dir / "b.pdf").has_value());
    // The result is opened with QPDF itself, so a mistake shared by this library's reader and
    // writer cannot hide.
    QPDF pdf;
    pdf.processFile((dir / "b.pdf").c_str());
    QPDFObjectHandle out_info = pdf.getTrailer().getKey("/Info");
    ASSERT_TRUE(out_info.isDictionary());
    EXPECT_FALSE(out_info.hasKey("/Author"));
    // QPDF returns the raw bytes of the string, so the title is compared in its UTF-16 form. The
    // subject is plain ASCII and is stored without the mark.
    EXPECT_EQ(out_info.getKey("/Title").getStringValue(), pdf_text_bytes("Résumé"));
    EXPECT_EQ(out_info.getKey("/Subject").getStringValue(), "plain");
    EXPECT_TRUE(pdf.getRoot().hasKey("/Metadata"));

    // An empty list: no /Info, no /Metadata, and the old objects are gone from the file.
    FileMetadata empty = *read;
    empty.entries.clear();
    ASSERT_TRUE(apply_file_metadata_change(empty, dir / "a.pdf", dir / "c.pdf").has_value());
    QPDF bare;
    bare.processFile((dir / "c.pdf").c_str());
    EXPECT_FALSE(bare.getTrailer().hasKey("/Info"));
    EXPECT_FALSE(bare.getRoot().hasKey("/Metadata"));
    // A missing key alone does not show that the data is gone, since an object that nothing refers
    // to could still be in the file; therefore the bytes are searched too.
    const std::string bytes = read_file(dir / "c.pdf");
    EXPECT_EQ(bytes.find("xmpmeta"), std::string::npos);
    EXPECT_EQ(bytes.find("Ren"), std::string::npos);

    // Encrypted with a password: refused without the path.
    write_file(dir / "locked.pdf", quintavel::testing::encrypt_pdf(read_file(dir / "a.pdf"), "user", "owner"));
    // The list comes from the unprotected file, so the failure can only come from opening the
    // locked one during the write.
    auto locked = apply_file_metadata_change(empty, dir / "locked.pdf", dir / "d.pdf");
    ASSERT_FALSE(locked.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(locked.error()), "Quintavel failed: the PDF is password-protected");
}

// ---------------------------------------------------------------------------------------------
// The ExifTool corpus

class ExifToolCorpus : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, which run_exiftool depends on.
        if (!exiftool()) GTEST_SKIP() << "ExifTool not found";
    }

    // Tags a picture the way cameras and editors do.
    void tag(const fs::path& file, std::vector<std::string> extra = {}) {
        // With -n values are given as numbers, so the orientation can be set as 6. The doubled -q
        // silences ordinary messages, and -overwrite_original leaves no backup copy next to the
        // file. The fields are spread over the main image, EXIF, GPS and XMP, some of them in two
        // places.
        std::vector<std::string> args = {"-q", "-q", "-overwrite_original", "-n",
                                         "-Make=Canon", "-Model=Canon EOS 5D", "-Software=Firmware 1.1",
                                         "-SerialNumber=SN-998877", "-BodySerialNumber=BSN-12345",
                                         "-LensSerialNumber=LSN-5555", "-LensModel=EF 50mm",
                                         "-CameraOwnerName=Owner Person", "-Orientation=6",
                                         "-GPSLatitude=48.8583", "-GPSLatitudeRef=N", "-GPSLongitude=2.2945",
                                         "-GPSLongitudeRef=E", "-DateTimeOriginal=2021:06:01 12:00:00",
                                         "-XMP-dc:Creator=Secret Creator", "-XMP-exif:GPSLatitude=48.8583",
                                         "-XMP-exif:GPSLatitudeRef=N"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file.string());
        // With the messages silenced, any output is a complaint from ExifTool, and the test must
        // not go on with a half-tagged picture.
        const std::string out = run_exiftool(args);
        ASSERT_EQ(out, "") << out;
    }

    // Every line of ExifTool's full listing that shows a private field.
    static std::vector<std::string> private_lines(const std::string& listing) {
        std::vector<std::string> found;
        std::size_t start = 0;
        while (start < listing.size()) {
            std::size_t end = listing.find('\n', start);
            // A last line without a newline ends at the end of the text; the start then moves past
            // it and the loop stops.
            if (end == std::string::npos) end = listing.size();
            const std::string line = listing.substr(start, end - start);
            start = end + 1;
            if (line.starts_with("[ICC")) continue;  // the colour profile stays, with its own creator
            // The words are looked for anywhere in the line: those with a bracket catch a whole
            // group, the others a tag name or a value. The file name and directory lines are
            // searched as well, so test files must not be named with any of these words.
            for (const char* word : {"[GPS]", "[XMP", "[IPTC", "[Photoshop", "Make", "Camera Model", "Serial",
                                     "Owner", "Lens", "Software", "Comment", "Creator", "Date/Time Original",
                                     "Keywords", "Canon", "Secret"}) {
                if (line.find(word) != std::string::npos) {
                    found.push_back(line);
                    break;
                }
            }
        }
        return found;
    }

    // Reads, filters and writes in one go. It returns an empty text on success and the error text
    // otherwise, so a caller comparing it with "" sees the reason when it fails.
    static std::string strip(const fs::path& in, const fs::path& out) {
        auto read = read_in_process(in);
        if (!read) return quintavel::platform::core_error_text(read.error());
        keep_only_orientation(read->entries);
        auto written = apply_file_metadata_change(*read, in, out);
        return written ? std::string() : quintavel::platform::core_error_text(written.error());
    }

    TempDir dir_;
};

TEST_F(ExifToolCorpus, JpegKeepsItsScanDataIccProfileAndOrientation) {
    const fs::path in = dir_ / "photo.jpg";
    make_picture(in, quintavel::codec::PictureFormat::Jpeg);
    // A long description pushes part of the XMP packet into extended XMP segments.
    const std::string long_text(70000, 'g');
    // The profile is read from a file of an installed Ghostscript; if it is absent, ExifTool
    // complains and tagging fails. IPTC, the comment and the description each go into a segment
    // type of their own, so every kind of removal is exercised.
    tag(in, {"-IPTC:Keywords=secret keyword", "-IPTC:By-line=Secret", "-Comment=a comment",
             "-ICC_Profile<=/usr/share/color/icc/ghostscript/srgb.icc", "-XMP-dc:Description=" + long_text});
    const std::string before = read_file(in);
    // Without this check the later search for leftover XMP could pass without an extended segment
    // ever having been there.
    ASSERT_NE(before.find("http://ns.adobe.com/xmp/extension/"), std::string::npos) << "no extended XMP made";

    auto read = read_in_process(in);
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    ASSERT_NE(find_entry(read->entries, "image", "Make"), nullptr);
    EXPECT_EQ(find_entry(read->entries, "image", "Make")->value, "\"Canon\"");
    // The maker is a text and can be edited, while the latitude, which EXIF stores as fractions,
    // is only shown.
    EXPECT_TRUE(find_entry(read->entries, "image", "Make")->editable);
    ASSERT_NE(find_entry(read->entries, "gps", "GPSLatitude"), nullptr);
    EXPECT_FALSE(find_entry(read->entries, "gps", "GPSLatitude")->editable);
    EXPECT_NE(find_entry(read->entries, "exif", "DateTimeOriginal"), nullptr);
    EXPECT_NE(find_entry(read->entries, "file", "XMP"), nullptr);
    EXPECT_NE(find_entry(read->entries, "file", "IPTC"), nullptr);
    EXPECT_EQ(find_entry(read->entries, "file", "Comment")->value, "9 bytes");
    // These two tags hold the positions of the EXIF and GPS directories. They belong to the
    // structure of the block and are not information about the picture, so they are not listed.
    EXPECT_EQ(find_entry(read->entries, "image", "ExifTag"), nullptr);
    EXPECT_EQ(find_entry(read->entries, "image", "GPSTag"), nullptr);
    EXPECT_FALSE(read->exif_little_endian);  // ExifTool writes big-endian blocks

    const fs::path out = dir_ / "out.jpg";
    ASSERT_EQ(strip(in, out), "");
    const std::string listing = run_exiftool({"-a", "-G1", out.string()});
    EXPECT_EQ(private_lines(listing), std::vector<std::string>{}) << listing;
    // Orientation 6 is what ExifTool shows as "Rotate 90 CW".
    EXPECT_NE(listing.find("[IFD0]          Orientation                     : Rotate 90 CW"), std::string::npos) << listing;
    EXPECT_NE(listing.find("[ICC_Profile]"), std::string::npos) << listing;
    // ExifTool warns about malformed blocks, so its silence shows that the shortened EXIF block is
    // still well formed.
    EXPECT_EQ(listing.find("Warning"), std::string::npos) << listing;

    auto a = parse_picture_container(before);
    auto b = parse_picture_container(read_file(out));
    ASSERT_TRUE(a && b);
    // Equal scan data means that the picture was copied and not encoded again.
    EXPECT_EQ(scan_data(*a), scan_data(*b));
    ASSERT_NE(find_part(*a, 0xE2, "ICC_PROFILE"), nullptr);
    ASSERT_NE(find_part(*b, 0xE2, "ICC_PROFILE"), nullptr);
    // The colour profile shares marker 0xE2 with other kinds of segment, so it must be recognised
    // by its name and kept while metadata is dropped.
    EXPECT_EQ(find_part(*a, 0xE2, "ICC_PROFILE")->data, find_part(*b, 0xE2, "ICC_PROFILE")->data);
    // This shorter prefix covers both the standard XMP segment and the extended ones.
    EXPECT_EQ(find_part(*b, 0xE1, "http://ns.adobe.com/"), nullptr);
    EXPECT_EQ(find_part(*b, 0xED), nullptr);
    EXPECT_EQ(find_part(*b, 0xFE), nullptr);

    // An unchanged list writes every field back as it was read.
    auto whole = read_in_process(in);
    ASSERT_TRUE(whole.has_value());
    ASSERT_TRUE(apply_file_metadata_change(*whole, in, dir_ / "same.jpg").has_value());
    auto same = read_in_process(dir_ / "same.jpg");
    ASSERT_TRUE(same.has_value());
    // The entries are compared whole, origins included, which is stricter than comparing keys and
    // values.
    EXPECT_EQ(same->entries, whole->entries);
    EXPECT_EQ(run_exiftool({"-Model", "-s3", (dir_ / "same.jpg").string()}), "Canon EOS 5D\n");
}

TEST_F(ExifToolCorpus, PngAndWebpAreStripped) {
    for (auto [name, format] : {std::pair{"photo.png", quintavel::codec::PictureFormat::Png},
                                std::pair{"photo.webp", quintavel::codec::PictureFormat::Webp}}) {
        const fs::path in = dir_ / name;
        make_picture(in, format);
        std::vector<std::string> extra;
        // These tags are added for PNG alone; the WebP picture gets only the EXIF and XMP fields
        // that both formats share.
        if (format == quintavel::codec::PictureFormat::Png) extra = {"-PNG:Comment=a comment", "-IPTC:Keywords=kw"};
        tag(in, extra);
        auto read = read_in_process(in);
        ASSERT_TRUE(read.has_value()) << name;
        ASSERT_NE(find_entry(read->entries, "image", "Model"), nullptr) << name;
        const fs::path out = dir_ / ("out-" + std::string(name));
        ASSERT_EQ(strip(in, out), "") << name;
        const std::string listing = run_exiftool({"-a", "-G1", out.string()});
        EXPECT_EQ(private_lines(listing), std::vector<std::string>{}) << listing;
        EXPECT_NE(listing.find("Orientation                     : Rotate 90 CW"), std::string::npos) << listing;
        EXPECT_EQ(listing.find("Warning"), std::string::npos) << listing;
    }
}

TEST_F(ExifToolCorpus, TiffFieldsAreShownButNeverWritten) {
    const fs::path in = dir_ / "scan.tif";
    make_picture(in, quintavel::codec::PictureFormat::Tiff);
    tag(in);
    auto read = read_in_process(in);
    ASSERT_TRUE(read.has_value());
    // The pointer refers into the list and is used up before the list is filtered below, which
    // would move or destroy the entry.
    const MetadataEntry* model = find_entry(read->entries, "image", "Model");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->value, "\"Canon EOS 5D\"");
    EXPECT_TRUE(std::ranges::none_of(read->entries, [](const MetadataEntry& e) { return e.editable; }));
    // Strip offsets say where the pixel data lies; like the directory pointers they are structure
    // and are left out.
    EXPECT_EQ(find_entry(read->entries, "image", "StripOffsets"), nullptr);
    keep_only_orientation(read->entries);
    auto written = apply_file_metadata_change(*read, in, dir_ / "out.tif");
    ASSERT_FALSE(written.has_value());
    // This is the bare message; core_error_text puts the program's name in front of it.
    EXPECT_EQ(written.error().message, "this image format's metadata cannot be written");
}

TEST_F(ExifToolCorpus, PdfInfoAndXmpAreStripped) {
    const fs::path in = dir_ / "doc.pdf";
    write_file(in, quintavel::testing::letter_pdf(2));
    // The three information entries have values starting with a capital "Secret", the XMP subject
    // a lower-case one.
    const std::string tagged = run_exiftool({"-q", "-q", "-overwrite_original", "-Title=Secret Title", "-Author=Secret Author",
                                             "-Creator=Secret Creator", "-XMP-dc:Subject=secret", in.string()});
    ASSERT_EQ(tagged, "");
    auto read = read_in_process(in);
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    ASSERT_NE(find_entry(read->entries, "file", "Title"), nullptr);
    ASSERT_NE(find_entry(read->entries, "file", "XMP"), nullptr);
    const fs::path out = dir_ / "out.pdf";
    // A PDF has no orientation field, so the filter leaves nothing and every entry goes.
    ASSERT_EQ(strip(in, out), "");
    const std::string listing = run_exiftool({"-a", "-G1", out.string()});
    // The search is case-sensitive and covers the information entries; the XMP subject would slip
    // past it, so XMP is looked for by its group instead.
    EXPECT_EQ(listing.find("Secret"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("[XMP"), std::string::npos) << listing;
    // The page count shows that the document itself survived the rewrite.
    EXPECT_NE(listing.find("Page Count                      : 2"), std::string::npos) << listing;
}

}  // namespace
