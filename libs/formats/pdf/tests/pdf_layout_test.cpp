// The document PDF layout: face lookup, widths, line breaking, column widths, page breaks, and the
// workbook as a document.
#include <gtest/gtest.h>


#include <cmath>

#include "quintavel/document/document.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quintavel::pdf;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// The system faces, loaded once for the whole program; tests skip when fontconfig finds none.
const PdfFaces* system_faces() {
    static const std::optional<PdfFaces> faces = [] {
        auto loaded = load_system_faces();
        return loaded ? std::optional<PdfFaces>(*loaded) : std::nullopt;
    }();
    return faces ? &*faces : nullptr;
}

#define REQUIRE_FACES()                                                                \
    const PdfFaces* faces_ptr = system_faces();                                        \
    if (!faces_ptr) GTEST_SKIP() << "fontconfig finds no sans-serif face here";        \
    const PdfFaces& faces = *faces_ptr

std::string line_text(const LayoutLine& line) {
    std::string text;
    for (const LinePiece& piece : line.pieces) text += piece.text;
    return text;
}

// ---- Faces ---------------------------------------------------------------------------------

TEST(FaceMatch, CountsOnlyExistingFontFiles) {
    TempDir dir;
    write_file(dir / "face.TTF", "not looked at here");
    write_file(dir / "face.otf", "x");
    write_file(dir / "notes.txt", "x");
    fs::create_directory(dir / "folder.ttf");
    const std::pair<fs::path, bool> cases[] = {
        {dir / "face.TTF", true},     {dir / "face.otf", true},     {dir / "notes.txt", false},
        {dir / "missing.ttf", false}, {dir / "folder.ttf", false}, {fs::path(), false},
    };
    for (const auto& [path, usable] : cases) EXPECT_EQ(usable_face_file(path), usable) << path;
}

TEST(FaceMatch, FontconfigIsAskedInProcessWithoutItsPrograms) {
    // fontconfig's programs are nowhere on PATH: the faces come from the library itself, the same
    // ones its matcher names.
    const auto matcher_answer = [](const std::string& pattern) {
        TempDir out;
        const fs::path file = out / "answer.txt";
        if (quintavel::testing::spawn_status("/usr/bin/fc-match", {"-f", "%{file}", pattern}, {}, file) != 0)
            return std::string();
        return quintavel::testing::read_file(file);
    };
    const std::string regular = matcher_answer(std::string(SYSTEM_FACE_PATTERNS[0]));
    if (regular.empty() || !usable_face_file(regular)) GTEST_SKIP() << "fontconfig finds no sans-serif face here";
    TempDir empty;
    quintavel::testing::ScopedEnv path("PATH", empty.path().string());
    const FontSources sources = find_system_faces();
    const std::pair<const std::optional<FontSource>*, std::string_view> faces[] = {
        {&sources.regular, SYSTEM_FACE_PATTERNS[0]},
        {&sources.bold, SYSTEM_FACE_PATTERNS[1]},
        {&sources.italic, SYSTEM_FACE_PATTERNS[2]},
        {&sources.bold_italic, SYSTEM_FACE_PATTERNS[3]},
    };
    for (const auto& [face, pattern] : faces) {
        SCOPED_TRACE(pattern);
        const std::string expected = matcher_answer(std::string(pattern));
        if (expected.empty() || !usable_face_file(expected)) continue;
        ASSERT_TRUE(face->has_value());
        EXPECT_EQ((*face)->path, fs::path(expected));
    }
    quintavel::document::Document document;
    document.blocks.push_back(quintavel::document::Block::paragraph({quintavel::document::plain_run("text")}));
    auto pdf = write_document_pdf(document, [] { return load_system_faces(); });
    ASSERT_TRUE(pdf) << pdf.error();
    EXPECT_TRUE(pdf->starts_with("%PDF-"));
}

