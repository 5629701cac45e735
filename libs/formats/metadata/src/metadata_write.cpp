// Writing a copy of a file whose metadata is exactly a given entry list: pictures rewritten part
// by part (the picture data untouched), PDFs saved anew, sound and video remuxed by FFmpeg with
// stream copy from an FFmpeg metadata file.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "metadata_internal.hpp"
#include "quintavel/pdf/pdf_internal.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::metadata {

namespace fs = std::filesystem;

namespace {

// A tag number together with the directory it belongs to; both must match, since the same number
// in another directory is a different field.
struct CameraTag {
    std::uint16_t tag;
    ExifContext context;
};

constexpr CameraTag CAMERA_TAGS[] = {
    {271, ExifContext::MainImage},   {272, ExifContext::MainImage}, {305, ExifContext::MainImage},
    {37500, ExifContext::Exif},      {42016, ExifContext::Exif},    {42032, ExifContext::Exif},
    {42033, ExifContext::Exif},      {42034, ExifContext::Exif},    {42035, ExifContext::Exif},
    {42036, ExifContext::Exif},      {42037, ExifContext::Exif},
};

// Tells whether an entry describes the camera or the place. Every field of the GPS directory
// counts, which is why the table has no GPS rows. Blocks and text entries never count.
bool is_camera_field(const MetadataEntry& entry) {
    if (entry.origin.kind != EntryOrigin::Kind::Exif) return false;
    if (entry.origin.exif_context == ExifContext::Gps) return true;
    return std::ranges::any_of(CAMERA_TAGS, [&](const CameraTag& t) {
        return t.tag == entry.origin.exif_tag && t.context == entry.origin.exif_context;
    });
}

std::int64_t milliseconds(double seconds) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(seconds)) return 0;
    const double ms = std::round(seconds * 1000.0);  // halves away from zero
    // As a double this limit is 2^63, one more than the largest integer, so the comparison must
    // include equality. Infinities are clamped here and on the next line too.
    if (ms >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

// Appends the entries of one group as key=value lines in list order. With match_kind false the
// comparison leaves out the track's kind name, because the caller knows a track only by its
// number.
void write_group_entries(const std::vector<MetadataEntry>& entries, const MetadataGroup& group, std::string& out,
                         bool match_kind) {
    for (const MetadataEntry& entry : entries) {
        const bool same = match_kind ? entry.group == group
                                     : entry.group.kind == group.kind && entry.group.number == group.number;
        if (!same) continue;
        // Keys are escaped as well as values: an "=" left bare in a key would end it too early.
        out += ffmetadata_escape(entry.key);
        out += '=';
        out += ffmetadata_escape(entry.value);
        out += '\n';
    }
}

// Opens the input again and changes that document in memory, then saves it to the output. Of the
// metadata, only the information dictionary and the reference to the XMP stream are touched.
platform::CoreResult<void> write_pdf(const FileMetadata& metadata, const fs::path& input, const fs::path& output) {
    auto document = pdf::open_pdf(input);
    if (!document) {
        // The message from opening can carry text in front, so only its end is compared; the
        // caller then gets the bare sentence.
        if (document.error().message.ends_with("the PDF is password-protected"))
            return std::unexpected(platform::own_failure("the PDF is password-protected"));
        return std::unexpected(document.error());
    }
    try {
        QPDF& pdf = document->qpdf();
        // Starting from an empty dictionary makes the list decisive: a key that was removed from
        // the list does not survive from the old dictionary.
        QPDFObjectHandle info = QPDFObjectHandle::newDictionary();
        bool any = false;
        for (const MetadataEntry& entry : metadata.entries) {
            if (entry.origin.kind != EntryOrigin::Kind::Text) continue;
            // Pure ASCII is stored as it is, since it reads the same in PDF's one-byte text
            // encoding. Other text is stored as UTF-16BE: "Zoë" becomes FE FF 00 5A 00 6F 00 EB.
            const bool ascii = std::ranges::all_of(entry.value, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            // If the list holds a key twice, the later entry replaces the earlier one.
            info.replaceKey("/" + entry.key, QPDFObjectHandle::newString(ascii ? entry.value : pdf_text_bytes(entry.value)));
            any = true;
        }
        QPDFObjectHandle trailer = pdf.getTrailer();
        if (any) {
            // PDF requires the trailer's information dictionary to be an indirect object, so the
            // dictionary is registered with the document first.
            trailer.replaceKey("/Info", pdf.makeIndirectObject(info));
        } else {
            trailer.removeKey("/Info");
        }
        if (!has_extra_entry(metadata.entries, "XMP")) {
            QPDFObjectHandle root = pdf.getRoot();
            if (root.isDictionary()) root.removeKey("/Metadata");
        }
    } catch (const std::exception& error) {
        return std::unexpected(pdf::detail::path_failure(document->display_path(), pdf::detail::library_error_text(error)));
    }
    // Objects nothing refers to any more (the old information dictionary, a dropped XMP stream)
    // are not written.
    auto saved = pdf::save_pdf(*document, output);
    if (!saved) return std::unexpected(saved.error());
    return {};
}

// ---------------------------------------------------------------------------------------------
// Pictures

bool listed_block(const std::vector<MetadataEntry>& entries, std::string_view key) {
    return has_extra_entry(entries, key);
}

// Walks a picture's blocks in file order and tells for each whether the list keeps it: a Block
// entry with its key and its number among the blocks of that key (or number 0, every block of
// the key).
class ListedBlocks {
public:
    // Holds a reference to the list, which must outlive this object. The counters start at zero,
    // so each walk over a picture needs a new object.
    explicit ListedBlocks(const std::vector<MetadataEntry>& entries) : entries_(entries) {}

    // Call this once for each block, in file order, whatever the answer was before: the count goes
    // up even for a block that is dropped. With Comment 1 and Comment 3 listed, three calls for
    // "Comment" return true, false, true.
    bool keeps_next(std::string_view key) {
        auto at = seen_.find(key);
        if (at == seen_.end()) at = seen_.emplace(std::string(key), 0).first;
        const std::uint32_t number = ++at->second;
        return std::ranges::any_of(entries_, [&](const MetadataEntry& e) {
            return e.origin.kind == EntryOrigin::Kind::Block && e.key == key &&
                   (e.origin.block_number == 0 || e.origin.block_number == number);
        });
    }

private:
    const std::vector<MetadataEntry>& entries_;
    std::map<std::string, std::uint32_t, std::less<>> seen_;
};

// One part of the written picture: a part of the file as read, or one made or changed here. The
// picture data is never copied.
struct PartRef {
    // Exactly one of the two members is set. A shared part points into the container, which must
    // therefore outlive the list of parts.
    const PicturePart* shared = nullptr;
    std::optional<PicturePart> own;

    static PartRef of(const PicturePart& part) { return PartRef{&part, std::nullopt}; }
    static PartRef made(PicturePart part) { return PartRef{nullptr, std::move(part)}; }
    const PicturePart& get() const { return shared != nullptr ? *shared : *own; }
    // Copies the part on the first change. The container can be the one FileMetadata still holds,
    // so an edit must not reach it.
    PicturePart& edit() {
        if (shared != nullptr) {
            own = *shared;
            shared = nullptr;
        }
        return *own;
    }
};
using Parts = std::vector<PartRef>;

// The bytes a part takes in the file: two for the marker, two for the length field plus the data
// where the marker has them, and the trailer. A segment with 10 data bytes and no trailer takes
// 14.
std::size_t jpeg_part_size(const PicturePart& p) {
    const bool standalone = p.marker == 0x01 || (p.marker >= 0xD0 && p.marker <= 0xD9);
    return 2 + (standalone ? 0 : 2 + p.data.size()) + p.trailer.size();
}

// The length is given explicitly because the identifier includes a zero byte, at which a plain
// literal would be cut.
constexpr std::string_view MPF_ID{"MPF\0", 4};

bool is_mpf_segment(const PicturePart& p) { return p.marker == 0xE2 && std::string_view(p.data).starts_with(MPF_ID); }

// The distance from the MPF header (the TIFF header inside the APP2 "MPF" segment) to the end of
// the end-of-image marker, where the secondary pictures begin; none without MPF.
std::optional<std::int64_t> mpf_distance(const Parts& parts) {
    std::optional<std::int64_t> header;
    std::int64_t at = 0;
    for (const PartRef& ref : parts) {
        const PicturePart& p = ref.get();
        // Four bytes of marker and length and four of identifier precede the header. A segment at
        // position 2 has its header at 10; with the end marker at 5000 the distance is 5002 - 10 =
        // 4992.
        if (!header && is_mpf_segment(p)) header = at + 4 + 4;
        if (p.marker == 0xD9) return header ? std::optional<std::int64_t>(at + 2 - *header) : std::nullopt;
        at += static_cast<std::int64_t>(jpeg_part_size(p));
    }
    // Without an end-of-image marker there is no distance, and rewrite_jpeg leaves the offsets
    // alone.
    return std::nullopt;
}

// Moves the offsets of the MPF entries that point past the primary picture by `delta` bytes, so
// the secondary pictures (kept after the end-of-image marker) are still found.
void shift_mpf_offsets(Parts& parts, std::int64_t delta) {
    // Only the first MPF segment is treated, the one mpf_distance measures from. Data that is too
    // short or has no valid byte order mark ends the work with the offsets not yet reached
    // unchanged.
    for (PartRef& ref : parts) {
        if (!is_mpf_segment(ref.get())) continue;
        std::string& d = ref.edit().data;
        const std::size_t base = MPF_ID.size();
        // The header needs eight bytes: byte order, a fixed number and the offset of the
        // directory. The readers below do no checks of their own, so each use must be preceded by
        // a bounds test.
        if (d.size() < base + 8) return;
        const bool le = d.compare(base, 2, "II") == 0;
        if (!le && d.compare(base, 2, "MM") != 0) return;
        auto u16 = [&](std::size_t at) -> std::uint32_t {
            const std::uint32_t a = static_cast<unsigned char>(d[at]), b = static_cast<unsigned char>(d[at + 1]);
            return le ? (a | (b << 8)) : ((a << 8) | b);
        };
        auto u32 = [&](std::size_t at) -> std::uint32_t {
            return le ? (u16(at) | (u16(at + 2) << 16)) : ((u16(at) << 16) | u16(at + 2));
        };
        auto put32 = [&](std::size_t at, std::uint32_t v) {
            for (int k = 0; k < 4; ++k) {
                const int shift = le ? 8 * k : 8 * (3 - k);
                d[at + static_cast<std::size_t>(k)] = static_cast<char>((v >> shift) & 0xFF);
            }
        };
        // Offsets inside the segment count from the header, not from the start of the data, hence
        // the added base.
        const std::size_t ifd = base + std::size_t{u32(base + 4)};
        // The second test catches a sum that wrapped around where size_t has 32 bits.
        if (ifd + 2 > d.size() || ifd < base) return;
        const std::uint32_t count = u16(ifd);
        for (std::uint32_t k = 0; k < count; ++k) {
            // Directory entries are 12 bytes each and follow the two-byte count.
            const std::size_t e = ifd + 2 + 12 * std::size_t{k};
            if (e + 12 > d.size()) return;
            if (u16(e) != 0xB002) continue;
            // The entry gives the list's length in bytes at 4 and its offset at 8. The list
            // consists of 16-byte records with the picture's offset at 8; an incomplete last
            // record is not touched.
            const std::size_t bytes = u32(e + 4);
            const std::size_t list = base + std::size_t{u32(e + 8)};
            for (std::size_t m = 0; m + 16 <= bytes && list + m + 16 <= d.size(); m += 16) {
                const std::uint32_t offset = u32(list + m + 8);
                if (offset == 0) continue;  // the primary picture
                const std::int64_t moved = std::int64_t{offset} + delta;
                // A result that does not fit into 32 bits, or is not positive, is not stored; 0
                // would mark the record as the primary picture. With a delta of -24, offset 4992
                // becomes 4968.
                if (moved > 0 && moved <= 0xFFFFFFFFll) put32(list + m + 8, static_cast<std::uint32_t>(moved));
            }
        }
        return;
    }
}

Parts rewrite_jpeg(const PictureContainer& c, const std::vector<MetadataEntry>& entries,
                   const std::optional<std::string>& block) {
    Parts parts;
    parts.reserve(c.parts.size() + 1);
    for (const PicturePart& p : c.parts) parts.push_back(PartRef::of(p));
    // Measured on the untouched list, before the loop below edits parts and moves them out.
    const auto distance_before = mpf_distance(parts);
    // Extended XMP segments carry the rest of a large packet: they stay while any XMP stays.
    const bool keep_xmp = listed_block(entries, "XMP");
    ListedBlocks listed(entries);
    bool placed = false;
    Parts kept;
    kept.reserve(parts.size() + 1);
    for (PartRef& ref : parts) {
        const PicturePart& p = ref.get();
        if (is_jpeg_exif_segment(p)) {
            // The new block takes the place of the first EXIF segment; any other goes.
            if (block && !placed) {
                // Replacing the data inside the existing segment keeps its place in the file. When
                // there is no new block, every EXIF segment is dropped.
                ref.edit().data = std::string(JPEG_EXIF_ID) + *block;
                kept.push_back(std::move(ref));
                placed = true;
            }
            continue;
        }
        if (is_jpeg_xmp_segment(p)) {
            // Each kind is counted under the same key the reader used, so the numbers in the list
            // meet the same segments here.
            if (!listed.keeps_next("XMP")) continue;
        } else if (is_jpeg_extended_xmp_segment(p)) {
            if (!keep_xmp) continue;
        } else if (p.marker == 0xED) {
            if (!listed.keeps_next("IPTC")) continue;
        } else if (p.marker == 0xFE) {
            if (!listed.keeps_next("Comment")) continue;
        }
        kept.push_back(std::move(ref));
    }
    if (block && !placed) {
        // After the start-of-image marker and any JFIF segments.
        std::size_t at = kept.empty() ? 0 : 1;
        while (at < kept.size() && kept[at].get().marker == 0xE0) ++at;
        PicturePart exif;
        exif.marker = 0xE1;
        exif.data = std::string(JPEG_EXIF_ID) + *block;
        // With a start marker, one JFIF segment and then other segments, the new one lands at
        // index 2.
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), PartRef::made(std::move(exif)));
    }
    const auto distance_after = mpf_distance(kept);
    // Only changes between the MPF header and the end marker alter the distance. A new EXIF
    // segment ahead of the header moves both by the same amount, while a dropped 20-byte comment
    // behind it gives -24.
    if (distance_before && distance_after && *distance_before != *distance_after)
        shift_mpf_offsets(kept, *distance_after - *distance_before);
    return kept;
}

