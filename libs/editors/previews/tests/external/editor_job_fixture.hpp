// Editors on media FFmpeg made: the real probe and frames, jobs run in place, and the editor's
// own job run to its end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "editor_job.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors::testing {

class EditorJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = quintavel::testing::ffmpeg_converters();
        if (!found) GTEST_SKIP() << "FFmpeg is not installed";
        converters = *found;
    }

    // A test-pattern clip in the folder, with a tone unless `sound` is false.
    std::filesystem::path clip(const std::string& name, const std::string& size, double seconds, bool sound = true,
                               int rate = 25) {
        const std::filesystem::path file = dir / name;
        EXPECT_EQ(quintavel::testing::make_clip(*converters.ffmpeg, file, size, seconds, sound, rate), "");
        return file;
    }

    // A preview of the file whose jobs run in place.
    VideoPreview preview_of(const std::filesystem::path& file) const {
        return new_video_preview(file, converters, {}, JobMode::Inline);
    }

    // Builds the editor's job and runs it to its end: the made path, empty (with a failure
    // recorded) when either step fails.
    static std::filesystem::path made_by(Editor& editor) { return testing::made_by(editor); }

    std::string probe(const std::filesystem::path& file, const std::string& entries, const std::string& select = {}) {
        return quintavel::testing::ffprobe_entries(*converters.ffmpeg, file, entries, select);
    }

    quintavel::testing::TempDir dir;
    tools::Converters converters;
    FakeTextureStore store;
    EditorServices services{.textures = &store};
};

// Sound editors on files made in FFmpegTest's folder, with the converters found.
class SoundEditorTest : public quintavel::testing::FfmpegTest {
protected:
    void SetUp() override {
        FfmpegTest::SetUp();
        if (IsSkipped()) return;
        auto found = quintavel::testing::ffmpeg_converters();
        ASSERT_TRUE(found);
        converters_ = *found;
    }

    static std::filesystem::path made_by(Editor& editor) { return testing::made_by(editor); }

    tools::Converters converters_;
};

}  // namespace quintavel::editors::testing