TEST(FaceLoading, FailuresNameThePath) {
    TempDir dir;
    EXPECT_EQ(load_pdf_faces(FontSources{}).error(), "no system font found to lay out the PDF");

    FontSources missing;
    missing.regular = FontSource{dir / "gone.ttf", nullptr, 0};
    EXPECT_EQ(load_pdf_faces(missing).error(), (dir / "gone.ttf").string() + ": No such file or directory");

    write_file(dir / "junk.ttf", "this is not a font at all");
    FontSources junk;
    junk.regular = FontSource{dir / "junk.ttf", nullptr, 0};
    EXPECT_EQ(load_pdf_faces(junk).error(), (dir / "junk.ttf").string() + ": not a usable font");

    // A bad bold face fails the whole set, after a good regular one.
    const PdfFaces* faces = system_faces();
    if (!faces) GTEST_SKIP() << "fontconfig finds no sans-serif face here";
    FontSources bad_bold;
    bad_bold.regular = faces->regular.source();
    bad_bold.bold = FontSource{dir / "junk.ttf", nullptr, 0};
    EXPECT_EQ(load_pdf_faces(bad_bold).error(), (dir / "junk.ttf").string() + ": not a usable font");
    // Bytes handed over need no file; the path only names them.
    FontSources given;
    given.regular = FontSource{"embedded/Sans.ttf", faces->regular.source().bytes, faces->regular.source().index};
    ASSERT_TRUE(load_pdf_faces(given));
}

TEST(FaceLoading, NoFaceMeansNoFontMessage) {
    quintavel::document::Document document;
    document.blocks.push_back(quintavel::document::Block::paragraph({quintavel::document::plain_run("text")}));
    auto pdf = write_document_pdf(document, [&] { return load_pdf_faces(FontSources{}); });
    ASSERT_FALSE(pdf);
    EXPECT_EQ(pdf.error(), "no system font found to lay out the PDF");
}

TEST(FaceLoading, MissingStylesUseTheRegularFace) {
    REQUIRE_FACES();
    FontSources only_regular;
    only_regular.regular = faces.regular.source();
    auto loaded = load_pdf_faces(only_regular);
    ASSERT_TRUE(loaded);
    const std::string_view text = "Wide Bold Words";
    const double regular = text_width(*loaded, text, false, false, 11);
    EXPECT_EQ(text_width(*loaded, text, true, false, 11), regular);
    EXPECT_EQ(text_width(*loaded, text, true, true, 11), regular);
    EXPECT_EQ(loaded->face(true, true).source(), faces.regular.source());
    // With the system's faces bold is wider.
    EXPECT_GT(text_width(faces, text, true, false, 11), text_width(faces, text, false, false, 11));
}

TEST(TextWidth, SumsAdvancesAndHalfSizeForMissingGlyphs) {
    REQUIRE_FACES();
    const PdfFontFace& face = faces.regular;
    EXPECT_EQ(text_width(faces, "", false, false, 11), 0.0);
    const double a = face.text_width("A", 10);
    EXPECT_GT(a, 3.0);
    EXPECT_LT(a, 10.0);
    EXPECT_DOUBLE_EQ(face.text_width("AA", 10), 2 * a);
    EXPECT_DOUBLE_EQ(face.text_width("A", 20), 2 * a);
    // A private-use character has no glyph in a text face: half the size.
    EXPECT_EQ(face.glyph_index(U'\U0010FFFD'), 0u);
    EXPECT_DOUBLE_EQ(face.text_width("\xF4\x8F\xBF\xBD", 10), 5.0);
    // An invalid byte is one replacement character.
    EXPECT_DOUBLE_EQ(face.text_width("\xFF", 10), face.advance(U'\uFFFD', 10));
}

