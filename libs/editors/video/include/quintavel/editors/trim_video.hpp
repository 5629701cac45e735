// The editor of the tool `trim_video`: the frame at the play head, the time line with the
// filmstrip and a start/end range held by two handles, typed start and end times, and an exact
// (re-encoded) or fast (keyframe) cut with or without the sound. Apply cuts out the range.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

class TrimVideoEditor : public Editor {
public:
    // Starts probing the video and asks for its first frame.
    TrimVideoEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere.
    TrimVideoEditor(VideoPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::TrimVideo; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // The probed duration, 0 while unknown.
    double duration() const;
    // The end as set, else the duration.
    double effective_end() const;
    // Moves the start to v, kept at least one frame before the end and not below 0, and shows
    // that frame.
    void move_start(double v);
    // Moves the end to v, kept at least one frame after the start, and shows that frame; the end
    // is set from then on.
    void move_end(double v);
    // The cut as it stands; `to` is always given.
    ops::VideoTrim trim_params() const;

    VideoPreview preview;
    double start = 0.0;
    std::optional<double> end;  // none: the end of the video
    bool exact = true;
    bool keep_audio = true;
    TrimHandle drag = TrimHandle::None;  // the handle the running drag on the time line holds
    std::optional<WaveStrip> timeline;   // where the last frame drew the time line

private:
    tools::Converters converters_;
};

}  // namespace quintavel::editors
