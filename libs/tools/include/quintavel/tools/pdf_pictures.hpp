// Page pictures of PDFs through Ghostscript.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::tools {

// Ghostscript's arguments for page pictures: quiet batch run, -dSAFER, crop box, 24-bit PNG at
// `dpi`, anti-aliasing, output pattern WORK/p%05d.png ("%" of the folder doubled), the extra
// arguments, then the PDF path.
std::vector<std::string> page_picture_args(const std::filesystem::path& work_folder, std::uint32_t dpi,
                                           std::span<const std::string> extra, const std::filesystem::path& pdf);

// Renders the pages of the PDF with Ghostscript into a private work folder (made with mkdtemp in
// the temporary folder, removed before returning) and returns one picture per page file, in page
// order. Errors: ToolNotFound "Ghostscript" without Ghostscript (nothing is created); Io when the
// work folder cannot be made or Ghostscript cannot start; ToolFailed "Ghostscript" with the last
// line of its error output ("no pages" when it wrote none) when no page picture could be read;
// Cancelled once a set cancel flag has ended Ghostscript.
platform::CoreResult<std::vector<codec::RgbaPicture>> render_pdf_pages(const Converters& converters,
                                                             const std::filesystem::path& pdf, std::uint32_t dpi,
                                                             std::span<const std::string> extra = {},
                                                             const std::optional<platform::CancelFlag>& cancel = std::nullopt);
// One page (index from 0): render_pdf_pages limited by -dFirstPage and -dLastPage.
platform::CoreResult<codec::RgbaPicture> render_pdf_page(const Converters& converters, const std::filesystem::path& pdf,
                                               std::size_t page_index, std::uint32_t dpi,
                                               const std::optional<platform::CancelFlag>& cancel = std::nullopt);
// A picture file decoded to 8-bit RGBA; none when it does not decode.
std::optional<codec::RgbaPicture> decode_picture_file(const std::filesystem::path& path);

}  // namespace quintavel::tools
