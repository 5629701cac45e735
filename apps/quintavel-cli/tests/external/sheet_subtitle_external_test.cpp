// Spreadsheets and subtitles converted by the built program, on files that LibreOffice and
// Python's openpyxl and odfpy made; LibreOffice opens the results again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../cli_run.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using test::Outcome;
using test::run_binary;

// Converts spreadsheets and subtitles with the built program and compares the results with exact
// text. For spreadsheets, Python or LibreOffice makes the input, or a CSV is written by hand, and
// LibreOffice or openpyxl reads what the program wrote, so a mistake shared by its own reader and
// writer would show. Subtitle inputs are mostly written byte by byte, which pins down line ends,
// numbering, entities and encodings. The spreadsheet tests are skipped without LibreOffice, while
// only one subtitle test needs another tool, FFmpeg.
const fs::path PYTHON = "/usr/bin/python3";

// Runs a Python program of the system's Python (openpyxl and odfpy come from Debian).
void python(const std::string& program) {
    // A failed ASSERT leaves only this function, not the test that called it: the test is marked
    // as failed but carries on with its next step.
    auto ran = platform::run_to_end(platform::tool_command(PYTHON, {"-c", program}));
    ASSERT_TRUE(ran.has_value());
    ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
}

std::string python_output(const std::string& program) {
    auto ran = platform::run_to_end(platform::tool_command(PYTHON, {"-c", program}));
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded with
    // EXPECT and the empty result is returned before `ran` is dereferenced.
    EXPECT_TRUE(ran.has_value());
    if (!ran) return {};
    EXPECT_TRUE(ran->status.success()) << ran->stderr_bytes;
    return ran->stdout_bytes;
}

class SheetsExternal : public ::testing::Test {
protected:
    std::string file(std::string_view name) const { return (dir / name).string(); }

    // LibreOffice converts INPUT into FOLDER with the filter (a fresh profile of its own).
    void soffice(const std::string& filter, const std::string& input, const fs::path& folder) {
        auto program = tools::find_tool(platform::ToolKind::LibreOffice);
        ASSERT_TRUE(program.has_value());
        // The output keeps the stem of the input and takes its extension from the filter, so a
        // second conversion of the same stem into one folder would meet the first one's file.
        auto ran = platform::run_to_end(platform::tool_command(
            *program, {"-env:UserInstallation=file://" + (profile.path() / "p").string(), "--headless", "--norestore",
                       "--convert-to", filter, "--outdir", folder.string(), input}));
        ASSERT_TRUE(ran.has_value());
        ASSERT_TRUE(ran->status.success()) << ran->stderr_bytes;
    }

    // The CSV that LibreOffice writes of a workbook's first sheet (UTF-8, comma, double quotes),
    // put through our own CSV normalisation so that both sides are written alike.
    std::string libreoffice_csv(const std::string& workbook) {
        // A new folder for each call, `lo-1`, then `lo-2`: data.ods and data.xlsx both become
        // data.csv, and the second must not be mixed up with the first.
        const fs::path out = dir / ("lo-" + std::to_string(++round));
        fs::create_directory(out);
        soffice("csv:Text - txt - csv (StarCalc):44,34,76,1", workbook, out);
        const fs::path made = out / (fs::path(workbook).stem().string() + ".csv");
        // LibreOffice and the program may differ in line ends and quoting although the cells are
        // equal. Passing through the program's own reader and writer removes that difference, so
        // the returned text is tab-separated with CRLF line ends.
        const Outcome normal = run_binary({"convert", made.string(), "--to", "tsv"});
        EXPECT_EQ(normal.status, 0) << normal;
        return read_file(out / (fs::path(workbook).stem().string() + ".tsv"));
    }

    void SetUp() override {
        if (!tools::find_tool(platform::ToolKind::LibreOffice)) GTEST_SKIP() << "LibreOffice is not installed here";
    }

    TempDir dir;
    TempDir profile;
    TempDir home_dir;
    // Has to follow `home_dir`, whose path it reads when the fixture is built.
    ScopedEnv home{"HOME", home_dir.path().string()};
    int round = 0;
};

