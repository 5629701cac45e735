// run_edit: the input checks every edit shares, then the edit's body.
#include <algorithm>
#include <array>
#include <concepts>
#include <system_error>
#include <variant>

#include "bodies.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

namespace {

// The picture edits: the rows that take pictures and nothing else.
bool takes_pictures(const EditCatalogueEntry& entry) {
    return entry.accepts.size() == 1 && entry.accepts.front() == platform::FileKind::Image;
}

// Checks the files against the row: their number, then each file's existence and kind in order.
std::optional<EditError> check_inputs(const EditCatalogueEntry& entry, Paths inputs) {
    const std::string name(entry.name);
    if (inputs.empty()) return EditError::invalid(name + " needs a file");
    if (entry.joins_files && inputs.size() == 1) return EditError::invalid(name + " needs two or more files");
    if (!entry.joins_files && inputs.size() > 1) return EditError::invalid(name + " takes one file at a time");

    for (const auto& input : inputs) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(input, ec)) {
            return EditError::invalid(platform::utf8_lossy(input.native()) + ": no such file");
        }
        const platform::FileKind kind = platform::file_kind(input);
        // A picture edit also takes a file of no listed kind (TGA, PCX, HEIC and the like): its
        // body reads it with the codec or else through FFmpeg, as the editors' previews do, and
        // fails with the codec's words when neither can.
        const bool unlisted_picture = kind == platform::FileKind::Other && takes_pictures(entry);
        if (std::find(entry.accepts.begin(), entry.accepts.end(), kind) == entry.accepts.end() && !unlisted_picture) {
            return EditError::invalid(name + " does not take " + platform::utf8_lossy(input.filename().native()));
        }
    }
    return std::nullopt;
}

template <class T, class... Ts>
concept OneOf = (std::same_as<T, Ts> || ...);

// The parameters of the video and sound edits, all run by the one runner of FFmpeg jobs.
template <class T>
concept AvParams = OneOf<T, VideoTrim, VideoCrop, VideoSpeed, VideoSplit, VideoFrames, VideoJoin, VideoRedact,
                         VideoResize, VideoMute, VideoSubtitles, AudioTrim, AudioNormalize, AudioBleep,
                         AudioChannels, AudioVisualize, AudioFade, AudioBitrate>;

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

EditResult<Path> run_body(const Edit& edit, Paths inputs, const Path& out, const EditEnv& env,
                          const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                          std::vector<std::string>& warnings) {
    const Path& first = inputs.front();
    const tools::Converters& conv = env.converters;
    return std::visit(
        Overloaded{
            [&](const PdfPages& p) { return run_pdf_pages(p, first, out); },
            [&](const PdfSplit& p) { return run_pdf_split(p, first, out, cancel); },
            [&](const PdfMerge& p) { return run_pdf_merge(p, inputs, out, cancel); },
            [&](const PdfRedact& p) { return run_pdf_redact(p, first, out, conv, cancel); },
            [&](const ImageCrop& p) { return run_image_crop(p, first, out, conv); },
            [&](const ImageAdjust& p) { return run_image_adjust(p, first, out, conv); },
            [&](const ImageFrame& p) { return run_image_frame(p, first, out, conv); },
            [&](const ImageCollage& p) { return run_image_collage(p, inputs, out, conv); },
            [&](const ImageRedact& p) { return run_image_redact(p, first, out, conv); },
            [&](const ImageAnnotate& p) { return run_image_annotate(p, first, out, conv, env.fonts); },
            [&](const ImageResize& p) { return run_image_resize(p, first, out, conv); },
            [&](const MetadataChange& p) { return run_metadata_change(p, first, out, conv); },
            [&](const Compress& p) { return run_compress(p, first, out, conv, cancel, progress, warnings); },
            [&](const StripMetadata& p) { return run_strip_metadata(p, first, out, conv); },
            [&](const AvParams auto&) { return run_av_edit(edit, inputs, out, conv, cancel, progress); },
        },
        edit);
}

}  // namespace

EditResult<std::vector<std::filesystem::path>> run_edit(const Edit& edit, std::span<const std::filesystem::path> inputs,
                                                        const std::filesystem::path& output_dir, const EditEnv& env,
                                                        const platform::CancelFlag& cancel,
                                                        const platform::ProgressFn& progress,
                                                        std::vector<std::string>* warnings) {
    const EditCatalogueEntry& entry = catalogue_entry(edit);
    if (auto error = check_inputs(entry, inputs)) return std::unexpected(std::move(*error));
    if (entry.needs && !tools::tool_path(env.converters, *entry.needs)) {
        return std::unexpected(EditError::missing_program(platform::tool_display_name(*entry.needs)));
    }
    if (cancel.is_cancelled()) return std::unexpected(EditError::cancelled());

    if (progress) progress(std::nullopt);
    std::vector<std::string> made_warnings;
    auto made = run_body(edit, inputs, output_dir, env, cancel, progress, made_warnings);
    if (!made) return std::unexpected(std::move(made.error()));
    if (cancel.is_cancelled()) {
        // A body that does not look at the flag ran to its end while the edit was being
        // cancelled: its result is not kept.
        const std::array<std::filesystem::path, 1> result{std::move(*made)};
        platform::remove_paths_quietly(result);
        return std::unexpected(EditError::cancelled());
    }
    if (progress) progress(1.0f);
    if (warnings != nullptr) {
        for (std::string& warning : made_warnings) warnings->push_back(std::move(warning));
    }
    return std::vector<std::filesystem::path>{std::move(*made)};
}

}  // namespace quintavel::ops
