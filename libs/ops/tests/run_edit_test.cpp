// The input checks of run_edit: their order, their texts, the program check, the cancel flag and
// the progress calls around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/pdf_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

class RunEditTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) {
        const fs::path p = dir / name;
        write_file(p, "x");
        return p;
    }

    // Runs the edit and records every progress call.
    EditResult<std::vector<fs::path>> run(const Edit& edit, const std::vector<fs::path>& inputs) {
        const EditEnv env{converters, {}};
        return run_edit(edit, inputs, dir.path(), env, cancel,
                        [this](std::optional<float> f) { progress.push_back(f); });
    }

    TempDir dir;
    tools::Converters converters;
    platform::CancelFlag cancel;
    std::vector<std::optional<float>> progress;
};

TEST_F(RunEditTest, FileCountChecks) {
    struct Case {
        Edit edit;
        std::vector<std::string> files;
        std::string text;
    };
    const std::vector<Case> cases = {
        {PdfMerge{}, {}, "pdf_merge needs a file"},
        {ImageCrop{}, {}, "image_crop needs a file"},
        {PdfMerge{}, {"a.pdf"}, "pdf_merge needs two or more files"},
        {ImageCollage{}, {"a.png"}, "image_collage needs two or more files"},
        {ImageCrop{}, {"a.png", "b.png"}, "image_crop takes one file at a time"},
        {VideoTrim{}, {"a.mp4", "b.mp4"}, "video_trim takes one file at a time"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<fs::path> inputs;
        for (const auto& name : c.files) inputs.push_back(file(name));
        const auto result = run(c.edit, inputs);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), EditError::invalid(c.text));
    }
    EXPECT_TRUE(progress.empty());
}

TEST_F(RunEditTest, MissingFilesAndFoldersAreNamedAsGiven) {
    const fs::path missing = dir / "gone.png";
    auto result = run(ImageCrop{}, {missing});
    ASSERT_FALSE(result);
    EXPECT_EQ(edit_error_text(result.error()), missing.string() + ": no such file");
    EXPECT_EQ(result.error().kind, EditError::Kind::Invalid);

    const fs::path folder = dir / "pictures.png";
    fs::create_directory(folder);
    result = run(ImageCrop{}, {folder});
    ASSERT_FALSE(result);
    EXPECT_EQ(edit_error_text(result.error()), folder.string() + ": no such file");

    // A relative path is quoted as the caller wrote it.
    result = run(ImageCrop{}, {fs::path("no/such/dir/pic.png")});
    ASSERT_FALSE(result);
    EXPECT_EQ(edit_error_text(result.error()), "no/such/dir/pic.png: no such file");
    EXPECT_TRUE(progress.empty());
}

