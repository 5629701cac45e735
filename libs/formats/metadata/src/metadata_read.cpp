// Reading a file's metadata into named entries: pictures (EXIF fields and the XMP, IPTC, comment
// and text blocks), TIFF and HEIF-family files (EXIF only), PDFs (the information dictionary and
// XMP) and, for everything else, the metadata blocks of FFmpeg's listing.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "quintavel/platform/text_numbers.hpp"
#include "metadata_internal.hpp"
#include "quintavel/pdf/pdf_internal.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/platform/text_scan.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::metadata {

namespace fs = std::filesystem;

namespace {

MetadataEntry block_entry(std::string key, std::size_t bytes) {
    MetadataEntry entry;
    entry.key = std::move(key);
    entry.value = std::to_string(bytes) + " bytes";
    entry.group = MetadataGroup::file();
    entry.origin.kind = EntryOrigin::Kind::Block;
    entry.editable = false;
    return entry;
}

// Keeps the parsed container and its path next to the entries, so that write_picture can reuse it
// instead of reading the file again. The entries are built first because the pointer is moved away
// on the following line.
platform::CoreResult<FileMetadata> read_picture_source(const fs::path& path) {
    auto container = read_picture_metadata(path);
    if (!container) return std::unexpected(container.error());
    auto shared = std::make_shared<const PictureContainer>(std::move(*container));
    FileMetadata metadata = picture_container_metadata(*shared);
    metadata.picture = std::move(shared);
    metadata.picture_path = path;
    return metadata;
}

}  // namespace

FileMetadata picture_container_metadata(const PictureContainer& picture) {
    const PictureContainer* container = &picture;
    FileMetadata metadata;
    metadata.source = MetadataSource::Picture;
    if (const auto block = container_exif_block(*container)) {
        // The call also fills in the byte order, which rewrite_parts hands to build_exif_block so
        // that a new block is built in the same order.
        metadata.entries = exif_block_entries(*block, &metadata.exif_little_endian);
    }
    // Each block entry knows which block of its key it is, so that the writer can drop one of
    // several comments (or text chunks of one keyword) and keep the others.
    std::map<std::string, std::uint32_t, std::less<>> seen;
    // Numbers start at 1 for each key: a new map slot holds 0 and is raised before use. Two
    // comments and one XMP segment become Comment 1, Comment 2 and XMP 1. The lookup uses
    // entry.key because key itself has already been moved from.
    auto add_block = [&](std::string key, std::size_t bytes) {
        MetadataEntry entry = block_entry(std::move(key), bytes);
        entry.origin.block_number = ++seen[entry.key];
        metadata.entries.push_back(std::move(entry));
    };
    // The walk goes in file order, and ListedBlocks in the writer counts in the same order. If one
    // side counted a part that the other skips, a listed number would point at the wrong block.
    for (const PicturePart& part : container->parts) {
        switch (container->format) {
            case PictureContainer::Format::Jpeg:
                // Extended XMP segments get no entry of their own; the writer keeps or drops them
                // together with the XMP key.
                if (is_jpeg_xmp_segment(part)) {
                    add_block("XMP", part.data.size());
                } else if (part.marker == 0xED) {
                    add_block("IPTC", part.data.size());
                } else if (part.marker == 0xFE) {
                    add_block("Comment", part.data.size());
                }
                break;
            case PictureContainer::Format::Png:
                if (is_png_text_chunk(part)) add_block(png_text_keyword(part), part.data.size());
                break;
            case PictureContainer::Format::Webp: break;
        }
    }
    // One entry stands for the XMP of a WebP file, taken from the first such chunk. It needs no
    // number, since rewrite_webp decides by key alone.
    if (container->format == PictureContainer::Format::Webp) {
        for (const PicturePart& part : container->parts) {
            if (part.id == "XMP ") {
                metadata.entries.push_back(block_entry("XMP", part.data.size()));
                break;
            }
        }
    }
    return metadata;
}

namespace {

// UTF-16BE code units decoded with replacement (an odd last byte dropped).
std::string utf16be_text(std::string_view bytes) {
    std::string out;
    const std::size_t n = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        return static_cast<char32_t>((static_cast<unsigned char>(bytes[2 * k]) << 8) |
                                     static_cast<unsigned char>(bytes[2 * k + 1]));
    };
    for (std::size_t k = 0; k < n; ++k) {
        char32_t u = unit(k);
        // A high surrogate counts as half of a pair only when a low one follows. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and the extra step skips the second unit.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
            ++k;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A surrogate without its partner becomes the replacement character. Only that unit is
            // consumed, so the next one is still decoded on its own.
            u = 0xFFFD;
        }
        platform::append_utf8(out, u);
    }
    return out;
}

