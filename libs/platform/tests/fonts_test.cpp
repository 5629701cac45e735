// System fonts: the shared cache, the candidate lists and the fonts of annotation text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "quintavel/platform/fonts.hpp"

namespace quintavel::platform {
namespace {

namespace fs = std::filesystem;

// Eight threads ask for the same file at once, so the cache is tested both for sharing and for its
// first read under contention.
TEST(FontsTest, BytesAreReadOnceAndShared) {
    // The process id keeps test runs at the same time from using one file.
    const fs::path path = fs::temp_directory_path() / ("quintavel-font-cache-" + std::to_string(::getpid()));
    { std::ofstream(path, std::ios::binary) << "not really a font"; }
    // Each thread writes only its own slot, so the vector needs no lock.
    std::vector<FontBytes> got(8);
    {
        // The threads join when this block ends, before the results are read.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < got.size(); ++i)
            threads.emplace_back([&, i] { got[i] = font_bytes(path).value_or(nullptr); });
    }
    for (const FontBytes& bytes : got) {
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes.get(), got.front().get());  // one copy for every caller
    }
    // Changing the file later is not seen: the cache keeps what was read.
    { std::ofstream(path, std::ios::binary) << "changed"; }
    // The first content has 17 bytes and the new one 7, so the size tells which was returned.
    EXPECT_EQ((*font_bytes(path))->size(), 17u);
    fs::remove(path);
    EXPECT_FALSE(font_bytes(path.string() + "-missing"));
    {
        FontCacheAccess cache = lock_font_cache();
        // The entry outlasts the file, which was removed above.
        EXPECT_TRUE(std::any_of(cache.entries.begin(), cache.entries.end(), [&](const FontCacheEntry& e) { return e.path == path; }));
    }
}

TEST(FontsTest, CandidateListsHoldOnlyExistingFilesAndStayFixed) {
    for (bool chinese_first : {false, true}) {
        const auto& list = cjk_font_candidates(chinese_first);
        for (const CjkFontCandidate& c : list) EXPECT_TRUE(fs::is_regular_file(c.path)) << c.path;
        // Equal addresses show that the list is built once for each order and that references to
        // it stay usable.
        EXPECT_EQ(&list, &cjk_font_candidates(chinese_first));
        // A computer without such fonts has an empty list, which is no failure.
        if (!list.empty()) {
            auto loaded = load_cjk_font(chinese_first);
            ASSERT_TRUE(loaded);
            // Loading must take the first candidate, path and face index both.
            EXPECT_EQ(loaded->path, list.front().path);
            EXPECT_EQ(loaded->index, list.front().index);
        }
    }
}

TEST(FontsTest, SystemFontAndAnnotationFonts) {
    auto paths = system_font_paths();
    if (!paths) GTEST_SKIP() << "no sans-serif font on this computer";
    EXPECT_EQ(paths->first, paths->second);
    const auto& system = load_system_fonts();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->first, system->second);
    // Repeated calls must return the same object, not an equal one.
    EXPECT_EQ(&system, &load_system_fonts());

    const std::vector<FontFace> fonts = annotation_fonts();
    ASSERT_FALSE(fonts.empty());
    EXPECT_EQ(fonts.front(), (FontFace{system->first, 0}));
    // Compares every pair, so no face is listed twice.
    for (std::size_t i = 0; i < fonts.size(); ++i)
        for (std::size_t j = i + 1; j < fonts.size(); ++j) EXPECT_NE(fonts[i], fonts[j]);
    // The bytes are the cache's, not copies.
    EXPECT_EQ(annotation_fonts().front().bytes.get(), fonts.front().bytes.get());
}

}  // namespace
}  // namespace quintavel::platform
