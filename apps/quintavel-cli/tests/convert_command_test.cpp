// `convert` and `run` end to end with the built program: made paths, names that never overwrite,
// failures that leave nothing behind, the missing-converter status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using test::Outcome;
using test::run_binary;

using quintavel::testing::names_in;

// A scratch folder with photo.png in it; HOME points into it so that the converter cache of the
// runs stays there.
class ConvertCommand : public ::testing::Test {
protected:
    // Runs the built program as a child process on files in a scratch folder, then compares its
    // status and both output streams, and looks at what the folder holds afterwards. SetUp makes a
    // 7x5 photo.png before each test. Inputs lie in the `files` subfolder, so that an exact
    // listing of it shows results and leftovers without the font configuration or the converter
    // cache beside it. Environment changes are made in the test process and reach the program by
    // inheritance, so a ScopedEnv has to be alive when run_binary is called.
    void SetUp() override {
        fs::create_directory(dir / "files");
        codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 7, 5);
        ASSERT_TRUE(codec::save_picture(picture, file("photo.png"), codec::PictureFormat::Png, 90));
    }
    std::string file(std::string_view name) const { return (dir / "files" / name).string(); }
    // The tests compare this list as a whole and expect ascending names: "photo 2.jpg" comes
    // before "photo.jpg" because a space sorts below a dot.
    std::vector<std::string> files() const { return names_in(dir / "files"); }

    // Must stay declared before `home`, whose initializer reads its path; members are built in
    // this order and destroyed in reverse, so HOME is given up before the folder.
    TempDir dir;
    ScopedEnv home{"HOME", dir.path().string()};
};

TEST_F(ConvertCommand, PrintsTheMadePathAndNeverOverwrites) {
    const Outcome first = run_binary({"convert", file("photo.png"), "--to", "jpg"});
    EXPECT_EQ(first.status, 0) << first;
    EXPECT_EQ(first.out, file("photo.jpg") + "\n");
    // Standard output holds the path alone; progress goes to standard error.
    EXPECT_EQ(first.err, "[1/1] " + file("photo.png") + " -> " + file("photo.jpg") + "\n");

    // `jpeg` makes the same .jpg extension as `jpg`, so the name collides with the first result
    // and gets " 2".
    const Outcome second = run_binary({"convert", file("photo.png"), "--to", "jpeg"});
    EXPECT_EQ(second.status, 0) << second;
    EXPECT_EQ(second.out, file("photo 2.jpg") + "\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"photo 2.jpg", "photo.jpg", "photo.png"}));
    auto decoded = codec::decode_picture(file("photo 2.jpg"));
    ASSERT_TRUE(decoded);
    // Decoding shows that the content is JPEG, not just the name.
    EXPECT_EQ(decoded->source_format, codec::PictureFormat::Jpeg);
}

TEST_F(ConvertCommand, AFailedConversionLeavesNoFileAndNoTemporary) {
    testing::write_file(file("broken.png"), "this is not a picture");
    const Outcome o = run_binary({"convert", file("broken.png"), "--to", "bmp"});
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err.starts_with("[1/1] " + file("broken.png") + ": Quintavel failed: not an image")) << o.err;
    // Only the start and the end of the error text are fixed; what the decoder adds between them
    // is left open.
    EXPECT_TRUE(o.err.ends_with("\nMade 0 files; 1 could not be made.\n")) << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"broken.png", "photo.png"}));
}

