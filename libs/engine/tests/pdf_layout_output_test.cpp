// What the document PDF layout writes, as the programs people check PDFs with see it: pdfinfo,
// pdffonts, pdftotext, qpdf --check; and page 1 of three samples rendered with pdftoppm into the
// build folder (layout-samples/) to be looked at.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quintavel::engine;
using quintavel::testing::names_in;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

struct Ran {
    bool ok = false;
    std::string out;
    std::string err;
};

Ran run(std::string_view name, std::vector<std::string> args) {
    auto exe = quintavel::testing::program_on_path(name);
    if (!exe) return {};
    auto ran = quintavel::platform::run_to_end(quintavel::platform::tool_command(*exe, std::move(args)));
    if (!ran) return {};
    return Ran{ran->status.success(), ran->stdout_bytes, ran->stderr_bytes};
}

bool have_tools() {
    for (std::string_view name : {"pdfinfo", "pdffonts", "pdftotext", "pdftoppm", "qpdf"})
        if (!quintavel::testing::program_on_path(name)) return false;
    return true;
}

// The "Pages:" figure of pdfinfo's answer; -1 when there is none.
int page_count(const std::string& info) {
    const std::size_t at = info.find("Pages:");
    if (at == std::string::npos) return -1;
    return std::atoi(info.c_str() + at + 6);
}

bool have_fonts() { return quintavel::pdf::load_system_faces().has_value(); }

#define REQUIRE_TOOLS()                                                                                \
    if (!have_tools()) GTEST_SKIP() << "poppler-utils or qpdf is not installed";                     \
    if (!have_fonts()) GTEST_SKIP() << "fontconfig finds no sans-serif face here"

// Converts INPUT with office.pdf as the dispatcher does; the result's path.
fs::path office_pdf(const fs::path& input) {
    const std::vector<fs::path> inputs{input};
    auto made = run_conversion(*find_operation("office.pdf"), inputs, input.parent_path(), quintavel::tools::Converters{}, quintavel::platform::CancelFlag{},
                               quintavel::platform::ProgressFn());
    EXPECT_TRUE(made) << (made ? "" : quintavel::platform::core_error_text(made.error()));
    return made ? made->path : fs::path();
}

// Page 1 of the PDF as build/.../layout-samples/NAME.png (the folder is kept for a person to look at).
void render_sample(const fs::path& pdf, std::string_view name) {
    const fs::path folder = fs::path(QUINTAVEL_LAYOUT_SAMPLES_DIR);
    fs::create_directories(folder);
    const fs::path stem = folder / name;
    fs::remove(fs::path(stem.string() + ".png"));
    Ran ran = run("pdftoppm", {"-png", "-r", "72", "-f", "1", "-l", "1", "-singlefile", pdf.string(), stem.string()});
    EXPECT_TRUE(ran.ok) << ran.err;
    EXPECT_TRUE(fs::exists(stem.string() + ".png"));
}

// The words in order: each must come after the one before in the text.
void expect_in_order(const std::string& text, const std::vector<std::string>& words) {
    std::size_t at = 0;
    for (const std::string& word : words) {
        const std::size_t found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << " missing (or out of order) in:\n" << text;
        at = found + word.size();
    }
}

std::string markdown_sample() {
    std::string md = "# Harbour Report\n\n"
                     "Plain words with **strongword** and *slanted* text, caf\xC3\xA9 \xE2\x82\xAC.\n\n"
                     "## Second Level\n\n"
                     "- apple item\n- banana item\n\n"
                     "1. first step\n2. second step\n\n"
                     "### Third Level\n\n";
    for (int i = 1; i <= 60; ++i)
        md += "Paragraph " + std::to_string(i) + " says something long enough to wrap onto a second line of the "
              "page when it is laid out at eleven points on A4.\n\n";
    md += "closing line\n";
    return md;
}

