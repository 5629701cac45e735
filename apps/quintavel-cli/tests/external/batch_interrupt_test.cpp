// Ctrl+C during a long FFmpeg conversion of the built program: the first interrupt stops the
// batch in order, a second one ends it at once; either way nothing half-written is left and no
// FFmpeg keeps running. The same stop, by Ctrl+C or SIGTERM, during work done inside the program
// (a picture, a document laid out as PDF, a merge) ends it with 130 and no result.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// The program under test: the one the build names, else the one beside this test program.
fs::path cli_binary() {
#ifdef QUINTAVEL_CLI_BINARY
    return QUINTAVEL_CLI_BINARY;
#else
    return fs::read_symlink("/proc/self/exe").parent_path() / "quintavel-cli";
#endif
}

// A started program with standard output and error going to files.
struct Started {
    pid_t pid = -1;
    fs::path out;
    fs::path err;
};

// With `ignore_interrupts`, the program starts with SIGINT ignored, as a script's background
// command does.
Started start_cli(const std::vector<std::string>& args, const fs::path& logs, bool ignore_interrupts = false) {
    Started started{-1, logs / "stdout", logs / "stderr"};
    const std::string program = cli_binary().string();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (ignore_interrupts) ::signal(SIGINT, SIG_IGN);
        int out = ::open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<std::string> copies = args;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    started.pid = pid;
    return started;
}

// The exit status, or -1 when the program did not end in time (it is then killed).
int wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

using quintavel::testing::names_in;
using quintavel::testing::process_mentions;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class Interrupt : public ::testing::Test {
protected:
    void SetUp() override {
        auto ffmpeg = quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg);
        if (!ffmpeg) GTEST_SKIP() << "FFmpeg is not installed";
        ffmpeg_ = *ffmpeg;
        video_ = dir_ / "long.mp4";
        auto made = quintavel::platform::run_to_end(quintavel::platform::Command{
            *ffmpeg,
            {"-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=30", "-c:v",
             "libx264", "-preset", "ultrafast", video_.string()},
            quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Piped});
        ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : "cannot start FFmpeg");
        fs::create_directory(dir_ / "home");
        fs::create_directory(dir_ / "logs");
    }

    // Starts a slow conversion into the folder "out" and waits until FFmpeg writes there.
    Started start_conversion() {
        Started started = start_cli({"convert", video_.string(), "--to", "webm", "-o", out().string()}, dir_ / "logs");
        const bool writing = eventually([&] { return !names_in(out()).empty(); }, 20s);
        EXPECT_TRUE(writing);
        std::this_thread::sleep_for(300ms);
        return started;
    }

    fs::path out() const { return dir_ / "out"; }

    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_ / "home").string()};
    fs::path ffmpeg_;
    fs::path video_;
};

// Whether a process of that id runs: it exists and has not ended (a zombie has).
bool runs(pid_t pid) {
    const std::string text = quintavel::testing::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' && text[close + 2] != 'X';
}

