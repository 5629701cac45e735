// Sound and video metadata through FFmpeg, beside the in-process readers and writers.
#include "quintavel/tools/media_metadata.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "quintavel/pdf/pdf_internal.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/text_scan.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/tools/runner.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;

namespace {

// Takes FFmpeg's description of the file, from the in-process listing or else from a run of the
// program, and parses it as text. A converter set without FFmpeg ends in an error even where the
// in-process listing could have answered.
platform::CoreResult<metadata::FileMetadata> read_media_source(const Converters& converters, const fs::path& path) {
    if (!converters.ffmpeg) return std::unexpected(platform::CoreError::tool_not_found("FFmpeg"));
    auto program = platform::absolute_path(*converters.ffmpeg);
    if (!program) return std::unexpected(program.error());
    auto input = platform::absolute_path(path);
    if (!input) return std::unexpected(input.error());
    std::string listing;
    if (auto in_process = media_listing_in_process(*input)) {
        listing = platform::utf8_lossy(*in_process);
    } else {
        // With an input and no output FFmpeg prints its listing to the error output and exits with
        // a failure status, so the status is not looked at here.
        platform::Command command = platform::tool_command(*program, {"-hide_banner", "-i", input->native()});
        command.search_path = false;
        auto run = platform::run_to_end(command);
        if (!run) return std::unexpected(platform::CoreError::io(run.error()));
        listing = platform::utf8_lossy(run->stderr_bytes);
    }
    metadata::FileMetadata metadata = metadata::parse_ffmpeg_metadata_listing(listing);
    // An unreadable file shows up here, as a listing with no streams.
    if (metadata.stream_count == 0) return std::unexpected(platform::own_failure(pdf::detail::shown_path(path) + ": not an audio or video file"));
    return metadata;
}

// The last line of the error output, trimmed; "failed" when there is no output at all.
std::string last_error_line(std::string_view error_output) {
    if (error_output.empty()) return "failed";
    std::vector<std::string_view> lines = platform::detail::text_lines(error_output);
    if (lines.empty()) return {};
    return std::string(platform::trim_unicode(lines.back()));
}

// Copies the streams of `input` unchanged into `output` and takes the tags and chapters from a
// text file handed to FFmpeg as a second input.
platform::CoreResult<void> write_media(const metadata::FileMetadata& metadata, const Converters& converters, const fs::path& input,
                             const fs::path& output) {
    if (!converters.ffmpeg) return std::unexpected(platform::CoreError::tool_not_found("FFmpeg"));
    auto program = platform::absolute_path(*converters.ffmpeg);
    if (!program) return std::unexpected(program.error());
    auto in = platform::absolute_path(input);
    if (!in) return std::unexpected(in.error());
    // An absolute path starts with "/", so FFmpeg cannot take an output named like "-x.mp4" for an
    // option.
    auto out = platform::absolute_path(output);
    if (!out) return std::unexpected(out.error());
    // The FFmpeg metadata file is a new hidden temporary beside the output, never a name a user's
    // file could have.
    auto meta_path = platform::create_temp_file_in(out->parent_path(), "txt");
    if (!meta_path) return std::unexpected(meta_path.error());
    platform::TempPaths temps;
    temps.push(*meta_path);
    if (auto written = platform::write_text_file(*meta_path, metadata::ffmetadata_text(metadata)); !written)
        return std::unexpected(written.error());
    // The order of the "-i" options numbers the inputs: 0 is the media file, 1 the metadata text.
    // "-map 0" keeps every stream, where FFmpeg would otherwise choose one per kind.
    std::vector<std::string> args = {"-v", "error", "-y", "-i", in->native(), "-f", "ffmetadata", "-i",
                                     meta_path->native(), "-map", "0", "-c", "copy", "-map_metadata", "1",
                                     "-map_chapters", "1"};
    // Two streams give "-map_metadata:s:0 1:s:0 -map_metadata:s:1 1:s:1", so the text's stream
    // sections must follow the input's stream order.
    for (std::uint64_t i = 0; i < metadata.stream_count; ++i) {
        args.push_back("-map_metadata:s:" + std::to_string(i));
        args.push_back("1:s:" + std::to_string(i));
    }
    // Options apply to the file named after them, so the output path comes last. "+bitexact" keeps
    // FFmpeg from adding its own version as an encoder tag.
    args.insert(args.end(), {"-fflags", "+bitexact", out->native()});
    platform::Command command = platform::tool_command(*program, std::move(args));
    command.search_path = false;
    auto run = platform::run_to_end(command);
    temps.drop();
    if (!run) return std::unexpected(platform::CoreError::io(run.error()));
    std::error_code ec;
    // Status 0 without an output file counts as a failure too.
    if (run->status.success() && fs::exists(*out, ec)) return {};
    return std::unexpected(platform::CoreError::tool_failed("FFmpeg", last_error_line(run->stderr_bytes)));
}

}  // namespace

// When the in-process reader gives nothing, its reason is dropped and the caller sees FFmpeg's
// result or error.
platform::CoreResult<metadata::FileMetadata> read_metadata(const Converters& converters, const fs::path& path) {
    if (auto in_process = metadata::read_file_metadata(path)) return std::move(*in_process);
    return read_media_source(converters, path);
}

// `source` picks the writer, and for media `stream_count` must fit `input`, as it sets how many
// streams get their tags mapped.
platform::CoreResult<void> apply_metadata_change(const metadata::FileMetadata& metadata, const Converters& converters,
                                       const fs::path& input, const fs::path& output) {
    if (metadata.source == metadata::MetadataSource::Media) return write_media(metadata, converters, input, output);
    return metadata::apply_file_metadata_change(metadata, input, output);
}

}  // namespace quintavel::tools
