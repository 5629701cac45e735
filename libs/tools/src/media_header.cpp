// A first look at an MP4 or MOV file's own header (its boxes), without FFmpeg's libraries: which
// tracks it has and the codec of its first sound track. It costs a few small reads where loading
// FFmpeg's libraries costs tens of milliseconds, so a job can start on it and have FFmpeg's own
// reading of the file confirm it meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/platform/process.hpp"
#include "quintavel/tools/media.hpp"

namespace quintavel::tools {

namespace {

using Bytes = std::span<const unsigned char>;

// A header box larger than this is not read (a real one is a few hundred kilobytes at most).
constexpr std::uint64_t LARGEST_HEADER = 16 << 20;
// The boxes at the top of a file looked at before giving up on finding the header.
constexpr int MOST_TOP_BOXES = 64;

std::uint32_t be32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

std::uint64_t be64(const unsigned char* p) { return std::uint64_t{be32(p)} << 32 | be32(p + 4); }

// A box type is four printable ASCII characters; anything else is not an MP4 or MOV file.
bool is_box_type(const unsigned char* p) {
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e) return false;
    return true;
}

std::string_view type_of(const unsigned char* p) { return {reinterpret_cast<const char*>(p), 4}; }

// The size of the box header at `p` (8, or 16 with a 64-bit size) and the box's whole size (0:
// to the end of what holds it); none for a header that is not one.
struct BoxHeader {
    std::uint64_t header = 8;
    std::uint64_t size = 0;
};
std::optional<BoxHeader> read_header(const unsigned char* p, std::uint64_t available) {
    if (available < 8 || !is_box_type(p + 4)) return std::nullopt;
    BoxHeader box{8, be32(p)};
    if (box.size == 1) {
        if (available < 16) return std::nullopt;
        box = {16, be64(p + 8)};
    }
    if (box.size != 0 && box.size < box.header) return std::nullopt;
    return box;
}

// The boxes inside a box's contents, in order. A box that runs past the end breaks the list.
class Boxes {
public:
    explicit Boxes(Bytes bytes) : rest_(bytes) {}

    struct Box {
        std::string_view type;
        Bytes body;
    };

    std::optional<Box> next() {
        if (rest_.empty()) return std::nullopt;
        auto header = read_header(rest_.data(), rest_.size());
        if (!header || header->size > rest_.size()) {
            broken_ = true;
            rest_ = {};
            return std::nullopt;
        }
        const std::uint64_t size = header->size == 0 ? rest_.size() : header->size;
        Box box{type_of(rest_.data() + 4), rest_.subspan(header->header, size - header->header)};
        rest_ = rest_.subspan(size);
        return box;
    }

    bool broken() const { return broken_; }

private:
    Bytes rest_;
    bool broken_ = false;
};

// The contents of the first box of this type, or none.
std::optional<Bytes> first_box(Bytes bytes, std::string_view type) {
    Boxes boxes(bytes);
    while (auto box = boxes.next())
        if (box->type == type) return box->body;
    return std::nullopt;
}

// FFmpeg's name of the codec of a sound sample entry; the entry's own four letters for one not
// named here (PCM and the rest, which an MP4 does not take as they are).
std::string sound_codec(std::string_view entry) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 8> NAMES = {{
        {"mp4a", "aac"},
        {".mp3", "mp3"},
        {"alac", "alac"},
        {"ac-3", "ac3"},
        {"ec-3", "eac3"},
        {"Opus", "opus"},
        {"fLaC", "flac"},
        {"sowt", "pcm_s16le"},
    }};
    for (const auto& [four, name] : NAMES)
        if (four == entry) return std::string(name);
    return std::string(entry);
}

// One track of the header: its handler ("vide", "soun", ...) and its first sample entry's type.
struct Track {
    std::string_view handler;
    std::string_view entry;
};

std::optional<Track> read_track(Bytes trak) {
    auto mdia = first_box(trak, "mdia");
    if (!mdia) return std::nullopt;
    auto hdlr = first_box(*mdia, "hdlr");
    // Version and flags, then a pre-defined word (MOV's component type), then the handler.
    if (!hdlr || hdlr->size() < 12) return std::nullopt;
    Track track{type_of(hdlr->data() + 8), {}};
    auto minf = first_box(*mdia, "minf");
    auto stbl = minf ? first_box(*minf, "stbl") : std::nullopt;
    auto stsd = stbl ? first_box(*stbl, "stsd") : std::nullopt;
    // Version and flags and the number of entries, then the entries as boxes.
    if (stsd && stsd->size() >= 16 && be32(stsd->data() + 4) > 0 && is_box_type(stsd->data() + 12))
        track.entry = type_of(stsd->data() + 12);
    return track;
}

// Reads exactly `size` bytes at `offset`.
bool read_at(int fd, std::uint64_t offset, unsigned char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The contents of the file's top-level "moov" box; none when the file is no box file or has none
// within reach.
std::optional<std::vector<unsigned char>> read_movie_box(const std::filesystem::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end <= 0) return std::nullopt;
    const auto file_size = static_cast<std::uint64_t>(end);
    std::uint64_t offset = 0;
    for (int i = 0; i < MOST_TOP_BOXES && offset < file_size; ++i) {
        unsigned char head[16];
        const std::uint64_t available = std::min<std::uint64_t>(sizeof head, file_size - offset);
        if (!read_at(fd.get(), offset, head, static_cast<std::size_t>(available))) return std::nullopt;
        auto header = read_header(head, available);
        if (!header) return std::nullopt;
        const std::uint64_t size = header->size == 0 ? file_size - offset : header->size;
        if (size > file_size - offset) return std::nullopt;
        if (type_of(head + 4) == "moov") {
            const std::uint64_t body = size - header->header;
            if (body > LARGEST_HEADER) return std::nullopt;
            std::vector<unsigned char> bytes(static_cast<std::size_t>(body));
            if (!read_at(fd.get(), offset + header->header, bytes.data(), bytes.size())) return std::nullopt;
            return bytes;
        }
        offset += size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<MediaInfo> media_header_guess(const std::filesystem::path& path) {
    const auto movie = read_movie_box(path);
    if (!movie) return std::nullopt;
    MediaInfo guess;
    bool tracks = false;
    Boxes boxes(*movie);
    while (auto box = boxes.next()) {
        if (box->type != "trak") continue;
        auto track = read_track(box->body);
        if (!track) return std::nullopt;
        tracks = true;
        if (track->handler == "vide") {
            guess.has_video = true;
        } else if (track->handler == "soun" && !guess.has_audio) {
            if (track->entry.empty()) return std::nullopt;
            guess.has_audio = true;
            guess.audio_codec = sound_codec(track->entry);
        }
    }
    // A compressed header ("cmov") shows no tracks, and a broken one may have hidden some.
    if (!tracks || boxes.broken()) return std::nullopt;
    return guess;
}

}  // namespace quintavel::tools
