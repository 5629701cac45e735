/*
 * Exercises the PDF functions for page sizes, opening, saving, splitting, assembling and merging
 * on small documents built as strings, then reads the results back with qpdf. Most tests write
 * their sources into a temporary folder, call one function and compare marks, boxes, rotations,
 * object references or whole bytes. The builder numbers objects from 1 in the order they are added
 * or reserved, so literal references such as "3 0 R" hold only while that order of calls stays as
 * it is. Failures that carry a message go through one helper, which also checks the kind and title
 * of the error. The larger document makers are shared between the split, assembly and merge tests,
 * so a change to one of them shifts the expected values in several places.
 */
#include "quintavel/pdf/pdf.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDFNameTreeObjectHelper.hh>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/pdf/pdf_objects.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::pdf {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::PdfBuilder;
using testing::ReadPdf;
using testing::simple_pdf;
using testing::TempDir;
using testing::TestPage;
using testing::write_pdf;

// Checks the two fields that the path failures here have in common, so that a caller compares only
// the message. Errors of another kind, such as Cancelled or Io, must be checked on their kind
// directly, since passing them here records a failure. The checks are EXPECT and not ASSERT
// because ASSERT returns without a value and cannot stand in a function that returns one.
std::string failure_message(const platform::CoreError& error) {
    EXPECT_EQ(error.kind, platform::CoreError::Kind::ToolFailed);
    EXPECT_EQ(error.text, "Quintavel");
    return error.message;
}

// Gives a test an open document without a file on disk. The bytes go in through a shared pointer,
// and "test.pdf" takes the place of the path in messages. The result is moved out, so the caller
// owns the document.
PdfDocument open_bytes(const std::string& bytes) {
    auto document = open_pdf_bytes(std::make_shared<const std::string>(bytes), "test.pdf");
    EXPECT_TRUE(document) << (document ? "" : document.error().message);
    return std::move(*document);
}

// ---------------------------------------------------------------------------------------------
// Page sizes and rotation

TEST(PdfPageSizes, BoxesRotationAndInheritanceAsAReaderShowsThem) {
    // The expected size is the page as a reader shows it: width and height after the turn, then
    // the rotation brought into the range 0 to 270.
    struct Case {
        const char* what;
        TestPage page;
        PdfPageSize expected;
    };
    // The numbers follow from a few rules. -90 is 270 and 450 is 90 (450 - 360), and a quarter
    // turn swaps 612 x 792 into 792 x 612. The crop box [10 20 110 220] gives 110 - 10 = 100 by
    // 220 - 20 = 200. Dropping (x) from [0 (x) 0 200 300] leaves the four numbers 0 0 200 300,
    // which are a box, while five real numbers are not and let the MediaBox count again.
    const std::vector<Case> cases = {
        {"Rotate -90 turns and swaps", {"[0 0 612 792]", "/Rotate -90"}, {792, 612, 270}},
        {"Rotate 180 keeps the sides", {"[0 0 612 792]", "/Rotate 180"}, {612, 792, 180}},
        {"Rotate 450 is 90", {"[0 0 612 792]", "/Rotate 450"}, {792, 612, 90}},
        {"a real Rotate counts as 0", {"[0 0 612 792]", "/Rotate 90.0"}, {612, 792, 0}},
        {"MediaBox only on the root", {"", ""}, {500, 600, 0}},
        {"own MediaBox wins over the root's", {"[0 0 300 400]", ""}, {300, 400, 0}},
        {"five-number CropBox is no box", {"[0 0 612 792]", "/CropBox [0 0 300 400 500]"}, {612, 792, 0}},
        {"non-numbers in a box are dropped", {"[0 (x) 0 200 300]", ""}, {200, 300, 0}},
        {"CropBox before MediaBox", {"[0 0 612 792]", "/CropBox [10 20 110 220]"}, {100, 200, 0}},
        {"x2 < x1 gives a positive width", {"[100 50 0 0]", ""}, {100, 50, 0}},
        {"reals are read", {"[0 0 595.5 841.25]", ""}, {595.5f, 841.25f, 0}},
    };
    // All cases become pages of one document in the same order, so page i of the result belongs to
    // case i.
    std::vector<TestPage> pages;
    for (const Case& c : cases) pages.push_back(c.page);
    TempDir dir;
    // The last argument goes on the root of the page tree. A page without a box of its own takes
    // its 500 x 600 from there, which is what the fifth case expects.
    const fs::path pdf = write_pdf(dir / "sizes.pdf", simple_pdf(pages, {}, "/MediaBox [0 0 500 600]"));

    auto sizes = pdf_page_sizes(pdf);
    ASSERT_TRUE(sizes) << sizes.error().message;
    // The sizes must agree before the loop indexes both lists with the same i.
    ASSERT_EQ(sizes->size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ((*sizes)[i], cases[i].expected) << cases[i].what;
}

// Object 3 is a bare array that serves as CropBox of the first page and as MediaBox of the third.
// The first page shows 200 x 250 although its MediaBox is larger, the second finds no box on
// itself or on the root and falls back to 612 x 792, and the third is turned by 90, so its 200 x
// 250 becomes 250 x 200.
TEST(PdfPageSizes, IndirectBoxesAreFollowedAndNoBoxIsLetter) {
    PdfBuilder b;
    const int catalogue = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>");
    b.add("[0 0 200 250]");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox 3 0 R >>");
    b.add("<< /Type /Page /Parent 2 0 R >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox 3 0 R /Rotate 90 >>");
    TempDir dir;
    auto sizes = pdf_page_sizes(write_pdf(dir / "indirect.pdf", b.bytes(catalogue)));
    ASSERT_TRUE(sizes) << sizes.error().message;
    EXPECT_EQ(*sizes, (std::vector<PdfPageSize>{{200, 250, 0}, {612, 792, 0}, {250, 200, 90}}));
}

// Builds three separate chains of parents in one file and asks for pages by object number, so a
// page need not be in the page tree to be looked up. The main chain is page 4 under node 3 under
// root 2, with an attribute set at each level to show which one wins.
TEST(PdfPageObjects, InheritanceTakesTheNearestAncestorAndKeepsReferences) {
    PdfBuilder b;
    const int catalogue = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources 5 0 R /MediaBox [0 0 1 1] /Rotate 90 >>");
    b.add("<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 2 2] /CropBox [0 0 3 3] >>");
    b.add("<< /Type /Page /Parent 3 0 R /CropBox [0 0 4 4] >>");
    b.add("<< /Font << >> >>");
    // Object 6 is an integer and not a dictionary. It is asked for as if it were a page further
    // down.
    b.add("42");
    // A page whose ancestors form a loop, and one under a Parent that is not a reference.
    b.add("<< /Type /Page /Parent 8 0 R >>");
    // Objects 8 and 9 name each other as parent. The walk upwards from page 7 has to stop once it
    // comes round, yet it must still pick up the /Rotate 180 of object 9 on the way.
    b.add("<< /Type /Pages /Parent 9 0 R >>");
    b.add("<< /Type /Pages /Parent 8 0 R /Rotate 180 >>");
    b.add("<< /Type /Page /Parent << /Rotate 90 >> >>");
    PdfDocument document = open_bytes(b.bytes(catalogue));
    // This is a reference into the document, so `document` has to outlive it and the handles taken
    // from it.
    QPDF& pdf = document.qpdf();

    // The page's own CropBox beats the one on node 3, the MediaBox of node 3 beats the one on root
    // 2, and Rotate is found only on the root, two levels up.
    QPDFObjectHandle page = page_with_inherited_attributes(pdf, QPDFObjGen(4, 0));
    EXPECT_EQ(page.getKey("/CropBox").unparse(), "[ 0 0 4 4 ]");
    EXPECT_EQ(page.getKey("/MediaBox").unparse(), "[ 0 0 2 2 ]");
    EXPECT_EQ(page.getKey("/Rotate").getIntValue(), 90);
    // Resources must stay a reference to object 5. Were the dictionary copied in its place, pages
    // that share resources would each carry a copy of their own.
    ASSERT_TRUE(page.getKey("/Resources").isIndirect());
    EXPECT_EQ(page.getKey("/Resources").getObjGen(), QPDFObjGen(5, 0));
    EXPECT_FALSE(pdf.getObject(4, 0).hasKey("/MediaBox")) << "the page object itself is not changed";

    EXPECT_EQ(page_with_inherited_attributes(pdf, QPDFObjGen(7, 0)).getKey("/Rotate").getIntValue(), 180);
    // Page 10 has its parent written inline. Such a parent is not followed, so the /Rotate 90
    // inside it is not taken over.
    EXPECT_FALSE(page_with_inherited_attributes(pdf, QPDFObjGen(10, 0)).hasKey("/Rotate"));
    // An object that is no dictionary and a number that is not in the file both give an empty
    // dictionary instead of an error, so callers can ask for keys without a check first.
    EXPECT_TRUE(page_with_inherited_attributes(pdf, QPDFObjGen(6, 0)).getKeys().empty());
    EXPECT_TRUE(page_with_inherited_attributes(pdf, QPDFObjGen(99, 0)).getKeys().empty());
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST(PdfOpen, FailuresNameThePath) {
    // Three ways to fail, each of which must begin its message with the path: no such file, a file
    // that is no PDF, and a folder.
    TempDir dir;
    const fs::path missing = dir / "missing.pdf";
    auto opened = open_pdf(missing);
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_message(opened.error()), missing.string() + ": No such file or directory");

    const fs::path text = write_pdf(dir / "notes.pdf", "these are notes, not a PDF\n");
    opened = open_pdf(text);
    ASSERT_FALSE(opened);
    // For a file that is no PDF the reason is left open: the test asks for the path, then ": ",
    // then at least one more character. The 2 in the length check stands for the colon and the
    // space.
    const std::string message = failure_message(opened.error());
    EXPECT_TRUE(message.starts_with(text.string() + ": ")) << message;
    EXPECT_GT(message.size(), text.string().size() + 2);

    // A folder gets its own system message and is not reported as a broken PDF.
    opened = open_pdf(dir.path());
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_message(opened.error()), dir.path().string() + ": Is a directory");
}