TEST_F(RunEditTest, KindsComeFromTheLowerCasedExtension) {
    auto result = run(ImageCrop{}, {file("song.mp3")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError::invalid("image_crop does not take song.mp3"));

    result = run(Compress{}, {file("notes.txt")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError::invalid("compress does not take notes.txt"));

    // Capitals in the extension are accepted: the checks pass and the body runs.
    progress.clear();
    result = run(ImageCrop{}, {file("PHOTO.PNG")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EditError::Kind::Failed);
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_FALSE(progress[0].has_value());
}

// A picture edit takes a picture in a format the kinds do not list (here a TGA the codec reads) and
// writes its result as PNG; a file of no listed kind that is no picture fails with the codec's
// words. Files of a listed kind the edit does not take, and the rows that take more than
// pictures, still refuse them.
TEST_F(RunEditTest, PictureEditsTakePicturesOfUnlistedFormats) {
    // 2 x 1 pixels, 32 bits, uncompressed, top-left origin.
    const std::string tga = std::string("\0\0\2\0\0\0\0\0\0\0\0\0\2\0\1\0\x20\x28", 18) +
                            std::string("\x03\x02\x01\xff\x06\x05\x04\xff", 8);
    write_file(dir / "pic.tga", tga);
    auto result = run(ImageResize{.width = 4, .height = std::nullopt, .percent = std::nullopt}, {dir / "pic.tga"});
    ASSERT_TRUE(result) << edit_error_text(result.error());
    ASSERT_EQ(result->size(), 1u);
    EXPECT_EQ(result->front().filename(), "pic (resized).png");
    auto made = codec::decode_picture(result->front());
    ASSERT_TRUE(made) << codec::codec_error_text(made.error());
    EXPECT_EQ(made->picture.width, 4u);
    EXPECT_EQ(made->picture.height, 2u);

    struct Case {
        Edit edit;
        std::string name;
        std::optional<std::string> refused;  // the Invalid text; none: the body ran and failed
    };
    const std::vector<Case> cases = {
        {ImageCrop{}, "odd.xyz", std::nullopt},
        {ImageResize{}, "no_extension", std::nullopt},
        {ImageResize{}, "notes.txt", "image_resize does not take notes.txt"},
        {Compress{}, "odd.xyz", "compress does not take odd.xyz"},
        {StripMetadata{}, "odd.xyz", "strip_metadata does not take odd.xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        result = run(c.edit, {file(c.name)});
        ASSERT_FALSE(result);
        if (c.refused) {
            EXPECT_EQ(result.error(), EditError::invalid(*c.refused));
        } else {
            EXPECT_EQ(result.error().kind, EditError::Kind::Failed);
        }
    }
}

TEST_F(RunEditTest, FilesAreCheckedInOrderBothChecksPerFile) {
    const fs::path first = file("a.png");
    const fs::path second = dir / "b.png";  // does not exist
    const fs::path third = file("c.mp3");   // wrong kind, never looked at
    auto result = run(ImageCollage{}, {first, second, third});
    ASSERT_FALSE(result);
    EXPECT_EQ(edit_error_text(result.error()), second.string() + ": no such file");

    // The kind of the first file is checked before the existence of the second.
    result = run(ImageCollage{}, {file("a.mp3"), second});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError::invalid("image_collage does not take a.mp3"));
}

TEST_F(RunEditTest, LinksToFilesAreFollowed) {
    const fs::path target = file("real.png");
    const fs::path link = dir / "link.png";
    fs::create_symlink(target, link);
    const auto result = run(ImageCrop{}, {link});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EditError::Kind::Failed);  // past the checks
    const fs::path dangling = dir / "dangling.png";
    fs::create_symlink(dir / "nothing.png", dangling);
    const auto broken = run(ImageCrop{}, {dangling});
    ASSERT_FALSE(broken);
    EXPECT_EQ(edit_error_text(broken.error()), dangling.string() + ": no such file");
}

TEST_F(RunEditTest, MissingProgramComesAfterTheFileChecksAndBeforeAnyProgress) {
    // Wrong kind is reported before the missing program.
    auto result = run(VideoTrim{}, {file("song.mp3")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EditError::Kind::Invalid);

    result = run(VideoTrim{}, {file("clip.mp4")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError::missing_program("FFmpeg"));
    EXPECT_EQ(edit_error_text(result.error()), "this needs FFmpeg, which was not found");

    result = run(PdfRedact{}, {file("doc.pdf")});
    ASSERT_FALSE(result);
    EXPECT_EQ(edit_error_text(result.error()), "this needs Ghostscript, which was not found");

    // Ghostscript found does not stand in for FFmpeg.
    converters.gs = "/usr/bin/gs";
    result = run(AudioTrim{}, {file("song.wav")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError::missing_program("FFmpeg"));
    EXPECT_TRUE(progress.empty());

    // Rows that need nothing skip the check.
    result = run(Compress{}, {file("clip2.mp4")});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().kind, EditError::Kind::Invalid);
    EXPECT_EQ(progress.size(), 1u);

    // With the program found the body runs.
    progress.clear();
    converters.ffmpeg = "/usr/bin/ffmpeg";
    result = run(VideoTrim{}, {file("clip3.mp4")});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().kind, EditError::Kind::MissingProgram);
    EXPECT_EQ(progress.size(), 1u);
}

TEST_F(RunEditTest, CancelBeforeTheStartGivesCancelledWithoutProgress) {
    cancel.cancel();
    const auto result = run(ImageCrop{}, {file("a.png")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), EditError::cancelled());
    EXPECT_TRUE(progress.empty());

    // The input checks still come first.
    const auto bad = run(ImageCrop{}, {});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, EditError::Kind::Invalid);
}

TEST_F(RunEditTest, EveryEditRefusesCleanlyUntilItsWorkExists) {
    // Each edit, given a file it takes and its program, reaches its body; an edit whose body is
    // not built reports a plain failure, never a success without a result.
    converters.ffmpeg = "/usr/bin/ffmpeg";
    converters.gs = "/usr/bin/gs";
    for (std::size_t i = 0; i < EDIT_COUNT; ++i) {
        const Edit edit = *default_edit(i);
        const EditCatalogueEntry& row = EDIT_CATALOGUE[i];
        std::string ext;
        switch (row.accepts.front()) {
            case platform::FileKind::Pdf: ext = "pdf"; break;
            case platform::FileKind::Video: ext = "mp4"; break;
            case platform::FileKind::Audio: ext = "wav"; break;
            default: ext = "png"; break;
        }
        std::vector<fs::path> inputs = {file(std::string(row.name) + "-1." + ext)};
        if (row.joins_files) inputs.push_back(file(std::string(row.name) + "-2." + ext));
        progress.clear();
        const auto result = run(edit, inputs);
        SCOPED_TRACE(std::string(row.name));
        if (result) {
            ASSERT_EQ(result->size(), 1u);
            EXPECT_EQ(progress.back(), std::optional<float>(1.0f));
        } else {
            EXPECT_NE(result.error().kind, EditError::Kind::Invalid);
            EXPECT_NE(result.error().kind, EditError::Kind::MissingProgram);
            ASSERT_FALSE(progress.empty());
            EXPECT_FALSE(progress.front().has_value());
            EXPECT_NE(progress.back(), std::optional<float>(1.0f));
        }
    }
}

TEST_F(RunEditTest, AnEmptyProgressCallbackIsAllowed) {
    const EditEnv env{converters, {}};
    const std::vector<fs::path> inputs = {file("a.png")};
    const auto result = run_edit(ImageCrop{}, inputs, dir.path(), env, cancel, platform::ProgressFn{});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, EditError::Kind::Failed);
}


// A cancel that comes while the body works (here: as the work starts) leaves no result, whether
// the body looks at the flag itself (merge) or runs to its end (the others): nothing but the
// inputs is left in the folder.
TEST_F(RunEditTest, CancelWhileTheBodyRunsLeavesNoResult) {
    std::vector<fs::path> pdfs;
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"})
        pdfs.push_back(testing::write_pdf(dir / name, testing::letter_pdf(4)));
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 64, 48);
    ASSERT_TRUE(codec::save_picture(std::move(picture), dir / "p.png", codec::PictureFormat::Png, 0));
    const std::vector<std::string> before = testing::names_in(dir.path());
    const struct {
        Edit edit;
        std::vector<fs::path> inputs;
    } cases[] = {
        {PdfMerge{}, pdfs},
        {PdfPages{}, {pdfs[0]}},
        {PdfSplit{}, {pdfs[1]}},  // a folder of parts
        {ImageResize{std::nullopt, std::nullopt, 50.0}, {dir / "p.png"}},
        {StripMetadata{}, {dir / "p.png"}},
    };
    for (const auto& c : cases) {
        cancel.reset();
        progress.clear();
        const EditEnv env{converters, {}};
        const auto result = run_edit(c.edit, c.inputs, dir.path(), env, cancel, [this](std::optional<float> f) {
            progress.push_back(f);
            if (!f) cancel.cancel();
        });
        ASSERT_FALSE(result) << catalogue_entry(c.edit).name << " made " << result->front();
        EXPECT_EQ(result.error(), EditError::cancelled()) << catalogue_entry(c.edit).name;
        EXPECT_EQ(progress, std::vector<std::optional<float>>{std::nullopt}) << catalogue_entry(c.edit).name;
        EXPECT_EQ(testing::names_in(dir.path()), before) << catalogue_entry(c.edit).name;
    }
}

}  // namespace
}  // namespace quintavel::ops