TEST_F(SheetsExternal, XlsxFromOpenpyxlToCsv) {
    python("import openpyxl, datetime\n"
           "wb = openpyxl.Workbook(); ws = wb.active; ws.title = 'Sales'\n"
           "ws.append(['name', 'amount', 'note', 'when'])\n"
           "ws.append(['caf\\u00e9', 42, 'a,b', datetime.datetime(2024, 1, 15, 12, 0)])\n"
           "ws.append(['x', 0.1 + 0.2, 'say \"hi\"', datetime.date(2024, 1, 15)])\n"
           "ws.append(['two\\nlines', -2.5, True, None])\n"
           "ws['F7'] = '=1/0'\n"
           "wb.create_sheet('Second')['A1'] = 'not in the CSV'\n"
           "wb.save('" + file("book.xlsx") + "')\n");
    const Outcome o = run_binary({"convert", file("book.xlsx"), "--to", "csv"});
    ASSERT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, file("book.csv") + "\n");
    // openpyxl writes 0.1 + 0.2 as 0.3, and stores no result for a formula: F7 holds no value
    // and the sheet ends with row 4.
    EXPECT_EQ(read_file(file("book.csv")),
              "name,amount,note,when\r\n"
              "caf\xC3\xA9,42,\"a,b\",2024-01-15 12:00:00\r\n"
              "x,0.3,\"say \"\"hi\"\"\",2024-01-15\r\n"
              "\"two\nlines\",-2.5,TRUE\r\n");
}

TEST_F(SheetsExternal, CsvToOdsAndXlsxOpensInLibreOfficeWithTheSameCells) {
    // The cells are chosen to go wrong easily: `007` must not turn into 7, `<&>` has to be escaped
    // inside the XML of both formats, and one cell holds a line break.
    write_file(file("data.csv"), "id,name,price,text\n1,caf\xC3\xA9,2.5,\"a,b\"\n2,\"say \"\"hi\"\"\",-3,007\n"
                                 "3,<&>,1000000,\"two\nlines\"\n");
    const Outcome ods = run_binary({"convert", file("data.csv"), "--to", "ods"});
    ASSERT_EQ(ods.status, 0) << ods;
    // The same conversion again must not overwrite data.ods, so it takes the next free name. Equal
    // bytes in both files show that nothing in the output depends on the time or on chance.
    const Outcome ods_again = run_binary({"convert", file("data.csv"), "--to", "ods"});
    ASSERT_EQ(ods_again.status, 0) << ods_again;
    EXPECT_EQ(ods_again.out, file("data 2.ods") + "\n");
    EXPECT_EQ(read_file(file("data.ods")), read_file(file("data 2.ods")));
    const Outcome xlsx = run_binary({"convert", file("data.csv"), "--to", "xlsx"});
    ASSERT_EQ(xlsx.status, 0) << xlsx;

    const Outcome ours = run_binary({"convert", file("data.csv"), "--to", "tsv"});
    ASSERT_EQ(ours.status, 0) << ours;
    // The program's own TSV is the yardstick for both workbooks, so it is first compared with
    // fixed text. `a,b` loses its quotes here because a comma is no longer the separator.
    const std::string expected = read_file(file("data.tsv"));
    EXPECT_EQ(expected, "id\tname\tprice\ttext\r\n1\tcaf\xC3\xA9\t2.5\ta,b\r\n2\t\"say \"\"hi\"\"\"\t-3\t007\r\n"
                        "3\t<&>\t1000000\t\"two\nlines\"\r\n");
    EXPECT_EQ(libreoffice_csv(file("data.ods")), expected);
    EXPECT_EQ(libreoffice_csv(file("data.xlsx")), expected);
}

TEST_F(SheetsExternal, SheetNamesBecomeValidXlsxNames) {
    // `/`, `:` and `?` are not allowed in an XLSX sheet name and each becomes `_`. Names must also
    // differ by more than case, so `q1_q2` clashes with `Q1_Q2` and gets a number as the third of
    // its kind.
    python("from odf.opendocument import OpenDocumentSpreadsheet\n"
           "from odf.table import Table, TableRow, TableCell\n"
           "from odf.text import P\n"
           "doc = OpenDocumentSpreadsheet()\n"
           "for name in ['Q1/Q2', 'Q1:Q2', 'q1?q2']:\n"
           "    t = Table(name=name); r = TableRow(); c = TableCell(valuetype='float', value=1)\n"
           "    c.addElement(P(text='1')); r.addElement(c); t.addElement(r); doc.spreadsheet.addElement(t)\n"
           "doc.save('" + file("quarters.ods") + "')\n");
    const Outcome o = run_binary({"convert", file("quarters.ods"), "--to", "xlsx"});
    ASSERT_EQ(o.status, 0) << o;
    // Python prints the list in sheet order, so this checks the order as well as the names.
    EXPECT_EQ(python_output("import openpyxl\nprint(openpyxl.load_workbook('" + file("quarters.xlsx") +
                            "').sheetnames)\n"),
              "['Q1_Q2', 'Q1_Q2 (2)', 'q1_q2 (3)']\n");
    // LibreOffice opens it too.
    EXPECT_EQ(libreoffice_csv(file("quarters.xlsx")), "1\r\n");
}

