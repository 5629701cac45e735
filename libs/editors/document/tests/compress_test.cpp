// The compress editor and its job: the megabyte target, the edit's values, reset, readiness, the
// warning about missing programs, and the job's run over several files with a fake edit (its
// progress, its summary of failures, cancelling).
#include "quintavel/editors/compress.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;

// Follows the compress editor's choices outwards: from its public fields into the ops::Compress
// value, from there into the job that build_job makes, and finally through CompressJob::run. No
// converter program runs, because the job takes its edit as a callable and FakeEdit supplies one
// that answers from a map. The CompressFiles fixture is the part that creates files, since the
// megabyte target depends on real sizes; the other tests use paths such as /d/a.png that need not
// exist.
TEST(CompressTarget, MegabytesStartAtHalfTheLargestInputAndAtLeastOne) {
    struct Case {
        std::vector<std::uint64_t> sizes;
        double expected;
    };
    // The largest size alone decides, wherever it stands in the list: 2,100,000 and 2,900,000 give
    // 1.45, which rounds to 1. A megabyte is 1,000,000 bytes here. With 1,048,576 the first case
    // would come to 3.48 and round to 3 instead of 4.
    const Case cases[] = {
        {{7'300'000, 2'100'000}, 4.0},  // 3.65 rounds up
        {{2'100'000, 2'900'000}, 1.0},  // small inputs: at least 1
        {{3'000'000}, 2.0},              // 1.5: halves round away from zero
        {{25'000'000}, 13.0},            // 12.5
        {{0}, 1.0},                      // an unreadable size
        {{}, 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(megabyte_target(c.sizes), c.expected) << c.sizes.size();
}

// The process id in the folder name keeps test processes running side by side out of each other's
// files. Tests within one process share the name in turn, so TearDown has to empty it for the next
// one.
class CompressFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quintavel-compress-test-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A file of the size (sparse: nothing is written).
    fs::path file(const std::string& name, std::uint64_t size) {
        const fs::path path = dir_ / name;
        // Opening and closing the stream only creates the file; resize_file fails on a path that
        // does not exist.
        std::ofstream(path).close();
        fs::resize_file(path, size);
        return path;
    }
    fs::path dir_;
};

TEST_F(CompressFiles, TurningTheUnitSetsItsStartTarget) {
    const tools::Converters converters;
    // The third path is never created, so its size cannot be read.
    CompressEditor editor({file("a.mp4", 7'300'000), file("b.png", 2'100'000), dir_ / "missing.png"}, converters,
                          CompressProbeMessage(3));
    // An unreadable input keeps its place with size 0 instead of being dropped, so sizes still
    // line up with the files.
    EXPECT_EQ(editor.sizes(), (std::vector<std::uint64_t>{7'300'000, 2'100'000, 0}));
    editor.use_target = true;
    editor.target = 70.0;
    // Changing the unit discards the typed 70, which would be meaningless as megabytes, and starts
    // from the sizes: 7.3 / 2 = 3.65, rounded to 4.
    editor.set_unit(TargetUnit::Megabytes);
    EXPECT_DOUBLE_EQ(editor.target, 4.0);
    editor.target = 12.0;
    // Going back gives the fixed start of 50 percent; neither the earlier 70 nor the 12 is
    // remembered.
    editor.set_unit(TargetUnit::Percent);
    EXPECT_DOUBLE_EQ(editor.target, 50.0);

    // One byte below the edge: 2,999,999 halves to just under 1.5 and rounds to 1, where 3,000,000
    // would give 2. The target also follows the unit while use_target is still off.
    CompressEditor small({file("c.jpg", 900'000), file("d.pdf", 2'999'999)}, converters, CompressProbeMessage(2));
    small.set_unit(TargetUnit::Megabytes);
    EXPECT_DOUBLE_EQ(small.target, 1.0);
}

TEST(CompressEditor, EditValuesFollowTheChoices) {
    struct Case {
        const char* what;
        CompressPreset preset;
        bool use_target;
        TargetUnit unit;
        double target;
        // image_size has three readings: 0 sets nothing, 1 becomes half, and a larger number such
        // as 1920 becomes max_side. A video_height of 0 likewise sets nothing.
        std::uint32_t image_size, video_height;
        ops::Compress expected;
    };
    const Case cases[] = {
        {"start values", CompressPreset::Balanced, false, TargetUnit::Percent, 50.0, 0, 0, ops::Compress{}},
        {"strong, 40 %", CompressPreset::Strong, true, TargetUnit::Percent, 40.0, 0, 0,
         ops::Compress{.strong = true, .target_percent = 40.0}},
        {"12 MB, half size, 720p", CompressPreset::Balanced, true, TargetUnit::Megabytes, 12.0, 1, 720,
         ops::Compress{.target_mb = 12.0, .half = true, .video_height = 720}},
        {"target switched off", CompressPreset::Balanced, false, TargetUnit::Megabytes, 12.0, 1920, 0,
         ops::Compress{.max_side = 1920}},
    };
    for (const Case& c : cases) {
        CompressEditor editor({"/d/a.png"}, tools::Converters{}, CompressProbeMessage(1));
        editor.preset = c.preset;
        // The fields are written directly and not through set_unit, which would replace the
        // target. compress_params fills target_percent or target_mb by the unit, and neither when
        // use_target is off, so the 12 MB of the last case must not reach the edit.
        editor.use_target = c.use_target;
        editor.target_unit = c.unit;
        editor.target = c.target;
        editor.image_size = c.image_size;
        editor.video_height = c.video_height;
        EXPECT_EQ(editor.compress_params(), c.expected) << c.what;
    }
}

TEST(CompressEditor, ResetPutsBackTheStartValues) {
    CompressEditor editor({"/d/a.mp4"}, tools::Converters{}, CompressProbeMessage(1));
    // Every field checked below is first moved off its start value, so one that reset forgets
    // shows up.
    editor.preset = CompressPreset::Strong;
    editor.use_target = true;
    editor.target_unit = TargetUnit::Megabytes;
    editor.target = 12.0;
    editor.video_height = 1080;
    editor.image_size = 1280;
    editor.reset();
    EXPECT_EQ(editor.preset, CompressPreset::Balanced);
    EXPECT_FALSE(editor.use_target);
    EXPECT_EQ(editor.target_unit, TargetUnit::Percent);
    EXPECT_DOUBLE_EQ(editor.target, 50.0);
    EXPECT_EQ(editor.image_size, 0U);
    EXPECT_EQ(editor.video_height, 0U);
    EXPECT_EQ(editor.compress_params(), ops::Compress{});
}

TEST(CompressEditor, ReadyOnceProbedWithSomeInput) {
    // The probe message holds one answer per input. With no inputs nothing is left to probe, yet
    // the editor must still not be ready.
    EXPECT_TRUE(CompressEditor({"/d/a.png"}, tools::Converters{}, CompressProbeMessage(1)).is_ready());
    EXPECT_FALSE(CompressEditor({}, tools::Converters{}, CompressProbeMessage{}).is_ready());
}

TEST(CompressEditor, WarnsWhenAnInputNeedsAMissingProgram) {
    tools::Converters both;
    both.ffmpeg = "/usr/bin/ffmpeg";
    both.gs = "/usr/bin/gs";
    tools::Converters only_ffmpeg;
    only_ffmpeg.ffmpeg = "/usr/bin/ffmpeg";
    struct Case {
        std::vector<fs::path> files;
        tools::Converters converters;
        bool warns;
    };
    // Pictures need no program, PDFs need gs, and sound and video need ffmpeg. One input in need
    // is enough for the warning, as the last case shows with a picture beside a video.
    const Case cases[] = {
        {{"/d/a.png", "/d/b.jpg"}, tools::Converters{}, false},
        {{"/d/a.pdf", "/d/b.pdf"}, only_ffmpeg, true},
        {{"/d/a.pdf", "/d/b.mp4"}, both, false},
        {{"/d/a.mp3"}, tools::Converters{}, true},
        {{"/d/a.png", "/d/b.mp4"}, tools::Converters{}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompressEditor(c.files, c.converters, CompressProbeMessage(c.files.size())).missing_program(),
                  c.warns)
            << c.files.front();
}

TEST(CompressEditor, EachResultGoesToItsOwnInputsFolderOrTheChosenOne) {
    CompressEditor editor({"/one/a.png", "/two/b.mp4"}, tools::Converters{}, CompressProbeMessage(2));
    editor.preset = CompressPreset::Strong;
    const ui::Palette palette{};
    desktop::Settings settings;
    for (const auto& [output, first_dir, second_dir] :
         {std::tuple{desktop::Output{}, fs::path("/one"), fs::path("/two")},
          std::tuple{desktop::Output{desktop::OutputLocation::Folder, fs::path("/out")}, fs::path("/out"), fs::path("/out")}}) {
        // The output setting is read when the job is built, so the same editor gives different
        // folders on the two turns of this loop.
        settings.output = output;
        EditorServices services;
        auto job = editor.build_job(EditorContext{palette, settings, UiLanguage::English, services});
        ASSERT_TRUE(job.has_value());
        // build_job returns the general job type; the cast reaches the inputs and the edit that
        // only CompressJob has.
        const auto* compress = dynamic_cast<const CompressJob*>(job->get());
        ASSERT_NE(compress, nullptr);
        ASSERT_EQ(compress->inputs.size(), 2U);
        EXPECT_EQ(compress->inputs[0], (std::pair<fs::path, fs::path>{"/one/a.png", first_dir}));
        EXPECT_EQ(compress->inputs[1], (std::pair<fs::path, fs::path>{"/two/b.mp4", second_dir}));
        EXPECT_EQ(compress->edit, ops::Edit(ops::Compress{.strong = true}));
    }
}

// A fake edit: each input's outcome by its path; a set cancel flag fails as the real one does.
struct FakeEdit {
    // Inputs not listed here succeed, so a test names only its exceptions.
    std::map<fs::path, ops::EditResult<std::vector<fs::path>>> outcomes;
    // Noted before the first cancel check, so calls refused because of a cancel are counted too.
    std::vector<fs::path> seen;
    // Runs in the middle of an edit, between the two cancel checks; may be left empty.
    std::function<void(const platform::CancelFlag&)> during;

    // The callable keeps a pointer to this object, so the FakeEdit must outlive the job and must
    // not be moved while the job can still run.
    CompressJob::RunEdit runner() {
        return [this](const ops::Edit&, const fs::path& input, const fs::path& output_dir, const tools::Converters&,
                      const platform::CancelFlag& cancel,
                      const platform::ProgressFn& progress) -> ops::EditResult<std::vector<fs::path>> {
            seen.push_back(input);
            if (cancel.is_cancelled()) return std::unexpected(ops::EditError::cancelled());
            // Two reports per file, first without a fraction and then the half; the progress test
            // counts on exactly these.
            progress(std::nullopt);
            progress(0.5F);
            if (during) during(cancel);
            // Checked again so that a cancel made by `during` fails this same file and not just
            // the ones after it.
            if (cancel.is_cancelled()) return std::unexpected(ops::EditError::cancelled());
            auto found = outcomes.find(input);
            if (found != outcomes.end()) return found->second;
            // Uses the folder the job passed in, so /d/a.png with /d gives "/d/a
            // (compressed).png".
            return std::vector<fs::path>{output_dir / (input.stem().string() + " (compressed)" + input.extension().string())};
        };
    }
};

// Pairs each path with its own folder, as the editor does under the default output setting:
// /e/b.png goes with /e.
std::vector<std::pair<fs::path, fs::path>> beside(std::initializer_list<const char*> paths) {
    std::vector<std::pair<fs::path, fs::path>> inputs;
    for (const char* path : paths) inputs.emplace_back(path, fs::path(path).parent_path());
    return inputs;
}

TEST(CompressJob, OutcomesOfTheRun) {
    const ops::EditResult<std::vector<fs::path>> bad = std::unexpected(ops::EditError::failed("not a picture"));
    struct Case {
        const char* what;
        std::vector<std::pair<fs::path, fs::path>> inputs;
        std::map<fs::path, ops::EditResult<std::vector<fs::path>>> outcomes;
        std::expected<std::string, platform::CoreError> expected;
    };
    // Among several files one failure makes the whole outcome an error, even though others were
    // made, and the text names the failed inputs in input order. A single input gets the bare
    // reason without count or path. When all succeed the outcome is the first file's result.
    const Case cases[] = {
        {"three, the second failing", beside({"/d/a.png", "/d/b.png", "/d/c.png"}), {{"/d/b.png", bad}},
         std::unexpected(platform::CoreError::tool_failed(
             "Quintavel", "1 of 3 could not be compressed: /d/b.png: not a picture"))},
        {"two failing of three", beside({"/d/a.png", "/d/b.png", "/d/c.png"}),
         {{"/d/a.png", bad}, {"/d/c.png", std::unexpected(ops::EditError::missing_program("Ghostscript"))}},
         std::unexpected(platform::CoreError::tool_failed(
             "Quintavel", "2 of 3 could not be compressed: /d/a.png: not a picture; /d/c.png: this needs "
                          "Ghostscript, which was not found"))},
        {"one failing alone", beside({"/d/a.png"}), {{"/d/a.png", bad}},
         std::unexpected(platform::CoreError::tool_failed("Quintavel", "not a picture"))},
        {"all made", beside({"/d/a.png", "/e/b.png"}), {}, std::string("/d/a (compressed).png")},
        {"nothing made", beside({"/d/a.png", "/d/b.png"}),
         {{"/d/a.png", std::vector<fs::path>{}}, {"/d/b.png", std::vector<fs::path>{}}},
         std::unexpected(platform::CoreError::tool_failed("Quintavel", "1 of 2 could not be compressed: nothing came out"))},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so `seen` starts empty and counts this run alone.
        FakeEdit fake{c.outcomes, {}, {}};
        CompressJob job(c.inputs, tools::Converters{}, ops::Compress{}, fake.runner());
        EXPECT_EQ(job.run(platform::CancelFlag{}, [](std::optional<float>) {}), c.expected) << c.what;
        // A failure never stops the others.
        EXPECT_EQ(fake.seen.size(), c.inputs.size()) << c.what;
    }
}

TEST(CompressJob, CancellingEndsAsCancelledOnlyForABatch) {
    for (const std::size_t count : {1U, 3U}) {
        FakeEdit fake;
        // The first file sets the flag during its own edit; with three files, the second and third
        // then meet it at their first check.
        fake.during = [](const platform::CancelFlag& cancel) { cancel.cancel(); };
        std::vector<std::pair<fs::path, fs::path>> inputs = beside({"/d/a.png", "/d/b.png", "/d/c.png"});
        inputs.resize(count);
        CompressJob job(inputs, tools::Converters{}, ops::Compress{}, fake.runner());
        const auto outcome = job.run(platform::CancelFlag{}, [](std::optional<float>) {});
        // Must stop the test here: error() may not be called on an outcome that holds a value.
        ASSERT_FALSE(outcome.has_value());
        // A single file passes on the edit's own message as an ordinary failure, while a batch
        // reports the cancel as such.
        if (count == 1) {
            EXPECT_EQ(outcome.error(), platform::CoreError::tool_failed("Quintavel", "cancelled"));
        } else {
            EXPECT_EQ(outcome.error(), platform::CoreError::cancelled());
            EXPECT_EQ(fake.seen.size(), 3U);  // the rest fail at once inside the edit
        }
    }
}

TEST(CompressJob, ProgressCountsOverAllFiles) {
    FakeEdit fake;
    // Each report is (files finished + the edit's fraction) / file count, so the second file's
    // half is (1 + 0.5) / 4 = 0.375. With four files every value is a multiple of 1/8, which a
    // float holds exactly, so the lists can be compared with plain equality.
    CompressJob job(beside({"/d/a.png", "/d/b.png", "/d/c.png", "/d/d.png"}), tools::Converters{}, ops::Compress{},
                    fake.runner());
    std::vector<std::optional<float>> reports;
    ASSERT_TRUE(job.run(platform::CancelFlag{}, [&](std::optional<float> f) { reports.push_back(f); }).has_value());
    // Per file: its start, the edit's start without a fraction (counted as 0), the edit's half.
    const std::vector<std::optional<float>> expected = {0.0F,  0.0F,  0.125F, 0.25F, 0.25F, 0.375F,
                                                        0.5F,  0.5F,  0.625F, 0.75F, 0.75F, 0.875F};
    EXPECT_EQ(reports, expected);
}

}  // namespace
}  // namespace quintavel::editors