TEST(PdfOpen, PasswordProtectedIsRefusedButAnEmptyUserPasswordOpens) {
    TempDir dir;
    const std::string plain = testing::letter_pdf(2);
    // The two passwords are the user's and the owner's, in that order. This file needs one to be
    // read, so both opening it and asking for its page sizes must fail with the same message.
    const fs::path locked = write_pdf(dir / "locked.pdf", testing::encrypt_pdf(plain, "secret", "owner"));
    auto opened = open_pdf(locked);
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_message(opened.error()), locked.string() + ": the PDF is password-protected");
    auto sizes = pdf_page_sizes(locked);
    ASSERT_FALSE(sizes);
    EXPECT_EQ(failure_message(sizes.error()), locked.string() + ": the PDF is password-protected");

    // This file is encrypted as well, yet it can be read without a password being asked for.
    // Encryption alone must therefore not lead to a refusal.
    const fs::path open = write_pdf(dir / "open.pdf", testing::encrypt_pdf(plain, "", "owner"));
    sizes = pdf_page_sizes(open);
    ASSERT_TRUE(sizes) << sizes.error().message;
    EXPECT_EQ(sizes->size(), 2u);

    // The check made before another program reads a PDF refuses only what needs a password.
    auto unlocked = require_pdf_unlocked(locked);
    ASSERT_FALSE(unlocked);
    EXPECT_EQ(failure_message(unlocked.error()), locked.string() + ": the PDF is password-protected");
    const fs::path text = write_pdf(dir / "notes.pdf", "these are notes, not a PDF\n");
    // A text file and a missing path pass too. Success here means only that no password stands in
    // the way, not that the file can be opened; those failures are left to whatever reads the file
    // next.
    for (const fs::path& other : {open, text, dir / "missing.pdf"})
        EXPECT_TRUE(require_pdf_unlocked(other)) << other;
}

TEST(PdfOpen, SeveralAtOnceKeepTheirOrderAndTheFirstFailureInOrderIsReported) {
    TempDir dir;
    std::vector<fs::path> paths;
    // File pN has N pages, so the page count alone tells which file stands at which place. With
    // all files alike, a mix-up in the order would go unseen.
    for (std::size_t n = 1; n <= 12; ++n) paths.push_back(write_pdf(dir / ("p" + std::to_string(n) + ".pdf"), testing::letter_pdf(n)));
    auto opened = open_pdfs(paths);
    ASSERT_TRUE(opened) << opened.error().message;
    ASSERT_EQ(opened->size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ((*opened)[i].display_path(), paths[i].string());
        auto count = pdf_page_count((*opened)[i]);
        ASSERT_TRUE(count);
        EXPECT_EQ(*count, i + 1);
    }

    // Two bad files: the earlier one in the list is named, whichever was read first.
    std::vector<fs::path> with_bad = paths;
    // Positions 4 and 9 get different faults, a file that is no PDF and a path that does not
    // exist, so the message shows which of the two was reported.
    with_bad[4] = write_pdf(dir / "notes.pdf", "these are notes, not a PDF\n");
    with_bad[9] = dir / "missing.pdf";
    opened = open_pdfs(with_bad);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(failure_message(opened.error()).starts_with(with_bad[4].string() + ": "));
    // With position 4 mended, the fault at 9 is the one left and must now be named. This shows
    // that it was present before and was passed over in favour of the earlier one.
    with_bad[4] = paths[4];
    opened = open_pdfs(with_bad);
    ASSERT_FALSE(opened);
    EXPECT_EQ(failure_message(opened.error()), with_bad[9].string() + ": No such file or directory");

    // The flag is set before the call and all twelve files are good, so the cancellation is the
    // one possible cause of the failure. The kind is compared directly, as it is not ToolFailed.
    platform::CancelFlag cancel;
    cancel.cancel();
    opened = open_pdfs(paths, &cancel);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, platform::CoreError::Kind::Cancelled);
}

// ---------------------------------------------------------------------------------------------
// Saving and splitting

TEST(PdfSave, WritesTheDocumentAndReturnsTheOpenFile) {
    TempDir dir;
    PdfDocument document = open_bytes(testing::letter_pdf(3));
    // A successful save hands back the open file, which must still be valid after the document has
    // been written to it. The marks are then read through the path, independently of that handle.
    auto saved = save_pdf(document, dir / "saved.pdf");
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_TRUE(saved->valid());
    EXPECT_EQ(testing::page_marks(dir / "saved.pdf"), (std::vector<int>{1, 2, 3}));

    // A missing folder gives the kind Io here and not ToolFailed as in the opening tests, so
    // failure_message would not fit.
    auto failed = save_pdf(document, dir / "no-folder" / "saved.pdf");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, platform::CoreError::Kind::Io);
}

// Numbers are padded to three digits at least and are not cut when longer: 42 gives 042, and 1000
// keeps its four digits. Past 999, names therefore no longer sort in page order, since
// report-1000.pdf comes before report-101.pdf.
TEST(PdfSplit, PartNames) {
    EXPECT_EQ(split_part_name("report", 1), "report-001.pdf");
    EXPECT_EQ(split_part_name("report", 42), "report-042.pdf");
    EXPECT_EQ(split_part_name("report", 999), "report-999.pdf");
    EXPECT_EQ(split_part_name("report", 1000), "report-1000.pdf");
}