TEST_F(SheetsExternal, TooManyColumnsForXlsxLeavesNothing) {
    std::string wide = "a,b";
    // `a,b` has one comma; 69998 more make 69999, which is 70000 columns. XLSX allows 16384.
    wide.append(69998, ',');
    write_file(file("wide.csv"), wide + "\n");
    const Outcome o = run_binary({"convert", file("wide.csv"), "--to", "xlsx"});
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("too many columns for XLSX"), std::string::npos) << o;
    // The refusal must leave no partly written workbook beside the input.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"wide.csv"}));
}

TEST_F(SheetsExternal, WorkbooksLibreOfficeMadeReadBack) {
    // The same table saved by LibreOffice as legacy XLS, XLSX and ODS; each reads back to the
    // same CSV (ODS date cells read back as dates, written the same), the #DIV/0! cell included.
    write_file(file("legacy.csv"), "name,count,day\nalpha,3,2024-01-15\nbeta,4.5,2024-02-29\n,,\n\"x\",,=1/0\n");
    for (std::string_view format : {"xls", "xlsx", "ods"}) {
        // Each format gets its own folder because each one's CSV is called legacy.csv, which is
        // also the name of the source in `dir`.
        const fs::path folder = dir / format;
        fs::create_directory(folder);
        soffice(std::string(format), file("legacy.csv"), folder);
        const std::string workbook = (folder / ("legacy." + std::string(format))).string();
        ASSERT_TRUE(fs::exists(workbook)) << format;
        const Outcome csv = run_binary({"convert", workbook, "--to", "csv"});
        ASSERT_EQ(csv.status, 0) << csv;
        EXPECT_EQ(read_file(folder / "legacy.csv"), "name,count,day\r\nalpha,3,2024-01-15\r\nbeta,4.5,2024-02-29\r\n\r\nx,,#Div0\r\n")
            << format;
    }
    // Uses the XLS that the loop left in its folder, so one legacy file is tested towards ODS as
    // well as CSV.
    const Outcome ods = run_binary({"convert", file("xls/legacy.xls"), "--to", "ods"});
    ASSERT_EQ(ods.status, 0) << ods;
    EXPECT_EQ(ods.out, file("xls/legacy.ods") + "\n");
    // LibreOffice opens that ODS; its date cells show in LibreOffice's own date format, so the
    // first two columns are compared.
    const std::string back = libreoffice_csv(file("xls/legacy.ods"));
    // Cutting at the line feed leaves the carriage return of the CRLF line end, hence the `\r` in
    // the expected header.
    EXPECT_EQ(back.substr(0, back.find('\n')), "name\tcount\tday\r");
    EXPECT_NE(back.find("alpha\t3\t"), std::string::npos) << back;
    EXPECT_NE(back.find("beta\t4.5\t"), std::string::npos) << back;
}

// ---------------------------------------------------------------------------------------------

class SubtitlesExternal : public ::testing::Test {
protected:
    std::string file(std::string_view name) const { return (dir / name).string(); }
    TempDir dir;
    TempDir home_dir;
    // As in the spreadsheet fixture, this reads the path of `home_dir` and so must be declared
    // after it.
    ScopedEnv home{"HOME", home_dir.path().string()};
};

TEST_F(SubtitlesExternal, ConvertsBetweenSrtAndWebVtt) {
    write_file(file("film.srt"), "1\n00:00:01,000 --> 00:00:02,500\nHello\n");
    const Outcome vtt = run_binary({"convert", file("film.srt"), "--to", "vtt"});
    ASSERT_EQ(vtt.status, 0) << vtt;
    // The cue number is gone, the comma before the milliseconds has become a point, and the cue is
    // closed by a blank line even though the source had none.
    EXPECT_EQ(read_file(file("film.vtt")), "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n");

    // The cue names 12 and 40 are there to show that SRT output counts afresh from 1. The setting
    // `align:start` has no place in SRT and is dropped, `&amp;` is decoded and the `<i>` tag is
    // kept.
    write_file(file("talk.vtt"), "WEBVTT\n\n12\n00:00:03.000 --> 00:00:04.000 align:start\nA &amp; B\n\n"
                                 "40\n00:00:05.000 --> 00:00:06.000\n<i>C</i>\n");
    const Outcome srt = run_binary({"convert", file("talk.vtt"), "--to", "srt"});
    ASSERT_EQ(srt.status, 0) << srt;
    EXPECT_EQ(read_file(file("talk.srt")),
              "1\n00:00:03,000 --> 00:00:04,000\nA & B\n\n2\n00:00:05,000 --> 00:00:06,000\n<i>C</i>\n\n");
}

