// Job planning over the catalogue: which row converts a file, every refusal message with its
// reason, with and without FFmpeg; the job failure values and helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "jobs.hpp"
#include "planning.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {

void PrintTo(const JobError& error, std::ostream* os) {
    *os << "{\"" << error.message << "\", " << failure_reason_text(error.reason) << "}";
}

namespace {

namespace fs = std::filesystem;
using tools::Converters;
using quintavel::testing::TempDir;

void add_token(std::vector<std::string>& tokens, std::string_view token) {
    if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) tokens.emplace_back(token);
}

// An FFmpeg that has every encoder and capability any row asks for.
Converters full_ffmpeg() {
    Converters c;
    c.ffmpeg = "/opt/ffmpeg/bin/ffmpeg";
    for (const engine::Operation& op : engine::OPERATIONS) {
        if (const engine::JobSpec* job = op.kind.job()) {
            if (job->encoder) add_token(c.capabilities, *job->encoder);
            for (auto token : job->needs) add_token(c.capabilities, token);
        }
        if (const engine::EditorSpec* editor = op.kind.editor())
            for (auto token : editor->needs) add_token(c.capabilities, token);
    }
    return c;
}

// The same FFmpeg without one capability token.
Converters ffmpeg_without(std::string_view token) {
    Converters c = full_ffmpeg();
    std::erase(c.capabilities, std::string(token));
    return c;
}

const engine::Operation& row(std::string_view id) {
    const engine::Operation* op = find_operation(id);
    EXPECT_NE(op, nullptr) << id;
    return *op;
}

enum class With { nothing, ffmpeg };

Converters converters_for(With with) { return with == With::ffmpeg ? full_ffmpeg() : Converters{}; }

// ---------------------------------------------------------------------------------------------
// check_convert_target
// ---------------------------------------------------------------------------------------------

struct TargetCase {
    const char* input;
    const char* target;
    With with;
    const char* row;  // the chosen row, or null for a refusal
    const char* message;
    FailureReason reason;
};