Parts rewrite_png(const PictureContainer& c, const std::vector<MetadataEntry>& entries,
                  const std::optional<std::string>& block) {
    Parts parts;
    parts.reserve(c.parts.size() + 1);
    ListedBlocks listed(entries);
    for (const PicturePart& p : c.parts) {
        // The old EXIF chunk goes in any case; the replacement, if there is one, is inserted after
        // the loop.
        if (p.id == "eXIf") continue;
        // The order of the two tests matters: keeps_next must count text chunks only, and each
        // under its own keyword, as the reader did.
        if (is_png_text_chunk(p) && !listed.keeps_next(png_text_keyword(p))) continue;
        parts.push_back(PartRef::of(p));
    }
    // The new chunk goes straight after the first one, the image header, and so ahead of the image
    // data, as PNG demands of eXIf.
    if (block) parts.insert(parts.begin() + (parts.empty() ? 0 : 1), PartRef::made(png_chunk("eXIf", *block)));
    return parts;
}

// The chunks that make up the picture itself, used to place new EXIF data behind them. Identifiers
// have four characters, so "VP8 " needs its space.
bool is_webp_image_chunk(std::string_view id) {
    return id == "VP8X" || id == "ICCP" || id == "ANIM" || id == "ALPH" || id == "VP8 " || id == "VP8L" || id == "ANMF";
}

