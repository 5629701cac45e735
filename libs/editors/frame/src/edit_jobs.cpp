// The prepared edit of Apply and the preview panels.
#include "quintavel/editors/edit_jobs.hpp"

#include <algorithm>
#include <cfloat>
#include <span>
#include <utility>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/line_breaks.hpp"

namespace quintavel::editors {

// Turns an editor's inputs into a job for the apply thread, and draws the message and picture
// panels of the previews. make_edit_job settles the output folder and stores all the edit needs in
// a PreparedEdit; its run goes through run_prepared_edit to ops::run_edit, and the result is
// reduced to one path or a CoreError. A PDF's page sizes come through a job slot that shows
// loading until an outcome is there. The panels first reserve their room in the ImGui layout and
// then paint over it.
PreparedEdit::PreparedEdit(tools::Converters converters_, std::vector<platform::FontFace> fonts_,
                           std::vector<std::filesystem::path> inputs_, std::filesystem::path output_dir_,
                           ops::Edit edit_)
    : converters(std::move(converters_)),
      fonts(std::move(fonts_)),
      inputs(std::move(inputs_)),
      output_dir(std::move(output_dir_)),
      edit(std::move(edit_)) {}

std::expected<std::string, platform::CoreError> PreparedEdit::run(const platform::CancelFlag& cancel,
                                                              const Progress& progress) {
    return run_prepared_edit(*this, cancel, progress);
}

std::expected<std::unique_ptr<EditJob>, std::string> make_edit_job(const EditorContext& context, ops::Edit edit,
                                                                   std::vector<std::filesystem::path> inputs,
                                                                   tools::Converters converters,
                                                                   std::vector<platform::FontFace> fonts) {
    // Checked first, since front() on an empty list is undefined. The refusal carries an empty
    // text.
    if (inputs.empty()) return std::unexpected(std::string());
    // Worked out in its own statement, before `inputs` is moved into the job below.
    std::filesystem::path output_dir = desktop::output_dir_for(context.settings.output, inputs.front());
    return std::make_unique<PreparedEdit>(std::move(converters), std::move(fonts), std::move(inputs),
                                          std::move(output_dir), std::move(edit));
}

// A missing program and a cancel keep their own kinds, which matters to run_apply_job: it tells a
// cancel by its kind and leaves it out of the log. The other kinds become a general failure with
// the edit's text.
platform::CoreError core_error_from_edit(const ops::EditError& error) {
    switch (error.kind) {
    case ops::EditError::Kind::MissingProgram: return platform::CoreError::tool_not_found(error.program);
    case ops::EditError::Kind::Cancelled: return platform::CoreError::cancelled();
    case ops::EditError::Kind::Invalid:
    case ops::EditError::Kind::Param:
    case ops::EditError::Kind::Failed: break;
    }
    return platform::own_failure(ops::edit_error_text(error));
}

// Works once per job: the contents are moved out of `job`, so a second run would find it emptied.
std::expected<std::string, platform::CoreError> run_prepared_edit(PreparedEdit& job, const platform::CancelFlag& cancel,
                                                               const EditJob::Progress& progress) {
    // Everything the job holds is released before the answer goes back.
    PreparedEdit owned = std::move(job);
    const ops::EditEnv env{owned.converters, std::move(owned.fonts)};
    // An empty callback is replaced by one that does nothing, so the edit can report without
    // checking.
    const platform::ProgressFn report = progress ? platform::ProgressFn(progress) : platform::ProgressFn([](std::optional<float>) {});
    auto made = ops::run_edit(owned.edit, std::span<const std::filesystem::path>(owned.inputs), owned.output_dir, env,
                              cancel, report);
    return prepared_edit_result(owned.edit, std::move(made));
}

std::expected<std::string, platform::CoreError> prepared_edit_result(
    const ops::Edit& edit, ops::EditResult<std::vector<std::filesystem::path>> made) {
    if (!made) return std::unexpected(core_error_from_edit(made.error()));
    // An edit that succeeds but makes no file counts as a failure that names the edit; this also
    // keeps front() below valid.
    if (made->empty()) return std::unexpected(platform::CoreError::not_a_conversion_job(std::string(ops::edit_name(edit))));
    // Only the first file is named in the outcome, even when the edit made several.
    return made->front().string();
}

PageSizesState page_sizes_job(const std::filesystem::path& path) {
    auto pages = pdf::pdf_page_sizes(path);
    if (!pages) return PageSizesFailed{platform::core_error_text(pages.error())};
    return std::move(*pages);
}

PageSizesSlot start_page_sizes(JobMode mode, std::filesystem::path path) {
    // The closure owns its path, so the job does not depend on anything of the caller's.
    PageSizesSlot slot = start_job<PageSizesState>(mode, [path = std::move(path)] { return page_sizes_job(path); },
                                                   [](std::string text) { return PageSizesFailed{std::move(text)}; });
    // The outcome may be set already when the job has run within start_job; otherwise loading
    // stands in, so the view finds a state from the first frame.
    if (!slot.outcome) slot.outcome.emplace(PageSizesLoading{});
    return slot;
}

void poll_page_sizes(PageSizesSlot& slot) { (void)poll_job_slot(slot); }

void drop_page_sizes_slot(PageSizesSlot& slot) { drop_job_slot(slot); }

// No text means the sizes have arrived and the pages can be drawn. A failure gives a translated
// heading and, on the next line, its reason.
std::optional<std::string> page_sizes_status(const PageSizesState& state, desktop::UiLanguage language) {
    if (std::holds_alternative<std::vector<pdf::PdfPageSize>>(state)) return std::nullopt;
    if (const auto* failed = std::get_if<PageSizesFailed>(&state)) {
        std::string text(ui::mac_key_names(ui::catalogue_message(language, MessageId::CantOpenThisFile)));
        text += '\n';
        text += failed->text;
        return text;
    }
    return std::string(ui::mac_key_names(ui::catalogue_message(language, MessageId::Loading)));
}

// Leaves 24 points on either side: a panel 300 wide wraps at 252, and one 60 wide still gets the
// minimum of 40.
float message_wrap_width(float panel_width) { return std::max(panel_width - 48.0F, 40.0F); }

void message_panel(float height, std::string_view text, ui::Color text_color, ui::Color fill) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    // Painting on the draw list does not move the cursor, so this placeholder is what takes up the
    // panel's room.
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, ui::to_imgui(fill), 10.0F);

    // Has to be in force before the wrapping and measuring below, which go by the current font.
    ui::ScopedFont font(ui::FontFamily::Proportional, 14.0F);
    ImFont* face = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float wrap = message_wrap_width(width);
    const auto lines = ui::wrapped_lines(text, wrap);
    const float line_height = ImGui::GetTextLineHeight();
    const float text_height = line_height * float(lines.size());
    // Centres the block: in a panel 100 high, three lines of 16 take 48 and start 26 below the
    // top.
    float y = (min.y + max.y) / 2.0F - text_height / 2.0F;
    const ImU32 colour = ui::to_imgui(text_color);
    for (const std::string_view line : lines) {
        const char* begin = line.data();
        const char* end = line.data() + line.size();
        const float line_width = face->CalcTextSizeA(size, FLT_MAX, 0.0F, begin, end).x;
        draw->AddText(face, size, ImVec2((min.x + max.x) / 2.0F - line_width / 2.0F, y), colour, begin, end);
        y += line_height;
    }
}