TEST(CheckConvertTarget, PicksTheRowOrRefusesWithTheReason) {
    const TargetCase cases[] = {
        {"photo.png", "jpeg", With::nothing, "img.jpg", "", FailureReason::failed},
        {"photo.png", "jpg", With::ffmpeg, "img.jpg", "", FailureReason::failed},
        {"photo.PNG", "webp", With::nothing, "img.webp", "", FailureReason::failed},
        {"photo.png", "webp", With::ffmpeg, "img.webp", "", FailureReason::failed},
        {"scan.tiff", "png", With::nothing, "img.png", "", FailureReason::failed},
        {"clip.mp4", "mp3", With::ffmpeg, "vid.mp3", "", FailureReason::failed},
        {"song.wav", "mp3", With::ffmpeg, "aud.mp3", "", FailureReason::failed},
        {"song.aif", "flac", With::ffmpeg, "aud.flac", "", FailureReason::failed},
        {"notes.md", "docx", With::nothing, "doc.docx", "", FailureReason::failed},
        {"table.csv", "pdf", With::nothing, "office.pdf", "", FailureReason::failed},
        {"movie.srt", "vtt", With::nothing, "sub.vtt", "", FailureReason::failed},
        {"doc.pdf", "png", With::nothing, nullptr, "pdf to png needs Ghostscript, which was not found",
         FailureReason::missing_converter},
        // Already in that format.
        {"photo.jpeg", "jpg", With::ffmpeg, nullptr, "it is already jpg", FailureReason::unsupported},
        {"photo.jpeg", "jpg", With::nothing, nullptr, "it is already jpg", FailureReason::unsupported},
        {"scan.tif", "tiff", With::nothing, nullptr, "it is already tiff", FailureReason::unsupported},
        {"clip.mp4", "mp4", With::ffmpeg, nullptr, "it is already mp4", FailureReason::unsupported},
        // A row exists but cannot run here.
        {"clip.mp4", "mkv", With::nothing, nullptr, "video to mkv needs FFmpeg, which was not found",
         FailureReason::missing_converter},
        {"photo.png", "avif", With::nothing, nullptr, "image to avif needs FFmpeg, which was not found",
         FailureReason::missing_converter},
        {"photo.avif", "jpg", With::nothing, nullptr, "image to jpg needs FFmpeg, which was not found",
         FailureReason::missing_converter},
        {"notes.doc", "md", With::nothing, nullptr, "document to md needs Quintavel, which was not found",
         FailureReason::missing_converter},
        {"slides.pptx", "odp", With::ffmpeg, nullptr, "presentation to odp needs LibreOffice, which was not found",
         FailureReason::missing_converter},
        // No row makes that conversion from this kind.
        {"notes.xyz", "png", With::ffmpeg, nullptr, "other files cannot be converted to png (this one can go to: nothing)",
         FailureReason::unsupported},
        {"clip.mp4", "wav", With::ffmpeg, nullptr,
         "video files cannot be converted to wav (this one can go to: mkv, webm, mov, avi, wmv, gif, mp3)",
         FailureReason::unsupported},
        {"photo.png", "mp4", With::nothing, nullptr,
         "image files cannot be converted to mp4 (this one can go to: jpg, webp, gif, bmp, tiff, ico, pdf)",
         FailureReason::unsupported},
        {"clip.mp4", "png", With::nothing, nullptr,
         "video files cannot be converted to png (this one can go to: nothing)", FailureReason::unsupported},
    };
    for (const TargetCase& c : cases) {
        auto got = check_convert_target(c.input, c.target, converters_for(c.with));
        const std::string label = std::string(c.input) + " to " + c.target;
        if (c.row != nullptr) {
            ASSERT_TRUE(got) << label << ": " << got.error().message;
            EXPECT_EQ((*got)->id, c.row) << label;
        } else {
            ASSERT_FALSE(got) << label << " gave " << (*got)->id;
            EXPECT_EQ(got.error(), job_error(c.reason, c.message)) << label;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// plan_job refusals (nothing runs)
// ---------------------------------------------------------------------------------------------

struct RefusalCase {
    const char* id;
    const char* input;
    Converters converters;
    const char* message;
    FailureReason reason;
};

TEST(PlanJob, RefusesRowsThatDoNotApplyWithoutRunningAnything) {
    TempDir dir;
    const RefusalCase cases[] = {
        {"img.png", "photo.png", full_ffmpeg(),
         "img.png cannot run on this file here (same format, or a converter lacks a feature)",
         FailureReason::unsupported},
        {"img.png", "photo.png", Converters{}, "img.png needs FFmpeg, which was not found",
         FailureReason::missing_converter},
        {"tool.split_pdf", "photo.png", full_ffmpeg(), "tool.split_pdf takes pdf files, not this one",
         FailureReason::unsupported},
        {"office.pdf", "photo.png", Converters{},
         "office.pdf takes document, spreadsheet, presentation files, not this one", FailureReason::unsupported},
        {"tool.denoise", "song.mp3", Converters{}, "tool.denoise needs FFmpeg, which was not found",
         FailureReason::missing_converter},
        {"tool.denoise", "song.mp3", ffmpeg_without("filter:afftdn"),
         "tool.denoise cannot run on this file here (same format, or a converter lacks a feature)",
         FailureReason::unsupported},
        {"vid.webm", "clip.mp4", ffmpeg_without("libvpx-vp9"),
         "vid.webm cannot run on this file here (same format, or a converter lacks a feature)",
         FailureReason::unsupported},
        {"edit.collage", "photo.png", Converters{},
         "edit.collage cannot run on this file here (same format, or a converter lacks a feature)",
         FailureReason::unsupported},
        {"doc.md", "notes.doc", Converters{},
         "doc.md cannot run on this file here (same format, or a converter lacks a feature)",
         FailureReason::unsupported},
        {"slides.odp", "deck.pptx", full_ffmpeg(), "slides.odp needs LibreOffice, which was not found",
         FailureReason::missing_converter},
    };
    for (const RefusalCase& c : cases) {
        int progress_calls = 0;
        auto got = plan_job(row(c.id), dir / c.input, dir.path(), c.converters, platform::CancelFlag{},
                            [&](std::optional<float>) { ++progress_calls; });
        ASSERT_FALSE(got) << c.id << " on " << c.input;
        EXPECT_EQ(got.error(), job_error(c.reason, c.message)) << c.id << " on " << c.input;
        EXPECT_EQ(progress_calls, 0) << c.id;
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PlanJob, RunsInProcessRowsAndTranslatesEngineErrors) {
    TempDir dir;
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgb8, 5, 3);
    ASSERT_TRUE(codec::save_picture(picture, dir / "photo.png", codec::PictureFormat::Png, 90));
    testing::write_file(dir / "broken.png", "not a picture");

    // Rotating needs no FFmpeg for a picture the codec reads.
    auto rotated = plan_job(row("tool.rotate_cw"), dir / "photo.png", dir.path(), Converters{}, platform::CancelFlag{},
                            platform::ProgressFn());
    ASSERT_TRUE(rotated) << rotated.error().message;
    EXPECT_EQ(rotated->path, dir / "photo (rotated).png");
    EXPECT_EQ(rotated->warnings, std::vector<std::string>{});

    auto jpg = convert_file_job(dir / "photo.png", "jpeg", dir.path(), Converters{}, platform::CancelFlag{},
                                platform::ProgressFn());
    ASSERT_TRUE(jpg) << jpg.error().message;
    EXPECT_EQ(jpg->path, dir / "photo.jpg");

    auto refused = convert_file_job(dir / "photo.png", "png", dir.path(), Converters{}, platform::CancelFlag{},
                                    platform::ProgressFn());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), job_error(FailureReason::unsupported, "it is already png"));

    platform::CancelFlag cancel;
    cancel.cancel();
    auto cancelled = plan_job(row("img.bmp"), dir / "photo.png", dir.path(), Converters{}, cancel, platform::ProgressFn());
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), job_error(FailureReason::not_started, "cancelled"));

    // A failure of the in-process picture codec keeps the product's name in front.
    auto broken = plan_job(row("img.jpg"), dir / "broken.png", dir.path(), Converters{}, platform::CancelFlag{},
                           platform::ProgressFn());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().reason, FailureReason::failed);
    EXPECT_TRUE(broken.error().message.starts_with("Quintavel failed: not an image")) << broken.error().message;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"broken.png", "photo (rotated).png", "photo.jpg", "photo.png"}));
}

