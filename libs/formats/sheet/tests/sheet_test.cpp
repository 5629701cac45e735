// Spreadsheets in-process: cell text, separated text, sheet names, the ODS and XLSX writers and
// the XLSX and ODS readers on small packages made here.
#include "quintavel/sheet/sheet.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "quintavel/platform/warnings.hpp"
#include "quintavel/package/xml_text.hpp"
#include "quintavel/package/zip_writer.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::sheet;

namespace {

// The double parameter converts an int literal such as 42 before the cell is built, so the tables
// below can write num(42) or num(-7) and still get a number cell.
SheetCell num(double v) { return v; }
// Takes a std::string so that a string literal is already a text when the cell is built. A literal
// passed here ends at its first zero byte, so texts with an embedded zero need an explicit length.
SheetCell txt(std::string v) { return v; }
// Stands for a cell without a value. It is not the same as txt(""): the ODS writer test expects a
// bare cell element for EMPTY and a string cell with an empty paragraph for txt("").
const SheetCell EMPTY = SheetEmpty{};

// Gives a view of the text's bytes without copying them, so the text has to outlive the span.
// Passing a temporary, as in bytes_of(xlsx_of(...)), works for one call, because the temporary
// lives until that whole expression ends.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Pins the text that other outputs build on: CSV fields, the paragraphs in ODS cells and the runs
// in document tables show cells in these forms.
TEST(CellText, NumbersDatesAndValues) {
    // Numbers are written in full digits, without an exponent, even at 1e20 and 1e-7. The digits
    // are enough to give the same double back, which is why 0.1 + 0.2 needs 17 of them while 2.5
    // stays short. Negative zero is shown as a plain 0.
    const struct {
        double value;
        std::string_view text;
    } numbers[] = {
        {42, "42"},
        {-0.0, "0"},
        {1e15, "1000000000000000"},
        {0.1 + 0.2, "0.30000000000000004"},
        {2.5, "2.5"},
        {-7, "-7"},
        {1e-7, "0.0000001"},
        {1e20, "100000000000000000000"},
        {999999999999999.0, "999999999999999"},
    };
    for (const auto& n : numbers) EXPECT_EQ(number_text(n.value), n.text) << n.value;
    // Unlike number_text, this form keeps the sign of negative zero. The ODS writer test shows
    // both side by side for one cell: the stored value is "-0" and the visible paragraph is "0".
    EXPECT_EQ(plain_number_text(-0.0), "-0");

    // A serial counts days from 1899-12-30, which is day 0, and its fraction is the time of day:
    // 45306.5 is noon on 2024-01-15. Negative serials round down to the day, so -1.25 is day -2
    // (1899-12-28) plus 0.75 of a day, which is 18:00:00.
    const struct {
        double serial;
        bool has_time;
        char separator;
        std::string_view text;
    } dates[] = {
        {45306, false, ' ', "2024-01-15"},
        {45306.5, true, ' ', "2024-01-15 12:00:00"},
        {45306.5, true, 'T', "2024-01-15T12:00:00"},
        {0, false, ' ', "1899-12-30"},
        {61, false, ' ', "1900-03-01"},
        {45306 + 86399.6 / 86400, true, ' ', "2024-01-15 24:00:00"},
        {-1.25, true, ' ', "1899-12-28 18:00:00"},
        {2958465, false, ' ', "9999-12-31"},
    };
    // The separator matters when there is a time to show: a space gives the form for people, and
    // 'T' gives the form that the ODS writer puts into its date-value attribute.
    for (const auto& d : dates) EXPECT_EQ(serial_date_text(d.serial, d.has_time, d.separator), d.text) << d.serial;

    // The remaining kinds of cell. A text comes back unchanged, outer spaces included, so quoting
    // or trimming is left to whoever writes the text out.
    EXPECT_EQ(cell_text(true), "TRUE");
    EXPECT_EQ(cell_text(false), "FALSE");
    EXPECT_EQ(cell_text(EMPTY), "");
    EXPECT_EQ(cell_text(SheetDate{45306.5, true}), "2024-01-15 12:00:00");
    EXPECT_EQ(cell_text(txt(" as is ")), " as is ");
}

// The escaper serves both element text and double-quoted attributes, so the double quote is
// replaced, while the apostrophe can stay as it is.
TEST(XmlEscape, EscapesFourCharactersAndDropsWhatXmlForbids) {
    EXPECT_EQ(quintavel::package::xml_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
    // Tab, line feed and carriage return are the control characters that XML 1.0 allows, so they
    // stay. The explicit lengths are needed: the second literal begins with a zero byte, which
    // would otherwise end it at once, and the 7 of the first takes in its closing zero byte after
    // six characters, one more byte to drop.
    EXPECT_EQ(quintavel::package::xml_escape(std::string("t\tl\nc\r", 7) + std::string("\0\x01\x08\x0B\x0C\x0E\x1F", 7) + "x"),
              "t\tl\nc\rx");
    // U+FFFE and U+FFFF are not XML characters and vanish, while their neighbour U+FFFD is allowed
    // and stays. The literals are split because "\xBE" followed directly by "b" would be read as
    // one longer hex escape.
    EXPECT_EQ(quintavel::package::xml_escape("a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\xEF\xBF\xBD"), "abc\xEF\xBF\xBD");
}

// Decides how much of a separated file survives as written: whatever becomes a number is later
// written in number_text's form, so spellings that carry meaning must stay texts.
TEST(DelimitedText, FieldsBecomeNumbersOnlyWhenPlain) {
    // An unquoted field is a number when its spelling is plain: an optional minus, digits with an
    // optional point, and an optional exponent. A zero followed by another digit or an exponent
    // keeps it a text ("007", "0e5"), and so do a plus sign, outer spaces and a value too large
    // for a double ("1e999"). Quotes force a text, except that an empty field is an empty cell,
    // quoted or not.
    const struct {
        std::string_view field;
        bool quoted;
        SheetCell cell;
    } cases[] = {
        {"42", false, num(42)},        {"-3.5", false, num(-3.5)},   {"1e3", false, num(1000)},
        {".5", false, num(0.5)},       {"0", false, num(0)},         {"5.", false, num(5)},
        {"0.25", false, num(0.25)},    {"-0", false, num(-0.0)},     {"007", false, txt("007")},
        {"0e5", false, txt("0e5")},    {"+1", false, txt("+1")},     {"1e999", false, txt("1e999")},
        {"-", false, txt("-")},        {"--5", false, txt("--5")},   {" 42", false, txt(" 42")},
        {"42 ", false, txt("42 ")},    {"42", true, txt("42")},      {"", true, EMPTY},
        {"", false, EMPTY},            {"1.2.3", false, txt("1.2.3")}, {"1e", false, txt("1e")},
        {"e5", false, txt("e5")},      {"12a", false, txt("12a")},   {"-007", false, txt("-007")},
        {"-0.5", false, num(-0.5)},    {"1E+2", false, num(100)},
    };
    for (const auto& c : cases) EXPECT_EQ(delimited_field_cell(c.field, c.quoted), c.cell) << c.field;
}

// The number of fields in the single row shows which separator was picked, since a wrong guess
// would split the line into a different number of pieces.
TEST(DelimitedText, GuessesTheSeparatorFromTheFirstLine) {
    // The counts on the first line are compared, and a rival has to beat the comma outright. In
    // "a;b;c,d" two semicolons stand against one comma, so the fields are "a", "b" and "c,d",
    // three in number. The quoted line also counts two semicolons, but once it is split its quotes
    // hold the whole line together as one field.
    const struct {
        std::string_view text;
        std::string_view extension;
        std::size_t fields;
    } cases[] = {
        {"a;b;c,d\n", "csv", 3},       // two semicolons beat one comma
        {"a,b;c\n", "csv", 2},         // a tie gives comma
        {"a\tb\tc,d;e\n", "csv", 3},   // two tabs beat one comma and one semicolon
        {"a\tb,c,d\n", "txt", 3},      // a tie between tabs and commas gives comma
        {"a,b,c\tq\n", "tsv", 2},      // tsv is always tab
        {"plain\n", "csv", 1},
        {"\"x,y;z;w\"\n", "csv", 1},   // quotes play no part in the count: semicolon wins
    };
    for (const auto& c : cases) {
        const Sheet sheet = parse_delimited_text(c.text, c.extension, "s");
        // Stops here if there is no row, because the next check indexes rows[0].
        ASSERT_EQ(sheet.rows.size(), 1u) << c.text;
        EXPECT_EQ(sheet.rows[0].size(), c.fields) << c.text;
    }
}

// Each input goes through the whole parser, so splitting, unquoting and turning fields into cells
// are checked together.
TEST(DelimitedText, RowsQuotesAndLineEnds) {
    // A line end closes a row and does not open a new one, so "a,b\n" has one row, while "a\n\n"
    // has a second row holding one empty cell. CR, LF and CRLF all count as line ends. A quote has
    // meaning only at the start of a field: "ab\"c\"" keeps its quotes, text after a closing quote
    // is appended ("abcdef"), and a quote left open takes the rest of the input. Rows keep their
    // own lengths and are not padded.
    const struct {
        std::string_view text;
        std::vector<SheetRow> rows;
    } cases[] = {
        {"a,b", {{txt("a"), txt("b")}}},
        {"a,b\n", {{txt("a"), txt("b")}}},
        {"a,b\r\n", {{txt("a"), txt("b")}}},
        {"a,b\r", {{txt("a"), txt("b")}}},
        {"a\n\n", {{txt("a")}, {EMPTY}}},
        {"a\n\nb", {{txt("a")}, {EMPTY}, {txt("b")}}},
        {"\"x\"\"y\"", {{txt("x\"y")}}},
        {"\"abc\"def,1", {{txt("abcdef"), num(1)}}},
        {"ab\"c\"", {{txt("ab\"c\"")}}},
        {"\"line\nbreak\",2\n", {{txt("line\nbreak"), num(2)}}},
        {"\"open,\nrest", {{txt("open,\nrest")}}},
        {"\"\"", {{EMPTY}}},
        {"\"7\"", {{txt("7")}}},
        {"a,,", {{txt("a"), EMPTY, EMPTY}}},
        {"1,2\n3", {{num(1), num(2)}, {num(3)}}},
        {"\"q\"", {{txt("q")}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_delimited_text(c.text, "csv", "s").rows, c.rows) << c.text;
}

// Covers what the file reader adds to the parser: the sheet's name, the byte order mark, files
// without content and files that cannot be opened.
TEST(DelimitedText, ReadsFilesWithTheirNames) {
    TempDir dir;
    // The byte order mark marks the file as UTF-8 and is not part of the first field. The lone
    // byte E9 is then an invalid sequence and becomes U+FFFD. Without the mark, the next test
    // shows such a byte read as Windows-1252 instead.
    write_file(dir / "orders.csv", "\xEF\xBB\xBFid,name\n1,caf\xE9\n");
    auto sheet = read_delimited_sheet(dir / "orders.csv", "csv");
    ASSERT_TRUE(sheet.has_value()) << sheet.error();
    // The sheet takes its name from the file name without the extension.
    EXPECT_EQ(sheet->name, "orders");
    const std::vector<SheetRow> rows = {{txt("id"), txt("name")}, {num(1), txt("caf\xEF\xBF\xBD")}};
    EXPECT_EQ(sheet->rows, rows);
    // A file that holds nothing but a byte order mark counts as empty too: both give a sheet with
    // no rows, not a row with one empty cell, and neither is an error.
    for (std::string_view content : {std::string_view(""), std::string_view("\xEF\xBB\xBF")}) {
        write_file(dir / "empty.csv", content);
        auto empty = read_delimited_sheet(dir / "empty.csv", "csv");
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->rows.empty());
    }
    // A file that cannot be opened is an error with the system's message, which keeps it apart
    // from the empty file above.
    auto missing = read_delimited_sheet(dir / "missing.csv", "csv");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
}

// The two files hold the same characters in two encodings, so one expected table serves both, and
// the warning is the one difference allowed between them.
TEST(DelimitedText, TextThatIsNotUtf8IsWindows1252WithAWarning) {
    TempDir dir;
    // The euro sign and the curly quotes are chosen because Windows-1252 has them at 80, 93 and
    // 94, where ISO 8859-1 has control characters. Reading the file as ISO 8859-1 would get the
    // "é" right and these wrong.
    const std::vector<SheetRow> rows = {{txt("caf\xC3\xA9"), txt("\xE2\x82\xAC 5"), txt("\xE2\x80\x9Cq\xE2\x80\x9D")}};
    write_file(dir / "latin.csv", "caf\xE9;\x80 5;\x93q\x94\n");
    write_file(dir / "utf8.csv", "caf\xC3\xA9;\xE2\x82\xAC 5;\xE2\x80\x9Cq\xE2\x80\x9D\n");
    const std::vector<std::string> warned = {std::string(quintavel::platform::NOT_UTF8_WARNING)};
    for (std::string_view name : {"latin", "utf8"}) {
        const std::filesystem::path input = dir / (std::string(name) + ".csv");
        const bool latin = name == "latin";
        // A fresh list for each file, so that the warning of the first pass cannot satisfy or
        // spoil the comparison in the second.
        std::vector<std::string> warnings;
        auto sheet = read_delimited_sheet(input, "csv", &warnings);
        ASSERT_TRUE(sheet.has_value()) << sheet.error();
        EXPECT_EQ(sheet->rows, rows) << name;
        EXPECT_EQ(warnings, latin ? warned : std::vector<std::string>{}) << name;
        // Every target, streamed or not, holds the characters, and the warning goes with the result.
        for (auto [target, extension] : {std::pair{SheetTarget::Xlsx, "xlsx"}, std::pair{SheetTarget::Ods, "ods"},
                                         std::pair{SheetTarget::Tsv, "tsv"}}) {
            // The output shares its stem with the input and differs in the extension, which
            // read_workbook then goes by when it reads the result back.
            const std::filesystem::path output = dir / (std::string(name) + "." + extension);
            std::vector<std::string> made_warnings;
            ASSERT_TRUE(convert_sheet(input, output, target, nullptr, &made_warnings).has_value()) << extension;
            // The output is read without a warnings list, because the check is on the characters.
            // The warning belongs to the conversion that decoded the input and is compared
            // separately below.
            auto back = read_workbook(output);
            ASSERT_TRUE(back.has_value()) << back.error();
            EXPECT_EQ(back->front().rows, rows) << name << " " << extension;
            EXPECT_EQ(made_warnings, latin ? warned : std::vector<std::string>{}) << name << " " << extension;
        }
    }
}

// Pins the writer's normal form: CRLF after each row, no trailing empty fields and quotes only
// where the reader would otherwise go wrong.
TEST(DelimitedText, WritesOnlyTheQuotesNeeded) {
    // The empty cell between two values keeps its place, and the two at the end disappear. Whether
    // "a,b" needs quotes depends on the separator in use: it does with a comma and does not with a
    // tab.
    const std::vector<SheetRow> rows = {{txt("a,b"), EMPTY, num(1.5), EMPTY, EMPTY}};
    EXPECT_EQ(csv_text(rows, ','), "\"a,b\",,1.5\r\n");
    EXPECT_EQ(csv_text(rows, '\t'), "a,b\t\t1.5\r\n");
    // Quotes inside a text are doubled, and a line feed or a carriage return alone is enough to
    // require quoting, but a single space is not. The row without cells and the row of two empty
    // cells both come out as a bare CRLF, so the rows after them keep their positions.
    const std::vector<SheetRow> more = {
        {txt("say \"hi\""), txt(" "), txt("two\nlines"), txt("cr\r")}, {}, {EMPTY, EMPTY}, {true, SheetDate{45306, false}}};
    EXPECT_EQ(csv_text(more, ','), "\"say \"\"hi\"\"\", ,\"two\nlines\",\"cr\r\"\r\n\r\n\r\nTRUE,2024-01-15\r\n");
    // Reading and writing normalises a file.
    const Sheet read = parse_delimited_text("x,1.50,1e3,,\r\n\"plain\",\"a\"\"b\"\n", "csv", "s");
    // The trailing empty fields go, 1.50 and 1e3 take their number form, and "plain" loses quotes
    // it does not need. The second row ended in a bare LF and now ends in CRLF like the first.
    EXPECT_EQ(csv_text(read.rows, ','), "x,1.5,1000\r\nplain,\"a\"\"b\"\r\n");
}

// Repeats a piece of several bytes, which std::string's own count constructor cannot do because it
// repeats a single char. The name test needs it for two-byte letters. A count of zero or less
// gives an empty text.
std::string repeated(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The names of one workbook go through xlsx_sheet_name in order, because what a later sheet is
// called depends on the names already given out.
TEST(XlsxSheetName, CleansAndMakesUnique) {
    const std::string thirty_one(31, 'n');
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {{"Q1/Q2", "Q1:Q2", "q1?q2"}, {"Q1_Q2", "Q1_Q2 (2)", "q1_q2 (3)"}},
        {{"'Q1/Q2'", "''''", ""}, {"Q1_Q2", "Sheet", "Sheet (2)"}},
        {{thirty_one, thirty_one}, {thirty_one, std::string(27, 'n') + " (2)"}},
        {{"[a]*\\b"}, {"_a___b"}},
        {{"it's"}, {"it's"}},
        // 31 characters, not bytes: 40 two-byte letters keep 31 of them.
        {{repeated("\xC3\xA9", 40)}, {repeated("\xC3\xA9", 31)}},
        {{"Ab", "aB", "\xC3\x89", "\xC3\xA9"}, {"Ab", "aB (2)", "\xC3\x89", "\xC3\xA9"}},
    };
    for (const auto& c : cases) {
        // A new list for each case, since the list stands for one workbook. xlsx_sheet_name adds
        // the name it returns to the list itself, so callers must not add it again; the check of
        // used below would then see duplicates.
        std::vector<std::string> used;
        std::vector<std::string> got;
        for (const std::string& name : c.names) got.push_back(xlsx_sheet_name(name, used));
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(used, c.expected);
    }
}

// Compares the whole content.xml as one text, so a change in attribute order, escaping or styles
// shows up here even if the reader would accept it.
TEST(OdsWriter, WritesTheFragments) {
    // Both sheets have the same name on purpose: the ODS writer escapes names but, unlike the XLSX
    // writer, does not make them differ. The trailing empty cells in the last row are there
    // because ODS output keeps them, while CSV output drops them.
    const std::vector<Sheet> sheets = {
        {"A&B<", {{num(5), num(1e20), num(0.5), num(-0.0)},
                  {txt("two\nlines"), txt("a&<>\"'"), txt("")},
                  {true, false, SheetDate{45306.5, true}, SheetDate{45306, false}},
                  {txt("x"), EMPTY, EMPTY}}},
        {"A&B<", {}},
    };
    // In the expected text the attributes carry the value and the paragraph carries what is shown.
    // A line feed splits a text into two paragraphs. Dates point to a cell style, which in turn
    // points to a number format: ce1 to N1 for a day alone, ce2 to N2 for a day with a time. A
    // sheet without rows is still written, as a table with nothing in it.
    const std::string content = ods_content(sheets);
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\">"
        "<office:automatic-styles>"
        "<number:date-style style:name=\"N1\"><number:year number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "</number:date-style>"
        "<number:date-style style:name=\"N2\"><number:year number:style=\"long\"/><number:text>-</number:text>"
        "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
        "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
        "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
        "</number:date-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
        "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
        "</office:automatic-styles>"
        "<office:body><office:spreadsheet>"
        "<table:table table:name=\"A&amp;B&lt;\"><table:table-row>"
        "<table:table-cell office:value-type=\"float\" office:value=\"5\"><text:p>5</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"100000000000000000000\">"
        "<text:p>100000000000000000000</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0.5\"><text:p>0.5</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"float\" office:value=\"-0\"><text:p>0</text:p></table:table-cell>"
        "</table:table-row><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>two</text:p><text:p>lines</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>a&amp;&lt;&gt;&quot;'</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p></text:p></table:table-cell>"
        "</table:table-row><table:table-row>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE</text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE</text:p>"
        "</table:table-cell>"
        "<table:table-cell table:style-name=\"ce2\" office:value-type=\"date\" "
        "office:date-value=\"2024-01-15T12:00:00\"><text:p>2024-01-15 12:00:00</text:p></table:table-cell>"
        "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"2024-01-15\">"
        "<text:p>2024-01-15</text:p></table:table-cell>"
        "</table:table-row><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell>"
        "<table:table-cell/><table:table-cell/></table:table-row></table:table>"
        "<table:table table:name=\"A&amp;B&lt;\"></table:table>"
        "</office:spreadsheet></office:body></office:document-content>";
    EXPECT_EQ(content, expected);
}

// Output has to depend on the input alone, so that converting the same workbook twice gives files
// that compare equal. A time of writing in the archive's entries would break this.
TEST(OdsWriter, PackageIsTheSameBytesEveryTimeAndReadsBack) {
    const std::vector<Sheet> sheets = {{"One", {{txt("a"), num(1.25)}, {}, {EMPTY, SheetDate{45306, false}}}},
                                       {"Two", {{true}}}};
    auto first = ods_package(sheets);
    auto second = ods_package(sheets);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
    // The first member: stored "mimetype" with its 46 bytes right after the 30-byte header.
    EXPECT_EQ(first->substr(0, 4), "PK\x03\x04");
    // A ZIP local header keeps its two-byte method at offset 8, and zero means the bytes are
    // stored without compression. An ODF package needs that for its type to be readable at a fixed
    // place.
    EXPECT_EQ(first->substr(8, 2), std::string(2, '\0'));  // method: stored
    // The name starts right after the 30 fixed bytes, and its 8 characters end at 38, where the
    // type begins. That holds only while the header carries no extra field, which would push the
    // type further back.
    EXPECT_EQ(first->substr(30, 8), "mimetype");
    EXPECT_EQ(first->substr(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
    // The reader gets the bytes straight from the writer, so this also checks that the two agree
    // on namespaces, value types and date forms.
    auto read = read_ods_bytes(bytes_of(*first));
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[0].name, "One");
    // Dates come back as dates; the row without cells stays; the rest keeps its place.
    const std::vector<SheetRow> rows = {{txt("a"), num(1.25)}, {EMPTY, EMPTY}, {EMPTY, SheetDate{45306, false}}};
    // Rows come back padded to the width of their sheet. The sheet "One" is two cells wide, so its
    // row without cells returns as two empty ones.
    EXPECT_EQ((*read)[0].rows, rows);
    EXPECT_EQ((*read)[1].rows, (std::vector<SheetRow>{{true}}));
}

// --- Readers over packages made here ----------------------------------------------------------

std::string zip_of(std::vector<quintavel::package::ZipMember> members) {
    // With false here the members are not necessarily found as plain bytes in the archive. The
    // checksum test, which has to change a member's byte in place, calls zip_in_memory with true
    // instead.
    auto zipped = quintavel::package::zip_in_memory(members, false);
    // An EXPECT and not an ASSERT, because ASSERT macros return without a value and cannot be used
    // in a function that returns a string. After a failure the empty text goes on to the reader,
    // and the caller's own checks fail as well.
    EXPECT_TRUE(zipped.has_value());
    return zipped.value_or("");
}

// These two are string_views, so they are wrapped in std::string wherever they are joined to a
// text with +.
constexpr std::string_view MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds a small XLSX package from pairs of a sheet name and the XML of its rows. Everything is
// pasted in as it is, so callers pass XML that is already escaped and may also pass broken XML on
// purpose. A pair with empty rows becomes a chart sheet, so an empty worksheet cannot be made this
// way.
std::string xlsx_of(const std::vector<std::pair<std::string, std::string>>& sheets, std::string shared = {},
                    std::string styles = {}, std::string workbook_properties = {}) {
    std::string workbook = "<?xml version=\"1.0\"?><workbook xmlns=\"" + std::string(MAIN_NS) + "\" xmlns:r=\"" +
                           std::string(REL_NS) + "\">" + workbook_properties + "<sheets>";
    std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::vector<quintavel::package::ZipMember> members;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The id ties the workbook's sheet entry to its relationship: the first sheet has rId1,
        // which leads to worksheets/sheet1.xml. The relationship's type then tells a worksheet
        // from a chart sheet.
        const std::string id = "rId" + std::to_string(i + 1);
        workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
        const bool chart = sheets[i].second.empty();
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + std::string(REL_NS) + (chart ? "/chartsheet" : "/worksheet") +
                "\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
        members.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                           "<worksheet xmlns=\"" + std::string(MAIN_NS) + "\"><sheetData>" + sheets[i].second +
                               "</sheetData></worksheet>"});
    }
    workbook += "</sheets></workbook>";
    // The two targets are written in different forms on purpose: sharedStrings.xml is relative to
    // xl/, and /xl/styles.xml starts at the package root. The reader has to resolve both, or
    // shared texts or dates would be missing.
    rels += "<Relationship Id=\"s1\" Type=\"" + std::string(REL_NS) +
            "/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"s2\" Type=\"" + std::string(REL_NS) +
            "/styles\" Target=\"/xl/styles.xml\"/></Relationships>";
    members.push_back({"xl/workbook.xml", workbook});
    members.push_back({"xl/_rels/workbook.xml.rels", rels});
    // Shared strings and styles are present even when the caller gives none, so the relationships
    // above do not point to members that do not exist.
    members.push_back({"xl/sharedStrings.xml", "<sst xmlns=\"" + std::string(MAIN_NS) + "\">" + shared + "</sst>"});
    members.push_back({"xl/styles.xml", "<styleSheet xmlns=\"" + std::string(MAIN_NS) + "\">" + styles + "</styleSheet>"});
    return zip_of(members);
}

TEST(XlsxReader, KeepsPositionsAndReadsEveryKindOfCell) {
    // A cell's s attribute is an index into cellXfs, not a format number. So s="1" is format 14, a
    // built-in date, and s="2" is the custom date and time 164. The elapsed times 165 and 46 stay
    // numbers, and so does 166, where the letters of "day" are quoted text and not date codes.
    const std::string styles =
        "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/><numFmt numFmtId=\"166\" formatCode=\"&quot;day&quot; 0.0\"/>"
        "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
        "<xf numFmtId=\"166\"/><xf numFmtId=\"46\"/></cellXfs>";
    // The second text is split into runs, which the reader joins to "rich ", leaving out the
    // phonetic reading in rPh. In the third, _x000D_ is the escape for a carriage return.
    const std::string shared =
        "<si><t>plain</t></si><si><r><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r><rPh><t>ignored</t></rPh></si>"
        "<si><t>a_x000D_b</t></si>";
    // The data starts at C5, so the reader has to supply the rows and columns before it. In row 8
    // two cells have no reference and take the next columns, D and E. E9 has a style but no value
    // and is read as empty, and G9 makes the sheet seven columns wide.
    const std::string data =
        "<row r=\"5\"><c r=\"C5\" t=\"s\"><v>0</v></c><c r=\"E5\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"6\"><c r=\"C6\"><v>42</v></c><c r=\"D6\" s=\"1\"><v>45306</v></c><c r=\"E6\" s=\"2\"><v>45306.5</v></c></row>"
        "<row r=\"7\"><c r=\"C7\" s=\"3\"><v>1.5</v></c><c r=\"D7\" s=\"4\"><v>2</v></c><c r=\"E7\" t=\"b\"><v>1</v></c></row>"
        "<row r=\"8\"><c r=\"C8\" t=\"e\"><v>#DIV/0!</v></c><c t=\"inlineStr\"><is><t>inline</t></is></c>"
        "<c t=\"str\"><f>A1</f><v>formula</v></c></row>"
        "<row r=\"9\"><c r=\"C9\" t=\"d\"><v>2024-01-15T00:00:00</v></c><c r=\"D9\" s=\"2\"><v>45306</v></c>"
        "<c r=\"E9\" s=\"1\"/><c r=\"F9\" t=\"s\"><v>2</v></c><c r=\"G9\" s=\"5\"><v>1.5</v></c></row>";
    // xlsx_of makes chart sheets of both "Chart" and "Empty", since both have no rows, which
    // leaves "Data" as the one sheet to read.
    const std::string package = xlsx_of({{"Data", data}, {"Chart", ""}, {"Empty", ""}}, shared, styles);
    auto sheets = read_xlsx_bytes(bytes_of(package));
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    ASSERT_EQ(sheets->size(), 1u);  // chart sheets hold no cells
    const Sheet& sheet = sheets->front();
    EXPECT_EQ(sheet.name, "Data");
    ASSERT_EQ(sheet.rows.size(), 9u);
    // Rows before the first used one exist but have no cells, while rows 5 to 9 are filled up to
    // the sheet's width.
    for (std::size_t r = 0; r < 4; ++r) EXPECT_TRUE(sheet.rows[r].empty());
    // Whether a date has a time comes from its value and not from its format: D9 has the date and
    // time style, but 45306 is a whole day. The error is stored under this library's own name,
    // "#Div0", and a cell of type "d" keeps its ISO form as a text.
    const std::vector<SheetRow> rows = {
        {EMPTY, EMPTY, txt("plain"), EMPTY, txt("rich "), EMPTY, EMPTY},
        {EMPTY, EMPTY, num(42), SheetDate{45306, false}, SheetDate{45306.5, true}, EMPTY, EMPTY},
        {EMPTY, EMPTY, num(1.5), num(2), true, EMPTY, EMPTY},
        {EMPTY, EMPTY, txt("#Div0"), txt("inline"), txt("formula"), EMPTY, EMPTY},
        {EMPTY, EMPTY, txt("2024-01-15T00:00:00"), SheetDate{45306, false}, EMPTY, txt("a\rb"), num(1.5)},
    };
    EXPECT_EQ(std::vector<SheetRow>(sheet.rows.begin() + 4, sheet.rows.end()), rows);

    // To CSV: four empty lines, then each value at its column.
    EXPECT_EQ(csv_text(sheet.rows, ',').substr(0, 24), "\r\n\r\n\r\n\r\n,,plain,,rich \r\n");
}

TEST(XlsxReader, DatesOfThe1904SystemKeepTheirDay) {
    const std::string styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
    const std::string data = "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>43844.25</v></c><c r=\"B1\"><v>43844</v></c></row>";
    auto sheets = read_xlsx_bytes(bytes_of(xlsx_of({{"S", data}}, {}, styles, "<workbookPr date1904=\"1\"/>")));
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    // 2024-01-15 06:00 counted from 1904-01-01; plain numbers stay as stored.
    EXPECT_EQ(sheets->front().rows, (std::vector<SheetRow>{{SheetDate{45306.25, true}, num(43844)}}));
    EXPECT_EQ(cell_text(sheets->front().rows[0][0]), "2024-01-15 06:00:00");
}

TEST(XlsxReader, RefusesDamagedOrUnsafePackages) {
    // The plain package is read first. Once it succeeds, the refusals below cannot be blamed on
    // the way xlsx_of and zip_of build their packages.
    const std::string doctype = xlsx_of({{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"}});
    auto fine = read_xlsx_bytes(bytes_of(doctype));
    ASSERT_TRUE(fine.has_value()) << fine.error();

    // A document type declaration (the way to entity expansion) is refused.
    const std::string with_dtd = zip_of({{"xl/workbook.xml",
                                          "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaa\">]>"
                                          "<workbook><sheets/></workbook>"}});
    auto dtd = read_xlsx_bytes(bytes_of(with_dtd));
    ASSERT_FALSE(dtd.has_value());
    EXPECT_EQ(dtd.error(), "xl/workbook.xml: document type declarations are not allowed");

    // A stored member whose bytes were changed (still well-formed) fails its checksum.
    std::vector<quintavel::package::ZipMember> members = {{"xl/workbook.xml", "<workbook><sheets/>xyz</workbook>"}};
    // Stored without compression, so that the XML can be found and changed at a known offset in
    // the archive.
    auto stored = quintavel::package::zip_in_memory(members, true);
    ASSERT_TRUE(stored.has_value());
    std::string damaged = *stored;
    // The offset is 30 bytes of header, 15 of the name "xl/workbook.xml" and 19 of
    // "<workbook><sheets/>", which leads to the first letter of "xyz". Checking it first makes
    // sure that the change lands in the text and not in a tag or the header.
    ASSERT_EQ(damaged[30 + 15 + 19], 'x');
    damaged[30 + 15 + 19] = 'q';
    auto crc = read_xlsx_bytes(bytes_of(damaged));
    ASSERT_FALSE(crc.has_value());
    EXPECT_EQ(crc.error(), "xl/workbook.xml: CRC error") << crc.error();

    auto not_zip = read_xlsx_bytes(bytes_of("plain text"));
    EXPECT_FALSE(not_zip.has_value());
    // The element is left open, so the parser fails at the end of the member. The check asks only
    // for the member's path in the message, which tells the user which part is broken.
    auto broken_xml = read_xlsx_bytes(bytes_of(zip_of({{"xl/workbook.xml", "<workbook><sheets>"}})));
    ASSERT_FALSE(broken_xml.has_value());
    EXPECT_NE(broken_xml.error().find("xl/workbook.xml: "), std::string::npos);

    // A sheet that claims the far corner of a huge range cannot be made.
    auto huge = read_xlsx_bytes(bytes_of(
        xlsx_of({{"S", "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"}})));
    // Two cells are stored, but rows are padded to the sheet's width, so holding them would take
    // 1,048,576 x 16,384 cells, over 17 thousand million. The size has to be refused before the
    // memory is requested.
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), "the sheet is too large");
}

// Wraps table elements in a complete ODS package. The tables are pasted in unescaped, and the
// prefixes office, table, text and calcext are already bound, so callers use them without
// declaring them. An empty argument gives a valid package with no sheets.
std::string ods_of(std::string tables) {
    return zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                   {"content.xml",
                    "<?xml version=\"1.0\"?><office:document-content "
                    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
                    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                    "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
                    "<office:body><office:spreadsheet>" +
                        tables + "</office:spreadsheet></office:body></office:document-content>"}});
}

