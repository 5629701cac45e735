// PDF redaction: every page with areas becomes a picture of itself with the areas painted over
// (Ghostscript renders it), so nothing under them can be selected, searched or recovered; the
// document keeps only its page tree (no outline, names, forms, metadata or information).
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <system_error>

#include "bodies.hpp"
#include "quintavel/tools/pdf_pictures.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/ops/pages.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/ops/param_table.hpp"
#include "text_util.hpp"

namespace quintavel::ops {

namespace {

namespace fs = std::filesystem;
using AreasByPage = std::map<std::size_t, std::vector<PageArea>>;

// Goes between the input's stem and the extension when the result is published, so the input keeps
// its name.
constexpr std::string_view REDACTED_SUFFIX = " (redacted)";

// The shown size of every page and the paint, for the writing.
struct RedactJob {
    // Indexed by page from 0 and holding an entry for each page, not only those with areas.
    // redact_pdf_document tests an index against it before replace_page reads it.
    std::vector<pdf::PdfPageSize> sizes;
    // Red, green and blue without alpha: run_pdf_redact refuses a color whose alpha is below 255.
    std::array<std::uint8_t, 3> paint{};
    // run_pdf_redact sets this from the checked parameter. At 200 dots per inch a page 612 points
    // wide gives about 612 / 72 * 200 = 1700 pixels.
    std::uint32_t dpi = 200;
};

platform::CoreError ghostscript_failed(std::string message) {
    return platform::CoreError::tool_failed(std::string(platform::tool_display_name(platform::ToolKind::Ghostscript)),
                                        std::move(message));
}

// The last line of a program's error output, without its line end; none when there is none.
std::optional<std::string> last_line(std::string_view text) {
    // Only empty input gives none. A lone line end gives an empty string, which is why render_page
    // also tests the reason for being empty.
    if (text.empty()) return std::nullopt;
    // Takes off one line end, so "a\nb\n" yields "b", while "a\n\n" yields an empty line.
    if (text.back() == '\n') text.remove_suffix(1);
    const std::size_t start = text.rfind('\n');
    std::string_view line = start == std::string_view::npos ? text : text.substr(start + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return platform::utf8_lossy(line);
}

// Removes the work folder and what is in it when it goes out of scope.
struct WorkFolder {
    fs::path path;
    ~WorkFolder() {
        // The error code form keeps remove_all from reporting a failure by exception, which must
        // not leave a destructor. What cannot be removed stays without a message.
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Page `index` (from 0) of the PDF as a picture at `dpi`, rendered by Ghostscript into a folder of
// its own (mkdtemp: 0700, a new name). A run that ends with an error status is a failure even when
// it left a picture behind: a page drawn only in part must not pass as the whole page.
platform::CoreResult<codec::RgbaPicture> render_page(const tools::Converters& converters, const fs::path& pdf,
                                                 std::size_t index, std::uint32_t dpi) {
    if (!converters.gs)
        return std::unexpected(platform::CoreError::tool_not_found(std::string(platform::tool_display_name(platform::ToolKind::Ghostscript))));
    auto program = platform::absolute_path(*converters.gs);
    if (!program) return std::unexpected(program.error());

    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    auto made = platform::make_work_folder(base, "thumbs");
    if (!made) return std::unexpected(made.error());
    WorkFolder work{std::move(*made)};
    // Paths that are not valid UTF-8 reach Ghostscript through stand-ins.
    tools::GhostscriptPaths stand_ins;
    // The handed paths are for Ghostscript's arguments only; the pictures are read back through
    // `work.path`. `stand_ins` has to live until the run has ended.
    auto handed_pdf = stand_ins.input(pdf);
    if (!handed_pdf) return std::unexpected(handed_pdf.error());
    auto handed_work = stand_ins.folder(work.path);
    if (!handed_work) return std::unexpected(handed_work.error());

    // Ghostscript counts pages from 1, so index 0 becomes page 1. The same number as first and
    // last page limits the run to that page.
    const std::string page = std::to_string(index + 1);
    const std::vector<std::string> extra = {"-dFirstPage=" + page, "-dLastPage=" + page};
    auto ran = platform::run_to_end(
        platform::tool_command(*program, tools::page_picture_args(*handed_work, dpi, extra, *handed_pdf)));
    // This covers a program that could not be run. One that ran and ended badly is handled below,
    // by its status.
    if (!ran) return std::unexpected(platform::CoreError::io(ran.error()));

    std::vector<fs::path> files;
    // A listing error ends the loop with the files found so far. If none of them decodes, the
    // function reports a failure further down.
    for (fs::directory_iterator it(work.path, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    // Directory order is unspecified; sorting makes the choice of the first readable picture
    // repeatable.
    std::sort(files.begin(), files.end());
    std::optional<codec::RgbaPicture> picture;
    for (const fs::path& file : files) {
        if ((picture = tools::decode_picture_file(file))) break;
    }
    // The reason is the last line of error output if it has text, otherwise the exit status,
    // otherwise the signal number.
    if (!ran->status.success()) {
        std::string reason = last_line(ran->stderr_bytes).value_or("");
        if (reason.empty()) {
            reason = ran->status.code() ? "ended with status " + std::to_string(*ran->status.code())
                                        : "ended by signal " + std::to_string(ran->status.signal().value_or(0));
        }
        return std::unexpected(ghostscript_failed(std::move(reason)));
    }
    // A run can succeed and still leave no picture that decodes; that must be a failure too, since
    // the caller has nothing to put on the page.
    if (!picture) return std::unexpected(ghostscript_failed(last_line(ran->stderr_bytes).value_or("no pages")));
    return std::move(*picture);
}

// Paints the page's areas (points from the top left of the shown page) into the picture and
// returns its RGB rows.
std::string painted_rgb(codec::RgbaPicture& picture, const std::vector<PageArea>& areas, float shown_w, float shown_h,
                        const std::array<std::uint8_t, 3>& paint) {
    // Pixels per point, taken from the real picture size and not from the dpi, so rounding in the
    // rendered size does not shift the areas. A 612 x 792 page rendered as 1700 x 2200 gives about
    // 2.78 both ways.
    const double sx = static_cast<double>(picture.width) / shown_w;
    const double sy = static_cast<double>(picture.height) / shown_h;
    auto clamp_u32 = [](double v) {
        // Converting a double outside the target's range to an integer is undefined behavior, so
        // the value is limited first.
        return static_cast<std::uint64_t>(std::clamp(v, 0.0, 4294967295.0));
    };
    for (const PageArea& area : areas) {
        // Starts round down and ends round up, so a pixel touched only in part is painted too. At
        // 2.78 pixels per point, y = 10 and h = 20 give 27.8 to 83.3, hence rows 27 to 83. The
        // ends stop at the picture's edge because run_pdf_redact lets an area pass the page by
        // half a point.
        const std::uint64_t r0 = clamp_u32(std::floor(sy * area.y));
        const std::uint64_t r1 = std::min<std::uint64_t>(clamp_u32(std::ceil(sy * (area.y + area.h))), picture.height);
        const std::uint64_t c0 = clamp_u32(std::floor(sx * area.x));
        const std::uint64_t c1 = std::min<std::uint64_t>(clamp_u32(std::ceil(sx * (area.x + area.w))), picture.width);
        for (std::uint64_t r = r0; r < r1; ++r)
            for (std::uint64_t c = c0; c < c1; ++c) {
                // Rows and columns are 64-bit, so the offset is computed without 32-bit overflow;
                // each pixel takes four bytes.
                std::uint8_t* p = &picture.pixels[(r * picture.width + c) * 4];
                p[0] = paint[0], p[1] = paint[1], p[2] = paint[2], p[3] = 255;
            }
    }
    // Built after the painting, with three bytes per pixel and no alpha, so the original colors of
    // painted pixels do not reach the result.
    std::string rgb(std::size_t{picture.width} * picture.height * 3, '\0');
    for (std::size_t i = 0, j = 0; i < picture.pixels.size(); i += 4, j += 3) {
        rgb[j] = static_cast<char>(picture.pixels[i]);
        rgb[j + 1] = static_cast<char>(picture.pixels[i + 1]);
        rgb[j + 2] = static_cast<char>(picture.pixels[i + 2]);
    }
    // Frees the RGBA pixels before the caller compresses the rows. It also clears the width and
    // height, so the caller must have read them beforehand.
    picture = codec::RgbaPicture{};
    return rgb;
}

std::optional<std::string> deflate_best(std::string_view data) {
    // compressBound gives the largest size the result can have, so the buffer suffices. `size`
    // holds the capacity going in and the real length coming out, which the resize below uses.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

// The rectangle starts at 0 0, which lets the picture be placed without an offset.
QPDFObjectHandle box(float w, float h) {
    return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
        QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newReal(shortest_decimal(w)),
        QPDFObjectHandle::newReal(shortest_decimal(h))});
}

std::string page_failure(std::size_t index, std::string_view text) {
    return "page " + std::to_string(index + 1) + ": " + std::string(text);
}

// Replaces page `index` by a page that shows only the painted picture.
platform::CoreResult<void> replace_page(QPDF& pdf, QPDFObjectHandle page, std::size_t index, const RedactJob& job,
                                    const std::vector<PageArea>& areas, const fs::path& input,
                                    const tools::Converters& converters, const platform::CancelFlag& cancel) {
    const float shown_w = job.sizes[index].width, shown_h = job.sizes[index].height;
    QPDFObjectHandle parent;
    // qpdf reports trouble by exception. Catching it here adds the page number; exceptions from
    // the later steps are caught in redact_pdf_document, which names only the document.
    try {
        if (!page.isDictionary()) return std::unexpected(platform::own_failure(page_failure(index, "the page is not a dictionary")));
        parent = page.getKey("/Parent");
        if (!parent.isDictionary()) return std::unexpected(platform::own_failure(page_failure(index, "the page has no parent")));
    } catch (const std::exception& e) {
        return std::unexpected(platform::own_failure(page_failure(index, e.what())));
    }
    // Tested once per page, before the slow rendering. A rendering already under way is not
    // stopped by this test.
    if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());

    // Ghostscript reads the input file on disk, not the document being changed in memory, so pages
    // replaced earlier have no effect on this one.
    auto picture = render_page(converters, input, index, job.dpi);
    if (!picture) return std::unexpected(picture.error());
    // Must come before painted_rgb, which empties the picture.
    const std::uint32_t pw = picture->width, ph = picture->height;
    const std::string rgb = painted_rgb(*picture, areas, shown_w, shown_h, job.paint);
    auto packed = deflate_best(rgb);
    if (!packed) return std::unexpected(platform::own_failure(page_failure(index, "the picture could not be compressed")));

    QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf);
    // The data is already compressed, so the filter is only named here; null means it has no
    // decode parameters.
    image.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    QPDFObjectHandle image_dict = image.getDict();
    image_dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    image_dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    // Width, height, color space and bit depth must match the rows from painted_rgb: width *
    // height * 3 bytes once unpacked.
    image_dict.replaceKey("/Width", QPDFObjectHandle::newInteger(pw));
    image_dict.replaceKey("/Height", QPDFObjectHandle::newInteger(ph));
    image_dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    image_dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    // PDF draws an image into a square of 1 x 1, so the matrix stretches it to the whole page. For
    // a 612 x 792 page it is 612 0 0 792 0 0.
    const std::string content_text =
        "q " + shortest_decimal(shown_w) + " 0 0 " + shortest_decimal(shown_h) + " 0 0 cm /Picture Do Q";
    QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf, content_text);

    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Picture", image);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);

    // Built from nothing instead of editing the old dictionary, so old contents, annotations and
    // other page entries are not carried over.
    QPDFObjectHandle fresh = QPDFObjectHandle::newDictionary();
    fresh.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    fresh.replaceKey("/Parent", parent);
    fresh.replaceKey("/MediaBox", box(shown_w, shown_h));
    fresh.replaceKey("/CropBox", box(shown_w, shown_h));
    // Page boxes and rotation can be inherited from the parent, so all are set on the page itself.
    // The picture already shows the page as turned, and an inherited rotation would turn it again.
    fresh.replaceKey("/Rotate", QPDFObjectHandle::newInteger(0));
    fresh.replaceKey("/Contents", content);
    fresh.replaceKey("/Resources", resources);
    // Keeps the old object number, so the page tree's reference now leads to the new page. The
    // tree and the page order stay as they were, and later indexes remain valid.
    pdf.replaceObject(page.getObjGen(), fresh);
    return {};
}

// The catalogue keeps only the page tree; the information dictionary and encryption go.
platform::CoreResult<void> strip_document_level(QPDF& pdf, const fs::path& input) {
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle root = trailer.getKey("/Root");
    // Tested before anything is replaced, since the new catalog takes over this page tree.
    if (!root.isDictionary() || !root.getKey("/Pages").isDictionary())
        return std::unexpected(platform::own_failure(input.string() + ": the catalog or its page tree cannot be read"));
    QPDFObjectHandle catalog = QPDFObjectHandle::newDictionary();
    catalog.replaceKey("/Type", QPDFObjectHandle::newName("/Catalog"));
    catalog.replaceKey("/Pages", root.getKey("/Pages"));
    // The trailer must refer to the catalog as an indirect object. What only the old catalog led
    // to can no longer be reached from the trailer.
    trailer.replaceKey("/Root", pdf.makeIndirectObject(catalog));
    trailer.removeKey("/Info");
    trailer.removeKey("/Encrypt");
    pdf::deflate_plain_streams(pdf);
    return {};
}

platform::CoreResult<fs::path> redact_pdf_document(const fs::path& input, const fs::path& output_dir,
                                               const AreasByPage& areas, const RedactJob& job,
                                               const tools::Converters& converters, const platform::CancelFlag& cancel) {
    // This path goes to Ghostscript; the path as given serves for opening, for messages and for
    // the output name.
    auto source = platform::absolute_path(input);
    if (!source) return std::unexpected(source.error());
    platform::TempPaths temps;
    auto temp = platform::create_temp_file_in(output_dir, "pdf");
    if (!temp) return std::unexpected(temp.error());
    temps.push(*temp);

    auto document = pdf::open_pdf(input);
    if (!document) return std::unexpected(document.error());
    QPDF& pdf = document->qpdf();
    try {
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        // The map is ordered, so pages are handled from first to last, and pages without areas are
        // not rendered.
        for (const auto& [index, page_areas] : areas) {
            // The page list and the sizes come from separate readings of the file, so the index is
            // tested against both.
            if (index >= pages.size() || index >= job.sizes.size())
                return std::unexpected(platform::own_failure("no page " + std::to_string(index + 1)));
            auto replaced = replace_page(pdf, pages[index], index, job, page_areas, *source, converters, cancel);
            if (!replaced) return std::unexpected(replaced.error());
        }
        if (auto stripped = strip_document_level(pdf, input); !stripped) return std::unexpected(stripped.error());
    } catch (const std::exception& e) {
        return std::unexpected(platform::own_failure(input.string() + ": " + e.what()));
    }
    // Reached only when each listed page was replaced and the document stripped; an earlier
    // failure returns before anything is saved or published.
    auto saved = pdf::save_pdf(*document, *temp);
    if (!saved) return std::unexpected(saved.error());
    auto published = platform::publish_unique_file(*temp, output_dir, platform::output_stem(input), REDACTED_SUFFIX, "pdf");
    if (!published) return std::unexpected(published.error());
    // Only after publishing does `temps` give up the file; on the failure paths above it still
    // holds it.
    temps.release(*temp);
    return *published;
}

}  // namespace

EditResult<Path> run_pdf_redact(const PdfRedact& params, const Path& input, const Path& output_dir,
                                const tools::Converters& converters, const platform::CancelFlag& cancel) {
    // Read first because the page lists need the page count and each area is tested against the
    // size of its page.
    auto sizes = pdf::pdf_page_sizes(input);
    if (!sizes) return std::unexpected(edit_error_from_core(sizes.error()));
    const std::uint64_t count = sizes->size();
    if (params.areas.empty()) return std::unexpected(param_error("areas", "give at least one area"));
    // Evaluated at compile time, so a `dpi` field without a range would not build.
    constexpr ParamRange densities = *param_range(&PdfRedact::dpi);
    if (!in_range(params.dpi, densities))
        return std::unexpected(param_error(
            "dpi", std::to_string(params.dpi) + ": use " + whole_text(densities.low) + " to " + whole_text(densities.high)));
    auto color = parse_color("color", params.color);
    if (!color) return std::unexpected(color.error());
    if (color->a < 255)
        return std::unexpected(param_error("color", "must not be see-through: what is under it would still show"));

    // An area naming several pages is copied to each of them, so each page is rendered once
    // however many areas it has.
    AreasByPage by_page;
    for (const PageArea& area : params.areas) {
        std::vector<std::uint64_t> pages;
        // A blank page list means the whole document.
        if (detail::trim_white(area.pages).empty()) {
            for (std::uint64_t p = 0; p < count; ++p) pages.push_back(p);
        } else {
            auto list = parse_page_list("areas", area.pages, count, false);
            if (!list) return std::unexpected(list.error());
            // Page numbers from the list count from 0 here, as the index into the sizes shows;
            // only messages add 1.
            for (const PageTurn& entry : *list) pages.push_back(entry.page);
        }
        for (std::uint64_t page : pages) {
            const double w = (*sizes)[page].width, h = (*sizes)[page].height;
            // Written as a negated "all is well" so that NaN, which fails each comparison, is
            // refused. Half a point of slack allows for rounding: on a 612 point wide page, x + w
            // may reach 612.5.
            if (!(area.x >= 0 && area.y >= 0 && area.w > 0 && area.h > 0 && area.x + area.w <= w + 0.5 &&
                  area.y + area.h <= h + 0.5)) {
                return std::unexpected(param_error(
                    "areas", shortest_decimal(area.x) + "," + shortest_decimal(area.y) + "," + shortest_decimal(area.w) +
                                 "," + shortest_decimal(area.h) + " must fit on page " + std::to_string(page + 1) + " (" +
                                 shortest_decimal((*sizes)[page].width) + " x " + shortest_decimal((*sizes)[page].height) + ")"));
            }
            by_page[static_cast<std::size_t>(page)].push_back(area);
        }
    }

    // Takes over the sizes, so `sizes` must not be read after this line.
    RedactJob job{std::move(*sizes), {color->r, color->g, color->b}, params.dpi};
    auto made = redact_pdf_document(input, output_dir, by_page, job, converters, cancel);
    if (!made) return std::unexpected(edit_error_from_core(made.error()));
    return *made;
}

}  // namespace quintavel::ops
