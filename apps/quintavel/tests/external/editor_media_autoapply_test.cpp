// The sound and video editors under a virtual display with the automatic apply: each fills its
// demo input, applies, and appends its line; the made file is checked with FFmpeg's own tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// Runs the program's media editors once per row of a table and judges each run by the line it
// leaves in a text file. A row's functions get the FFmpeg path and a fresh media folder through
// this struct, first to make the inputs and later to inspect the result. The test launches the
// program with those inputs while QUINTAVEL_AUTOAPPLY names the text file, then cuts the made path
// out of the line and hands it to the row's check. The row's index is the test parameter, so the
// test body and the name generator look up the same row.
struct Fixture {
    fs::path ffmpeg;
    fs::path dir;
};

// One row of the table. The tool is both the argument after `edit` and the start of the test's
// name, so it may hold only letters, digits and underscores. The inputs go on the command line in
// the order they are returned.
struct Case {
    const char* tool;
    // Makes the inputs in the folder; answers them in order.
    std::function<std::vector<fs::path>(const Fixture&)> inputs;
    // Empty: the line must end in NOT READY. Else it ends in OK and this checks the made path.
    std::function<void(const Fixture&, const fs::path& made)> check;
};

// A non-empty answer from make_sound is the failure text. EXPECT is used because ASSERT cannot
// return from a function with a value; after a failure the path is still returned and the test
// goes on.
fs::path sound(const Fixture& f, const std::string& name, const std::string& source,
               std::vector<std::string> extra = {}) {
    const fs::path file = f.dir / name;
    EXPECT_EQ(quintavel::testing::make_sound(f.ffmpeg, file, source, std::move(extra)), "");
    return file;
}

// The rows' expected numbers rest on these defaults: 640x360 halves to 320,180 in resize_video,
// and 4 seconds become 2 in speed. Change them together.
fs::path clip(const Fixture& f, const std::string& name, bool with_sound = true, double seconds = 4.0) {
    const fs::path file = f.dir / name;
    EXPECT_EQ(quintavel::testing::make_clip(f.ffmpeg, file, "640x360", seconds, with_sound), "");
    return file;
}

// Length and pitch are relied on below: fade measures up to 3.0 s, and bleep filters out 440 Hz.
fs::path tone(const Fixture& f) { return sound(f, "a.mp3", "sine=frequency=440:sample_rate=44100:duration=3"); }

std::string entries(const Fixture& f, const fs::path& file, const std::string& what, const std::string& select = {}) {
    return quintavel::testing::ffprobe_entries(f.ffmpeg, file, what, select);
}

// An unreadable duration becomes -1, which fails every check that uses it, the plain "greater than
// 0" ones included.
double duration_of(const Fixture& f, const fs::path& file) {
    return quintavel::testing::ffprobe_duration(f.ffmpeg, file).value_or(-1.0);
}