TEST(OdsReader, RepeatsTextAndValues) {
    // "Big" is laid out the way spreadsheets fill a whole grid, with repeat counts for the unused
    // part. "Kinds" has one cell for each way of giving a value, followed by a repeated row of
    // repeated cells.
    const std::string tables =
        "<table:table table:name=\"Big\">"
        "<table:table-row table:number-rows-repeated=\"1000000\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"3\" calcext:value-type=\"float\"><text:p>3</text:p>"
        "</table:table-cell><table:table-cell table:number-columns-repeated=\"16381\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>"
        "<table:table table:name=\"Kinds\"><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>two<text:s text:c=\"3\"/>spaces<text:tab/>"
        "<text:span>x</text:span></text:p><text:p>second<text:line-break/>third</text:p>"
        "<office:annotation><text:p>a comment</text:p></office:annotation></table:table-cell>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-15T12:00:00\"><text:p>x</text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"time\" office:time-value=\"PT36H00M00S\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
        "<table:table-cell office:value-type=\"percentage\" office:value=\"0.25\"/>"
        "<table:covered-table-cell office:value-type=\"string\" office:string-value=\"attr\"><text:p>shown</text:p>"
        "</table:covered-table-cell>"
        "<table:table-cell><text:p>no type</text:p></table:table-cell>"
        "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
        "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell office:value-type=\"float\" "
        "office:value=\"1\" table:number-columns-repeated=\"2\"/></table:table-row>"
        "</table:table>";
    auto sheets = read_ods_bytes(bytes_of(ods_of(tables)));
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    ASSERT_EQ(sheets->size(), 2u);
    const Sheet& big = (*sheets)[0];
    EXPECT_EQ(big.name, "Big");
    // The million empty rows before the value count, because they fix its position; the 1,048,000
    // after it are dropped. In the same way the last row keeps its two leading empty cells and
    // loses the 16,381 that follow the 3.
    ASSERT_EQ(big.rows.size(), 1000001u);
    EXPECT_EQ(big.rows.back(), (SheetRow{EMPTY, EMPTY, num(3)}));
    // Paragraphs and line breaks both become a line feed, text:s gives as many spaces as its
    // count, and the annotation is not part of the cell. A string-value attribute wins over the
    // visible paragraph ("attr"), a cell without a type is empty whatever it shows, and a duration
    // stays a text. The error is recognised although its declared type is string.
    const std::vector<SheetRow> kinds = {
        {txt("two   spaces\tx\nsecond\nthird"), SheetDate{45306.5, true}, txt("PT36H00M00S"), true, num(0.25),
         txt("attr"), EMPTY, txt("#Div0")},
        {num(1), num(1), EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY},
        {num(1), num(1), EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY},
    };
    EXPECT_EQ((*sheets)[1].rows, kinds);

    // Values repeated past any sheet's size are refused, not stored.
    auto huge = read_ods_bytes(bytes_of(ods_of(
        "<table:table table:name=\"H\"><table:table-row table:number-rows-repeated=\"1000000000\">"
        "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>")));
    // The row has a value, so the repeat count of 1,000,000,000 cannot be skipped the way empty
    // rows are, and the limit has to stop it before the rows are made.
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), "the sheet is too large");
}