TEST(LayoutOutput, MarkdownMakesA4PagesWithEmbeddedSubsets) {
    REQUIRE_TOOLS();
    TempDir dir;
    write_file(dir / "notes.md", markdown_sample());
    const fs::path pdf = office_pdf(dir / "notes.md");
    ASSERT_EQ(pdf, dir / "notes.pdf");

    Ran info = run("pdfinfo", {pdf.string()});
    ASSERT_TRUE(info.ok) << info.err;
    EXPECT_NE(info.out.find("Page size:       595 x 842 pts (A4)"), std::string::npos) << info.out;
    EXPECT_GE(page_count(info.out), 3) << info.out;
    EXPECT_EQ(info.out.find("Producer"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("CreationDate"), std::string::npos) << info.out;

    Ran fonts = run("pdffonts", {pdf.string()});
    ASSERT_TRUE(fonts.ok) << fonts.err;
    // Header, rule, then one line per font: regular, bold and italic are used here.
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < fonts.out.size();) {
        std::size_t end = fonts.out.find('\n', start);
        if (end == std::string::npos) end = fonts.out.size();
        lines.push_back(fonts.out.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 5u) << fonts.out;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find("+"), std::string::npos) << lines[i];  // a subset tag
        EXPECT_NE(lines[i].find(" yes yes yes "), std::string::npos) << lines[i];  // emb, sub, uni
    }

    Ran text = run("pdftotext", {pdf.string(), "-"});
    ASSERT_TRUE(text.ok) << text.err;
    std::vector<std::string> words = {"Harbour Report", "Plain words with strongword and slanted text, caf\xC3\xA9 \xE2\x82\xAC.",
                                      "Second Level", "apple item", "banana item", "1. first step", "2. second step",
                                      "Third Level"};
    for (int i = 1; i <= 60; ++i) words.push_back("Paragraph " + std::to_string(i) + " says");
    words.push_back("closing line");
    expect_in_order(text.out, words);

    Ran check = run("qpdf", {"--check", pdf.string()});
    EXPECT_TRUE(check.ok) << check.out << check.err;
    EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;

    // The same input gives the same bytes.
    const fs::path again = office_pdf(dir / "notes.md");
    ASSERT_EQ(again, dir / "notes 2.pdf");
    EXPECT_EQ(read_file(pdf), read_file(again));

    render_sample(pdf, "headings-and-lists");
}

TEST(LayoutOutput, CsvBecomesARuledTable) {
    REQUIRE_TOOLS();
    TempDir dir;
    std::string csv = "city,country,population,note\n";
    for (int i = 1; i <= 120; ++i)
        csv += "City" + std::to_string(i) + ",Land" + std::to_string(i % 7) + "," + std::to_string(i * 1234) +
               (i % 10 == 0 ? ",\"a longer note that wraps inside its cell, with a comma\"\n" : ",short\n");
    write_file(dir / "table.csv", csv);
    const fs::path pdf = office_pdf(dir / "table.csv");
    ASSERT_EQ(pdf, dir / "table.pdf");

    Ran info = run("pdfinfo", {pdf.string()});
    EXPECT_NE(info.out.find("595 x 842 pts (A4)"), std::string::npos) << info.out;
    Ran text = run("pdftotext", {"-layout", pdf.string(), "-"});
    ASSERT_TRUE(text.ok) << text.err;
    expect_in_order(text.out, {"city", "country", "population", "note", "City1", "Land1", "1234", "short", "City120",
                               "Land1", "148080"});
    Ran check = run("qpdf", {"--check", pdf.string()});
    EXPECT_TRUE(check.ok) << check.out << check.err;

    // The rules are there: grey 0.5-point strokes in the page's content.
    Ran content = run("qpdf", {"--qdf", "--object-streams=disable", pdf.string(), "-"});
    EXPECT_NE(content.out.find("0.5 w"), std::string::npos);
    EXPECT_NE(content.out.find("0.588235 0.588235 0.588235 RG"), std::string::npos);

    render_sample(pdf, "table");
}

TEST(LayoutOutput, LongWordIsBrokenByCharacters) {
    REQUIRE_TOOLS();
    TempDir dir;
    std::string word;
    for (int i = 0; i < 12; ++i) word += "Pneumonoultramicroscopicsilicovolcanoconiosis";
    write_file(dir / "word.txt", "Before the word.\n" + word + "\nAfter the word.\n");
    const fs::path pdf = office_pdf(dir / "word.txt");
    ASSERT_EQ(pdf, dir / "word.pdf");
    Ran text = run("pdftotext", {pdf.string(), "-"});
    ASSERT_TRUE(text.ok);
    // The word comes back whole once the line ends are taken out, over several lines.
    std::string joined;
    std::size_t breaks = 0;
    const std::size_t from = text.out.find("Pneumono");
    const std::size_t to = text.out.find("After");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    for (char c : text.out.substr(from, to - from)) {
        if (c == '\n')
            ++breaks;
        else
            joined += c;
    }
    EXPECT_EQ(joined, word);
    EXPECT_GE(breaks, 5u);
    render_sample(pdf, "long-word");
}