// Text the sans-serif face lacks is drawn with a system face that has it, right-to-left text
// runs right to left, and a character no font has is a box whose script is noted once.
TEST(ShapeText, OtherScriptsUseFallbackFacesAndDirection) {
    REQUIRE_FACES();
    // A face of its own, so that the missing scripts noted come from this test only.
    auto loaded = PdfFontFace::load(faces.regular.source());
    ASSERT_TRUE(loaded);
    const PdfFontFace& face = *loaded;
    struct Case {
        const char* text;
        bool right_to_left;
    };
    for (const Case& c : {Case{"\u4F60\u597D\u4E16\u754C", false}, Case{"\u3053\u3093\u306B\u3061\u306F", false},
                          Case{"\u05E9\u05DC\u05D5\u05DD", true}, Case{"\u0645\u0631\u062D\u0628\u0627", true}}) {
        const std::string text = c.text;
        auto runs = shape_text(face, text, 11);
        ASSERT_EQ(runs.size(), 1u) << text;
        const ShapedRun& run = runs[0];
        EXPECT_EQ(run.right_to_left, c.right_to_left) << text;
        EXPECT_NE(run.face.source().path, face.source().path) << text;
        EXPECT_EQ(run.length, text.size()) << text;
        for (const ShapedGlyph& glyph : run.glyphs) EXPECT_NE(glyph.index, 0u) << text;
        EXPECT_GT(run.width, 0.0) << text;
        EXPECT_DOUBLE_EQ(face.text_width(text, 11), run.width) << text;
        if (c.right_to_left) {
            // Drawn right to left: the first glyph drawn is the last character's.
            EXPECT_GT(run.glyphs.front().cluster, run.glyphs.back().cluster) << text;
        }
    }
    // Mixed text: the Hebrew word is a run of its own between the Latin ones, in visual order.
    const std::string mixed = "ab \u05D0\u05D1 cd";
    auto runs = shape_text(face, mixed, 11);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_FALSE(runs[0].right_to_left);
    EXPECT_TRUE(runs[1].right_to_left);
    EXPECT_EQ(mixed.substr(runs[1].start, runs[1].length), "\u05D0\u05D1");
    EXPECT_TRUE(face.missing_scripts().empty());
    // No font has a private-use character of plane 16: the face's box, half the size wide, noted once.
    EXPECT_DOUBLE_EQ(face.text_width("\xF4\x8F\xBF\xBD\xF4\x8F\xBF\xBD", 10), 10.0);
    EXPECT_EQ(face.missing_scripts(), std::vector<std::string>{"symbol"});
    EXPECT_EQ(missing_scripts_warning({"Korean", "Emoji"}),
              "this computer has no font for Korean and Emoji text, so it is empty boxes in the PDF; install one and "
              "convert again");
    EXPECT_FALSE(missing_scripts_warning({}));
}

// A character the bold face lacks is drawn with a bold system face when there is one.
TEST(ShapeText, FallbackFacesFollowTheWeight) {
    REQUIRE_FACES();
    if (faces.bold.source() == faces.regular.source()) GTEST_SKIP() << "no bold sans-serif face here";
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD";
    auto regular = shape_text(faces.regular, hebrew, 11);
    auto bold = shape_text(faces.bold, hebrew, 11);
    ASSERT_EQ(regular.size(), 1u);
    ASSERT_EQ(bold.size(), 1u);
    const fs::path regular_path = regular[0].face.source().path;
    if (regular_path == faces.regular.source().path) GTEST_SKIP() << "the sans-serif face has Hebrew itself";
    auto bold_match = find_system_face("sans-serif:bold:charset=5e9");
    if (!bold_match || bold_match->path == regular_path) GTEST_SKIP() << "no bold face with Hebrew here";
    EXPECT_NE(bold[0].face.source().path, regular_path);
    EXPECT_EQ(bold[0].face.source().path, bold_match->path);
}

// Text the face has below U+0300 is one run placed character by character: each character is
// its own glyph with the face's advance, a control character takes its room but shows nothing,
// and the widths the layout measures are those of the drawn glyphs.
TEST(ShapeText, PlainTextIsOneRunOfTheFacesOwnAdvances) {
    REQUIRE_FACES();
    const PdfFontFace& face = faces.regular;
    const std::string text = "Zo\xC3\xAB 42,5\x07\xC5\x91!";  // Zoë 42,5 BEL ő!
    const std::vector<std::pair<char32_t, std::size_t>> characters = {
        {U'Z', 0}, {U'o', 1}, {0xEB, 2}, {U' ', 4}, {U'4', 5}, {U'2', 6}, {U',', 7},
        {U'5', 8}, {0x07, 9}, {0x151, 10}, {U'!', 12}};
    ASSERT_NE(face.glyph_index(0x151), 0u);
    for (double size : {9.0, 11.0, 13.5}) {
        auto runs = shape_text(face, text, size);
        ASSERT_EQ(runs.size(), 1u);
        const ShapedRun& run = runs[0];
        EXPECT_EQ(run.face.source().path, face.source().path);
        EXPECT_EQ(run.start, 0u);
        EXPECT_EQ(run.length, text.size());
        EXPECT_FALSE(run.right_to_left);
        ASSERT_EQ(run.glyphs.size(), characters.size());
        double width = 0;
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const auto [c, offset] = characters[i];
            const ShapedGlyph& glyph = run.glyphs[i];
            EXPECT_EQ(glyph.cluster, offset) << i;
            EXPECT_EQ(glyph.index, face.glyph_index(c)) << i;
            EXPECT_EQ(glyph.advance, face.advance(c, size)) << i;
            EXPECT_EQ(glyph.visible, c != 0x07) << i;
            width += face.advance(c, size);
        }
        EXPECT_EQ(run.width, width);
        EXPECT_EQ(face.text_width(text, size), width);
        const std::vector<double> advances = character_advances(face, text, size);
        EXPECT_EQ(advances[2], face.advance(0xEB, size));
        EXPECT_EQ(advances[3], 0.0);
    }
}

