// A video editor's preview without FFmpeg: the probe's answer set by the test, no filmstrip, and
// still-frame grabs that are only counted; its other jobs run inline.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_preview.hpp"

namespace quintavel::editors::testing {

// A preview whose probe has given `probe` (an answer left out: the probe still runs); still-frame
// grabs never answer, and every other job the preview or its editor starts runs inline.
inline VideoPreview answered_preview(std::optional<ProbeMessage> probe) {
    VideoPreview preview = new_video_preview(
        "/videos/clip.mp4", tools::Converters{}, [](double) { return FrameSlot{}; }, JobMode::Inline);
    preview.probe_job = ProbeSlot{};
    preview.probe_job.outcome = std::move(probe);
    return preview;
}

class VideoEditorTest : public GuiTest {
protected:
    // A preview of "/videos/a.mp4" with that probe outcome (none: the probe failed).
    VideoPreview preview(std::optional<tools::MediaInfo> info) {
        VideoPreview made = new_video_preview(
            "/videos/a.mp4", tools::Converters{},
            [this](double time) {
                grabs.push_back(time);
                return FrameSlot{};
            },
            JobMode::Inline);
        made.probe_job = ProbeSlot{};
        if (info) {
            made.probe_job.outcome = ProbeMessage(*info);
        } else {
            made.probe_job.outcome = ProbeMessage(std::unexpect, "FFmpeg could not read the file");
        }
        made.filmstrip_job = FilmstripSlot{};
        return made;
    }

    EditorContext context() { return EditorContext{palette_, settings_, UiLanguage::English, services}; }

    std::vector<double> grabs;  // the times of the frames asked for
    FakeTextureStore store_;
    EditorServices services{.textures = &store_};
    desktop::Settings settings_{};
};

}  // namespace quintavel::editors::testing