TEST(PdfSplit, OnePagePerFileWithItsInheritedAttributes) {
    TempDir dir;
    // The root of the page tree holds MediaBox, CropBox and Rotate 90 for all three pages. The
    // second page overrides the rotation and the third the MediaBox. Each part gets a new page
    // tree, so whatever a page inherited has to be written onto the page itself or it would be
    // lost.
    const fs::path input = write_pdf(
        dir / "scan.pdf",
        simple_pdf({{"", ""}, {"", "/Rotate 180"}, {"[0 0 100 100]", ""}}, "/Outlines << /Count 0 >>",
                   "/MediaBox [0 0 500 600] /CropBox [0 0 400 500] /Rotate 90"));
    const fs::path out = dir / "out";
    // The folder must exist before the split, which does not create it.
    fs::create_directory(out);

    auto written = split_pdf_pages(input, out, "scan");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 3u);
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"scan-001.pdf", "scan-002.pdf", "scan-003.pdf"}));

    // Pages 1 and 3 inherit 90 from the root, and page 2 keeps its own 180.
    const std::vector<long long> rotations = {90, 180, 90};
    for (int n = 1; n <= 3; ++n) {
        const fs::path part = out / split_part_name("scan", static_cast<std::size_t>(n));
        EXPECT_EQ(testing::page_marks(part), std::vector<int>{n});
        ReadPdf read(part);
        QPDFObjectHandle root = read.pdf.getRoot().getKey("/Pages");
        EXPECT_EQ(root.getKey("/Count").getIntValue(), 1);
        QPDFObjectHandle page = read.pages().at(0);
        // The page must hang directly under the new root. A parent still pointing at the source's
        // tree would pull the other pages into the part.
        EXPECT_EQ(page.getKey("/Parent").getObjGen(), root.getObjGen());
        EXPECT_TRUE(page.hasKey("/Resources"));
        EXPECT_TRUE(page.hasKey("/MediaBox"));
        EXPECT_EQ(page.getKey("/CropBox").unparse(), "[ 0 0 400 500 ]");
        EXPECT_EQ(page.getKey("/Rotate").getIntValue(), rotations[static_cast<std::size_t>(n - 1)]);
        EXPECT_FALSE(read.pdf.getRoot().hasKey("/Outlines")) << "the outline is the whole source's";
    }
}

// A PDF of `count` pages (count >= 3) whose pages are reached from all over the document: an
// outline entry, a named destination (in a tree of two leaves), a structure element and a form
// field (a widget on the page) for each page, a link on each page to the page two further on,
// page labels and an action on opening that shows the last page.
std::string interlinked_pdf(int count) {
    // Numbers are reserved first wherever objects point at each other in a circle, such as a page
    // and its annotations or an outline item and its neighbours. `reserve` gives the number, and
    // `set` supplies the body later, once the numbers it mentions are known.
    PdfBuilder b;
    const int catalogue = b.reserve();
    const int root = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int outlines = b.reserve();
    const int structure = b.reserve();
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    std::vector<int> pages;
    for (int i = 0; i < count; ++i) pages.push_back(b.reserve());
    std::string kids;
    std::string fields;
    std::string elements;
    std::vector<std::string> leaves(2);
    std::vector<int> items;
    for (int i = 0; i < count; ++i) items.push_back(b.reserve());
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i + 1);
        // The content draws the text p1, p2 and so on, which is how page_marks can tell later
        // which source page a result page came from.
        const int content = b.add(PdfBuilder::stream("BT /F1 24 Tf 72 700 Td (p" + n + ") Tj ET"));
        // The target is two pages on and wraps round at the end. With four pages the links run 1
        // to 3, 2 to 4, 3 to 1 and 4 to 2. From three pages up no page links to itself, which is
        // why the count may not be smaller.
        const int link = b.add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /P " + ref(pages[i]) + " /Dest [" +
                               ref(pages[(i + 2) % count]) + " /Fit] >>");
        const int widget = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f" + n +
                                 ") /Rect [20 20 40 40] /P " + ref(pages[i]) + " >>");
        // The link stands before the widget in /Annots. Tests reach them as annotations 0 and 1,
        // so the order matters.
        b.set(pages[i], "<< /Type /Page /Parent " + ref(root) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                            ref(font) + " >> >> /Contents " + ref(content) + " /Annots [" + ref(link) + " " +
                            ref(widget) + "] /StructParents " + std::to_string(i) + " >>");
        kids += ref(pages[i]) + " ";
        fields += ref(widget) + " ";
        elements += ref(b.add("<< /Type /StructElem /S /P /P " + ref(structure) + " /Pg " + ref(pages[i]) +
                              " /K 0 >>")) +
                    " ";
        // The first count / 2 names go into the first leaf and the rest into the second: with 3
        // pages d1 alone and then d2 and d3, with 6 pages three each. A name tree has to be sorted
        // by string, so the count should stay below ten, as d10 would sort before d2.
        leaves[i < count / 2 ? 0 : 1] += "(d" + n + ") [" + ref(pages[i]) + " /Fit] ";
        std::string item = "<< /Title (Chapter " + n + ") /Parent " + ref(outlines) + " /Dest [" + ref(pages[i]) +
                           " /Fit]";
        // The items form a chain in both directions. The first has no /Prev and the last no /Next.
        if (i > 0) item += " /Prev " + ref(items[static_cast<std::size_t>(i - 1)]);
        if (i + 1 < count) item += " /Next " + ref(items[static_cast<std::size_t>(i + 1)]);
        b.set(items[static_cast<std::size_t>(i)], item + " >>");
    }
    b.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    b.set(outlines, "<< /Type /Outlines /First " + ref(items.front()) + " /Last " + ref(items.back()) + " /Count " +
                        std::to_string(count) + " >>");
    b.set(structure, "<< /Type /StructTreeRoot /K [" + elements + "] >>");
    // /Limits gives the first and last name in a leaf and has to match its contents. For 6 pages
    // these are d1 to d3 and d4 to d6.
    const int first_leaf = b.add("<< /Names [" + leaves[0] + "] /Limits [(d1) (d" + std::to_string(count / 2) + ")] >>");
    const int second_leaf = b.add("<< /Names [" + leaves[1] + "] /Limits [(d" + std::to_string(count / 2 + 1) + ") (d" +
                                  std::to_string(count) + ")] >>");
    // The catalogue is filled in last because it refers to the leaves and to the collected list of
    // fields, which exist only now. Its number was reserved first.
    b.set(catalogue, "<< /Type /Catalog /Pages " + ref(root) + " /Outlines " + ref(outlines) +
                         " /StructTreeRoot " + ref(structure) + " /MarkInfo << /Marked true >> /Names << /Dests << " +
                         "/Kids [" + ref(first_leaf) + " " + ref(second_leaf) + "] >> >> /AcroForm << /Fields [" +
                         fields + "] >> /OpenAction [" + ref(pages.back()) +
                         " /Fit] /PageLabels << /Nums [0 << /S /r >>] >> /PageMode /UseOutlines >>");
    return b.bytes(catalogue);
}

// How many objects of the file are pages and how many are streams.
std::pair<int, int> pages_and_streams(QPDF& pdf) {
    int pages = 0;
    int streams = 0;
    // Goes through all objects in the file and not just the page tree. A page that was copied
    // along but hangs nowhere in the tree is counted as well, which a look at the page list would
    // miss.
    for (QPDFObjectHandle& object : pdf.getAllObjects()) {
        if (object.isStream()) ++streams;
        else if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Page")) ++pages;
    }
    return {pages, streams};
}

// The named destinations of the catalogue: each name and the page object it leads to.
std::vector<std::pair<std::string, QPDFObjGen>> named_destinations(QPDF& pdf) {
    std::vector<std::pair<std::string, QPDFObjGen>> found;
    QPDFObjectHandle names = pdf.getRoot().getKey("/Names");
    // A catalogue without names or without /Dests gives an empty list, so a test can compare the
    // result without asking first.
    if (!names.isDictionary() || !names.hasKey("/Dests")) return found;
    // The last argument turns off qpdf's automatic repair, so a badly built tree is not quietly
    // put in order while it is read. Each destination is an array such as [page /Fit], and its
    // first item is the page.
    for (auto& [name, destination] : QPDFNameTreeObjectHelper(names.getKey("/Dests"), pdf, false))
        found.emplace_back(name, destination.getArrayItem(0).getObjGen());
    return found;
}

