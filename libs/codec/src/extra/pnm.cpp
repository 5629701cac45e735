// Netpbm pictures, our own: P1 to P6 (bitmaps, gray and colour, as text or binary) and P7 (PAM).
#include <cstring>

#include "../internal.hpp"

namespace quintavel::codec::detail {

namespace {

// Turns a Netpbm stream into a RawPicture in one forward pass. read_pnm checks the two magic
// bytes, takes the sizes through header_number or, for P7, through read_pam_header, and settles on
// one pixel layout before it creates the picture. Both header readers have to leave the source on
// the first raster byte, because the binary branches read whole rows from there. Samples come from
// text_sample or from row-sized reads, and a failure in any step travels back as std::unexpected.
constexpr SourceKind K = SourceKind::Pnm;

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The first byte after blanks and comments (negative at the end of the data).
int next_token_start(ByteSource& s) {
    int c = s.get();
    for (;;) {
        while (c >= 0 && is_space(c)) c = s.get();
        if (c != '#') return c;
        while (c >= 0 && c != '\n' && c != '\r') c = s.get();
    }
}

// Skips blanks and comments, then reads a decimal number (up to 2^32 - 1).
CodecResult<std::uint32_t> header_number(ByteSource& s) {
    int c = next_token_start(s);
    if (c < 0) return std::unexpected(source_failure(s, truncated(K)));
    if (c < '0' || c > '9') return std::unexpected(decode_error(K, "a header value is not a number"));
    std::uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v is at most 2^32 - 1 before the next multiplication and
        // the 64-bit sum cannot wrap.
        if (v > 0xFFFFFFFFu) return std::unexpected(decode_error(K, "a header value is too large"));
        c = s.get();
    }
    // The loop has already consumed the byte after the last digit. In a binary picture that is the
    // one blank between the last header value and the raster. No further blank may be skipped
    // here, because a raster byte can have the value of a blank.
    if (c >= 0 && !is_space(c) && c != '#') return std::unexpected(decode_error(K, "a header value is not a number"));
    if (c == '#') {
        // A comment right after the number: skip it; the raster starts on the next line.
        while (c >= 0 && c != '\n') c = s.get();
    }
    return static_cast<std::uint32_t>(v);
}

// A text sample (P1 bits may be written without blanks between them).
CodecResult<std::uint32_t> text_sample(ByteSource& s, bool single_digit) {
    int c = next_token_start(s);
    if (c < 0) return std::unexpected(source_failure(s, truncated(K)));
    if (c < '0' || c > '9') return std::unexpected(decode_error(K, "a sample is not a number"));
    // Returns before another byte is taken, so "101" gives three samples in three calls.
    if (single_digit) return static_cast<std::uint32_t>(c - '0');
    std::uint64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        if (v > 65535) return std::unexpected(decode_error(K, "a sample is too large"));
        c = s.get();
    }
    return static_cast<std::uint32_t>(v);
}

struct PamHeader {
    std::uint32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupltype;
};

