// Writes the metadata fuzz targets' first inputs into FOLDER/<reader>/: every picture given on the
// command line, cut to what each target expects (the JPEG after its first two bytes, the PNG after
// its signature, the WebP from the RIFF size on), and each JPEG's EXIF block for the EXIF reader.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../src/metadata_internal.hpp"
#include "quintavel/metadata/metadata.hpp"

namespace fs = std::filesystem;
using namespace quintavel::core;

namespace {

void put(const fs::path& folder, const std::string& name, std::string_view bytes) {
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary) << bytes;
}

}  // namespace

// The library may be built with coverage calls for the fuzz targets; this program has no use for them.
extern "C" __attribute__((weak)) void __sanitizer_cov_trace_pc() {}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const fs::path out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = fs::path(argv[i]).filename().string();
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
    return 0;
}
