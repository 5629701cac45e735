// `inspect`, `tools` and `notices`: their JSON and text forms, and the MCP inspect tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

#include "cli_run.hpp"
#include "mcp_tools.hpp"
#include "reports.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quintavel::testing::TempDir;

TEST(InspectReport, JsonAndTextOfEveryKindOfAnswer) {
    TempDir dir;
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, 4032, 3024), dir / "photo.png",
                                    codec::PictureFormat::Png, 0));
    testing::write_pdf(dir / "one.pdf", testing::simple_pdf({{"[0 0 612 792]", "/Rotate 270"}}));
    testing::write_pdf(dir / "two.pdf", testing::letter_pdf(2));
    testing::write_pdf(dir / "locked.pdf", testing::encrypt_pdf(testing::letter_pdf(1), "pw", "pw"));
    const std::vector<fs::path> paths = {dir / "photo.png", dir / "one.pdf", dir / "two.pdf", dir / "locked.pdf"};
    std::vector<json> files = gather_facts(paths, tools::Converters{});
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[1], (json{{"bytes", fs::file_size(dir / "one.pdf")},
                              {"file", (dir / "one.pdf").string()},
                              {"kind", "pdf"},
                              {"page_sizes", json::array({json::array({792.0, 612.0})})},
                              {"pages", 1}}));
    EXPECT_EQ(files[3], (json{{"error", (dir / "locked.pdf").string() + ": the PDF is password-protected"},
                              {"file", (dir / "locked.pdf").string()}}));

    // Facts made by hand for what the machine here cannot make (duration, fields).
    ops::FileFacts sound;
    sound.kind = "audio";
    sound.bytes = 1234;
    sound.duration = 90.5;
    sound.has_audio = true;
    sound.fields = {{"track1-audio/title", "Song", true}, {"exif/Model", "Cam", false}, {"exif/Model#2", "B", false}};
    json song = inspect_json(sound);
    EXPECT_EQ(song["fields"][1], (json{{"editable", false}, {"name", "exif/Model"}, {"value", "Cam"}}));
    EXPECT_FALSE(song.contains("size"));
    song["file"] = "song.m4a";
    ops::FileFacts empty_video;
    empty_video.kind = "video";
    empty_video.bytes = 7;
    json video = inspect_json(empty_video);
    EXPECT_EQ(video, (json{{"bytes", 7}, {"kind", "video"}}));
    video["file"] = "clip.mp4";
    files.push_back(song);
    files.push_back(video);

    const json answer{{"files", files}};
    const std::string d = dir.path().string();
    EXPECT_EQ(inspect_report_text(answer),
              d + "/photo.png: image, " + std::to_string(fs::file_size(dir / "photo.png")) + " bytes, 4032x3024 px\n" +
                  d + "/one.pdf: pdf, " + std::to_string(fs::file_size(dir / "one.pdf")) + " bytes, 1 page\n" + d +
                  "/two.pdf: pdf, " + std::to_string(fs::file_size(dir / "two.pdf")) + " bytes, 2 pages\n" + d +
                  "/locked.pdf: error: " + d + "/locked.pdf: the PDF is password-protected\n"
                  "song.m4a: audio, 1234 bytes, 90.50 s\n"
                  "    track1-audio/title = Song\n"
                  "    exif/Model = Cam (remove only)\n"
                  "    exif/Model#2 = B (remove only)\n"
                  "clip.mp4: video, 7 bytes\n");
}

TEST(InspectReport, CommandLineAndMcpTool) {
    TempDir dir;
    testing::write_pdf(dir / "a.pdf", testing::letter_pdf(1));
    testing::write_file(dir / "clip.mp4", "not a video");
    testing::ScopedEnv path("PATH", (dir / "nothing").string());
    test::Outcome o = test::run({"inspect", "--json", (dir / "a.pdf").string(), (dir / "clip.mp4").string()});
    EXPECT_EQ(o.status, 0) << o;
    json answer = json::parse(o.out);
    ASSERT_EQ(answer["files"].size(), 2u);
    EXPECT_EQ(answer["files"][0]["pages"], 1);
    // A video without FFmpeg: its kind and size only, and no failure.
    EXPECT_EQ(answer["files"][1], (json{{"bytes", 11}, {"file", (dir / "clip.mp4").string()}, {"kind", "video"}}));

    test::Outcome text = test::run({"inspect", (dir / "a.pdf").string()});
    EXPECT_EQ(text.out, (dir / "a.pdf").string() + ": pdf, " + std::to_string(fs::file_size(dir / "a.pdf")) +
                            " bytes, 1 page\n");

    auto tool = call_tool("inspect", ToolJson{{"files", {(dir / "a.pdf").string(), (dir / "clip.mp4").string()}}}, false);
    ASSERT_TRUE(tool) << tool.error();
    EXPECT_EQ(*tool, answer);
}

