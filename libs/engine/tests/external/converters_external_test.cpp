// Converter discovery against the FFmpeg installed on this computer, started through a wrapper
// in PATH that records each start.
#include "quintavel/tools/converters.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

using quintavel::testing::count_lines;

// Puts a small shell script in front of the real FFmpeg and runs converter discovery through it,
// so that each start leaves a line in a log. SetUp must look up the real program before it
// replaces PATH, because afterwards only the script can be found. HOME is replaced too, which
// places the cache inside the temporary folder. The tests compare the number of starts before and
// after a discovery to tell a fresh probe from an answer out of the cache.
class RealFfmpeg : public ::testing::Test {
protected:
    TempDir dir;
    // These initialisers use dir, so it has to stay declared above them.
    fs::path wrapper = dir / "bin/ffmpeg";
    fs::path starts_log = dir / "starts.log";
    fs::path cache = dir / "home/.cache/quintavel/tools.cache";
    // Optional because the variables may change only after SetUp has found the real FFmpeg. Being
    // declared after dir, both are destroyed before it.
    std::optional<ScopedEnv> home_env;
    std::optional<ScopedEnv> path_env;

    void SetUp() override {
        std::optional<fs::path> real = quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg);
        if (!real) GTEST_SKIP() << "FFmpeg is not installed";
        fs::path real_ffmpeg = fs::absolute(*real);
        fs::create_directories(dir / "home");
        // "$*" puts all arguments of a start on one line, while "$@" hands them on unchanged. exec
        // replaces the shell, so output and exit status are FFmpeg's own.
        quintavel::testing::stand_in(wrapper, "echo \"$*\" >> '" + starts_log.string() + "'\nexec '" +
                                                  real_ffmpeg.string() + "' \"$@\"\n");
        home_env.emplace("HOME", (dir / "home").string());
        // Nothing but the wrapper is on this PATH. The script still works, since echo and exec are
        // built into the shell.
        path_env.emplace("PATH", (dir / "bin").string());
        ASSERT_EQ(quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg), wrapper);
    }

    std::size_t starts() const { return count_lines(starts_log); }
};

}  // namespace

TEST_F(RealFfmpeg, DiscoveryFindsCapabilitiesAndCachesThem) {
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.ffmpeg, wrapper);
    for (const char* token : {"libx264", "aac", "filter:loudnorm", "filter:scale", "muxer:mp4", "muxer:avi"})
        EXPECT_TRUE(quintavel::tools::has_capability(found, token)) << token;
    // Demuxer-only formats are not muxers; a hardware encoder of another system is not kept.
    EXPECT_FALSE(quintavel::tools::has_capability(found, "h264_videotoolbox"));
    EXPECT_GE(starts(), 3u);

    const std::string text = read_file(cache);
    EXPECT_TRUE(text.starts_with("v2 " + wrapper.string() + " ")) << text.substr(0, 200);
    ASSERT_TRUE(text.ends_with("\n"));
    std::string tokens_line = text.substr(text.find('\n') + 1);
    // Drops the final newline, just asserted to be there, which would otherwise stick to the last
    // token and spoil the comparison.
    tokens_line.pop_back();
    const std::vector<std::string> tokens = quintavel::tools::split_comma_list(tokens_line);
    EXPECT_EQ(tokens, found.capabilities);
    for (const char* token : {"libx264", "filter:loudnorm", "muxer:mp4"})
        EXPECT_TRUE(quintavel::tools::has_capability(tokens, token)) << token;

    // A second discovery with the same FFmpeg starts nothing and gives the same list.
    const std::size_t after_first = starts();
    quintavel::tools::Converters again = quintavel::tools::detect_converters();
    EXPECT_EQ(starts(), after_first);
    EXPECT_EQ(again.capabilities, found.capabilities);

    // The catalogue's FFmpeg editors and conversions become available.
    EXPECT_TRUE(quintavel::engine::tools_can_run(*quintavel::engine::find_operation("edit.normalize"), found));
    EXPECT_TRUE(quintavel::engine::tools_can_run(*quintavel::engine::find_operation("vid.mp4"), found));
}

TEST_F(RealFfmpeg, ChangedOrDamagedCacheIsProbedAgain) {
    quintavel::tools::Converters first = quintavel::tools::detect_converters();
    const std::string good = read_file(cache);

    std::size_t before = starts();
    // The time moves backwards, so a cache that only looked for a newer program would miss it. The
    // script itself is unchanged, hence the equal capabilities.
    fs::last_write_time(wrapper, fs::last_write_time(wrapper) - std::chrono::hours(1));
    quintavel::tools::Converters touched = quintavel::tools::detect_converters();
    EXPECT_GE(starts(), before + 3);
    EXPECT_EQ(touched.capabilities, first.capabilities);
    EXPECT_NE(read_file(cache), good);

    before = starts();
    // One line with no path and no token list, so nothing in it can be used.
    write_file(cache, "v2 damaged");
    quintavel::tools::Converters repaired = quintavel::tools::detect_converters();
    EXPECT_GE(starts(), before + 3);
    EXPECT_EQ(repaired.capabilities, first.capabilities);
    // The repair must also have been written back: the next discovery starts nothing.
    before = starts();
    quintavel::tools::detect_converters();
    EXPECT_EQ(starts(), before);
}

TEST_F(RealFfmpeg, HardwareEncoderOfAnotherSystemFailsItsTest) {
    EXPECT_FALSE(quintavel::tools::encoder_usable(wrapper, "h264_videotoolbox"));
    EXPECT_EQ(starts(), 1u);
}
