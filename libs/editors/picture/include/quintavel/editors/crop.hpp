// The editor of the tool `crop`: a crop rectangle over the picture, dragged by its handles or
// sized in pixels, locked to a ratio (the picture's own, fixed ones, a custom one or a social
// network's format), quarter turns and flips; Apply saves a cropped copy. The ratio choice and
// the crop rectangle's interaction are shared with the video crop editor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "quintavel/editors/areas.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The ratio choice of the crop editors.
struct AspectChoice {
    enum class Kind : std::uint8_t { Free = 0, Picture = 1, Ratio = 2, Custom = 3, Social = 4 };
    Kind kind = Kind::Free;
    std::uint32_t w = 0;     // Ratio: the terms w : h
    std::uint32_t h = 0;
    std::size_t format = 0;  // Social: the row of SOCIAL_FORMATS

    static AspectChoice free() { return {}; }
    static AspectChoice picture() { return {Kind::Picture, 0, 0, 0}; }
    static AspectChoice ratio(std::uint32_t w, std::uint32_t h) { return {Kind::Ratio, w, h, 0}; }
    static AspectChoice custom() { return {Kind::Custom, 0, 0, 0}; }
    static AspectChoice social(std::size_t format) { return {Kind::Social, 0, 0, format}; }
    bool operator==(const AspectChoice&) const = default;
};

// The width / height the choice locks for a picture of width x height (as shown) with the custom
// terms; none for a free choice or a ratio that is not a positive number.
std::optional<float> locked_ratio(const AspectChoice& choice, float width, float height, std::uint32_t custom_w,
                                  std::uint32_t custom_h);

// The largest rectangle of the ratio inside width x height, centred on the current rectangle's
// centre and then moved inside.
AreaRect fit_ratio_rect(const AreaRect& current, float width, float height, float ratio);

// The rectangle in whole pixels (rounded half away from zero), inside the picture and at least
// 1 x 1; an empty rectangle or picture gives 0, 0, 1, 1.
ops::Area rect_to_area(const AreaRect& rect, float width, float height);

// The whole picture, or the largest centred rectangle of the ratio.
AreaRect reset_crop_rect(float width, float height, std::optional<float> ratio);

// Which size field the user changed.
enum class SizeField : std::uint8_t { Width, Height };

// The rectangle after typing a size: with a ratio the changed field leads and both shrink to fit;
// without one each is cut to the picture. The top-left corner stays where it can.
AreaRect sized_crop_rect(const AreaRect& rect, float width, float height, std::optional<float> ratio,
                         std::uint32_t new_width, std::uint32_t new_height, SizeField changed);

// A size typed or dragged in the crop's size fields: both values and the one that changed.
struct SizeEdit {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    SizeField changed = SizeField::Width;
};
// "W" [width] "H" [height] "px" on one row, each field `field_width` points wide and kept within
// low..its maximum; the edit when the person changed one (the width when both).
std::optional<SizeEdit> crop_size_fields(std::uint32_t width, std::uint32_t height, std::uint32_t low,
                                         std::uint32_t max_width, std::uint32_t max_height, float field_width);

// One frame of the crop rectangle over the view: dragging its handles or its inside changes it
// (kept to the ratio when `lock` is set, inside width x height); the outside is shaded, the border
// and handles painted, and the pointer's cursor asked for.
void edit_crop_rect(EditorServices& services, const PictureView& view, AreaRect& rect, bool lock, ui::Color colour,
                    float width, float height, float ratio);

// The picture turned clockwise by quarter turns, then mirrored left-right, then top-bottom.
codec::RgbaPicture turned_picture(const codec::RgbaPicture& picture, int turn, bool flip_h, bool flip_v);

class CropEditor : public Editor {
public:
    // Starts loading the picture in the background.
    CropEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the picture's outcome already there.
    CropEditor(std::filesystem::path input, const tools::Converters& converters, PictureLoadMessage loaded);

    MessageId title_id() const override { return MessageId::CropImage; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // Takes the loader's answer when it has come; true once the picture (or its error) is there.
    bool poll_picture();

    // What the option rows do.
    void choose_aspect(const AspectChoice& choice);     // a ratio chip: clears the network
    void choose_social_format(std::size_t format);      // a format from the social presets
    void set_custom_ratio(std::uint32_t w, std::uint32_t h);
    void set_crop_size(std::uint32_t width, std::uint32_t height, SizeField changed);
    void turn_right();
    void turn_left();
    void toggle_flip_h();
    void toggle_flip_v();
    void set_crop_rect(const AreaRect& rect) { rect_ = rect; }

    const AspectChoice& aspect() const { return aspect_; }
    std::optional<std::size_t> network() const { return network_; }
    const AreaRect& crop_rect() const { return rect_; }
    float shown_width() const { return width_; }
    float shown_height() const { return height_; }
    int turn() const { return turn_; }
    std::optional<float> ratio() const;
    // The edit Apply runs now.
    ops::ImageCrop crop_params() const;

private:
    bool arrived() const;
    void set_shown_size();
    void reset_rect();
    void turned();
    void options(const EditorContext& context, bool enabled, ImTextureID preview);

    std::filesystem::path input_;
    tools::Converters converters_;
    PictureLoad load_;
    std::optional<TextureHandle> texture_;
    AspectChoice aspect_;
    std::optional<std::size_t> network_;
    float width_ = 0.0F;
    float height_ = 0.0F;
    AreaRect rect_{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::uint32_t custom_w_ = 3;
    std::uint32_t custom_h_ = 2;
    int turn_ = 0;
    bool flip_h_ = false;
    bool flip_v_ = false;
    float options_height_ = 250.0F;
};

}  // namespace quintavel::editors
