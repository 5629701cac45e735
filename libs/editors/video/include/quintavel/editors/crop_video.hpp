// The editor of the tool `crop_video`: a crop rectangle over a still frame of the video, free or
// locked to a ratio or to a social network's format, sized in pixels and turned by quarter turns;
// Apply saves a cropped copy. Positions and sizes are display pixels: the frame as shown, width
// and height exchanged for a video turned by 90 or 270 degrees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quintavel/editors/areas.hpp"
#include "quintavel/editors/crop.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The ratio chips of the video crop editor, in their order: free, 1:1, 16:9, 9:16, 4:3, 3:4.
inline constexpr std::size_t VIDEO_RATIO_CHIP_COUNT = 6;
AspectChoice video_ratio_chip(std::size_t index);

// A pixel count as the size fields show it: rounded down to an even number, at least 2.
std::uint32_t even_at_least_two(std::uint32_t value);

class CropVideoEditor : public Editor {
public:
    // Starts probing the video; `start_grab` replaces the still-frame job (tests).
    CropVideoEditor(std::filesystem::path input, const tools::Converters& converters, FrameGrabStart start_grab = {},
                    JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::CropVideo; }
    std::pair<float, float> window_size() const override { return {620.0F, 760.0F}; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview_); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // What the option rows do.
    void choose_ratio(const AspectChoice& choice);  // a ratio chip: the format is cleared
    void choose_social_format(std::size_t format);  // a format of the social presets
    void turn_right();
    void turn_left();
    // Typing a width or a height in display pixels.
    void set_crop_size(std::uint32_t width, std::uint32_t height, SizeField changed);
    void set_crop_rect(const AreaRect& rect) { rect_ = rect; }

    // The width / height the rectangle is locked to: the format's (turned with the video), a
    // chip's, or none.
    std::optional<float> current_ratio() const;
    // The display size: the probed size as shown, 16 x 9 while unknown.
    std::pair<float, float> shown_size() const { return display_size(preview_); }
    const std::optional<AreaRect>& crop_rect() const { return rect_; }
    const AspectChoice& ratio_choice() const { return ratio_; }
    std::optional<std::size_t> social_format() const { return social_; }
    std::optional<std::size_t> open_network() const { return social_state_; }
    int turn() const { return turn_; }
    // The edit Apply runs now; none while there is no rectangle.
    std::optional<ops::VideoCrop> crop_params() const;

    VideoPreview& preview() { return preview_; }
    const VideoPreview& preview() const { return preview_; }

private:
    bool probed() const;
    // The whole frame, or the largest centred rectangle of the current ratio; only once the
    // probe has given the frame's size (before that the first frame after it sets it).
    void set_rect_afresh();
    void options(const EditorContext& context);

    VideoPreview preview_;
    tools::Converters converters_;
    std::optional<AreaRect> rect_;
    AspectChoice ratio_;
    std::optional<std::size_t> social_;
    std::optional<std::size_t> social_state_;
    int turn_ = 0;
    float controls_height_ = 244.0F;
};

}  // namespace quintavel::editors
