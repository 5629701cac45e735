// The video edit commands as the built program, on clips FFmpeg makes from its test sources;
// results checked with ffprobe. One run on a terminal shows the live progress line and stops on
// Ctrl+C without leaving anything behind.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::ffprobe_duration;
using quintavel::testing::ffprobe_entries;
using quintavel::testing::FfmpegTest;
using quintavel::testing::names_in;
using quintavel::testing::process_mentions;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;
using Names = std::vector<std::string>;

// Each test gets a directory of its own from FfmpegTest and a fresh HOME, which the started
// program inherits, so the user's real settings and caches play no part in the results.
class VideoCommands : public FfmpegTest {
protected:
    void SetUp() override {
        FfmpegTest::SetUp();
        // A skip raised in the base SetUp returns only from that function. Without this check the
        // probe below would still run after it.
        if (IsSkipped()) return;
        // The input is missing on purpose, so no edit can succeed here. Only the wording of the
        // error counts: "is not available yet" skips the test, while a complaint about the file
        // lets it go on.
        const Outcome wired = run_binary({"video", "mute", (dir_ / "none.mp4").string()});
        if (wired.err.find("is not available yet") != std::string::npos) GTEST_SKIP() << wired.err;
    }

    // An unreadable duration becomes -1, which lies outside the tolerance of every comparison
    // here, so the test fails with a number instead of reading an empty optional.
    double duration_of(const std::string& file) const { return ffprobe_duration(ffmpeg_, file).value_or(-1); }

    // Must stay declared before `home_`: members are built in this order and `home_` reads the
    // path, and they are destroyed in reverse, so the directory outlives the variable that names
    // it.
    TempDir home_dir_;
    ScopedEnv home_{"HOME", home_dir_.path().string()};
};

TEST_F(VideoCommands, TrimSpeedAndTheirRefusal) {
    const std::string mp4 = clip("clip.mp4", "320x240", 4);
    const Outcome trimmed = run_binary({"video", "trim", mp4, "--from", "1", "--to", "3"});
    ASSERT_EQ(trimmed.status, 0) << trimmed;
    // Standard output holds the result's path and a line break, nothing else. The label goes
    // between the stem and the extension, and the result lands beside its input.
    EXPECT_EQ(trimmed.out, in_dir("clip (trimmed).mp4") + "\n");
    // From second 1 to second 3 leaves 2 s of the 4 s clip; the tolerance allows for cuts that
    // fall on frame and audio packet boundaries.
    EXPECT_NEAR(duration_of(in_dir("clip (trimmed).mp4")), 2.0, 0.1);

    // The upper-case extension comes back in lower case in the result's name. As it differs from
    // `.mp4`, this result does not meet the first trim's file.
    const std::string mov = clip("clip.MOV", "320x240", 4);
    const Outcome fast = run_binary({"video", "trim", mov, "--from", "1", "--to", "3", "--fast"});
    ASSERT_EQ(fast.status, 0) << fast;
    EXPECT_EQ(fast.out, in_dir("clip (trimmed).mov") + "\n");
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("clip (trimmed).mov"), "stream=codec_name", "v"), "h264");

    const Outcome faster = run_binary({"video", "speed", mp4, "--factor", "2"});
    ASSERT_EQ(faster.status, 0) << faster;
    EXPECT_EQ(faster.out, in_dir("clip (2x).mp4") + "\n");
    // 4 s played at twice the speed last 2 s.
    EXPECT_NEAR(duration_of(in_dir("clip (2x).mp4")), 2.0, 0.15);

    // 0.2 lies just under the lowest factor of 0.25. Standard output must stay empty, so that a
    // script reading paths from it gets none for a refused edit.
    const Outcome refused = run_binary({"video", "speed", mp4, "--factor", "0.2"});
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("`factor`: 0.2: use 0.25 to 4"), std::string::npos) << refused;
    // The whole folder is compared, so a partial file of the refused run would show up. The order
    // matters too: a space sorts before a dot, and `M` before `m`.
    EXPECT_EQ(names_in(dir_.path()),
              (Names{"clip (2x).mp4", "clip (trimmed).mov", "clip (trimmed).mp4", "clip.MOV", "clip.mp4"}));
}

