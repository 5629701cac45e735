// Inputs are never changed: every file-making command of the built program runs, with its results
// written beside its inputs, over a folder of real files made by other programs, and each input's
// bytes, mode and modification time are the same afterwards, whether the command succeeded or
// not.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/desktop/update.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

#ifdef QUINTAVEL_CLI_BINARY

namespace fs = std::filesystem;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using test::Outcome;
using test::run_binary;

// Takes a fingerprint of each input, runs a long list of commands over them and compares the
// fingerprints again after each one. The inputs sit in one folder, listed once before the first
// command, so results that pile up beside them are not mistaken for inputs. Equality covers
// content, mode and modification time together, so a file rewritten with the same bytes still
// counts as changed when its time moves.
struct Fingerprint {
    std::string sha256;
    mode_t mode = 0;
    long long mtime_ns = 0;
    bool operator==(const Fingerprint&) const = default;
};

// Maps each path to its fingerprint. A file that cannot be looked up is left out rather than
// reported, so an input that was deleted or renamed makes the map differ from the earlier one.
std::map<std::string, Fingerprint> fingerprints(const std::vector<fs::path>& files) {
    std::map<std::string, Fingerprint> prints;
    for (const fs::path& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) continue;
        // Seconds and nanoseconds are joined in one 64-bit number: 2 s and 5 ns become 2000000005.
        // The mode holds the file type as well as the permission bits.
        prints[file.string()] = Fingerprint{desktop::sha256_hex(read_file(file)), st.st_mode,
                                            st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
    }
    return prints;
}

// True only when the program started and ended with status 0; what it wrote to standard error is
// dropped.
bool run_program(const fs::path& program, std::vector<std::string> args) {
    platform::Command command{program, std::move(args), platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Piped};
    auto done = platform::run_to_end(command);
    return done && done->status.success();
}

