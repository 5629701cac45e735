// The OpenEXR library's RGBA interface behind the module's C entry points (half floats widened to
// 32-bit floats, a band of rows at a time).
#include "exr_module.h"

#include <ImfArray.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <Iex.h>

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Bridges the caller's C callbacks to the OpenEXR library and fills the caller's rows with 32-bit
// floats. The stream adapter reports failed reads and seeks by throwing Iex exceptions, which the
// library lets through to the decode function. That function opens the file on the stream,
// compares data windows, then reads bands of 16 rows into one reused buffer and widens them row by
// row. Its catch blocks turn exceptions into a return code and a message, because none may cross
// the C interface.
class InputStream final : public Imf::IStream {
public:
    explicit InputStream(const QvExrInput& input) : Imf::IStream("picture"), input_(input) {}
    bool read(char c[], int n) override {
        const int r = n < 0 ? -1 : input_.read(input_.opaque, c, n);
        if (r < 0) throw Iex::InputExc("unexpected end of file");
        return r > 0;
    }
    std::uint64_t tellg() override { return input_.tell(input_.opaque); }
    void seekg(std::uint64_t pos) override {
        if (input_.seek(input_.opaque, pos) == 0) throw Iex::InputExc("unexpected end of file");
    }
    void clear() override {}

private:
    const QvExrInput& input_;
};

// Cuts the text to fit and always terminates it: with error_size 8, at most 7 characters are
// copied. A size of zero writes nothing, not even the terminator.
void copy_message(const char* text, char* error, std::size_t error_size) {
    if (error_size == 0) return;
    const std::size_t n = std::min(std::strlen(text), error_size - 1);
    std::memcpy(error, text, n);
    error[n] = '\0';
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int quintavel_exr_module_abi(void) {
    return QUINTAVEL_EXR_MODULE_ABI;
}

extern "C" __attribute__((visibility("default"))) int quintavel_exr_decode(const QvExrInput* input,
                                                                            const QvExrOutput* output,
                                                                            char* error, std::size_t error_size) {
    constexpr int BAND = 16;
    const std::int64_t w = std::int64_t{output->x_max} - output->x_min + 1;
    const std::int64_t h = std::int64_t{output->y_max} - output->y_min + 1;
    try {
        InputStream stream(*input);
        Imf::RgbaInputFile file(stream, 1);
        const Imath::Box2i window = file.dataWindow();
        // The caller laid out its rows for the window it passed, so a different window must stop
        // here, before a pixel is written.
        if (window.min.x != output->x_min || window.min.y != output->y_min || window.max.x != output->x_max ||
            window.max.y != output->y_max) {
            return QV_EXR_WINDOW_MISMATCH;
        }
        Imf::Array2D<Imf::Rgba> band(BAND, static_cast<long>(w));
        const std::uint32_t ch = output->channels;
        for (std::int64_t y0 = 0; y0 < h; y0 += BAND) {
            const std::int64_t rows = std::min<std::int64_t>(BAND, h - y0);
            const std::int64_t file_y = output->y_min + y0;
            // The library finds pixel (x, y) at base + x + y * w in file coordinates, so the base
            // is shifted to put (x_min, file_y) on band[0][0]. With x_min -2, file_y 16 and w 10
            // the base is the buffer start + 2 - 160. It changes with file_y, so each band sets it
            // again.
            Imf::Rgba* base = &band[0][0] - output->x_min - file_y * w;
            file.setFrameBuffer(base, 1, static_cast<std::size_t>(w));
            file.readPixels(static_cast<int>(file_y), static_cast<int>(file_y + rows - 1));
            for (std::int64_t r = 0; r < rows; ++r) {
                std::uint8_t* out = output->row(output->opaque, static_cast<std::uint32_t>(y0 + r));
                for (std::int64_t x = 0; x < w; ++x) {
                    const Imf::Rgba& px = band[static_cast<long>(r)][static_cast<long>(x)];
                    const float v[4] = {px.r, px.g, px.b, px.a};
                    // With 3 channels this copies 12 bytes and leaves alpha out.
                    std::memcpy(out + x * ch * 4, v, ch * 4);
                }
            }
        }
    } catch (const std::exception& e) {
        copy_message(e.what(), error, error_size);
        return QV_EXR_LIBRARY_ERROR;
    } catch (...) {
        copy_message("unknown error", error, error_size);
        return QV_EXR_LIBRARY_ERROR;
    }
    return QV_EXR_OK;
}
