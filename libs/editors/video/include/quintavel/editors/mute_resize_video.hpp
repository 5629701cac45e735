// The editors of the tools `mute` (a copy of a video without its sound) and `resize_video` (a new
// height, the width following the video's shape). Both show the video preview with its transport
// row; they differ only in the controls under the frame.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The heights of the resize chips, in their order.
inline constexpr std::array<std::uint32_t, 6> RESIZE_VIDEO_HEIGHTS = {2160, 1440, 1080, 720, 480, 360};
inline constexpr std::uint32_t RESIZE_VIDEO_MIN = 16;
inline constexpr std::uint32_t RESIZE_VIDEO_MAX = 8192;

// The size a video of `width` x `height` gets for a wanted width and/or height, as the resize
// edit works it out: a wanted side outside 16..8192 is refused, the shape is kept, each side is
// rounded (at least 1), a side above 8192 is refused, then each side is rounded up to an even
// number. None when refused (or when neither side is wanted).
std::optional<std::pair<std::uint32_t, std::uint32_t>> video_resize_size(std::uint32_t width, std::uint32_t height,
                                                                         std::optional<std::uint32_t> wanted_width,
                                                                         std::optional<std::uint32_t> wanted_height);

// The result line under the height field ("Result: 1280 × 720"); none when the size is refused.
std::optional<std::string> resize_video_result_text(UiLanguage language, std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t wanted_height);

// The size as displayed when the probe gave one (width and height above 0); none before the probe
// has answered, after it failed, or when it gave no size.
std::optional<std::pair<std::uint32_t, std::uint32_t>> probed_display_size(const VideoPreview& preview);

class MuteEditor : public Editor {
public:
    MuteEditor(VideoPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::RemoveSoundWindow; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview_); }
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    VideoPreview& preview() { return preview_; }

private:
    VideoPreview preview_;
    tools::Converters converters_;
};

class ResizeVideoEditor : public Editor {
public:
    ResizeVideoEditor(VideoPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::ResizeVideo; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview_); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    VideoPreview& preview() { return preview_; }
    // 0 until a height is chosen (the first frame after the probe sets the display height).
    std::uint32_t height = 0;

private:
    VideoPreview preview_;
    tools::Converters converters_;
};

// The resize editor's constructor of the factory: the preview of the input and no height yet.
std::unique_ptr<ResizeVideoEditor> new_resize_video_editor(std::filesystem::path input,
                                                           const tools::Converters& converters);

}  // namespace quintavel::editors