// The processes whose parent is PID.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string text = quintavel::testing::read_file(entry.path() / "stat");
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        std::string state;
        long parent = 0;
        if (fields >> state >> parent && parent == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

TEST_F(Interrupt, KillingTheProgramEndsItsFfmpegAndTheNextRunClearsWhatItLeft) {
    // Two inputs, so that the FFmpeg runs are started by worker threads.
    fs::copy_file(video_, dir_ / "second.mp4");
    Started cli = start_cli({"convert", video_.string(), (dir_ / "second.mp4").string(), "--to", "webm", "-o",
                             out().string()},
                            dir_ / "logs");
    ASSERT_TRUE(eventually([&] { return quintavel::testing::hidden_temp_names(out()).size() == 2; }, 20s));
    ASSERT_TRUE(eventually([&] { return children_of(cli.pid).size() == 2; }, 20s));
    std::this_thread::sleep_for(300ms);
    const std::vector<pid_t> programs = children_of(cli.pid);
    // The workers' threads have started them and are still waiting for them.
    for (pid_t program : programs) EXPECT_TRUE(runs(program));

    ASSERT_EQ(::kill(cli.pid, SIGKILL), 0);
    EXPECT_EQ(wait_for(cli.pid, 20s), -1);
    for (pid_t program : programs) {
        EXPECT_TRUE(eventually([&] { return !runs(program); }, 10s)) << "FFmpeg " << program << " still runs";
        if (runs(program)) ::kill(program, SIGKILL);
    }
    // What the killed run was writing is still there, under hidden names only.
    EXPECT_EQ(quintavel::testing::hidden_temp_names(out()).size(), 2u);
    EXPECT_EQ(names_in(out()).size(), 2u);

    // The next run into that folder removes it.
    const fs::path picture = dir_ / "dot.png";
    auto made = quintavel::platform::run_to_end(quintavel::platform::Command{
        ffmpeg_,
        {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=16x16", "-frames:v", "1", picture.string()},
        quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Piped});
    ASSERT_TRUE(made && made->status.success()) << (made ? made->stderr_bytes : "cannot start FFmpeg");
    Started next = start_cli({"convert", picture.string(), "--to", "jpg", "-o", out().string()}, dir_ / "logs");
    EXPECT_EQ(wait_for(next.pid, 60s), 0) << quintavel::testing::read_file(next.err);
    EXPECT_EQ(names_in(out()), std::vector<std::string>{"dot.jpg"});
}

TEST_F(Interrupt, CtrlCWhileTheConvertersAreFoundCancelsTheJobs) {
    // An FFmpeg whose listings are slow, so that the interrupt lands while they run.
    const fs::path bin = dir_ / "bin";
    const fs::path listing = dir_ / "listing";
    quintavel::testing::stand_in(bin / "ffmpeg", "case \"$2\" in -encoders|-filters|-muxers) : > '" +
                                                     listing.string() + "'; sleep 2;; esac\nexec '" +
                                                     ffmpeg_.string() + "' \"$@\"\n");
    const char* path = std::getenv("PATH");
    ScopedEnv search("PATH", bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    // Started from a terminal, and in the background by a script (Ctrl+C ignored until the
    // program takes it).
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "Ctrl+C ignored at the start" : "Ctrl+C at its default");
        fs::remove(listing);
        const fs::path home = dir_ / (ignored ? "home-ignored" : "home-default");
        fs::create_directory(home);
        ScopedEnv fresh_home("HOME", home.string());  // no converter list yet
        Started cli =
            start_cli({"convert", video_.string(), "--to", "webm", "-o", out().string()}, dir_ / "logs", ignored);
        ASSERT_TRUE(eventually([&] { return fs::exists(listing); }, 20s));
        ASSERT_EQ(::kill(cli.pid, SIGINT), 0);
        EXPECT_EQ(wait_for(cli.pid, 60s), 130);
        // The input was never started: no result line, only the summary.
        EXPECT_EQ(quintavel::testing::read_file(cli.err),
                  "\nstopping... (Ctrl+C again to quit at once)\nMade 0 files; 1 could not be made.\n");
        EXPECT_EQ(quintavel::testing::read_file(cli.out), "");
        EXPECT_EQ(names_in(out()), std::vector<std::string>{});
    }
}

TEST_F(Interrupt, OneCtrlCStopsTheBatchInOrder) {
    Started cli = start_conversion();
    ASSERT_EQ(::kill(cli.pid, SIGINT), 0);
    EXPECT_EQ(wait_for(cli.pid, 20s), 130);
    const std::string err = quintavel::testing::read_file(cli.err);
    EXPECT_EQ(err, "\nstopping... (Ctrl+C again to quit at once)\n[1/1] " + video_.string() +
                       ": cancelled\nMade 0 files; 1 could not be made.\n");
    EXPECT_EQ(quintavel::testing::read_file(cli.out), "");
    EXPECT_EQ(names_in(out()), std::vector<std::string>{});
    EXPECT_TRUE(eventually([&] { return !process_mentions(out().string()); }, 2s));
}

TEST_F(Interrupt, ASecondCtrlCQuitsAtOnceAndLeavesNothing) {
    Started cli = start_conversion();
    // Both interrupts arrive together: the program is stopped while they are sent (SIGINT and
    // SIGTERM, so that the kernel keeps both pending), then resumed. The batch cannot end in
    // order in between, so the second one must be what ends it: no result line, no summary.
    ASSERT_EQ(::kill(cli.pid, SIGSTOP), 0);
    ASSERT_EQ(::kill(cli.pid, SIGINT), 0);
    ASSERT_EQ(::kill(cli.pid, SIGTERM), 0);
    ASSERT_EQ(::kill(cli.pid, SIGCONT), 0);
    EXPECT_EQ(wait_for(cli.pid, 20s), 130);
    EXPECT_EQ(quintavel::testing::read_file(cli.err), "\nstopping... (Ctrl+C again to quit at once)\n");
    EXPECT_EQ(quintavel::testing::read_file(cli.out), "");
    EXPECT_EQ(names_in(out()), std::vector<std::string>{});
    EXPECT_TRUE(eventually([&] { return !process_mentions(out().string()); }, 2s));
}


// Inputs whose work inside the program lasts well over a second, made once for the suite.
class InProcessInterrupt : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        inputs_ = new TempDir();
        const fs::path dir = inputs_->path();

        quintavel::codec::Picture picture =
            quintavel::codec::make_picture(quintavel::codec::PixelLayout::Rgb8, 6000, 4500);
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            std::uint8_t* row = picture.row(y);
            for (std::uint32_t x = 0; x < picture.width; ++x) {
                row[3 * x] = static_cast<std::uint8_t>(x / 24);
                row[3 * x + 1] = static_cast<std::uint8_t>(y / 18);
                row[3 * x + 2] = static_cast<std::uint8_t>((x * y) >> 12);
            }
        }
        ASSERT_TRUE(quintavel::codec::save_picture(std::move(picture), dir / "big.png",
                                                   quintavel::codec::PictureFormat::Png, 0));

        std::string markdown;
        for (int section = 1; section <= 2400; ++section) {
            markdown += "## Part " + std::to_string(section) + "\n\n";
            for (int paragraph = 0; paragraph < 20; ++paragraph)
                markdown += "A paragraph of plain words that runs over more than one line of the page, so that "
                            "the layout has lines to break and pages to fill, number " +
                            std::to_string(paragraph) + ".\n\n";
        }
        quintavel::testing::write_file(dir / "long.md", markdown);

        // Pages with long plain drawings, which the merge copies and compresses.
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            quintavel::testing::PdfBuilder b;
            const int catalogue = b.reserve();
            const int root = b.reserve();
            std::string kids;
            for (int page = 0; page < 250; ++page) {
                std::string drawing;
                for (int line = 0; line < 2500; ++line)
                    drawing += std::to_string((line * 7 + page) % 600) + " " + std::to_string(line % 790) + " m " +
                               std::to_string((line * 13) % 600) + " " + std::to_string((line * 3 + page) % 790) +
                               " l S\n";
                const int content = b.add(quintavel::testing::PdfBuilder::stream(drawing));
                kids += std::to_string(b.add("<< /Type /Page /Parent " + std::to_string(root) +
                                             " 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(content) +
                                             " 0 R >>")) +
                        " 0 R ";
            }
            b.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count 250 >>");
            b.set(catalogue, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
            quintavel::testing::write_file(dir / name, b.bytes(catalogue));
        }
    }
    static void TearDownTestSuite() {
        delete inputs_;
        inputs_ = nullptr;
    }

    static fs::path input(const char* name) { return inputs_->path() / name; }

    static TempDir* inputs_;
    TempDir dir_;
    ScopedEnv home_{"HOME", (dir_ / "home").string()};
};