// A Chinese sentence has no blanks: it is broken by characters with the fallback face's advances.
TEST(BreakLines, ChineseTextBreaksByCharactersWithItsFace) {
    REQUIRE_FACES();
    std::string text;
    for (int i = 0; i < 60; ++i) text += "\u4E2D";
    auto lines = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run(text)}, 11, 200, false);
    ASSERT_GT(lines.size(), 1u);
    const double one = faces.regular.text_width("\u4E2D", 11);
    EXPECT_GT(one, 5.0);
    for (const LayoutLine& line : lines) {
        ASSERT_EQ(line.pieces.size(), 1u);
        EXPECT_LE(faces.regular.text_width(line.pieces[0].text, 11), 200 + 1e-9);
    }
    EXPECT_GT(faces.regular.text_width(lines[0].pieces[0].text, 11) + one, 200);
}

// ---- Line breaking -------------------------------------------------------------------------

TEST(BreakLines, FillsLinesGreedily) {
    REQUIRE_FACES();
    const quintavel::document::Runs runs{quintavel::document::plain_run("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda")};
    const double width = 100;
    auto lines = break_lines(faces, runs, 11, width, false);
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const LayoutLine& line : lines) {
        EXPECT_EQ(line.size, 11);
        ASSERT_FALSE(line.pieces.empty());
        EXPECT_EQ(line.pieces.front().x, 0.0);
        const LinePiece& last = line.pieces.back();
        std::string trimmed = last.text;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        EXPECT_LE(last.x + text_width(faces, trimmed, false, false, 11), width + 1e-9) << line_text(line);
        joined += line_text(line);
    }
    EXPECT_EQ(joined, runs[0].text);
    // The next line's first word would not have fitted on the line before.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const LinePiece& last = lines[i].pieces.back();
        std::string next = lines[i + 1].pieces.front().text;
        while (!next.empty() && next.back() == ' ') next.pop_back();
        EXPECT_GT(last.x + text_width(faces, last.text, false, false, 11) + text_width(faces, next, false, false, 11),
                  width);
    }
}

TEST(BreakLines, LineFeedsTabsFlagsAndEmptyRuns) {
    REQUIRE_FACES();
    EXPECT_EQ(break_lines(faces, quintavel::document::Runs{}, 10, 100, false), (std::vector<LayoutLine>{LayoutLine{{}, 10}}));
    auto lines = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run("one\n\ttwo\n")}, 10, 400, false);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(line_text(lines[0]), "one");
    EXPECT_EQ(line_text(lines[1]), "    two");
    EXPECT_TRUE(lines[2].pieces.empty());
    // Flags travel with the pieces; force bold makes every piece bold.
    auto mixed = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run("plain "), quintavel::document::Run{"strong", true, false}, quintavel::document::Run{" slanted", false, true}},
                             11, 400, false);
    ASSERT_EQ(mixed.size(), 1u);
    ASSERT_EQ(mixed[0].pieces.size(), 4u);  // cut after every blank: " " and "slanted"
    EXPECT_FALSE(mixed[0].pieces[0].bold);
    EXPECT_TRUE(mixed[0].pieces[1].bold);
    EXPECT_EQ(mixed[0].pieces[2].text, " ");
    EXPECT_TRUE(mixed[0].pieces[2].italic);
    EXPECT_TRUE(mixed[0].pieces[3].italic);
    EXPECT_DOUBLE_EQ(mixed[0].pieces[1].x, text_width(faces, "plain ", false, false, 11));
    const auto forced = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run("all of it")}, 11, 400, true);
    for (const LinePiece& piece : forced[0].pieces) EXPECT_TRUE(piece.bold);
}