// Reads line by line up to the newline of ENDHDR, which leaves the source on the first raster
// byte. Whatever follows the magic on its line arrives as the first line, normally a blank one
// that is skipped. A field given twice keeps its last value.
CodecResult<PamHeader> read_pam_header(ByteSource& s) {
    PamHeader h;
    bool seen[4] = {false, false, false, false};
    std::string line;
    for (int lines = 0;; ++lines) {
        // Blank and comment lines count too, so input that never reaches ENDHDR stops here; the
        // length check below does the same for one endless line.
        if (lines > 1000) return std::unexpected(decode_error(K, "the PAM header does not end"));
        line.clear();
        int c;
        while ((c = s.get()) >= 0 && c != '\n') {
            if (line.size() > 1024) return std::unexpected(decode_error(K, "a PAM header line is too long"));
            line.push_back(static_cast<char>(c));
        }
        if (c < 0) return std::unexpected(source_failure(s, truncated(K)));
        std::size_t a = 0;
        while (a < line.size() && is_space(line[a])) ++a;
        if (a == line.size() || line[a] == '#') continue;
        std::size_t b = a;
        while (b < line.size() && !is_space(line[b])) ++b;
        const std::string key = line.substr(a, b - a);
        while (b < line.size() && is_space(line[b])) ++b;
        std::string value = line.substr(b);
        while (!value.empty() && is_space(value.back())) value.pop_back();
        if (key == "ENDHDR") break;
        if (key == "TUPLTYPE") {
            // Several TUPLTYPE lines are joined by a space into one name.
            h.tupltype = h.tupltype.empty() ? value : h.tupltype + " " + value;
            continue;
        }
        int index = key == "WIDTH" ? 0 : key == "HEIGHT" ? 1 : key == "DEPTH" ? 2 : key == "MAXVAL" ? 3 : -1;
        if (index < 0) return std::unexpected(decode_error(K, "unknown PAM header line " + key));
        // At most ten digits and nothing else, so std::stoull cannot throw. A value such as
        // 4294967296 passes here and fails the 32-bit check below.
        if (value.empty() || value.size() > 10 || value.find_first_not_of("0123456789") != std::string::npos) {
            return std::unexpected(decode_error(K, "bad PAM value for " + key));
        }
        const std::uint64_t v = std::stoull(value);
        if (v > 0xFFFFFFFFu) return std::unexpected(decode_error(K, "bad PAM value for " + key));
        std::uint32_t* fields[4] = {&h.width, &h.height, &h.depth, &h.maxval};
        *fields[index] = static_cast<std::uint32_t>(v);
        seen[index] = true;
    }
    // The flags tell a missing line from a field that was given as 0.
    for (bool b : seen) {
        if (!b) return std::unexpected(decode_error(K, "the PAM header lacks a field"));
    }
    return h;
}

}  // namespace