// A string that starts with the bytes FE FF is UTF-16BE, the form pdf_text_bytes writes; the mark
// itself is cut off. Anything else is decoded as Latin-1.
std::string pdf_string_text(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF")) return utf16be_text(bytes.substr(2));
    std::string out;
    platform::latin1_text(bytes, out);
    return out;
}

platform::CoreResult<FileMetadata> read_pdf_source(const fs::path& path) {
    auto document = pdf::open_pdf(path);
    if (!document) return std::unexpected(document.error());
    FileMetadata metadata;
    metadata.source = MetadataSource::Pdf;
    // QPDF reports damaged objects by throwing. The catch turns that into an error result, and the
    // entries gathered so far are discarded.
    try {
        QPDF& pdf = document->qpdf();
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            for (const std::string& name : info.getKeys()) {
                QPDFObjectHandle value = info.getKey(name);
                // Names, numbers and other values that are not strings get no entry.
                if (!value.isString()) continue;
                // QPDF returns names with their slash. The entry key goes without it, and
                // write_pdf puts it back.
                const std::string key = platform::utf8_lossy(std::string_view(name).substr(name.starts_with('/') ? 1 : 0));
                metadata.entries.push_back(text_entry(key, pdf_string_text(value.getStringValue()), MetadataGroup::file()));
            }
        }
        QPDFObjectHandle root = pdf.getRoot();
        if (root.isDictionary() && root.hasKey("/Metadata")) {
            // This entry has no value; its presence is what matters, because write_pdf removes the
            // document's XMP when no such entry is left in the list.
            MetadataEntry xmp;
            xmp.key = "XMP";
            xmp.group = MetadataGroup::file();
            xmp.origin.kind = EntryOrigin::Kind::Block;
            metadata.entries.push_back(std::move(xmp));
        }
    } catch (const std::exception& error) {
        return std::unexpected(pdf::detail::path_failure(document->display_path(), pdf::detail::library_error_text(error)));
    }
    return metadata;
}

// A tab counts as one column, like a space. The result is used only to compare the depth of lines
// within the listing.
std::size_t leading_white_space(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
    return n;
}

}  // namespace

MetadataEntry text_entry(std::string key, std::string value, MetadataGroup group) {
    MetadataEntry entry;
    entry.key = std::move(key);
    entry.value = std::move(value);
    entry.group = std::move(group);
    entry.origin.kind = EntryOrigin::Kind::Text;
    entry.editable = true;
    return entry;
}

// Reads the number behind the first "word " in the text, or gives 0 when the word is absent or no
// number can be read. From "0:0: start 0.000000, end 12.500000" the word "end" yields 12.5.
double number_after_word(std::string_view text, std::string_view word) {
    const std::string needle = std::string(word) + " ";
    const std::size_t at = text.find(needle);
    if (at == std::string_view::npos) return 0;
    std::string_view rest = text.substr(at + needle.size());
    const std::size_t next = rest.find(needle);
    if (next != std::string_view::npos) rest = rest.substr(0, next);
    // Either a comma or a space ends the number, so "0.000000, end 12.500000" is cut to
    // "0.000000".
    const std::size_t cut = rest.find_first_of(", ");
    if (cut != std::string_view::npos) rest = rest.substr(0, cut);
    const auto value = platform::detail::read_f64(rest);
    return value ? *value : 0;
}

