// OpenEXR through the OpenEXR library's RGBA interface (half floats widened to 32-bit floats).
// The header is read by us first, so the picture's size is checked against the budget before the
// library allocates its tables. The library is called from the OpenEXR module (quintavel-exr.so),
// loaded on the first OpenEXR picture.
#include <dlfcn.h>

#include <cstring>

#include "../../modules/exr/exr_module.h"
#include "../internal.hpp"
#include "../module_loader.hpp"

namespace quintavel::codec::detail {

namespace {

int input_read(void* opaque, char* dst, int n) {
    auto& source = *static_cast<ByteSource*>(opaque);
    if (n < 0 || source.read(dst, static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) return -1;
    return source.tell() < source.size() ? 1 : 0;
}
std::uint64_t input_tell(void* opaque) { return static_cast<ByteSource*>(opaque)->tell(); }
int input_seek(void* opaque, std::uint64_t pos) { return static_cast<ByteSource*>(opaque)->seek(pos) ? 1 : 0; }
std::uint8_t* output_row(void* opaque, std::uint32_t y) { return static_cast<Picture*>(opaque)->row(y); }

// The module's decoding entry, or why there is none.
struct ExrModule {
    QvExrDecodeFn decode = nullptr;
    std::string error;
};

const ExrModule& exr_module() {
    static const ExrModule module = [] {
        ExrModule m;
        const LoadedModule& loaded = load_module("quintavel-exr.so", "OpenEXR reader");
        if (!loaded.handle) {
            m.error = loaded.error;
            return m;
        }
        auto abi = reinterpret_cast<QvExrAbiFn>(dlsym(loaded.handle, "quintavel_exr_module_abi"));
        auto decode = reinterpret_cast<QvExrDecodeFn>(dlsym(loaded.handle, "quintavel_exr_decode"));
        if (!abi || !decode || abi() != QUINTAVEL_EXR_MODULE_ABI) {
            m.error = "the OpenEXR reader does not belong to this version of the program";
            return m;
        }
        m.decode = decode;
        return m;
    }();
    return module;
}

struct ExrHeader {
    std::int32_t x_min = 0, y_min = 0, x_max = -1, y_max = -1;
    bool has_window = false;
    bool alpha = false;
};

// The first header's data window and whether it has an alpha channel.
CodecResult<ExrHeader> read_header(ByteSource& source) {
    auto short_file = [&] { return std::unexpected(source_failure(source, truncated(SourceKind::OpenExr))); };
    std::uint32_t magic = 0, version = 0;
    if (!source.le32(magic) || !source.le32(version)) return short_file();
    if (magic != 20000630) return std::unexpected(decode_error(SourceKind::OpenExr, "not an OpenEXR file"));
    if ((version & 0x800) != 0) return std::unexpected(decode_error(SourceKind::OpenExr, "deep data is not supported"));
    const bool long_names = (version & 0x400) != 0;
    const std::size_t max_name = long_names ? 255 : 31;
    ExrHeader header;
    auto read_name = [&](std::string& out) -> bool {
        out.clear();
        for (;;) {
            const int c = source.get();
            if (c < 0) return false;
            if (c == 0) return true;
            if (out.size() >= max_name) return false;
            out.push_back(static_cast<char>(c));
        }
    };
    // Every header is checked: an attribute reaching beyond the end of the file is refused here,
    // before the library would allocate room for it. A multi-part file has several headers and
    // ends the list with an empty one; the first header describes the picture.
    const bool multipart = (version & 0x1000) != 0;
    int attributes = 0;
    bool list_ended = false;
    for (int part = 0; !list_ended; ++part) {
        for (bool first_name = true;; first_name = false) {
            if (++attributes > 10000) return std::unexpected(decode_error(SourceKind::OpenExr, "too many attributes"));
            std::string name, type;
            if (!read_name(name)) return short_file();
            if (name.empty()) {
                list_ended = first_name && part > 0;  // the empty header that ends the list
                break;
            }
            if (!read_name(type)) return short_file();
            std::uint32_t size = 0;
            if (!source.le32(size)) return short_file();
            const std::uint64_t value_start = source.tell();
            if (part == 0 && name == "dataWindow" && type == "box2i" && size == 16) {
                std::uint32_t v[4];
                for (auto& x : v) {
                    if (!source.le32(x)) return short_file();
                }
                header.x_min = static_cast<std::int32_t>(v[0]);
                header.y_min = static_cast<std::int32_t>(v[1]);
                header.x_max = static_cast<std::int32_t>(v[2]);
                header.y_max = static_cast<std::int32_t>(v[3]);
                header.has_window = true;
            } else if (part == 0 && name == "channels" && type == "chlist") {
                std::string channel;
                while (source.tell() < value_start + size) {
                    if (!read_name(channel)) return short_file();
                    if (channel.empty()) break;
                    if (channel == "A" || (channel.size() > 2 && channel.compare(channel.size() - 2, 2, ".A") == 0)) {
                        header.alpha = true;
                    }
                    if (!source.skip(16)) return short_file();
                }
            }
            if (!source.seek(value_start + size)) return short_file();
        }
        if (!multipart) break;
    }
    if (!header.has_window) return std::unexpected(decode_error(SourceKind::OpenExr, "the header has no data window"));
    return header;
}

}  // namespace

CodecResult<RawPicture> read_openexr(ByteSource& source, DecodeContext& ctx) {
    auto header = read_header(source);
    if (!header) return std::unexpected(header.error());
    const std::int64_t w = std::int64_t{header->x_max} - header->x_min + 1;
    const std::int64_t h = std::int64_t{header->y_max} - header->y_min + 1;
    if (w <= 0 || h <= 0) return std::unexpected(decode_error(SourceKind::OpenExr, "the data window is empty"));
    const PixelLayout layout = header->alpha ? PixelLayout::Rgba32f : PixelLayout::Rgb32f;
    auto picture = new_picture(ctx, layout, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (!picture) return std::unexpected(picture.error());
    if (ctx.header_only) return RawPicture{std::move(*picture), 0};
    // The library's own buffers: the line offsets and one band of half-float pixels.
    constexpr int BAND = 16;
    if (auto r = take_budget(ctx, static_cast<std::uint64_t>(h) * 8 + static_cast<std::uint64_t>(w) * BAND * 8); !r) {
        return std::unexpected(r.error());
    }
    const ExrModule& module = exr_module();
    if (!module.decode) return std::unexpected(decode_error(SourceKind::OpenExr, module.error));
    source.seek(0);
    const QvExrInput input{&source, input_read, input_tell, input_seek};
    const QvExrOutput output{&*picture,         header->x_min, header->y_min, header->x_max, header->y_max,
                             channel_count(layout), output_row};
    char message[512] = {};
    switch (module.decode(&input, &output, message, sizeof message)) {
    case QV_EXR_OK: break;
    case QV_EXR_WINDOW_MISMATCH:
        return std::unexpected(decode_error(SourceKind::OpenExr, "the data window is inconsistent"));
    default: return std::unexpected(source_failure(source, decode_error(SourceKind::OpenExr, message)));
    }
    return RawPicture{std::move(*picture), 0};
}

}  // namespace quintavel::codec::detail