struct WebpCanvas {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool alpha = false;
};

std::optional<WebpCanvas> webp_bitstream_canvas(const PicturePart& p) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p.data[i])); };
    // A lossy key frame has a three-byte tag, the start code 9D 01 2A, then width and height.
    // Their upper two bits hold a scaling hint and are masked off: 80 02 E0 01 is 640 by 480. The
    // size test comes first because b does not check its index.
    if (p.id == "VP8 " && p.data.size() >= 10 && b(3) == 0x9D && b(4) == 0x01 && b(5) == 0x2A)
        return WebpCanvas{(b(6) | (b(7) << 8)) & 0x3FFF, (b(8) | (b(9) << 8)) & 0x3FFF, false};
    if (p.id == "VP8L" && p.data.size() >= 5 && b(0) == 0x2F) {
        const std::uint32_t bits = b(1) | (b(2) << 8) | (b(3) << 16) | (b(4) << 24);
        // Lossless data packs width - 1 and height - 1 into 14 bits each, followed by one alpha
        // bit. Low bits of 639 mean a width of 640.
        return WebpCanvas{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1, ((bits >> 28) & 1) != 0};
    }
    return std::nullopt;
}

// Drops or replaces the metadata chunks, then makes the VP8X header agree with what is left: its
// flags are corrected, or the header is added or removed. The flags come from the final list of
// parts, so this has to happen after the insertion.
platform::CoreResult<Parts> rewrite_webp(const PictureContainer& c, const std::vector<MetadataEntry>& entries,
                               const std::optional<std::string>& block) {
    const bool keep_xmp = listed_block(entries, "XMP");
    Parts parts;
    parts.reserve(c.parts.size() + 2);
    for (const PicturePart& p : c.parts) {
        if (p.id == "EXIF") continue;
        if (p.id == "XMP " && !keep_xmp) continue;
        parts.push_back(PartRef::of(p));
    }
    if (block) {
        // Before the XMP chunk, else after the picture's own chunks.
        std::size_t at = parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].get().id == "XMP ") {
                at = i;
                break;
            }
        }
        if (at == parts.size()) {
            at = 0;
            for (std::size_t i = 0; i < parts.size(); ++i)
                if (is_webp_image_chunk(parts[i].get().id)) at = i + 1;
        }
        parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), PartRef::made(webp_chunk("EXIF", *block)));
    }
    const bool has_exif = block.has_value();
    const bool has_xmp = std::ranges::any_of(parts, [](const PartRef& p) { return p.get().id == "XMP "; });
    const bool has_header = !parts.empty() && parts.front().get().id == "VP8X";
    if (has_header) {
        // The checks and edits below read the flags byte, and a complete header has ten bytes.
        if (parts.front().get().data.size() < 10) return std::unexpected(platform::own_failure("damaged WebP header chunk"));
        auto flags = static_cast<unsigned char>(parts.front().get().data[0]);
        // Clears the EXIF and XMP bits and sets them anew, leaving the others as they are. 0x1C
        // with both blocks gone becomes 0x10, the alpha bit alone.
        flags = static_cast<unsigned char>((flags & ~0x0C) | (has_exif ? 0x08 : 0) | (has_xmp ? 0x04 : 0));
        if (flags != static_cast<unsigned char>(parts.front().get().data[0]))
            parts.front().edit().data[0] = static_cast<char>(flags);
        // A header that no longer says anything goes: a still picture in one VP8 or VP8L chunk.
        const bool simple = parts.size() == 2 && (parts[1].get().id == "VP8 " || parts[1].get().id == "VP8L") &&
                            (flags & ~0x10) == 0 && ((flags & 0x10) == 0 || parts[1].get().id == "VP8L");
        // The alpha flag may go with the header only for VP8L, whose own data has an alpha bit. A
        // "VP8 " chunk has none, so there the header stays.
        if (simple) parts.erase(parts.begin());
    } else if (has_exif || has_xmp) {
        // A simple WebP file has no header, yet EXIF and XMP chunks require one. The canvas size
        // it must state is taken from the first chunk it can be read from.
        std::optional<WebpCanvas> canvas;
        for (const PartRef& p : parts) {
            if ((canvas = webp_bitstream_canvas(p.get()))) break;
        }
        // A zero size has to be refused here, because the header stores size - 1 and the
        // subtraction below would wrap around.
        if (!canvas || canvas->width == 0 || canvas->height == 0)
            return std::unexpected(platform::own_failure("cannot read the size of the WebP picture"));
        // Ten bytes: flags at 0, three left zero, then width - 1 at 4 and height - 1 at 7, each in
        // three bytes with the lowest first. A width of 640 is stored as 7F 02 00.
        std::string data(10, '\0');
        data[0] = static_cast<char>((canvas->alpha ? 0x10 : 0) | (has_exif ? 0x08 : 0) | (has_xmp ? 0x04 : 0));
        const std::uint32_t w = canvas->width - 1, h = canvas->height - 1;
        for (int k = 0; k < 3; ++k) {
            data[4 + static_cast<std::size_t>(k)] = static_cast<char>((w >> (8 * k)) & 0xFF);
            data[7 + static_cast<std::size_t>(k)] = static_cast<char>((h >> (8 * k)) & 0xFF);
        }
        // The header must be the first chunk of the file.
        parts.insert(parts.begin(), PartRef::made(webp_chunk("VP8X", std::move(data))));
    }
    return parts;
}

