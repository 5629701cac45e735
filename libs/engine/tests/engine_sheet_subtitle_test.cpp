// The dispatcher's subtitle and spreadsheet routes: no program needed, the converters' messages
// reach the user, and nothing is left behind when they fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::engine;

namespace {

// Runs one row with an empty Converters, which offers no program to fall back on. The default flag
// is a temporary that lives until the calling statement ends, which is long enough as
// run_conversion has returned by then. The id must be in the catalogue, since the pointer is
// dereferenced directly.
quintavel::platform::CoreResult<MadeFile> convert(std::string_view id, const fs::path& input, const fs::path& folder,
                             const quintavel::platform::CancelFlag& cancel = quintavel::platform::CancelFlag{}) {
    const std::vector<fs::path> inputs{input};
    return run_conversion(*find_operation(id), inputs, folder, quintavel::tools::Converters{}, cancel, quintavel::platform::ProgressFn());
}

TEST(InProcessRoutes, ConvertWithoutAnyProgram) {
    TempDir dir;
    write_file(dir / "film.srt", "1\n00:00:01,000 --> 00:00:02,500\nHello\n");
    write_file(dir / "data.csv", "a,b\n1,2\n");
    // Going to WebVTT turns the comma in the times into a dot, drops the cue number and adds the
    // WEBVTT header. The TSV result ends its lines with CRLF although the input has a bare LF.
    const struct {
        std::string_view id;
        std::string_view input;
        std::string_view result;
        std::string_view content;  // empty: a package, checked by its first bytes
    } cases[] = {
        {"sub.vtt", "film.srt", "film.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n"},
        {"sub.txt", "film.srt", "film.txt", "Hello\n"},
        {"sheet.tsv", "data.csv", "data.tsv", "a\tb\r\n1\t2\r\n"},
        {"sheet.ods", "data.csv", "data.ods", ""},
        {"sheet.xlsx", "data.csv", "data.xlsx", ""},
    };
    for (const auto& c : cases) {
        auto made = convert(c.id, dir / c.input, dir.path());
        ASSERT_TRUE(made.has_value()) << c.id << ": " << quintavel::platform::core_error_text(made.error());
        EXPECT_EQ(made->path, dir / c.result);
        const std::string bytes = read_file(made->path);
        // XLSX and ODS are ZIP packages, which begin with the letters PK. The rest of their bytes
        // is not compared.
        if (c.content.empty())
            EXPECT_EQ(bytes.substr(0, 2), "PK") << c.id;
        else
            EXPECT_EQ(bytes, c.content) << c.id;
    }
}

TEST(InProcessRoutes, TextThatIsNotUtf8WarnsOnTheResult) {
    TempDir dir;
    write_file(dir / "notes.txt", "caf\xE9 \x80\n");
    write_file(dir / "data.csv", "caf\xE9,\x80\n");
    write_file(dir / "plain.csv", "cafe,1\n");
    // Byte E9 comes out as the UTF-8 pair C3 A9 and byte 80 as E2 82 AC, the euro sign, as
    // Windows-1252 has them. The last row is plain ASCII, which is valid UTF-8 already and so
    // gives no warning.
    const struct {
        std::string_view id;
        std::string_view input;
        std::string_view result;
        std::string_view content;  // empty: a package, not looked into here
        bool warned;
    } cases[] = {
        {"doc.md", "notes.txt", "notes.md", "caf\xC3\xA9 \xE2\x82\xAC\n\n", true},
        {"sheet.tsv", "data.csv", "data.tsv", "caf\xC3\xA9\t\xE2\x82\xAC\r\n", true},
        {"sheet.xlsx", "data.csv", "data.xlsx", "", true},
        {"sheet.tsv", "plain.csv", "plain.tsv", "cafe\t1\r\n", false},
    };
    for (const auto& c : cases) {
        auto made = convert(c.id, dir / c.input, dir.path());
        ASSERT_TRUE(made.has_value()) << c.id << ": " << quintavel::platform::core_error_text(made.error());
        EXPECT_EQ(made->path, dir / c.result);
        if (!c.content.empty()) {
            EXPECT_EQ(read_file(made->path), c.content) << c.id;
        }
        // The whole list is compared, so a warning given twice fails as well as one that is
        // lacking.
        EXPECT_EQ(made->warnings,
                  c.warned ? std::vector<std::string>{std::string(quintavel::platform::NOT_UTF8_WARNING)} : std::vector<std::string>{})
            << c.id << " " << c.input;
    }
    // A warning belongs to the run that made it: a later result under the same name, from an
    // input that is UTF-8 now, has none, and neither has a result its caller never looked at.
    fs::remove(dir / "data.tsv");
    write_file(dir / "data.csv", "caf\xC3\xA9,1\n");
    auto again = convert("sheet.tsv", dir / "data.csv", dir.path());
    ASSERT_TRUE(again.has_value()) << quintavel::platform::core_error_text(again.error());
    // The old result was removed above, so its name is free again. Were it still there, the run
    // would have taken a numbered name.
    EXPECT_EQ(again->path, dir / "data.tsv");
    EXPECT_EQ(again->warnings, std::vector<std::string>{});
}

TEST(InProcessRoutes, FailuresCarryTheConvertersMessagesAndLeaveNothing) {
    TempDir dir;
    write_file(dir / "empty.srt", "");
    // One x and 70000 commas make 70001 columns, far beyond the 16384 that an XLSX sheet can hold.
    std::string wide = "x";
    wide.append(70000, ',');
    write_file(dir / "wide.csv", wide + "\n");
    write_file(dir / "fine.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
    // Taken once the inputs are written, so that the comparison at the end shows only what the
    // three failed runs added or removed.
    const std::vector<std::string> before = names_in(dir.path());

    auto empty = convert("sub.vtt", dir / "empty.srt", dir.path());
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), quintavel::platform::own_failure("no subtitles found in this file"));
    EXPECT_EQ(quintavel::platform::core_error_text(empty.error()), "Quintavel failed: no subtitles found in this file");

    auto columns = convert("sheet.xlsx", dir / "wide.csv", dir.path());
    ASSERT_FALSE(columns.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(columns.error()), "Quintavel failed: too many columns for XLSX");

    // The subtitle file is well formed, so the flag set beforehand is what has to make this run
    // fail.
    quintavel::platform::CancelFlag cancel;
    cancel.cancel();
    auto cancelled = convert("sub.srt", dir / "fine.srt", dir.path(), cancel);
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().kind, quintavel::platform::CoreError::Kind::Cancelled);

    EXPECT_EQ(names_in(dir.path()), before);
}

}  // namespace
