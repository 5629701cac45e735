// The MCP tool of image_annotate draws text: the server hands the edit the system's fonts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mcp_tools.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/fonts.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::OwnHome;

class McpAnnotateTest : public ::testing::Test, protected OwnHome {};

TEST_F(McpAnnotateTest, TextMarksAreDrawnWithTheSystemFont) {
    if (platform::annotation_fonts().empty()) GTEST_SKIP() << "no font on this computer";
    codec::RgbaPicture white{200, 80, std::vector<std::uint8_t>(200 * 80 * 4, 255)};
    const fs::path picture = dir / "note.png";
    ASSERT_TRUE(codec::save_picture(codec::from_rgba8(white), picture, codec::PictureFormat::Png, 92));

    const ToolJson arguments = ToolJson::parse(R"({"files": [")" + picture.string() + R"("], "marks": [
        {"shape": "text", "at": [10, 10], "text": "Hello", "size": 40, "color": "#000000"},
        {"shape": "number", "at": [170, 40], "n": 3, "size": 20, "color": "#2563eb"}]})");
    auto outcome = call_tool("image_annotate", arguments, false);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const fs::path made = (*outcome)["outputs"][0].get<std::string>();
    EXPECT_EQ(made, dir / "note (annotated).png");
    auto decoded = codec::decode_picture(made);
    ASSERT_TRUE(decoded);
    const codec::RgbaPicture drawn = codec::to_rgba8(decoded->picture);
    std::size_t dark = 0;
    for (std::uint32_t y = 0; y < 80; ++y)
        for (std::uint32_t x = 0; x < 140; ++x) dark += drawn.pixels[(std::size_t{y} * 200 + x) * 4] < 100;
    EXPECT_GT(dark, 300u);  // the word's glyphs
}

}  // namespace
}  // namespace quintavel::cli