// Prefixes are only names for namespaces: any prefix, a default namespace, or a prefix bound
// again inside an element reads the same cells; a prefix never bound fails the file.
// A date cell stays a date when its value is a calendar date with or without a time of day;
// forms the calendar does not give stay text.
TEST(OdsReader, DateCellsStayDates) {
    struct Case {
        std::string value;
        SheetCell expected;
    };
    // A time of midnight counts as no time, so the first two forms give the same cell. Seconds may
    // have a fraction, which is added as a part of 86,400. A time zone, a thirteenth month or
    // another order of the parts leaves the attribute's value as a text, unchanged.
    const std::vector<Case> cases = {
        {"2024-01-15", SheetDate{45306, false}},
        {"2024-01-15T00:00:00", SheetDate{45306, false}},
        {"2024-01-15T12:00:00", SheetDate{45306.5, true}},
        {"2024-01-15T12:00:00.5", SheetDate{45306.5 + 0.5 / 86400, true}},
        {"1899-12-30T06:00:00", SheetDate{0.25, true}},
        {"2024-01-15T12:00:00Z", txt("2024-01-15T12:00:00Z")},
        {"2024-13-01", txt("2024-13-01")},
        {"15.01.2024", txt("15.01.2024")},
    };
    for (const Case& c : cases) {
        // The paragraph says "shown" in every case, so a result built from the visible text and
        // not from the attribute would fail.
        const std::string tables = "<table:table table:name=\"D\"><table:table-row><table:table-cell "
                                   "office:value-type=\"date\" office:date-value=\"" + c.value +
                                   "\"><text:p>shown</text:p></table:table-cell></table:table-row></table:table>";
        auto sheets = read_ods_bytes(bytes_of(ods_of(tables)));
        ASSERT_TRUE(sheets.has_value()) << sheets.error();
        EXPECT_EQ(sheets->front().rows, std::vector<SheetRow>{{c.expected}}) << c.value;
    }
}

