// The redact editor.
#include "quintavel/editors/redact.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <utility>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/imaging/redact.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// The one key under which the preview is put, found and dropped in the texture store, so the three
// calls always mean the same entry.
constexpr const char* TEXTURE_NAME = "redact";
// How many of the shared swatches the redact editor offers: black, white and red.
constexpr std::size_t REDACT_SWATCHES = 3;

// Rounded half away from zero, at least `least`, within the unsigned 32-bit range.
std::uint32_t whole_pixels(double value, double least) {
    // NaN would pass through std::max and std::min unchanged here, and converting it to an integer
    // is undefined, so it is settled first.
    if (std::isnan(value)) return static_cast<std::uint32_t>(least);
    const double rounded = std::max(std::round(value), least);
    // The upper limit is applied while the value is still a double, since converting one that
    // doesn't fit is undefined. With `least` 0, -3.2 gives 0 and 2.5 gives 3; with `least` 1, 0.4
    // gives 1.
    return static_cast<std::uint32_t>(
        std::min(rounded, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

// Free points are passed on unscaled. They are relative to the area's box, as the demo star shows,
// so the same outline fits the full picture and the smaller preview, and only the box needs
// scaling.
imaging::RegionOutline region_outline(const AreaOutline& outline) {
    imaging::RegionOutline region;
    switch (outline.kind) {
    case ops::Outline::Rect: region.kind = imaging::RegionOutline::Rect{}; break;
    case ops::Outline::Ellipse: region.kind = imaging::RegionOutline::Ellipse{}; break;
    case ops::Outline::Free: {
        imaging::RegionOutline::Free free;
        free.points.reserve(outline.points.size());
        for (const ops::Point& point : outline.points) free.points.push_back({point.x, point.y});
        region.kind = std::move(free);
        break;
    }
    }
    return region;
}

}  // namespace

std::string redact_colour_text(ui::Color colour) {
    // Exactly enough for '#', six hex digits and the closing zero: 255, 0, 0 becomes "#ff0000". A
    // longer format would be cut off by snprintf.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", static_cast<unsigned>(colour.r),
                  static_cast<unsigned>(colour.g), static_cast<unsigned>(colour.b));
    return buffer;
}

// Width and height are rounded from the difference of the edges, not from the rounded edges: x0 =
// 10.4 and x1 = 20.6 give x = 10 and w = 10, where rounding both edges would give 11. The least of
// 1 keeps a very thin area from vanishing.
ops::ShapedArea shaped_area(const AreaRect& rect, const AreaOutline& outline) {
    ops::ShapedArea area;
    area.x = whole_pixels(rect.x0, 0.0);
    area.y = whole_pixels(rect.y0, 0.0);
    area.w = whole_pixels(static_cast<double>(rect.x1) - rect.x0, 1.0);
    area.h = whole_pixels(static_cast<double>(rect.y1) - rect.y0, 1.0);
    area.outline = outline.kind;
    if (outline.kind == ops::Outline::Free) area.points = outline.points;
    return area;
}

// Appends one outline for each rectangle, so the two lists stay matched by index only if they were
// of equal length before. Boxes are fractions of the picture: at 400 by 300 the first runs from
// (20, 24) to (92, 90).
void demo_redact_areas(float width, float height, std::vector<AreaRect>& rects, std::vector<AreaOutline>& outlines) {
    const double w = width;
    const double h = height;
    auto box = [&](double x0, double y0, double x1, double y1) {
        return AreaRect{static_cast<float>(x0 * w), static_cast<float>(y0 * h), static_cast<float>(x1 * w),
                        static_cast<float>(y1 * h)};
    };
    rects.push_back(box(0.05, 0.08, 0.23, 0.30));
    outlines.push_back({ops::Outline::Rect, {}});
    rects.push_back(box(0.42, 0.12, 0.59, 0.54));
    outlines.push_back({ops::Outline::Ellipse, {}});
    rects.push_back(box(0.74, 0.10, 0.90, 0.36));
    // A five-pointed star: the tips (even points, the first at the top centre) on a circle of
    // radius 0.5 across the box, the inner corners on one of 0.22.
    AreaOutline star{ops::Outline::Free, {}};
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? 0.5 : 0.22;
        // Ten points at steps of 36 degrees, clockwise from the top; the cosine is subtracted
        // because y grows downwards. Point 0 lands at (0.5, 0.0), and point 5, an inner corner, at
        // (0.5, 0.72).
        const double angle = i * std::numbers::pi / 5.0;
        star.points.push_back({static_cast<float>(0.5 + r * std::sin(angle)), static_cast<float>(0.5 - r * std::cos(angle))});
    }
    outlines.push_back(std::move(star));
}

