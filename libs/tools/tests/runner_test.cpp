/*
 * Drives the tool runner with small shell scripts that stand in for FFmpeg, Ghostscript and
 * ffprobe, so argument building, progress, error texts, cancelling and clean-up are checked by
 * what a child process really sees and leaves behind. Most job tests follow one path: a bench
 * plants a script and puts its path into the converters, run_tool_job starts it on a hidden
 * temporary in the result folder, and the test then compares the returned path with the names left
 * there. Tests that plant a leftover rely on the process-wide counter in temporary names, so
 * nothing may take such a name between the prediction and the job. Cancelling tests set the flag
 * from a second thread while the run blocks the first one. Time bounds lie well below the scripts'
 * own sleeps, so waiting for a script to end by itself fails the test.
 */
#include "quintavel/tools/runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "quintavel/platform/output.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::name_set;
using quintavel::testing::read_file;
using quintavel::testing::stand_in;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::tools;
using namespace std::chrono_literals;

namespace {

// Records every progress call.
struct ProgressLog {
    // Kept in the order of arrival, since the tests compare whole sequences. An empty entry is a
    // call that carried no fraction, such as the one that opens a run.
    std::vector<std::optional<float>> calls;
    quintavel::platform::ProgressFn fn() {
        // The returned function holds a pointer to this log, so the log has to stay in place,
        // neither moved nor destroyed, until the run that uses the function has returned.
        return [this](std::optional<float> f) { calls.push_back(f); };
    }
};

// The last argument is the output; the script body comes after that is known.
const char* LAST_ARG = "for last; do :; done\n";

// The name temp_path_in gives after PROBE: ".quintavel-PID-" and the counter, one up, then the
// rest of the name as it was.
std::string next_temp_name(const fs::path& probe) {
    // Works because taking the probe name uses up one counter value: a probe of
    // ".quintavel-4711-7" means the next request in this process gets ".quintavel-4711-8". Any
    // further temporary name taken in between would make the prediction stale, so callers plant
    // their leftover right before the job starts.
    const std::string text = probe.filename().string();
    const std::string prefix = ".quintavel-" + std::to_string(::getpid()) + "-";
    // Finds the end of the counter's digits, so that whatever follows them is carried over
    // unchanged. At least one digit must be there: std::stoull throws on an empty piece of text.
    std::size_t end = prefix.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return prefix + std::to_string(std::stoull(text.substr(prefix.size(), end - prefix.size())) + 1) +
           text.substr(end);
}

}  // namespace

// A template entry is replaced just when it is a placeholder as a whole: "{in}" grows into one
// argument per input, "{out}" becomes the output, while "x{in}" and "{out}.bak" stay as written.
// The tool's fixed arguments come before the template's, eight of them for FFmpeg, which is the
// offset later tests use to find a job's own arguments.
TEST(BuildArgs, PrefixesAndPlaceholders) {
    const std::vector<fs::path> inputs = {"/a/1.png", "/a/2.png", "/a/3.png"};
    const std::vector<std::string> tmpl = {"-i", "{in}", "x{in}", "{out}", "{out}.bak", "-f"};
    auto ffmpeg = build_tool_args(quintavel::platform::ToolKind::Ffmpeg, tmpl, inputs, "/o/r.png");
    const std::vector<std::string> expected_ffmpeg = {
        "-nostdin", "-hide_banner", "-loglevel", "error", "-nostats", "-progress", "pipe:1", "-y",
        "-i", "/a/1.png", "/a/2.png", "/a/3.png", "x{in}", "/o/r.png", "{out}.bak", "-f"};
    EXPECT_EQ(ffmpeg, expected_ffmpeg);

    const std::string_view gs_tmpl[] = {"-sDEVICE=png16m", "-o", "{out}", "{in}"};
    // The page pattern "%03d" comes out unchanged, so building arguments does no percent escaping.
    // A literal percent sign in a folder name must already be doubled by the time the output
    // reaches this call, because afterwards it can't be told from the pattern.
    auto gs = build_tool_args(quintavel::platform::ToolKind::Ghostscript, gs_tmpl, std::span(inputs).first(1), "/o/p-%03d.png");
    const std::vector<std::string> expected_gs = {"-dBATCH", "-dNOPAUSE", "-dSAFER", "-dQUIET", "-sDEVICE=png16m",
                                                  "-o", "/o/p-%03d.png", "/a/1.png"};
    EXPECT_EQ(gs, expected_gs);

    // With no inputs "{in}" vanishes without leaving an empty argument, while the "-i" before it
    // stays, as the two entries are handled apart from each other. LibreOffice gets no fixed
    // arguments in front.
    EXPECT_EQ(build_tool_args(quintavel::platform::ToolKind::LibreOffice, tmpl, {}, "/o"),
              (std::vector<std::string>{"-i", "x{in}", "/o", "{out}.bak", "-f"}));
    // Paths go through byte for byte, even when they are not UTF-8.
    const std::vector<fs::path> odd = {"/a/b\xff.png"};
    // Index 1 is the path because nothing is put in front for the built-in kind, which leaves "-i"
    // at index 0.
    EXPECT_EQ(build_tool_args(quintavel::platform::ToolKind::Builtin, tmpl, odd, "/o").at(1), "/a/b\xff.png");
}

