// The editor of the tool `annotate`: arrows, highlighter strokes, texts, rectangles, ellipses,
// free drawing, numbered labels, magnifiers, callouts and placed pictures drawn on one picture;
// marks can be selected, moved, recoloured, resized, deleted and undone, and Apply saves an
// annotated copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/font_jobs.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/imaging/annotate.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The tools in the order of their buttons.
enum class AnnotateTool : std::uint8_t {
    Arrow = 0,
    Highlighter = 1,
    Text = 2,
    Rectangle = 3,
    Ellipse = 4,
    Draw = 5,
    Number = 6,
    Magnifier = 7,
    Callout = 8,
    Picture = 9,
};
inline constexpr std::size_t ANNOTATE_TOOL_COUNT = 10;

// How many earlier copies of the marks Undo keeps.
inline constexpr std::size_t ANNOTATE_UNDO_LIMIT = 100;
// The longer side assumed while the picture has not loaded.
inline constexpr float ANNOTATE_UNLOADED_SIDE = 1000.0F;
inline constexpr float ANNOTATE_START_WIDTH_FRACTION = 0.004F;
// The smallest radius a magnifier can be dragged to.
inline constexpr float MAGNIFIER_MIN_RADIUS = 10.0F;
// The text of every new text and callout mark, the same in every language.
inline constexpr std::string_view NEW_MARK_TEXT = "Text";

using MarkColor = std::array<std::uint8_t, 4>;  // straight RGBA
inline constexpr MarkColor ANNOTATE_START_COLOR = {0xEF, 0x44, 0x44, 0xFF};

// The stroke width for a picture whose longer side is `longer_side`: max(side x fraction, 1).
float annotate_stroke_width(float longer_side, float width_fraction);

// The colour as "#" and eight lower-case hexadecimal digits (red, green, blue, alpha).
std::string mark_color_text(const MarkColor& color);

// The box a mark covers in picture pixels; none for a stroke without points.
struct MarkBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const MarkBox&) const = default;
};
std::optional<MarkBox> mark_bounds(const imaging::Annotation& mark);

// The last mark whose box, widened by `tolerance` on every side, holds the point.
std::optional<std::size_t> mark_at(std::span<const imaging::Annotation> marks, imaging::MarkPoint point,
                                   float tolerance);

// Asks the user for a picture to place; none when nothing was chosen.
using PictureChooser = std::function<std::optional<std::filesystem::path>()>;

class AnnotateEditor : public Editor {
public:
    // What a pointer drag is doing.
    enum class DragMode : std::uint8_t { Drawing = 0, Moving = 1, Idle = 2 };

    // Starts loading the picture and finding the fonts in the background.
    AnnotateEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the picture's outcome already there and the fonts coming through `fonts`.
    AnnotateEditor(std::filesystem::path input, const tools::Converters& converters, PictureLoadMessage loaded,
                   FontsSlot fonts);

    MessageId title_id() const override { return MessageId::AnnotatePhoto; }
    std::pair<float, float> window_size() const override { return {620.0F, 760.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::SaveAnnotatedCopy; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // Takes the loaders' answers when they have come.
    void poll_picture();
    void poll_fonts();

    // The longer side of the decoded picture, 1000 until it is there; the stroke width w of new
    // and resized marks; the size of texts, callouts and numbers (6 x w).
    float longer_side() const;
    float stroke_width() const { return annotate_stroke_width(longer_side(), width_fraction_); }
    float text_size() const { return 6.0F * stroke_width(); }

    // The pointer on the picture, in picture pixels.
    void start_drag(imaging::MarkPoint point);
    void drag_to(imaging::MarkPoint point);
    void end_drag();
    void click(imaging::MarkPoint point);

    void delete_mark(std::size_t index);
    void undo();
    void set_color(const MarkColor& color);
    void set_width_fraction(float fraction);
    // The text of the selected text or callout mark.
    void set_selected_text(std::string text);
    // Picks a tool; the picture tool first asks the chooser for a picture and stays unchosen
    // without one.
    void choose_tool(AnnotateTool tool);
    // Decodes the file and makes it the picture to place; false (nothing changed) when it cannot.
    bool add_picture(const std::filesystem::path& path);
    void add_picture(std::shared_ptr<const codec::RgbaPicture> picture, std::filesystem::path path);
    void set_picture_chooser(PictureChooser chooser) { chooser_ = std::move(chooser); }

    const std::vector<imaging::Annotation>& marks() const { return marks_; }
    std::vector<imaging::Annotation>& marks() { return marks_; }
    std::optional<std::size_t> selection() const { return selection_; }
    AnnotateTool tool() const { return tool_; }
    const MarkColor& color() const { return color_; }
    float width_fraction() const { return width_fraction_; }
    std::size_t undo_depth() const { return undo_.size(); }
    DragMode drag_mode() const { return drag_mode_; }
    const std::optional<std::vector<platform::FontFace>>& fonts() const { return fonts_; }
    const std::shared_ptr<const codec::RgbaPicture>& picture_to_place() const { return to_place_; }
    // Whether the preview is to be drawn again in the next frame.
    bool preview_stale() const { return !texture_made_; }

private:
    const LoadedPicture* loaded() const;
    void push_undo();
    void drop_preview();
    imaging::Annotation new_mark(imaging::AnnotationKind::Variant kind) const;
    void add_mark(imaging::Annotation mark);
    void options(const EditorContext& context);
    void pointer(const PictureView& view);

    std::filesystem::path input_;
    tools::Converters converters_;
    PictureLoad load_;
    FontsSlot fonts_loader_;
    std::optional<std::vector<platform::FontFace>> fonts_;

    std::vector<imaging::Annotation> marks_;
    std::vector<std::vector<imaging::Annotation>> undo_;
    std::vector<std::pair<std::shared_ptr<const codec::RgbaPicture>, std::filesystem::path>> added_;
    std::shared_ptr<const codec::RgbaPicture> to_place_;
    std::optional<std::size_t> selection_;
    MarkColor color_ = ANNOTATE_START_COLOR;
    float width_fraction_ = ANNOTATE_START_WIDTH_FRACTION;
    AnnotateTool tool_ = AnnotateTool::Arrow;

    DragMode drag_mode_ = DragMode::Idle;
    std::size_t drag_index_ = 0;
    imaging::MarkPoint drag_last_;
    bool pressed_into_drag_ = false;  // the current press has become a drag
    bool texture_made_ = false;
    PictureChooser chooser_ = choose_picture_file;
};

}  // namespace quintavel::editors