// Right-to-left text is ordered by the bidirectional algorithm over the whole paragraph: numbers
// and Latin words keep their own order inside Hebrew, Hebrew words inside Latin text are turned
// around together, and a right-to-left paragraph ends at the right edge.
TEST(BreakLines, ParagraphsAreOrderedByTheBidirectionalAlgorithm) {
    REQUIRE_FACES();
    const auto R = TextDirection::RightToLeft;
    const auto L = TextDirection::LeftToRight;
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, TextDirection>> visual;  // left to right
        bool right_aligned;
    };
    const std::vector<Case> cases = {
        {"\u05E9\u05DC\u05D5\u05DD 123 \u05E2\u05D5\u05DC\u05DD",
         {{" \u05E2\u05D5\u05DC\u05DD", R}, {"123", L}, {"\u05E9\u05DC\u05D5\u05DD ", R}},
         true},
        {"\u05DE\u05D7\u05D9\u05E8: 45.50 \u05E9\"\u05D7",
         {{" \u05E9\"\u05D7", R}, {"45.50", L}, {"\u05DE\u05D7\u05D9\u05E8: ", R}},
         true},
        {"\u05E9\u05DC\u05D5\u05DD Quintavel \u05E2\u05D5\u05DC\u05DD!",
         {{" \u05E2\u05D5\u05DC\u05DD!", R}, {"Quintavel", L}, {"\u05E9\u05DC\u05D5\u05DD ", R}},
         true},
        {"Hello \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD world.",
         {{"Hello ", L}, {"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", R}, {" world.", L}},
         false},
    };
    for (const Case& c : cases) {
        auto lines = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run(c.text)}, 11, 400, false);
        ASSERT_EQ(lines.size(), 1u) << c.text;
        const auto& pieces = lines[0].pieces;
        ASSERT_EQ(pieces.size(), c.visual.size()) << c.text << " gave " << line_text(lines[0]);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].text, c.visual[i].first) << c.text;
            EXPECT_EQ(pieces[i].direction, c.visual[i].second) << c.text;
            if (i > 0) {
                EXPECT_GT(pieces[i].x, pieces[i - 1].x) << c.text;
            }
        }
        const LinePiece& last = pieces.back();
        const double end = last.x + faces.regular.text_width(last.text, 11, last.direction);
        if (c.right_aligned) {
            EXPECT_NEAR(end, 400, 1e-9) << c.text;
        } else {
            EXPECT_DOUBLE_EQ(pieces.front().x, 0) << c.text;
        }
    }

    // A paragraph over several lines: its first words start the first line at the right, a bold
    // word is a piece of its own, and every line ends at the right edge.
    quintavel::document::Runs runs{quintavel::document::plain_run("\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD "), quintavel::document::Run{"\u05E9\u05DC\u05D5\u05E9", true},
              quintavel::document::plain_run(" \u05D0\u05E8\u05D1\u05E2 \u05D7\u05DE\u05E9 \u05E9\u05E9 \u05E9\u05D1\u05E2 "
                        "\u05E9\u05DE\u05D5\u05E0\u05D4 \u05EA\u05E9\u05E2 \u05E2\u05E9\u05E8")};
    EXPECT_TRUE(runs_right_to_left(runs));
    EXPECT_FALSE(runs_right_to_left(quintavel::document::Runs{quintavel::document::plain_run("Hello \u05E9\u05DC\u05D5\u05DD")}));
    auto lines = break_lines(faces, runs, 11, 100, false);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_TRUE(lines[0].pieces.back().text.starts_with("\u05D0\u05D7\u05EA ")) << line_text(lines[0]);
    bool bold_seen = false;
    for (const LayoutLine& line : lines) {
        const LinePiece& last = line.pieces.back();
        EXPECT_NEAR(last.x + faces.face(last.bold, false).text_width(last.text, 11, last.direction), 100, 1e-9);
        for (const LinePiece& piece : line.pieces) {
            if (piece.bold) {
                EXPECT_EQ(piece.text, "\u05E9\u05DC\u05D5\u05E9");
                bold_seen = true;
            }
        }
    }
    EXPECT_TRUE(bold_seen);
}

