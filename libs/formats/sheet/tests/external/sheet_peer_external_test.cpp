// Workbooks that other programs wrote, read and written here, then shown by LibreOffice: an XLS
// that LibreOffice itself wrote (formula results, TRUE/FALSE, error values) and an XLSX with
// dates that openpyxl wrote, converted to ODS. One LibreOffice start serves both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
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

std::string without_cr(std::string text) {
    std::erase(text, '\r');
    return text;
}

TEST(SheetPeerExternal, LibreOfficeShowsWhatWeRead) {
    auto soffice = quintavel::testing::program_on_path("soffice");
    if (!soffice) GTEST_SKIP() << "LibreOffice is not installed";
    TempDir dir;
    const char* source = std::getenv("QUINTAVEL_TEST_SOURCE");
    const fs::path xls = dir / "formulas.xls";
    fs::copy_file(fs::path(source != nullptr ? source : ".") / "libs/formats/sheet/tests/data/formulas.xls", xls);
    ASSERT_TRUE(convert_sheet(xls, dir / "ours.csv", SheetTarget::Csv).has_value());

    // openpyxl's dates, through our ODS.
    const fs::path xlsx = dir / "dates.xlsx";
    program_output(PYTHON, {"-c",
                            "import sys, datetime, openpyxl\n"
                            "wb = openpyxl.Workbook()\n"
                            "ws = wb.active\n"
                            "ws.append([datetime.datetime(2024, 1, 15, 12, 0), datetime.date(2024, 1, 15), 2.5])\n"
                            "wb.save(sys.argv[1])\n",
                            xlsx.string()});
    const fs::path ods = dir / "dates.ods";
    ASSERT_TRUE(convert_sheet(xlsx, ods, SheetTarget::Ods).has_value());
    auto back = read_workbook(ods);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->front().rows, (std::vector<SheetRow>{{SheetDate{45306.5, true}, SheetDate{45306, false}, 2.5}}));

    const fs::path out = dir / "lo";
    fs::create_directories(out);
    program_output(*soffice, {"-env:UserInstallation=file://" + (dir / "profile").native(), "--headless",
                              "--norestore", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir",
                              out.string(), xls.string(), ods.string()});
    // LibreOffice quotes its texts and names error values its own way ("#DIV/0!" is our "#Div0");
    // the TRUE that =1=1 stores it shows as 1, as it does for the constant TRUE it wrote as 1.
    std::string shown = without_cr(read_file(out / "formulas.csv"));
    std::erase(shown, '"');
    for (const auto& [theirs, ours] : {std::pair<std::string, std::string>{"#DIV/0!", "#Div0"}, {"#N/A", "#NA"}})
        for (std::size_t at = shown.find(theirs); at != std::string::npos; at = shown.find(theirs, at))
            shown.replace(at, theirs.size(), ours);
    EXPECT_EQ(shown, "3,3x,1,#Div0,plain\n1,5,0,,#NA\n");
    EXPECT_EQ(read_file(dir / "ours.csv"), "3,3x,1,#Div0,plain\r\nTRUE,5,0,,#NA\r\n");
    EXPECT_EQ(read_file(out / "dates.csv"), "2024-01-15 12:00:00,2024-01-15,2.5\n");
}

}  // namespace
