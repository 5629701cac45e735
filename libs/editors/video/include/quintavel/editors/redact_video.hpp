// The editor of the tool `redact_video`: boxes drawn over a still frame of the video, each with
// its own time span on a row under the frame, all filled with one colour or blurred; Apply saves
// a redacted copy. Boxes are in display pixels (the frame as shown, width and height exchanged
// for a video turned by 90 or 270 degrees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/editors/areas.hpp"
#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// One box's time span in seconds.
struct BoxSpan {
    double from = 0.0;
    double to = 0.0;
    bool operator==(const BoxSpan&) const = default;
};

// A drag on a box's span bar: which part is held, whose span, the time under the pointer when it
// was grabbed and the span then.
struct SpanDrag {
    enum class Kind : std::uint8_t { Start, End, Move };
    Kind kind = Kind::Move;
    std::size_t box = 0;
    double grab = 0.0;
    double from = 0.0;
    double to = 0.0;
};

// The drag's kind for a press at screen x on a bar from `left` to `right`: a grip of the span, or
// the span as a whole.
SpanDrag start_span_drag(std::size_t box, const BoxSpan& span, float left, float right, float x, double duration);
// The span while the drag is at time t (the pointer's share of the bar times the duration): an
// end keeps `gap` from the other; a move keeps the length and stays within 0..duration.
BoxSpan dragged_span(const SpanDrag& drag, const BoxSpan& span, double t, double duration, double gap);

// The fill of a box that is shown at the current time: the colour, or with blur a translucent
// light grey.
ui::Color box_fill(bool blur, ui::Color colour);
// The colour of a span that is not selected: the accent with every channel at 55 %.
ui::Color unselected_span_colour(ui::Color accent);

// The height of the list of spans: 30 points a box, at most four rows.
float span_list_height(std::size_t boxes);

class RedactVideoEditor : public Editor {
public:
    // Starts probing the video; `start_grab` replaces the still-frame job (tests).
    RedactVideoEditor(std::filesystem::path input, const tools::Converters& converters, FrameGrabStart start_grab = {},
                    JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::RedactVideo; }
    std::pair<float, float> window_size() const override { return {620.0F, 820.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::SaveRedactedCopy; }
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview_); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // Adds a box spanning the whole video.
    void add_box(const AreaRect& box);
    const std::vector<AreaRect>& boxes() const { return areas_; }
    const std::vector<BoxSpan>& spans() const { return spans_; }
    void set_span(std::size_t box, const BoxSpan& span);
    std::optional<std::size_t> selected() const { return selected_; }
    void select(std::optional<std::size_t> box) { selected_ = box; }
    bool blur() const { return blur_; }
    void set_blur(bool blur) { blur_ = blur; }
    ui::Color colour() const { return color_; }
    void set_colour(ui::Color colour) { color_ = colour; }
    // Whether the blur chip is offered (FFmpeg has the gblur filter).
    bool offers_blur() const;
    // The boxes shown filled at the current position.
    std::vector<std::size_t> boxes_shown() const;
    // The edit Apply runs now.
    ops::VideoRedact redact_params() const;

    VideoPreview& preview() { return preview_; }
    const VideoPreview& preview() const { return preview_; }
    // Where the last frame put the picture and each box's span bar, in screen points.
    const PictureView& frame_picture() const { return view_; }
    const std::vector<WaveStrip>& span_bars() const { return bars_; }

private:
    bool probed_video() const;
    void span_rows(const ui::Palette& palette, UiLanguage lang);
    void span_row(std::size_t i, const ui::Palette& palette, UiLanguage lang);

    VideoPreview preview_;
    std::vector<AreaRect> areas_;
    std::vector<AreaOutline> outlines_;
    std::vector<BoxSpan> spans_;
    std::optional<std::size_t> selected_;
    std::optional<SpanDrag> span_drag_;
    bool blur_ = false;
    ui::Color color_ = ui::Color::rgb(0, 0, 0);
    tools::Converters converters_;
    PictureView view_;
    std::vector<WaveStrip> bars_;
};

}  // namespace quintavel::editors