// Builds the new EXIF block once and hands it to the routine for the format; an empty block means
// the result carries no EXIF. The returned parts point into the container, which must stay alive
// and unchanged while they are in use.
platform::CoreResult<Parts> rewrite_parts(const PictureContainer& container, const FileMetadata& metadata) {
    auto block = build_exif_block(metadata.entries, metadata.exif_little_endian);
    if (!block) return std::unexpected(platform::own_failure(block.error()));
    switch (container.format) {
        case PictureContainer::Format::Jpeg: return rewrite_jpeg(container, metadata.entries, *block);
        case PictureContainer::Format::Png: return rewrite_png(container, metadata.entries, *block);
        case PictureContainer::Format::Webp: return rewrite_webp(container, metadata.entries, *block);
    }
    return Parts{};
}

platform::CoreResult<void> write_picture(const FileMetadata& metadata, const fs::path& input, const fs::path& output) {
    std::shared_ptr<const PictureContainer> container;
    // The picture kept from reading is used only when it came from this same path; otherwise the
    // input is read and parsed here. The shared pointer keeps the container alive until the parts
    // have been written.
    if (metadata.picture && metadata.picture_path == input) {
        container = metadata.picture;
    } else {
        auto read = read_picture_metadata(input);
        if (!read) return std::unexpected(read.error());
        container = std::make_shared<const PictureContainer>(std::move(*read));
    }
    auto parts = rewrite_parts(*container, metadata);
    if (!parts) return std::unexpected(parts.error());
    std::vector<const PicturePart*> pointers;
    pointers.reserve(parts->size());
    // These pointers lead into the list of parts or into the container, so neither may change
    // before write_parts returns.
    for (const PartRef& ref : *parts) pointers.push_back(&ref.get());
    return write_parts(output, container->format, pointers, container->tail);
}

}  // namespace

