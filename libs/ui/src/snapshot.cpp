/*
 * Saves one rendered window frame as a PNG and then ends the process, driven by environment
 * variables. snapshot_from_env builds the request, request_snapshot hooks it to the next frame,
 * and the captured image goes through the encoder to disk. The PNG is put together by hand from
 * uncompressed blocks; zlib supplies just the two checksums.
 */
#include "quintavel/ui/snapshot.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "quintavel/platform/error.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"

namespace quintavel::ui {

namespace {

// A decimal whole number with an optional leading "+"; none for anything else.
std::optional<std::size_t> env_number(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string_view text(value);
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::size_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        // The comparison asks whether number * 10 + digit would still fit, without computing it.
        // Once at SIZE_MAX the value stays there, but a later non-digit still makes the whole text
        // invalid.
        number = number > (SIZE_MAX - digit) / 10 ? SIZE_MAX : number * 10 + digit;  // saturates
    }
    return number;
}

// Most significant byte first, as PNG wants it: 0x01020304 is written as 01 02 03 04.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers the four type letters and the data; start
// therefore marks the place after the length.
void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = ::crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

// Without the path variable there is no request, and the other variables are not looked at.
std::optional<SnapshotRequest> snapshot_from_env() {
    const char* path = std::getenv("QUINTAVEL_SNAPSHOT");
    if (path == nullptr) return std::nullopt;
    SnapshotRequest request;
    request.path = path;
    if (const char* theme = std::getenv("QUINTAVEL_SNAPSHOT_THEME")) {
        const std::string_view text(theme);
        // Any text other than "light" or "dark" gives 2; an unset variable leaves the request's
        // default.
        request.theme = text == "light" ? 0 : text == "dark" ? 1 : 2;
    }
    // Limited to 2 before narrowing, since 256 would otherwise wrap to ring 0.
    if (auto ring = env_number("QUINTAVEL_SNAPSHOT_RING")) request.ring = static_cast<std::uint8_t>(std::min<std::size_t>(*ring, 2));
    request.hover = env_number("QUINTAVEL_SNAPSHOT_HOVER");
    return request;
}

// May be called repeatedly: taken is set before the capture is registered, so one request leads to
// one capture. The lambda holds its own copy of the path because it runs later, and the repaint
// makes sure a frame follows.
void request_snapshot(SnapshotRequest& request, platform::WindowFrame& frame) {
    if (request.taken) return;
    request.taken = true;
    frame.capture_next_frame([path = request.path](platform::CapturedImage image) { write_snapshot_png(path, image); });
    frame.request_repaint();
}

// Expects premultiplied RGBA, four bytes a pixel with no padding between rows; rgba must hold
// width * height * 4 bytes.
std::vector<std::uint8_t> encode_snapshot_png(const platform::CapturedImage& image) {
    const std::size_t row = std::size_t{image.width} * 4;
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // PNG puts a filter byte before each row; 0 means the bytes are stored as they are.
        raw.push_back(0);
        const std::uint8_t* pixel = image.rgba.data() + row * y;
        for (std::uint32_t x = 0; x < image.width; ++x, pixel += 4) {
            const std::uint8_t alpha = pixel[3];
            for (int c = 0; c < 3; ++c) {
                if (alpha == 0 || alpha == 255) {
                    raw.push_back(pixel[c]);
                } else {
                    // PNG stores colour that is not multiplied by alpha, so it is divided out and
                    // rounded: 64 at alpha 128 gives 127.5 + 0.5 = 128. Alpha 0 is handled above,
                    // which avoids dividing by zero.
                    const double value = pixel[c] * 255.0 / alpha + 0.5;
                    raw.push_back(static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)));
                }
            }
            raw.push_back(alpha);
        }
    }

    // A zlib stream of stored blocks.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs at least once, so even an image without pixels gets the final block the stream
    // needs. A 200 by 100 image has 801 * 100 = 80100 bytes and becomes blocks of 65535 and 14565.
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + length == raw.size();
        zlib.push_back(last ? 1 : 0);
        // The block length goes low byte first, followed by its bitwise complement, unlike the
        // big-endian numbers elsewhere in the PNG.
        zlib.push_back(static_cast<std::uint8_t>(length));
        zlib.push_back(static_cast<std::uint8_t>(length >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~length));
        zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    // Taken over the unpacked rows, not over the block headers.
    put_u32(zlib, static_cast<std::uint32_t>(::adler32(1L, raw.data(), static_cast<uInt>(raw.size()))));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put_u32(header, image.width);
    put_u32(header, image.height);
    // Eight bits per channel, colour type 6 (RGBA), then standard compression, standard filtering
    // and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib);
    put_chunk(png, "IEND", {});
    return png;
}

std::expected<void, std::string> save_snapshot_png(const std::filesystem::path& path,
                                                   const platform::CapturedImage& image) {
    const auto bytes = encode_snapshot_png(image);
    if (auto written = platform::write_bytes_file(path, bytes); !written) {
        return std::unexpected("snapshot: cannot write " + platform::utf8_lossy(path.string()) + ": " +
                               platform::core_error_text(written.error()));
    }
    return {};
}

// Never returns: the exit code is 0 if the file was written and 1 if not. std::_Exit runs no
// destructors or exit handlers and need not flush streams, so they are flushed by hand first.
void write_snapshot_png(const std::filesystem::path& path, const platform::CapturedImage& image) {
    auto saved = save_snapshot_png(path, image);
    if (!saved) std::cerr << saved.error() << "\n";
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(saved ? 0 : 1);
}

}  // namespace quintavel::ui