TEST(OdsReader, NamespacesDecideNotPrefixes) {
    const std::string office = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
    const std::string table = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
    const std::string text = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
    // The root element starts on the second line of content.xml and the body follows on that same
    // line. The line numbers in the error messages below depend on this, so a line feed added here
    // would shift them.
    const auto content = [](std::string root_attributes, std::string body) {
        return zip_of({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                       {"content.xml", "<?xml version=\"1.0\"?>\n<office:document-content " + root_attributes +
                                           "><office:body><office:spreadsheet>" + body +
                                           "</office:spreadsheet></office:body></office:document-content>"}});
    };
    // Whatever root attributes are passed must bind the prefix office, because the lambda writes
    // the root, body and spreadsheet elements with it.
    const std::string usual = "xmlns:office=\"" + office + "\" xmlns:table=\"" + table + "\" xmlns:text=\"" + text + "\"";
    // The root (on the second line) keeps its own prefix, so the other prefixes are added beside
    // the usual ones.
    const std::string short_names = usual + " xmlns:o=\"" + office + "\" xmlns:t=\"" + table + "\" xmlns:x=\"" + text + "\"";
    // Five spellings of one sheet with the cells 1, "a" and 2.50, so a single expected result
    // covers them. The later rows need the reader to keep bindings per element: an inner one hides
    // the outer one and ends with its element.
    const struct {
        std::string_view what;
        std::string roots;
        std::string body;
    } same[] = {
        {"usual prefixes", usual,
         "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
         "<table:table-cell office:value-type=\"string\"><text:p>a</text:p></table:table-cell>"
         "<table:table-cell office:value-type=\"float\" office:value=\"2.50\"/></table:table-row></table:table>"},
        {"other prefixes", short_names,
         "<t:table t:name=\"S\"><t:table-row><t:table-cell o:value-type=\"float\" o:value=\"1\"/>"
         "<t:table-cell o:value-type=\"string\"><x:p>a</x:p></t:table-cell>"
         "<t:table-cell o:value-type=\"float\" o:value=\"2.50\"/></t:table-row></t:table>"},
        // Unprefixed attributes are in no namespace, whatever the default: the cell's own
        // value-type="string" and value="7" are not the office ones.
        {"default namespace", usual,
         "<table xmlns=\"" + table + "\" table:name=\"S\"><table-row><table-cell value-type=\"string\" value=\"7\" "
         "office:value-type=\"float\" office:value=\"1\"/><table-cell office:value-type=\"string\"><text:p xmlns=\"\">a"
         "</text:p></table-cell><table-cell office:value-type=\"float\" office:value=\"2.50\"/></table-row></table>"},
        // x names the table namespace inside the first cell only, and o something else inside
        // the second cell's paragraph only.
        {"prefixes bound again", short_names,
         "<t:table t:name=\"S\"><t:table-row><x:table-cell xmlns:x=\"" + table +
         "\" o:value-type=\"float\" o:value=\"1\"/><t:table-cell o:value-type=\"string\"><x:p xmlns:o=\"urn:else\" "
         "o:value-type=\"float\">a</x:p></t:table-cell><t:table-cell o:value-type=\"float\" o:value=\"2.50\"/>"
         "</t:table-row></t:table>"},
        {"declared on the table", usual,
         "<q:table xmlns:q=\"" + table + "\" xmlns:r=\"" + office + "\" q:name=\"S\"><q:table-row>"
         "<q:table-cell r:value-type=\"float\" r:value=\"1\"/><q:table-cell r:value-type=\"string\"><text:p>a</text:p>"
         "</q:table-cell><q:table-cell office:value-type=\"float\" office:value=\"2.50\"/></q:table-row></q:table>"},
    };
    TempDir dir;
    for (const auto& c : same) {
        auto sheets = read_ods_bytes(bytes_of(content(c.roots, c.body)));
        ASSERT_TRUE(sheets.has_value()) << c.what << ": " << sheets.error();
        ASSERT_EQ(sheets->size(), 1u) << c.what;
        EXPECT_EQ(sheets->front().name, "S") << c.what;
        EXPECT_EQ(sheets->front().rows, (std::vector<SheetRow>{{num(1), txt("a"), num(2.5)}})) << c.what;
        // The same content goes through a file as well, because converting ODS to CSV reads row by
        // row and must resolve prefixes just as the whole read does.
        write_file(dir / "in.ods", content(c.roots, c.body));
        ASSERT_TRUE(convert_sheet(dir / "in.ods", dir / "out.csv", SheetTarget::Csv).has_value()) << c.what;
        EXPECT_EQ(read_file(dir / "out.csv"), "1,a,2.5\r\n") << c.what;
    }

    const struct {
        std::string_view what;
        std::string body;
        std::string_view message;
    } bad[] = {
        {"element", "<table:table table:name=\"S\">\n<table:table-row><cell:table-cell/></table:table-row></table:table>",
         "content.xml: unbound prefix at line 3"},
        {"attribute", "<table:table table:name=\"S\"><table:table-row><table:table-cell v:value=\"1\"/>",
         "content.xml: unbound prefix at line 2"},
        {"prefix of a finished element",
         "<q:table xmlns:q=\"" + table + "\" q:name=\"S\"/>\n\n<q:table q:name=\"T\"/>",
         "content.xml: unbound prefix at line 4"},
        {"undeclared prefix", "<table:table xmlns:table=\"\"/>", "content.xml: must not undeclare prefix at line 2"},
        {"one attribute twice", "<table:table table:name=\"S\" xmlns:t=\"" + table + "\" t:name=\"T\"/>",
         "content.xml: duplicate attribute at line 2"},
        {"two colons", "<table:table table:na:me=\"S\"/>", "content.xml: not well-formed (invalid token) at line 2"},
        {"xml bound elsewhere", "<table:table xmlns:xml=\"urn:else\"/>",
         "content.xml: reserved prefix (xml) must not be undeclared or bound to another namespace name at line 2"},
    };
    for (const auto& c : bad) {
        auto sheets = read_ods_bytes(bytes_of(content(usual, c.body)));
        ASSERT_FALSE(sheets.has_value()) << c.what;
        EXPECT_EQ(sheets.error(), c.message) << c.what;
        // The conversion must report the same message and leave no CSV, although the fault may
        // come after rows that could already have been written.
        write_file(dir / "bad.ods", content(usual, c.body));
        auto converted = convert_sheet(dir / "bad.ods", dir / "bad.csv", SheetTarget::Csv);
        ASSERT_FALSE(converted.has_value()) << c.what;
        EXPECT_EQ(converted.error(), c.message) << c.what;
        EXPECT_FALSE(fs::exists(dir / "bad.csv")) << c.what;
    }
}