TEST(InputsUnchanged, NoCommandChangesItsInputs) {
    TempDir dir;
    // HOME is set before the first run of the built program, so whatever it keeps there stays
    // inside the temporary folder.
    ScopedEnv home{"HOME", (dir / "home").string()};
    fs::create_directories(dir / "home");
    const fs::path in = dir / "in";
    fs::create_directories(in);
    auto at = [&](const char* name) { return (in / name).string(); };

    // Inputs made by the programs people use, plus plain text files.
    const fs::path magick = "/usr/bin/convert-im6.q16";
    if (!fs::exists(magick)) GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(run_program(magick, {"-size", "64x48", "gradient:#2060c0-#f0c040", at("photo.png")}));
    ASSERT_TRUE(run_program(magick, {"-size", "64x48", "plasma:fractal", "-seed", "3", at("photo.jpg")}));
    write_file(in / "notes.md", "# Notes\n\nSome *text* and a list:\n\n- one\n- two\n");
    write_file(in / "data.csv", "name,count\napple,3\n\"pear, green\",4\n");
    write_file(in / "film.srt", "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n");
    // The PDF and the archive come from the program itself. They are made in a separate folder and
    // only then copied, so that `in` holds nothing but inputs when it is listed.
    ASSERT_EQ(run_binary({"convert", at("photo.png"), "--to", "pdf", "-o", (dir / "made").string()}).status, 0);
    fs::copy_file(dir / "made" / "photo.pdf", in / "doc.pdf");
    ASSERT_EQ(run_binary({"zip", at("notes.md"), at("data.csv"), "-o", (dir / "made").string()}).status, 0);
    // The archive of two files takes its name from the first, `notes.md`.
    fs::copy_file(dir / "made" / "notes.zip", in / "pack.zip");
    const auto ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);
    // FFmpeg is optional here: without it the sound and video inputs are not made, and the other
    // commands are still tested.
    if (ffmpeg) {
        ASSERT_TRUE(run_program(*ffmpeg, {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3",
                                          at("tone.wav")}));
        ASSERT_TRUE(run_program(*ffmpeg, {"-loglevel", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=160x120:rate=10:duration=3", "-f", "lavfi", "-i",
                                          "sine=duration=3", "-shortest", "-c:v", "libx264", "-preset",
                                          "ultrafast", "-pix_fmt", "yuv420p", at("clip.mp4")}));
    }
    // One input is read-only, as a camera card's files often are.
    fs::permissions(in / "photo.jpg", fs::perms::owner_write, fs::perm_options::remove);

    // Taken after the last input is made and before any command runs; a later listing would pick
    // up results as well.
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(in)) inputs.push_back(entry.path());
    // The read-only bit is already set, so a command that makes `photo.jpg` writable again changes
    // its mode and is caught.
    const auto before = fingerprints(inputs);

    // No command names an output folder, so results land beside the inputs, where a clash of names
    // could do harm. Some name one input twice, as the merge of `doc.pdf` with itself does.
    std::vector<std::vector<std::string>> commands = {
        {"convert", at("photo.png"), "--to", "jpg"},
        {"convert", at("photo.jpg"), "--to", "webp"},
        {"convert", at("photo.jpg"), at("photo.png"), "--to", "pdf"},
        {"convert", at("notes.md"), "--to", "docx"},
        {"convert", at("notes.md"), "--to", "pdf"},
        {"convert", at("data.csv"), "--to", "xlsx"},
        {"convert", at("data.csv"), "--to", "ods"},
        {"convert", at("film.srt"), "--to", "vtt"},
        {"compress", at("photo.jpg"), at("photo.png"), at("doc.pdf")},
        {"strip", at("photo.jpg"), at("photo.png"), at("doc.pdf")},
        {"metadata", at("photo.jpg"), "--set", "image/Artist=X"},
        {"merge", at("doc.pdf"), at("doc.pdf")},
        {"pdf", "pages", at("doc.pdf"), "--pages", "1,1"},
        {"pdf", "split", at("doc.pdf")},
        {"pdf", "redact", at("doc.pdf"), "--area", "0,0,10,10"},
        {"image", "crop", at("photo.jpg"), "--area", "0,0,10,10"},
        {"image", "adjust", at("photo.png"), "--exposure", "1"},
        {"image", "frame", at("photo.png")},
        {"image", "resize", at("photo.jpg"), "--percent", "50"},
        {"image", "collage", at("photo.jpg"), at("photo.png")},
        {"image", "redact", at("photo.png"), "--area", "0,0,10,10"},
        {"zip", at("photo.png"), at("notes.md")},
        {"extract", at("pack.zip")},
        {"run", "tool.rotate_cw", at("photo.jpg")},
        {"convert", at("photo.png"), "--to", "nope"},  // a refused command reads nothing either
    };
    // Guarded like the making of `tone.wav` and `clip.mp4`, which exist only when FFmpeg was
    // found.
    if (ffmpeg) {
        const std::vector<std::vector<std::string>> media = {
            {"convert", at("tone.wav"), "--to", "mp3"},
            {"convert", at("clip.mp4"), "--to", "webm"},
            {"compress", at("tone.wav"), at("clip.mp4")},
            {"strip", at("clip.mp4")},
            {"video", "trim", at("clip.mp4"), "--from", "1"},
            {"video", "frames", at("clip.mp4"), "--every", "1"},
            {"video", "mute", at("clip.mp4")},
            {"video", "redact", at("clip.mp4"), "--area", "0,0,10,10"},
            {"audio", "normalize", at("tone.wav")},
            {"audio", "fade", at("tone.wav"), "--fade-in", "1"},
            {"audio", "channels", at("tone.wav"), "--stereo"},
        };
        commands.insert(commands.end(), media.begin(), media.end());
    }

    // Commands run one after another in the same folder, so later ones also meet the results of
    // earlier ones.
    for (const auto& command : commands) {
        const Outcome outcome = run_binary(command);
        std::string line;
        for (const std::string& word : command) line += word + " ";
        // Only a negative status fails: a command may refuse or fail with an ordinary error, as
        // the conversion to `nope` is meant to, and its inputs are compared all the same.
        EXPECT_GE(outcome.status, 0) << line << outcome;  // ended, not killed by a signal
        // `before` is never taken again, so once an input changes, each later command fails here
        // too; the first "after:" line names the one to look at.
        EXPECT_EQ(fingerprints(inputs), before) << "after: " << line << outcome;
    }
}

#endif

}  // namespace
}  // namespace quintavel::cli
