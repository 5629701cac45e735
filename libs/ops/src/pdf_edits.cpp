// The PDF edits that rearrange whole pages: organise (pdf_pages), split (pdf_split) and merge
// (pdf_merge). Each turns its parameters into page picks and lets the page assembly write the
// file; results are written under a hidden name and published to a free name at the end, so a
// failure leaves nothing in the output folder.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bodies.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/ops/pages.hpp"
#include "text_util.hpp"

namespace quintavel::ops {

namespace {

constexpr std::string_view ORGANIZED_SUFFIX = " (organized)";
constexpr std::string_view MERGED_SUFFIX = " (merged)";
constexpr std::string_view PARTS_SUFFIX = " (parts)";

EditError core_failure(platform::CoreError error) { return edit_error_from_core(std::move(error)); }

EditResult<std::uint64_t> page_count(const Path& input) {
    auto sizes = pdf::pdf_page_sizes(input);
    if (!sizes) return std::unexpected(core_failure(sizes.error()));
    return sizes->size();
}

// Source index 0 is fixed here, so these picks fit only a call with a single source file.
std::vector<pdf::PagePick> page_picks(const std::vector<PageTurn>& list) {
    std::vector<pdf::PagePick> picks;
    picks.reserve(list.size());
    for (const PageTurn& entry : list) picks.push_back(pdf::PagePick{0, static_cast<std::size_t>(entry.page), entry.turn});
    return picks;
}

// Assembles the picks into a hidden file of the output folder and publishes it as
// STEM+SUFFIX.pdf (or "... n.pdf").
EditResult<Path> write_result(Paths sources, const std::vector<pdf::PagePick>& picks, bool same_width,
                              const Path& output_dir, std::string_view suffix) {
    // The result is named after the first source, so `sources` must not be empty.
    const std::string stem = platform::output_stem(sources.front());
    platform::TempPaths temps;
    auto temp = platform::create_temp_file_in(output_dir, "pdf");
    if (!temp) return std::unexpected(core_failure(temp.error()));
    temps.push(*temp);
    if (auto made = pdf::assemble_pdf(sources, picks, same_width, *temp); !made)
        return std::unexpected(core_failure(made.error()));
    auto published = platform::publish_unique_file(*temp, output_dir, stem, suffix, "pdf");
    if (!published) return std::unexpected(core_failure(published.error()));
    // Comes after publishing; until then every early return leaves the hidden file in the care of
    // `temps`.
    temps.release(*temp);
    return *published;
}

// "A" for a part whose first and last page are the same, else "A-B" (1-based).
std::string part_label(const std::vector<std::uint64_t>& part) {
    // Reads both ends, so the part must not be empty. A backward range keeps its direction:
    // indexes 4 down to 1 give "5-2".
    std::string label = std::to_string(part.front() + 1);
    if (part.back() != part.front()) label += "-" + std::to_string(part.back() + 1);
    return label;
}

}  // namespace

// Builds the page list, removes, then rotates. All three parameters use the page numbers of the
// input file, not positions in the result, because each entry keeps its original page through
// every step.
EditResult<Path> run_pdf_pages(const PdfPages& params, const Path& input, const Path& output_dir) {
    auto count = page_count(input);
    if (!count) return std::unexpected(count.error());

    std::vector<PageTurn> list;
    // Blank `pages` means every page in its own order, which lets `remove` or `rotate` be used
    // alone.
    if (detail::trim_white(params.pages).empty()) {
        for (std::uint64_t page = 0; page < *count; ++page) list.push_back(PageTurn{page, 0});
    } else {
        auto parsed = parse_page_list("pages", params.pages, *count, true);
        if (!parsed) return std::unexpected(parsed.error());
        list = std::move(*parsed);
    }

    auto removed = parse_page_list("remove", params.remove, *count, false);
    if (!removed) return std::unexpected(removed.error());
    std::set<std::uint64_t> gone;
    for (const PageTurn& entry : *removed) gone.insert(entry.page);
    // Drops every copy of a removed page, even if `pages` lists it several times.
    std::erase_if(list, [&](const PageTurn& entry) { return gone.contains(entry.page); });

    auto items = parse_rotate_items(params.rotate, *count);
    if (!items) return std::unexpected(items.error());
    // These turns are added to those given with `@` in `pages`. An item naming a page that is not
    // in the list changes nothing and is no error.
    apply_rotate_items(list, *items);

    // Tested after all the texts are read, so a mistake in `rotate` is reported ahead of an empty
    // result.
    if (list.empty()) return std::unexpected(param_error("pages", "no page would be left"));
    const Path sources[] = {input};
    return write_result(sources, page_picks(list), params.same_width, output_dir, ORGANIZED_SUFFIX);
}

EditResult<Path> run_pdf_merge(const PdfMerge& params, Paths inputs, const Path& output_dir,
                               const platform::CancelFlag& cancel) {
    // Each input is read once, its pages copied into the result as the next one is read; the
    // hidden file is made once all of them have been read.
    const std::string stem = platform::output_stem(inputs.front());
    platform::TempPaths temps;
    // Filled by `output` when the merge asks for its file. The dereferences further down rely on a
    // successful merge having called it.
    std::optional<Path> temp;
    auto output = [&]() -> platform::CoreResult<Path> {
        auto made = platform::create_temp_file_in(output_dir, "pdf");
        if (!made) return std::unexpected(made.error());
        // Registered as soon as it exists, so a merge that fails later still has its file tracked.
        temps.push(*made);
        temp = *made;
        return *made;
    };
    if (auto made = pdf::merge_pdf_files(inputs, params.same_width, output, &cancel); !made)
        return std::unexpected(core_failure(made.error()));
    // Asked once more before publishing, so a cancel that arrives after the merge's own last look
    // at the flag still keeps the result from being published.
    if (cancel.is_cancelled()) return std::unexpected(EditError::cancelled());
    auto published = platform::publish_unique_file(*temp, output_dir, stem, MERGED_SUFFIX, "pdf");
    if (!published) return std::unexpected(core_failure(published.error()));
    temps.release(*temp);
    return *published;
}

// Decides the parts first, as lists of page indexes, then names them, then writes them all into
// one folder that is published as a whole. Parameter mistakes are found before the folder is
// created.
EditResult<Path> run_pdf_split(const PdfSplit& params, const Path& input, const Path& output_dir,
                               const platform::CancelFlag& cancel) {
    // The source is read once: its page count and every part come from the one open document.
    auto opened = pdf::open_pdf(input);
    if (!opened) return std::unexpected(core_failure(opened.error()));
    auto sizes = pdf::pdf_page_sizes(*opened);
    if (!sizes) return std::unexpected(core_failure(sizes.error()));
    const std::uint64_t count = sizes->size();

    std::vector<std::vector<std::uint64_t>> parts;
    const bool has_ranges = !detail::trim_white(params.ranges).empty();
    if (params.every) {
        if (has_ranges) return std::unexpected(param_error("every", "give `ranges` or `every`, not both"));
        // A step of 0 would leave `first` where it is, and the loop below would never end.
        if (*params.every == 0) return std::unexpected(param_error("every", "must be 1 or more"));
        for (std::uint64_t first = 0; first < count;) {
            // Comparing the pages left, rather than adding first, avoids overflow for a huge
            // `every`. Seven pages by 3 give the indexes 0 to 2, 3 to 5 and a shorter last part
            // with 6.
            const std::uint64_t last = count - first > *params.every ? first + *params.every : count;
            std::vector<std::uint64_t>& part = parts.emplace_back();
            for (std::uint64_t page = first; page < last; ++page) part.push_back(page);
            first = last;
        }
    } else if (has_ranges) {
        auto split = split_ranges(params.ranges, count);
        if (!split) return std::unexpected(split.error());
        parts = std::move(*split);
    } else {
        // With neither parameter, each page becomes its own part.
        for (std::uint64_t page = 0; page < count; ++page) parts.push_back({page});
    }

    std::vector<std::string> labels;
    for (const auto& part : parts) {
        std::string label = part_label(part);
        // Labels become file names, so two equal ones would claim the same file. "2" and "2-2"
        // share the label "2" and are refused as well. Only `ranges` can lead here, since the
        // other two ways never repeat a page.
        if (std::find(labels.begin(), labels.end(), label) != labels.end())
            return std::unexpected(param_error("ranges", "`" + label + "` is given twice: each range makes one part"));
        labels.push_back(std::move(label));
    }

    const std::string stem = platform::output_stem(input);
    platform::TempPaths temps;
    auto folder = pdf::create_parts_folder(output_dir, temps);
    if (!folder) return std::unexpected(core_failure(folder.error()));
    // `picks`, `files` and `labels` run parallel to `parts`: the same index means the same part in
    // all four.
    std::vector<std::vector<pdf::PagePick>> picks(parts.size());
    std::vector<Path> files;
    files.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        for (std::uint64_t page : parts[i]) picks[i].push_back(pdf::PagePick{0, static_cast<std::size_t>(page), 0});
        // With the stem "report", a part of pages 1 to 3 is written as "report 1-3.pdf".
        files.push_back(*folder / (stem + " " + labels[i] + ".pdf"));
    }
    if (auto made = pdf::assemble_pdf_parts(*opened, picks, files, false, &cancel); !made)
        return std::unexpected(core_failure(made.error()));
    // Last chance to stop before the folder is published under its final name.
    if (cancel.is_cancelled()) return std::unexpected(EditError::cancelled());
    // `temps` is handed on with the folder; unlike the single-file edits, there is no release call
    // here.
    auto published = pdf::publish_pdf_parts(*folder, output_dir, stem, PARTS_SUFFIX, temps);
    if (!published) return std::unexpected(core_failure(published.error()));
    return *published;
}

}  // namespace quintavel::ops