PictureFit fit_picture(ImVec2 panel_min, ImVec2 panel_max, float picture_width, float picture_height) {
    constexpr float inset = 20.0F;
    const ImVec2 inner_min(panel_min.x + inset, panel_min.y + inset);
    const ImVec2 inner_max(panel_max.x - inset, panel_max.y - inset);
    const float inner_width = std::max(inner_max.x - inner_min.x, 0.0F);
    const float inner_height = std::max(inner_max.y - inner_min.y, 0.0F);
    PictureFit fit;
    // Without a size there is nothing to divide by; the result is an empty rectangle in the middle
    // with the default scale.
    if (picture_width <= 0.0F || picture_height <= 0.0F) {
        const ImVec2 centre((inner_min.x + inner_max.x) / 2.0F, (inner_min.y + inner_max.y) / 2.0F);
        fit.min = fit.max = centre;
        return fit;
    }
    // A panel of 440 by 340 leaves 400 by 300 inside. A picture of 800 by 400 gets the smaller of
    // 0.5 and 0.75 and is drawn 400 by 200; one of 16 by 16 stops at the limit of 4 and is drawn
    // 64 by 64. A panel too small for the inset gives scale 0.
    fit.scale = std::min({inner_width / picture_width, inner_height / picture_height, 4.0F});
    const float drawn_width = picture_width * fit.scale;
    const float drawn_height = picture_height * fit.scale;
    const ImVec2 centre((inner_min.x + inner_max.x) / 2.0F, (inner_min.y + inner_max.y) / 2.0F);
    fit.min = ImVec2(centre.x - drawn_width / 2.0F, centre.y - drawn_height / 2.0F);
    fit.max = ImVec2(centre.x + drawn_width / 2.0F, centre.y + drawn_height / 2.0F);
    return fit;
}

PictureView picture_panel(float height, ui::Color fill) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + height);
    PictureView view;
    // ImGui does not accept a button with a zero side, hence the minimum of 1; the response still
    // records the panel's real corners.
    view.response.clicked = ImGui::InvisibleButton("##picture-view", ImVec2(std::max(width, 1.0F), std::max(height, 1.0F)),
                                                   ImGuiButtonFlags_MouseButtonLeft);
    view.response.hovered = ImGui::IsItemHovered();
    // Stays true while the mouse button is down even if the pointer leaves the panel, so a drag
    // can go on outside it.
    view.held = ImGui::IsItemActive();
    view.response.min = min;
    view.response.max = max;
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, ui::to_imgui(fill), 10.0F);
    return view;
}

PictureView picture_view(ImTextureID texture, float picture_width, float picture_height, float height,
                         ui::Color fill) {
    PictureView view = picture_panel(height, fill);
    const ImVec2 min = view.response.min;
    const ImVec2 max = view.response.max;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const PictureFit fit = fit_picture(min, max, picture_width, picture_height);
    view.min = fit.min;
    view.max = fit.max;
    view.scale = fit.scale;
    // Without a texture only the panel is painted, but the rectangle and scale above are filled in
    // already, so the caller can place things over the picture's area.
    if (texture != ImTextureID{} && fit.scale > 0.0F)
        draw->AddImage(texture, fit.min, fit.max, ImVec2(0.0F, 0.0F), ImVec2(1.0F, 1.0F), IM_COL32_WHITE);
    return view;
}

}  // namespace quintavel::editors