// The names of the form's fields.
std::vector<std::string> field_names(QPDF& pdf) {
    std::vector<std::string> found;
    // Keeps the order of the /Fields array, which the tests compare as it stands. Only the top
    // level is read, and that is enough here because the fields have no children.
    for (QPDFObjectHandle& field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayAsVector())
        found.push_back(field.getKey("/T").getUTF8Value());
    return found;
}

// Splits a document in which each page can be reached from the outline, the structure tree, the
// name tree, the form and another page's link. Any one of these, copied without care, would draw
// further pages into a part.
TEST(PdfSplit, EachPartHoldsItsOwnPageAndNothingThatLeadsToAnother) {
    TempDir dir;
    const int count = 6;
    const fs::path input = write_pdf(dir / "book.pdf", interlinked_pdf(count));
    const fs::path out = dir / "out";
    fs::create_directory(out);
    auto written = split_pdf_pages(input, out, "book");
    ASSERT_TRUE(written) << written.error().message;
    ASSERT_EQ(*written, static_cast<std::size_t>(count));

    for (int n = 1; n <= count; ++n) {
        const fs::path part = out / split_part_name("book", static_cast<std::size_t>(n));
        EXPECT_EQ(testing::page_marks(part), std::vector<int>{n});
        ReadPdf read(part);
        // One page object and its one content stream: nothing of the other pages came along.
        EXPECT_EQ(pages_and_streams(read.pdf), std::make_pair(1, 1)) << part;
        QPDFObjectHandle catalogue = read.pdf.getRoot();
        for (const char* gone : {"/Outlines", "/StructTreeRoot", "/OpenAction", "/PageLabels"})
            EXPECT_FALSE(catalogue.hasKey(gone)) << gone;
        QPDFObjectHandle page = read.pages().at(0);
        EXPECT_FALSE(page.hasKey("/StructParents"));
        const std::string name = std::to_string(n);
        // Of the six names only the page's own is left, and it must lead to the new page object.
        // The form is cut down in the same way: part 3 holds d3 and f3 and nothing else.
        EXPECT_EQ(named_destinations(read.pdf),
                  (std::vector<std::pair<std::string, QPDFObjGen>>{{"d" + name, page.getObjGen()}}));
        EXPECT_EQ(field_names(read.pdf), std::vector<std::string>{"f" + name});
        std::vector<QPDFObjectHandle> annotations = page.getKey("/Annots").getArrayAsVector();
        // Both annotations stay. The link is not removed; only its target becomes null, since that
        // page is not in the part.
        ASSERT_EQ(annotations.size(), 2u);
        EXPECT_TRUE(annotations[0].getKey("/Dest").getArrayItem(0).isNull()) << "the link led to another page";
        // The widget's way back to its page has to lead to the copy in this part.
        EXPECT_EQ(annotations[1].getKey("/P").getObjGen(), page.getObjGen());
    }
}

TEST(PdfSplit, NoPagesWritesNothingAndAMissingFolderFailsWithTheInputPath) {
    TempDir dir;
    // A document without pages is not an error: the split succeeds with a count of 0. The output
    // folder is the one that holds the source, so the source itself is the single name expected in
    // it.
    const fs::path empty = write_pdf(dir / "empty.pdf", simple_pdf({}));
    auto written = split_pdf_pages(empty, dir.path(), "empty");
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, 0u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"empty.pdf"});

    const fs::path input = write_pdf(dir / "two.pdf", testing::letter_pdf(2));
    // The folder is what is missing, but the message names the input path. Anyone who changes how
    // parts are written has to keep the input as the subject of this failure.
    written = split_pdf_pages(input, dir / "nowhere", "two");
    ASSERT_FALSE(written);
    EXPECT_EQ(failure_message(written.error()), input.string() + ": No such file or directory");
}

TEST(PdfSplit, PagesThatAreNotAReferenceFail) {
    PdfBuilder b;
    // The page tree is written inline in the catalogue instead of being an object of its own. The
    // split must fail on that even though there are no pages to write.
    const int catalogue = b.add("<< /Type /Catalog /Pages << /Type /Pages /Kids [] /Count 0 >> >>");
    TempDir dir;
    const fs::path input = write_pdf(dir / "odd.pdf", b.bytes(catalogue));
    auto written = split_pdf_pages(input, dir.path(), "odd");
    ASSERT_FALSE(written);
    EXPECT_TRUE(failure_message(written.error()).starts_with(input.string() + ": ")) << written.error().message;
}

// ---------------------------------------------------------------------------------------------
// Assembly

struct Assembled {
    // The order of these two members matters: `output` is initialised from `dir`, and members are
    // initialised in the order they are declared. `output` is just a path; nothing is created
    // there, so a test can check that the file does not exist. The folder lives as long as the
    // struct.
    TempDir dir;
    fs::path output = dir / "out.pdf";
};

TEST(PdfAssemble, RepeatedPagesShareContentAndOnlyTheFirstKeepsAnnotations) {
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf",
                                   simple_pdf({{"[0 0 612 792]", "/Annots [<< /Type /Annot /Subtype /Text "
                                                                 "/Rect [0 0 10 10] >>]"}}));
    // A pick is the source's place in the list, the page within it, both counted from 0, and the
    // degrees to turn it by. Here the same page is taken twice.
    const std::vector<PagePick> picks = {{0, 0, 0}, {0, 0, 0}};
    auto made = assemble_pdf(std::vector<fs::path>{src}, picks, false, a.output);
    ASSERT_TRUE(made) << made.error().message;
    ReadPdf read(a.output);
    auto pages = read.pages();
    ASSERT_EQ(pages.size(), 2u);
    // Each pick needs a page object of its own, as turns and annotations differ between copies,
    // while the content stream is stored once. An annotation belongs to a single page, so the
    // second copy goes without.
    EXPECT_NE(pages[0].getObjGen(), pages[1].getObjGen());
    EXPECT_EQ(pages[0].getKey("/Contents").getObjGen(), pages[1].getKey("/Contents").getObjGen());
    EXPECT_TRUE(pages[0].hasKey("/Annots"));
    EXPECT_FALSE(pages[1].hasKey("/Annots"));

    // The same file given twice counts as two documents: both copies keep their annotations.
    const fs::path twice = a.dir / "twice.pdf";
    const std::vector<PagePick> both = {{0, 0, 0}, {1, 0, 0}};
    made = assemble_pdf(std::vector<fs::path>{src, src}, both, false, twice);
    ASSERT_TRUE(made) << made.error().message;
    ReadPdf read_twice(twice);
    for (QPDFObjectHandle& page : read_twice.pages()) EXPECT_TRUE(page.hasKey("/Annots"));
}

TEST(PdfAssemble, PicksOrderTurnsAndSourcesInSequence) {
    Assembled a;
    const fs::path first = write_pdf(a.dir / "a.pdf", simple_pdf({{"[0 0 612 792]", "/Rotate 270"}, {}}));
    const fs::path second = write_pdf(a.dir / "b.pdf", simple_pdf({{}, {}, {}}));
    // The turn is added to the page's own rotation and brought into 0 to 270: 270 + 90 gives 0, 0
    // - 90 gives 270, and 450 gives 90. Page 2 of the first file is picked again at the end
    // without a turn and must show 0, so the turn of its earlier copy must not have changed the
    // source page.
    const std::vector<PagePick> picks = {{1, 2, 0}, {0, 0, 90}, {0, 1, -90}, {1, 0, 450}, {0, 1, 0}};
    auto made = assemble_pdf(std::vector<fs::path>{first, second}, picks, false, a.output);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(testing::page_marks(a.output), (std::vector<int>{3, 1, 2, 1, 2}));
    EXPECT_EQ(testing::page_rotations(a.output), (std::vector<long long>{0, 0, 270, 90, 0}));
}

