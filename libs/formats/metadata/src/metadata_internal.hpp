// Shared pieces of the metadata reader and writer.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/metadata/metadata.hpp"

namespace quintavel::metadata {

// The start of a JPEG APP1 EXIF segment and of a WebP EXIF payload that carries it.
inline constexpr std::string_view JPEG_EXIF_ID{"Exif\0\0", 6};
// The XMP namespace identifier of a JPEG APP1 XMP segment (28 bytes with its zero byte), and that
// of the extended XMP segments that carry the rest of a large packet.
inline constexpr std::string_view XMP_NAMESPACE_ID{"http://ns.adobe.com/xap/1.0/"};
inline constexpr std::string_view XMP_EXTENSION_ID{"http://ns.adobe.com/xmp/extension/\0", 35};

std::optional<PictureContainer::Format> picture_format_of(std::string_view bytes);
// parse_picture_container of bytes it may take over (a JPEG's picture data is moved, not copied).
std::expected<PictureContainer, std::string> parse_picture_file_bytes(std::string bytes);

bool is_jpeg_exif_segment(const PicturePart& part);
bool is_jpeg_xmp_segment(const PicturePart& part);
bool is_jpeg_extended_xmp_segment(const PicturePart& part);
bool is_png_text_chunk(const PicturePart& part);
// The chunk's keyword: its data up to the first zero byte, invalid UTF-8 replaced.
std::string png_text_keyword(const PicturePart& part);
// The EXIF block (from its TIFF header on) of the container, when it has one.
std::optional<std::string_view> container_exif_block(const PictureContainer& container);

// The metadata of a split picture: its EXIF fields and block entries (source Picture).
FileMetadata picture_container_metadata(const PictureContainer& container);
// Puts the entries' EXIF block and blocks into the split picture (the writer's work in memory).
platform::CoreResult<void> rewrite_picture_container(PictureContainer& container, const FileMetadata& metadata);

// Writes the container to the path (created or emptied, mode 0666 before the umask) without
// first joining it into one buffer.
platform::CoreResult<void> write_container(const std::filesystem::path& path, const PictureContainer& container);
// The same for parts that live in several places.
platform::CoreResult<void> write_parts(const std::filesystem::path& path, PictureContainer::Format format,
                             std::span<const PicturePart* const> parts, std::string_view tail);

// New chunks: a WebP chunk with its padding byte, a PNG chunk whose CRC is computed when written.
PicturePart webp_chunk(std::string id, std::string data);
PicturePart png_chunk(std::string id, std::string data);
std::string png_chunk_crc(std::string_view id, std::string_view data);

// A new EXIF block (TIFF header first) holding exactly these fields; none when the list has no
// EXIF field. The error is the writer's message.
std::expected<std::optional<std::string>, std::string> build_exif_block(const std::vector<MetadataEntry>& entries,
                                                                        bool little_endian);

// The EXIF entries of a TIFF, HEIC, HEIF or AVIF file, all read-only; empty when there are none
// or the file cannot be read.
// The shown form of a stored EXIF ASCII value.
std::string exif_ascii_display(std::string_view stored);

std::vector<MetadataEntry> exif_container_entries(const std::filesystem::path& path);

}  // namespace quintavel::metadata
