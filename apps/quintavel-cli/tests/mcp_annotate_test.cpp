// The MCP tool of image_annotate draws text: the server hands the edit the system's fonts. A
// failure names the path that is at fault: the settings' output folder, a frame's or a mark's
// picture, never the input whose result could not be made.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mcp_tools.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/fonts.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::OwnHome;

// OwnHome supplies `dir` and a separate home for each test, so the settings file written below is
// not the user's own.
class McpAnnotateTest : public ::testing::Test, protected OwnHome {};

TEST_F(McpAnnotateTest, TextMarksAreDrawnWithTheSystemFont) {
    if (platform::annotation_fonts().empty()) GTEST_SKIP() << "no font on this computer";
    // Four bytes of 255 for each of the 200 * 80 pixels make an opaque white picture, so anything
    // dark in the result comes from the marks.
    codec::RgbaPicture white{200, 80, std::vector<std::uint8_t>(200 * 80 * 4, 255)};
    const fs::path picture = dir / "note.png";
    ASSERT_TRUE(codec::save_picture(codec::from_rgba8(white), picture, codec::PictureFormat::Png, 92));

    const ToolJson arguments = ToolJson::parse(R"({"files": [")" + picture.string() + R"("], "marks": [
        {"shape": "text", "at": [10, 10], "text": "Hello", "size": 40, "color": "#000000"},
        {"shape": "number", "at": [170, 40], "n": 3, "size": 20, "color": "#2563eb"}]})");
    auto outcome = call_tool("image_annotate", arguments, false);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    // The path the tool reports is the one decoded below, so a right name without a readable
    // picture behind it fails too.
    const fs::path made = (*outcome)["outputs"][0].get<std::string>();
    EXPECT_EQ(made, dir / "note (annotated).png");
    auto decoded = codec::decode_picture(made);
    ASSERT_TRUE(decoded);
    const codec::RgbaPicture drawn = codec::to_rgba8(decoded->picture);
    // Counts pixels by their red byte, found at (y * 200 + x) * 4. The columns stop at 140 because
    // the number mark at x = 170 is blue with a red value of 0x25 = 37, which would count as dark
    // as well.
    std::size_t dark = 0;
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 140; ++x) dark += drawn.pixels[(std::size_t{y} * 200 + x) * 4] < 100;
    EXPECT_GT(dark, 300u);  // the word's glyphs
}