TEST(PlanJob, EngineErrorsBecomeJobErrors) {
    EXPECT_EQ(job_error_from_core(platform::CoreError::tool_not_found("FFmpeg")),
              job_error(FailureReason::missing_converter,
                        "this needs FFmpeg, which was not found (see `quintavel-cli tools`)"));
    // A program's own line stands alone; in-process work says that it was Quintavel's.
    EXPECT_EQ(job_error_from_core(platform::CoreError::tool_failed("Ghostscript", "bad page")),
              job_error(FailureReason::failed, "bad page"));
    EXPECT_EQ(job_error_from_core(platform::own_failure("no system font found to lay out the PDF")),
              job_error(FailureReason::failed, "Quintavel failed: no system font found to lay out the PDF"));
    EXPECT_EQ(job_error_from_core(platform::CoreError::cancelled()), job_error(FailureReason::not_started, "cancelled"));
    EXPECT_EQ(job_error_from_core(platform::CoreError::not_a_file("x.png")),
              job_error(FailureReason::failed, "`x.png` is not a regular file"));
}

// ---------------------------------------------------------------------------------------------
// The applicability rule and its lookups
// ---------------------------------------------------------------------------------------------

TEST(Applicability, TargetExtensionAndSameExtension) {
    struct Case {
        const char* id;
        const char* input;
        bool same;
    };
    const Case cases[] = {
        {"img.jpg", "a.jpg", true},      {"img.jpg", "a.JPEG", true},    {"img.jpg", "a.jpe", false},
        {"img.tiff", "a.tif", true},     {"aud.aiff", "a.AIF", true},    {"img.png", "a.jpg", false},
        {"tool.rotate_cw", "a.png", false}, {"tool.pdf_grayscale", "a.pdf", false}, {"act.zip", "a.zip", false},
        {"img.png", "png", false},
    };
    for (const Case& c : cases) EXPECT_EQ(has_target_extension(row(c.id), c.input), c.same) << c.id << " " << c.input;

    EXPECT_TRUE(same_extension("jpeg", "jpg"));
    EXPECT_TRUE(same_extension("jpe", "jpeg"));
    EXPECT_TRUE(same_extension("tif", "tiff"));
    EXPECT_TRUE(same_extension("markdown", "md"));
    EXPECT_TRUE(same_extension("htm", "html"));
    EXPECT_FALSE(same_extension("JPG", "jpg"));
    EXPECT_FALSE(same_extension("png", "jpg"));
}

