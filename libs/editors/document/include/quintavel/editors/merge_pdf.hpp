// The editor of the tool `merge_pdf`: the PDFs it was opened with, each with its page count, put
// in order by the user and joined into one PDF.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/file_list.hpp"
#include "quintavel/editors/pdf_jobs.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

class MergePdfEditor : public Editor {
public:
    // Starts counting the pages of every file in the background, in the mode.
    explicit MergePdfEditor(std::vector<std::filesystem::path> files, JobMode jobs = JobMode::Threads);
    // With the counts already there.
    MergePdfEditor(std::vector<std::filesystem::path> files, PageCountsMessage counted);

    MessageId title_id() const override { return MessageId::MergePDFs; }
    std::pair<float, float> window_size() const override { return {560.0F, 480.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::MergePDFs; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    bool scrolls_itself() const override { return true; }

    // Takes the counting job's answer when it has come.
    void poll_counts();
    // The page counts, one per file in input order; missing until the job has answered.
    const PageCounts& counts() const { return counts_; }
    // The page counts in the current order, one per row.
    PageCounts ordered_counts() const;
    // The files in the chosen order: what the merge gets.
    std::vector<std::filesystem::path> ordered_inputs() const;
    // The merge's parameters.
    static ops::PdfMerge merge_params() { return ops::PdfMerge{.same_width = false}; }

    const std::vector<std::filesystem::path>& files() const { return files_; }
    // Indexes into the files, in output order.
    std::vector<std::size_t> order;

private:
    void take_counts(PageCountsMessage counted);

    std::vector<std::filesystem::path> files_;
    PageCountsSlot counts_job_;
    PageCounts counts_;
};

}  // namespace quintavel::editors
