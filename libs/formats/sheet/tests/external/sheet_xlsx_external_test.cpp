// The XLSX writer's packages as the programs users trust read them: LibreOffice opens them and
// writes the first sheet as CSV; Python's openpyxl (from Debian) gives every cell's value and the
// date cells' number formats; Python's zipfile checks the archive.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "quintavel/sheet/sheet.hpp"
#include "quintavel/tools_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::sheet;
using quintavel::testing::program_output;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;

namespace {

const fs::path PYTHON = "/usr/bin/python3";

TEST(XlsxWriterExternal, LibreOfficeAndOpenpyxlReadTheSameCells) {
    if (!quintavel::testing::program_on_path("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    const SheetCell gap = SheetEmpty{};
    const std::vector<Sheet> book = {
        {"Q1/Q2",
         {
             {42.0, 2.5, -3.0, 1e-7, 1e300, 0.1 + 0.2, 123456789012345678.0, 100000.0},
             {std::string("a<b>&\"c\"'"), std::string("  lead"), std::string("trail  "),
              std::string("ctl\x01\x1F" "x\xEF\xBF\xBE"), std::string("two\nlines"), std::string("cr\r\nlf"),
              std::string("caf\xC3\xA9")},
             {true, false, SheetDate{45306, false}, SheetDate{45306.5, true}, gap, gap, 7.0},
             {},
             {gap, std::string("_x0041_"), gap, std::string("=1+1")},
         }},
        {"Q1:Q2", {{1.0}}},
        {"q1?q2", {}},
    };
    const fs::path xlsx = dir / "book.xlsx";
    ASSERT_TRUE(write_xlsx_file(book, xlsx).has_value());

    // A sound archive.
    program_output(PYTHON, {"-m", "zipfile", "-t", xlsx.string()});

    // openpyxl: the names, every value (dates as dates, through their number formats) and the
    // formats themselves. It does not decode "_xHHHH_", so the last row is left to LibreOffice.
    const std::string seen = program_output(
        PYTHON, {"-c",
                 "import sys, openpyxl\n"
                 "wb = openpyxl.load_workbook(sys.argv[1])\n"
                 "print(wb.sheetnames)\n"
                 "ws = wb.worksheets[0]\n"
                 "for row in ws.iter_rows(max_row=3, values_only=True): print(repr(row))\n"
                 "print(ws['C3'].number_format, '|', ws['D3'].number_format)\n"
                 "print(repr(list(wb.worksheets[1].values)), repr(list(wb.worksheets[2].values)))\n",
                 xlsx.string()});
    EXPECT_EQ(seen,
              "['Q1_Q2', 'Q1_Q2 (2)', 'q1_q2 (3)']\n"
              "(42, 2.5, -3, 1e-07, 1e+300, 0.30000000000000004, 123456789012345680, 100000)\n"
              "('a<b>&\"c\"\\'', '  lead', 'trail  ', 'ctlx', 'two\\nlines', 'cr\\r\\nlf', 'caf\xC3\xA9', None)\n"
              "(True, False, datetime.datetime(2024, 1, 15, 0, 0), datetime.datetime(2024, 1, 15, 12, 0), None, "
              "None, 7, None)\n"
              "yyyy-mm-dd | yyyy-mm-dd hh:mm:ss\n"
              "[(1,)] []\n");

    // LibreOffice: the first sheet as shown (General numbers, the two date formats), each value
    // at its place, texts quoted (its cells hold no carriage returns); the empty fourth row
    // stays, and "_x0041_" and "=1+1" are texts.
    const fs::path out = dir / "lo";
    fs::create_directories(out);
    auto soffice = quintavel::testing::program_on_path("soffice");
    ASSERT_TRUE(soffice.has_value());
    program_output(*soffice, {"-env:UserInstallation=file://" + (dir / "profile").native(), "--headless",
                              "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir",
                              out.string(), xlsx.string()});
    EXPECT_EQ(read_file(out / "book.csv"),
              "42,2.5,-3,0.0000001,1E+300,0.3,1.23456789012346E+017,100000\n"
              "\"a<b>&\"\"c\"\"'\",\"  lead\",\"trail  \",\"ctlx\",\"two\nlines\",\"cr\nlf\",\"caf\xC3\xA9\",\n"
              "TRUE,FALSE,2024-01-15,2024-01-15 12:00:00,,,7,\n"
              ",,,,,,,\n"
              ",\"_x0041_\",,\"=1+1\",,,,\n");
}

}  // namespace