TEST(BreakLines, LongWordBrokenByCharacters) {
    REQUIRE_FACES();
    const std::string word(300, 'W');
    auto lines = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run(word)}, 11, LAYOUT_TEXT_WIDTH, false);
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i].pieces.size(), 1u);
        const LinePiece& piece = lines[i].pieces[0];
        EXPECT_EQ(piece.x, 0.0);
        const double w = text_width(faces, piece.text, false, false, 11);
        EXPECT_LE(w, LAYOUT_TEXT_WIDTH);
        // Every full line is as long as it can be.
        if (i + 1 < lines.size()) {
            EXPECT_GT(w + text_width(faces, "W", false, false, 11), LAYOUT_TEXT_WIDTH);
        }
        joined += piece.text;
    }
    EXPECT_EQ(joined, word);

    // After a word, the long one starts a new line of its own.
    auto after = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run("short " + word)}, 11, LAYOUT_TEXT_WIDTH, false);
    ASSERT_EQ(after[0].pieces.size(), 1u);
    EXPECT_EQ(after[0].pieces[0].text, "short ");
    EXPECT_EQ(after[1].pieces[0].text, lines[0].pieces[0].text);
    // A word that fits but whose trailing blank does not is broken where the line ends: the head
    // takes the line, the blank goes to the next one.
    const double w_width = text_width(faces, "W", false, false, 11);
    auto tight = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run("WWWWW ")}, 11, 5 * w_width + 0.5 * text_width(faces, " ", false, false, 11), false);
    ASSERT_EQ(tight.size(), 2u);
    EXPECT_EQ(line_text(tight[0]), "WWWWW");
    EXPECT_EQ(line_text(tight[1]), " ");

    // Nothing fits: the line still takes one character, and so does every line after it.
    auto narrow = break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run("abc")}, 11, 1, false);
    ASSERT_EQ(narrow.size(), 4u);  // the last line was started after the last character
    EXPECT_EQ(line_text(narrow[0]), "a");
    EXPECT_EQ(line_text(narrow[1]), "b");
    EXPECT_EQ(line_text(narrow[2]), "c");

    // Multi-byte characters are never cut inside.
    const std::string greek = "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5";
    std::string back;
    for (const LayoutLine& line : break_lines(faces, quintavel::document::Runs{quintavel::document::plain_run(greek)}, 11, 12, false)) back += line_text(line);
    EXPECT_EQ(back, greek);
}

TEST(ColumnWidths, ShareAndFloor) {
    EXPECT_EQ(column_widths(std::vector<double>{}), std::vector<double>{});
    auto one = column_widths(std::vector<double>{20});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0], 483);
    const double floor = 0.4 * 483 / 4;
    auto four = column_widths(std::vector<double>{5, 5, 5, 483});
    ASSERT_EQ(four.size(), 4u);
    EXPECT_DOUBLE_EQ(four[0], floor);
    EXPECT_DOUBLE_EQ(four[2], floor);
    EXPECT_DOUBLE_EQ(four[3], 483.0 * 483 / 498);
    auto even = column_widths(std::vector<double>{10, 30});
    EXPECT_DOUBLE_EQ(even[0], 120.75);
    EXPECT_DOUBLE_EQ(even[1], 362.25);
}

// ---- Pages ---------------------------------------------------------------------------------

quintavel::document::Document paragraphs(std::size_t count, std::string_view text = "line") {
    quintavel::document::Document document;
    for (std::size_t i = 0; i < count; ++i) document.blocks.push_back(quintavel::document::Block::paragraph({quintavel::document::plain_run(std::string(text))}));
    return document;
}

// The bottom edge of a page's lowest text line.
double lowest_line(const LayoutPage& page) {
    double bottom = 0;
    for (const TextItem& item : page.items) bottom = std::max(bottom, item.baseline - item.size + 1.35 * item.size);
    return bottom;
}

