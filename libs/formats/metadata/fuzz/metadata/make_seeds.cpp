// Writes the metadata fuzz targets' first inputs into FOLDER/<reader>/: every picture given on the
// command line (or found below a folder given), cut to what each target expects (the JPEG after its
// first two bytes, the PNG after its signature, the WebP from the RIFF size on), each JPEG's EXIF
// block for the EXIF reader, and two small EXIF blocks of its own (one of each byte order).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../src/metadata_internal.hpp"
#include "quintavel/metadata/metadata.hpp"

namespace fs = std::filesystem;
using namespace quintavel::metadata;

namespace {

void put(const fs::path& folder, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

}  // namespace

// The library may be built with coverage calls for the fuzz targets; this program has no use for them.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}

// A TIFF block with one directory holding the orientation (6) and the artist ("A").
std::string exif_block(bool little_endian) {
    auto u16 = [&](unsigned v) {
        return little_endian ? std::string{char(v & 0xFF), char(v >> 8)} : std::string{char(v >> 8), char(v & 0xFF)};
    };
    auto u32 = [&](unsigned v) { return little_endian ? u16(v & 0xFFFF) + u16(v >> 16) : u16(v >> 16) + u16(v & 0xFFFF); };
    std::string block = (little_endian ? std::string("II") : std::string("MM")) + u16(42) + u32(8) + u16(2);
    block += u16(0x0112) + u16(3) + u32(1) + u16(6) + u16(0);
    block += u16(0x013B) + u16(2) + u32(2) + std::string("A\0\0\0", 4);
    return block + u32(0);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path out = argv[1];
    std::vector<fs::path> pictures;
    for (int i = 2; i < argc; ++i) {
        if (fs::is_directory(argv[i])) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i])) {
                if (entry.is_regular_file()) pictures.push_back(entry.path());
            }
        } else {
            pictures.emplace_back(argv[i]);
        }
    }
    for (const fs::path& path : pictures) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = path.parent_path().filename().string() + "-" + path.filename().string();
        auto container = parse_picture_container(bytes);
        if (!container) continue;
        switch (container->format) {
            case PictureContainer::Format::Jpeg: put(out / "jpeg", name, std::string_view(bytes).substr(2)); break;
            case PictureContainer::Format::Png: put(out / "png", name, std::string_view(bytes).substr(8)); break;
            case PictureContainer::Format::Webp:
                put(out / "webp", name, bytes.substr(4, 4) + bytes.substr(12));
                break;
        }
        if (auto block = container_exif_block(*container)) put(out / "exif", name, *block);
    }
    put(out / "exif", "own-ii", exif_block(true));
    put(out / "exif", "own-mm", exif_block(false));
    return 0;
}