TEST(PdfAssemble, FailuresWriteNothing) {
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf", testing::letter_pdf(2));
    struct Case {
        std::vector<fs::path> sources;
        std::vector<PagePick> picks;
        std::string message;
    };
    const fs::path missing = a.dir / "missing.pdf";
    // Picks count from 0 but messages count from 1, so {0, 5, 0} is reported as page 6 in document
    // 1. An empty list of picks is reported before an empty list of sources, as the third case
    // shows. In the last case no pick uses the missing file, and the call fails all the same
    // because all sources are opened.
    const std::vector<Case> cases = {
        {{src}, {{0, 0, 0}, {1, 0, 0}}, "no page 1 in document 2"},
        {{src}, {{0, 5, 0}}, "no page 6 in document 1"},
        {{}, {}, "no pages"},
        {{src}, {}, "no pages"},
        {{}, {{0, 0, 0}}, "no documents"},
        {{src, missing}, {{0, 0, 0}}, missing.string() + ": No such file or directory"},
    };
    // The cases share one output path. That works because no case may leave a file there, which is
    // checked after each one.
    for (const Case& c : cases) {
        auto made = assemble_pdf(c.sources, c.picks, false, a.output);
        ASSERT_FALSE(made) << c.message;
        EXPECT_EQ(failure_message(made.error()), c.message);
        EXPECT_FALSE(fs::exists(a.output)) << c.message;
    }
}

// The numbers of an array as floats.
std::vector<float> numbers(QPDFObjectHandle array) {
    std::vector<float> out;
    for (QPDFObjectHandle& item : array.getArrayAsVector()) out.push_back(static_cast<float>(item.getNumericValue()));
    return out;
}

TEST(PdfAssemble, SameWidthScalesWiderPagesDownToTheNarrowest) {
    Assembled a;
    const fs::path letter = write_pdf(a.dir / "letter.pdf",
                                      simple_pdf({{"[0 0 612 792]", "/CropBox [0 0 612 792]"}}));
    // These pages are 595 and 595.4 points wide, and the third is 842 wide but lies on its side.
    // The pick below turns it by 90, which makes it 595 wide as shown. The width that counts is
    // the one after the turn.
    const fs::path a4 = write_pdf(a.dir / "a4.pdf", simple_pdf({{"[0 0 595 842]", ""},
                                                                 {"[0 0 595.4 842]", ""},
                                                                 {"[0 0 842 595]", ""}}));
    const std::vector<PagePick> picks = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 90}};
    auto made = assemble_pdf(std::vector<fs::path>{letter, a4}, picks, true, a.output);
    ASSERT_TRUE(made) << made.error().message;

    ReadPdf read(a.output);
    auto pages = read.pages();
    ASSERT_EQ(pages.size(), 4u);
    // The narrowest page is 595 wide and the letter page 612, so the factor is 595 / 612 =
    // 0.972222. The letter page shrinks from 612 x 792 to 595 x 770.
    const float scale = 595.0f / 612.0f;
    // Both boxes have to shrink by the same factor, or the crop box would reach beyond the scaled
    // page.
    for (const char* key : {"/MediaBox", "/CropBox"}) {
        auto box = numbers(pages[0].getKey(key));
        ASSERT_EQ(box.size(), 4u);
        EXPECT_NEAR(box[2], 612 * scale, 0.01) << key;
        EXPECT_NEAR(box[3], 792 * scale, 0.01) << key;
    }
    // A scaled page keeps its content stream as it is and gets one stream before it and one after
    // it, which makes three.
    QPDFObjectHandle contents = pages[0].getKey("/Contents");
    ASSERT_TRUE(contents.isArray());
    ASSERT_EQ(contents.getArrayNItems(), 3);
    EXPECT_EQ(testing::page_content(contents.getArrayItem(0)).substr(0, 0), "");
    auto stream_text = [](QPDFObjectHandle s) {
        auto data = s.getStreamData(qpdf_dl_generalized);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    };
    // The prefix saves the graphics state and sets the scale, and the suffix restores the state.
    // The newline at the start of the suffix keeps Q apart from the last token of the page's
    // content. The exact text is compared, so a change to the number format shows here.
    EXPECT_EQ(stream_text(contents.getArrayItem(0)), "q 0.972222 0 0 0.972222 0 0 cm\n");
    EXPECT_EQ(stream_text(contents.getArrayItem(2)), "\nQ\n");
    EXPECT_EQ(testing::page_marks(a.output), (std::vector<int>{1, 1, 2, 3}));

    // The narrowest page, one only 0.4 points wider, and a landscape page turned upright.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(pages[i].getKey("/Contents").isArray()) << i;
    // The 595.4 points are kept. Bringing this page to 595 would mean a factor of about 0.9993,
    // and a difference that small leaves the page unwrapped.
    EXPECT_NEAR(numbers(pages[2].getKey("/MediaBox"))[2], 595.4, 0.01);
}

TEST(PdfAssemble, AnIndirectMediaBoxIsScaledIntoADirectOne) {
    PdfBuilder b;
    const int catalogue = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>");
    // This array is object 3, which the first page uses by reference. At 1000 wide against 500 for
    // the other page, the factor is 0.5.
    b.add("[0 0 1000 1000]");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox 3 0 R >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] /Rotate 90 >>");
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf", b.bytes(catalogue));
    // The page with the shared box is picked twice. If the array were scaled in place, the second
    // copy would be halved again from 500 to 250; each copy needs a direct box of its own.
    const std::vector<PagePick> picks = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    auto made = assemble_pdf(std::vector<fs::path>{src}, picks, true, a.output);
    ASSERT_TRUE(made) << made.error().message;
    ReadPdf read(a.output);
    // Results 0 and 2 are the two copies of the scaled page. Result 1 is the 500-wide page that
    // sets the width.
    for (std::size_t i : {0u, 2u}) {
        QPDFObjectHandle page = read.pages()[i];
        EXPECT_FALSE(page.getKey("/MediaBox").isIndirect());
        EXPECT_EQ(numbers(page.getKey("/MediaBox")), (std::vector<float>{0, 0, 500, 500}));
        // A page without Contents gets the prefix and the suffix alone.
        EXPECT_EQ(page.getKey("/Contents").getArrayNItems(), 2);
    }
}

TEST(PdfAssemble, CatalogueLosesPageDescriptionsAndTheResultHasNoInfo) {
    PdfBuilder b;
    // Reserved first so that the catalogue is object 1 and the next two calls give objects 2 and
    // 3, the numbers written out in the strings below.
    const int catalogue = b.reserve();
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    const int outline = b.add("<< /Type /Outlines /Count 0 >>");
    const int info = b.add("<< /Title (Old title) /Producer (test) >>");
    b.set(catalogue, "<< /Type /Catalog /Pages 2 0 R /Outlines " + std::to_string(outline) +
                         " 0 R /PageLabels << /Nums [0 << /S /r >>] >> /OpenAction [3 0 R /Fit] "
                         "/StructTreeRoot << /Type /StructTreeRoot >> /Dests << /a [3 0 R /Fit] >> "
                         "/AcroForm << /Fields [] >> /Names << >> /ViewerPreferences << /HideToolbar true >> >>");
    // The extra trailer entry has to be set before `bytes` is called, as that call puts the file
    // together.
    b.trailer_extra = "/Info " + std::to_string(info) + " 0 R";
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf", b.bytes(catalogue));
    auto made = assemble_pdf(std::vector<fs::path>{src, src}, std::vector<PagePick>{{0, 0, 0}, {1, 0, 0}}, false,
                             a.output);
    ASSERT_TRUE(made) << made.error().message;
    ReadPdf read(a.output);
    QPDFObjectHandle root = read.pdf.getRoot();
    // Entries that describe the source's pages as a whole go, since they would no longer match the
    // new selection. The form, the names and the viewer preferences stay, even where they are
    // empty as here.
    for (const char* gone : {"/Outlines", "/PageLabels", "/OpenAction", "/StructTreeRoot", "/Dests"})
        EXPECT_FALSE(root.hasKey(gone)) << gone;
    for (const char* kept : {"/AcroForm", "/Names", "/ViewerPreferences"}) EXPECT_TRUE(root.hasKey(kept)) << kept;
    EXPECT_EQ(root.getKey("/Type").getName(), "/Catalog");
    EXPECT_FALSE(read.pdf.getTrailer().hasKey("/Info"));
    // Each source contributes one page, although both are the same file.
    EXPECT_EQ(read.pdf.getRoot().getKey("/Pages").getKey("/Count").getIntValue(), 2);
}