TEST_F(McpAnnotateTest, FailuresNameThePathThatIsMissing) {
    codec::RgbaPicture white{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 255)};
    const fs::path input = dir / "p3.png";
    ASSERT_TRUE(codec::save_picture(codec::from_rgba8(white), input, codec::PictureFormat::Png, 92));
    const std::string p3 = input.string();
    const fs::path out = dir / "out";
    // The output folder exists, so in the first group of cases only the picture can be at fault.
    fs::create_directories(out);
    // Stops right after the `image` key; each case adds the value and the closing brace.
    const std::string frame_args = R"({"files": [")" + p3 + R"("], "output_dir": ")" + out.string() + R"(", "image": )";
    // The arrow in front is valid. It makes the faulty picture the second mark, which shows that
    // the error counts marks from 1.
    const std::string mark_args = R"({"files": [")" + p3 + R"("], "output_dir": ")" + out.string() +
                                  R"(", "marks": [{"shape": "arrow", "from": [1, 1], "to": [5, 5]}, {"shape": "picture", "a": [0, 0], "b": [8, 8], "path": )";
    const std::string absent = (dir / "absent.png").string();
    // A folder named like a picture exists but cannot be read as one, so it must get another
    // message than a missing file.
    fs::create_directories(dir / "folder.png");
    struct Case {
        const char* tool;
        std::string arguments;
        std::string error;
    };
    // A bare name such as `bg.png` adds the advice to give the full path; a full path that leads
    // nowhere gets the same error without it.
    const std::vector<Case> cases = {
        {"image_frame", frame_args + R"("bg.png"})",
         "`image_frame` made nothing. " + p3 + ": `image`: the frame's picture `bg.png` does not exist; give its full path"},
        {"image_frame", frame_args + "\"" + absent + "\"}",
         "`image_frame` made nothing. " + p3 + ": `image`: the frame's picture `" + absent + "` does not exist"},
        {"image_frame", frame_args + "\"" + (dir / "folder.png").string() + "\"}",
         "`image_frame` made nothing. " + p3 + ": `image`: the frame's picture `" + (dir / "folder.png").string() +
             "` cannot be read: *"},
        {"image_annotate", mark_args + R"("bg.png"}]})",
         "`image_annotate` made nothing. " + p3 + ": `marks`: the picture of mark 2 `bg.png` does not exist; give its full path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto outcome = call_tool(c.tool, ToolJson::parse(c.arguments), false);
        ASSERT_FALSE(outcome.has_value());
        // A star at the end of an expected text means that only the part before it is compared,
        // which leaves the reason for the failed read open.
        if (c.error.ends_with('*')) {
            EXPECT_TRUE(outcome.error().starts_with(c.error.substr(0, c.error.size() - 1))) << outcome.error();
        } else {
            EXPECT_EQ(outcome.error(), c.error);
        }
    }
    // None of the failed calls may leave a file behind, not even a partial one.
    EXPECT_TRUE(fs::is_empty(out));

    // The settings send results to a folder that is not there: every tool that makes files says
    // so, naming the folder, for each input.
    const auto settings = platform::settings_path();
    ASSERT_TRUE(settings);
    fs::create_directories(settings->parent_path());
    const std::string gone = (dir / "gone" / "Results").string();
    // The unnamed stream is destroyed at the end of this statement, so the settings are closed and
    // on disk before a tool reads them.
    std::ofstream(*settings) << "[output]\nlocation = \"folder\"\nfolder = \"" << gone << "\"\n";
    const std::string missing = "the output folder " + gone + " set in the settings does not exist";
    const std::string files = R"({"files": [")" + p3 + R"("])";
    // No case passes `output_dir`, so the settings decide. Tools that work input by input put the
    // input's path before the reason, while the collage, one result from all inputs, names none.
    // `extract` gets a PNG and still reports the folder, so that check comes before any complaint
    // about the archive.
    const std::vector<Case> folder_cases = {
        {"convert", files + R"(, "to": "jpg"})", "`convert` made nothing. " + p3 + ": " + missing},
        {"run_operation", files + R"(, "operation": "tool.rotate_cw"})", "`tool.rotate_cw` made nothing. " + p3 + ": " + missing},
        {"image_frame", files + "}", "`image_frame` made nothing. " + p3 + ": " + missing},
        {"image_collage", files + "}", "`image_collage` made nothing. " + missing},
        {"zip", files + "}", missing},
        {"extract", files + "}", "`extract` made nothing. " + p3 + ": " + missing},
    };
    for (const Case& c : folder_cases) {
        SCOPED_TRACE(c.tool);
        auto outcome = call_tool(c.tool, ToolJson::parse(c.arguments), false);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), c.error);
    }
    // The missing folder is reported and not created, and neither is its parent.
    EXPECT_FALSE(fs::exists(dir / "gone"));

    // A file where the folder should be is no folder; `output_dir` still wins over the settings.
    quintavel::testing::write_file(dir / "gone", "");
    // Opening the file for writing empties it first, so this setting replaces the earlier one.
    std::ofstream(*settings) << "[output]\nlocation = \"folder\"\nfolder = \"" << (dir / "gone").string() << "\"\n";
    auto not_folder = call_tool("image_frame", ToolJson::parse(files + "}"), false);
    ASSERT_FALSE(not_folder.has_value());
    EXPECT_EQ(not_folder.error(), "`image_frame` made nothing. " + p3 + ": the output folder " + (dir / "gone").string() +
                                      " set in the settings is not a folder");
    auto elsewhere = call_tool("image_frame", ToolJson::parse(files + R"(, "output_dir": ")" + out.string() + "\"}"), false);
    ASSERT_TRUE(elsewhere.has_value()) << elsewhere.error();
}

}  // namespace
}  // namespace quintavel::cli