TEST_F(SubtitlesExternal, EscapedAngleBracketsFromFfmpegStayText) {
    const auto ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);
    if (!ffmpeg) GTEST_SKIP() << "FFmpeg is not installed here";
    // Mixes real tags with escaped ones: `<b>bold</b>` is formatting, while `&lt;b&gt;` is text
    // that only looks like a tag.
    write_file(file("source.srt"), "1\n00:00:01,000 --> 00:00:02,000\n<b>bold</b> and &lt;html&gt; &amp; &lt;b&gt;\n");
    auto made = quintavel::testing::run_program(*ffmpeg, {"-nostdin", "-loglevel", "error", "-y", "-i", file("source.srt"),
                                                          file("scene.vtt")});
    ASSERT_TRUE(made.status.success()) << made.stderr_bytes;
    // Confirms that FFmpeg kept the entity in its WebVTT; without it the conversions below would
    // not test decoding.
    ASSERT_NE(read_file(file("scene.vtt")).find("&lt;html&gt;"), std::string::npos) << read_file(file("scene.vtt"));

    const Outcome srt = run_binary({"convert", file("scene.vtt"), "--to", "srt"});
    ASSERT_EQ(srt.status, 0) << srt;
    // SRT output keeps the real tags and writes the decoded text as plain brackets, so from here
    // on the two look alike.
    EXPECT_EQ(read_file(file("scene.srt")), "1\n00:00:01,000 --> 00:00:02,000\n<b>bold</b> and <html> & <b>\n\n");
    const Outcome txt = run_binary({"convert", file("scene.vtt"), "--to", "txt"});
    ASSERT_EQ(txt.status, 0) << txt;
    // Plain text drops the real `<b>` pair but keeps the decoded `<html>` and `<b>`. Tags
    // therefore have to be removed before entities are decoded, or those words would vanish too.
    EXPECT_EQ(read_file(file("scene.txt")), "bold and <html> & <b>\n");
}

TEST_F(SubtitlesExternal, EncodingsAndEmptyFiles) {
    write_file(file("latin.srt"), "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xE9\r\n");
    // FF FE is the byte order mark of little-endian UTF-16. Each ASCII character then becomes its
    // own byte followed by a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string_view("1\n00:00:01,000 --> 00:00:02,000\n")) utf16 += std::string{c, '\0'};
    // The length 4 is needed because the literal holds zero bytes; without it the string would end
    // after the first byte. The four bytes are U+00E9 and a line feed.
    utf16 += std::string("\xE9\0\n\0", 4);
    write_file(file("wide.srt"), utf16);
    write_file(file("empty.srt"), "");

    ASSERT_EQ(run_binary({"convert", file("latin.srt"), "--to", "vtt"}).status, 0);
    EXPECT_EQ(read_file(file("latin.vtt")), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nCaf\xE9\n\n");
    ASSERT_EQ(run_binary({"convert", file("wide.srt"), "--to", "vtt"}).status, 0);
    // The letter that was E9 00 in UTF-16 comes out as the two UTF-8 bytes C3 A9, and the byte
    // order mark is not carried over.
    EXPECT_EQ(read_file(file("wide.vtt")), "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n\xC3\xA9\n\n");

    const Outcome empty = run_binary({"convert", file("empty.srt"), "--to", "vtt"});
    EXPECT_EQ(empty.status, 1) << empty;
    EXPECT_EQ(empty.out, "");
    // The whole error output is compared, so a changed count, an extra line or a missing path
    // fails the test.
    EXPECT_EQ(empty.err, "[1/1] " + file("empty.srt") + ": Quintavel failed: no subtitles found in this file\n"
                         "Made 0 files; 1 could not be made.\n");
    EXPECT_FALSE(fs::exists(file("empty.vtt")));
}

}  // namespace
}  // namespace quintavel::cli
