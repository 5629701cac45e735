// The editor of the tool `redact_pdf`: one page of a PDF at a time as a picture, rectangles drawn
// over any page in page points, a cover colour; Apply saves a copy in which the covered pages
// are pictures with the areas painted over.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/editors/areas.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/pdf_jobs.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// The areas of every page (index = page index from 0) as the PDF redaction takes them: pages in
// ascending order, each page's areas in list order, sizes from the corners, the page number from 1.
std::vector<ops::PageArea> page_areas(const std::vector<std::vector<AreaRect>>& areas);

class RedactPdfEditor : public Editor {
public:
    // Starts reading the page sizes in the background; pages render as they are shown (both in
    // the mode).
    RedactPdfEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the page sizes' state already there and the page renders started by `start`.
    RedactPdfEditor(std::filesystem::path input, const tools::Converters& converters, PageSizesState sizes,
                    PageRenderCache::Starter start);

    MessageId title_id() const override { return MessageId::RedactPDF; }
    MessageId apply_label_id() const override { return MessageId::SaveRedactedCopy; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    // The document's pages once their sizes have come without error, else null.
    const std::vector<pdf::PdfPageSize>* pages() const;
    // One list per page; sized to the page count once the sizes are known.
    const std::vector<std::vector<AreaRect>>& areas() const { return areas_; }
    const std::vector<std::vector<AreaOutline>>& outlines() const { return outlines_; }
    // Adds a rectangle on the page (index from 0), when the document has that page.
    void add_area(std::size_t page, const AreaRect& rect);
    std::size_t page() const { return page_; }
    // Moves to the page (index from 0) when the document has it; the selection goes.
    void go_to_page(std::size_t page);
    std::optional<std::size_t> selected() const { return selected_; }
    void select(std::optional<std::size_t> index) { selected_ = index; }
    // The cover colour, straight RGBA.
    ui::Color colour() const { return colour_; }
    void set_colour(ui::Color colour) { colour_ = colour; }
    // How many pages were asked to render so far.
    std::size_t rendered_pages() const { return renders_.size(); }

private:
    // Grows or shrinks the per-page lists to the page count.
    void fit_lists();
    bool has_any_area() const;
    void page_picture(const EditorContext& context, float panel_height, const pdf::PdfPageSize& size);
    void navigation(const EditorContext& context);

    std::filesystem::path input_;
    tools::Converters converters_;
    PageSizesSlot sizes_;
    PageRenderCache renders_;
    std::map<std::size_t, TextureHandle> textures_;
    std::vector<std::vector<AreaRect>> areas_;
    std::vector<std::vector<AreaOutline>> outlines_;
    std::size_t page_ = 0;
    std::optional<std::size_t> selected_;
    ui::Color colour_ = ui::Color::rgb(0, 0, 0);
};

}  // namespace quintavel::editors
