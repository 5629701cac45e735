// Draws the program's icon for the desktop's icon theme: the logo as PNG files at the sizes the
// hicolor theme knows, under OUT/hicolor/NxN/apps/quintavel.png. Run by the build.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "quintavel/platform/logo.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t SIZES[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The caller must pass side * side * 4 bytes, since rows are taken from the buffer by address and
// its size is not looked at here. False means that the file could not be opened, libpng failed or
// the close failed; a partly written file stays in place.
bool write_png(const fs::path& path, std::uint32_t side, const std::vector<std::uint8_t>& pixels) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    // libpng reports an error by jumping back here with a nonzero value, which leads to the else
    // branch, so a failure in the calls below still reaches the clean-up.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < side; ++y)
            png_write_row(png, const_cast<png_bytep>(pixels.data() + std::size_t{y} * side * 4));
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    // The close comes first so that it happens after a failure too. It also flushes the last
    // buffered bytes, so a full disk may show only here.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quintavel-icons OUTPUT-FOLDER\n");
        return 2;
    }
    const fs::path out = fs::path(argv[1]) / "hicolor";
    for (const std::uint32_t side : SIZES) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const fs::path folder = out / size / "apps";
        std::error_code ec;
        fs::create_directories(folder, ec);
        const std::vector<std::uint8_t> pixels = quintavel::platform::logo_icon(side);
        // A side of 16 needs 1024 bytes; write_png relies on this size test standing before it.
        if (ec || pixels.size() != std::size_t{side} * side * 4 || !write_png(folder / "quintavel.png", side, pixels)) {
            std::fprintf(stderr, "quintavel-icons: cannot write %s\n", (folder / "quintavel.png").c_str());
            return 1;
        }
    }
    return 0;
}
