// The PDF editors' page counts and page pictures, off the window's thread.
#include "quintavel/editors/pdf_jobs.hpp"

#include <utility>

#include "quintavel/pdf/pdf.hpp"
#include "quintavel/tools/pdf_pictures.hpp"

namespace quintavel::editors {

// Counts pages and renders page pictures in background jobs, answering with values or display
// texts. Page counts come as one result per file, in the order of the paths, and a failed file
// does not end the loop. Thumbnails arrive together in one answer, while single pages go through a
// cache that starts a render when a page is first asked for and polls the same slot afterwards.
PageCountsMessage page_counts_job(const std::vector<std::filesystem::path>& paths, std::stop_token stop) {
    PageCountsMessage counts;
    counts.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        // After a stop the remaining files get the cancelled text instead of being skipped, so the
        // answer still has an element for each path.
        if (stop.stop_requested()) {
            counts.emplace_back(std::unexpect, platform::core_error_text(platform::CoreError::cancelled()));
            continue;
        }
        auto sizes = pdf::pdf_page_sizes(path);
        if (sizes) {
            counts.emplace_back(sizes->size());
        } else {
            counts.emplace_back(std::unexpect, platform::core_error_text(sizes.error()));
        }
    }
    return counts;
}

PageCountsSlot start_page_counts_job(JobMode mode, std::vector<std::filesystem::path> paths) {
    // Taken before the paths are moved away; if the job as a whole fails, its text is repeated for
    // that many files.
    const std::size_t count = paths.size();
    return start_job<PageCountsMessage>(mode,
                                        [paths = std::move(paths)](std::stop_token stop) {
                                            return page_counts_job(paths, stop);
                                        },
                                        [count](const std::string& text) {
                                            return PageCountsMessage(count, PageCount(std::unexpect, text));
                                        });
}

ThumbnailsMessage page_thumbnails_job(const tools::Converters& converters, const std::filesystem::path& path,
                                      std::stop_token stop) {
    const StopFlag cancel(stop);
    auto pages = tools::render_pdf_pages(converters, path, THUMBNAIL_DPI, {}, cancel.flag());
    if (!pages) return std::unexpected(platform::core_error_text(pages.error()));
    return std::move(*pages);
}

// Without the converter that renders pages, no job is started and the caller gets no slot, which
// differs from a slot whose job failed.
std::optional<ThumbnailsSlot> start_page_thumbnails_job(JobMode mode, tools::Converters converters,
                                                        std::filesystem::path path) {
    if (!converters.gs) return std::nullopt;
    return start_text_job<std::vector<codec::RgbaPicture>>(
        mode, [converters = std::move(converters), path = std::move(path)](std::stop_token stop) {
            return page_thumbnails_job(converters, path, stop);
        });
}

// The page index counts as render_pdf_page expects it and is passed on unchecked, so a failure for
// a page comes back as text.
PageRenderMessage page_render_job(const tools::Converters& converters, const std::filesystem::path& path,
                                  std::size_t page_index, std::stop_token stop) {
    const StopFlag cancel(stop);
    auto page = tools::render_pdf_page(converters, path, page_index, PAGE_RENDER_DPI, cancel.flag());
    if (!page) return std::unexpected(platform::core_error_text(page.error()));
    return std::move(*page);
}

PageRenderSlot start_page_render_job(JobMode mode, tools::Converters converters, std::filesystem::path path,
                                     std::size_t page_index) {
    return start_text_job<codec::RgbaPicture>(
        mode, [converters = std::move(converters), path = std::move(path), page_index](std::stop_token stop) {
            return page_render_job(converters, path, page_index, stop);
        });
}

// The closure keeps its own converters and path, and each start copies them into the new job, so
// one cache can start renders for many pages.
PageRenderCache::PageRenderCache(tools::Converters converters, std::filesystem::path path, JobMode mode)
    : start_([converters = std::move(converters), path = std::move(path), mode](std::size_t page_index) {
          return start_page_render_job(mode, converters, path, page_index);
      }) {}

// Takes the function that starts a render, so the cache's bookkeeping works with any source of
// slots.
PageRenderCache::PageRenderCache(Starter start) : start_(std::move(start)) {}

// Meant to be called again and again for the page on view. The slot stays in the map, so going
// back to a page reuses its picture, and a failed render is polled again but not restarted.
const PageRenderMessage* PageRenderCache::page(std::size_t page_index) {
    auto found = pages_.find(page_index);
    if (found == pages_.end()) found = pages_.emplace(page_index, start_(page_index)).first;
    return poll_job_slot(found->second);
}

}  // namespace quintavel::editors