// The time is in microseconds and the duration in seconds: 1500000 is 1.5 s, and 1.5 / 3.0 gives
// 0.5. A time past the end, 9 s of 3 s, is capped at 0.99, so that 1.0 stays free for a run that
// has succeeded. The whole value must be a number that is not negative and fits its type; a sign
// alone, trailing letters, another key or a space before the key give no fraction, and neither
// does an absent or zero duration.
TEST(ProgressLine, FractionsFromOutTime) {
    struct Case {
        std::string_view line;
        std::optional<double> duration;
        std::optional<float> expected;
    };
    const Case cases[] = {
        {"out_time_us=1500000", 3.0, 0.5f},
        {"out_time_us=+1500000", 3.0, 0.5f},
        {"out_time_us=0", 3.0, 0.0f},
        {"out_time_us=9000000", 3.0, 0.99f},
        {"out_time_us=N/A", 3.0, std::nullopt},
        {"out_time_us=-5000", 3.0, std::nullopt},
        {"out_time_us=+", 3.0, std::nullopt},
        {"out_time_us=", 3.0, std::nullopt},
        {"out_time_us=12a", 3.0, std::nullopt},
        {"out_time_us=99999999999999999999999", 3.0, std::nullopt},
        {"out_time_ms=1500000", 3.0, std::nullopt},
        {" out_time_us=1500000", 3.0, std::nullopt},
        {"out_time_us=1500000", std::nullopt, std::nullopt},
        {"out_time_us=1500000", 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = progress_fraction(c.line, c.duration);
        // Compared first and as an assertion, because the check below dereferences both optionals
        // and may do so only when they agree on having a value.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.line;
        if (got) {
            EXPECT_FLOAT_EQ(*got, *c.expected) << c.line;
        }
    }
}

// The last line that is not blank wins, trimmed of white space and "\r". One leading bracket group
// is dropped when text follows it, so "[in#0 @ 0x1] [x] nested" keeps its "[x]" and a lone
// "[error]" stays whole. Text without such a line becomes "unknown error", which keeps the message
// from ending after the colon.
TEST(ErrorText, LastLineRules) {
    const std::string long141(141, 'x');
    const std::string long140(140, 'y');
    // Each of these letters takes two bytes in UTF-8, so 150 of them are 300 bytes. Expecting 139
    // whole letters shows that the limit counts characters and that the cut can't fall in the
    // middle of one.
    std::string accented;
    for (int i = 0; i < 150; ++i) accented += "é";
    std::string accented_cut;
    for (int i = 0; i < 139; ++i) accented_cut += "é";
    const std::pair<std::string, std::string> cases[] = {
        {"first\nthe real problem\n\n  \n\t\n", "the real problem"},
        {"line one\r\nline two\r\n", "line two"},
        {"[mp4 @ 0x55d0c8a] Invalid data found when processing input\n", "Invalid data found when processing input"},
        {"[in#0 @ 0x1] [x] nested\n", "[x] nested"},
        {"[error]\n", "[error]"},
        {"   [aac @ 0x1] padded  \n", "padded"},
        {"no prefix [but] later\n", "no prefix [but] later"},
        {"", "unknown error"},
        {"\n \r\n\t", "unknown error"},
        {long141, std::string(139, 'x') + "\u2026"},
        {long140, long140},
        {accented, accented_cut + "\u2026"},
        {"tail without line end", "tail without line end"},
    };
    for (const auto& [tail, expected] : cases) EXPECT_EQ(tool_error_text(tail), expected) << tail;
}

// Every percent sign is doubled, also one that is already part of a pair, so "a%%b" becomes
// "a%%%%b". Escaping is therefore not repeatable: a path must go through it once, before a page
// pattern such as "%03d" is added, or the program will read back a different name.
TEST(EscapePercent, DoublesPercentSigns) {
    EXPECT_EQ(escape_percent_path("/tmp/50% off/a%%b"), "/tmp/50%% off/a%%%%b");
    EXPECT_EQ(escape_percent_path("/plain"), "/plain");
    // Paths are bytes: one that is not UTF-8 is escaped the same way.
    EXPECT_EQ(escape_percent_path("/bad\xff%"), "/bad\xff%%");
    EXPECT_EQ(escape_percent_path("/tmp/a%d\xff/out.pdf"), "/tmp/a%%d\xff/out.pdf");
    // The choice by tool belongs to tool_output_path: Ghostscript reads percent signs in an output
    // name as a pattern and gets them doubled, while FFmpeg gets the path untouched in the next
    // check.
    EXPECT_EQ(tool_output_path(quintavel::platform::ToolKind::Ghostscript, "/tmp/a%d\xff/out.pdf"), "/tmp/a%%d\xff/out.pdf");
    EXPECT_EQ(tool_output_path(quintavel::platform::ToolKind::Ffmpeg, "/tmp/a%d\xff/out.mp4"), "/tmp/a%d\xff/out.mp4");
}

// Opens a descriptor that plain fork and exec would pass on, then lets the child look for that
// number among its own descriptors. Any tool started while the program has files open depends on
// this, since an inherited descriptor keeps a file or pipe open for as long as the child lives.
TEST(Process, OnlyStandardStreamsReachTheProgram) {
    // A descriptor opened without close-on-exec must not leak into the child.
    int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The path names "self", which the child resolves to its own process, so the number alone is
    // enough to ask whether the descriptor arrived.
    const std::string probe = "/proc/self/fd/" + std::to_string(fd);
    auto child = quintavel::platform::spawn(quintavel::platform::Command{"/bin/sh", {"-c", "test -e " + probe}, quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Null});
    ASSERT_TRUE(child.has_value());
    auto status = child->wait();
    ::close(fd);
    ASSERT_TRUE(status.has_value());
    // "test -e" exits with 1 when the path does not exist. A leaked descriptor would give 0, and a
    // shell that could not run the test would give some other code, so the exact value is
    // compared.
    EXPECT_EQ(status->code(), 1);
}

// An exit code other than zero is still a finished run: the call has a value, and the failure is
// read from the status beside both collected streams. Callers have to look at the status and can't
// take the presence of a value for success.
TEST(Process, RunToEndCollectsBothStreamsAndStatus) {
    auto out = quintavel::platform::run_to_end(quintavel::platform::tool_command("sh", {"-c", "printf out; printf err >&2; exit 3"}));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->stdout_bytes, "out");
    EXPECT_EQ(out->stderr_bytes, "err");
    EXPECT_EQ(out->status.code(), 3);
    EXPECT_FALSE(out->status.success());

    // A program that can't be started is reported by spawn itself, with the system's error code.
    // It does not show up as a child that exits with a special status, so nobody has to wait for a
    // child in this case.
    auto missing = quintavel::platform::spawn(quintavel::platform::tool_command("/nonexistent/program", {}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error() == std::errc::no_such_file_or_directory) << missing.error().message();
}

// The child object owns its process: leaving the block destroys the object while the sleep has
// most of its 30 s to go. Signal 0 delivers nothing and just asks whether the process exists. A
// killed child that nobody waited for would still be found as a zombie, so the check covers both
// the kill and the wait.
TEST(Process, DroppingARunningChildKillsIt) {
    // Declared outside the block because the id is needed after the child object is gone.
    pid_t pid;
    {
        auto child = quintavel::platform::spawn(quintavel::platform::tool_command("/bin/sleep", {"30"}));
        ASSERT_TRUE(child.has_value());
        pid = child->id();
    }
    // Reaped: no such process any more.
    EXPECT_NE(::kill(pid, 0), 0);
}

// With a duration of 3 s the script's times give 0.5 and a capped 0.99, while "N/A" and lines with
// other keys cause no call. Before them comes one call without a fraction, and after a successful
// end one with 1.0. The sleeps spread the output over time, so the runner has to deal with lines
// that arrive in several pieces.
TEST(RunTool, ProgressFromTheProgressReport) {
    TempDir dir;
    fs::path prog = stand_in(dir / "ffmpeg",
                                 "printf 'frame=1\\nout_time_us=N/A\\n'\n"
                                 "sleep 0.2\n"
                                 "printf '\\377\\376 not text\\nout_time_us=1500000\\nprogress=continue\\n'\n"
                                 "sleep 0.3\n"
                                 "printf 'out_time_us=9000000\\n'\n"
                                 "sleep 0.3\n");
    ProgressLog log;
    auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, 3.0, quintavel::platform::CancelFlag(), log.fn());
    ASSERT_TRUE(r.has_value()) << quintavel::platform::core_error_text(r.error());
    // Guards front() and back() below and leaves room for the two fractions in between. It is an
    // assertion because going on with an empty log would read outside the vector.
    ASSERT_GE(log.calls.size(), 4u);
    EXPECT_EQ(log.calls.front(), std::nullopt);
    EXPECT_EQ(log.calls.back(), 1.0f);
    std::vector<float> middle;
    // Skips the first and last call, which are checked above. Writing the condition as i + 1 <
    // size avoids subtracting from an unsigned size.
    for (std::size_t i = 1; i + 1 < log.calls.size(); ++i) {
        ASSERT_TRUE(log.calls[i].has_value());
        middle.push_back(*log.calls[i]);
    }
    // The line after bytes that are not text still counts; the value past the end is capped.
    EXPECT_EQ(middle, (std::vector<float>{0.5f, 0.99f}));
}

// Three ways to fail share one message form, the tool's display name and then the last useful line
// of standard error. The first script ends in blank lines, which are passed over, and its "[mp4 @
// ...]" prefix is dropped.
TEST(RunTool, FailureGivesTheLastErrorLine) {
    TempDir dir;
    fs::path prog = stand_in(dir / "ffmpeg",
                                 "echo 'early noise' >&2\n"
                                 "echo '[mp4 @ 0x55d0c8a] moov atom not found' >&2\n"
                                 "printf '\\n  \\n' >&2\n"
                                 "exit 1\n");
    auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, std::nullopt, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(r.error()), "FFmpeg failed: moov atom not found");

    // Ends by a signal and so has no exit code of its own. The run must still count as failed, and
    // what was written to standard error before the kill must still reach the message.
    fs::path killed = stand_in(dir / "gs", "echo 'about to die' >&2\nkill -9 $$\n");
    auto k = run_tool(quintavel::platform::ToolKind::Ghostscript, killed, {}, std::nullopt, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(k.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(k.error()), "Ghostscript failed: about to die");

    // With nothing on standard error the fixed text "unknown error" takes the place of the last
    // line.
    fs::path silent = stand_in(dir / "silent", "exit 2\n");
    auto s = run_tool(quintavel::platform::ToolKind::Ffmpeg, silent, {}, std::nullopt, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(s.error()), "FFmpeg failed: unknown error");
}

// When the start itself fails there is no error output to quote, so the system's own error text
// goes into the usual "failed" message.
TEST(RunTool, MissingProgram) {
    TempDir dir;
    auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, dir / "ffmpeg", {}, std::nullopt, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(r.error()), "FFmpeg failed: No such file or directory");
}

TEST(RunTool, MegabytesOnBothPipesNeverBlock) {
    TempDir dir;
    // 8 MB of bytes that are not text on each pipe, written at the same time, then a last
    // progress line and a last error line.
    fs::path prog = stand_in(dir / "ffmpeg",
                                 "head -c 8000000 /dev/urandom >&2 &\n"
                                 "head -c 8000000 /dev/urandom\n"
                                 "wait\n"
                                 "printf '\\nout_time_us=2000000\\n'\n"
                                 "printf '\\nthe very last line\\n' >&2\n"
                                 "sleep 0.3\n"
                                 "exit 1\n");
    // The last time reported is 2 s of 4 s, which is 0.5. The script prints a line break before
    // it, and before its last error line, because random bytes without a line end would otherwise
    // become part of those lines.
    ProgressLog log;
    // Run on another thread so that this one can put a limit on the wait. A pipe holds far less
    // than 8 MB, so a runner that emptied one pipe before looking at the other would leave the
    // script stuck on a write and itself stuck on a read.
    auto done = std::async(std::launch::async, [&] {
        return run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, 4.0, quintavel::platform::CancelFlag(), log.fn());
    });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "the program blocked on a full pipe";
    auto r = done.get();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(r.error()), "FFmpeg failed: the very last line");
    ASSERT_FALSE(log.calls.empty());
    // A failed run does not add the closing 1.0, so the last call is the last fraction that was
    // reported.
    EXPECT_EQ(log.calls.back(), 0.5f);
}