TEST(PdfAssemble, OnlyThePickedPagesComeAlongAndReferencesLeadToTheirCopies) {
    Assembled a;
    // Links: page 2 to page 4, page 4 to page 2, page 1 to page 3.
    const fs::path src = write_pdf(a.dir / "book.pdf", interlinked_pdf(4));
    // Page 2 of the first source is taken twice, the second time turned, along with page 4. Page 1
    // comes from the second source, which is the same file but counts as a document of its own.
    const std::vector<PagePick> picks = {{0, 1, 0}, {0, 3, 0}, {0, 1, 90}, {1, 0, 0}};
    auto made = assemble_pdf(std::vector<fs::path>{src, src}, picks, false, a.output);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(testing::page_marks(a.output), (std::vector<int>{2, 4, 2, 1}));
    ReadPdf read(a.output);
    // Four pages need only three content streams because both copies of page 2 share one. A higher
    // number would mean that pages nobody picked had come along.
    EXPECT_EQ(pages_and_streams(read.pdf), std::make_pair(4, 3)) << "pages 1 to 4, contents of pages 1, 2 and 4";

    std::vector<QPDFObjectHandle> pages = read.pages();
    const QPDFObjGen second = pages[0].getObjGen();
    const QPDFObjGen fourth = pages[1].getObjGen();
    // The name d2 leads to the first copy of page 2, not to the turned one. Page 1 is in the
    // result, but d1 and f1 are not: they belong to the second source, and names and fields are
    // expected from the first source alone.
    EXPECT_EQ(named_destinations(read.pdf),
              (std::vector<std::pair<std::string, QPDFObjGen>>{{"d2", second}, {"d4", fourth}}));
    EXPECT_EQ(field_names(read.pdf), (std::vector<std::string>{"f2", "f4"}));
    for (std::size_t i : {0u, 1u}) {
        std::vector<QPDFObjectHandle> annotations = pages[i].getKey("/Annots").getArrayAsVector();
        ASSERT_EQ(annotations.size(), 2u);
        // Pages 2 and 4 link to each other in the source, and both were picked. Each link must
        // therefore lead to the other page's copy in the result.
        EXPECT_EQ(annotations[0].getKey("/Dest").getArrayItem(0).getObjGen(), i == 0 ? fourth : second);
        EXPECT_EQ(annotations[1].getKey("/P").getObjGen(), pages[i].getObjGen());
    }
    // Page 1 comes from the second source: its link to page 3, which was not picked, leads nowhere.
    QPDFObjectHandle link = pages[3].getKey("/Annots").getArrayItem(0);
    EXPECT_TRUE(link.getKey("/Dest").getArrayItem(0).isNull());
}

TEST(PdfAssemble, PlainStreamsAreDeflatedOnlyWhenThatSavesTwentyBytes) {
    PdfBuilder b;
    const int catalogue = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>");
    // One line is 18 bytes, so 100 of them make 1800 bytes of repetition that deflate well. The
    // other stream has 13 bytes in all and cannot save twenty however it is packed, so it must
    // stay without a filter.
    std::string long_content;
    for (int i = 0; i < 100; ++i) long_content += "0 0 m 100 100 l S\n";
    b.add(PdfBuilder::stream(long_content));
    b.add(PdfBuilder::stream("0 0 m 1 1 l S"));
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf", b.bytes(catalogue));
    auto made = assemble_pdf(std::vector<fs::path>{src}, std::vector<PagePick>{{0, 0, 0}, {0, 1, 0}}, false,
                             a.output);
    ASSERT_TRUE(made) << made.error().message;
    ReadPdf read(a.output);
    auto pages = read.pages();
    QPDFObjectHandle packed = pages[0].getKey("/Contents");
    EXPECT_EQ(packed.getDict().getKey("/Filter").unparse(), "/FlateDecode");
    // The packed stream must decode to exactly the content that went in.
    EXPECT_EQ(testing::page_content(pages[0]), long_content);
    EXPECT_FALSE(pages[1].getKey("/Contents").getDict().hasKey("/Filter"));
}

TEST(PdfAssemble, AnEncryptedSourceThatOpensGivesAPlainResult) {
    Assembled a;
    // The source is encrypted but can be read without a password. None of that encryption may
    // carry over: the result is plain, and its pages are readable in the picked order 2, 1.
    const fs::path src =
        write_pdf(a.dir / "enc.pdf", testing::encrypt_pdf(testing::letter_pdf(2), "", "owner-secret"));
    auto made = assemble_pdf(std::vector<fs::path>{src}, std::vector<PagePick>{{0, 1, 0}, {0, 0, 0}}, false,
                             a.output);
    ASSERT_TRUE(made) << made.error().message;
    ReadPdf read(a.output);
    EXPECT_FALSE(read.pdf.isEncrypted());
    EXPECT_EQ(testing::page_marks(a.output), (std::vector<int>{2, 1}));
}

TEST(PdfAssemble, TheSameInputGivesTheSameBytes) {
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf", testing::letter_pdf(3));
    // One pick is turned and same width is switched on, so both of these steps are covered by the
    // comparison.
    const std::vector<PagePick> picks = {{0, 2, 0}, {0, 0, 90}};
    // The two results go to different names. Anything taken from the output path, the clock or
    // chance, for instance in the trailer, would make the bytes differ.
    ASSERT_TRUE(assemble_pdf(std::vector<fs::path>{src}, picks, true, a.dir / "one.pdf"));
    ASSERT_TRUE(assemble_pdf(std::vector<fs::path>{src}, picks, true, a.dir / "two.pdf"));
    EXPECT_EQ(testing::read_file(a.dir / "one.pdf"), testing::read_file(a.dir / "two.pdf"));
}

TEST(PdfAssemble, SourcesOpenedTogetherGiveTheSameBytesAsSourcesOpenedOneByOne) {
    Assembled a;
    std::vector<fs::path> sources;
    std::vector<PagePick> picks;
    for (std::size_t d = 0; d < 6; ++d) {
        // Source d has d % 3 + 1 pages, which gives 1, 2, 3, 1, 2, 3 over the six files. The inner
        // loop picks all of them, twelve pages in total.
        sources.push_back(write_pdf(a.dir / ("s" + std::to_string(d) + ".pdf"), testing::letter_pdf(d % 3 + 1)));
        for (std::size_t page = 0; page <= d % 3; ++page) picks.push_back(PagePick{d, page, 0});
    }
    ASSERT_TRUE(assemble_pdf(sources, picks, false, a.dir / "one.pdf"));
    auto opened = open_pdfs(sources);
    ASSERT_TRUE(opened) << opened.error().message;
    // This form takes the open documents over by move, so `opened` must not be used afterwards.
    // The paths in `sources` remain valid.
    ASSERT_TRUE(assemble_pdf(std::move(*opened), picks, false, a.dir / "two.pdf"));
    EXPECT_EQ(testing::read_file(a.dir / "one.pdf"), testing::read_file(a.dir / "two.pdf"));
    // The marks confirm that the bytes are right and not merely equal: the pages of each file come
    // in turn, file after file.
    EXPECT_EQ(testing::page_marks(a.dir / "two.pdf"), (std::vector<int>{1, 1, 2, 1, 2, 3, 1, 1, 2, 1, 2, 3}));
}