platform::CoreResult<void> rewrite_picture_container(PictureContainer& container, const FileMetadata& metadata) {
    auto parts = rewrite_parts(container, metadata);
    if (!parts) return std::unexpected(parts.error());
    std::vector<PicturePart> out;
    out.reserve(parts->size());
    // The parts are copied out before the container's list is replaced, since unchanged ones still
    // point into that list. If rewriting fails, the container keeps its old parts.
    for (const PartRef& ref : *parts) out.push_back(ref.get());
    container.parts = std::move(out);
    return {};
}

// Only tag 274 of the main image stays. Blocks go as well, so a picture written from this list
// also loses its XMP, IPTC, comments and text chunks.
void keep_only_orientation(std::vector<MetadataEntry>& entries) {
    std::erase_if(entries, [](const MetadataEntry& e) {
        return !(e.origin.kind == EntryOrigin::Kind::Exif && e.origin.exif_tag == 274 &&
                 e.origin.exif_context == ExifContext::MainImage);
    });
}

void remove_camera_fields(std::vector<MetadataEntry>& entries) { std::erase_if(entries, is_camera_field); }

// The block number plays no part: one listed block of the key is enough.
bool has_extra_entry(std::span<const MetadataEntry> entries, std::string_view key) {
    return std::ranges::any_of(entries, [&](const MetadataEntry& e) {
        return e.origin.kind == EntryOrigin::Kind::Block && e.key == key;
    });
}