// Work done in-process fails in the engine's words, "Quintavel failed: " and the converter's
// message, whichever converter it was; no result and no temporary file is left.
TEST_F(ConvertCommand, InProcessFailuresNameTheProduct) {
    // fontconfig reads a configuration without font folders, so no font is found for the PDF.
    testing::write_file(dir / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    // Stays set until the test ends, so the runs below inherit it.
    ScopedEnv fonts{"FONTCONFIG_FILE", (dir / "fonts.conf").string()};
    testing::write_file(file("notes.md"), "# Notes\n\nSome text.\n");
    testing::write_file(file("broken.png"), "this is not a picture");
    testing::write_file(file("empty.srt"), "");
    // 70,000 commas make 70,001 columns, far above the 16,384 an XLSX sheet can hold.
    testing::write_file(file("wide.csv"), "x" + std::string(70000, ',') + "\n");
    struct Case {
        const char* input;
        const char* to;
        const char* message;
    };
    const Case cases[] = {
        {"notes.md", "pdf", "Quintavel failed: no system font found to lay out the PDF"},
        {"broken.png", "bmp", "Quintavel failed: not an image"},
        {"empty.srt", "vtt", "Quintavel failed: no subtitles found in this file"},
        {"wide.csv", "xlsx", "Quintavel failed: too many columns for XLSX"},
    };
    // Taken after the inputs are written and before the first run, so that the comparison at the
    // end covers the runs of the loop and the JSON run together.
    const std::vector<std::string> before = files();
    for (const Case& c : cases) {
        const Outcome o = run_binary({"convert", file(c.input), "--to", c.to});
        EXPECT_EQ(o.status, 1) << o;
        EXPECT_TRUE(o.err.starts_with("[1/1] " + file(c.input) + ": " + c.message)) << o.err;
        EXPECT_TRUE(o.err.ends_with("\nMade 0 files; 1 could not be made.\n")) << o.err;
    }
    // The JSON report carries the same text.
    const Outcome json = run_binary({"convert", file("empty.srt"), "--to", "txt", "--json"});
    EXPECT_EQ(json.status, 1) << json;
    // With exceptions turned off, unreadable output gives a discarded value, and the next check
    // can print it instead of the test ending in a throw.
    const auto report = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_FALSE(report.is_discarded()) << json.out;
    EXPECT_EQ(report["results"][0]["error"], "Quintavel failed: no subtitles found in this file");
    EXPECT_EQ(files(), before);
}

// Splitting a PDF without Ghostscript is in-process alone: its failure is the product's.
TEST_F(ConvertCommand, InProcessPdfSplitFailureNamesTheProduct) {
    tools::ToolSearch search = tools::current_tool_search();
    // Searches as the child will with PATH changed. If Ghostscript is found even so, the
    // in-process path cannot be forced, and the test is skipped.
    search.path_variable = "/nonexistent";
    if (tools::find_tool_in(platform::ToolKind::Ghostscript, search))
        GTEST_SKIP() << "Ghostscript lies in a folder searched besides PATH";
    testing::write_file(file("broken.pdf"), "%PDF-1.4\nnot really a PDF\n");
    // The program itself still starts, since run_program uses execv, which does not search PATH.
    ScopedEnv path{"PATH", "/nonexistent"};
    const Outcome o = run_binary({"run", "tool.split_pdf", file("broken.pdf")});
    EXPECT_EQ(o.status, 1) << o;
    // The path comes twice: first from the progress line, then from the failure message itself.
    EXPECT_TRUE(o.err.starts_with("[1/1] " + file("broken.pdf") + ": Quintavel failed: " + file("broken.pdf") + ": "))
        << o.err;
    EXPECT_EQ(files(), (std::vector<std::string>{"broken.pdf", "photo.png"}));
}

TEST_F(ConvertCommand, WithoutFfmpegAVideoFailsAsAMissingConverter) {
    tools::ToolSearch search = tools::current_tool_search();
    search.path_variable = "/nonexistent";
    if (tools::find_tool_in(platform::ToolKind::Ffmpeg, search))
        GTEST_SKIP() << "FFmpeg lies in a folder searched besides PATH";
    testing::write_file(file("clip.mov"), "never read");
    ScopedEnv path{"PATH", "/nonexistent"};

    const Outcome o = run_binary({"convert", file("clip.mov"), "--to", "mp4"});
    // Status 4 sets a missing converter apart from a failed conversion, which gives 1.
    EXPECT_EQ(o.status, 4) << o;
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "[1/1] " + file("clip.mov") + ": video to mp4 needs FFmpeg, which was not found\n" +
                         "Made 0 files; 1 could not be made.\n");

    // A picture beside it is still made; every failure being a missing converter, the status
    // stays 4.
    const Outcome mixed = run_binary({"-q", "convert", file("clip.mov"), file("photo.png"), "--to", "gif"});
    EXPECT_EQ(mixed.status, 4) << mixed;
    EXPECT_EQ(mixed.out, file("photo.gif") + "\n");
    // `-q` silences the failure line and the summary as well as the progress; the status still
    // tells that a file failed.
    EXPECT_EQ(mixed.err, "");
    EXPECT_EQ(files(), (std::vector<std::string>{"clip.mov", "photo.gif", "photo.png"}));
}