// A document whose pages refer to objects that are not there, with a catalogue that does too,
// and (when `broken_xref`) a cross-reference offset that points nowhere, so that the library
// has to find the objects by scanning the file.
std::string damaged_pdf(bool broken_xref) {
    // Objects 96 to 99 do not exist. The first page refers to two of them, one directly and one
    // nested two dictionaries deep, the second page names a missing font, and the catalogue has a
    // missing outline.
    std::string bytes = simple_pdf({{"[0 0 612 792]", "/Thumb 99 0 R /PieceInfo << /X << /Private 97 0 R >> >>"},
                                    {"[0 0 612 792]", "/Resources << /Font << /F1 96 0 R >> >>"}},
                                   "/Outlines 98 0 R");
    if (broken_xref) {
        // The last startxref is the one a reader starts from. Everything before it stays, so the
        // objects are whole and only the way to find them is lost.
        const std::size_t at = bytes.rfind("startxref\n");
        bytes = bytes.substr(0, at) + "startxref\n17\n%%EOF\n";
    }
    return bytes;
}

TEST(PdfAssemble, SourcesWithMissingObjectsOrABrokenCrossReferenceGiveASoundResult) {
    for (const bool broken : {false, true}) {
        // The order of the sources is varied because the first one plays a special part: its
        // catalogue is the base for the result. Damage there can do harm in places where a damaged
        // later file cannot.
        for (const bool damaged_first : {false, true}) {
            SCOPED_TRACE(std::string(broken ? "broken cross-reference, " : "missing objects, ") +
                         (damaged_first ? "damaged file first" : "damaged file second"));
            Assembled a;
            const fs::path good = write_pdf(a.dir / "good.pdf", testing::letter_pdf(2));
            const fs::path damaged = write_pdf(a.dir / "damaged.pdf", damaged_pdf(broken));
            const std::vector<fs::path> sources = damaged_first ? std::vector<fs::path>{damaged, good}
                                                                : std::vector<fs::path>{good, damaged};
            std::vector<PagePick> picks;
            for (std::size_t d = 0; d < 2; ++d)
                for (std::size_t page = 0; page < 2; ++page) picks.push_back(PagePick{d, page, 0});
            auto opened = open_pdfs(sources);
            ASSERT_TRUE(opened) << opened.error().message;
            auto made = assemble_pdf(std::move(*opened), picks, false, a.output);
            ASSERT_TRUE(made) << made.error().message;
            EXPECT_EQ(testing::page_marks(a.output), (std::vector<int>{1, 2, 1, 2}));

            // The result reads without a single warning, and every object in it is whole.
            QPDF check;
            // This stops qpdf from printing warnings but does not stop it from collecting them, so
            // anyWarnings below still tells the truth.
            check.setSuppressWarnings(true);
            check.processFile(a.output.c_str());
            // Going through all objects and decoding each stream forces the library to read the
            // whole file. Opening it alone would leave damage in an object that nobody asked for
            // unnoticed.
            for (QPDFObjectHandle& object : check.getAllObjects()) {
                if (object.isStream()) (void)object.getStreamData(qpdf_dl_generalized);
            }
            EXPECT_FALSE(check.anyWarnings());
            // What pointed at nothing points at nothing still.
            std::vector<QPDFObjectHandle> pages = check.getAllPages();
            // The damaged file supplies two pages, either results 0 and 1 or results 2 and 3.
            const std::size_t first = damaged_first ? 0 : 2;
            EXPECT_TRUE(pages[first].getKey("/Thumb").isNull());
            EXPECT_TRUE(pages[first + 1].getKey("/Resources").getKey("/Font").getKey("/F1").isNull());
        }
    }
}

// Pages that each show a picture kept as it came (a stream with a filter of its own), of the
// given sizes in bytes: the writer's output then runs to several large pieces.
std::string picture_pdf(const std::vector<std::size_t>& sizes) {
    testing::PdfBuilder b;
    const int catalogue = b.reserve();
    const int root = b.reserve();
    std::string kids;
    // The fixed start value gives the same bytes on each run, so two calls with the same sizes
    // build the same document. The arithmetic is unsigned and wraps at 32 bits, which is well
    // defined.
    std::uint32_t seed = 7;
    for (std::size_t size : sizes) {
        std::string data(size, '\0');
        for (char& c : data) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte of the state is used, as the low bits of such a generator repeat after
            // short periods.
            c = static_cast<char>(seed >> 24);
        }
        // The data is labelled /DCTDecode but is not a real JPEG. It serves as a block of a known
        // size, and the tests here do not decode it.
        const int picture = b.add(testing::PdfBuilder::stream(
            data, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                  "/BitsPerComponent 8 /Filter /DCTDecode"));
        // The content draws the picture and no text, so page_marks reports 0 for these pages.
        const int content = b.add(testing::PdfBuilder::stream("q 200 0 0 200 72 72 cm /Im1 Do Q"));
        kids += std::to_string(b.add("<< /Type /Page /Parent " + std::to_string(root) +
                                     " 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 " +
                                     std::to_string(picture) + " 0 R >> >> /Contents " + std::to_string(content) +
                                     " 0 R >>")) +
                " 0 R ";
    }
    // The page tree can be filled in only now that the numbers of all pages are known.
    b.set(root, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(sizes.size()) + " >>");
    b.set(catalogue, "<< /Type /Catalog /Pages " + std::to_string(root) + " 0 R >>");
    return b.bytes(catalogue);
}

TEST(PdfAssemble, TheFileHoldsTheBytesMadeInMemory) {
    Assembled a;
    // Pictures smaller and larger than a piece handed to the file, and a small document after them.
    const fs::path large = write_pdf(a.dir / "large.pdf", picture_pdf({3000, 700000, 150000, 300000}));
    const fs::path small = write_pdf(a.dir / "small.pdf", testing::letter_pdf(2));
    const std::vector<fs::path> sources = {large, small};
    // Takes all four pictures out of their order, with pages of the small document in between, so
    // large and small pieces follow each other in the output.
    const std::vector<PagePick> picks = {{0, 1, 0}, {1, 0, 0}, {0, 0, 90}, {0, 2, 0}, {0, 3, 0}, {1, 1, 0}};
    auto opened = open_pdfs(sources);
    ASSERT_TRUE(opened) << opened.error().message;
    auto bytes = assemble_pdf_documents(std::move(*opened), picks, false);
    ASSERT_TRUE(bytes) << bytes.error().message;
    // The pictures come to 3000 + 700000 + 150000 + 300000 = 1153000 bytes. A result above 1150000
    // therefore shows that they are all in it, at their full size.
    EXPECT_GT(bytes->size(), std::size_t{1150000});
    // Written over an older, longer file too: nothing of it may remain.
    testing::write_file(a.output, std::string(bytes->size() + 5000, 'x'));
    auto made = assemble_pdf(sources, picks, false, a.output);
    ASSERT_TRUE(made) << made.error().message;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing more than a megabyte of binary
    // data.
    EXPECT_TRUE(testing::read_file(a.output) == *bytes);
    EXPECT_EQ(testing::page_marks(a.output), (std::vector<int>{0, 1, 0, 0, 0, 2}));
}

TEST(PdfAssemble, AnOutputThatCannotBeWrittenFailsWithItsPath) {
    Assembled a;
    const fs::path src = write_pdf(a.dir / "a.pdf", picture_pdf({400000}));
    const std::vector<PagePick> picks = {{0, 0, 0}};
    const fs::path nowhere = a.dir / "missing" / "out.pdf";
    auto made = assemble_pdf(std::vector<fs::path>{src}, picks, false, nowhere);
    ASSERT_FALSE(made);
    EXPECT_EQ(failure_message(made.error()), nowhere.string() + ": No such file or directory");
    if (fs::exists("/dev/full")) {
        // /dev/full can be opened, but writing to it fails for lack of space. This reaches the
        // failure while writing, where the missing folder above fails already on opening. The
        // message must carry the output path in both cases.
        made = assemble_pdf(std::vector<fs::path>{src}, picks, false, "/dev/full");
        ASSERT_FALSE(made);
        EXPECT_EQ(failure_message(made.error()), "/dev/full: No space left on device");
    }
    // A part that cannot be written leaves no file of its own behind, and the parts before it stay.
    auto document = open_pdf(src);
    ASSERT_TRUE(document) << document.error().message;
    // Two parts are made from the same page of one document. The first goes to an ordinary file
    // and the second to the full device, so the failure comes after one part is done.
    const std::vector<std::vector<PagePick>> parts = {{{0, 0, 0}}, {{0, 0, 0}}};
    const std::vector<fs::path> outputs = {a.dir / "part-1.pdf", "/dev/full"};
    auto split = assemble_pdf_parts(*document, parts, outputs, false);
    ASSERT_FALSE(split);
    EXPECT_EQ(failure_message(split.error()), "/dev/full: No space left on device");
    // The picture alone has 400000 bytes, so a larger file shows that the first part was written
    // out in full before the second one failed.
    EXPECT_GT(fs::file_size(a.dir / "part-1.pdf"), std::uintmax_t{400000});
}

