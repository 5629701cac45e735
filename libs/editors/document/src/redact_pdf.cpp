// The PDF redaction editor.
#include "quintavel/editors/redact_pdf.hpp"

#include <imgui.h>

#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/redact.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// How many of the shared swatches the editor offers: black, white and red.
constexpr std::size_t REDACT_SWATCHES = 3;
// The resolution the covered pages are rendered at in the saved copy.
constexpr std::uint32_t REDACT_DPI = 200;
// The demonstration's rectangle on page 1, in points from the top left.
constexpr AreaRect DEMO_AREA{40.0F, 40.0F, 240.0F, 120.0F};

}  // namespace

// Flattens the per-page lists into one, page by page and in the order the areas were added. Each
// corner pair becomes a position and a size, and the page number counts from 1: the demonstration
// area on page index 0 becomes x 40, y 40, w 200, h 80, pages "1". Pages without areas add
// nothing.
std::vector<ops::PageArea> page_areas(const std::vector<std::vector<AreaRect>>& areas) {
    std::vector<ops::PageArea> made;
    for (std::size_t page = 0; page < areas.size(); ++page) {
        for (const AreaRect& rect : areas[page]) {
            ops::PageArea area;
            area.x = rect.x0;
            area.y = rect.y0;
            // Widened before subtracting, so the difference is taken in double. The size is
            // positive only if x1 and y1 are the larger corners.
            area.w = static_cast<double>(rect.x1) - rect.x0;
            area.h = static_cast<double>(rect.y1) - rect.y0;
            area.pages = std::to_string(page + 1);
            made.push_back(std::move(area));
        }
    }
    return made;
}

// input has been moved from by the time the sizes job starts, so the later members read input_ and
// converters_. Both must therefore be declared before sizes_ and renders_.
RedactPdfEditor::RedactPdfEditor(fs::path input, const tools::Converters& converters, JobMode jobs)
    : input_(std::move(input)),
      converters_(converters),
      sizes_(start_page_sizes(jobs, input_)),
      renders_(converters_, input_, jobs) {}

// Starts no sizes job: the state is handed in, and the page pictures come through the given
// starter.
RedactPdfEditor::RedactPdfEditor(fs::path input, const tools::Converters& converters, PageSizesState sizes,
                                 PageRenderCache::Starter start)
    : input_(std::move(input)), converters_(converters), renders_(std::move(start)) {
    sizes_.outcome = std::move(sizes);
}

// Null until the sizes have been read, and also when the outcome holds another state.
const std::vector<pdf::PdfPageSize>* RedactPdfEditor::pages() const {
    if (!sizes_.outcome) return nullptr;
    return std::get_if<std::vector<pdf::PdfPageSize>>(&*sizes_.outcome);
}

// Keeps areas_ and outlines_ at one list per page, which the indexing by page_ elsewhere relies
// on. Existing lists survive the resize, and while the sizes are unknown nothing changes.
void RedactPdfEditor::fit_lists() {
    if (const auto* sizes = pages()) {
        areas_.resize(sizes->size());
        outlines_.resize(sizes->size());
    }
}

bool RedactPdfEditor::has_any_area() const {
    return std::any_of(areas_.begin(), areas_.end(), [](const auto& page) { return !page.empty(); });
}

bool RedactPdfEditor::is_ready() const {
    const auto* sizes = pages();
    return sizes != nullptr && !sizes->empty() && has_any_area();
}

void RedactPdfEditor::add_area(std::size_t page, const AreaRect& rect) {
    // The lists may not have been sized yet if no ui pass has run, so they are fitted before the
    // page is checked. While the sizes are unknown they stay empty and the area is dropped.
    fit_lists();
    if (page >= areas_.size()) return;
    areas_[page].push_back(rect);
    // Brings the outlines to one fewer than the areas, so the new outline gets the same index as
    // its area. With 3 areas and no outlines, it grows to 2 and the push makes 3.
    outlines_[page].resize(areas_[page].size() - 1);
    outlines_[page].push_back({ops::Outline::Rect, {}});
}