// The thread count is taken inside the progress calls, as those happen while the run is under way,
// and is compared with the count from just before it. A helper thread for one of the pipes would
// raise it by one.
TEST(RunTool, ReadsBothPipesOnTheCallingThread) {
    // Megabytes on standard error while progress lines come slowly on standard output: the run
    // starts no thread of its own, yet the program never blocks and every fraction arrives.
    TempDir dir;
    fs::path prog = stand_in(dir / "ffmpeg",
                                 "printf 'out_time_us=1000000\\n'\n"
                                 "head -c 3000000 /dev/zero >&2\n"
                                 "sleep 0.2\n"
                                 "printf 'out_time_us=3000000\\n'\n"
                                 "head -c 3000000 /dev/zero >&2\n"
                                 "echo 'the end' >&2\n"
                                 "sleep 0.2\n");
    // Linux lists one entry per thread of the process in this folder, so counting the entries
    // counts the threads.
    auto threads = [] {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
        return n;
    };
    const std::size_t before = threads();
    std::vector<std::size_t> during;
    ProgressLog log;
    // Records without a lock, which is sound as long as the calls come on the thread that called
    // run_tool. A runner that reported from elsewhere would make both vectors a data race as well
    // as fail the count.
    quintavel::platform::ProgressFn fn = [&](std::optional<float> f) {
        during.push_back(threads());
        log.calls.push_back(f);
    };
    auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, 4.0, quintavel::platform::CancelFlag(), fn);
    ASSERT_TRUE(r.has_value()) << quintavel::platform::core_error_text(r.error());
    for (std::size_t n : during) EXPECT_EQ(n, before);
    // 1 s and 3 s of 4 s give 0.25 and 0.75. Comparing the full list also shows that the flood on
    // standard error neither swallowed nor repeated a progress line.
    EXPECT_EQ(log.calls, (std::vector<std::optional<float>>{std::nullopt, 0.25f, 0.75f, 1.0f}));
}

// The flag is set from a second thread while run_tool blocks this one. The script replaces its
// shell by the sleep with exec, so the process the runner started is the very one that would go on
// for 30 s.
TEST(RunTool, CancelKillsWithinAPoll) {
    TempDir dir;
    fs::path prog = stand_in(dir / "ffmpeg", "exec sleep 30\n");
    quintavel::platform::CancelFlag cancel;
    std::chrono::steady_clock::time_point cancelled_at;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancelled_at = std::chrono::steady_clock::now();
        cancel.cancel();
    });
    auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, std::nullopt, cancel, nullptr);
    auto now = std::chrono::steady_clock::now();
    // Taken after the end time and before the comparison: joining makes the other thread's write
    // to cancelled_at visible here, and without it the read below would race with that write.
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, quintavel::platform::CoreError::Kind::Cancelled);
    // The run ended after the cancel and long before the program would have ended by itself (the
    // bound is loose on purpose: the runner looks at the flag between waits, and a loaded machine
    // may be slow to schedule it).
    EXPECT_GE(now, cancelled_at);
    EXPECT_LT(now - cancelled_at, 5s);
}

namespace {

// A job setting: a folder with an input file, a result folder and a fake program.
struct JobBench {
    TempDir dir;
    // Sits in its own folder beside the result folder, so that the results start out empty and a
    // job's leftovers can be found by listing them.
    fs::path input;
    fs::path results;
    fs::path args_log;
    Converters converters;

    // The name is a parameter because the result's name is derived from it; tests pass names with
    // a leading dash, a percent sign or bytes that are not UTF-8. No program is set up here, so a
    // job fails with "not found" until program() has been called for its tool.
    explicit JobBench(const std::string& input_name = "photo.png") {
        input = dir / "in" / input_name;
        results = dir / "out";
        args_log = dir / "args.txt";
        fs::create_directories(input.parent_path());
        fs::create_directories(results);
        write_file(input, "input bytes");
    }
    // The script first logs its arguments and then runs the body, so the log is there even when
    // the body fails at once. A kind other than FFmpeg goes into the Ghostscript slot. The body is
    // pasted in as shell text and must bring its own quoting.
    void program(quintavel::platform::ToolKind tool, const std::string& body) {
        fs::path p = stand_in(dir / (tool == quintavel::platform::ToolKind::Ffmpeg ? "ffmpeg" : "gs"),
                              "printf '%s\\n' \"$@\" > '" + args_log.string() + "'\n" + body);
        (tool == quintavel::platform::ToolKind::Ffmpeg ? converters.ffmpeg : converters.gs) = p;
    }
    // Undoes the script's one-per-line format. An argument that itself contains a line break would
    // come back as two, so the tests that use this keep line breaks out of their paths.
    std::vector<std::string> logged_args() const {
        std::vector<std::string> lines;
        std::string text = read_file(args_log), line;
        for (char c : text) {
            // std::exchange hands the finished line over and leaves an empty one behind for the
            // next argument in a single step.
            if (c == '\n') lines.push_back(std::exchange(line, {}));
            else line += c;
        }
        return lines;
    }
};

// The smallest single-output job: one input, one output and a result named after the input with
// "jpg" in place of its extension. The file's content is irrelevant, as the scripts just copy or
// write text.
ToolJob png_job(const fs::path& input) {
    ToolJob job;
    job.tool = quintavel::platform::ToolKind::Ffmpeg;
    job.args = {"-i", "{in}", "{out}"};
    job.inputs = {input};
    job.extension = "jpg";
    return job;
}

}  // namespace

TEST(RunToolJob, WritesThroughAHiddenTemporaryIntoAReservedName) {
    JobBench bench;
    // The program sees its output already there (created exclusively beforehand) and hidden.
    bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) +
                                        "test -f \"$last\" || exit 9\n"
                                        "case \"$(basename \"$last\")\" in .quintavel-*.jpg) ;; *) exit 8;; esac\n"
                                        "for a; do case \"$a\" in *photo.png) cp \"$a\" \"$last\";; esac; done\n");
    // Takes the first name the job would choose, so the result has to move on to "photo 2.jpg".
    // The older file's content is checked as well, since a rename onto it would still leave a
    // correct list of names.
    write_file(bench.results / "photo.jpg", "older result");
    auto made = run_tool_job(png_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, bench.results / "photo 2.jpg");
    EXPECT_EQ(read_file(*made), "input bytes");
    EXPECT_EQ(read_file(bench.results / "photo.jpg"), "older result");
    // Two names and no third one: the hidden temporary must be gone once the result has its final
    // name.
    EXPECT_EQ(name_set(bench.results), (std::set<std::string>{"photo.jpg", "photo 2.jpg"}));
}

// The temporary is created exclusively, so a name that is already taken makes the job go on to
// another one, and it does not open what is there. Between the name prediction and the job nothing
// else may ask for a temporary name, or the link would sit on a name the job does not try.
TEST(RunToolJob, LeftoverTemporaryNameIsPassedOver) {
    JobBench bench;
    bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) + "echo made > \"$last\"\n");
    // The name the job will try first, planted as a link by someone else.
    const fs::path next = bench.results / (next_temp_name(quintavel::platform::temp_path_in(bench.results)) + ".jpg");
    // The link's target does not exist on purpose. Opening the link for writing would create it,
    // so its absence afterwards shows that nothing was written through the link.
    fs::create_symlink(bench.dir / "victim", next);
    auto made = run_tool_job(png_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(read_file(*made), "made\n");
    EXPECT_FALSE(fs::exists(bench.dir / "victim"));
    EXPECT_TRUE(fs::is_symlink(next));
    // The planted link keeps its name and is left in place: the job removes the temporaries it
    // made itself and not ones it merely came across.
    EXPECT_EQ(name_set(bench.results), (std::set<std::string>{"photo.jpg", next.filename().string()}));
}