TEST_F(ConvertCommand, RunTakesAnOperationId) {
    const Outcome o = run_binary({"run", "tool.rotate_cw", file("photo.png")});
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, file("photo (rotated).png") + "\n");
    auto decoded = codec::decode_picture(file("photo (rotated).png"));
    ASSERT_TRUE(decoded);
    // A quarter turn of the 7x5 picture makes it 5 wide, so the pixels were turned and not just
    // copied.
    EXPECT_EQ(decoded->picture.width, 5u);

    const Outcome same = run_binary({"run", "img.png", file("photo.png")});
    EXPECT_NE(same.status, 0) << same;
    EXPECT_EQ(same.out, "");

    // Operation ids are matched with their case, and an unknown one is a usage error with status
    // 2.
    EXPECT_EQ(run_binary({"run", "IMG.PNG", file("photo.png")}),
              test::usage_outcome("no operation `IMG.PNG`; `quintavel-cli ops` lists them"));
}

TEST_F(ConvertCommand, SeveralFilesIntoAnOutputFolderWithTheJsonReport) {
    ASSERT_TRUE(fs::copy_file(file("photo.png"), file("second.png")));
    const std::string out = (dir / "made" / "deeper").string();
    // photo.png is given twice but made once, hence `made` is 2 for three arguments. Neither
    // `made` nor `deeper` exists yet; the program creates both.
    const Outcome o = run_binary({"--json", "convert", file("photo.png"), file("second.png"), file("photo.png"),
                                  "--to", "tiff", "-o", out});
    EXPECT_EQ(o.status, 0) << o;
    const nlohmann::json expected = {
        {"command", "convert"},
        {"failed", 0},
        {"made", 2},
        {"results",
         {{{"input", file("photo.png")}, {"output", out + "/photo.tiff"}},
          {{"input", file("second.png")}, {"output", out + "/second.tiff"}}}},
        {"to", "tiff"},
    };
    // The whole report is compared, so an added key fails here too.
    EXPECT_EQ(nlohmann::json::parse(o.out), expected) << o.out;
    EXPECT_TRUE(o.err.ends_with("Made 2 files.\n")) << o.err;
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"photo.tiff", "second.tiff"}));
}

TEST_F(ConvertCommand, RefusalsOfTheTargetCarryTheirReason) {
    const Outcome same = run_binary({"--json", "convert", file("photo.png"), "--to", "png"});
    // A refused target is a failure of that file: status 1 and an entry in the report with its
    // reason.
    EXPECT_EQ(same.status, 1) << same;
    const auto report = nlohmann::json::parse(same.out);
    EXPECT_EQ(report["results"][0],
              (nlohmann::json{{"error", "it is already png"}, {"input", file("photo.png")}, {"reason", "unsupported"}}));
    EXPECT_EQ(report["failed"], 1);
    EXPECT_EQ(report["made"], 0);

    const Outcome missing = run_binary({"convert", file("nothere.png"), "--to", "jpg"});
    // A missing input stops the command as a whole: status 3, the program's prefix, and neither a
    // progress line nor a summary.
    EXPECT_EQ(missing.status, 3) << missing;
    EXPECT_EQ(missing.err, "quintavel-cli: " + file("nothere.png") + ": no such file\n");
}

}  // namespace
}  // namespace quintavel::cli