TEST(LayoutPages, CursorAndPageBreaks) {
    REQUIRE_FACES();
    EXPECT_TRUE(layout_document_pages(quintavel::document::Document{}, faces).empty());

    // A paragraph line takes 1.35 x 11 plus 5.5 after it: 20.35 a paragraph.
    auto pages = layout_document_pages(paragraphs(80), faces);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].items.size(), 36u);  // 56 + 35 x 20.35 = 768.25; the 37th would end at 798.1
    EXPECT_DOUBLE_EQ(pages[0].items[0].x, 56);
    EXPECT_DOUBLE_EQ(pages[0].items[0].baseline, 67);
    EXPECT_DOUBLE_EQ(pages[0].items[1].baseline, 67 + 20.35);
    EXPECT_DOUBLE_EQ(pages[1].items[0].baseline, 67);
    for (const LayoutPage& page : pages) EXPECT_LE(lowest_line(page), LAYOUT_BOTTOM + 1e-9);

    // Many empty lines first: the text still starts on page 1 (empty pages are never emitted).
    quintavel::document::Document blank_start;
    blank_start.blocks.push_back(quintavel::document::Block::paragraph({quintavel::document::plain_run(std::string(100, '\n') + "text")}));
    auto blank_pages = layout_document_pages(blank_start, faces);
    ASSERT_EQ(blank_pages.size(), 1u);
    ASSERT_EQ(blank_pages[0].items.size(), 1u);
    EXPECT_GE(blank_pages[0].items[0].baseline, LAYOUT_TOP);
    EXPECT_LE(blank_pages[0].items[0].baseline, LAYOUT_BOTTOM);
}

TEST(LayoutPages, HeadingKeepsTwoBodyLinesAndListLabelsStayWithText) {
    REQUIRE_FACES();
    // 35 paragraphs end at 56 + 35 x 20.35 = 768.25. A level-3 heading would start at 776.05 and
    // needs 17.55 + 29.7: it moves to page 2.
    quintavel::document::Document heading = paragraphs(35);
    heading.blocks.push_back(quintavel::document::Block::heading(3, {quintavel::document::plain_run("Next part")}));
    heading.blocks.push_back(quintavel::document::Block::paragraph({quintavel::document::plain_run("body")}));
    auto pages = layout_document_pages(heading, faces);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].items.size(), 35u);
    ASSERT_EQ(pages[1].items.size(), 3u);  // "Next ", "part", "body"
    EXPECT_EQ(pages[1].items[0].text, "Next ");
    EXPECT_TRUE(pages[1].items[0].bold);
    EXPECT_DOUBLE_EQ(pages[1].items[0].size, 13);
    EXPECT_DOUBLE_EQ(pages[1].items[0].baseline, 56 + 13);

    // List items take 14.85 + 2.2: after the same 35 paragraphs the first item still fits (it ends
    // at 783.1), the second would not: its label and its text go to page 2 together.
    quintavel::document::Document list = paragraphs(35);
    list.blocks.push_back(quintavel::document::Block::list_item(true, {quintavel::document::plain_run("first")}));
    list.blocks.push_back(quintavel::document::Block::list_item(false, {quintavel::document::plain_run("second")}));
    list.blocks.push_back(quintavel::document::Block::list_item(true, {quintavel::document::plain_run("third")}));
    auto list_pages = layout_document_pages(list, faces);
    ASSERT_EQ(list_pages.size(), 2u);
    ASSERT_EQ(list_pages[0].items.size(), 37u);
    EXPECT_EQ(list_pages[0].items[35].text, "1.");
    ASSERT_EQ(list_pages[1].items.size(), 4u);
    EXPECT_EQ(list_pages[1].items[0].text, "\u2022");
    EXPECT_DOUBLE_EQ(list_pages[1].items[0].x, 60);
    EXPECT_DOUBLE_EQ(list_pages[1].items[0].baseline, 67);
    EXPECT_EQ(list_pages[1].items[1].text, "second");
    EXPECT_DOUBLE_EQ(list_pages[1].items[1].x, 76);
    EXPECT_DOUBLE_EQ(list_pages[1].items[1].baseline, 67);
    EXPECT_EQ(list_pages[1].items[2].text, "1.");  // a new list after the bullet one
}

