// The PDF merge editor.
#include "quintavel/editors/merge_pdf.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Lets the user put several PDFs in order and merges them in that order. The file list itself
// never moves: `order` holds indexes into it, starting as 0, 1, 2 and so on, and `ordered_inputs`
// and `ordered_counts` read the files and their page counts through it. The counts come once from
// a background job, in file order, and the editor is ready only when they show pages in each file.
// `ui` polls for them, draws a row per index and then applies at most one move to `order`.
std::vector<std::size_t> identity_order(std::size_t count) {
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    return order;
}

}  // namespace

// Members are initialised in the order in which the class declares them. `order` must come before
// `files_`, which empties `files`, and `counts_job_` after `files_`, which it reads.
MergePdfEditor::MergePdfEditor(std::vector<fs::path> files, JobMode jobs)
    : order(identity_order(files.size())), files_(std::move(files)), counts_job_(start_page_counts_job(jobs, files_)) {
    poll_counts();
}

MergePdfEditor::MergePdfEditor(std::vector<fs::path> files, PageCountsMessage counted)
    : order(identity_order(files.size())), files_(std::move(files)) {
    take_counts(std::move(counted));
}

// Narrows each count to 32 bits by capping it, so 5,000,000,000 pages would become 4,294,967,295
// and not wrap to a small number. A file's error is kept in its place, so entry i still belongs to
// file i.
void MergePdfEditor::take_counts(PageCountsMessage counted) {
    std::vector<std::expected<std::uint32_t, std::string>> entries;
    entries.reserve(counted.size());
    for (PageCount& count : counted) {
        if (count) {
            entries.emplace_back(static_cast<std::uint32_t>(
                std::min<std::size_t>(*count, std::numeric_limits<std::uint32_t>::max())));
        } else {
            entries.emplace_back(std::unexpect, std::move(count.error()));
        }
    }
    counts_ = std::move(entries);
}

void MergePdfEditor::poll_counts() {
    if (counts_) return;
    if (PageCountsMessage* counted = poll_job_slot(counts_job_)) {
        // Taken into a local first, so that the slot can be dropped before the counts are
        // converted.
        PageCountsMessage taken = std::move(*counted);
        drop_job_slot(counts_job_);
        take_counts(std::move(taken));
    }
}

// The counts by row: with counts 3, 5, 8 and the order 2, 0, 1 the rows get 8, 3, 5. Gives nothing
// while the counts are still unknown.
PageCounts MergePdfEditor::ordered_counts() const {
    if (!counts_) return std::nullopt;
    std::vector<std::expected<std::uint32_t, std::string>> entries;
    entries.reserve(order.size());
    for (const std::size_t index : order) {
        if (index < counts_->size()) {
            entries.push_back((*counts_)[index]);
        } else {
            // An index without a count gets an error with no text instead of being left out, which
            // would shift the counts of the rows after it.
            entries.emplace_back(std::unexpect, std::string());
        }
    }
    return entries;
}

std::vector<fs::path> MergePdfEditor::ordered_inputs() const {
    std::vector<fs::path> inputs;
    inputs.reserve(order.size());
    for (const std::size_t index : order)
        if (index < files_.size()) inputs.push_back(files_[index]);
    return inputs;
}

// One file with an error or with no pages holds back the whole merge. Once the counts have come, a
// new order cannot change the answer.
bool MergePdfEditor::is_ready() const {
    if (files_.size() < 2 || !counts_ || counts_->size() != files_.size()) return false;
    return std::ranges::all_of(*counts_, [](const auto& count) { return count && *count >= 1; });
}

void MergePdfEditor::reset() { order = identity_order(files_.size()); }

std::expected<std::unique_ptr<EditJob>, std::string> MergePdfEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, merge_params(), ordered_inputs(), tools::Converters{}, {});
}

void MergePdfEditor::ui(const EditorContext& context) {
    poll_counts();
    const ui::Palette& palette = context.palette;

    const std::string_view label = ui::catalogue_message(context.lang, MessageId::DocumentOrder);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
    // A string view need not end in a null character, so both ends of the text are passed.
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0F, 4.0F));

    const PageCounts counts = ordered_counts();
    // The rows leave their request here, because changing `order` inside the loop would alter the
    // list that is being drawn.
    ListMove move;
    if (ImGui::BeginChild("merge-list", ImVec2(0.0F, 0.0F), false)) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::string path = order[i] < files_.size() ? files_[order[i]].string() : std::string();
            // The rows share the name "merge-row"; the index keeps their ImGui ids apart.
            ImGui::PushID(static_cast<int>(i));
            // 6 points between the rows, in place of the usual item spacing (set before a row:
            // the cursor may not be moved past the list's last item).
            if (i > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 6.0F);
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::to_imgui_vec(palette.card));
            ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10.0F);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0F, 10.0F));
            // 30 points of row (more with a file's error wrapped under its name) between the top
            // and bottom margins.
            const float row_height =
                merge_row_height(i, context.lang, counts, ImGui::GetContentRegionAvail().x - 2.0F * 14.0F);
            // The extra 20 points are the padding of 10 above and below. A child window without a
            // border ignores `WindowPadding` unless `AlwaysUseWindowPadding` is set.
            if (ImGui::BeginChild("merge-row", ImVec2(0.0F, row_height + 20.0F), ImGuiChildFlags_AlwaysUseWindowPadding,
                                  ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse)) {
                merge_list_row(i, order.size(), path, palette, context.lang, move, counts);
            }
            ImGui::EndChild();
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
    }
    // Called whatever `BeginChild` gave, as ImGui requires for child windows.
    ImGui::EndChild();
    // At most one move a frame, after the whole list was drawn.
    if (move) apply_list_move(order, move);
}

std::unique_ptr<Editor> make_merge_pdf_editor(std::vector<fs::path> inputs, const tools::Converters&) {
    return std::make_unique<MergePdfEditor>(std::move(inputs));
}

}  // namespace quintavel::editors
