// Cancelling in-process work: the picture codec, the document and sheet writers, the PDF layout
// and the page assembly stop once the job's flag is set, with `Cancelled` and nothing left in the
// result folder (no result, no hidden temporary).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/engine/document_convert.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/sheet/sheet.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::names_in;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel;
using namespace quintavel::engine;

namespace {

// A picture big enough that its conversion reads and writes many blocks.
void write_picture(const fs::path& path) {
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 1200, 900);
    // The product makes neighbouring samples differ, and the shifted index changes the pattern
    // every 512 samples, so the rows do not simply repeat. The cast keeps the low byte: sample 512
    // is 3584 ^ 1, which is cut to 1, where sample 0 is 0.
    for (std::size_t i = 0; i < picture.samples.size(); ++i)
        picture.samples[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    ASSERT_TRUE(codec::save_picture(std::move(picture), path, codec::PictureFormat::Png, 0));
}

// Many pages of headings, paragraphs and a table.
std::string long_markdown() {
    std::string text;
    for (int section = 1; section <= 60; ++section) {
        text += "# Section " + std::to_string(section) + "\n\n";
        for (int paragraph = 0; paragraph < 12; ++paragraph)
            text += "Some words of paragraph " + std::to_string(paragraph) + " that fill a line or two of the page, "
                    "and then a few more so that lines break.\n\n";
        text += "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\n";
    }
    return text;
}

// One header line and 20000 rows. The note is in quotes because it holds a comma, which keeps
// every row at three columns; the value is three times the row number, so row 2 has 6.
std::string big_csv() {
    std::string text = "name,value,note\n";
    for (int row = 0; row < 20000; ++row)
        text += "row " + std::to_string(row) + "," + std::to_string(row * 3) + ",\"a, quoted note\"\n";
    return text;
}

// Runs the dispatcher with a flag that is clear at the start and is set from the progress
// callback, so the stop has to come from inside the work and not from a check before it.
TEST(CancelInProcess, AFlagSetOnceTheWorkHasStartedLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir / "in");
    write_picture(dir / "in/photo.png");
    write_file(dir / "in/notes.md", long_markdown());
    write_file(dir / "in/table.csv", big_csv());
    const struct {
        std::string_view id;
        std::string_view input;
    } cases[] = {
        {"img.jpg", "photo.png"},     {"img.tiff", "photo.png"},  {"img.bmp", "photo.png"},
        {"tool.rotate_cw", "photo.png"}, {"office.pdf", "notes.md"}, {"doc.docx", "notes.md"},
        {"doc.epub", "notes.md"},     {"office.pdf", "table.csv"}, {"sheet.xlsx", "table.csv"},
        {"sheet.ods", "table.csv"},   {"sheet.tsv", "table.csv"},
    };
    for (const auto& c : cases) {
        const fs::path out = dir / "out";
        fs::create_directory(out);
        platform::CancelFlag cancel;
        int calls = 0;
        // The start of the work is reported after the last look at the flag before it.
        const platform::ProgressFn progress = [&](std::optional<float> fraction) {
            ++calls;
            // Only a report without a fraction sets the flag. The callback and the run share this
            // one CancelFlag, so the run finds it set when it next looks.
            if (!fraction) cancel.cancel();
        };
        const std::vector<fs::path> inputs{dir / "in" / c.input};
        // An empty Converters means that no outside program can take over, so it is the in-process
        // code that has to stop.
        auto made = run_conversion(*find_operation(c.id), inputs, out, tools::Converters{}, cancel, progress);
        ASSERT_FALSE(made.has_value()) << c.id << " " << c.input << " made " << made->path.string();
        EXPECT_EQ(made.error().kind, platform::CoreError::Kind::Cancelled) << c.id << ": " << platform::core_error_text(made.error());
        // The one call is the report that set the flag. A second would mean that the work went on
        // reporting after it was cancelled.
        EXPECT_EQ(calls, 1) << c.id;
        EXPECT_EQ(names_in(out), std::vector<std::string>{}) << c.id << " " << c.input;
        // Removing the folder gives the next case an empty one, so a leftover is charged to the
        // case that made it.
        fs::remove_all(out);
    }
    EXPECT_EQ(names_in(dir / "in"), (std::vector<std::string>{"notes.md", "photo.png", "table.csv"}));
}

// The layers below the dispatcher stop on their own and say so.
TEST(CancelInProcess, TheWritersAndTheLayoutStopOnTheFlag) {
    TempDir dir;
    write_file(dir / "notes.md", long_markdown());
    write_file(dir / "table.csv", big_csv());
    // Unlike in the test above, the flag is set before the first call. The same flag serves the
    // document, sheet and assembly checks.
    platform::CancelFlag cancel;
    cancel.cancel();

    for (document::DocumentTarget target : {document::DocumentTarget::Pdf, document::DocumentTarget::Docx, document::DocumentTarget::Html}) {
        auto converted = convert_document(dir / "notes.md", dir / "notes.out", target, &cancel);
        ASSERT_FALSE(converted.has_value());
        EXPECT_EQ(converted.error(), pdf::LAYOUT_CANCELLED);
        EXPECT_FALSE(fs::exists(dir / "notes.out"));
    }
    for (sheet::SheetTarget target : {sheet::SheetTarget::Xlsx, sheet::SheetTarget::Ods, sheet::SheetTarget::Csv}) {
        auto converted = sheet::convert_sheet(dir / "table.csv", dir / "table.out", target, &cancel);
        ASSERT_FALSE(converted.has_value());
        EXPECT_EQ(converted.error(), sheet::SHEET_CANCELLED);
        EXPECT_FALSE(fs::exists(dir / "table.out"));
    }

    // The layout, asked once the faces are there: not one page is drawn.
    auto document = document::read_document(dir / "notes.md", "md");
    ASSERT_TRUE(document.has_value());
    // A second flag that starts clear. The callback that loads the faces sets it, so the layout is
    // called with nothing cancelled and meets the flag only afterwards.
    platform::CancelFlag later;
    auto laid_out = pdf::write_document_pdf(
        *document,
        [&later] {
            later.cancel();
            return pdf::load_system_faces();
        },
        &later);
    ASSERT_FALSE(laid_out.has_value());
    // A machine without a usable font fails with this other message. That is accepted, so the
    // cancelled error is demanded only where faces were found.
    if (laid_out.error() != "no system font found to lay out the PDF") {
        EXPECT_EQ(laid_out.error(), pdf::LAYOUT_CANCELLED);
    }

    // Page assembly of open documents.
    const fs::path pdf = quintavel::testing::write_pdf(dir / "doc.pdf", quintavel::testing::letter_pdf(3));
    auto opened = pdf::open_pdf(pdf);
    ASSERT_TRUE(opened.has_value());
    std::vector<pdf::PdfDocument> documents;
    // The opened document is moved into the vector, and the vector into assemble_pdf, so neither
    // is used again here.
    documents.push_back(std::move(*opened));
    const std::vector<pdf::PagePick> picks{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};
    auto assembled = pdf::assemble_pdf(std::move(documents), picks, false, dir / "joined.pdf", &cancel);
    ASSERT_FALSE(assembled.has_value());
    EXPECT_EQ(assembled.error().kind, platform::CoreError::Kind::Cancelled);
    EXPECT_FALSE(fs::exists(dir / "joined.pdf"));
}

}  // namespace