// Goes through the listing line by line with two pieces of state: the group that entries belong
// to, set by the input, chapter and stream lines, and whether the line lies inside a "Metadata:"
// block, judged by indentation.
FileMetadata parse_ffmpeg_metadata_listing(std::string_view listing) {
    FileMetadata metadata;
    metadata.source = MetadataSource::Media;
    std::optional<MetadataGroup> group;
    bool in_block = false;
    std::size_t block_indent = 0;
    bool seen_input = false;
    std::string_view rest = listing;
    while (!rest.empty()) {
        const std::string_view line = platform::detail::take_line(rest);
        const std::string_view trimmed = platform::detail::trim_white_space(line);
        const std::size_t ind = leading_white_space(line);
        if (line.starts_with("Input #")) {
            // Only the first input is described; a second one ends the reading.
            if (seen_input) break;
            seen_input = true;
            group = MetadataGroup::file();
            in_block = false;
            continue;
        }
        if (line.starts_with("Output #") || line.starts_with("Stream mapping")) break;
        // Lines indented deeper than the "Metadata:" line belong to its block. The first line at
        // the same depth or less closes the block and is then examined as a heading below.
        if (in_block && ind > block_indent) {
            // The first colon separates key and value, so "title : My: song" gives the key "title"
            // and the value "My: song".
            const std::size_t colon = trimmed.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view key = platform::detail::trim_white_space(trimmed.substr(0, colon));
            std::string_view value = trimmed.substr(colon + 1);
            if (value.starts_with(' ')) value.remove_prefix(1);
            if (!key.empty()) {
                if (group) metadata.entries.push_back(text_entry(std::string(key), std::string(value), *group));
            } else if (!metadata.entries.empty()) {
                // A line with nothing before the colon continues the previous value, which is how
                // FFmpeg lists values of several lines. The line break is restored here.
                metadata.entries.back().value += '\n';
                metadata.entries.back().value += value;
            }
            continue;
        }
        in_block = false;
        if (trimmed == "Metadata:") {
            in_block = true;
            block_indent = ind;
        } else if (trimmed.starts_with("Chapter #")) {
            const std::string_view chapter = trimmed.substr(9);
            // The chapter is added before its group is made, so the size is its number counted
            // from 1. ffmetadata_text relies on the same numbering.
            metadata.chapters.emplace_back(number_after_word(chapter, "start"), number_after_word(chapter, "end"));
            group = MetadataGroup::chapter(metadata.chapters.size());
        } else if (trimmed.starts_with("Stream #")) {
            // Tracks are numbered from 1 in listing order, so stream #0:0 becomes track 1.
            ++metadata.stream_count;
            std::string kind = "Data";
            for (std::string_view candidate : {"Video", "Audio", "Subtitle", "Data", "Attachment"}) {
                // The colons on both sides keep a kind from matching inside other words: "Stream
                // #0:1(eng): Audio: aac" matches ": Audio:". A stream that matches nothing stays
                // "Data".
                if (trimmed.find(": " + std::string(candidate) + ":") != std::string_view::npos) {
                    kind = candidate;
                    break;
                }
            }
            group = MetadataGroup::track(metadata.stream_count, kind);
        } else if (ind >= 3 || trimmed.empty()) {
            // Still the same part of the listing.
        } else if (trimmed == "Chapters:" || trimmed.starts_with("Duration")) {
            // Likewise.
        } else {
            // Any other line with little indentation starts a part that is not modelled. Without a
            // group, entries with a key are skipped until the next chapter or stream line.
            group.reset();
        }
    }
    return metadata;
}

platform::CoreResult<PictureContainer> read_picture_metadata(const fs::path& path) {
    auto bytes = platform::detail::whole_file(path);
    if (!bytes) return std::unexpected(platform::CoreError::io_errno(bytes.error()));
    const std::string shown = pdf::detail::shown_path(path);
    // The format is judged by the bytes, not by the extension, and before they are moved into the
    // parser. A PNG file named .jpg is therefore read as PNG.
    if (!picture_format_of(*bytes)) return std::unexpected(platform::own_failure(shown + ": not a JPEG, PNG or WebP file"));
    auto container = parse_picture_file_bytes(std::move(*bytes));
    if (!container) return std::unexpected(platform::own_failure(shown + ": " + container.error()));
    return std::move(*container);
}

// The extension picks the reader. An empty optional means that none of these readers applies,
// which differs from a reader that ran and failed.
std::optional<platform::CoreResult<FileMetadata>> read_file_metadata(const fs::path& path) {
    const std::string ext = platform::extension_lowercase(path);
    if (ext == "jpg" || ext == "jpeg" || ext == "png" || ext == "webp") return read_picture_source(path);
    if (ext == "tif" || ext == "tiff" || ext == "heic" || ext == "heif" || ext == "avif") {
        // Opening is checked here; anything exiv2 cannot read is an empty list.
        std::ifstream probe(path, std::ios::binary);
        // A failed stream need not set errno, so EIO stands in to keep the error from carrying
        // code 0.
        if (!probe) return std::unexpected(platform::CoreError::io_errno(errno != 0 ? errno : EIO));
        FileMetadata metadata;
        metadata.source = MetadataSource::ExifContainer;
        metadata.entries = exif_container_entries(path);
        return metadata;
    }
    if (ext == "pdf") return read_pdf_source(path);
    return std::nullopt;
}

}  // namespace quintavel::metadata
