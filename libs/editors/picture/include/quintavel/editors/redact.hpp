// The editor of the tool `redact`: areas drawn over a picture (rectangles, ellipses or free-hand
// outlines) are filled with a solid colour or blurred, live on the preview; Apply saves a redacted
// copy. Also the row of colour swatches that the editors with a colour choice share.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/areas.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// The colour as the redact edit takes it: "#rrggbb" in lower case from straight RGBA, alpha dropped.
std::string redact_colour_text(ui::Color colour);

// An area in whole pixels: x and y rounded (half away from zero), at least 0; width and height
// rounded, at least 1; all within the unsigned 32-bit range. The outline comes along.
ops::ShapedArea shaped_area(const AreaRect& rect, const AreaOutline& outline);

// The demonstration's three areas on a width x height picture: a rectangle, an ellipse and a
// five-pointed star drawn free-hand.
void demo_redact_areas(float width, float height, std::vector<AreaRect>& rects, std::vector<AreaOutline>& outlines);

// The live preview: a copy of `preview` (a scaled copy of a full_width-wide picture) with each
// area covered, blurred or filled with the opaque `colour` (straight RGBA).
codec::RgbaPicture redacted_preview(const codec::RgbaPicture& preview, std::uint32_t full_width,
                                    const std::vector<AreaRect>& rects, const std::vector<AreaOutline>& outlines,
                                    bool blur, ui::Color colour);

class RedactEditor : public Editor {
public:
    // Starts loading the picture in the background.
    RedactEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the picture's outcome already there.
    RedactEditor(std::filesystem::path input, const tools::Converters& converters, PictureLoadMessage loaded);

    MessageId title_id() const override { return MessageId::RedactPhoto; }
    MessageId apply_label_id() const override { return MessageId::SaveRedactedCopy; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // Takes the loader's answer when it has come; true once the picture (or its error) is there.
    bool poll_picture();
    // The loaded picture or its error text; null while loading.
    const PictureLoadMessage* picture() const { return load_.outcome ? &*load_.outcome : nullptr; }

    const std::vector<AreaRect>& rects() const { return rects_; }
    const std::vector<AreaOutline>& outlines() const { return outlines_; }
    // Adds an area on top of the others (its outline a rectangle unless given).
    void add_area(const AreaRect& rect, AreaOutline outline = {});
    std::optional<std::size_t> selected() const { return selected_; }
    void select(std::optional<std::size_t> index) { selected_ = index; }
    ops::Outline tool() const { return tool_; }
    bool blur() const { return blur_; }
    // The fill colour, straight RGBA.
    ui::Color colour() const { return colour_; }
    void set_colour(ui::Color colour);
    // Whether the preview texture is built (it is rebuilt after every change).
    bool has_preview() const { return preview_store_ != nullptr; }

private:
    void drop_preview();
    // The loaded picture, or null while loading or after a failure.
    const LoadedPicture* loaded() const;
    void options(const EditorContext& context);

    std::filesystem::path input_;
    tools::Converters converters_;
    PictureLoad load_;
    std::vector<AreaRect> rects_;
    std::vector<AreaOutline> outlines_;
    std::optional<std::size_t> selected_;
    ops::Outline tool_ = ops::Outline::Rect;
    bool blur_ = false;
    ui::Color colour_ = ui::Color::rgb(0, 0, 0);
    TextureStore* preview_store_ = nullptr;  // the store holding the current preview, if any
};

}  // namespace quintavel::editors