TempDir* InProcessInterrupt::inputs_ = nullptr;

TEST_F(InProcessInterrupt, CtrlCOrSigtermStopsTheWorkAndKeepsNothing) {
    fs::create_directory(dir_ / "home");
    const struct {
        const char* label;
        std::vector<std::string> args;
    } jobs[] = {
        {"picture", {"convert", input("big.png").string(), "--to", "jpg"}},
        {"document", {"convert", input("long.md").string(), "--to", "pdf"}},
        {"merge", {"merge", input("a.pdf").string(), input("b.pdf").string(), input("c.pdf").string()}},
    };
    int run = 0;
    for (const auto& job : jobs) {
        for (int signal : {SIGINT, SIGTERM}) {
            const std::string label = std::string(job.label) + (signal == SIGINT ? " / SIGINT" : " / SIGTERM");
            const fs::path run_dir = dir_ / ("run-" + std::to_string(++run));
            const fs::path out = run_dir / "out";
            fs::create_directories(out);
            fs::create_directory(run_dir / "logs");
            std::vector<std::string> args = job.args;
            args.insert(args.end(), {"-o", out.string()});
            Started cli = start_cli(args, run_dir / "logs");
            // The hidden temporary shows that the job is under way; the stop comes while the
            // program is held, so the job is still running when it arrives.
            const bool working = eventually([&] { return !names_in(out).empty(); }, 120s);
            EXPECT_TRUE(working) << label;
            ASSERT_EQ(::kill(cli.pid, SIGSTOP), 0) << label;
            ASSERT_EQ(::kill(cli.pid, signal), 0) << label;
            ASSERT_EQ(::kill(cli.pid, SIGCONT), 0) << label;
            EXPECT_EQ(wait_for(cli.pid, 120s), 130) << label;
            const std::string err = quintavel::testing::read_file(cli.err);
            EXPECT_TRUE(err.starts_with("\nstopping... (Ctrl+C again to quit at once)\n")) << label << ": " << err;
            EXPECT_NE(err.find(": cancelled\n"), std::string::npos) << label << ": " << err;
            EXPECT_EQ(quintavel::testing::read_file(cli.out), "") << label;
            EXPECT_EQ(names_in(out), std::vector<std::string>{}) << label;
        }
    }
}

}  // namespace
