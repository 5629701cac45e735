// The editor of the tool `background`: one picture on a larger canvas with a preset gradient, a
// plain colour or another (blurred) picture behind it, padding, rounded corners, a drop shadow
// and an optional canvas ratio. The preview is re-rendered in the background on a 720-pixel
// working copy after every change; Apply saves the framed picture.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/picture_jobs.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/imaging/frame.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

enum class BackdropMode : std::uint32_t { Gradient = 0, Color = 1, Picture = 2 };

// The box a chosen backdrop picture is scaled to fit.
inline constexpr std::uint32_t BACKDROP_SIDE = 2400;

// The longer side the pixel texts count from while the input has not loaded.
inline constexpr std::uint32_t UNLOADED_LONGER_SIDE = 1000;

// A fraction of the longer side in pixels, as shown beside its slider: "320 px".
std::string fraction_pixel_text(float fraction, std::uint32_t longer_side);
// The same length in whole pixels (rounded half away from zero).
std::uint32_t fraction_pixels(float fraction, std::uint32_t longer_side);

// A chosen backdrop: its path and the picture scaled to fit BACKDROP_SIDE, as RGBA.
struct Backdrop {
    std::filesystem::path path;
    std::shared_ptr<const codec::RgbaPicture> picture;
};
using BackdropMessage = std::expected<Backdrop, std::string>;
using BackdropSlot = JobSlot<BackdropMessage>;

// Asks the user for a backdrop picture; none when nothing was chosen.
using BackdropChooser = std::function<std::optional<std::filesystem::path>()>;
// The chosen file decoded and scaled to fit BACKDROP_SIDE; the decoder's text when it cannot be read.
BackdropMessage load_backdrop(const std::filesystem::path& path);

class BackgroundEditor : public Editor {
public:
    // Starts loading the picture in the background; its jobs (the load, the re-renders, a chosen
    // backdrop's load) run in the mode.
    BackgroundEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the picture's outcome already there.
    BackgroundEditor(std::filesystem::path input, const tools::Converters& converters, PictureLoadMessage loaded,
                     JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::AddABackground; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::SaveWithBackground; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // Takes the loader's answer when it has come; true once the picture (or its error) is there.
    bool poll_picture();
    // The decoded input's longer side; UNLOADED_LONGER_SIDE while it has not loaded.
    std::uint32_t longer_side() const;

    // The edit's values as they stand.
    ops::ImageFrame frame_params() const;
    // The preview's style for a working copy whose longer side is `longer_side` pixels.
    imaging::FrameStyle preview_style(std::uint32_t longer_side) const;
    // The working copy, once the picture has loaded and a frame has made it.
    const SharedPicture& working_copy() const { return render_.working_copy(); }
    bool needs_render() const { return render_.stale(); }
    // The last rendered preview.
    const std::optional<TextureHandle>& preview_texture() const { return texture_; }

    // Where "Use an image" asks for the file; the desktop's dialog unless a test says otherwise.
    void set_backdrop_chooser(BackdropChooser chooser) { chooser_ = std::move(chooser); }
    // What "Use an image" does: the dialog and the decoding run in the background; the choice
    // takes effect in the frame its answer arrives.
    void choose_backdrop();

    // The choices.
    BackdropMode mode = BackdropMode::Gradient;
    ui::Color color{};
    std::uint32_t gradient = 0;  // 0 to 8
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ratio;
    float blur = 0.03F;
    float padding = 0.08F;
    float corners = 0.02F;
    float shadow = 0.02F;
    std::optional<std::filesystem::path> backdrop_path;
    std::shared_ptr<const codec::RgbaPicture> backdrop;

    // Every change of a choice.
    void mark_changed() { render_.mark_stale(); }

private:
    void take_backdrop();
    void draw_options(const EditorContext& context, bool& changed);

    std::filesystem::path input_;
    tools::Converters converters_;
    PictureLoad load_;
    JobMode jobs_ = JobMode::Threads;
    BackgroundRender render_ = background_render(jobs_);
    BackdropChooser chooser_ = choose_picture_file;
    BackdropSlot backdrop_job_;
    std::optional<TextureHandle> texture_;
};

}  // namespace quintavel::editors