// --- Converting files -------------------------------------------------------------------------

TEST(ConvertSheet, XlsxWriterRoundTripAndLimits) {
    TempDir dir;
    // The value 0.30000000000000004 needs all its digits, so it would expose a writer that
    // shortens numbers on the way from CSV to XLSX.
    write_file(dir / "in.csv", "name,value\nx,0.30000000000000004\ny,-2\n");
    ASSERT_TRUE(convert_sheet(dir / "in.csv", dir / "out.xlsx", SheetTarget::Xlsx).has_value());
    auto back = read_workbook(dir / "out.xlsx");
    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front().name, "in");
    ASSERT_EQ(back->front().rows.size(), 3u);
    EXPECT_EQ(back->front().rows[2], (SheetRow{txt("y"), num(-2)}));

    // Dates carry their formats: read back they are dates again.
    const std::vector<Sheet> dated = {{"D", {{SheetDate{45306.5, true}, SheetDate{45306, false}}}}, {"Empty", {}}};
    ASSERT_TRUE(write_xlsx_file(dated, dir / "dates.xlsx").has_value());
    auto dates = read_workbook(dir / "dates.xlsx");
    ASSERT_TRUE(dates.has_value()) << dates.error();
    ASSERT_EQ(dates->size(), 2u);
    // The XLSX cell stores a bare serial, and its number format is what makes it a date again on
    // reading. Without the format these two cells would come back as numbers.
    EXPECT_EQ((*dates)[0].rows, dated[0].rows);
    EXPECT_TRUE((*dates)[1].rows.empty());

    // 70,000 fields: past column 65,536 the conversion stops, even when the fields are empty.
    std::string wide = "a,b";
    // "a,b" already has one comma, so 69,998 more make 69,999 commas and 70,000 fields.
    wide.append(69998, ',');
    write_file(dir / "wide.csv", wide + "\n");
    auto too_wide = convert_sheet(dir / "wide.csv", dir / "wide.xlsx", SheetTarget::Xlsx);
    ASSERT_FALSE(too_wide.has_value());
    EXPECT_EQ(too_wide.error(), "too many columns for XLSX");
    // A value at column 16,385: the writer's own limit.
    std::string past(16384, ',');
    // 16,384 commas put the value in field 16,385, one past the last column XFD. This is under the
    // limit for fields above, so the refusal comes from the writer and has its message.
    write_file(dir / "past.csv", past + "v\n");
    auto outside = convert_sheet(dir / "past.csv", dir / "past.xlsx", SheetTarget::Xlsx);
    ASSERT_FALSE(outside.has_value());
    EXPECT_EQ(outside.error(), "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).");
}

