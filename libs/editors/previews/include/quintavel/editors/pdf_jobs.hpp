// The PDF editors' page jobs besides the page sizes: the page counts of the merge list, the
// thumbnails of every page (only with Ghostscript), one page at reading size, and the redaction
// editor's cache that renders each page it shows once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// Resolutions of the page thumbnails and of a page shown for redaction, in dots per inch.
inline constexpr std::uint32_t THUMBNAIL_DPI = 30;
inline constexpr std::uint32_t PAGE_RENDER_DPI = 110;

// One document's page count, or the text of why it cannot be read.
using PageCount = std::expected<std::size_t, std::string>;
using PageCountsMessage = std::vector<PageCount>;
using PageCountsSlot = JobSlot<PageCountsMessage>;

// One entry per document, in order; a failing document does not stop the others, a stop does
// (the documents left are not read).
PageCountsMessage page_counts_job(const std::vector<std::filesystem::path>& paths, std::stop_token stop = {});
PageCountsSlot start_page_counts_job(JobMode mode, std::vector<std::filesystem::path> paths);

using ThumbnailsMessage = std::expected<std::vector<codec::RgbaPicture>, std::string>;
using ThumbnailsSlot = JobSlot<ThumbnailsMessage>;

// Every page at THUMBNAIL_DPI in one Ghostscript run (ended by a stop), or the error text.
ThumbnailsMessage page_thumbnails_job(const tools::Converters& converters, const std::filesystem::path& path,
                                      std::stop_token stop = {});
// Starts the thumbnails only when the converters hold Ghostscript; none (there are no
// thumbnails, and nothing was started) without it.
std::optional<ThumbnailsSlot> start_page_thumbnails_job(JobMode mode, tools::Converters converters,
                                                        std::filesystem::path path);

using PageRenderMessage = std::expected<codec::RgbaPicture, std::string>;
using PageRenderSlot = JobSlot<PageRenderMessage>;

// The page (index from 0) at PAGE_RENDER_DPI (Ghostscript ended by a stop), or the error text.
PageRenderMessage page_render_job(const tools::Converters& converters, const std::filesystem::path& path,
                                  std::size_t page_index, std::stop_token stop = {});
PageRenderSlot start_page_render_job(JobMode mode, tools::Converters converters, std::filesystem::path path,
                                     std::size_t page_index);

// The redaction editor's rendered pages: a page's job starts the first time it is asked for, and
// its entry stays for the editor's lifetime, so each page is rendered at most once.
class PageRenderCache {
public:
    // How a page's render starts; `start_page_render_job` in the mode unless a test says otherwise.
    using Starter = std::function<PageRenderSlot(std::size_t page_index)>;

    PageRenderCache(tools::Converters converters, std::filesystem::path path, JobMode mode = JobMode::Threads);
    explicit PageRenderCache(Starter start);

    // The page's outcome once it has arrived (the page picture or the error text), else null
    // while its render runs (or ended without answering). Starts the render on first sight.
    const PageRenderMessage* page(std::size_t page_index);
    // Pages asked for so far.
    std::size_t size() const { return pages_.size(); }

private:
    Starter start_;
    std::map<std::size_t, PageRenderSlot> pages_;
};

}  // namespace quintavel::editors
