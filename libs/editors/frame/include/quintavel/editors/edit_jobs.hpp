// What most editors' Apply runs (one `Edit` with its inputs, through the edit runner) and the
// shared panels of the previews: a message in place of a preview, and a picture fitted into the
// editor's width.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/platform/fonts.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

// One edit, ready to run on the apply thread; it owns everything it reads.
class PreparedEdit final : public EditJob {
public:
    PreparedEdit(tools::Converters converters, std::vector<platform::FontFace> fonts,
                 std::vector<std::filesystem::path> inputs, std::filesystem::path output_dir, ops::Edit edit);

    std::expected<std::string, platform::CoreError> run(const platform::CancelFlag& cancel, const Progress& progress) override;

    tools::Converters converters;
    std::vector<platform::FontFace> fonts;
    std::vector<std::filesystem::path> inputs;  // in the order the edit wants them
    std::filesystem::path output_dir;
    ops::Edit edit;
};

// Packs the edit for the apply thread: the result goes to the settings' output folder when the
// output location is "folder" and a folder is set, else beside the first input. No input fails
// with an empty text (the failed apply shows no message).
std::expected<std::unique_ptr<EditJob>, std::string> make_edit_job(const EditorContext& context, ops::Edit edit,
                                                                   std::vector<std::filesystem::path> inputs,
                                                                   tools::Converters converters,
                                                                   std::vector<platform::FontFace> fonts);

// Runs the edit: the first made path; success without a path is NotAConversionJob with the
// edit's name; a missing program is ToolNotFound with its name; cancelling is Cancelled; any
// other edit error is ToolFailed of "Quintavel" with the edit error's text.
std::expected<std::string, platform::CoreError> run_prepared_edit(PreparedEdit& job, const platform::CancelFlag& cancel,
                                                               const EditJob::Progress& progress);

// What the runner's answer for `edit` means to the apply path: the first made path (further ones
// are dropped), or the error as above.
std::expected<std::string, platform::CoreError> prepared_edit_result(
    const ops::Edit& edit, ops::EditResult<std::vector<std::filesystem::path>> made);

// The edit runner's error as the apply path's error.
platform::CoreError core_error_from_edit(const ops::EditError& error);

// The page list of a PDF editor's input: loading from the start, then the pages or the error
// text. A job that ends without answering leaves it loading for good.
struct PageSizesLoading {
    bool operator==(const PageSizesLoading&) const = default;
};
struct PageSizesFailed {
    std::string text;
    bool operator==(const PageSizesFailed&) const = default;
};
using PageSizesState = std::variant<PageSizesLoading, std::vector<pdf::PdfPageSize>, PageSizesFailed>;
using PageSizesSlot = JobSlot<PageSizesState>;

// The job's body: the pages of the PDF, or the error's display text.
PageSizesState page_sizes_job(const std::filesystem::path& path);
// Starts the job in the mode with its own copy of the path; the slot starts loading.
PageSizesSlot start_page_sizes(JobMode mode, std::filesystem::path path);
// Once per frame, like `poll_job_slot`; callers read the slot's state.
void poll_page_sizes(PageSizesSlot& slot);
void drop_page_sizes_slot(PageSizesSlot& slot);
// "Loading…" while loading; "Can't open this file", a line feed and the text after a failure;
// none once the pages are there.
std::optional<std::string> page_sizes_status(const PageSizesState& state, desktop::UiLanguage language);

// A rounded panel (full available width x `height`) showing `text` centred line by line.
void message_panel(float height, std::string_view text, ui::Color text_color, ui::Color fill);

// The width `message_panel` wraps its text at: max(panel width - 48, 40).
float message_wrap_width(float panel_width);

// Where a picture of picture_width x picture_height units is drawn inside a panel: 20 points in
// from every side, scaled to fit but at most 4 times, centred.
struct PictureFit {
    ImVec2 min;
    ImVec2 max;
    float scale = 0.0F;  // screen points per picture unit
};
PictureFit fit_picture(ImVec2 panel_min, ImVec2 panel_max, float picture_width, float picture_height);

struct PictureView {
    ui::Response response;  // the whole panel: hover and clicks
    bool held = false;      // the pointer went down on the panel and is still down (a drag)
    ImVec2 min;             // where the picture is drawn, in screen points
    ImVec2 max;
    float scale = 0.0F;     // screen points per picture unit

    // A screen position in picture units.
    ImVec2 to_picture(ImVec2 point) const { return {(point.x - min.x) / scale, (point.y - min.y) / scale}; }
};

// The rounded panel of a picture (full available width x `height`, filled) with its interaction,
// and no picture placed yet: what `picture_view` and the placeholders before a picture build on.
PictureView picture_panel(float height, ui::Color fill);

// A rounded panel (full available width x `height`) with the texture fitted into it whole. Its
// interaction has one ID per ID scope: a second view in the same scope goes inside a PushID.
PictureView picture_view(ImTextureID texture, float picture_width, float picture_height, float height,
                         ui::Color fill);

}  // namespace quintavel::editors
