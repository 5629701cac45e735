// The `compress` edit: its parameters checked and turned into the engine's options, the program
// the file's kind needs, then the engine's compression.
#include <cmath>
#include <system_error>

#include "bodies.hpp"
#include "quintavel/engine/compress.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/ops/compress_target.hpp"
#include "quintavel/ops/param_table.hpp"

namespace quintavel::ops {

namespace {

// Lower bound shared by `max_side` and `video_height`. The refusal texts below spell the number 16
// out, so they have to change together with it.
constexpr std::uint32_t SMALLEST_SIDE = 16;

}  // namespace

// The parameters are checked in a fixed order and the first refusal is returned.
// `compress_over_target` calls this too, to learn whether a valid target was asked for, so it must
// stay free of file access and side effects.
EditResult<engine::CompressOptions> compress_options(const Compress& params) {
    engine::CompressOptions options;
    if (params.target_percent) {
        if (params.target_mb) return std::unexpected(param_error("target_mb", "give `target_percent` or `target_mb`, not both"));
        const double percent = *params.target_percent;
        // The limits come from the parameter table, and the refusal text is built from the same
        // pair, so check and message cannot drift apart.
        constexpr ParamRange shares = *param_range(&Compress::target_percent);
        if (!in_range(percent, shares))
            return std::unexpected(param_error("target_percent", tools::decimal_text(percent) + ": use " +
                                                                     whole_text(shares.low) + " to " +
                                                                     whole_text(shares.high)));
        options.target = {engine::CompressTarget::Kind::Percent, percent};
    } else if (params.target_mb) {
        const double megabytes = *params.target_mb;
        // `isfinite` stops infinity, which would pass the comparison. Zero and negative sizes fail
        // the second test.
        if (!std::isfinite(megabytes) || !(megabytes > 0))
            return std::unexpected(param_error("target_mb", tools::decimal_text(megabytes) + ": must be more than 0"));
        options.target = {engine::CompressTarget::Kind::Megabytes, megabytes};
    }
    if (params.max_side) {
        if (params.half) return std::unexpected(param_error("half", "give `max_side` or `half`, not both"));
        if (*params.max_side < SMALLEST_SIDE)
            return std::unexpected(param_error("max_side", std::to_string(*params.max_side) + ": use 16 pixels or more"));
        options.max_side = *params.max_side;
    } else {
        // `half` travels in the same field as the value 1, and 0 stands for neither parameter
        // given. An explicit `max_side` is at least 16 by now, so it cannot be mistaken for
        // either.
        options.max_side = params.half ? 1 : 0;
    }
    if (params.video_height) {
        if (*params.video_height < SMALLEST_SIDE)
            return std::unexpected(
                param_error("video_height", std::to_string(*params.video_height) + ": use 16 pixels or more"));
        // Clearing the lowest bit rounds down to an even height: 721 becomes 720. The smallest
        // accepted value is even, so the result never drops below 16.
        options.video_height = *params.video_height & ~std::uint32_t{1};
    }
    options.strong = params.strong;
    return options;
}

EditResult<Path> run_compress(const Compress& params, const Path& input, const Path& output_dir,
                              const tools::Converters& converters, const platform::CancelFlag& cancel,
                              const platform::ProgressFn& progress, std::vector<std::string>& warnings) {
    auto options = compress_options(params);
    if (!options) return std::unexpected(std::move(options.error()));

    const platform::FileKind kind = platform::file_kind(input);
    std::optional<platform::ToolKind> needs;
    // Kinds other than video, audio and PDF leave `needs` empty and skip the program check, so
    // they go on to the engine without one.
    if (kind == platform::FileKind::Video || kind == platform::FileKind::Audio) needs = platform::ToolKind::Ffmpeg;
    if (kind == platform::FileKind::Pdf) needs = platform::ToolKind::Ghostscript;
    if (needs && !tools::tool_path(converters, *needs))
        return std::unexpected(EditError::missing_program(platform::tool_display_name(*needs)));

    std::error_code ec;
    // The error-code overload reports an unreadable input as a failed edit instead of throwing.
    const auto bytes = std::filesystem::file_size(input, ec);
    if (ec) return std::unexpected(EditError::failed(ec.message()));

    // A probe that fails leaves the engine without facts; it does not stop the compression.
    std::optional<tools::MediaInfo> info;
    // An empty `needs` compares unequal to any tool, so the probe runs just for video and audio.
    if (needs == platform::ToolKind::Ffmpeg) {
        if (auto probed = tools::probe_media(converters, input)) info = std::move(*probed);
    }

    auto made = engine::compress_file(converters, input, output_dir, static_cast<std::uint64_t>(bytes), info, *options,
                                    cancel, progress);
    if (!made) return std::unexpected(edit_error_from_core(std::move(made.error())));
    // Warnings are appended, so what the caller already collected stays. A failed compression
    // returns above and adds none.
    for (std::string& warning : made->warnings) warnings.push_back(std::move(warning));
    return std::move(made->path);
}

}  // namespace quintavel::ops