TEST(Applicability, FileCountsAndPrograms) {
    const std::vector<fs::path> none;
    const std::vector<fs::path> one{"a.png"};
    const std::vector<fs::path> two{"a.png", "b.png"};
    const std::vector<fs::path> videos{"a.mp4", "b.mp4"};
    EXPECT_TRUE(operation_applies(row("edit.collage"), two, Converters{}));
    EXPECT_FALSE(operation_applies(row("edit.collage"), one, Converters{}));
    EXPECT_TRUE(operation_applies(row("edit.crop"), one, Converters{}));
    EXPECT_FALSE(operation_applies(row("edit.crop"), two, Converters{}));
    EXPECT_FALSE(operation_applies(row("edit.crop"), none, Converters{}));
    EXPECT_TRUE(operation_applies(row("edit.compress"), none, Converters{}));
    EXPECT_TRUE(operation_applies(row("img.avif"), none, Converters{}));
    EXPECT_FALSE(operation_applies(row("edit.join"), videos, Converters{}));
    EXPECT_TRUE(operation_applies(row("edit.join"), videos, full_ffmpeg()));
    EXPECT_TRUE(operation_applies(row("act.zip"), two, Converters{}));
    EXPECT_FALSE(operation_applies(row("img.jpg"), std::vector<fs::path>{"a.png", "b.jpg"}, Converters{}));

    auto ids = [](const std::vector<const engine::Operation*>& rows) {
        std::vector<std::string> out;
        for (const auto* r : rows) out.emplace_back(r->id);
        return out;
    };
    EXPECT_EQ(ids(applicable_operations(engine::Ring::Convert, "photo.png", Converters{})),
              (std::vector<std::string>{"img.jpg", "img.webp", "img.gif", "img.bmp", "img.tiff", "img.ico", "img.pdf"}));
    EXPECT_EQ(ids(applicable_operations(engine::Ring::Convert, "photo.avif", Converters{})),
              std::vector<std::string>{});
    const auto tools = ids(applicable_operations(engine::Ring::Tools, "photo.png", Converters{}));
    EXPECT_NE(std::find(tools.begin(), tools.end(), "tool.rotate_cw"), tools.end());
    EXPECT_EQ(std::find(tools.begin(), tools.end(), "edit.collage"), tools.end());
}

// ---------------------------------------------------------------------------------------------
// Job failure values and helpers
// ---------------------------------------------------------------------------------------------

TEST(JobHelpers, ReasonTextsAndEditTranslation) {
    EXPECT_EQ(failure_reason_text(FailureReason::failed), "failed");
    EXPECT_EQ(failure_reason_text(FailureReason::missing_converter), "missing_converter");
    EXPECT_EQ(failure_reason_text(FailureReason::unsupported), "unsupported");
    EXPECT_EQ(failure_reason_text(FailureReason::not_started), "not_started");

    struct Case {
        ops::EditError error;
        FailureReason reason;
    };
    const Case cases[] = {
        {ops::EditError::invalid("needs two files"), FailureReason::unsupported},
        {ops::EditError::missing_program("FFmpeg"), FailureReason::missing_converter},
        {ops::EditError::param("width", "too big"), FailureReason::unsupported},
        {ops::EditError::failed("boom"), FailureReason::failed},
        {ops::EditError::cancelled(), FailureReason::not_started},
    };
    for (const Case& c : cases) {
        auto got = job_error_from_edit(std::unexpected(c.error));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), job_error(c.reason, ops::edit_error_text(c.error)));
    }
    EXPECT_EQ(job_error_from_edit(std::unexpected(ops::EditError::missing_program("FFmpeg"))).error().message,
              "this needs FFmpeg, which was not found");

    auto list = job_error_from_edit(MadePaths{"a.png", "b.png"});
    ASSERT_TRUE(list);
    auto first = first_made_path(std::move(list), {"w"});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, fs::path("a.png"));
    EXPECT_EQ(first->warnings, std::vector<std::string>{"w"});
    EXPECT_EQ(first_made_path(std::unexpected(job_error(FailureReason::failed, "x"))).error().message, "x");
    EXPECT_FALSE(first_made_path(MadePaths{}));
}

TEST(JobHelpers, InputKindsAndJobProgram) {
    const std::vector<fs::path> paths{"a.JPG", "b.mp4", "c.xyz"};
    EXPECT_EQ(input_kinds(paths),
              (std::vector<platform::FileKind>{platform::FileKind::Image, platform::FileKind::Video, platform::FileKind::Other}));

    const Converters ffmpeg = full_ffmpeg();
    EXPECT_EQ(job_program(row("img.jpg"), "photo.png", ffmpeg), std::nullopt);
    EXPECT_EQ(job_program(row("img.jpg"), "photo.avif", ffmpeg), platform::ToolKind::Ffmpeg);
    EXPECT_EQ(job_program(row("img.jpg"), "photo.avif", Converters{}), platform::ToolKind::Ffmpeg);
    EXPECT_EQ(job_program(row("vid.mp4"), "clip.mov", Converters{}), platform::ToolKind::Ffmpeg);
    EXPECT_EQ(job_program(row("doc.docx"), "notes.doc", Converters{}), platform::ToolKind::LibreOffice);
    EXPECT_EQ(job_program(row("tool.split_pdf"), "a.pdf", Converters{}), platform::ToolKind::Ghostscript);
    EXPECT_EQ(job_program(row("act.zip"), "a.png", ffmpeg), std::nullopt);
    EXPECT_EQ(job_program(row("edit.trim_video"), "a.mp4", ffmpeg), std::nullopt);
}

}  // namespace
}  // namespace quintavel::cli
