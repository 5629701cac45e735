// decode_picture: telling the format, choosing the reader, applying the EXIF orientation.
#include <cstring>

#include "internal.hpp"

namespace quintavel::codec {

namespace {

using namespace detail;

// The extension without its dot, so "a/b.PNG" gives "PNG" with its case kept; a path with no
// extension gives an empty string.
std::string extension_of(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext;
}

// Settles the format (first bytes over the extension) and runs the reader from the start.
CodecResult<std::pair<RawPicture, SourceKind>> decode_source(ByteSource& source, std::string_view extension,
                                                             DecodeContext& ctx) {
    // The extension is only a first guess. A recognised signature replaces it below, so a PNG
    // named "x.jpg" goes to the PNG reader, and the name decides only when the bytes are not
    // recognised.
    std::optional<SourceKind> kind = kind_from_extension(extension);
    std::uint8_t head[16];
    // A file shorter than 16 bytes is no error here: only the bytes that arrived are sniffed.
    const std::size_t got = source.read(head, sizeof head);
    if (source.error()) return std::unexpected(CodecError::io(source.error()));
    if (auto sniffed = sniff_signature(std::span<const std::uint8_t>(head, got))) kind = sniffed;
    if (!kind) return std::unexpected(unknown_picture_format());
    const Reader reader = reader_for(*kind);
    if (reader == nullptr) return std::unexpected(unsupported_format(*kind));
    // Sniffing has moved the position, and readers expect to start at the first byte.
    source.seek(0);
    auto raw = reader(source, ctx);
    if (!raw) return std::unexpected(raw.error());
    return std::pair<RawPicture, SourceKind>{std::move(*raw), *kind};
}

// Shared last step of full decodes: colour conversion, then orientation. The source kind travels
// with the raw picture because the output format is derived from it.
CodecResult<DecodedFile> finish(CodecResult<std::pair<RawPicture, SourceKind>> result) {
    if (!result) return std::unexpected(result.error());
    RawPicture& raw = result->first;
    DecodedFile file;
    // True only when the samples were left alone and the profile is absent, unreadable or
    // describes sRGB. A profile that was skipped because it does not fit the samples and is not
    // sRGB gives false. The conversion changes the samples in place, while raw.icc stays intact
    // for the second test.
    file.srgb_source = !convert_to_srgb(raw.picture, raw.icc) && profile_is_srgb(raw.icc);
    // Swapping with an empty vector frees the profile's memory at once, which clear() would not;
    // nothing below needs it.
    std::vector<std::uint8_t>().swap(raw.icc);
    DecodedPicture& decoded = file.decoded;
    decoded.source_format = source_output_format(result->second);
    decoded.orientation = orientation_from_exif(raw.exif_orientation);
    decoded.picture = apply_orientation(std::move(raw.picture), decoded.orientation);
    return file;
}

// Passes an error through, or drops srgb_source and moves the picture out without copying its
// samples.
CodecResult<DecodedPicture> picture_of(CodecResult<DecodedFile> file) {
    if (!file) return std::unexpected(file.error());
    return std::move(file->decoded);
}

}  // namespace

// The context belongs to the caller, so what the decode leaves in it, such as ctx.hold, can be
// picked up afterwards.
CodecResult<DecodedFile> detail::decode_file(const std::filesystem::path& path, DecodeContext& ctx) {
    FileSource source(path);
    if (source.open_error()) return std::unexpected(CodecError::io(source.open_error()));
    source.stop_when(ctx.stop);
    return finish(decode_source(source, extension_of(path), ctx));
}

CodecResult<DecodedPicture> decode_picture(const std::filesystem::path& path) {
    DecodeContext ctx;
    return picture_of(decode_file(path, ctx));
}

// On failure the caller's hold is left as it was. On success the assignment first gives back
// whatever hold had, which therefore still counts against the pool while this decode waits for
// room.
CodecResult<DecodedPicture> decode_picture(const std::filesystem::path& path, DecodeBudget::Reservation& hold) {
    DecodeContext ctx;
    ctx.pool = &DecodeBudget::shared();
    auto decoded = picture_of(decode_file(path, ctx));
    if (decoded) hold = std::move(ctx.hold);
    return decoded;
}

// An empty wanted leaves ctx.wanted unset. Only its address is stored, which is enough because the
// context ends with this call.
CodecResult<DecodedPicture> decode_picture(const std::filesystem::path& path, const SizeWanted& wanted) {
    DecodeContext ctx;
    if (wanted) ctx.wanted = &wanted;
    return picture_of(decode_file(path, ctx));
}

// The extension is used as given; no leading dot is stripped here, unlike for paths.
CodecResult<DecodedPicture> decode_picture_bytes(std::span<const std::uint8_t> bytes, std::string_view extension) {
    MemorySource source(bytes);
    DecodeContext ctx;
    return picture_of(finish(decode_source(source, extension, ctx)));
}

namespace {

// The header's facts of a file: the stored picture (no pixels) and its EXIF orientation.
CodecResult<RawPicture> read_header(const std::filesystem::path& path) {
    FileSource source(path);
    if (source.open_error()) return std::unexpected(CodecError::io(source.open_error()));
    DecodeContext ctx;
    ctx.header_only = true;
    auto result = decode_source(source, extension_of(path), ctx);
    if (!result) return std::unexpected(result.error());
    return std::move(result->first);
}

}  // namespace

// Width and height as stored, before any orientation.
CodecResult<std::pair<std::uint32_t, std::uint32_t>> read_picture_size(const std::filesystem::path& path) {
    auto header = read_header(path);
    if (!header) return std::unexpected(header.error());
    return std::pair{header->picture.width, header->picture.height};
}

CodecResult<std::pair<std::uint32_t, std::uint32_t>> read_shown_picture_size(const std::filesystem::path& path) {
    auto header = read_header(path);
    if (!header) return std::unexpected(header.error());
    const Picture& stored = header->picture;
    // Orientations 1, 3, 6 and 7 turn the picture by a quarter.
    const std::uint8_t orientation = orientation_from_exif(header->exif_orientation);
    // The tested number is what orientation_from_exif returned, not the raw EXIF field. With 6, a
    // stored 400 x 300 picture is reported as 300 x 400.
    const bool turned = orientation == 1 || orientation == 3 || orientation == 6 || orientation == 7;
    if (turned) return std::pair{stored.height, stored.width};
    return std::pair{stored.width, stored.height};
}

bool is_animated_gif(const std::filesystem::path& path) {
    FileSource source(path);
    if (source.open_error()) return false;
    std::uint8_t head[6];
    // Only "GIF" is compared, not the version after it. A file that is too short or fails to read
    // counts as not animated.
    if (source.read(head, sizeof head) != sizeof head || std::memcmp(head, "GIF", 3) != 0) return false;
    source.seek(0);
    return gif_has_frames_after_first(source);
}

}  // namespace quintavel::codec
