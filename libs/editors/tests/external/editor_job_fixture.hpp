// Editors on media FFmpeg made: the real probe and frames, jobs run in place, and the editor's
// own job run to its end.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../editor_job.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors::testing {

class EditorJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = quintavel::testing::ffmpeg_converters();
        if (!found) GTEST_SKIP() << "FFmpeg is not installed";
        converters = *found;
        set_texture_store(&store);
    }
    void TearDown() override { set_texture_store(nullptr); }

    // A test-pattern clip in the folder, with a tone unless `sound` is false.
    std::filesystem::path clip(const std::string& name, const std::string& size, double seconds, bool sound = true) {
        const std::filesystem::path file = dir / name;
        EXPECT_EQ(quintavel::testing::make_clip(*converters.ffmpeg, file, size, seconds, sound, 25), "");
        return file;
    }

    // Builds the editor's job and runs it to its end: the made path, empty (with a failure
    // recorded) when either step fails.
    std::filesystem::path made_by(Editor& editor) {
        auto made = apply_editor(editor);
        if (!made) {
            ADD_FAILURE() << made.error();
            return {};
        }
        return *made;
    }

    std::string probe(const std::filesystem::path& file, const std::string& entries, const std::string& select = {}) {
        return quintavel::testing::ffprobe_entries(*converters.ffmpeg, file, entries, select);
    }

    quintavel::testing::TempDir dir;
    core::Converters converters;
    FakeTextureStore store;
    ScopedJobMode inline_jobs{JobMode::Inline};
};

}  // namespace quintavel::editors::testing
