// The run report: its JSON form byte for byte, shown paths, result and summary lines and the
// exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "json_out.hpp"
#include "quintavel/testing.hpp"
#include "report.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;

FileResult made(const char* input, const char* output) { return FileResult{input, engine::MadeFile{output, {}}}; }
FileResult failed(const char* input, FailureReason reason, const char* message) {
    return FileResult{input, std::unexpected(job_error(reason, message))};
}

TEST(RunReport, OneMadePictureHasOnlyInputAndOutput) {
    RunReport report;
    report.command = "convert";
    report.to = "jpg";
    report.results.push_back(made("./photo.png", "./photo.jpg"));
    EXPECT_EQ(json_text(run_report_json(report)),
              "{\n"
              "  \"command\": \"convert\",\n"
              "  \"failed\": 0,\n"
              "  \"made\": 1,\n"
              "  \"results\": [\n"
              "    {\n"
              "      \"input\": \"./photo.png\",\n"
              "      \"output\": \"photo.jpg\"\n"
              "    }\n"
              "  ],\n"
              "  \"to\": \"jpg\"\n"
              "}\n");
}

TEST(RunReport, EveryOptionalMember) {
    RunReport report;
    report.command = "run";
    report.operation = "edit.compress";
    report.results.push_back(made("big.png", "big (compressed).png"));
    report.results.push_back(failed("clip.mp4", FailureReason::missing_converter, "this needs FFmpeg, which was not found"));
    report.results.push_back(made("notes.docx", "notes.pdf"));
    report.notes.push_back(ResultNotes{{}, ops::OverTarget{2500000, 2000000}});
    report.notes.push_back(ResultNotes{});
    report.notes.push_back(ResultNotes{{"some text needs a font that is missing", "2 parts were left out"}, {}});
    EXPECT_EQ(json_text(run_report_json(report)),
              "{\n"
              "  \"command\": \"run\",\n"
              "  \"failed\": 1,\n"
              "  \"made\": 2,\n"
              "  \"operation\": \"edit.compress\",\n"
              "  \"results\": [\n"
              "    {\n"
              "      \"input\": \"big.png\",\n"
              "      \"output\": \"big (compressed).png\",\n"
              "      \"over_target\": {\n"
              "        \"bytes\": 2500000,\n"
              "        \"target_bytes\": 2000000\n"
              "      }\n"
              "    },\n"
              "    {\n"
              "      \"error\": \"this needs FFmpeg, which was not found\",\n"
              "      \"input\": \"clip.mp4\",\n"
              "      \"reason\": \"missing_converter\"\n"
              "    },\n"
              "    {\n"
              "      \"input\": \"notes.docx\",\n"
              "      \"output\": \"notes.pdf\",\n"
              "      \"warnings\": [\n"
              "        \"some text needs a font that is missing\",\n"
              "        \"2 parts were left out\"\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}\n");
}

TEST(RunReport, EmptyRun) {
    RunReport report;
    report.command = "strip";
    EXPECT_EQ(json_text(run_report_json(report)),
              "{\n  \"command\": \"strip\",\n  \"failed\": 0,\n  \"made\": 0,\n  \"results\": []\n}\n");
}

TEST(DisplayPathValue, DropsOnlyALeadingDotComponent) {
    EXPECT_EQ(display_path_value("./shots/a.png"), "shots/a.png");
    EXPECT_EQ(display_path_value("../a.png"), "../a.png");
    EXPECT_EQ(display_path_value("/tmp/a.png"), "/tmp/a.png");
    EXPECT_EQ(display_path_value("."), "");
    EXPECT_EQ(display_path_value(".hidden/a.png"), ".hidden/a.png");
    EXPECT_EQ(display_path_value(fs::path(std::string("bad\xff.png"))), "bad\xEF\xBF\xBD.png");
}

TEST(ResultLines, MadeAndFailed) {
    EXPECT_EQ(result_line_text(made("./a.png", "./a.jpg")), "./a.png -> a.jpg");
    EXPECT_EQ(result_line_text(failed("b.png", FailureReason::failed, "it broke")), "b.png: it broke");
}

TEST(TerminalText, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"plain name.png", "plain name.png"},
        {"\x1B[2J\x1B]0;title\x07.png", "\\x1B[2J\\x1B]0;title\\x07.png"},
        {"two\nlines\r\tend", "two\\nlines\\r\\tend"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B" "31m", "csi\\u009B31m"},
        // Other text is kept, back-slashes included.
        {"\xC3\xA9t\xC3\xA9 \xC2\xA0 a\\b", "\xC3\xA9t\xC3\xA9 \xC2\xA0 a\\b"},
        {"end\xC2", "end\xC2"},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_text(c.text), c.shown) << c.shown;
}

TEST(SummaryLine, CountsAndPlurals) {
    EXPECT_EQ(summary_line(1, 1, 0), std::nullopt);
    EXPECT_EQ(summary_line(0, 0, 0), std::nullopt);
    EXPECT_EQ(summary_line(1, 0, 1), "Made 0 files; 1 could not be made.");
    EXPECT_EQ(summary_line(3, 3, 0), "Made 3 files.");
    EXPECT_EQ(summary_line(3, 2, 1), "Made 2 files; 1 could not be made.");
    EXPECT_EQ(summary_line(2, 1, 1), "Made 1 file; 1 could not be made.");
    // A zip of several inputs makes one result, and still sums up.
    EXPECT_EQ(summary_line(4, 1, 0), "Made 1 file.");
}

TEST(BatchExitStatus, ByReasonsOfTheFailures) {
    const std::vector<FileResult> all_made{made("a", "b")};
    const std::vector<FileResult> missing{failed("a", FailureReason::missing_converter, "m"),
                                          failed("b", FailureReason::missing_converter, "m"), made("c", "d")};
    const std::vector<FileResult> mixed{failed("a", FailureReason::missing_converter, "m"),
                                        failed("b", FailureReason::not_started, "not started")};
    EXPECT_EQ(batch_exit_status(false, all_made), 0);
    EXPECT_EQ(batch_exit_status(false, missing), 4);
    EXPECT_EQ(batch_exit_status(false, mixed), 1);
    EXPECT_EQ(batch_exit_status(true, all_made), 130);
    EXPECT_EQ(batch_exit_status(false, {}), 0);
}

}  // namespace
}  // namespace quintavel::cli