// One word of `pdftotext -bbox`: its text and its box.
struct BoxWord {
    std::string text;
    double x_min = 0;
    double y_min = 0;
    double x_max = 0;
};

// The words of the answer; pdftotext gives a right-to-left word letter by letter, so boxes that
// touch on a line are joined (their texts from left to right).
std::vector<BoxWord> box_words(const std::string& html) {
    std::vector<BoxWord> words;
    auto number = [&](std::size_t from, std::string_view name) {
        const std::size_t at = html.find(std::string(name) + "=\"", from);
        return at == std::string::npos ? 0.0 : std::atof(html.c_str() + at + name.size() + 2);
    };
    for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
        const std::size_t open = html.find('>', at);
        const std::size_t close = html.find("</word>", open);
        if (open == std::string::npos || close == std::string::npos) break;
        BoxWord word{html.substr(open + 1, close - open - 1), number(at, "xMin"), number(at, "yMin"),
                     number(at, "xMax")};
        if (!words.empty() && std::abs(words.back().y_min - word.y_min) < 0.01 &&
            std::abs(words.back().x_max - word.x_min) < 0.1) {
            words.back().text += word.text;
            words.back().x_max = word.x_max;
        } else {
            words.push_back(std::move(word));
        }
    }
    return words;
}

// Hebrew with numbers and Latin words in it, and Latin text with Hebrew words: each line in the
// order the bidirectional algorithm gives, Hebrew paragraphs at the right margin, and the text
// read back in the order it was written.
TEST(LayoutOutput, RightToLeftTextIsOrderedAndAlignedRight) {
    REQUIRE_TOOLS();
    TempDir dir;
    const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
    const std::string olam = "\u05E2\u05D5\u05DC\u05DD";
    const std::string price = "\u05DE\u05D7\u05D9\u05E8: 45.50 \u05E9\"\u05D7";
    write_file(dir / "hebrew.md", "# " + shalom + "\n\n" + shalom + " 123 " + olam + "\n\n" + price + "\n\n" +
                                      shalom + " Quintavel " + olam + "\n\nHello " + shalom + " world\n\n- " + olam +
                                      "\n");
    const fs::path pdf = office_pdf(dir / "hebrew.md");
    ASSERT_EQ(pdf, dir / "hebrew.pdf");

    Ran text = run("pdftotext", {pdf.string(), "-"});
    ASSERT_TRUE(text.ok) << text.err;
    // pdftotext puts directional marks around the runs it finds and takes a page of mostly
    // Hebrew as right-to-left throughout; the Hebrew lines come back in the order written.
    expect_in_order(text.out, {shalom, "\n", shalom, "123", olam, "\n", "\u05DE\u05D7\u05D9\u05E8", "45.50",
                               "\u05E9\"\u05D7", "\n", shalom, "Quintavel", olam, "\n"});

    Ran boxes = run("pdftotext", {"-bbox", pdf.string(), "-"});
    ASSERT_TRUE(boxes.ok) << boxes.err;
    const std::vector<BoxWord> words = box_words(boxes.out);
    // The words of the line that holds `word`, left to right.
    auto line_of = [&](std::string_view word) {
        std::vector<BoxWord> line;
        auto found = std::find_if(words.begin(), words.end(), [&](const BoxWord& w) { return w.text == word; });
        if (found == words.end()) return line;
        for (const BoxWord& w : words)
            if (std::abs(w.y_min - found->y_min) < 3) line.push_back(w);
        std::sort(line.begin(), line.end(), [](const BoxWord& a, const BoxWord& b) { return a.x_min < b.x_min; });
        return line;
    };
    // A Hebrew word as pdftotext may give it: as it was written, or turned around (every letter
    // here takes two bytes).
    auto is = [](const BoxWord& w, const std::string& hebrew) {
        std::string turned;
        for (std::size_t i = hebrew.size(); i >= 2; i -= 2) turned += hebrew.substr(i - 2, 2);
        return w.text == hebrew || w.text == turned;
    };
    struct Case {
        std::string middle;
        bool right_aligned;
    };
    for (const Case& c : {Case{"123", true}, Case{"45.50", true}, Case{"Quintavel", true}, Case{"Hello", false}}) {
        const std::vector<BoxWord> line = line_of(c.middle);
        ASSERT_GE(line.size(), 3u) << c.middle << "\n" << boxes.out;
        if (c.right_aligned) {
            EXPECT_NEAR(line.back().x_max, quintavel::pdf::LAYOUT_LEFT + quintavel::pdf::LAYOUT_TEXT_WIDTH, 1.0) << c.middle;
            EXPECT_GT(line.front().x_min, 200) << c.middle;
        } else {
            EXPECT_NEAR(line.front().x_min, quintavel::pdf::LAYOUT_LEFT, 1.0) << c.middle;
        }
    }
    // Right to left: the last word at the left, the number or Latin word between, the first at the right.
    for (const std::string middle : {"123", "Quintavel"}) {
        const std::vector<BoxWord> line = line_of(middle);
        ASSERT_EQ(line.size(), 3u) << middle << "\n" << boxes.out;
        EXPECT_TRUE(is(line[0], olam)) << line[0].text;
        EXPECT_EQ(line[1].text, middle);
        EXPECT_TRUE(is(line[2], shalom)) << line[2].text;
    }
    const std::vector<BoxWord> hello = line_of("Hello");
    ASSERT_EQ(hello.size(), 3u) << boxes.out;
    EXPECT_TRUE(is(hello[1], shalom)) << hello[1].text;
    EXPECT_EQ(hello[2].text, "world");
    // The price: the currency at the left, then the amount, then the word with its colon.
    const std::vector<BoxWord> amount = line_of("45.50");
    ASSERT_EQ(amount.size(), 3u) << boxes.out;
    EXPECT_EQ(amount[1].text, "45.50");
    // The heading at the right margin; the list item's text ends 76 points from the right edge,
    // with its bullet beyond it.
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(is(words.front(), shalom)) << words.front().text;
    EXPECT_NEAR(words.front().x_max, quintavel::pdf::LAYOUT_LEFT + quintavel::pdf::LAYOUT_TEXT_WIDTH, 1.0);
    const std::vector<BoxWord> item = line_of("\u2022");
    ASSERT_EQ(item.size(), 2u) << boxes.out;
    EXPECT_TRUE(is(item[0], olam)) << item[0].text;
    EXPECT_NEAR(item[0].x_max, quintavel::pdf::LAYOUT_PAGE_WIDTH - 76, 1.0);
    EXPECT_EQ(item[1].text, "\u2022");
    render_sample(pdf, "right-to-left");
}