// Built on the first call, so the table is ready whenever googletest asks for the range or a name,
// and references into it stay valid for the whole run.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"fade", [](const Fixture& f) { return std::vector{tone(f)}; },
         [](const Fixture& f, const fs::path& made) {
             // The fallbacks make a missing measurement fail: a lost start counts as loud (0) and
             // a lost middle as silent (-200), and 0 is not below -220.
             const double start = quintavel::testing::rms_db(f.ffmpeg, made, 0.0, 0.05).value_or(0);
             const double middle = quintavel::testing::rms_db(f.ffmpeg, made, 1.3, 1.7).value_or(-200);
             const double end = quintavel::testing::rms_db(f.ffmpeg, made, 2.93, 3.0).value_or(0);
             // 20 dB is a tenth of the amplitude: with the middle at -21 dB, the edge must lie
             // below -41 dB.
             EXPECT_LT(start, middle - 20.0) << start << " " << middle;
             EXPECT_LT(end, middle - 20.0) << end << " " << middle;
         }},
        {"bitrate", [](const Fixture& f) { return std::vector{tone(f)}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(made.filename(), "a (128 kbps).mp3");
             const double rate = std::strtod(entries(f, made, "format=bit_rate").c_str(), nullptr);
             // Accepts 116000 to 140000. An empty answer parses as 0 and fails.
             EXPECT_NEAR(rate, 128000.0, 12000.0);
         }},
        {"bitrate", [](const Fixture& f) { return std::vector{sound(f, "a.wav", "sine=duration=2")}; }, nullptr},
        {"channels", [](const Fixture& f) { return std::vector{sound(f, "a.mp3", "sine=duration=2", {"-ac", "1"})}; },
         [](const Fixture& f, const fs::path& made) { EXPECT_EQ(entries(f, made, "stream=channels", "a:0"), "2"); }},
        {"normalize",
         [](const Fixture& f) {
             // A factor of 0.2 lowers the tone by about 14 dB, so a mere copy of the input cannot
             // pass the loudness check.
             return std::vector{sound(f, "a.mp3", "sine=frequency=440:duration=6", {"-af", "volume=0.2"})};
         },
         [](const Fixture& f, const fs::path& made) {
             const auto loudness = quintavel::testing::ebur128_integrated(f.ffmpeg, made);
             // Guards the dereference below; it leaves only this check, not the calling test.
             ASSERT_TRUE(loudness);
             EXPECT_NEAR(*loudness, -16.0, 1.0);
         }},
        {"trim_audio", [](const Fixture& f) { return std::vector{tone(f)}; },
         [](const Fixture& f, const fs::path& made) { EXPECT_NEAR(duration_of(f, made), 3.0, 0.1); }},
        {"bleep", [](const Fixture& f) { return std::vector{tone(f)}; },
         [](const Fixture& f, const fs::path& made) {
             // 440 Hz outside the section, 1 kHz inside: a high-pass at 800 Hz keeps only the beep.
             const double beep = quintavel::testing::rms_db(f.ffmpeg, made, 0.65, 0.95, "highpass=f=800:poles=2,highpass=f=800:poles=2")
                                     .value_or(-200);
             // Falls back to loud where the beep falls back to silent, so a missing value on
             // either side fails the comparison.
             const double before = quintavel::testing::rms_db(f.ffmpeg, made, 0.1, 0.5, "highpass=f=800:poles=2,highpass=f=800:poles=2")
                                       .value_or(0);
             EXPECT_GT(beep, before + 15.0) << beep << " " << before;
         }},
        {"visualizer", [](const Fixture& f) { return std::vector{tone(f)}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(entries(f, made, "stream=width,height", "v:0"), "1920,1080");
             EXPECT_NEAR(duration_of(f, made), 3.0, 0.3);
         }},
        {"trim_video", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(made.filename(), "a (trimmed).mp4");
             EXPECT_GT(duration_of(f, made), 0.0);
         }},
        {"crop_video", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             // 1350 is taller than the 360 lines of the input, so the picture is scaled up as well
             // as cropped.
             EXPECT_EQ(entries(f, made, "stream=width,height", "v:0"), "1080,1350");
         }},
        {"redact_video", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(entries(f, made, "stream=width,height", "v:0"), "640,360");
             EXPECT_NEAR(duration_of(f, made), 4.0, 0.2);
         }},
        {"mute", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(entries(f, made, "stream=codec_type", "a"), "");
             // Shows that the empty answer above means "no sound stream" and not a file that
             // ffprobe could not read.
             EXPECT_EQ(entries(f, made, "stream=codec_type", "v"), "video");
         }},
        {"mute", [](const Fixture& f) { return std::vector{clip(f, "a.mp4", false)}; }, nullptr},
        {"resize_video", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(entries(f, made, "stream=width,height", "v:0"), "320,180");
         }},
        {"speed", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) { EXPECT_NEAR(duration_of(f, made), 2.0, 0.2); }},
        {"subtitles",
         [](const Fixture& f) {
             const fs::path subs = f.dir / "a.srt";
             // The temporary stream closes at the end of the statement, so the file is complete
             // before the program starts.
             std::ofstream(subs) << "1\n00:00:00,500 --> 00:00:02,500\nGrüße aus Köln\n\n";
             return std::vector{clip(f, "a.mp4"), subs};
         },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(entries(f, made, "stream=width,height", "v:0"), "640,360");
         }},
        {"subtitles",
         [](const Fixture& f) {
             const fs::path subs = f.dir / "a.srt";
             // The same text in Latin-1, whose bytes are not valid UTF-8; this row expects NOT
             // READY. The literal is split after \xdf because a hex escape would otherwise swallow
             // the following "e".
             std::ofstream(subs) << "1\n00:00:00,500 --> 00:00:02,500\nGr\xfc\xdf" "e aus K\xf6ln\n\n";
             return std::vector{clip(f, "a.mp4"), subs};
         },
         nullptr},
        {"split", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             EXPECT_EQ(made.filename(), "a (clips)");
             std::vector<fs::path> clips;
             for (const auto& entry : fs::directory_iterator(made)) clips.push_back(entry.path());
             // The made path is a folder here, and it must hold exactly the two clips and nothing
             // else.
             ASSERT_EQ(clips.size(), 2u);
             for (const fs::path& part : clips) EXPECT_GT(duration_of(f, part), 0.5) << part;
         }},
        {"frames", [](const Fixture& f) { return std::vector{clip(f, "a.mp4")}; },
         [](const Fixture& f, const fs::path& made) {
             // One picture: the made path is the picture or a folder holding it.
             std::vector<fs::path> pictures;
             if (fs::is_directory(made)) {
                 for (const auto& entry : fs::directory_iterator(made)) pictures.push_back(entry.path());
             } else {
                 pictures.push_back(made);
             }
             // Must stop here on an empty list, since the next line takes the first element.
             ASSERT_EQ(pictures.size(), 1u);
             EXPECT_EQ(entries(f, pictures[0], "stream=width,height"), "640,360");
         }},
        {"join", [](const Fixture& f) { return std::vector{clip(f, "a.mp4", true, 2.0), clip(f, "b.mp4", true, 3.0)}; },
         [](const Fixture& f, const fs::path& made) { EXPECT_NEAR(duration_of(f, made), 5.0, 0.3); }},
    };
    return all;
}

