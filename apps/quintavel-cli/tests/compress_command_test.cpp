// `compress` on pictures from the command line and over MCP: names, sizes, the over-target
// warning and its JSON, and the refused pair of targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/compress.hpp"
#include "quintavel/ops/compress_target.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

#include "cli_run.hpp"
#include "mcp_tools.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quintavel::testing::TempDir;

// Checks `compress` on PNG files in a scratch folder, in-process through test::run and as the MCP
// tool through call_tool. Noise from noisy goes through png to disk, the path goes to the command,
// and the tests compare status, printed paths, warnings and the files made. Each test has its own
// folder; inside a test the runs can build on each other, since an output name that is taken gets
// a number.
codec::Picture noisy(std::uint32_t width, std::uint32_t height, bool transparent) {
    codec::Picture p = codec::make_picture(codec::PixelLayout::Rgba8, width, height);
    // The fixed seed gives the same noise on each run.
    std::uint32_t seed = 99;
    for (std::size_t i = 0; i < p.samples.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Each fourth sample is alpha and stays opaque. The colours take the top byte of the seed,
        // because the low bits of this kind of generator repeat in short cycles.
        p.samples[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(seed >> 24);
    }
    // The alpha of the first pixel: one nearly clear pixel is enough to keep the result a PNG, as
    // JPEG has no alpha.
    if (transparent) p.samples[3] = 10;
    return p;
}

fs::path png(const fs::path& path, std::uint32_t width, std::uint32_t height, bool transparent = false) {
    // EXPECT and not ASSERT, which needs a void function; after a failed save the path is still
    // returned.
    EXPECT_TRUE(codec::save_picture(noisy(width, height, transparent), path, codec::PictureFormat::Png, 0));
    return path;
}

TEST(CompressCommand, NamesAndHalfSize) {
    TempDir dir;
    const std::string shot = png(dir / "shot.png", 40, 30).string();
    const std::string clear = png(dir / "clear.png", 40, 30, true).string();
    const std::string big = png(dir / "big.png", 1001, 500).string();
    test::Outcome o = test::run({"compress", shot, clear});
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_TRUE(fs::exists(dir / "shot (compressed).jpg"));
    EXPECT_TRUE(fs::exists(dir / "clear (compressed).png"));
    o = test::run({"compress", "--half", big});
    EXPECT_EQ(o.out, (dir / "big (compressed).jpg").string() + "\n");
    // Half of 1001 is 500.5, which becomes 501; half of 500 is 250.
    EXPECT_EQ(*codec::read_picture_size(dir / "big (compressed).jpg"), (std::pair<std::uint32_t, std::uint32_t>{501, 250}));
}

TEST(CompressCommand, OverTheTargetIsKeptWithAWarning) {
    TempDir dir;
    const std::string tiny = png(dir / "tiny.png", 30, 30).string();
    test::Outcome o = test::run({"compress", "--json", "--target", "0.0001MB", tiny});
    EXPECT_EQ(o.status, 0) << o;
    const fs::path made = dir / "tiny (compressed).jpg";
    // file_size throws for a missing file, so the test stops here if nothing was made.
    ASSERT_TRUE(fs::exists(made));
    // 0.0001 MB at 1,000,000 bytes to the MB is 100 bytes. The other number is read from the
    // result, so the test does not depend on the exact size the encoder reaches.
    const ops::OverTarget over{fs::file_size(made), 100};
    EXPECT_TRUE(o.err.ends_with("\nquintavel-cli: warning: " + made.string() + " is " + ops::over_target_text(over) +
                                "; the file was kept\n"))
        << o.err;
    json report = json::parse(o.out);
    EXPECT_EQ(report["results"][0]["over_target"], (json{{"bytes", over.bytes}, {"target_bytes", 100}}));
}

// A flat PNG that no JPEG beats: the result is a copy of it, and the warning reaches the command
// line (text and JSON) and the MCP answer.
TEST(CompressCommand, ACopyOfTheInputIsReportedAsAlreadyCompressed) {
    TempDir dir;
    const fs::path flat = dir / "flat.png";
    ASSERT_TRUE(quintavel::testing::magick(
        {"-size", "300x200", "xc:white", "-fill", "blue", "-draw", "rectangle 20,20 120,120", flat.string()}));
    const std::string warning(engine::ALREADY_COMPRESSED_WARNING);

    test::Outcome o = test::run({"compress", flat.string()});
    EXPECT_EQ(o.status, 0) << o;
    const fs::path first = dir / "flat (compressed).png";
    EXPECT_EQ(o.out, first.string() + "\n");
    EXPECT_EQ(quintavel::testing::read_file(first), quintavel::testing::read_file(flat));
    EXPECT_NE(o.err.find("quintavel-cli: warning: " + first.string() + ": " + warning + "\n"), std::string::npos) << o.err;

    // The first result is still there, so this run's name gets " 2" and the MCP run's gets " 3";
    // the order of the three runs matters.
    o = test::run({"compress", "--json", "--target", "50%", flat.string()});
    EXPECT_EQ(o.status, 0) << o;
    json report = json::parse(o.out);
    const fs::path second = dir / "flat (compressed) 2.png";
    EXPECT_EQ(report["results"][0]["output"], second.string());
    EXPECT_EQ(report["results"][0]["warnings"], json::array({warning}));
    // A copy is 100% of the input, so it misses the 50% target too.
    EXPECT_EQ(report["results"][0]["over_target"]["bytes"], fs::file_size(flat));

    auto answer = call_tool("compress", ToolJson{{"files", {flat.string()}}}, false);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const fs::path third = dir / "flat (compressed) 3.png";
    EXPECT_EQ((*answer)["warnings"], (json::array({json{{"file", third.string()}, {"warning", warning}}})))
        << answer->dump();
}

TEST(CompressCommand, McpToolRefusesBothTargets) {
    TempDir dir;
    const std::string shot = png(dir / "shot.png", 20, 20).string();
    auto answer = call_tool("compress", ToolJson{{"files", {shot}}, {"target_percent", 50}, {"target_mb", 2}}, false);
    // The refusal may come as an answer or as an error; its text is looked for in either.
    const std::string text = answer ? answer->dump() : answer.error();
    EXPECT_NE(text.find("`target_mb`: give `target_percent` or `target_mb`, not both"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "shot (compressed).jpg"));
}

}  // namespace
}  // namespace quintavel::cli