// Puts a backslash before each character that has a meaning in FFmpeg's metadata format: "a=b;c"
// becomes "a\=b\;c". A line break stays in the text behind its backslash.
std::string ffmetadata_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out += '\\';
        out += c;
    }
    return out;
}

// File entries must come first, because everything after a section line belongs to that section.
// Groups count from 1 here just as parse_ffmpeg_metadata_listing numbers them.
std::string ffmetadata_text(const FileMetadata& metadata) {
    std::string out = ";FFMETADATA1\n";
    write_group_entries(metadata.entries, MetadataGroup::file(), out, true);
    for (std::uint64_t n = 1; n <= metadata.stream_count; ++n) {
        // A stream without entries still gets its section, since FFmpeg assigns these sections to
        // streams by their position.
        out += "[STREAM]\n";
        write_group_entries(metadata.entries, MetadataGroup::track(n, {}), out, false);
    }
    for (std::size_t n = 0; n < metadata.chapters.size(); ++n) {
        // The time base makes START and END whole milliseconds: 12.5 seconds is written as 12500.
        out += "[CHAPTER]\nTIMEBASE=1/1000\n";
        out += "START=" + std::to_string(milliseconds(metadata.chapters[n].first)) + "\n";
        out += "END=" + std::to_string(milliseconds(metadata.chapters[n].second)) + "\n";
        write_group_entries(metadata.entries, MetadataGroup::chapter(n + 1), out, false);
    }
    return out;
}