// Every kind of cell reads back as written (texts lose only the characters XML cannot hold), two
// writes give the same bytes, and a refused workbook leaves no file behind.
TEST(ConvertSheet, XlsxWriterCellsBytesAndRefusals) {
    TempDir dir;
    // The control characters in the names are part of the test: "Data\x01" loses its last
    // character and so takes the name "Data" before the second sheet asks for it, and "\x02" has
    // nothing left and becomes "Sheet". The infinity is there because a cell cannot store it as a
    // number.
    const std::vector<Sheet> book = {
        {"Data\x01",
         {
             {num(42), num(-2.5), num(1e-7), num(1e300), num(0.1 + 0.2), num(123456789012345678.0), num(100000),
              num(-0.0)},
             {txt("a<b>&\"c\""), txt("  lead"), txt("trail\t"), txt("ctl\x01\x1Fx"), txt("_x0041_ _x41_"),
              txt("cr\r\nlf")},
             {true, false, SheetDate{45306, false}, SheetDate{45306.5, true}, EMPTY, num(7)},
             {},
             {EMPTY, num(std::numeric_limits<double>::infinity())},
         }},
        {"Data", {}},
        {"\x02", {{txt("x")}}},
    };
    ASSERT_TRUE(write_xlsx_file(book, dir / "a.xlsx").has_value());
    ASSERT_TRUE(write_xlsx_file(book, dir / "b.xlsx").has_value());
    const std::string bytes = read_file(dir / "a.xlsx");
    // Writing to two different file names also shows that the name of the output does not get into
    // its bytes.
    EXPECT_EQ(bytes, read_file(dir / "b.xlsx"));
    // The table of contents comes first, where programs that sniff a file's type look.
    EXPECT_EQ(bytes.substr(30, 19), "[Content_Types].xml");

    auto back = read_workbook(dir / "a.xlsx");
    ASSERT_TRUE(back.has_value()) << back.error();
    ASSERT_EQ(back->size(), 3u);
    EXPECT_EQ((*back)[0].name, "Data");
    EXPECT_EQ((*back)[1].name, "Data (2)");
    EXPECT_EQ((*back)[2].name, "Sheet");
    // The text "_x0041_" has to come back as it was, although the reader decodes such sequences,
    // so the writer must escape it. "ctl\x01\x1Fx" loses its two control characters, and the
    // infinity is read back as the error text "#Num".
    const std::vector<SheetRow> expected = {
        book[0].rows[0],
        {txt("a<b>&\"c\""), txt("  lead"), txt("trail\t"), txt("ctlx"), txt("_x0041_ _x41_"), txt("cr\r\nlf")},
        book[0].rows[2],
        {},
        {EMPTY, txt("#Num")},
    };
    // The reader pads rows to the sheet's width, here six cells, and the expected rows are not
    // padded. Index 0 is the empty alternative of SheetCell, so the loop cuts trailing empty cells
    // and keeps those between values, such as the fifth cell of the third row.
    std::vector<SheetRow> rows = (*back)[0].rows;
    for (SheetRow& row : rows)
        while (!row.empty() && row.back().index() == 0) row.pop_back();
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE((*back)[1].rows.empty());
    EXPECT_EQ((*back)[2].rows, book[2].rows);

    // 32,767 characters fit in a cell (counted as characters, not bytes); one more does not.
    std::string widest;
    // Each letter takes two bytes, so the text has 65,534 bytes for 32,767 characters. A limit
    // counted in bytes would refuse it.
    for (int i = 0; i < 32767; ++i) widest += "\xC3\xA9";
    ASSERT_TRUE(write_xlsx_file(std::vector<Sheet>{{"S", {{txt(widest)}}}}, dir / "wide.xlsx").has_value());
    auto wide = read_workbook(dir / "wide.xlsx");
    ASSERT_TRUE(wide.has_value()) << wide.error();
    EXPECT_EQ(wide->front().rows, (std::vector<SheetRow>{{txt(widest)}}));

    const std::string limits = "Row or column exceeds Excel's allowed limits (1,048,576 x 16,384).";
    // 1,048,577 rows, of which only the last has a cell, so the value lies one row past the limit
    // while the rows before it cost almost nothing.
    std::vector<SheetRow> tall(1048577);
    tall.back() = {txt("v")};
    // In the last two cases the fault is in the second sheet, so the first one has been accepted
    // by then, and the refusal still has to cover the whole file.
    const struct {
        std::string_view what;
        std::vector<Sheet> sheets;
        std::string message;
    } refused[] = {
        {"long text", {{"S", {{num(1), txt(std::string(32768, 'x'))}}}},
         "a text is longer than Excel's limit of 32,767 characters"},
        {"row 1,048,577", {{"S", {{num(1)}}}, {"T", tall}}, limits},
        {"column 16,385 in a later sheet", {{"S", {{num(1)}}}, {"T", {SheetRow(16385, txt("v"))}}}, limits},
    };
    for (const auto& r : refused) {
        // A file is already at the target before each attempt. After a refusal nothing may be
        // there, so the earlier file goes too, and a caller cannot take it for the new result.
        write_file(dir / "out.xlsx", "an earlier file");
        auto written = write_xlsx_file(r.sheets, dir / "out.xlsx");
        ASSERT_FALSE(written.has_value()) << r.what;
        EXPECT_EQ(written.error(), r.message) << r.what;
        EXPECT_FALSE(fs::exists(dir / "out.xlsx")) << r.what;
    }
}