TEST_F(VideoCommands, SplitJoinMuteAndResize) {
    const std::string mp4 = clip("clip.mp4", "320x240", 3);
    const Outcome split = run_binary({"video", "split", mp4, "--parts", "3"});
    ASSERT_EQ(split.status, 0) << split;
    // A split prints the folder that holds the parts, not one line for each part; the parts are
    // numbered from 000.
    EXPECT_EQ(split.out, in_dir("clip (clips)") + "\n");
    EXPECT_EQ(names_in(dir_ / "clip (clips)"), (Names{"clip-000.mp4", "clip-001.mp4", "clip-002.mp4"}));

    const std::string a = clip("a.mp4", "320x240", 2);
    // This clip differs from the first in shape, length and sound: it is upright, lasts 1.5 s and
    // has no audio, so the join has to reconcile all three. It serves again below as the input
    // that cannot be muted.
    const std::string b = clip("b.mp4", "240x320", 1.5, false);
    const Outcome joined = run_binary({"video", "join", a, b});
    ASSERT_EQ(joined.status, 0) << joined;
    EXPECT_EQ(joined.out, in_dir("a (joined).mp4") + "\n");
    // 2 s and 1.5 s make 3.5 s; the name comes from the first input.
    EXPECT_NEAR(duration_of(in_dir("a (joined).mp4")), 3.5, 0.15);

    const Outcome muted = run_binary({"video", "mute", mp4});
    ASSERT_EQ(muted.status, 0) << muted;
    // One entry for the whole file means that the audio stream is gone, not merely silent.
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("clip (no sound).mp4"), "stream=codec_type"), "video");
    const Outcome no_sound = run_binary({"video", "mute", b});
    EXPECT_NE(no_sound.status, 0);
    EXPECT_NE(no_sound.err.find("this video has no sound"), std::string::npos) << no_sound;

    const std::string hd = clip("hd.mp4", "1920x1080", 0.5);
    const Outcome resized = run_binary({"video", "resize", hd, "--width", "1001"});
    ASSERT_EQ(resized.status, 0) << resized;
    // 1001 is odd, and the usual 4:2:0 video needs even sides, so the width becomes 1002. The
    // height in proportion is 1001 * 1080 / 1920 = 563.06, which becomes 564.
    EXPECT_EQ(ffprobe_entries(ffmpeg_, in_dir("hd (resized).mp4"), "stream=width,height", "v"), "1002,564");
}

// Everything the terminal shows, read until `pattern` matches or the time is up.
bool read_until(int master, std::string& seen, const std::regex& pattern, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The search covers all text gathered so far, so a match split over two reads is found.
        // Text from an earlier call with the same `seen` counts as well.
        if (std::regex_search(seen, pattern)) return true;
        pollfd p{master, POLLIN, 0};
        // The short wait brings the loop back to its deadline even when the program prints
        // nothing.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // the program ended and closed the terminal
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    // The last read may have completed the match just as the time ran out or the terminal closed.
    return std::regex_search(seen, pattern);
}

