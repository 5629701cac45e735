// Radiance HDR and TGA through stb_image, compiled here with only those two readers. Its
// allocations go through a per-thread budget, so a hostile header cannot make it allocate more
// than the decoding limit allows.
#include <cstdlib>
#include <cstring>

#include "../internal.hpp"

namespace {

// Runs stb_image over a ByteSource and copies the result into a RawPicture. read_stb makes two
// passes from the same start position: the first learns the size and channels, from which the
// picture is created, and the second decodes into memory owned by stb_image. The library calls
// back for its bytes through CALLBACKS and for its memory through the budget_ functions.
// stb_budget and ran_dry are per-thread state that read_stb sets up beforehand, so a decode has to
// stay on one thread.
thread_local std::uint64_t stb_budget = 0;

// Each block carries its size in front of it.
constexpr std::size_t HEADER = 16;

// A null result makes stb_image fail with outofmem, which read_stb turns into the limit error. The
// header in front of the block holds its size and is not charged to the budget.
void* budget_malloc(std::size_t size) {
    if (size > stb_budget) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    stb_budget -= size;
    return block + HEADER;
}

// Gives the size back to the budget. p must come from the functions here, since the size is read
// from in front of it.
void budget_free(void* p) {
    if (p == nullptr) return;
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    stb_budget += size;
    std::free(block);
}

[[maybe_unused]] void* budget_realloc(void* p, std::size_t size) {
    if (p == nullptr) return budget_malloc(size);
    auto* block = static_cast<unsigned char*>(p) - HEADER;
    std::size_t old;
    std::memcpy(&old, block, sizeof old);
    // Growth alone is checked, since the old size is already charged: with 100 left, going from 40
    // to 90 needs 50 and leaves 50. On failure the old block and the budget stay as they were.
    if (size > old && size - old > stb_budget) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
    if (grown == nullptr) return nullptr;
    stb_budget = stb_budget + old - size;
    std::memcpy(grown, &size, sizeof size);
    return grown + HEADER;
}

}  // namespace

// These must come before the include below, or stb_image would use the plain C allocator and
// bypass the budget.
#define STBI_MALLOC(sz) budget_malloc(sz)
#define STBI_REALLOC(p, newsz) budget_realloc(p, newsz)
#define STBI_FREE(p) budget_free(p)
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_HDR
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wtype-limits"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wduplicated-branches"
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace quintavel::codec::detail {

namespace {

// stb_image reads zeros past the end of its data instead of failing; a read that finds nothing
// left marks the picture as cut short.
thread_local bool ran_dry = false;

int cb_read(void* user, char* data, int size) {
    if (size <= 0) return 0;
    const auto got = static_cast<int>(static_cast<ByteSource*>(user)->read(data, static_cast<std::size_t>(size)));
    // A short read may still be followed by more, so only an empty one sets the flag.
    if (got == 0) ran_dry = true;
    return got;
}

void cb_skip(void* user, int n) {
    auto* source = static_cast<ByteSource*>(user);
    if (n >= 0) {
        source->skip(static_cast<std::uint64_t>(n));
    } else {
        // Widened before negating, because the negative of the smallest int does not fit an int. A
        // step back past the start stops at 0.
        const std::uint64_t back = static_cast<std::uint64_t>(-static_cast<std::int64_t>(n));
        source->seek(back > source->tell() ? 0 : source->tell() - back);
    }
}

int cb_eof(void* user) {
    auto* source = static_cast<ByteSource*>(user);
    return source->tell() >= source->size() ? 1 : 0;
}

constexpr stbi_io_callbacks CALLBACKS = {cb_read, cb_skip, cb_eof};

std::string stb_reason() {
    const char* r = stbi_failure_reason();
    if (r == nullptr) return "damaged data";
    std::string s = r;
    // read_stb compares against this exact text, so the two have to change together.
    if (s == "outofmem") return "out of memory";
    return s;
}

CodecResult<RawPicture> read_stb(ByteSource& source, DecodeContext& ctx, SourceKind kind) {
    const std::uint64_t start = source.tell();
    int x = 0, y = 0, comp = 0;
    stb_budget = ctx.budget;
    if (!stbi_info_from_callbacks(&CALLBACKS, &source, &x, &y, &comp) || x <= 0 || y <= 0) {
        return std::unexpected(source_failure(source, decode_error(kind, stb_reason())));
    }
    const bool hdr = kind == SourceKind::Hdr;
    PixelLayout layout = PixelLayout::Rgb32f;
    if (!hdr) {
        static constexpr PixelLayout L[] = {PixelLayout::Gray8, PixelLayout::GrayAlpha8, PixelLayout::Rgb8, PixelLayout::Rgba8};
        if (comp < 1 || comp > 4) return std::unexpected(decode_error(kind, "unsupported channel count"));
        layout = L[comp - 1];
    }
    auto picture = new_picture(ctx, layout, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};
    // The first pass has consumed bytes and perhaps budget, so the second starts over with both
    // restored.
    source.seek(start);
    stb_budget = ctx.budget;
    ran_dry = false;
    int w = 0, h = 0, c = 0;
    // Asking for comp channels, or 3 floats for HDR, makes the result match the layout chosen
    // above.
    void* data = hdr ? static_cast<void*>(stbi_loadf_from_callbacks(&CALLBACKS, &source, &w, &h, &c, 3))
                     : static_cast<void*>(stbi_load_from_callbacks(&CALLBACKS, &source, &w, &h, &c, comp));
    if (data == nullptr) {
        const std::string reason = stb_reason();
        if (reason == "out of memory") return std::unexpected(limit_error());
        return std::unexpected(source_failure(source, decode_error(kind, reason)));
    }
    // The copy below takes its length from the first pass's size; a smaller second result would be
    // read past its end.
    if (w != x || h != y) {
        stbi_image_free(data);
        return std::unexpected(decode_error(kind, "the size changed while reading"));
    }
    // The decoder can return a full-sized picture whose tail is made up of zeros; the flag is what
    // tells it from a complete one.
    if (ran_dry) {
        stbi_image_free(data);
        return std::unexpected(source_failure(source, truncated(kind)));
    }
    std::memcpy(picture->samples.data(), data, picture->samples.size());
    stbi_image_free(data);
    return RawPicture{std::move(*picture), 0};
}

}  // namespace

CodecResult<RawPicture> read_hdr(ByteSource& source, DecodeContext& ctx) { return read_stb(source, ctx, SourceKind::Hdr); }

CodecResult<RawPicture> read_tga(ByteSource& source, DecodeContext& ctx) { return read_stb(source, ctx, SourceKind::Tga); }

}  // namespace quintavel::codec::detail
