// One fuzz target per metadata reader (FUZZ_READER names it): the JPEG segment, PNG chunk and
// WebP chunk readers, each followed by the metadata listing and the writer's rewrite in memory,
// and the EXIF block reader followed by the EXIF writer. Two ways to run it:
//   - QUINTAVEL_FUZZ_MAIN: an AFL++ target in persistent mode (code compiled with
//     -fsanitize-coverage=trace-pc). See run.sh.
//   - otherwise: a libFuzzer target (LLVMFuzzerTestOneInput).
//
// Besides not crashing, the picture readers must give back the exact bytes they read, and the
// rewritten picture must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../../src/metadata_internal.hpp"
#include "quintavel/metadata/metadata.hpp"

using namespace quintavel::metadata;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void picture(const std::string& bytes) {
    auto container = parse_picture_container(bytes);
    // The reader that takes its buffer over splits the same way.
    auto taken = parse_picture_file_bytes(bytes);
    check(container.has_value() == taken.has_value());
    if (!container) return;
    check(container_bytes(*container) == bytes);
    check(*taken == *container);
    FileMetadata metadata = picture_container_metadata(*container);
    for (bool strip : {false, true}) {
        FileMetadata changed = metadata;
        if (strip) keep_only_orientation(changed.entries);
        PictureContainer copy = *container;
        if (!rewrite_picture_container(copy, changed)) continue;
        const std::string written = container_bytes(copy);
        auto again = parse_picture_container(written);
        check(again.has_value());
        check(container_bytes(*again) == written);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view reader = FUZZ_READER;
    // Each picture reader gets the input after its format's signature, so that every run reaches it.
    if (reader == "jpeg") {
        picture("\xFF\xD8" + std::string(input));
    } else if (reader == "png") {
        picture(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(input));
    } else if (reader == "webp") {
        // The RIFF size comes from the input's first four bytes as they are.
        if (input.size() < 4) return 0;
        picture("RIFF" + std::string(input.substr(0, 4)) + "WEBP" + std::string(input.substr(4)));
    } else if (reader == "exif") {
        bool little_endian = false;
        std::vector<MetadataEntry> entries = exif_block_entries(input, &little_endian);
        auto block = build_exif_block(entries, little_endian);
        if (block && *block) (void)exif_block_entries(**block);
    }
    return 0;
}

#ifdef QUINTAVEL_FUZZ_MAIN
#include "quintavel/fuzz_main.hpp"
#endif