// An input called "-rf.png" given as a bare relative path could be read as an option by the
// program. Made absolute it starts with a slash, and it also no longer depends on the folder the
// program runs in.
TEST(RunToolJob, EveryPathHandedToTheProgramIsAbsolute) {
    JobBench bench("-rf.png");
    bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) + "echo made > \"$last\"\n");
    // The working folder belongs to the whole process. It is put back right after the job and
    // before the first assertion, because a failed assertion leaves the test and the folder is
    // deleted with the bench.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(bench.dir.path());
    ToolJob job = png_job(fs::path("in") / "-rf.png");
    auto made = run_tool_job(job, "out", bench.converters, quintavel::platform::CancelFlag(), nullptr);
    fs::current_path(old_cwd);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    // The result keeps the folder as the caller gave it.
    EXPECT_EQ(*made, fs::path("out") / "-rf.jpg");
    auto args = bench.logged_args();
    // Eight fixed FFmpeg arguments plus the three of the job's template, which puts "-i", the
    // input and the output at indexes 8, 9 and 10.
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[8], "-i");
    EXPECT_EQ(args[9], (bench.dir / "in" / "-rf.png").string());
    EXPECT_TRUE(args[10].starts_with((bench.dir / "out" / ".quintavel-").string())) << args[10];
}

// The script writes part of a result before it fails, so there is a temporary with content that
// has to be removed. An empty result folder also shows that no final name had been set aside for
// the job.
TEST(RunToolJob, FailureLeavesNothingBehind) {
    JobBench bench;
    bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) +
                                        "echo partial > \"$last\"\n"
                                        "echo 'Conversion failed!' >&2\nexit 1\n");
    auto made = run_tool_job(png_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "FFmpeg failed: Conversion failed!");
    EXPECT_TRUE(name_set(bench.results).empty());
}

// As with a failure, a half-written temporary has to go, here after the program was killed in the
// middle of its work. The caller gets the plain text "cancelled" without the tool's name.
TEST(RunToolJob, CancelStopsQuicklyAndLeavesNothing) {
    JobBench bench;
    bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) + "echo partial > \"$last\"\nexec sleep 30\n");
    quintavel::platform::CancelFlag cancel;
    std::chrono::steady_clock::time_point cancelled_at;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancelled_at = std::chrono::steady_clock::now();
        cancel.cancel();
    });
    auto made = run_tool_job(png_job(bench.input), bench.results, bench.converters, cancel, nullptr);
    auto now = std::chrono::steady_clock::now();
    canceller.join();
    // A cancelled job must not hand out a path, even though a file with content existed at that
    // moment.
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "cancelled");
    // The run ended after the cancel and long before the program would have ended by itself (the
    // bound is loose on purpose: the runner looks at the flag between waits, and a loaded machine
    // may be slow to schedule it).
    EXPECT_GE(now, cancelled_at);
    EXPECT_LT(now - cancelled_at, 5s);
    EXPECT_TRUE(name_set(bench.results).empty());
}

// The check beside a started program runs once, while the program runs (here the program waits
// for a file only the check writes); its "no" ends the program and leaves nothing behind.
TEST(RunToolJob, CheckBesideTheStartedProgram) {
    JobBench bench;
    // The signal between check and program: the script loops until this file exists, so it can
    // finish in the round where the check creates it and has to be ended from outside in the
    // other.
    const fs::path go = bench.dir / "go";
    bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) + "echo partial > \"$last\"\n" +
                                        "while [ ! -e '" + go.string() + "' ]; do sleep 0.01; done\n" +
                                        "echo made > \"$last\"\n");
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "ended");
        // Clears the first round's signal. With the file still there the second script would not
        // wait, and the run could finish before the check said no.
        fs::remove(go);
        int calls = 0;
        const StartedCheck check = [&] {
            ++calls;
            // The program is running: it writes into its (empty until then) output and waits.
            const auto written = [&] {
                // Looks for content and not just for a file, because the job creates the output
                // empty before the program starts. Content shows that the script is really
                // running.
                for (const auto& entry : fs::directory_iterator(bench.results))
                    if (fs::file_size(entry.path()) > 0) return true;
                return false;
            };
            // Gives up after 1000 rounds of 10 ms, about 10 s, so a script that does not start
            // fails the expectation below and does not hang the test.
            for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(10ms);
            EXPECT_TRUE(written());
            if (keep) write_file(go, "");
            return keep;
        };
        // A check that says no is reported with the same error as the cancel flag, so callers can
        // treat both endings alike.
        auto made = run_tool_job(png_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr, check);
        EXPECT_EQ(calls, 1);
        if (keep) {
            ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
            EXPECT_EQ(read_file(*made), "made\n");
            // Empties the result folder again, so that the shared check after the branches holds
            // in both rounds and the next round gets the same free name.
            fs::remove(*made);
        } else {
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(made.error(), quintavel::platform::CoreError::cancelled());
        }
        EXPECT_TRUE(name_set(bench.results).empty());
    }
    // A job refused before its program starts never runs the check.
    int calls = 0;
    // The input is a folder, which is refused before the start. The check would answer yes and
    // raise the counter, so a counter still at zero means it was not called.
    auto refused = run_tool_job(png_job(bench.dir / "in"), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr,
                                [&] { return ++calls > 0; });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(calls, 0);
}

// The program leaves a marker file as soon as it runs, so one look at the end covers all three
// refusals. Each of them must come before the program starts and before anything is created in the
// result folder.
TEST(RunToolJob, RefusesBeforeStarting) {
    JobBench bench;
    bench.program(quintavel::platform::ToolKind::Ffmpeg, "echo ran > '" + (bench.dir / "ran").string() + "'\n");

    ToolJob none = png_job(bench.input);
    // A job without inputs has no path to blame, so the error carries an empty one.
    none.inputs.clear();
    auto r = run_tool_job(none, bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), quintavel::platform::CoreError::not_a_file(fs::path()));

    auto folder = run_tool_job(png_job(bench.dir / "in"), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), quintavel::platform::CoreError::not_a_file(bench.dir / "in"));

    // The bench has set up just FFmpeg, so this job finds the Ghostscript slot empty. The error
    // names the tool by its display name.
    ToolJob gs_job = png_job(bench.input);
    gs_job.tool = quintavel::platform::ToolKind::Ghostscript;
    auto missing = run_tool_job(gs_job, bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(missing.error()), "required tool `Ghostscript` was not found");

    EXPECT_FALSE(fs::exists(bench.dir / "ran"));
    EXPECT_TRUE(name_set(bench.results).empty());
}

namespace {

// A Ghostscript stand-in that writes PAGES pages through the "-o" pattern ("%%" and "%03d" as
// printf reads them, the same rules as Ghostscript's).
std::string pages_program(int pages) {
    // Walks through the arguments to find the one after "-o" and leaves it in the shell variable
    // "out", which script text added behind this may go on using. The arguments are used up by the
    // shifts, so a check on them has to come first. Zero pages writes nothing and still ends with
    // success.
    return "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
           "i=1; while [ $i -le " +
           std::to_string(pages) +
           " ]; do f=$(printf \"$out\" $i); echo page$i > \"$f\"; i=$((i+1)); done\n";
}

ToolJob pages_job(const fs::path& input, const std::string& suffix = "") {
    ToolJob job;
    job.tool = quintavel::platform::ToolKind::Ghostscript;
    job.args = {"-sDEVICE=png16m", "-o", "{out}", "{in}"};
    job.inputs = {input};
    job.extension = "png";
    job.suffix = suffix;
    // Lets one run give several files: the program then gets an output pattern with a page number,
    // and what it wrote is collected afterwards. Tests that want a single output from the same
    // template switch this off.
    job.multi_output = true;
    return job;
}

}  // namespace

// Twelve pages go into a folder named after the input. The numbers have three digits, so the names
// sort in page order, and the first and last entry of the ordered set are pages 1 and 12.
TEST(SequenceJob, ManyPagesGoIntoAFolder) {
    JobBench bench("report.pdf");
    bench.program(quintavel::platform::ToolKind::Ghostscript, pages_program(12));
    // Takes the folder's first name, even though it is empty. The result becomes "report 2", while
    // the files inside keep the plain "report-" in front of their numbers.
    fs::create_directory(bench.results / "report");
    auto made = run_tool_job(pages_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, bench.results / "report 2");
    auto pages = name_set(*made);
    ASSERT_EQ(pages.size(), 12u);
    EXPECT_EQ(*pages.begin(), "report-001.png");
    EXPECT_EQ(*pages.rbegin(), "report-012.png");
    EXPECT_EQ(read_file(*made / "report-007.png"), "page7\n");
    // Only the two folders: the temporary folder is gone.
    EXPECT_EQ(name_set(bench.results), (std::set<std::string>{"report", "report 2"}));
}

// Whether a folder is made depends on how many files came out, not on the job's setting: a single
// page becomes a plain file without "-001". The suffix goes between the input's name and the
// extension, which gives "report (pages).png".
TEST(SequenceJob, OnePageBecomesOneFile) {
    JobBench bench("report.pdf");
    bench.program(quintavel::platform::ToolKind::Ghostscript, pages_program(1));
    auto made = run_tool_job(pages_job(bench.input, " (pages)"), bench.results, bench.converters, quintavel::platform::CancelFlag(),
                             nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, bench.results / "report (pages).png");
    EXPECT_EQ(read_file(*made), "page1\n");
    EXPECT_EQ(name_set(bench.results), (std::set<std::string>{"report (pages).png"}));
}

