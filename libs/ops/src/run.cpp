// run_edit: the input checks every edit shares, then the edit's body.
#include <algorithm>
#include <system_error>

#include "bodies.hpp"
#include "quintavel/core/runner.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

namespace {

// Checks the files against the row: their number, then each file's existence and kind in order.
std::optional<EditError> check_inputs(const EditCatalogueEntry& entry, Paths inputs) {
    const std::string name(entry.name);
    if (inputs.empty()) return EditError::invalid(name + " needs a file");
    if (entry.joins_files && inputs.size() == 1) return EditError::invalid(name + " needs two or more files");
    if (!entry.joins_files && inputs.size() > 1) return EditError::invalid(name + " takes one file at a time");

    for (const auto& input : inputs) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(input, ec)) {
            return EditError::invalid(core::utf8_lossy(input.native()) + ": no such file");
        }
        const core::FileKind kind = core::file_kind(input);
        if (std::find(entry.accepts.begin(), entry.accepts.end(), kind) == entry.accepts.end()) {
            return EditError::invalid(name + " does not take " + core::utf8_lossy(input.filename().native()));
        }
    }
    return std::nullopt;
}

EditResult<Path> run_body(const Edit& edit, Paths inputs, const Path& out, const EditEnv& env,
                          const core::CancelFlag& cancel, const core::ProgressFn& progress) {
    const Path& first = inputs.front();
    const core::Converters& conv = env.converters;
    switch (edit.index()) {
        case 0: return run_pdf_pages(std::get<0>(edit), first, out);
        case 1: return run_pdf_split(std::get<1>(edit), first, out);
        case 2: return run_pdf_merge(std::get<2>(edit), inputs, out);
        case 3: return run_pdf_redact(std::get<3>(edit), first, out, conv, cancel);
        case 21: return run_image_crop(std::get<21>(edit), first, out, conv);
        case 22: return run_image_adjust(std::get<22>(edit), first, out, conv);
        case 23: return run_image_frame(std::get<23>(edit), first, out, conv);
        case 24: return run_image_collage(std::get<24>(edit), inputs, out, conv);
        case 25: return run_image_redact(std::get<25>(edit), first, out, conv);
        case 26: return run_image_annotate(std::get<26>(edit), first, out, conv, env.fonts);
        case 27: return run_image_resize(std::get<27>(edit), first, out, conv);
        case 28: return run_metadata_change(std::get<28>(edit), first, out, conv);
        case 29: return run_compress(std::get<29>(edit), first, out, conv, cancel, progress);
        case 30: return run_strip_metadata(std::get<30>(edit), first, out, conv);
        default: return run_av_edit(edit, inputs, out, conv, cancel, progress);  // 4 to 20
    }
}

}  // namespace

EditResult<std::vector<std::filesystem::path>> run_edit(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                                        const std::filesystem::path& output_dir, const EditEnv& env,
                                                        const core::CancelFlag& cancel,
                                                        const core::ProgressFn& progress) {
    const EditCatalogueEntry& entry = catalogue_entry(edit);
    if (auto error = check_inputs(entry, inputs)) return std::unexpected(std::move(*error));
    if (entry.needs && !core::tool_path(env.converters, *entry.needs)) {
        return std::unexpected(EditError::missing_program(core::tool_display_name(*entry.needs)));
    }
    if (cancel.is_cancelled()) return std::unexpected(EditError::cancelled());

    if (progress) progress(std::nullopt);
    auto made = run_body(edit, inputs, output_dir, env, cancel, progress);
    if (!made) return std::unexpected(std::move(made.error()));
    if (progress) progress(1.0f);
    return std::vector<std::filesystem::path>{std::move(*made)};
}

}  // namespace quintavel::ops