// Covers the choice of reader and the failures that convert_sheet reports itself, with three
// sheets to show what a format for one sheet does with the others.
TEST(ConvertSheet, FormatsAndFailures) {
    TempDir dir;
    const std::vector<Sheet> three = {{"First", {{num(1), txt("a")}}}, {"Second", {{num(2)}}}, {"Third", {{num(3)}}}};
    ASSERT_TRUE(write_ods_file(three, dir / "book.ods").has_value());
    ASSERT_TRUE(convert_sheet(dir / "book.ods", dir / "book.tsv", SheetTarget::Tsv).has_value());
    // Separated text has room for one sheet, so the first is written and the other two are left
    // out without an error.
    EXPECT_EQ(read_file(dir / "book.tsv"), "1\ta\r\n");
    // Two runs, the same bytes.
    ASSERT_TRUE(convert_sheet(dir / "book.ods", dir / "again.ods", SheetTarget::Ods).has_value());
    ASSERT_TRUE(convert_sheet(dir / "book.ods", dir / "again2.ods", SheetTarget::Ods).has_value());
    // Both files come from the same input, so any difference would come from the conversion
    // itself.
    EXPECT_EQ(read_file(dir / "again.ods"), read_file(dir / "again2.ods"));
    // An upper-case extension tries every reader.
    fs::copy_file(dir / "book.ods", dir / "COPY.ODS");
    auto upper = read_workbook(dir / "COPY.ODS");
    ASSERT_TRUE(upper.has_value()) << upper.error();
    EXPECT_EQ(upper->size(), 3u);

    // The third row is a marker: its empty content tells the loop not to overwrite none.ods, and
    // its empty message stands for "the file has no sheets".
    const struct {
        std::string_view name;
        std::string_view content;
        std::string_view message;
    } failures[] = {
        {"junk.XLSX", "not a workbook", "Cannot detect file format"},
        {"book.xlsb", "PK", "XLSB workbooks cannot be read"},
        {"none.ods", "", ""},  // filled below: an ODS package without tables
    };
    write_file(dir / "none.ods", ods_of(""));
    for (const auto& f : failures) {
        if (!f.content.empty()) write_file(dir / f.name, f.content);
        auto result = convert_sheet(dir / f.name, dir / "out.csv", SheetTarget::Csv);
        ASSERT_FALSE(result.has_value()) << f.name;
        EXPECT_EQ(result.error(), f.message.empty() ? "the file has no sheets" : f.message) << f.name;
    }
    // All the failures above share one output path, so this single check after the loop covers
    // each of them.
    EXPECT_FALSE(fs::exists(dir / "out.csv"));
}

