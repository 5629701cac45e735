// The editor of the tool `split`: split points marked on the video's time line, one at a time at
// the play head or as equal clips; Apply cuts the video at them into clips in one new folder.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// How close a split point may come to the start, the end and another point: two frames, or
// 0.08 s while the frame rate is not known.
double split_margin(const VideoPreview& preview);

// The points cutting `duration` into `parts` clips of equal length: duration x k / parts for
// k = 1 .. parts - 1, in that order.
std::vector<double> equal_split_points(std::uint32_t parts, double duration);

// Removes every point whose line on the strip lies within 8 points of screen x.
void remove_points_near(std::vector<double>& points, const WaveStrip& strip, float x, double duration);

class SplitEditor : public Editor {
public:
    // Starts probing the video and asks for its first frame.
    SplitEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere.
    SplitEditor(VideoPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::SplitVideo; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::SplitVideoButton; }
    bool is_ready() const override { return !points.empty(); }
    bool previews_settled() const override { return video_preview_settled(preview); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    // A split at half the video, while there is none.
    void fill_demo_input() override;

    // The probed duration, 0 while unknown.
    double duration() const;
    // Adds t when it keeps the margin from both ends and from every point; the list stays sorted.
    // True when it was added.
    bool add_split_point(double t);
    // "Set": the points of `equal_parts` equal clips in place of the list.
    void set_equal_parts();
    // The split as it stands.
    ops::VideoSplit split_params() const;

    VideoPreview preview;
    std::vector<double> points;  // ascending
    int equal_parts = 2;
    std::optional<WaveStrip> timeline;  // where the last frame drew the time line

private:
    tools::Converters converters_;
};

}  // namespace quintavel::editors