void RedactPdfEditor::go_to_page(std::size_t page) {
    const auto* sizes = pages();
    if (sizes == nullptr || page >= sizes->size()) return;
    page_ = page;
    // The selection is an index into one page's list and would point at an unrelated area on
    // another page.
    selected_.reset();
}

void RedactPdfEditor::reset() {
    // Empties the inner lists but keeps one per page, so indexing by page_ still holds. The
    // current page is left as it is.
    for (auto& list : areas_) list.clear();
    for (auto& list : outlines_) list.clear();
    selected_.reset();
    colour_ = ui::Color::rgb(0, 0, 0);
}

void RedactPdfEditor::fill_demo_input() {
    const auto* sizes = pages();
    // Any existing area, on whichever page, stops the demonstration from being added, so a second
    // call changes nothing.
    if (sizes == nullptr || sizes->empty() || has_any_area()) return;
    add_area(0, DEMO_AREA);
}

std::expected<std::unique_ptr<EditJob>, std::string> RedactPdfEditor::build_job(const EditorContext& context) {
    // Without areas no job is made, and the caller gets the translated message as the error.
    if (!has_any_area()) return std::unexpected(message(context.lang, MessageId::AddAnAreaFirst));
    ops::PdfRedact params;
    params.areas = page_areas(areas_);
    params.color = redact_colour_text(colour_);
    params.dpi = REDACT_DPI;
    return make_edit_job(context, ops::Edit(std::move(params)), {input_}, converters_, {});
}

void RedactPdfEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage language = context.lang;
    const float panel_height = std::max(ImGui::GetContentRegionAvail().y - 170.0F, 200.0F);
    poll_page_sizes(sizes_);
    // A missing outcome is treated as loading. The conditional yields a temporary, which the const
    // reference keeps alive until the method ends.
    const PageSizesState& state = sizes_.outcome ? *sizes_.outcome : PageSizesState{PageSizesLoading{}};
    if (const auto status = page_sizes_status(state, language)) {
        message_panel(panel_height, *status, palette.text_muted, palette.card);
        return;
    }
    const auto* sizes = pages();
    if (sizes == nullptr || sizes->empty()) return;
    // Must come before page_picture and navigation, which index both lists by page_.
    fit_lists();
    // The list is not empty here, so the subtraction cannot wrap, and page_ is a valid index for
    // the rest of the pass.
    page_ = std::min(page_, sizes->size() - 1);

    page_picture(context, panel_height, (*sizes)[page_]);

    ImGui::Dummy(ImVec2(0, 6.0F - ImGui::GetStyle().ItemSpacing.y));
    navigation(context);

    labelled_row(message(language, MessageId::Color), palette, [&] {
        (void)color_row(colour_, std::span(SWATCH_COLOURS).first(REDACT_SWATCHES), palette.text);
    });

    const std::string hint = message(language, MessageId::DragPageMarkArea);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
    ui::wrapped_text(hint);
    ImGui::PopStyleColor();
}