class MediaEditorAutoapply : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MediaEditorAutoapply, LineAndResult) {
    const Case& c = cases()[GetParam()];
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    const auto converters = quintavel::testing::ffmpeg_converters();
    if (!converters) GTEST_SKIP() << "FFmpeg is not installed";
    TempDir dir;
    quintavel::testing::WindowProcessEnv env(dir.path());
    // The media folder is separate from the text file and the home folder, so the inputs and
    // results lie apart from the program's other files.
    const Fixture fixture{*converters->ffmpeg, dir / "media"};
    fs::create_directories(fixture.dir);
    const std::vector<fs::path> inputs = c.inputs(fixture);
    const fs::path lines = dir / "aa.txt";
    // Has to be set before the launch, because the program reads it from the environment it
    // inherits.
    ScopedEnv apply("QUINTAVEL_AUTOAPPLY", lines.string());
    std::vector<std::string> args = {"edit", c.tool};
    for (const fs::path& input : inputs) args.push_back(input.string());
    auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY, args, platform::Stdio::Null, {},
                                                  std::chrono::seconds(200));
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_TRUE(ran->status.success()) << ran->stderr_bytes;
    std::string line = quintavel::testing::read_file(lines);
    ASSERT_TRUE(line.ends_with("\n")) << line;
    // Without the newline the ending can be compared exactly, and the path cut out below is a real
    // one.
    line.pop_back();
    // The window's layout broke none of the GUI's rules (each would be a problem line in the log).
    EXPECT_EQ(quintavel::testing::read_file(dir / "home" / ".local" / "state" / "quintavel" / "quintavel.log")
                  .find("layout rule broken"),
              std::string::npos);
    // A row without a check ends here; calling an empty std::function would throw.
    if (!c.check) {
        EXPECT_TRUE(line.ends_with("\tNOT READY")) << line;
        return;
    }
    const std::size_t ok = line.find("\tOK ");
    ASSERT_NE(ok, std::string::npos) << line;
    // "\tOK " is four characters: in "T\t1s\tOK /m/a.mp3" it is found at 4, so the path starts at
    // 8.
    const fs::path made = line.substr(ok + 4);
    // Stops before the check, as listing a missing folder would throw.
    ASSERT_TRUE(fs::exists(made)) << made;
    EXPECT_EQ(made.parent_path(), fixture.dir) << "the result goes beside its input";
    c.check(fixture, made);
}

// Googletest needs names that are unique within the suite. The two bitrate rows differ by their
// ending alone: bitrate_ok and bitrate_not_ready.
std::string case_name(const ::testing::TestParamInfo<std::size_t>& info) {
    const Case& c = cases()[info.param];
    std::string name = c.tool;
    name += c.check ? "_ok" : "_not_ready";
    // Two cases of one kind get their index.
    for (std::size_t i = 0; i < cases().size(); ++i) {
        // Functions cannot be compared with each other, so only their presence is. If row 20 were
        // a second fade with a check, the names would be fade_ok_0 and fade_ok_20.
        if (i != info.param && std::string(cases()[i].tool) == c.tool && bool(cases()[i].check) == bool(c.check)) {
            name += "_" + std::to_string(info.param);
            // One twin is enough; going on would append the index again for each further one.
            break;
        }
    }
    return name;
}

// The range excludes its end, so it covers every valid index, and a new row becomes a test without
// a change here.
INSTANTIATE_TEST_SUITE_P(Editors, MediaEditorAutoapply, ::testing::Range<std::size_t>(0, cases().size()), case_name);

}  // namespace
}  // namespace quintavel::app

#endif