// A job starts FFmpeg for its work and for nothing else: the input's facts are read in the
// process. Counted through a stand-in FFmpeg that logs every start and then runs the real one.
TEST_F(VideoCommands, TrimStartsFfmpegOnceAndInspectNever) {
    const std::string mp4 = clip("clip.mp4", "320x240", 3);
    TempDir bin;
    const fs::path log = bin / "starts.log";
    // The script adds one line with its arguments to the log, then `exec` replaces the shell with
    // the real FFmpeg. That one is called by its own path, since a lookup in PATH would find this
    // script again.
    quintavel::testing::stand_in(bin / "ffmpeg", "printf '%s\\n' \"$*\" >> '" + log.string() + "'\nexec '" +
                                                     ffmpeg_.string() + "' \"$@\"\n");
    ScopedEnv path{"PATH", bin.path().string() + ":/usr/bin:/bin"};
    // The converters are discovered once and kept in the cache; the runs below read the cache.
    ASSERT_EQ(run_binary({"tools"}).status, 0);
    // Returns the starts since the previous call, because the log is removed after reading. A run
    // that starts no FFmpeg leaves no log, which gives an empty list.
    const auto starts = [&] {
        auto text = quintavel::testing::read_file(log);
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        fs::remove(log);
        return lines;
    };
    (void)starts();

    const Outcome trimmed = run_binary({"video", "trim", mp4, "--from", "1", "--to", "2"});
    ASSERT_EQ(trimmed.status, 0) << trimmed;
    const auto trim_starts = starts();
    // A separate start to probe the input would show up here as a second line.
    ASSERT_EQ(trim_starts.size(), 1u) << ::testing::PrintToString(trim_starts);
    EXPECT_NE(trim_starts[0].find("-ss"), std::string::npos) << trim_starts[0];

    const Outcome inspected = run_binary({"inspect", mp4, "--json"});
    ASSERT_EQ(inspected.status, 0) << inspected;
    // 320 is the clip's width, so the facts were really read although the log stays empty.
    EXPECT_NE(inspected.out.find("320"), std::string::npos) << inspected;
    EXPECT_EQ(starts(), std::vector<std::string>{});
}

TEST_F(VideoCommands, LiveProgressOnATerminalAndCtrlC) {
    // At a quarter of the speed 12 s become 48 s of video to encode, which leaves time to see a
    // percentage and to interrupt the job.
    const std::string long_clip = clip("long.mp4", "640x480", 12);
    fs::create_directory(dir_ / "out");
    const std::string program = QUINTAVEL_CLI_BINARY;
    std::vector<std::string> args = {program, "video", "speed", long_clip, "--factor", "0.25", "-o",
                                     (dir_ / "out").string()};

    // The child gets the new terminal as its controlling terminal, so it sees a real terminal on
    // its streams and a typed Ctrl+C can turn into a signal.
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_NE(pid, -1);
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }

    // First the live line with a percentage, redrawn in place.
    std::string seen;
    const bool progressing = read_until(master, seen, std::regex("\r\\[0/1\\] working: long\\.mp4 [0-9]+%"), 60s);
    EXPECT_TRUE(progressing) << seen;

    // Ctrl+C as typed: the terminal sends SIGINT to the program (and FFmpeg beside it).
    const char ctrl_c = '\x03';
    ASSERT_EQ(::write(master, &ctrl_c, 1), 1);
    const bool cancelled = read_until(master, seen, std::regex("cancelled"), 20s);
    EXPECT_TRUE(cancelled) << seen;

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // WNOHANG returns 0 while the program still runs, so a program that hangs cannot hang the
    // test.
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    // If the loop already collected the child, this call returns -1 and leaves `status` as it was.
    // Only a program that is still running gives 0 and is killed.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end after Ctrl+C";
    }
    ::close(master);
    // 130 is 128 + 2, the number of SIGINT. WIFEXITED also requires that the program ended by its
    // own exit, after its cleanup, and was not killed by the signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;

    // In order: progress, then the stop notice, then the job's end as cancelled.
    const std::size_t stopping_at = seen.find("stopping...");
    const std::size_t cancelled_at = seen.find("cancelled");
    // Checked on its own because `npos` is the largest value: with the notice missing, the first
    // comparison below would still pass.
    EXPECT_NE(stopping_at, std::string::npos) << seen;
    EXPECT_LT(seen.find("working: long.mp4"), stopping_at);
    EXPECT_LT(stopping_at, cancelled_at);

    // Nothing left: no result, no hidden file, and no FFmpeg still writing there.
    EXPECT_EQ(names_in(dir_ / "out"), Names{});
    EXPECT_FALSE(process_mentions((dir_ / "out").string()));
}

}  // namespace
}  // namespace quintavel::cli