// The result folder and the input's name both contain a percent sign. The script expands its
// output with printf, as a pattern, so an undoubled "% d" in "100% done" would be taken for a
// number and the pages would end up somewhere else.
TEST(SequenceJob, PercentSignsSurviveThePattern) {
    JobBench bench("50% off.pdf");
    bench.program(quintavel::platform::ToolKind::Ghostscript, pages_program(2));
    fs::path results = bench.dir / "100% done";
    fs::create_directory(results);
    auto made = run_tool_job(pages_job(bench.input), results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, results / "50% off");
    EXPECT_EQ(name_set(*made), (std::set<std::string>{"50% off-001.png", "50% off-002.png"}));
}

// The program ends with success here, so the exit status alone is not enough: no page at all
// counts as a failure of the tool, and the temporary folder is removed all the same.
TEST(SequenceJob, NothingWrittenIsAFailureAndLeavesNothing) {
    JobBench bench("report.pdf");
    bench.program(quintavel::platform::ToolKind::Ghostscript, pages_program(0));
    auto made = run_tool_job(pages_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "Ghostscript failed: nothing was written");
    EXPECT_TRUE(name_set(bench.results).empty());
}

// A subfolder and a link to nowhere lie beside the one real page. If either were counted there
// would be more than one output and the result would be a folder; getting "a.png" shows that a
// single file was found.
TEST(SequenceJob, OnlyRegularFilesAreCollected) {
    TempDir dir;
    fs::create_directory(dir / "tmp");
    fs::create_directory(dir / "out");
    write_file(dir / "tmp" / "a-001.png", "1");
    fs::create_directory(dir / "tmp" / "sub");
    fs::create_symlink(dir / "nowhere", dir / "tmp" / "dangling");
    auto made = collect_sequence_outputs(dir / "tmp", dir / "out", "a", "", "png", "Ghostscript");
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, dir / "out" / "a.png");
}

TEST(ProbeDuration, PrefersFfprobeBesideFfmpeg) {
    TempDir dir;
    write_file(dir / "clip.wav", "x");
    // Prints two Duration lines and exits with 1. The first one wins, 1 minute and 30.5 s or 90.5,
    // and the exit status does not matter, as the text is what is read.
    fs::path ffmpeg = stand_in(dir / "ffmpeg",
                                   "echo 'Input #0, wav' >&2\n"
                                   "echo '  Duration: 00:01:30.50, start: 0.000000, bitrate: 1411 kb/s' >&2\n"
                                   "echo '  Duration: 00:00:01.00, start: 0' >&2\nexit 1\n");
    Converters converters;
    converters.ffmpeg = ffmpeg;

    // The first argument says whether a duration is wanted at all. With false the answer is empty
    // although the script could have given one.
    EXPECT_EQ(probe_duration(false, converters, ffmpeg, dir / "clip.wav"), std::nullopt);
    // No ffprobe: FFmpeg's first Duration line.
    EXPECT_EQ(probe_duration(true, converters, ffmpeg, dir / "clip.wav"), 90.5);

    // Placed beside the FFmpeg script, which is where the probe looks for it. It fails unless its
    // seventh argument starts with a slash, so the media path has to arrive absolute, and it puts
    // spaces around its number, so the answer has to be trimmed.
    stand_in(dir / "ffprobe", "[ \"${7#/}\" != \"$7\" ] || exit 1\necho ' 12.25 '\n");
    EXPECT_EQ(probe_duration(true, converters, ffmpeg, dir / "clip.wav"), 12.25);

    // An ffprobe that runs but knows no duration settles the question. Falling back to FFmpeg's
    // text would give 90.5 here.
    stand_in(dir / "ffprobe", "echo N/A\n");
    EXPECT_EQ(probe_duration(true, converters, ffmpeg, dir / "clip.wav"), std::nullopt);
}

// The probe runs beside the program: progress lines before it has answered give no fraction, the
// later ones are fractions of the duration it found.
TEST(DurationProbe, FractionsStartOnceTheDurationIsKnown) {
    TempDir dir;
    write_file(dir / "clip.wav", "x");
    fs::path ffmpeg = stand_in(dir / "ffmpeg",
                                   "printf 'out_time_us=1000000\n'\n"
                                   "sleep 2.5\n"
                                   "printf 'out_time_us=2000000\n'\n"
                                   "sleep 0.3\n");
    stand_in(dir / "ffprobe", "sleep 0.5\necho 4\n");
    Converters converters;
    converters.ffmpeg = ffmpeg;
    ProgressLog log;
    {
        // The probe has to outlive the run that reads its duration, and its destructor ends it, so
        // both share this block.
        const DurationProbe probe(true, converters, ffmpeg, dir / "clip.wav");
        // Handed over as something that becomes ready later, not as a number. The program
        // therefore starts without waiting for the probe, and the run picks the duration up when
        // it is there.
        auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, ffmpeg, {}, probe.duration(), quintavel::platform::CancelFlag(), log.fn());
        ASSERT_TRUE(r.has_value()) << quintavel::platform::core_error_text(r.error());
    }
    EXPECT_EQ(log.calls, (std::vector<std::optional<float>>{std::nullopt, 0.5f, 1.0f}));

    // Not asked: no probe runs and no fractions come.
    const DurationProbe none(false, converters, ffmpeg, dir / "clip.wav");
    // Taking the answer must not block when no probe was asked for: it is ready and empty,
    // although the ffprobe script is still in the folder.
    EXPECT_EQ(none.duration().get(), std::nullopt);
}

// A probe still running when the job is over is stopped, not waited for.
TEST(DurationProbe, EndingTheJobStopsAHangingProbe) {
    TempDir dir;
    write_file(dir / "clip.wav", "x");
    fs::path ffmpeg = stand_in(dir / "ffmpeg", "exit 0\n");
    stand_in(dir / "ffprobe", "sleep 60\necho 4\n");
    Converters converters;
    converters.ffmpeg = ffmpeg;
    const auto start = std::chrono::steady_clock::now();
    {
        const DurationProbe probe(true, converters, ffmpeg, dir / "clip.wav");
        // Gives the probe time to start its script, so that the end of the block meets a running
        // process.
        std::this_thread::sleep_for(100ms);
    }
    // The script sleeps 60 s, so staying under 30 s means the destructor ended the probe. The wide
    // margin leaves room for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// Hours, minutes and seconds are all required: 1 * 3600 + 2 * 60 + 3.5 gives 3723.5, while "00:30"
// is not read as 30 s. A zero duration counts as unknown, which also keeps it from being used as a
// divisor.
TEST(ProbeDuration, FfmpegDurationLineRules) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"  Duration: 01:02:03.5, start: 0", 3723.5},
        {"Duration: N/A, bitrate: N/A", std::nullopt},
        {"Duration: 00:00:00.00, start: 0", std::nullopt},
        {"Duration: 00:30, start: 0", std::nullopt},
        {"no duration here", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        // A new folder in each round that holds no ffprobe, so the answer can come from FFmpeg's
        // text alone.
        TempDir dir;
        write_file(dir / "clip.wav", "x");
        fs::path ffmpeg = stand_in(dir / "ffmpeg", "echo '" + line + "' >&2\nexit 1\n");
        Converters converters;
        converters.ffmpeg = ffmpeg;
        EXPECT_EQ(probe_duration(true, converters, ffmpeg, dir / "clip.wav"), expected) << line;
    }
}

TEST(SmallHelpers, ArgumentLists) {
    const std::string_view texts[] = {"-vn", "-y"};
    EXPECT_EQ(to_string_vec(texts), (std::vector<std::string>{"-vn", "-y"}));
    EXPECT_EQ(aac_audio_args(), (std::vector<std::string>{"-c:a", "aac", "-b:a", "192k"}));
}