TEST(LayoutOutput, NoFontGivesTheProductMessageAndNoFile) {
    TempDir dir;
    TempDir empty;
    write_file(dir / "notes.md", "# Title\n");
    const auto before = names_in(dir.path());
    // A fontconfig that knows no font at all.
    write_file(empty / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    ScopedEnv config("FONTCONFIG_FILE", (empty / "fonts.conf").string());
    ScopedEnv path("PATH", empty.path().string());
    const std::vector<fs::path> inputs{dir / "notes.md"};
    auto made = run_conversion(*find_operation("office.pdf"), inputs, dir.path(), quintavel::tools::Converters{}, quintavel::platform::CancelFlag{},
                               quintavel::platform::ProgressFn());
    ASSERT_FALSE(made);
    EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "Quintavel failed: no system font found to lay out the PDF");
    EXPECT_EQ(names_in(dir.path()), before);
}

TEST(LayoutOutput, EmptyDocumentAndCanvasPages) {
    REQUIRE_TOOLS();
    TempDir dir;
    auto faces = quintavel::pdf::load_system_faces();
    ASSERT_TRUE(faces);
    // An empty document: one blank A4 page.
    auto empty = quintavel::pdf::layout_document_pdf(quintavel::document::Document{}, *faces);
    ASSERT_TRUE(empty);
    write_file(dir / "empty.pdf", *empty);
    Ran info = run("pdfinfo", {(dir / "empty.pdf").string()});
    EXPECT_EQ(page_count(info.out), 1) << info.out;

    // The canvas: pages of their own sizes, a blank last page kept, a picture and text.
    quintavel::pdf::PdfCanvas canvas;
    canvas.begin_page(300, 200);
    canvas.draw_text(faces->regular, "Canvas words", 20, 40, 14);
    quintavel::codec::RgbaPicture picture{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
    canvas.draw_picture(picture, 20, 60, 100, 50);
    canvas.fill_rect(150, 60, 40, 40, quintavel::pdf::PdfColor{0, 0.5, 0});
    canvas.stroke_line(0, 0, 300, 200, quintavel::pdf::PDF_BLACK, 1);
    canvas.begin_page(842, 595);
    canvas.begin_page(100, 100);
    EXPECT_EQ(canvas.page_count(), 3u);
    auto bytes = canvas.finish();
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_FALSE(canvas.finish());
    write_file(dir / "canvas.pdf", *bytes);
    Ran sizes = run("pdfinfo", {"-f", "1", "-l", "3", (dir / "canvas.pdf").string()});
    EXPECT_EQ(page_count(sizes.out), 3) << sizes.out;
    EXPECT_NE(sizes.out.find("Page    1 size:  300 x 200 pts"), std::string::npos) << sizes.out;
    EXPECT_NE(sizes.out.find("Page    2 size:  842 x 595 pts"), std::string::npos) << sizes.out;
    EXPECT_NE(sizes.out.find("Page    3 size:  100 x 100 pts"), std::string::npos) << sizes.out;
    Ran text = run("pdftotext", {(dir / "canvas.pdf").string(), "-"});
    EXPECT_NE(text.out.find("Canvas words"), std::string::npos) << text.out;
    Ran images = run("pdfimages", {"-list", (dir / "canvas.pdf").string()});
    if (images.ok) {
        EXPECT_NE(images.out.find("smask"), std::string::npos) << images.out;
    }
}

// Outlines are drawn whole: every side, the shared side of two cells and the square outer
// corners of a box, as poppler renders them (2 pixels to the point).
TEST(LayoutOutput, OutlinesCoverTheirSidesAndCorners) {
    REQUIRE_TOOLS();
    TempDir dir;
    quintavel::pdf::PdfCanvas canvas;
    canvas.begin_page(100, 100);
    canvas.stroke_rect(10, 10, 30, 20, quintavel::pdf::PDF_BLACK, 2);
    canvas.stroke_rect(40, 10, 30, 20, quintavel::pdf::PDF_BLACK, 2);
    canvas.stroke_rect(20, 60, 20, 20, quintavel::pdf::PDF_BLACK, 2);
    auto bytes = canvas.finish();
    ASSERT_TRUE(bytes) << bytes.error();
    write_file(dir / "boxes.pdf", *bytes);
    Ran ran = run("pdftoppm",
                  {"-gray", "-r", "144", "-singlefile", (dir / "boxes.pdf").string(), (dir / "boxes").string()});
    ASSERT_TRUE(ran.ok) << ran.err;
    const std::string pgm = read_file(dir / "boxes.pgm");
    ASSERT_TRUE(pgm.starts_with("P5\n200 200\n255\n")) << pgm.substr(0, 20);
    const std::string_view pixels = std::string_view(pgm).substr(std::string_view("P5\n200 200\n255\n").size());
    ASSERT_EQ(pixels.size(), 200u * 200u);
    // The grey of the pixel whose top left corner is at (x, y) points.
    auto grey = [&](double x, double y) {
        const auto row = static_cast<std::size_t>(y * 2);
        return static_cast<unsigned char>(pixels[row * 200 + static_cast<std::size_t>(x * 2)]);
    };
    struct Spot {
        double x, y;
        bool inked;
    };
    for (const Spot& spot : {Spot{19.5, 59.5, true}, Spot{40, 59.5, true}, Spot{40, 80, true}, Spot{19.5, 80, true},
                             Spot{9.5, 9.5, true}, Spot{70, 30, true}, Spot{40, 20, true}, Spot{25, 10, true},
                             Spot{55, 30, true}, Spot{30, 70, false}, Spot{25, 20, false}, Spot{55, 20, false},
                             Spot{5, 5, false}, Spot{18.5, 58.5, false}, Spot{41.5, 81.5, false}}) {
        if (spot.inked)
            EXPECT_LT(grey(spot.x, spot.y), 64) << spot.x << "," << spot.y;
        else
            EXPECT_GT(grey(spot.x, spot.y), 192) << spot.x << "," << spot.y;
    }
}

}  // namespace