// Conversions from separated text and from ODS to separated text go row by row, without the
// workbook in memory; what they write is what the workbook read whole gives.
TEST(ConvertSheet, RowByRowConversionsMatchTheWholeWorkbook) {
    TempDir dir;
    // The first input packs in the hard cases: a quoted separator, doubled quotes, a row of empty
    // fields, an empty line, mixed line ends, text after a closing quote and a quote left open at
    // the end. The others cover a guessed semicolon, a file without content, and a byte order mark
    // with an invalid byte and a tab.
    const std::string csv_inputs[] = {
        "id,name,price\n1,\"Town, A\",2.50\n2,\"say \"\"hi\"\"\",-0\n,,\n\n007,+1,1e3\r\n\"two\nlines\"x,\"\",\"open",
        "a;b;c\r\n1;2,5;\"x;y\"\r\n",
        "",
        "\xEF\xBB\xBF" "caf\xE9\tb\n",
    };
    for (const std::string& input : csv_inputs) {
        write_file(dir / "in.csv", input);
        auto whole = read_workbook(dir / "in.csv");
        ASSERT_TRUE(whole.has_value()) << whole.error();
        ASSERT_TRUE(convert_sheet(dir / "in.csv", dir / "out.ods", SheetTarget::Ods).has_value());
        // The comparison is on whole packages, so the writer that works row by row must give the
        // same XML and the same archive as ods_package does from memory.
        EXPECT_EQ(read_file(dir / "out.ods"), *ods_package(*whole)) << input;
        ASSERT_TRUE(convert_sheet(dir / "in.csv", dir / "out.tsv", SheetTarget::Tsv).has_value());
        EXPECT_EQ(read_file(dir / "out.tsv"), csv_text(whole->front().rows, '\t')) << input;
        ASSERT_TRUE(convert_sheet(dir / "in.csv", dir / "out.xlsx", SheetTarget::Xlsx).has_value());
        auto back = read_workbook(dir / "out.xlsx");
        ASSERT_TRUE(back.has_value()) << back.error();
        // XLSX keeps no trailing empty cells.
        std::vector<SheetRow> rows = whole->front().rows;
        // Builds what the reader should return. Trailing empty cells are cut from each row, the
        // longest remainder gives the width, trailing empty rows go, and then the rest are filled
        // up to that width again. In the first input the row ",," shrinks to nothing and returns
        // as three empty cells, because the widest row has three.
        std::size_t width = 0;
        for (SheetRow& row : rows) {
            while (!row.empty() && row.back() == EMPTY) row.pop_back();
            width = std::max(width, row.size());
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        for (SheetRow& row : rows) row.resize(width);
        EXPECT_EQ(back->front().rows, rows) << input;
    }

    // Mixes gaps and repeats that a row by row conversion must count and not store: three rows
    // without cells at the top, repeated empty and filled cells, a value after a gap, a repeated
    // row, and a long empty tail that must not reach the output.
    const std::string kinds =
        "<table:table table:name=\"Kinds\"><table:table-row table:number-rows-repeated=\"3\"/>"
        "<table:table-row><table:table-cell table:number-columns-repeated=\"2\"/>"
        "<table:table-cell office:value-type=\"string\"><text:p>a,b</text:p><text:p>\"c\"</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-01-15\"/>"
        "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"0.1\" table:number-columns-repeated=\"3\"/>"
        "<table:table-cell table:number-columns-repeated=\"4\"/>"
        "<table:table-cell office:value-type=\"string\" office:string-value=\"far\"/>"
        "<table:table-cell table:number-columns-repeated=\"16000\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"2\"><table:table-cell/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"-2\"/></table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048000\"><table:table-cell "
        "table:number-columns-repeated=\"16384\"/></table:table-row></table:table>";
    const std::string big =
        "<table:table table:name=\"Big\"><table:table-row table:number-rows-repeated=\"100000\"/>"
        "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"3\"/></table:table-row>"
        "</table:table>";
    // Only the first table is written, so the order decides which one is streamed. The third
    // document starts with a table without rows, for which the result is an empty CSV and not the
    // next table.
    for (const std::string& tables : {kinds + big, big + kinds, std::string("<table:table table:name=\"E\"/>") + kinds}) {
        write_file(dir / "in.ods", ods_of(tables));
        auto whole = read_workbook(dir / "in.ods");
        ASSERT_TRUE(whole.has_value()) << whole.error();
        ASSERT_TRUE(convert_sheet(dir / "in.ods", dir / "out.csv", SheetTarget::Csv).has_value());
        EXPECT_EQ(read_file(dir / "out.csv"), csv_text(whole->front().rows, ','));
        ASSERT_TRUE(convert_sheet(dir / "in.ods", dir / "out.tsv", SheetTarget::Tsv).has_value());
        EXPECT_EQ(read_file(dir / "out.tsv"), csv_text(whole->front().rows, '\t'));
    }

    // XLSX: in order, with gaps, every kind of cell; out of order and twice at one place (read
    // whole after all); a chart sheet first.
    const std::string styles = "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>";
    const std::string shared = "<si><t>a,\"b\"</t></si><si><t></t></si><si><t>x_x000D_y</t></si>";
    // Rows come in ascending order with gaps, so they can be written as they are read. The two
    // cells in row 5 without a reference follow A5 and take B and C, and Z5 leaves a long gap
    // before it.
    const std::string ordered =
        "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>0</v></c><c r=\"D3\" s=\"1\"><v>45306.5</v></c>"
        "<c r=\"E3\" t=\"s\"><v>1</v></c><c r=\"F3\" t=\"b\"><v>1</v></c><c r=\"G3\" t=\"e\"><v>#N/A</v></c></row>"
        "<row r=\"4\"/><row r=\"5\"><c r=\"A5\"><v>0.1</v></c><c><v>-2</v></c><c t=\"inlineStr\"><is><t>in</t></is></c>"
        "<c r=\"Z5\" t=\"s\"><v>2</v></c></row><row r=\"9\"><c r=\"C9\" t=\"str\"><v></v></c></row>";
    // Row 4 comes before row 2 and then appears again, with A4 given twice. Rows already written
    // to a CSV could not be changed afterwards, so this order cannot be streamed directly.
    const std::string reordered =
        "<row r=\"4\"><c r=\"B4\"><v>2</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><v>3</v></c><c r=\"A4\"><v>4</v></c></row>";
    const std::string twice = "<row r=\"1\"><c r=\"B1\"><v>1</v></c><c r=\"B1\"><v>5</v></c></row>";
    // Each layout appears as the first sheet at least once, since that is the one written. In the
    // last book the chart sheet is passed over and "O" supplies the CSV.
    const std::vector<std::vector<std::pair<std::string, std::string>>> books = {
        {{"O", ordered}, {"R", reordered}}, {{"R", reordered}, {"O", ordered}}, {{"T", twice}},
        {{"Chart", ""}, {"O", ordered}},
    };
    for (const auto& book : books) {
        write_file(dir / "in.xlsx", xlsx_of(book, shared, styles));
        auto whole = read_workbook(dir / "in.xlsx");
        ASSERT_TRUE(whole.has_value()) << whole.error();
        ASSERT_TRUE(convert_sheet(dir / "in.xlsx", dir / "out.csv", SheetTarget::Csv).has_value());
        // The whole read gives the expected text, so this checks agreement between the two ways
        // and not a fixed value, for example for a cell given twice.
        EXPECT_EQ(read_file(dir / "out.csv"), csv_text(whole->front().rows, ',')) << book.front().first;
    }
    // A broken workbook fails streamed as it fails read whole, and leaves no CSV behind.
    auto expect_same_failure = [&](const fs::path& file, const std::string& bytes) {
        // The caller chooses the file name, because its extension selects the reader. An ASSERT
        // that fails in this lambda leaves only the lambda, so the loops below go on to their next
        // document.
        write_file(file, bytes);
        auto whole = read_workbook(file);
        ASSERT_FALSE(whole.has_value());
        auto converted = convert_sheet(file, dir / "bad.csv", SheetTarget::Csv);
        ASSERT_FALSE(converted.has_value());
        EXPECT_EQ(converted.error(), whole.error());
        EXPECT_FALSE(fs::exists(dir / "bad.csv"));
    };
    const std::string far_corner =
        "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
    // The first and last books have a good first sheet and a fault in the second. The CSV needs
    // only the first, but the conversion still has to fail, so sheets that are not written are
    // checked too.
    for (const auto& book : std::vector<std::vector<std::pair<std::string, std::string>>>{
             {{"O", ordered}, {"H", far_corner}}, {{"H", far_corner}}, {{"Chart", ""}}, {{"O", ordered}, {"B", "<row>"}}}) {
        expect_same_failure(dir / "bad.xlsx", xlsx_of(book, shared, styles));
    }

    // A fault after the first sheet fails the conversion as it fails the whole read, and nothing
    // is left behind.
    const std::string huge =
        "<table:table table:name=\"H\"><table:table-row table:number-rows-repeated=\"1000000000\">"
        "<table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row></table:table>";
    // The limit has to hold across a row as well: 100,000,000 repeated cells in each of three
    // rows.
    const std::string wide =
        "<table:table table:name=\"W\"><table:table-row table:number-rows-repeated=\"3\">"
        "<table:table-cell office:value-type=\"float\" office:value=\"1\" "
        "table:number-columns-repeated=\"100000000\"/></table:table-row></table:table>";
    for (const std::string& tables : {kinds + huge, huge, wide, kinds + "<table:table>"}) {
        expect_same_failure(dir / "bad.ods", ods_of(tables));
    }
}


// --- XLS written by LibreOffice ----------------------------------------------------------------

fs::path xls_fixture() {
    // The fixture is found from the source root named in the environment, or from the current
    // directory when the variable is not set, so a run by hand has to start in the source root.
    const char* source = std::getenv("QUINTAVEL_TEST_SOURCE");
    return fs::path(source != nullptr ? source : ".") / "libs/formats/sheet/tests/data/formulas.xls";
}

// LibreOffice stores =1+2, =A1&"x", =1/0, =NA(), =1=1 and ="" as formulas with their results
// (the constants TRUE and FALSE it writes as the numbers 1 and 0); each keeps its value.
TEST(XlsReader, FormulaResultsBooleansAndErrors) {
    std::vector<std::string> warnings;
    auto sheets = read_workbook(xls_fixture(), &warnings);
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    EXPECT_TRUE(warnings.empty());
    ASSERT_EQ(sheets->size(), 2u);
    // The second row begins with the stored result of =1=1, a real boolean, while the constant
    // FALSE was stored as the number 0 and stays one. The formula ="" gives an empty cell and not
    // an empty text.
    const std::vector<SheetRow> results = {
        {num(3), txt("3x"), num(1), txt("#Div0"), txt("plain")},
        {true, num(5), num(0), EMPTY, txt("#NA")},
    };
    EXPECT_EQ((*sheets)[0].rows, results);
    std::string long_text;
    // 400 characters in one cell, which must come back whole and not cut at some shorter length.
    for (int i = 0; i < 200; ++i) long_text += "ab";
    EXPECT_EQ((*sheets)[1].rows, std::vector<SheetRow>{{txt(long_text)}});
}

// A text result whose record is missing is a warning of the conversion, not a silent gap.
TEST(XlsReader, UnreadableCellIsAWarning) {
    std::string bytes = read_file(xls_fixture());
    // The STRING record of "3x" (cch 2, one byte per character) becomes an unknown record.
    const std::string record("\x07\x02\x05\x00\x02\x00\x00" "3x", 9);
    const std::size_t at = bytes.find(record);
    // The test cannot go on without a match: the writes below would use npos as an index.
    ASSERT_NE(at, std::string::npos);
    // Only the two bytes of the record's type change, low byte first, from 0x0207 to 0x1099. The
    // length after them stays, so a reader can step over the unknown record and find the next one
    // in its place.
    bytes[at] = '\x99';
    bytes[at + 1] = '\x10';
    TempDir dir;
    write_file(dir / "gap.xls", bytes);
    std::vector<std::string> warnings;
    auto sheets = read_workbook(dir / "gap.xls", &warnings);
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    // The cell whose text is lost becomes empty, and its neighbours keep both their values and
    // their columns.
    EXPECT_EQ((*sheets)[0].rows[0], (SheetRow{num(3), EMPTY, num(1), txt("#Div0"), txt("plain")}));
    EXPECT_EQ(warnings, std::vector<std::string>{"1 cell of this XLS file could not be read and is left empty"});

    std::vector<std::string> gap_warnings;
    ASSERT_TRUE(convert_sheet(dir / "gap.xls", dir / "gap.csv", SheetTarget::Csv, nullptr, &gap_warnings).has_value());
    // The conversion must pass on the same warnings as the read, because someone who converts a
    // file sees only the conversion's list.
    EXPECT_EQ(gap_warnings, warnings);
    std::vector<std::string> whole_warnings;
    // The undamaged file gives no warning, which shows that the one above comes from the changed
    // record and not from the fixture itself.
    ASSERT_TRUE(convert_sheet(xls_fixture(), dir / "whole.csv", SheetTarget::Csv, nullptr, &whole_warnings).has_value());
    EXPECT_TRUE(whole_warnings.empty());
}

TEST(SheetDocument, OneTablePerSheetHeadedWhenSeveral) {
    // The rows cover a gap between values, trailing empty cells, a row of empty cells only, and
    // cells that are not texts.
    Sheet first{"First", {{std::string("a"), SheetEmpty{}, std::string("b"), SheetEmpty{}, SheetEmpty{}},
                          {SheetEmpty{}, SheetEmpty{}},
                          {1.5, true}}};
    // The span covers one sheet, and a single sheet gets its table without a heading, so its name
    // does not appear in the document.
    quintavel::document::Document single = sheet_document(std::span<const Sheet>(&first, 1));
    ASSERT_EQ(single.blocks.size(), 1u);
    ASSERT_EQ(single.blocks[0].kind, quintavel::document::BlockKind::Table);
    const auto& rows = single.blocks[0].rows;
    ASSERT_EQ(rows.size(), 3u);
    // Five cells become three: the trailing empty ones are cut, and the one in the middle stays as
    // an empty run so that "b" keeps its column.
    EXPECT_EQ(rows[0], (quintavel::document::TableRow{{quintavel::document::plain_run("a")}, {quintavel::document::plain_run("")}, {quintavel::document::plain_run("b")}}));
    EXPECT_TRUE(rows[1].empty());  // rows are never dropped
    EXPECT_EQ(rows[2], (quintavel::document::TableRow{{quintavel::document::plain_run("1.5")}, {quintavel::document::plain_run(cell_text(SheetCell(true)))}}));

    // A sheet without rows gets a heading and no table, so three sheets give 2 + 1 + 2 = 5 blocks.
    // Code that looks for a sheet's table must not assume that headings and tables alternate.
    const std::vector<Sheet> three{first, Sheet{"Empty", {}}, Sheet{"Third", {{std::string("x")}}}};
    quintavel::document::Document several = sheet_document(three);
    ASSERT_EQ(several.blocks.size(), 5u);
    EXPECT_EQ(several.blocks[0], quintavel::document::Block::heading(2, {quintavel::document::plain_run("First")}));
    EXPECT_EQ(several.blocks[1].kind, quintavel::document::BlockKind::Table);
    EXPECT_EQ(several.blocks[2], quintavel::document::Block::heading(2, {quintavel::document::plain_run("Empty")}));
    EXPECT_EQ(several.blocks[3], quintavel::document::Block::heading(2, {quintavel::document::plain_run("Third")}));
    EXPECT_EQ(several.blocks[4], quintavel::document::Block::table({{{quintavel::document::plain_run("x")}}}));
}

}  // namespace