// A right-to-left list item is the mirror image of a left-to-right one, and right-to-left text in
// a table cell ends at the cell's right padding.
TEST(LayoutPages, RightToLeftItemsAndCellsAreAlignedRight) {
    REQUIRE_FACES();
    const std::string hebrew = "\u05E4\u05E8\u05D9\u05D8";
    quintavel::document::Document document;
    document.blocks.push_back(quintavel::document::Block::list_item(false, {quintavel::document::plain_run(hebrew)}));
    document.blocks.push_back(quintavel::document::Block::list_item(false, {quintavel::document::plain_run("item")}));
    document.blocks.push_back(quintavel::document::Block::table({{{quintavel::document::plain_run("left")}, {quintavel::document::plain_run(hebrew)}}}));
    auto pages = layout_document_pages(document, faces);
    ASSERT_EQ(pages.size(), 1u);
    const auto& items = pages[0].items;
    ASSERT_EQ(items.size(), 6u);
    auto end_of = [&](const TextItem& item) {
        return item.x + faces.face(item.bold, item.italic).text_width(item.text, item.size, item.direction);
    };
    // The bullet 60 points from the right edge, the text ending 76 points from it.
    EXPECT_EQ(items[0].text, "\u2022");
    EXPECT_NEAR(end_of(items[0]), LAYOUT_PAGE_WIDTH - 60, 1e-9);
    EXPECT_EQ(items[1].text, hebrew);
    EXPECT_EQ(items[1].direction, TextDirection::RightToLeft);
    EXPECT_NEAR(end_of(items[1]), LAYOUT_PAGE_WIDTH - 76, 1e-9);
    EXPECT_DOUBLE_EQ(items[2].x, 60);
    EXPECT_DOUBLE_EQ(items[3].x, 76);
    // The table: the Latin cell starts at its left padding, the Hebrew one ends at its right one.
    ASSERT_EQ(pages[0].boxes.size(), 2u);
    const LayoutBox& second = pages[0].boxes[1];
    EXPECT_DOUBLE_EQ(items[4].x, pages[0].boxes[0].x + 4);
    EXPECT_EQ(items[5].text, hebrew);
    EXPECT_NEAR(end_of(items[5]), second.x + second.width - 4, 1e-9);
}

TEST(LayoutPages, TablesAreRuledAndRowsNeverSplit) {
    REQUIRE_FACES();
    quintavel::document::Document one;
    one.blocks.push_back(quintavel::document::Block::table({{{quintavel::document::plain_run("a")}, {quintavel::document::plain_run("b")}}, {{quintavel::document::plain_run("c")}}}));
    auto pages = layout_document_pages(one, faces);
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_EQ(pages[0].boxes.size(), 4u);  // the short row gets an empty second cell
    const LayoutBox& first = pages[0].boxes[0];
    EXPECT_DOUBLE_EQ(first.x, 56);
    EXPECT_DOUBLE_EQ(first.y, 60);
    EXPECT_DOUBLE_EQ(first.height, 21.5);
    EXPECT_DOUBLE_EQ(pages[0].boxes[0].width + pages[0].boxes[1].width, 483);
    EXPECT_DOUBLE_EQ(pages[0].boxes[2].y, 81.5);
    EXPECT_DOUBLE_EQ(pages[0].items[0].x, 60);
    EXPECT_DOUBLE_EQ(pages[0].items[0].baseline, 74);
    EXPECT_EQ(pages[0].items.size(), 3u);

    // Tables without cells add nothing.
    quintavel::document::Document empty;
    empty.blocks.push_back(quintavel::document::Block::table({}));
    empty.blocks.push_back(quintavel::document::Block::table({{}, {}}));
    EXPECT_TRUE(layout_document_pages(empty, faces).empty());

    // A row of three lines (48.5) after 35 paragraphs (768.25 + 4) moves to page 2 whole.
    quintavel::document::Document near_end = paragraphs(35);
    near_end.blocks.push_back(quintavel::document::Block::table({{{quintavel::document::plain_run("1\n2\n3")}}}));
    auto moved = layout_document_pages(near_end, faces);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(moved[0].boxes.empty());
    ASSERT_EQ(moved[1].boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(moved[1].boxes[0].y, 56);
    EXPECT_DOUBLE_EQ(moved[1].boxes[0].height, 13.5 * 3 + 8);
    EXPECT_EQ(moved[1].items.size(), 3u);

    // A row taller than a page runs past the bottom rather than being cut.
    std::string tall;
    for (int i = 0; i < 80; ++i) tall += "row\n";
    quintavel::document::Document huge;
    huge.blocks.push_back(quintavel::document::Block::table({{{quintavel::document::plain_run(tall)}}}));
    auto huge_pages = layout_document_pages(huge, faces);
    ASSERT_EQ(huge_pages.size(), 1u);
    EXPECT_GT(huge_pages[0].boxes[0].y + huge_pages[0].boxes[0].height, LAYOUT_BOTTOM);
}

// ---- Workbooks -----------------------------------------------------------------------------

}  // namespace