// ---------------------------------------------------------------------------------------------
// Merging whole files

// The picks of every page of every source, in order.
std::vector<PagePick> all_pages_of(const std::vector<fs::path>& sources) {
    std::vector<PagePick> picks;
    for (std::size_t d = 0; d < sources.size(); ++d) {
        auto document = open_pdf(sources[d]);
        EXPECT_TRUE(document) << (document ? "" : document.error().message);
        // The failure is already recorded at this point. The loop goes on with the next source,
        // and `d` still moves on, so later picks keep the right place in the list.
        if (!document) continue;
        auto count = pdf_page_count(*document);
        EXPECT_TRUE(count) << (count ? "" : count.error().message);
        // `count` is tested in the loop condition, so a failed count adds no picks and is never
        // dereferenced. A document with no pages adds none either.
        for (std::size_t page = 0; count && page < *count; ++page) picks.push_back(PagePick{d, page, 0});
    }
    return picks;
}

// A document whose page tree leads back into itself: it opens, but its pages cannot be listed.
std::string looping_pdf() {
    PdfBuilder b;
    // Node 2 has node 3 as its child, and node 3 has node 2. Neither leads to a page.
    const int catalogue = b.add("<< /Type /Catalog /Pages 2 0 R >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Pages /Kids [2 0 R] /Count 1 >>");
    return b.bytes(catalogue);
}

// Uses assemble_pdf with a pick for each page as the yardstick: a merge of the same files must
// give the same bytes. A change in how either of the two writes its result has to be made in both.
TEST(PdfMerge, WholeFilesGiveTheBytesOfAnAssemblyOfAllTheirPages) {
    struct Case {
        std::string name;
        std::vector<std::string> sources;
        bool same_width = false;
    };
    // Each source is given as the bytes of a whole file and written to disk below. In the last
    // case the pages are 612, 842 (595 x 842 turned by 90) and 420 wide as shown, so the first two
    // are scaled down to 420, by factors of about 0.69 and 0.5.
    const std::vector<Case> cases = {
        {"plain documents", {testing::letter_pdf(1), testing::letter_pdf(3), testing::letter_pdf(2)}},
        {"pages reached from all over the first and the last",
         {interlinked_pdf(4), testing::letter_pdf(2), interlinked_pdf(3)}},
        {"a damaged first file", {damaged_pdf(true), testing::letter_pdf(2)}},
        {"a damaged later file", {testing::letter_pdf(2), damaged_pdf(false), damaged_pdf(true)}},
        {"a document without pages between two", {testing::letter_pdf(1), simple_pdf({}), testing::letter_pdf(2)}},
        {"an encrypted file that opens", {testing::letter_pdf(1), testing::encrypt_pdf(testing::letter_pdf(2), "", "o")}},
        {"pictures", {picture_pdf({3000, 300000}), testing::letter_pdf(1), picture_pdf({500})}},
        {"pages of several widths at one width",
         {simple_pdf({{"[0 0 612 792]", ""}, {"[0 0 595 842]", "/Rotate 90"}}), simple_pdf({{"[0 0 420 595]", ""}})},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembled a;
        std::vector<fs::path> sources;
        for (std::size_t i = 0; i < c.sources.size(); ++i)
            sources.push_back(write_pdf(a.dir / ("s" + std::to_string(i) + ".pdf"), c.sources[i]));
        // The first file once more at the end: a file given twice counts twice.
        sources.push_back(sources.front());
        const std::vector<PagePick> picks = all_pages_of(sources);
        ASSERT_TRUE(assemble_pdf(sources, picks, c.same_width, a.dir / "assembled.pdf"));
        int asked = 0;
        // The merge asks for its output path through a callback instead of taking it as an
        // argument. It must ask exactly once, which the counter checks.
        auto made = merge_pdf_files(sources, c.same_width, [&]() -> platform::CoreResult<fs::path> {
            ++asked;
            return a.output;
        });
        ASSERT_TRUE(made) << made.error().message;
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(testing::read_file(a.output) == testing::read_file(a.dir / "assembled.pdf"));
    }
}

TEST(PdfMerge, FailuresComeAsIfEveryFileWereReadFirstAndNothingIsWritten) {
    Assembled a;
    const fs::path good = write_pdf(a.dir / "good.pdf", testing::letter_pdf(2));
    const fs::path looping = write_pdf(a.dir / "looping.pdf", looping_pdf());
    const fs::path empty = write_pdf(a.dir / "empty.pdf", simple_pdf({}));
    const fs::path missing = a.dir / "missing.pdf";
    // The words after the path are qpdf's own. A library release that phrases them differently
    // would make this test fail without any change in behaviour.
    const std::string loop_text = looping.string() + ": Loop detected in /Pages structure (getAllPages)";
    struct Case {
        std::vector<fs::path> sources;
        std::string message;
        bool output_asked = false;
        std::optional<std::string> output_failure;
    };
    // `output_asked` records how far the merge got. A file that does not open, or whose pages
    // cannot be listed, is reported before the output is asked for. That there are no pages at all
    // is noticed only afterwards, so those two cases expect the callback to have run.
    const std::vector<Case> cases = {
        {{good, missing}, missing.string() + ": No such file or directory"},
        // A file that does not open goes before a page tree that cannot be read earlier on.
        {{looping, good, missing}, missing.string() + ": No such file or directory"},
        {{good, looping, good}, loop_text},
        {{}, "no pages", true},
        {{empty, empty}, "no pages", true},
        // The output's own failure comes after the files', as it is returned.
        {{good, looping}, loop_text, false, "cannot be made"},
        {{good, good}, "cannot be made", true, "cannot be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        bool asked = false;
        auto made = merge_pdf_files(c.sources, false, [&]() -> platform::CoreResult<fs::path> {
            asked = true;
            // own_failure has to give the same kind and title as the other failures, since the
            // result passes through failure_message. The merge must return it unchanged, with no
            // path put in front.
            if (c.output_failure) return std::unexpected(platform::own_failure(*c.output_failure));
            return a.output;
        });
        ASSERT_FALSE(made);
        EXPECT_EQ(failure_message(made.error()), c.message);
        EXPECT_EQ(asked, c.output_asked);
        // Holds for all cases, including those in which the path had already been handed out: a
        // failed merge must not leave a file behind.
        EXPECT_FALSE(fs::exists(a.output));
    }

    // Cancelled before the files are read: nothing is asked for.
    const platform::CancelFlag cancel;
    cancel.cancel();
    bool asked = false;
    // Both files are good, so without the flag this merge would go through. Cancelling has to win
    // before the callback is reached, because a caller may already prepare the output there.
    auto made = merge_pdf_files(std::vector<fs::path>{good, good}, false, [&]() -> platform::CoreResult<fs::path> {
        asked = true;
        return a.output;
    }, &cancel);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind, platform::CoreError::Kind::Cancelled);
    EXPECT_FALSE(asked);
}

// ---------------------------------------------------------------------------------------------
// Page pictures (without Ghostscript; the rendering itself is in the external tests)

// ---------------------------------------------------------------------------------------------
// The split row of the conversion dispatcher, in-process

}  // namespace
}  // namespace quintavel::pdf