// The current page's picture with its areas painted in the cover colour, and the area editing
// over it in page points.
void RedactPdfEditor::page_picture(const EditorContext& context, float panel_height, const pdf::PdfPageSize& size) {
    const ui::Palette& palette = context.palette;
    // Three cases follow: null shows the loading text, a message holding an error shows its text,
    // and otherwise the picture is drawn.
    const PageRenderMessage* render = renders_.page(page_);
    if (render == nullptr) {
        message_panel(panel_height, message(context.lang, MessageId::Loading), palette.text_muted, palette.card);
        return;
    }
    if (!*render) {
        message_panel(panel_height, message(context.lang, MessageId::CantOpenThisFile) + "\n" + render->error(), palette.text_muted,
                      palette.card);
        return;
    }
    // Each page's texture is made once and reused in later passes. A failed attempt is not stored,
    // so the panel stays empty and the next pass tries again.
    auto texture = textures_.find(page_);
    if (texture == textures_.end()) {
        TextureHandle made = texture_from_rgba(context.services.textures, "page-" + std::to_string(page_), **render);
        if (!made) {
            (void)picture_panel(panel_height, palette.card);
            return;
        }
        texture = textures_.emplace(page_, std::move(made)).first;
    }
    const PictureView view = picture_view(texture->second->id(), size.width, size.height, panel_height, palette.card);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImU32 fill = ui::to_imgui(colour_);
    // Areas are kept in page points, so they hold their place on the page when the panel changes
    // size. At scale 1.5 an x0 of 40 lands 60 to the right of the view's left edge.
    for (const AreaRect& rect : areas_[page_]) {
        draw->AddRectFilled(ImVec2(view.min.x + rect.x0 * view.scale, view.min.y + rect.y0 * view.scale),
                            ImVec2(view.min.x + rect.x1 * view.scale, view.min.y + rect.y1 * view.scale), fill);
    }
    (void)edit_areas(context.services, view, areas_[page_], outlines_[page_], ops::Outline::Rect, size.width,
                     size.height, selected_, palette.accent);
}

// Previous page, "Page n / count", next page; Remove at the right end.
void RedactPdfEditor::navigation(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const UiLanguage language = context.lang;
    // fit_lists has made this equal to the page count.
    const std::size_t count = areas_.size();
    const float row_top = ImGui::GetCursorPosY();

    // The range is tested again with the click because page_ is unsigned and would wrap below 0.
    // The label after it already shows the new page, while the picture above follows in the next
    // pass.
    if (previous_page_button(page_ > 0, language, palette) && page_ > 0) go_to_page(page_ - 1);
    ImGui::SameLine();
    const std::string label =
        message(language, MessageId::Page) + " " + std::to_string(page_ + 1) + " / " + std::to_string(count);
    const float label_height = ImGui::GetTextLineHeight();
    // Centres the label in the 36 high row: a 16 high line starts 10 down.
    ImGui::SetCursorPosY(row_top + std::max(0.0F, (36.0F - label_height) * 0.5F));
    ImGui::TextUnformatted(label.c_str());
    ImGui::SameLine();
    ImGui::SetCursorPosY(row_top);
    if (next_page_button(page_ + 1 < count, language, palette) && page_ + 1 < count) go_to_page(page_ + 1);

    const std::string remove_text = message(language, MessageId::Remove);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float remove_width = ImGui::CalcTextSize(remove_text.c_str()).x + style.FramePadding.x * 2.0F;
    ImGui::SameLine();
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - remove_width;
    // Right-aligned, but in a narrow window the button stays after the next-page button instead of
    // sliding back over it.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
    ImGui::SetCursorPosY(row_top + std::max(0.0F, (36.0F - std::max(30.0F, ImGui::GetFrameHeight())) * 0.5F));
    // Worked out after the page buttons, so a page change in this pass, which clears the
    // selection, also disables removal.
    const bool can_remove = page_ < count && selected_ && *selected_ < areas_[page_].size();
    ImGui::BeginDisabled(!can_remove);
    const bool remove = ui::plain_button(remove_text).clicked;
    ImGui::EndDisabled();
    if (remove && can_remove) {
        const auto at = static_cast<std::ptrdiff_t>(*selected_);
        areas_[page_].erase(areas_[page_].begin() + at);
        // The outline goes with its area so that the later indices still match. The list may be
        // shorter than areas_, hence the check.
        if (*selected_ < outlines_[page_].size()) outlines_[page_].erase(outlines_[page_].begin() + at);
        // The old index would now name the following area, or none.
        selected_.reset();
    }
    ui::end_row(row_top + 36.0F);
}

// Leaves the job mode at the constructor's default.
std::unique_ptr<Editor> make_redact_pdf_editor(fs::path input, const tools::Converters& converters) {
    return std::make_unique<RedactPdfEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