codec::RgbaPicture redacted_preview(const codec::RgbaPicture& preview, std::uint32_t full_width,
                                    const std::vector<AreaRect>& rects, const std::vector<AreaOutline>& outlines,
                                    bool blur, ui::Color colour) {
    codec::RgbaPicture picture = preview;
    // Keeps the division below from running with zero; the preview then comes back without any
    // areas drawn.
    if (full_width == 0) return picture;
    // Areas are held in full-picture pixels and shrunk to the preview by this one factor on both
    // axes. A preview 1000 wide of a picture 4000 wide gives 0.25, so an area at x = 400 and 200
    // wide becomes x = 100 and 50 wide.
    const double g = static_cast<double>(preview.width) / full_width;
    imaging::RedactEffect effect;
    effect.kind = blur ? 1 : 0;
    effect.color = {colour.r, colour.g, colour.b, 255};
    const std::size_t count = std::min(rects.size(), outlines.size());
    for (std::size_t i = 0; i < count; ++i) {
        const AreaRect& rect = rects[i];
        const imaging::PixelRect box{whole_pixels(g * rect.x0, 0.0), whole_pixels(g * rect.y0, 0.0),
                                     whole_pixels(g * (static_cast<double>(rect.x1) - rect.x0), 1.0),
                                     whole_pixels(g * (static_cast<double>(rect.y1) - rect.y0), 1.0)};
        // Each area works on the result of those before it, so where areas overlap the order of
        // the list matters.
        imaging::redact_region(picture, box, region_outline(outlines[i]), effect);
    }
    return picture;
}

RedactEditor::RedactEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)), converters_(converters), load_(start_picture_load(jobs, input_, converters_)) {
    poll_picture();
}

RedactEditor::RedactEditor(fs::path input, const tools::Converters& converters, PictureLoadMessage loaded)
    : input_(std::move(input)), converters_(converters) {
    load_.outcome = std::move(loaded);
}

bool RedactEditor::poll_picture() { return poll_picture_load(load_) != nullptr; }

const LoadedPicture* RedactEditor::loaded() const { return loaded_picture(load_); }

// Needs an area as well as a picture, so options() stays greyed out until the first area has been
// drawn on the preview.
bool RedactEditor::is_ready() const { return loaded() != nullptr && !rects_.empty(); }

// Clearing preview_store_ is the signal to rebuild: ui() sees that it differs from the current
// store and renders again. Whatever alters the areas, the style or the colour has to call this, or
// the old preview stays up.
void RedactEditor::drop_preview() {
    if (preview_store_ != nullptr) preview_store_->drop(TEXTURE_NAME);
    preview_store_ = nullptr;
}

void RedactEditor::add_area(const AreaRect& rect, AreaOutline outline) {
    rects_.push_back(rect);
    // Brings the outlines to one fewer than the rectangles before adding the new one, so it lands
    // at its rectangle's index. With three rectangles and one outline, the list is filled to two
    // with default outlines and then gets its third.
    outlines_.resize(rects_.size() - 1);
    outlines_.push_back(std::move(outline));
    drop_preview();
}

void RedactEditor::set_colour(ui::Color colour) {
    colour_ = colour;
    drop_preview();
}

void RedactEditor::reset() {
    rects_.clear();
    outlines_.clear();
    selected_.reset();
    blur_ = false;
    colour_ = ui::Color::rgb(0, 0, 0);
    drop_preview();
}

// Does nothing once there are areas, so the user's own are kept. Without a loaded picture the
// areas are laid out for 400 by 300.
void RedactEditor::fill_demo_input() {
    if (!rects_.empty()) return;
    float width = 400.0F;
    float height = 300.0F;
    if (const LoadedPicture* picture = loaded()) {
        width = static_cast<float>(picture->full->width);
        height = static_cast<float>(picture->full->height);
    }
    // demo_redact_areas() appends, so leftover outlines would shift the new ones away from their
    // rectangles.
    outlines_.clear();
    demo_redact_areas(width, height, rects_, outlines_);
    blur_ = true;
    drop_preview();
}

std::expected<std::unique_ptr<EditJob>, std::string> RedactEditor::build_job(const EditorContext& context) {
    // Checked before the picture, so a user without areas gets a real message; a picture that
    // isn't loaded yields just an empty one.
    if (rects_.empty()) return std::unexpected(message(context.lang, MessageId::AddAnAreaFirst));
    if (loaded() == nullptr) return std::unexpected(std::string());
    ops::ImageRedact params;
    const std::size_t count = std::min(rects_.size(), outlines_.size());
    // The rectangles are already in full-picture pixels, so they go in unscaled, unlike in
    // redacted_preview().
    for (std::size_t i = 0; i < count; ++i) params.areas.push_back(shaped_area(rects_[i], outlines_[i]));
    params.blur = blur_;
    params.color = redact_colour_text(colour_);
    return make_edit_job(context, ops::Edit(std::move(params)), {input_}, converters_, {});
}

void RedactEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // Leaves 190 points for the options underneath, but never goes below 200: a room of 700 gives
    // 510, and one of 350 gives 200.
    const float panel_height = std::max(ImGui::GetContentRegionAvail().y - 190.0F, 200.0F);
    poll_picture();
    if (const auto status = picture_load_status(load_, context.lang)) {
        message_panel(panel_height, *status, palette.text_muted, palette.card);
        options(context);
        return;
    }
    const LoadedPicture& picture = *loaded();
    // The view is given the full picture's size although the texture is only preview-sized, so
    // edit_areas() works in the full-picture pixels that rects_ holds.
    const float width = static_cast<float>(picture.full->width);
    const float height = static_cast<float>(picture.full->height);
    TextureStore* store = context.services.textures;
    // The areas are rendered only after drop_preview() or when the store is a different one, not
    // on every frame. Setting preview_store_ afterwards marks the entry as current.
    if (store != nullptr && preview_store_ != store) {
        store->put(TEXTURE_NAME,
                   redacted_preview(picture.preview, picture.full->width, rects_, outlines_, blur_, colour_));
        preview_store_ = store;
    }
    // With no store or no entry, an empty panel is drawn instead, and the test on `texture` below
    // also keeps areas from being edited.
    const std::optional<ImTextureID> texture = store != nullptr ? store->find(TEXTURE_NAME) : std::nullopt;
    const PictureView view = texture ? picture_view(*texture, width, height, panel_height, palette.card)
                                     : picture_panel(panel_height, palette.card);
    // Areas change after this frame's picture has been drawn, so dropping the preview here brings
    // the new one on the next frame.
    if (texture && edit_areas(context.services, view, rects_, outlines_, tool_, width, height, selected_, palette.accent))
        drop_preview();
    options(context);
}

// The options under the picture: style, colour (for a solid fill), shape, and removal.
void RedactEditor::options(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage language = context.lang;
    gap_after_item(8.0F);
    ImGui::BeginDisabled(!is_ready());

    labelled_row(message(language, MessageId::Style), palette, [&] {
        const bool choices[] = {false, true};
        const MessageId labels[] = {MessageId::Solid, MessageId::Blur};
        for (std::size_t i = 0; i < 2; ++i) {
            if (i > 0) ImGui::SameLine();
            // Clicking the style already chosen is ignored, which spares a needless rebuild of the
            // preview. `choices` and `labels` are matched by index.
            if (ui::chip_button(message(language, labels[i]), blur_ == choices[i], palette).clicked &&
                blur_ != choices[i]) {
                blur_ = choices[i];
                drop_preview();
            }
        }
    });

    // Blurring has no use for the colour row, so it is hidden; colour_ keeps its value and is back
    // when the style returns to solid.
    if (!blur_) {
        labelled_row(message(language, MessageId::Color), palette, [&] {
            if (color_row(colour_, std::span(SWATCH_COLOURS).first(REDACT_SWATCHES), palette.text)) drop_preview();
        });
    }

    labelled_row(message(language, MessageId::ShapeTool), palette, [&] {
        const ops::Outline tools[] = {ops::Outline::Rect, ops::Outline::Ellipse, ops::Outline::Free};
        const MessageId labels[] = {MessageId::Rectangle, MessageId::Ellipse, MessageId::Freehand};
        for (std::size_t i = 0; i < 3; ++i) {
            if (i > 0) ImGui::SameLine();
            // The tool is only handed to edit_areas() and doesn't enter the rendered preview, so
            // nothing is dropped here.
            if (ui::chip_button(message(language, labels[i]), tool_ == tools[i], palette).clicked) tool_ = tools[i];
        }
    });

    // The selection is a bare index, so it is checked against the list before anything is erased
    // with it.
    const bool can_remove = selected_ && *selected_ < rects_.size();
    ImGui::BeginDisabled(!can_remove);
    const bool remove = ui::plain_button(message(language, MessageId::Remove)).clicked;
    ImGui::EndDisabled();
    if (remove && can_remove) {
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(*selected_));
        // The same index goes from both lists to keep them matched; the outlines may be the
        // shorter one, hence their own check. Taking area 1 out of three moves area 2 into its
        // place, so the selection is cleared rather than left on a different area.
        if (*selected_ < outlines_.size()) outlines_.erase(outlines_.begin() + static_cast<std::ptrdiff_t>(*selected_));
        selected_.reset();
        drop_preview();
    }
    ImGui::SameLine();
    const std::string hint = message(language, MessageId::DragPhotoAddArea);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
    ui::wrapped_text(hint);
    ImGui::PopStyleColor();

    ImGui::EndDisabled();
}

std::unique_ptr<Editor> make_redact_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<RedactEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