TEST(ToolsReport, FoundAndMissingPrograms) {
    tools::Converters found;
    found.ffmpeg = "/opt/ff/ffmpeg";
    found.gs = "/usr/bin/gs";
    found.capabilities = {"libx264", "filter:subtitles"};
    EXPECT_EQ(tools_report_text(tools_report(found)),
              "FFmpeg       /opt/ff/ffmpeg\n"
              "             with libass: draws subtitles (`video subtitles`)\n"
              "Ghostscript  /usr/bin/gs\n"
              "LibreOffice  not found (needed for old .doc and .ppt files, presentations to formats other than PDF)\n"
              "Built in:    pictures, documents, spreadsheets, Word, Excel and PowerPoint files to PDF, subtitles, "
              "PDF merge and split, archives\n");
    found.capabilities = {"libx264"};
    EXPECT_EQ(tools_report(found)["tools"][0]["libass"], false);
    EXPECT_NE(tools_report_text(tools_report(found)).find("             no libass: cannot draw subtitles (`video subtitles`)\n"),
              std::string::npos);

    const tools::Converters none;
    const json report = tools_report(none);
    EXPECT_EQ(report["tools"][0], (json{{"found", false},
                                        {"name", "FFmpeg"},
                                        {"path", nullptr},
                                        {"used_for", "video, sound, WebP and AVIF pictures, rotating"}}));
    EXPECT_EQ(tools_report_text(report).substr(0, 85),
              "FFmpeg       not found (needed for video, sound, WebP and AVIF pictures, rotating)\nGh");

    // The command with nothing on PATH.
    TempDir dir;
    testing::ScopedEnv path("PATH", dir.path().string());
    test::Outcome o = test::run({"tools", "--json"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(json::parse(o.out)["tools"][0]["found"], false);
}

TEST(Notices, StoredDocumentThenTheFfmpegLicenceFiles) {
    const std::string_view stored = stored_notices();
    ASSERT_TRUE(stored.starts_with("Quintavel: open-source notices\n"));
    EXPECT_NE(stored.find("\n" + std::string(80, '=') + "\n1. "), std::string::npos);
    EXPECT_NE(stored.find("\n" + std::string(80, '-') + "\n"), std::string::npos);
    EXPECT_NE(stored.find("Used by:\n"), std::string::npos);
    EXPECT_EQ(notices_text_for(std::nullopt), stored);

    TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin / "tools");
    fs::create_directories(dir / "Resources");
    EXPECT_EQ(notices_text_for(bin), stored);
    testing::write_file(dir / "Resources" / "ffmpeg-LICENSE.txt", "resources copy");
    const std::string rule(80, '=');
    EXPECT_EQ(notices_text_for(bin), std::string(stored) + "\n\n" + rule + "\nffmpeg-LICENSE.txt\n" + rule + "\n\nresources copy");
    testing::write_file(bin / "tools" / "ffmpeg-LICENSE.txt", "tools copy");
    testing::write_file(bin / "tools" / "ffmpeg-SOURCES.txt", std::string("\xFF\xFE not text", 11));
    testing::write_file(dir / "Resources" / "ffmpeg-SOURCES.txt", "sources");
    EXPECT_EQ(notices_text_for(bin), std::string(stored) + "\n\n" + rule + "\nffmpeg-LICENSE.txt\n" + rule +
                                         "\n\ntools copy\n\n" + rule + "\nffmpeg-SOURCES.txt\n" + rule + "\n\nsources");
}

#ifdef QUINTAVEL_CLI_BINARY
TEST(Notices, TheProgramPrintsThemWithTheLicenceBesideIt) {
    TempDir dir;
    fs::create_directories(dir / "tools");
    fs::copy_file(QUINTAVEL_CLI_BINARY, dir / "quintavel-cli");
    testing::write_file(dir / "tools" / "ffmpeg-LICENSE.txt", "FFmpeg licence text\n");
    const std::string rule(80, '=');
    platform::Command command{dir / "quintavel-cli", {"notices"}, platform::Stdio::Null, platform::Stdio::Piped,
                          platform::Stdio::Piped};
    auto ran = platform::run_to_end(command);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(ran->status.success());
    const std::string& out = ran->stdout_bytes;
    EXPECT_TRUE(out.ends_with(rule + "\nffmpeg-LICENSE.txt\n" + rule + "\n\nFFmpeg licence text\n")) << out.substr(0, 200);
    EXPECT_EQ(out.size(), stored_notices().size() + 2 + 81 + 19 + 81 + 1 + 20);
}
#endif

}  // namespace
}  // namespace quintavel::cli
