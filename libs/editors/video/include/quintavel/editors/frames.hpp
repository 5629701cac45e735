// The editor of the tool `frames`: the user moves through a video, adds the frames to keep to a
// strip of small pictures (each grabbed on a thread of its own), and Apply saves those frames as
// pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// Two picks closer than this (seconds) are the same frame.
inline constexpr double SAME_PICK_TIME = 0.000001;
// The strip's boxes: a waiting thumbnail, and the most a shown one takes (points).
inline constexpr float PICK_WAITING_WIDTH = 96.0F;
inline constexpr float PICK_WAITING_HEIGHT = 54.0F;
inline constexpr float PICK_THUMB_WIDTH = 96.0F;
inline constexpr float PICK_THUMB_HEIGHT = 64.0F;

// One kept frame: its time, the grab of its thumbnail while that runs (gone once the grab answered
// or ended), the picture once it came, and its texture.
struct FramePick {
    FrameMarkSlot grab;
    std::optional<codec::RgbaPicture> picture;
    TextureHandle thumbnail;  // null while waiting
    double time = 0.0;
};

// Starts the thumbnail grab of a time; the real grab (`start_frame_mark_job`) unless a test says
// otherwise.
using PickGrabStart = std::function<FrameMarkSlot(double time)>;

// The drawn size of a pick's picture: fitted into 96 x 64 points, proportions kept.
ImVec2 pick_thumbnail_size(std::uint32_t width, std::uint32_t height);

class FramesEditor : public Editor {
public:
    // Takes the preview of the input; an empty `start_grab` grabs thumbnails with FFmpeg.
    FramesEditor(VideoPreview preview, const tools::Converters& converters, PickGrabStart start_grab = {});

    MessageId title_id() const override { return MessageId::VideoFrames; }
    std::pair<float, float> window_size() const override { return {620.0F, 760.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::SaveFrames; }
    bool is_ready() const override { return !picks_.empty(); }
    bool previews_settled() const override { return video_preview_settled(preview_); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // Keeps the frame at the preview's position (nothing when a pick already has that time) and
    // starts its thumbnail; the list stays in time order.
    void add_current_frame();
    // Brings every pick's thumbnail up to date: an arrived picture is stored and becomes the
    // texture "pick" and its position; a grab that ended without one leaves the pick waiting.
    void poll_thumbnails(TextureStore* store);
    // Takes the pick at the position out of the list (nothing past the end).
    void remove_pick(std::size_t index);
    // What Apply saves: the picks' times in list order.
    ops::VideoFrames frames_params() const;

    const std::vector<FramePick>& picks() const { return picks_; }
    VideoPreview& preview() { return preview_; }
    const VideoPreview& preview() const { return preview_; }

private:
    void poll_thumbnail(TextureStore* store, FramePick& pick, std::size_t index);

    VideoPreview preview_;
    tools::Converters converters_;
    std::vector<FramePick> picks_;
    PickGrabStart start_grab_;
};

}  // namespace quintavel::editors
