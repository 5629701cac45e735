// Text and separated-text files saved in the Windows code page of western Europe (as iconv makes
// them): the results hold the characters, read back by pdftotext and openpyxl, and carry a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::engine;
using quintavel::testing::program_on_path;
using quintavel::testing::program_output;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

TEST(TextNotUtf8, ResultsHoldTheCharactersAndAWarning) {
    auto iconv = program_on_path("iconv");
    auto pdftotext = program_on_path("pdftotext");
    if (!iconv || !pdftotext) GTEST_SKIP() << "iconv or pdftotext is not installed";
    // Debian's openpyxl belongs to the system's Python.
    const fs::path python = "/usr/bin/python3";
    TempDir dir;
    // (iconv writes its output to standard output.)
    auto encode = [&](std::string_view text, std::string_view charset, const fs::path& to) {
        // source.txt is overwritten on each call. That works because iconv has ended, and its
        // output is in hand, before the next call begins.
        write_file(dir / "source.txt", text);
        write_file(to, program_output(*iconv, {"-f", "UTF-8", "-t", std::string(charset), (dir / "source.txt").native()}));
    };
    encode("caf\xC3\xA9 cr\xC3\xA8me\n", "LATIN1", dir / "latin.txt");
    // The euro sign and the curly quotes tell the two code pages apart: CP1252 has them at 0x80,
    // 0x93 and 0x94, where Latin-1 has control codes.
    encode("caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D\n", "CP1252", dir / "windows.md");
    encode("name;price\ncaf\xC3\xA9;\xE2\x82\xAC 5\n\xE2\x80\x9Cquoted\xE2\x80\x9D;2\n", "CP1252", dir / "prices.csv");
    // Makes sure that the input really is not UTF-8: a lone 0xE9 followed by a space is no valid
    // sequence.
    ASSERT_EQ(read_file(dir / "latin.txt"), "caf\xE9 cr\xE8me\n");

    auto convert = [&](std::string_view id, const fs::path& input) -> fs::path {
        const std::vector<fs::path> inputs{input};
        auto made = run_conversion(*find_operation(id), inputs, dir / "out", quintavel::tools::Converters{}, quintavel::platform::CancelFlag{}, quintavel::platform::ProgressFn());
        // EXPECT is used because the bare return inside ASSERT does not compile in a lambda that
        // returns a path. An empty path tells the caller that the failure is already recorded.
        EXPECT_TRUE(made.has_value()) << id << " " << input;
        if (!made) return {};
        // The whole list is compared, so a second warning or a repeated one fails too.
        EXPECT_EQ(made->warnings, std::vector<std::string>{std::string(quintavel::platform::NOT_UTF8_WARNING)}) << made->path;
        return made->path;
    };
    fs::create_directories(dir / "out");
    // The CSV's cells are looked up one by one, not as whole rows, so the check does not depend on
    // how pdftotext spaces the columns.
    const struct {
        std::string_view file;
        std::vector<std::string_view> words;
    } pdfs[] = {
        {"latin.txt", {"caf\xC3\xA9 cr\xC3\xA8me"}},
        {"windows.md", {"caf\xC3\xA9 \xE2\x82\xAC 5 \xE2\x80\x9Cquoted\xE2\x80\x9D"}},
        {"prices.csv", {"caf\xC3\xA9", "\xE2\x82\xAC", "\xE2\x80\x9Cquoted\xE2\x80\x9D"}},
    };
    for (const auto& c : pdfs) {
        const fs::path pdf = convert("office.pdf", dir / c.file);
        if (pdf.empty()) continue;
        const std::string text = program_output(*pdftotext, {pdf.native(), "-"});
        for (std::string_view word : c.words) EXPECT_NE(text.find(word), std::string::npos) << c.file << ": " << text;
    }

    const fs::path xlsx = convert("sheet.xlsx", dir / "prices.csv");
    ASSERT_FALSE(xlsx.empty());
    const std::string cells = program_output(
        python, {"-c",
                 "import sys, openpyxl\n"
                 "for row in openpyxl.load_workbook(sys.argv[1]).worksheets[0].values: print(repr(row))\n",
                 xlsx.native()});
    // repr shows the type of each cell: text comes in quotes and numbers come bare. The 2 has to
    // arrive as a number, while "€ 5" stays text.
    EXPECT_EQ(cells,
              "('name', 'price')\n"
              "('caf\xC3\xA9', '\xE2\x82\xAC 5')\n"
              "('\xE2\x80\x9Cquoted\xE2\x80\x9D', 2)\n");
}

}  // namespace