CodecResult<RawPicture> read_pnm(ByteSource& s, DecodeContext& ctx) {
    std::uint8_t magic[2];
    if (!s.read_exact(magic, 2)) return std::unexpected(source_failure(s, truncated(K)));
    if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') return std::unexpected(decode_error(K, "not a Netpbm file"));
    const int kind = magic[1] - '0';
    std::uint32_t width = 0, height = 0, maxval = 1, depth = 1;
    bool bitmap = false;         // 1 = black (P1, P4)
    bool pam_bitmap = false;     // PAM black-and-white: 1 = white, MAXVAL 1
    if (kind == 7) {
        auto h = read_pam_header(s);
        if (!h) return std::unexpected(h.error());
        width = h->width;
        height = h->height;
        depth = h->depth;
        maxval = h->maxval;
        const std::string& t = h->tupltype;
        // Stays 0 when the file names no tuple type; then the depth alone picks the layout.
        std::uint32_t want = 0;
        pam_bitmap = t == "BLACKANDWHITE" || t == "BLACKANDWHITE_ALPHA";
        if (t == "BLACKANDWHITE") want = 1;
        else if (t == "BLACKANDWHITE_ALPHA") want = 2;
        else if (t == "GRAYSCALE") want = 1;
        else if (t == "GRAYSCALE_ALPHA") want = 2;
        else if (t == "RGB") want = 3;
        else if (t == "RGB_ALPHA") want = 4;
        else if (!t.empty()) return std::unexpected(decode_error(K, "unsupported tuple type " + t));
        if (want != 0 && depth != want) return std::unexpected(decode_error(K, "the depth does not fit the tuple type"));
        // Keeps depth - 1 a valid index into NARROW and WIDE below.
        if (depth < 1 || depth > 4) return std::unexpected(decode_error(K, "unsupported depth " + std::to_string(depth)));
        if (pam_bitmap && maxval != 1) return std::unexpected(decode_error(K, "a black-and-white PAM needs MAXVAL 1"));
    } else {
        auto w = header_number(s);
        if (!w) return std::unexpected(w.error());
        auto h = header_number(s);
        if (!h) return std::unexpected(h.error());
        width = *w;
        height = *h;
        bitmap = kind == 1 || kind == 4;
        // Bitmaps have no maximum value in their header, so reading one would eat into the raster;
        // maxval stays 1.
        if (!bitmap) {
            auto m = header_number(s);
            if (!m) return std::unexpected(m.error());
            maxval = *m;
        }
        depth = (kind == 3 || kind == 6) ? 3 : 1;
    }
    if (maxval < 1 || maxval > 65535) return std::unexpected(decode_error(K, "the maximum value is out of range"));
    if (width == 0 || height == 0) return std::unexpected(decode_error(K, "the picture has no size"));
    const bool wide = maxval > 255;
    static constexpr PixelLayout NARROW[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8};
    static constexpr PixelLayout WIDE[] = {PixelLayout::Gray16, PixelLayout::GrayAlpha16, PixelLayout::Rgb16,
                                           PixelLayout::Rgba16};
    const PixelLayout layout = wide ? WIDE[depth - 1] : NARROW[depth - 1];
    auto picture = new_picture(ctx, layout, width, height);
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};

    const std::uint32_t full = wide ? 65535 : 255;
    // Maps 0..maxval to 0..full with rounding: 7 of 15 gives (7 * 255 + 7) / 15 = 119. Larger
    // samples are clamped first, which also keeps the sum below 2^32, even with a maxval of 65534.
    auto scale = [&](std::uint32_t v) -> std::uint32_t {
        if (v > maxval) v = maxval;
        if (maxval == full) return v;
        return (v * full + maxval / 2) / maxval;
    };
    auto put = [&](std::uint8_t* out, std::size_t i, std::uint32_t v) {
        if (wide) store_u16(out + 2 * i, static_cast<std::uint16_t>(v));
        else out[i] = static_cast<std::uint8_t>(v);
    };
    const std::size_t per_row = std::size_t{width} * depth;
    if (kind == 1 || kind == 2 || kind == 3) {
        for (std::uint32_t y = 0; y < height; ++y) {
            std::uint8_t* out = picture->row(y);
            // Line breaks in the text carry no meaning, since next_token_start skips them as
            // blanks; rows are cut by count alone.
            for (std::size_t i = 0; i < per_row; ++i) {
                auto v = text_sample(s, kind == 1);
                if (!v) return std::unexpected(v.error());
                // A set bit is black, so P1 is inverted here and does not go through scale.
                put(out, i, kind == 1 ? (*v != 0 ? 0 : 255) : scale(*v));
            }
        }
    } else if (kind == 4) {
        if (auto r = take_budget(ctx, (std::uint64_t{width} + 7) / 8); !r) return std::unexpected(r.error());
        // Each row starts on a fresh byte: 10 pixels take 2 bytes, and the last 6 bits are
        // padding. The leftmost pixel is the highest bit, so x = 9 reads bit 6 of line[1].
        std::vector<std::uint8_t> line((width + 7) / 8);
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!s.read_exact(line.data(), line.size())) return std::unexpected(source_failure(s, truncated(K)));
            std::uint8_t* out = picture->row(y);
            for (std::uint32_t x = 0; x < width; ++x) out[x] = ((line[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
        }
    } else {
        const std::size_t bytes = per_row * (wide ? 2 : 1);
        // The line buffer is charged before it is allocated, so a refusal comes before the memory
        // is taken.
        if (auto r = take_budget(ctx, bytes); !r) return std::unexpected(r.error());
        std::vector<std::uint8_t> line(bytes);
        for (std::uint32_t y = 0; y < height; ++y) {
            if (!s.read_exact(line.data(), bytes)) return std::unexpected(source_failure(s, truncated(K)));
            std::uint8_t* out = picture->row(y);
            for (std::size_t i = 0; i < per_row; ++i) {
                // Two-byte samples have the high byte first: 0x01 0x02 is 258.
                std::uint32_t v = wide ? (std::uint32_t{line[2 * i]} << 8) | line[2 * i + 1] : line[i];
                put(out, i, scale(v));
            }
        }
    }
    return RawPicture{std::move(*picture), 0};
}

}  // namespace quintavel::codec::detail
