// What the program loads when it starts: the large libraries only on first use, the OpenEXR reader
// from its module beside the program.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.hpp"
#include "quintavel/testing.hpp"

#ifdef QUINTAVEL_CLI_BINARY

namespace {

namespace fs = std::filesystem;

using quintavel::cli::test::Outcome;

// Starts `program` in `cwd` with the arguments (and one more environment variable when given).
Outcome run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& cwd,
                    const std::string& extra_env = {}) {
    return quintavel::cli::test::run_program(program.string(), args, -1, cwd.string(), extra_env);
}

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// A 4x3 uncompressed OpenEXR picture with half-float B, G and R channels of 0, 0.5 and 1.
std::string tiny_openexr() {
    auto attribute = [](std::string& out, const char* name, const char* type, const std::string& value) {
        out.append(name, std::strlen(name) + 1);
        out.append(type, std::strlen(type) + 1);
        put(out, static_cast<std::int32_t>(value.size()));
        out += value;
    };
    constexpr std::int32_t W = 4, H = 3;
    std::string channels;
    for (const char* c : {"B", "G", "R"}) {
        channels.append(c, 2);
        put(channels, std::int32_t{1});  // half
        channels.append(4, '\0');        // linear, reserved
        put(channels, std::int32_t{1});
        put(channels, std::int32_t{1});
    }
    channels.push_back('\0');
    std::string box;
    for (std::int32_t v : {0, 0, W - 1, H - 1}) put(box, v);
    std::string file;
    put(file, std::int32_t{20000630});
    put(file, std::int32_t{2});
    attribute(file, "channels", "chlist", channels);
    attribute(file, "compression", "compression", std::string(1, '\0'));
    attribute(file, "dataWindow", "box2i", box);
    attribute(file, "displayWindow", "box2i", box);
    attribute(file, "lineOrder", "lineOrder", std::string(1, '\0'));
    std::string one, center;
    put(one, 1.0f);
    put(center, 0.0f);
    put(center, 0.0f);
    attribute(file, "pixelAspectRatio", "float", one);
    attribute(file, "screenWindowCenter", "v2f", center);
    attribute(file, "screenWindowWidth", "float", one);
    file.push_back('\0');
    const std::int32_t line_bytes = W * 3 * 2;
    std::uint64_t offset = file.size() + 8 * H;
    for (std::int32_t y = 0; y < H; ++y, offset += 8 + line_bytes) put(file, offset);
    for (std::int32_t y = 0; y < H; ++y) {
        put(file, y);
        put(file, line_bytes);
        for (std::uint16_t half : {std::uint16_t{0x0000}, std::uint16_t{0x3800}, std::uint16_t{0x3C00}}) {
            for (std::int32_t x = 0; x < W; ++x) put(file, half);
        }
    }
    return file;
}

// A copy of the program outside the build tree, with no module folder beside it.
fs::path lone_copy(const fs::path& dir) {
    const fs::path copy = dir / "bin" / "quintavel-cli";
    fs::create_directories(copy.parent_path());
    std::error_code ec;
    fs::create_hard_link(QUINTAVEL_CLI_BINARY, copy, ec);
    if (ec) fs::copy_file(QUINTAVEL_CLI_BINARY, copy);
    return copy;
}

}  // namespace

#ifdef QUINTAVEL_LAZY_LIBRARIES_EXPECTED
TEST(Startup, LargeLibrariesAreNotLoadedAtStart) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' checks refer to the libraries' data (type information, globals), which
    // keeps them plain dependencies of the program: loaded at start, still correct.
    GTEST_SKIP() << "a sanitizer build loads its libraries at start";
#endif
    quintavel::testing::TempDir dir;
    const Outcome run = run_program(QUINTAVEL_CLI_BINARY, {}, dir.path(), "LD_TRACE_LOADED_OBJECTS=1");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.out.find("libc.so"), std::string::npos) << run.out;
    for (const char* library : {"libqpdf", "libgnutls", "libexiv2", "libOpenEXR", "libImath", "libcairo", "libfreetype",
                                "libfontconfig", "libarchive", "libxml2", "libzip", "libcrypto", "libtiff",
                                "liblcms2", "libfreexl", "libexpat", "libtomlplusplus", "libsodium"}) {
        EXPECT_EQ(run.out.find(library), std::string::npos) << library << " loads at start:\n" << run.out;
    }
}

TEST(Startup, LazilyLoadedLibrariesWork) {
    quintavel::testing::TempDir dir;
    const fs::path program = QUINTAVEL_CLI_BINARY;
    quintavel::testing::write_file(dir / "a.png", tiny_openexr());
    // libtiff, then the PDF writer and qpdf, then libarchive.
    EXPECT_EQ(run_program(program, {"convert", "a.png", "--to", "tiff", "-q"}, dir.path()).status, 0);
    EXPECT_EQ(run_program(program, {"convert", "a.tiff", "--to", "pdf", "-q"}, dir.path()).status, 0);
    fs::copy_file(dir / "a.pdf", dir / "b.pdf");
    const Outcome merged = run_program(program, {"merge", "a.pdf", "b.pdf", "-q", "--json"}, dir.path());
    EXPECT_EQ(merged.status, 0) << merged.err;
    const Outcome zipped = run_program(program, {"zip", "a.pdf", "b.pdf", "-q"}, dir.path());
    EXPECT_EQ(zipped.status, 0) << zipped.err;
}
#endif

TEST(Startup, OpenExrPicturesReadThroughTheModuleBesideTheProgram) {
    quintavel::testing::TempDir dir;
    // The reader goes by the content, whatever the name.
    quintavel::testing::write_file(dir / "a.png", tiny_openexr());
    const Outcome made = run_program(QUINTAVEL_CLI_BINARY, {"convert", "a.png", "--to", "jpg", "-q"}, dir.path());
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(dir / "a.jpg"));

    const Outcome lone = run_program(lone_copy(dir / "elsewhere"), {"convert", "a.png", "--to", "jpg", "-o", "out"},
                                 dir.path());
    EXPECT_NE(lone.status, 0);
    EXPECT_NE(lone.err.find("the OpenEXR reader is not installed (quintavel-exr.so is missing from " +
                            (dir / "elsewhere").string() + "/"),
              std::string::npos)
        << lone.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "a.jpg"));
}

#endif