// The counterpart of utf16be_text: a byte order mark, then UTF-16BE. An empty text yields the mark
// alone.
std::string pdf_text_bytes(std::string_view text) {
    std::string out = "\xFE\xFF";
    std::size_t i = 0;
    auto unit = [&](std::uint32_t u) {
        out += static_cast<char>(u >> 8);
        out += static_cast<char>(u & 0xFF);
    };
    while (i < text.size()) {
        auto [cp, n] = platform::decode_utf8_at(text, i);
        // Nothing could be decoded here. One byte is consumed and replaced, which also keeps the
        // loop moving forward.
        if (n == 0) {
            cp = 0xFFFD;
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            const std::uint32_t v = static_cast<std::uint32_t>(cp) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(static_cast<std::uint32_t>(cp));
        }
    }
    return out;
}

// Chooses the writer by where the metadata was read from, not by the output's extension. Sound and
// video are refused here because their entries go to FFmpeg as the text that ffmetadata_text
// makes.
platform::CoreResult<void> apply_file_metadata_change(const FileMetadata& metadata, const fs::path& input, const fs::path& output) {
    switch (metadata.source) {
        case MetadataSource::ExifContainer: return std::unexpected(platform::own_failure("this image format's metadata cannot be written"));
        case MetadataSource::Media: return std::unexpected(platform::own_failure("sound and video metadata is written through FFmpeg"));
        case MetadataSource::Pdf: return write_pdf(metadata, input, output);
        case MetadataSource::Picture: return write_picture(metadata, input, output);
    }
    return std::unexpected(platform::own_failure("this image format's metadata cannot be written"));
}

}  // namespace quintavel::metadata
