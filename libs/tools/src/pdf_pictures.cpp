// Pictures of PDF pages, rendered by Ghostscript into a private work folder and read back.
#include <stdlib.h>

#include <algorithm>
#include <system_error>

#include "quintavel/tools/pdf_pictures.hpp"
#include "cancellable_run.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/tools/runner.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;

namespace {

// The kind word of the work folder's name.
constexpr std::string_view WORK_FOLDER_KIND = "thumbs";
// Ghostscript's name for page n of the run.
constexpr std::string_view PAGE_PATTERN = "p%05d.png";

// A new folder only this process can enter (0700), under a name nobody could have prepared.
platform::CoreResult<fs::path> make_pages_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    return platform::make_work_folder(base, WORK_FOLDER_KIND);
}

// The last line of a program's error output: lines end at line feeds (a final one opens no new
// line), each without its line feed or carriage return and line feed; none when there is no line.
std::optional<std::string> last_line(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.back() == '\n') text.remove_suffix(1);
    const std::size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return platform::utf8_lossy(line);
}

}  // namespace

std::vector<std::string> page_picture_args(const fs::path& work_folder, std::uint32_t dpi,
                                           std::span<const std::string> extra, const fs::path& pdf) {
    std::vector<std::string> args = {
        "-q",
        "-dNOPAUSE",
        "-dBATCH",
        "-dSAFER",
        "-dUseCropBox",
        "-sDEVICE=png16m",
        "-r" + std::to_string(dpi),
        "-dTextAlphaBits=4",
        "-dGraphicsAlphaBits=4",
        "-sOutputFile=" + escape_percent_path(work_folder) + "/" + std::string(PAGE_PATTERN),
    };
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(pdf.native());
    return args;
}

std::optional<codec::RgbaPicture> decode_picture_file(const fs::path& path) {
    auto decoded = codec::decode_picture(path);
    if (!decoded) return std::nullopt;
    return codec::to_rgba8(decoded->picture);
}

platform::CoreResult<std::vector<codec::RgbaPicture>> render_pdf_pages(const Converters& converters, const fs::path& pdf,
                                                             std::uint32_t dpi, std::span<const std::string> extra,
                                                             const std::optional<platform::CancelFlag>& cancel) {
    if (!converters.gs) return std::unexpected(platform::CoreError::tool_not_found(std::string(platform::tool_display_name(platform::ToolKind::Ghostscript))));
    // Ghostscript sees absolute paths only: a file named "-sOutputFile=x" stays a file.
    auto input = platform::absolute_path(pdf);
    if (!input) return std::unexpected(input.error());
    // Ghostscript reads a PDF it cannot decrypt as one without pages.
    if (auto unlocked = pdf::require_pdf_unlocked(pdf); !unlocked) return std::unexpected(unlocked.error());
    auto program = platform::absolute_path(*converters.gs);
    if (!program) return std::unexpected(program.error());

    // Paths that are not valid UTF-8 reach Ghostscript through stand-ins.
    GhostscriptPaths stand_ins;
    auto handed_input = stand_ins.input(*input);
    if (!handed_input) return std::unexpected(handed_input.error());
    auto work = make_pages_folder();
    if (!work) return std::unexpected(work.error());
    auto handed_work = stand_ins.folder(*work);
    if (!handed_work) {
        std::error_code ec;
        fs::remove_all(*work, ec);
        return std::unexpected(handed_work.error());
    }
    auto ran = run_cancellable(platform::tool_command(*program, page_picture_args(*handed_work, dpi, extra, *handed_input)), cancel);

    std::vector<fs::path> files;
    std::error_code ec;
    if (!ran && ran.error() == std::errc::operation_canceled) {
        fs::remove_all(*work, ec);
        return std::unexpected(platform::CoreError::cancelled());
    }
    for (fs::directory_iterator it(*work, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    std::vector<codec::RgbaPicture> pictures;
    for (const fs::path& file : files) {
        if (auto picture = decode_picture_file(file)) pictures.push_back(std::move(*picture));
    }
    fs::remove_all(*work, ec);

    if (!ran) return std::unexpected(platform::CoreError::io(ran.error()));
    if (!pictures.empty()) return pictures;
    return std::unexpected(platform::CoreError::tool_failed(std::string(platform::tool_display_name(platform::ToolKind::Ghostscript)),
                                                  last_line(ran->stderr_bytes).value_or("no pages")));
}

platform::CoreResult<codec::RgbaPicture> render_pdf_page(const Converters& converters, const fs::path& pdf,
                                               std::size_t page_index, std::uint32_t dpi,
                                               const std::optional<platform::CancelFlag>& cancel) {
    const std::string page = std::to_string(page_index + 1);
    const std::vector<std::string> extra = {"-dFirstPage=" + page, "-dLastPage=" + page};
    auto pictures = render_pdf_pages(converters, pdf, dpi, extra, cancel);
    if (!pictures) return std::unexpected(pictures.error());
    return std::move(pictures->front());
}

}  // namespace quintavel::tools