namespace {

// Plants a folder under the hidden name the next temporary of this process would take in FOLDER,
// as a crashed earlier process with the same process id leaves it.
fs::path plant_next_temp_folder(const fs::path& folder) {
    // Follows the same counter rule as next_temp_name: the job has to be the next one in this
    // process to ask for a temporary name, or it will not meet this folder.
    const fs::path next = folder / next_temp_name(quintavel::platform::temp_path_in(folder));
    fs::create_directory(next);
    return next;
}

// Runs the job on another thread and returns the result folder's names seen once the program has
// written its output and is still running (it waits for the marker file to vanish, which never
// happens); the job is then cancelled.
std::set<std::string> names_while_running(JobBench& bench, const ToolJob& job) {
    // Shared with the job's thread and set from this one, which is how the run is ended once the
    // folder has been looked at.
    quintavel::platform::CancelFlag cancel;
    auto running = std::async(std::launch::async, [&] {
        return run_tool_job(job, bench.results, bench.converters, cancel, nullptr);
    });
    const fs::path marker = bench.dir / "written";
    // Waits up to 500 * 10 ms, about 5 s, for the script's marker. The script creates it after
    // writing its output, so the names read next belong to a job in the middle of its work.
    for (int i = 0; i < 500 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
    // Must be read before the cancel, because cancelling removes the temporaries that are to be
    // seen.
    std::set<std::string> seen = name_set(bench.results);
    cancel.cancel();
    auto result = running.get();
    EXPECT_FALSE(result.has_value());
    // Tells a real observation from a wait that ran out. Without the marker the names might have
    // been read before the program had written anything, and the caller's checks would mean
    // nothing.
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(name_set(bench.results).empty());
    return seen;
}

}  // namespace

TEST(RunToolJob, NoFinalNameExistsWhileTheProgramRuns) {
    // A kill of this process at this moment must leave nothing but hidden temporaries.
    const std::string wait_for_kill = "touch '../written'\nexec sleep 30\n";
    {
        // The script changes into its output's folder, which is the result folder, so the marker
        // path one level up is the bench's own folder, where the waiting test looks for it.
        JobBench bench;
        bench.program(quintavel::platform::ToolKind::Ffmpeg, std::string(LAST_ARG) + "echo partial > \"$last\"\ncd \"$(dirname \"$last\")\"\n" +
                                            wait_for_kill);
        for (const std::string& name : names_while_running(bench, png_job(bench.input)))
            EXPECT_TRUE(name.starts_with(".quintavel-")) << name;
    }
    {
        JobBench bench("report.pdf");
        // Pages are written one level deeper, inside the work folder. The script therefore goes up
        // once more before it creates the marker, using the "out" variable that the page loop has
        // left set.
        bench.program(quintavel::platform::ToolKind::Ghostscript,
                      pages_program(3) + "cd \"$(dirname \"$out\")/..\"\n" + wait_for_kill);
        for (const std::string& name : names_while_running(bench, pages_job(bench.input)))
            EXPECT_TRUE(name.starts_with(".quintavel-")) << name;
    }
}

// All these scripts exit with 0, so each failure comes from looking at the output afterwards. An
// output left as the empty file the job had created, one that was deleted and a page file without
// content all count as nothing written.
TEST(RunToolJob, AProgramThatSucceedsWithoutWritingFails) {
    struct Case {
        quintavel::platform::ToolKind tool;
        // Chooses the job form: true for numbered pages collected from a folder, false for one
        // output file.
        bool pages;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {quintavel::platform::ToolKind::Ffmpeg, false, "exit 0\n", "FFmpeg failed: nothing was written"},
        {quintavel::platform::ToolKind::Ffmpeg, false, std::string(LAST_ARG) + "rm -f \"$last\"\n", "FFmpeg failed: nothing was written"},
        {quintavel::platform::ToolKind::Ghostscript, false, "exit 0\n", "Ghostscript failed: nothing was written"},
        {quintavel::platform::ToolKind::Ghostscript, true,
         "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n: > \"$(printf \"$out\" 1)\"\n",
         "Ghostscript failed: nothing was written"},
    };
    for (const Case& c : cases) {
        JobBench bench("report.pdf");
        bench.program(c.tool, c.body);
        ToolJob job = c.pages ? pages_job(bench.input) : png_job(bench.input);
        // Set after the job is built because the single-file form starts out as an FFmpeg job, and
        // one case runs it with Ghostscript.
        job.tool = c.tool;
        auto made = run_tool_job(job, bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
        ASSERT_FALSE(made.has_value()) << c.body;
        EXPECT_EQ(quintavel::platform::core_error_text(made.error()), c.expected) << c.body;
        EXPECT_TRUE(name_set(bench.results).empty()) << c.body;
    }
}

// The folder sits on the name the job's work folder would get. It must be neither used, as old
// pages in it would be mixed with the new ones, nor deleted, as the job did not make it. The
// expected names show both.
TEST(SequenceJob, StaleWorkFolderOfAnEarlierProcessIsPassedOver) {
    JobBench bench("report.pdf");
    bench.program(quintavel::platform::ToolKind::Ghostscript, pages_program(2));
    const fs::path stale = plant_next_temp_folder(bench.results);
    auto made = run_tool_job(pages_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(name_set(*made), (std::set<std::string>{"report-001.png", "report-002.png"}));
    EXPECT_EQ(name_set(bench.results), (std::set<std::string>{"report", stale.filename().string()}));
}

// The mask 022 takes write permission from group and others, so a folder made in the ordinary way
// gets 0755. The result has to come out like that even if the work folder it grew from was more
// closed, or other users could not open it.
TEST(SequenceJob, ResultFolderHasUsualPermissions) {
    JobBench bench("report.pdf");
    bench.program(quintavel::platform::ToolKind::Ghostscript, pages_program(2));
    ::mode_t old = ::umask(022);
    auto made = run_tool_job(pages_job(bench.input), bench.results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ::umask(old);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    // Masked with "all" so that just the read, write and execute bits are compared and special
    // bits on the folder do not matter.
    EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
}

// Percent doubling is needed for a single output too, since Ghostscript reads any output name as a
// pattern. The script expands the name the same way, so "100%% done" leads back to the real
// folder; undoubled, the text would land under another name and the job would find nothing.
TEST(RunToolJob, GhostscriptSingleOutputInAFolderWithPercent) {
    JobBench bench("report.pdf");
    // Reads its output name as Ghostscript does: "%%" is a percent sign, "%d" a page number.
    bench.program(quintavel::platform::ToolKind::Ghostscript,
                  "while [ $# -gt 0 ]; do [ \"$1\" = -o ] && out=$2; shift; done\n"
                  "echo text > \"$(printf \"$out\" 1)\"\n");
    const fs::path results = bench.dir / "100% done";
    fs::create_directory(results);
    ToolJob job = pages_job(bench.input);
    // Turns the page job into a single-output one, so the name handed over holds no page number
    // and each percent sign in it is a literal one.
    job.multi_output = false;
    job.extension = "txt";
    auto made = run_tool_job(job, results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, results / "report.txt");
    EXPECT_EQ(read_file(*made), "text\n");
    EXPECT_EQ(name_set(results), (std::set<std::string>{"report.txt"}));
    EXPECT_EQ(tool_output_path(quintavel::platform::ToolKind::Ffmpeg, "/a%/b"), fs::path("/a%/b"));
    EXPECT_EQ(tool_output_path(quintavel::platform::ToolKind::Ghostscript, "/a%/b"), fs::path("/a%%/b"));
}

namespace {

// Whether the process PID has ended within the limit (gone, or a zombie its new parent has not
// reaped yet).
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    // Polls every 20 ms against a steady clock, which a change of the system time can't disturb.
    // It asks the kernel about an id that is not a child of this process, so waiting for it with
    // waitpid is not possible.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        // Only "no such process" counts as gone. Other errors, such as a missing permission, mean
        // that the process does exist.
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
        std::error_code ec;
        if (fs::exists(stat, ec)) {
            const std::string text = read_file(stat);
            // The state letter follows the program's name in brackets, as in "812 (sleep) Z". The
            // name may contain brackets itself, so the last closing one is searched for, and the
            // letter stands two characters after it.
            const std::size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

pid_t pid_in(const fs::path& file) {
    // Waits up to 200 * 10 ms, about 2 s, for content and not just for the file, because the shell
    // creates it before the number is written. An empty file would make std::stol throw.
    for (int i = 0; i < 200 && (!fs::exists(file) || fs::file_size(file) == 0); ++i) std::this_thread::sleep_for(10ms);
    return static_cast<pid_t>(std::stol(read_file(file)));
}

}  // namespace

// The background sleep is a child of the script, not of the runner, so killing the started process
// alone would leave it running. Its output goes to /dev/null, so it could not be noticed through
// an open pipe either.
TEST(RunTool, CancelEndsWhatTheProgramStarted) {
    TempDir dir;
    const fs::path pid_file = dir / "background.pid";
    fs::path prog = stand_in(dir / "ffmpeg",
                                 "sleep 30 > /dev/null 2>&1 &\necho $! > '" + pid_file.string() + "'\nexec sleep 30\n");
    quintavel::platform::CancelFlag cancel;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel.cancel();
    });
    auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, std::nullopt, cancel, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, quintavel::platform::CoreError::Kind::Cancelled);
    const pid_t background = pid_in(pid_file);
    EXPECT_TRUE(gone_within(background, 2000ms));
    // Cleans up after a failed expectation, so that a survivor does not go on sleeping beside the
    // tests that follow.
    if (::kill(background, 0) == 0) ::kill(background, SIGKILL);
}

TEST(RunTool, ABackgroundProcessHoldingThePipesDoesNotHoldTheRun) {
    // The program ends at once but leaves something behind that keeps its output open: in its
    // own group (ended after the grace), or in a session of its own (left, the run goes on).
    struct Case {
        std::string start;
        // Whether the runner is expected to end the background process. Where it is false the test
        // makes no claim about the process and kills it itself at the end.
        bool ended;
    };
    // Both sleeps inherit the script's pipes, so the end of the output does not come for 8 s. The
    // first stays in the program's process group and can be ended with it; setsid moves the second
    // into a new session, out of reach of a signal to the group.
    const Case cases[] = {{"sleep 8 &", true}, {"setsid sleep 8 &", false}};
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path pid_file = dir / "background.pid";
        fs::path prog = stand_in(dir / "ffmpeg",
                                     c.start + "\necho $! > '" + pid_file.string() + "'\necho 'fine' >&2\nexit 0\n");
        const auto begun = std::chrono::steady_clock::now();
        auto r = run_tool(quintavel::platform::ToolKind::Ffmpeg, prog, {}, std::nullopt, quintavel::platform::CancelFlag(), nullptr);
        const auto took = std::chrono::steady_clock::now() - begun;
        EXPECT_TRUE(r.has_value()) << c.start;
        // Half of the 8 s sleep: a run that waited for the pipes to close would take about twice
        // as long. Standard error holds "fine" and the exit code is 0, so the run also has to
        // count as a success.
        EXPECT_LT(took, 4s) << c.start;
        const pid_t background = pid_in(pid_file);
        if (c.ended) {
            EXPECT_TRUE(gone_within(background, 2000ms)) << c.start;
        }
        if (::kill(background, 0) == 0) ::kill(background, SIGKILL);
    }
}

TEST(RunTool, WhatAProgramLeftInItsGroupEndsWithIt) {
    // The program starts something in the background that ignores Ctrl+C and keeps none of its
    // pipes, then ends (or is cancelled): whatever way it was run, that one must not outlive it.
    struct Case {
        const char* name;
        // Decides how the script is run down: "exit 0" leaves the background process behind by
        // itself, while the long sleep needs the cancel.
        const char* end;  // how the program goes on after starting it
        // Each entry carries its own way of starting the program and its own expectation of
        // success, so the loop is left with just the question of what survived.
        std::function<void(const fs::path& program)> run;
    };
    const Case cases[] = {
        {"run_tool, finished", "exit 0",
         [](const fs::path& program) {
             EXPECT_TRUE(run_tool(quintavel::platform::ToolKind::Ffmpeg, program, {}, std::nullopt, quintavel::platform::CancelFlag(), nullptr).has_value());
         }},
        {"run_tool, cancelled", "exec sleep 30",
         [](const fs::path& program) {
             quintavel::platform::CancelFlag cancel;
             std::jthread canceller([&] {
                 std::this_thread::sleep_for(300ms);
                 cancel.cancel();
             });
             EXPECT_FALSE(run_tool(quintavel::platform::ToolKind::Ffmpeg, program, {}, std::nullopt, cancel, nullptr).has_value());
         }},
        {"run_to_end, finished", "exit 0",
         [](const fs::path& program) { EXPECT_TRUE(quintavel::platform::run_to_end(quintavel::platform::tool_command(program, {})).has_value()); }},
        {"run_bounded, finished", "exit 0",
         [](const fs::path& program) { EXPECT_TRUE(quintavel::platform::run_bounded(quintavel::platform::tool_command(program, {}), quintavel::platform::RunLimits()).has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path pid_file = dir / "background.pid";
        // An ignored signal stays ignored across exec, so the sleep does not react to an interrupt
        // and a stronger signal is needed. All three of its streams lead to /dev/null, so the run
        // has no open pipe that would tell it something is left.
        const fs::path program = stand_in(dir / "ffmpeg", "(trap '' INT; exec sleep 30) < /dev/null > /dev/null 2>&1 &\n"
                                                          "echo $! > '" + pid_file.string() + "'\n" + c.end + "\n");
        c.run(program);
        const pid_t background = pid_in(pid_file);
        EXPECT_TRUE(gone_within(background, 5000ms));
        if (::kill(background, 0) == 0) ::kill(background, SIGKILL);
    }
}

TEST(RunBounded, KeepsTheStartOfTheOutputAndStopsOnTimeOrCancel) {
    // Megabytes written: only the first bytes are kept, the program still runs to its end.
    quintavel::platform::Command chatty{"/bin/sh", {"-c", "head -c 3000000 /dev/zero | tr '\\0' a; echo err >&2; exit 4"},
                   quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Piped, quintavel::platform::Stdio::Piped};
    quintavel::platform::RunLimits small;
    // The limit is on what is kept, not on what is read: the rest of the 3000000 bytes still has
    // to be drained, or the script would block or die on its pipe and not reach its "exit 4"
    // checked below.
    small.keep_bytes = 1000;
    auto kept = quintavel::platform::run_bounded(chatty, small);
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(kept->stdout_bytes, std::string(1000, 'a'));
    EXPECT_EQ(kept->stderr_bytes, "err\n");
    EXPECT_EQ(kept->status.code(), 4);

    // Input is fed as run_to_end feeds it.
    quintavel::platform::Command count{"/bin/sh", {"-c", "wc -c"}, quintavel::platform::Stdio::Piped, quintavel::platform::Stdio::Piped, quintavel::platform::Stdio::Null};
    // 200000 bytes are more than a pipe usually holds, so the input has to be fed bit by bit while
    // the program reads. The count that comes back shows that nothing was lost and that the input
    // was closed, as "wc" answers at the end of its input.
    auto counted = quintavel::platform::run_bounded(count, quintavel::platform::RunLimits{}, std::string(200'000, 'x'));
    ASSERT_TRUE(counted.has_value());
    EXPECT_EQ(std::stoul(counted->stdout_bytes), 200'000u);

    // A program that never ends: the time limit, or the cancel flag, ends it and what it started.
    TempDir dir;
    const fs::path pid_file = dir / "background.pid";
    // The script starts a sleep in the background and then writes without end, so the limits have
    // to work while output keeps pouring in and not just when the pipes are quiet.
    quintavel::platform::Command hangs{"/bin/sh",
                  {"-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; yes"},
                  quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Piped, quintavel::platform::Stdio::Null};
    quintavel::platform::RunLimits timed;
    timed.time_limit = 300ms;
    quintavel::platform::CancelFlag cancel;
    quintavel::platform::RunLimits cancelled;
    // The flag in the limits and the one here share their state, so setting this one later also
    // reaches the run. In the other limits the flag stays absent, which leaves the time limit
    // alone to end that run.
    cancelled.cancel = cancel;
    for (const auto& [limits, expected] : {std::pair{timed, std::errc::timed_out},
                                           std::pair{cancelled, std::errc::operation_canceled}}) {
        // Removes the first round's number, so that the second round's canceller waits for its own
        // script and no old process id is looked up.
        fs::remove(pid_file);
        // Cancels once the script has written its background process's id, so in that round there
        // is something to be ended. The error code is tested too because file_size gives a huge
        // number, not zero, for a file that is missing.
        std::jthread canceller([&, by_flag = limits.cancel.has_value()] {
            if (!by_flag) return;
            // The shell makes the file before it writes the number in it.
            std::error_code ec;
            while (fs::file_size(pid_file, ec) == 0 || ec) std::this_thread::sleep_for(10ms);
            cancel.cancel();
        });
        const auto begun = std::chrono::steady_clock::now();
        auto ended = quintavel::platform::run_bounded(hangs, limits);
        // Far below the 30 s of the background sleep and above the 300 ms limit, so it fails if
        // the run waits for either program to end by itself.
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
        ASSERT_FALSE(ended.has_value());
        EXPECT_TRUE(ended.error() == expected) << ended.error().message();
        // On a busy machine the time limit can end the shell before it has started anything:
        // then there is no background program to look for.
        std::error_code ec;
        const auto written = fs::file_size(pid_file, ec);
        if (!limits.cancel && (ec || written == 0)) continue;
        const pid_t background = pid_in(pid_file);
        EXPECT_TRUE(gone_within(background, 2000ms));
        if (::kill(background, 0) == 0) ::kill(background, SIGKILL);
    }
}

// FFmpeg's script would answer 2 s at once, so an empty result shows that a cancelled ffprobe is
// not followed by the fallback. The time bound shows that the hanging script was ended and not
// waited for.
TEST(ProbeDuration, CancelEndsAProbeThatHangs) {
    TempDir dir;
    write_file(dir / "clip.wav", "x");
    fs::path ffmpeg = stand_in(dir / "ffmpeg", "echo 'Duration: 00:00:02.00, start: 0' >&2\nexit 1\n");
    stand_in(dir / "ffprobe", "exec sleep 30\n");
    Converters converters;
    converters.ffmpeg = ffmpeg;
    quintavel::platform::CancelFlag cancel;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_duration(true, converters, ffmpeg, dir / "clip.wav", cancel), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);

}

TEST(GhostscriptPaths, OnlyPathsThatAreNotUtf8GetStandInsThatGoWithTheObject) {
    TempDir dir;
    TempDir tmp;  // the system's temporary folder, where the stand-ins go
    const quintavel::testing::ScopedEnv env{"TMPDIR", tmp.path().string()};
    const fs::path odd = dir / "a%d\xff";
    fs::create_directory(odd);
    const fs::path input = odd / "in\xfe.pdf";
    write_file(input, "input bytes");
    {
        // The links live as long as this object, so the checks on what remains come after the
        // block.
        GhostscriptPaths paths;
        // Valid UTF-8 is handed over as it is, and no folder is made for it.
        for (const fs::path& plain : {fs::path("/data/50% off/\xc3\xa9t\xc3\xa9.pdf"), fs::path("/a b/-o")}) {
            EXPECT_EQ(paths.input(plain).value(), plain);
            EXPECT_EQ(paths.output(plain).value(), plain);
            EXPECT_EQ(paths.folder(plain).value(), plain);
        }
        const fs::path plain_in[] = {"/in/x.pdf"};
        // Besides swapping paths, hand_over doubles the percent signs of a Ghostscript output. The
        // output() call above returns the path unescaped, so a caller that uses it directly has to
        // do the escaping itself.
        auto handed = paths.hand_over(quintavel::platform::ToolKind::Ghostscript, plain_in, "/out/100%.pdf").value();
        EXPECT_EQ(handed.inputs, std::vector<fs::path>{"/in/x.pdf"});
        EXPECT_EQ(handed.output, fs::path("/out/100%%.pdf"));
        EXPECT_TRUE(paths.stand_in_folder().empty());
        EXPECT_TRUE(name_set(tmp.path()).empty());

        // Other programs take any bytes: nothing is stood in for them.
        const fs::path odd_in[] = {input};
        auto ffmpeg = paths.hand_over(quintavel::platform::ToolKind::Ffmpeg, odd_in, odd / "o%.mp4").value();
        EXPECT_EQ(ffmpeg.inputs, std::vector<fs::path>{input});
        EXPECT_EQ(ffmpeg.output, odd / "o%.mp4");
        EXPECT_TRUE(paths.stand_in_folder().empty());

        // Not UTF-8: links in one private folder, each target linked once.
        const fs::path read = paths.input(input).value();
        // Read after the first input() call, because that call is what creates the folder.
        const fs::path folder = paths.stand_in_folder();
        EXPECT_EQ(folder.parent_path(), tmp.path());
        EXPECT_TRUE(folder.filename().string().starts_with("quintavel-gs-")) << folder;
        // Open to its owner alone, so other users of the shared temporary folder can neither list
        // the links nor exchange them.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
        // One counter numbers inputs and outputs together, which gives in-1, out-2 and out-3 in
        // the order of the requests. The extension is kept and the unreadable part of the name is
        // replaced.
        EXPECT_EQ(read, folder / "in-1.pdf");
        EXPECT_EQ(read_file(read), "input bytes");
        // A second request for the same target gives the same link, so the counter does not move
        // and the numbers expected below hold.
        EXPECT_EQ(paths.input(input).value(), read);

        const fs::path written = paths.output(odd / ".quintavel-1.pdf").value();
        // The file's own name is valid UTF-8, so just its folder gets a link and the name is added
        // behind it. A file written there lands in the real folder, whether or not it existed
        // before.
        EXPECT_EQ(written, folder / "out-2" / ".quintavel-1.pdf");
        EXPECT_EQ(paths.folder(odd).value(), folder / "out-2");
        write_file(written, "result");
        EXPECT_EQ(read_file(odd / ".quintavel-1.pdf"), "result");
        // A name that is itself not UTF-8 is linked as a whole, even before it exists.
        const fs::path whole = paths.output(odd / "r\xfe.txt").value();
        EXPECT_EQ(whole, folder / "out-3.txt");
        // The link points to a file that does not exist yet. Opening it for writing creates the
        // target, which is how a program can produce a result under a name it could not have been
        // given.
        write_file(whole, "text");
        EXPECT_EQ(read_file(odd / "r\xfe.txt"), "text");

        handed = paths.hand_over(quintavel::platform::ToolKind::Ghostscript, odd_in, odd / "o%.pdf").value();
        EXPECT_EQ(handed.inputs, std::vector<fs::path>{read});
        // Reuses the link to the folder and then doubles the percent sign in the name behind it.
        // The folder's own "%d" is hidden by the link's name and so needs no escaping.
        EXPECT_EQ(handed.output, fs::path((folder / "out-2").string() + "/o%%.pdf"));
        EXPECT_EQ(name_set(folder), (std::set<std::string>{"in-1.pdf", "out-2", "out-3.txt"}));
    }
    // The folder and its links are gone; what they led to stays.
    EXPECT_TRUE(name_set(tmp.path()).empty());
    EXPECT_EQ(name_set(odd), (std::set<std::string>{"in\xfe.pdf", ".quintavel-1.pdf", "r\xfe.txt"}));
    EXPECT_EQ(read_file(input), "input bytes");

    // A temporary folder that could not itself be handed over is passed over for /tmp.
    const quintavel::testing::ScopedEnv odd_tmp{"TMPDIR", odd.string()};
    GhostscriptPaths paths;
    ASSERT_TRUE(paths.input(input).has_value());
    EXPECT_EQ(paths.stand_in_folder().parent_path(), fs::path("/tmp"));
}

namespace {

// Refuses, as Ghostscript in effect does, every argument that is not valid UTF-8 (it would drop
// those bytes); then the input, the last argument, must be readable.
const std::string UTF8_ARGUMENTS_ONLY =
    "for a; do printf '%s' \"$a\" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1 || "
    "{ echo \"not UTF-8: $a\" >&2; exit 3; }; done\n" +
    std::string(LAST_ARG) + "test -r \"$last\" || { echo \"cannot read $last\" >&2; exit 4; }\n";

}  // namespace

TEST(RunToolJob, GhostscriptJobsInAFolderThatIsNotUtf8) {
    struct Case {
        const char* what;
        // With true the output is a page pattern, with false a single name; both forms have to get
        // past the script's UTF-8 check.
        bool multi_output;
        int pages;
        std::set<std::string> made;  // in the result, or the result itself when one file
        std::string content;         // of the first page
    };
    // A name that is not UTF-8 gives results named "file".
    const Case cases[] = {
        {"pages", true, 2, {"file-001.png", "file-002.png"}, "page1\n"},
        {"one page", true, 1, {"file.png"}, "page1\n"},
        {"one file", false, 1, {"file.png"}, "page1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JobBench bench("in\xfe.pdf");
        TempDir tmp;
        const quintavel::testing::ScopedEnv env{"TMPDIR", tmp.path().string()};
        // The argument check has to come before the page loop, because that loop shifts the
        // arguments away. The script refuses a path that is not UTF-8 with an error, so the job
        // can succeed only if what it hands over is valid while the real files are still the ones
        // reached.
        bench.program(quintavel::platform::ToolKind::Ghostscript, UTF8_ARGUMENTS_ONLY + pages_program(c.pages));
        const fs::path results = bench.dir / "a%d\xff";
        fs::create_directory(results);
        ToolJob job = pages_job(bench.input);
        job.multi_output = c.multi_output;
        auto made = run_tool_job(job, results, bench.converters, quintavel::platform::CancelFlag(), nullptr);
        ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
        if (c.made.size() > 1) {
            EXPECT_EQ(*made, results / "file");
            EXPECT_EQ(name_set(*made), c.made);
            EXPECT_EQ(read_file(*made / *c.made.begin()), c.content);
        } else {
            EXPECT_EQ(name_set(results), c.made);
            EXPECT_EQ(*made, results / *c.made.begin());
            EXPECT_EQ(read_file(*made), c.content);
        }
        // The job takes its links away before it returns, also in the case where the pages were
        // first collected in a work folder.
        EXPECT_TRUE(name_set(tmp.path()).empty());
    }
}
