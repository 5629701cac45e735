/*
 * Exercises the log from both ends: lines are written through log_line, log_problem, log_panic and
 * log_timing, and the file that log_path names is read back as text. Tests that write point HOME
 * at a fresh temporary folder first, so each works on a log of its own. The panic test passes its
 * written line to is_recent_problem_line, which ties the written format to the reader's rules.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/testing.hpp"

namespace qp = quintavel::platform;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
namespace fs = std::filesystem;

TEST(Log, StampFormat) {
    using namespace std::chrono;
    // The stamp is whole seconds, a dot and three padded digits: 100042 ms gives 100 and 042. A
    // time before the epoch is shown as zero.
    EXPECT_EQ(qp::log_stamp(system_clock::time_point(milliseconds(100'042))), "[100.042] ");
    EXPECT_EQ(qp::log_stamp(system_clock::time_point(milliseconds(7'005))), "[7.005] ");
    EXPECT_EQ(qp::log_stamp(system_clock::time_point(milliseconds(-5'000))), "[0.000] ");
}

TEST(Log, WritesLinesAndRestartsPastTheLimit) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    qp::log_line("");
    qp::log_problem("disk full");
    auto path = *qp::log_path();
    std::string text = quintavel::testing::read_file(path);
    auto first = text.find('\n');
    ASSERT_NE(first, std::string::npos);
    EXPECT_TRUE(text.substr(0, first).ends_with("] ")) << text;  // empty message
    EXPECT_TRUE(text.ends_with("] problem: disk full\n")) << text;

    // Exactly at the limit the log is kept; one byte more and the next line starts a new file.
    quintavel::testing::write_file(path, std::string(qp::LOG_SIZE_LIMIT, 'x'));
    qp::log_line("kept");
    // A size above the limit shows that "kept" was added to the filler, which also sets up the
    // next call to start afresh.
    EXPECT_GT(fs::file_size(path), qp::LOG_SIZE_LIMIT);
    qp::log_line("fresh");
    text = quintavel::testing::read_file(path);
    EXPECT_EQ(text.front(), '[');
    EXPECT_TRUE(text.ends_with("] fresh\n"));
    EXPECT_EQ(text.find("kept"), std::string::npos);
}

TEST(Log, PanicLinesAreOneLine) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    qp::log_panic(qp::panic_report("src/wheel.cpp", 12, 5, "first\nsecond\nthird"));
    std::string text = quintavel::testing::read_file(*qp::log_path());
    // The stamp changes with the clock, so the comparison starts just after its closing bracket
    // and space.
    auto start = text.find("] ") + 2;
    EXPECT_EQ(text.substr(start), "panic: panicked at src/wheel.cpp:12:5: first second third\n");
    EXPECT_TRUE(qp::is_recent_problem_line(text.substr(0, text.size() - 1), 0));
}

TEST(Log, RecentProblemLines) {
    struct Case {
        const char* line;
        std::uint64_t since;
        bool expected;
    };
    // Whole seconds are compared with the given time and the fraction is ignored. The largest
    // 64-bit value is accepted, while a number too big for 64 bits makes the line no match.
    const Case cases[] = {
        {"[100.123] problem: x", 100, true},
        {"[100.123] problem: x", 101, false},
        {"[100] problem: x", 100, true},
        {"[+5.000] panic: y", 5, true},
        {"[-5.000] problem: x", 0, false},
        {"[] problem: x", 0, false},
        {"[+] problem: x", 0, false},
        {"[.5] problem: x", 0, false},
        {"100.1] problem: x", 0, false},
        {"[100.1]problem: x", 0, false},
        {"[100.1] problem:x", 0, false},
        {"[100.1] note: x", 0, false},
        {"[1a.1] problem: x", 0, false},
        {"[99999999999999999999] problem: x", 0, false},
        {"[18446744073709551615.0] problem: x", 18446744073709551615ull, true},
        {"[7.1] problem: with ] inside", 7, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qp::is_recent_problem_line(c.line, c.since), c.expected) << c.line << " since " << c.since;
    }
}

TEST(Log, TimingLines) {
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    ScopedEnv timing("QUINTAVEL_TIMING", "");
    ::testing::internal::CaptureStderr();
    qp::log_timing("converters ready");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("+")) << err;
    EXPECT_TRUE(err.ends_with(" ms: converters ready\n")) << err;
    std::string text = quintavel::testing::read_file(*qp::log_path());
    // The log holds the same text as stderr, after a stamp.
    EXPECT_NE(text.find("] " + err.substr(0, err.size() - 1) + "\n"), std::string::npos);
    EXPECT_EQ(qp::process_start(), qp::process_start());
}
