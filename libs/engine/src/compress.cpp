// Compression of pictures (in-process), video and sound (FFmpeg) and PDFs (Ghostscript).
#include "quintavel/engine/compress.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "quintavel/codec/resample.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/codec_failure.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"

namespace quintavel::engine {

namespace fs = std::filesystem;

namespace {

// Used when no target size is given; the strong setting takes the lower of the two.
constexpr std::uint8_t JPEG_QUALITY = 80;
constexpr std::uint8_t JPEG_QUALITY_STRONG = 60;
// The bounds of the quality search for a target size. The lower one is also the quality of the
// last attempt when nothing fits.
constexpr int JPEG_QUALITY_LOW = 20;
constexpr int JPEG_QUALITY_HIGH = 95;
// Each failed pass cuts the sides to four fifths, so a width of 4000 is tried at 4000, 3200, 2560
// and so on down to 838 in the eighth pass.
constexpr int PICTURE_PASSES = 8;
// Once the shorter side is below this, the picture is not shrunk further, even if passes are left.
constexpr std::uint32_t SMALLEST_SHRUNK_SIDE = 32;

// A double turned into an unsigned count: negative (and NaN) give 0, beyond the range the largest.
std::uint64_t saturating_count(double value) {
    // Written as a negated comparison because every comparison with NaN is false, so NaN ends here
    // as well.
    if (!(value > 0)) return 0;
    // As a double this literal rounds up to 2 to the 64th, one more than the type can hold, and
    // converting such a value would be undefined.
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// A size that cannot be read counts as the largest possible, so a file of unknown size is never
// taken for a smaller one.
std::uint64_t file_size_or_max(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(size);
}

// Bits per second that fill `target_bytes` over the duration, with 4% kept for the container.
double rate_for_target(std::uint64_t target_bytes, double duration) {
    // For 10,000,000 bytes over 100 seconds this gives 800,000 bits per second, of which 768,000
    // are left after the container's share. The lower bound on the duration keeps a length of zero
    // from dividing by zero.
    return static_cast<double>(target_bytes) * 8.0 / std::max(duration, 0.1) * 0.96;
}

// No media information and information without a duration come to the same: without a length no
// bit rate can be worked out, and the callers use their quality settings instead.
std::optional<double> known_duration(const std::optional<tools::MediaInfo>& info) {
    if (!info) return std::nullopt;
    return info->duration;
}

// Whether the video is made lower (its height above the asked one, or not known).
bool video_scaled(const std::optional<tools::MediaInfo>& info, const CompressOptions& options) {
    // A height of 0 means that no scaling was asked for. Otherwise 1080 lines with 720 asked are
    // scaled and 480 lines are left alone, so a video is not enlarged when its size is known.
    if (options.video_height == 0) return false;
    return !info || !info->size || info->size->second > options.video_height;
}

// Progress of one step of a longer run: its start and its fractions, but not its end.
platform::ProgressFn without_end(const platform::ProgressFn& progress) {
    // An empty callback stays empty; wrapping it would make a function that looks usable and
    // throws when called.
    if (!progress) return {};
    return [progress](std::optional<float> fraction) {
        // Swallows the end of a step, since a further step may follow and the caller would already
        // have been told that all is done.
        if (fraction && *fraction >= 1.0f) return;
        progress(fraction);
    };
}

// Moves the finished temporary file `made` (on `temps`) to the result name. A compressed result
// is never larger than its input: when `made` is not smaller, the result is a copy of the input
// under the input's extension instead, and it carries the "already compressed" warning. A result
// `resized` as the user asked is always `made`, whatever its size.
platform::CoreResult<MadeFile> publish_compressed(const fs::path& made, std::string_view extension, const fs::path& input,
                                        std::uint64_t input_bytes, const fs::path& result_folder, platform::TempPaths& temps,
                                        bool resized = false) {
    // The size on disk now is preferred to the one the caller passed in, which only stands in when
    // the file cannot be measured.
    std::error_code ec;
    const auto on_disk = fs::file_size(input, ec);
    const std::uint64_t original = ec ? input_bytes : static_cast<std::uint64_t>(on_disk);
    // An equal size is not a gain, so it leads to the copy as well.
    if (resized || file_size_or_max(made) < original) {
        auto published = platform::publish_unique_file(made, result_folder, platform::output_stem(input), COMPRESSED_SUFFIX, extension);
        if (!published) return std::unexpected(published.error());
        // Released only after publishing has worked, so that every earlier return still removes
        // the temporary file. For a PDF the work folder stays on the list and is removed as a
        // whole.
        temps.release(made);
        return MadeFile{std::move(*published), {}};
    }

    // The copy holds the input's own bytes, so it needs the input's extension: a PNG that did not
    // get smaller as JPEG is published as png, not jpg.
    const std::string own_extension = platform::extension_lowercase(input);
    auto copy = platform::create_temp_file_in(result_folder.empty() ? fs::path(".") : result_folder, own_extension);
    if (!copy) return std::unexpected(copy.error());
    // Listed for removal before anything is copied, so a full disk or a failed publish leaves no
    // partial copy.
    temps.push(*copy);
    // The copy gets the permission bits of a new result, not those of the input.
    const fs::perms fresh = fs::status(*copy, ec).permissions();
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    // The temporary file already exists, and without overwrite_existing the copy would fail
    // because of it.
    if (!fs::copy_file(input, *copy, fs::copy_options::overwrite_existing, ec)) return std::unexpected(platform::CoreError::io(ec));
    // Copying can bring the input's permission bits along, so the ones read beforehand are put
    // back afterwards.
    fs::permissions(*copy, fresh, ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    auto published = platform::publish_unique_file(*copy, result_folder, platform::output_stem(input), COMPRESSED_SUFFIX, own_extension);
    if (!published) return std::unexpected(published.error());
    temps.release(*copy);
    return MadeFile{std::move(*published), {std::string(ALREADY_COMPRESSED_WARNING)}};
}

// Runs a video or sound job as run_tool_job does, then publishes it with publish_compressed.
platform::CoreResult<MadeFile> run_compress_job(const tools::ToolJob& job, const fs::path& input, std::uint64_t input_bytes,
                                      const fs::path& result_folder, const tools::Converters& converters,
                                      const platform::CancelFlag& cancel, const platform::ProgressFn& progress, bool resized = false) {
    // Holds the tool's temporary files until this function returns, which has to be after
    // publishing: a failure in either step then cleans up.
    platform::TempPaths temps;
    auto made = tools::run_tool_job_unpublished(job, result_folder, converters, cancel, progress, temps);
    if (!made) return std::unexpected(made.error());
    return publish_compressed(*made, job.extension, input, input_bytes, result_folder, temps, resized);
}

// Scales in the picture's own ratio and skips the resampling when the size would not change. The
// box decides the direction, and a larger one would enlarge, so the callers pass boxes no larger
// than the picture.
codec::Picture fit_picture(const codec::Picture& picture, std::uint32_t box_width, std::uint32_t box_height) {
    auto [width, height] = fit_into_box(picture.width, picture.height, box_width, box_height);
    if (width == picture.width && height == picture.height) return picture;
    return codec::resize_picture(picture, width, height, codec::ResampleFilter::Triangle);
}

// Decodes, scales to the asked side and chooses JPEG or PNG, then saves into a single temporary
// file that each attempt overwrites. With a target size, an inner search looks for the best JPEG
// quality and an outer loop shrinks the picture until something fits.
platform::CoreResult<MadeFile> compress_picture(const fs::path& input, const fs::path& result_folder, std::uint64_t input_bytes,
                                      const CompressOptions& options) {
    auto decoded = codec::decode_picture(input);
    if (!decoded) return std::unexpected(codec_failure(decoded.error()));
    // Taken before the picture is moved out on the next line, for the comparison that follows.
    // Shrinking done later to reach a target size does not count as asked for, so such a result
    // must still be smaller than the input.
    const std::pair shown{decoded->picture.width, decoded->picture.height};
    codec::Picture picture = scale_for_compression(std::move(decoded->picture), options.max_side);
    // A smaller picture was asked for: it is the result even when it makes a larger file.
    const bool resized = std::pair{picture.width, picture.height} != shown;

    // JPEG cannot store transparency, so a picture with even one see-through pixel becomes PNG. An
    // alpha channel that is opaque throughout does not count. The choice is made once and holds
    // for all passes.
    const bool transparent = has_transparent_pixel(picture);
    const codec::PictureFormat format = transparent ? codec::PictureFormat::Png : codec::PictureFormat::Jpeg;
    const std::string extension = transparent ? "png" : "jpg";

    const fs::path folder = result_folder.empty() ? fs::path(".") : result_folder;
    auto temp = platform::create_temp_file_in(folder, extension);
    if (!temp) return std::unexpected(temp.error());
    platform::TempPaths temps;
    temps.push(*temp);

    const auto target = compress_target_bytes(options.target, input_bytes);
    if (!target) {
        const std::uint8_t quality = options.strong ? JPEG_QUALITY_STRONG : JPEG_QUALITY;
        if (auto saved = save_picture_size(picture, *temp, format, quality); !saved)
            return std::unexpected(saved.error());
    } else {
        bool fitted = false;
        for (int pass = 0; pass < PICTURE_PASSES && !fitted; ++pass) {
            if (!transparent) {
                // The highest quality that fits.
                int low = JPEG_QUALITY_LOW;
                // Halves the range of 20 to 95, taking it that a higher quality makes a larger
                // file. If 70 is the highest that fits, the attempts are 57, 76, 66, 71, 68, 69
                // and 70: seven saves, the most this range can need.
                int high = JPEG_QUALITY_HIGH;
                std::optional<int> best;
                // Remembers which quality the temporary file holds; -1 matches no real quality.
                int last_saved = -1;
                while (low <= high) {
                    const int mid = low + (high - low) / 2;
                    auto size = save_picture_size(picture, *temp, format, static_cast<std::uint8_t>(mid));
                    if (!size) return std::unexpected(size.error());
                    last_saved = mid;
                    if (*size <= *target) {
                        best = mid;
                        low = mid + 1;
                    } else {
                        high = mid - 1;
                    }
                }
                if (best) {
                    // The last attempt is not always the best one. If 57 is the highest that fits,
                    // the search ends on 58, which was too large, and the file has to be written
                    // again at 57.
                    if (last_saved != *best) {
                        auto size = save_picture_size(picture, *temp, format, static_cast<std::uint8_t>(*best));
                        if (!size) return std::unexpected(size.error());
                    }
                    fitted = true;
                    break;
                }
            } else {
                // PNG is lossless and has no quality to search, so a pass is one save, and only
                // shrinking can make the file smaller.
                auto size = save_picture_size(picture, *temp, format, 0);
                if (!size) return std::unexpected(size.error());
                if (*size <= *target) {
                    fitted = true;
                    break;
                }
            }
            if (std::min(picture.width, picture.height) < SMALLEST_SHRUNK_SIDE) break;
            // Integer division rounds down, so the lower bound of 1 keeps a very thin picture from
            // ending with a side of zero.
            picture = fit_picture(picture, std::max<std::uint32_t>(picture.width * 4 / 5, 1),
                                  std::max<std::uint32_t>(picture.height * 4 / 5, 1));
        }
        // After the last pass the picture has been shrunk once more and not yet saved, so the
        // temporary file still holds the attempt before it.
        if (!fitted) {
            // Out of passes: the smallest file this picture gives; it may stay over the target.
            if (auto saved = save_picture_size(picture, *temp, format, JPEG_QUALITY_LOW); !saved)
                return std::unexpected(saved.error());
        }
    }

    return publish_compressed(*temp, extension, input, input_bytes, result_folder, temps, resized);
}

platform::CoreResult<MadeFile> compress_video(const tools::Converters& converters, const fs::path& input,
                                    const fs::path& result_folder, std::uint64_t input_bytes,
                                    const std::optional<tools::MediaInfo>& info, const CompressOptions& options,
                                    const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    // The template depends on the encoders FFmpeg has and on whether the duration is known.
    // Whatever the input's container, the result is an MP4.
    auto args = video_compress_args(converters, info, options, compress_target_bytes(options.target, input_bytes));
    // A video made lower on request is passed as resized, so it is kept even when its file is not
    // smaller than the input.
    return run_compress_job(compress_tool_job(platform::ToolKind::Ffmpeg, std::move(args), input, "mp4", known_duration(info)),
                            input, input_bytes, result_folder, converters, cancel, progress,
                            video_scaled(info, options));
}

platform::CoreResult<MadeFile> compress_sound(const tools::Converters& converters, const fs::path& input,
                                    const fs::path& result_folder, std::uint64_t input_bytes,
                                    const std::optional<tools::MediaInfo>& info, const CompressOptions& options,
                                    const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    // The plan fixes the encoder and the extension together, so the job must take both from it.
    // Sound has no resizing, so the rule that a result is never larger than its input always
    // applies.
    SoundCompression plan =
        sound_compress_plan(input, info, options, compress_target_bytes(options.target, input_bytes));
    return run_compress_job(compress_tool_job(platform::ToolKind::Ffmpeg, std::move(plan.args), input,
                                              std::move(plan.extension), known_duration(info)),
                            input, input_bytes, result_folder, converters, cancel, progress);
}

// A new work folder of our own in the result folder, created exclusively with permission bits
// 0700. Its name carries this process, so that a later run can tell one a killed run left.
platform::CoreResult<fs::path> make_pdf_work_folder(const fs::path& folder) { return platform::create_temp_dir_in(folder); }

// The PDF opens (without a password) and has at least one page; else the reader's error, or
// "PATH: the PDF has no pages".
platform::CoreResult<void> require_pdf_pages(const fs::path& input) {
    auto document = pdf::open_pdf(input);
    if (!document) return std::unexpected(document.error());
    auto pages = pdf::pdf_page_count(*document);
    if (!pages) return std::unexpected(pages.error());
    if (*pages == 0) return std::unexpected(platform::own_failure(platform::utf8_lossy(input.native()) + ": the PDF has no pages"));
    return {};
}

platform::CoreResult<MadeFile> compress_pdf(const tools::Converters& converters, const fs::path& input, const fs::path& result_folder,
                                  std::uint64_t input_bytes, const CompressOptions& options, const platform::CancelFlag& cancel,
                                  const platform::ProgressFn& progress) {
    std::error_code ec;
    // The input, the program and the pages are checked before the work folder is made, so these
    // failures leave the result folder untouched.
    if (!fs::is_regular_file(input, ec)) return std::unexpected(platform::CoreError::not_a_file(input));
    auto program = tools::tool_path(converters, platform::ToolKind::Ghostscript);
    if (!program) return std::unexpected(platform::CoreError::tool_not_found(std::string(platform::tool_display_name(platform::ToolKind::Ghostscript))));
    // An absolute path also keeps a name that begins with a dash from being read as an option by
    // Ghostscript.
    auto absolute_input = platform::absolute_path(input);
    if (!absolute_input) return std::unexpected(absolute_input.error());
    // Ghostscript would turn a PDF it cannot decrypt into a blank page, and one it cannot read
    // into an empty file or a copy of the damage, and succeed: the file must open with its pages.
    if (auto readable = require_pdf_pages(input); !readable) return std::unexpected(readable.error());
    auto absolute_folder = platform::absolute_path(result_folder.empty() ? fs::path(".") : result_folder);
    if (!absolute_folder) return std::unexpected(absolute_folder.error());

    auto work = make_pdf_work_folder(*absolute_folder);
    if (!work) return std::unexpected(work.error());
    platform::TempPaths temps;  // removes the work folder with everything in it, whatever happens
    temps.push(*work);

    const auto target = compress_target_bytes(options.target, input_bytes);
    // Several levels may run one after the other, and none of them may announce the end of the
    // whole job.
    const platform::ProgressFn step_progress = without_end(progress);
    std::optional<fs::path> kept;
    std::uint64_t kept_size = std::numeric_limits<std::uint64_t>::max();
    std::size_t step = 0;
    tools::GhostscriptPaths stand_ins;  // for paths that are not valid UTF-8
    for (const PdfCompressLevel& level : pdf_compress_levels(options)) {
        // Each level writes a file of its own, level-1.pdf, level-2.pdf and so on, so that the
        // smallest so far survives the next run.
        const fs::path output = *work / ("level-" + std::to_string(++step) + ".pdf");
        const std::vector<std::string> tmpl = pdf_level_args(level);
        const fs::path inputs[] = {*absolute_input};
        auto handed = stand_ins.hand_over(platform::ToolKind::Ghostscript, inputs, output);
        if (!handed) return std::unexpected(handed.error());
        auto args = tools::build_tool_args(platform::ToolKind::Ghostscript, std::span<const std::string>(tmpl), handed->inputs,
                                    handed->output);
        // A failure or a cancel ends the job here, even when an earlier level has already produced
        // a usable file.
        if (auto ran = tools::run_tool(platform::ToolKind::Ghostscript, *program, std::move(args), std::nullopt, cancel, step_progress);
            !ran)
            return std::unexpected(ran.error());
        if (auto written = tools::require_written(output, platform::tool_display_name(platform::ToolKind::Ghostscript)); !written)
            return std::unexpected(written.error());
        const std::uint64_t size = file_size_or_max(output);
        // Later levels are not sure to be smaller, so the smallest file is remembered, not the
        // last one.
        if (!kept || size < kept_size) {
            kept = output;
            kept_size = size;
        }
        // Without a target the first level is enough. With one, the levels are tried until a file
        // fits; if none does, the smallest is published although it is over the target.
        if (!target || size <= *target) break;
    }
    if (!kept) return std::unexpected(platform::own_failure("no compression level to try"));

    return publish_compressed(*kept, "pdf", input, input_bytes, result_folder, temps);
}

std::string bits_text(std::uint64_t bits) { return std::to_string(bits); }

}  // namespace

// Megabytes are decimal: 2.5 gives 2,500,000 bytes. A percentage is taken of the input: 40 percent
// of 5,000,000 is 2,000,000. A negative value gives 0, which leads the callers to their smallest
// result.
std::optional<std::uint64_t> compress_target_bytes(const CompressTarget& target, std::uint64_t input_bytes) {
    switch (target.kind) {
        case CompressTarget::Kind::None: return std::nullopt;
        case CompressTarget::Kind::Megabytes: return saturating_count(target.value * 1'000'000.0);
        case CompressTarget::Kind::Percent:
            return saturating_count(target.value * static_cast<double>(input_bytes) / 100.0);
    }
    return std::nullopt;
}

std::pair<std::uint32_t, std::uint32_t> fit_into_box(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t box_width, std::uint32_t box_height) {
    // Avoids dividing by zero; an empty picture has no ratio to keep.
    if (width == 0 || height == 0) return {width, height};
    // The tighter side decides. For 4000x3000 in a 1600x1600 box the factors are 0.4 and 0.53, and
    // 0.4 gives 1600x1200.
    const double factor = std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
    auto side = [&](std::uint32_t value) {
        const double scaled = std::round(static_cast<double>(value) * factor);
        // A long, thin picture could round to nothing: 10000x10 in a 100x100 box has the factor
        // 0.01, and the height of 0.1 is raised to 1.
        return static_cast<std::uint32_t>(std::clamp(scaled, 1.0, 4294967295.0));
    };
    return {side(width), side(height)};
}

// Two values of max_side are special: 0 keeps the size and 1 halves it. Any other value is the
// longest side allowed.
codec::Picture scale_for_compression(codec::Picture picture, std::uint32_t max_side) {
    if (max_side == 0 || picture.width == 0 || picture.height == 0) return picture;
    // Adding 1 rounds odd sides up, so that a side of one pixel stays at one: 101x50 becomes
    // 51x25.
    if (max_side == 1) return fit_picture(picture, (picture.width + 1) / 2, (picture.height + 1) / 2);
    // Without this test a picture smaller than the limit would be enlarged to it.
    if (std::max(picture.width, picture.height) <= max_side) return picture;
    return fit_picture(picture, max_side, max_side);
}

bool has_transparent_pixel(const codec::Picture& picture) {
    if (!codec::has_alpha(picture.layout)) return false;
    const std::uint32_t channels = codec::channel_count(picture.layout);
    const std::uint32_t sample = codec::bytes_per_sample(picture.layout);
    const std::size_t pixel = std::size_t{channels} * sample;
    // Alpha is the last channel of a pixel. With four 8-bit channels it is byte 3 of 4, with four
    // 16-bit channels it starts at byte 6 of 8.
    const std::size_t alpha_offset = std::size_t{channels - 1} * sample;
    // Widened before the multiplication, so that the pixel count of a very large picture does not
    // wrap at 32 bits.
    const std::size_t count = std::size_t{picture.width} * picture.height;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = picture.samples.data() + i * pixel + alpha_offset;
        std::uint8_t alpha = 255;
        // Deeper samples are brought down to 8 bits first, so an alpha that comes out as 255 there
        // counts as opaque.
        switch (sample) {
            case 1: alpha = *p; break;
            case 2: alpha = codec::u16_to_u8(codec::load_u16(p)); break;
            default: alpha = codec::f32_to_u8(codec::load_f32(p)); break;
        }
        if (alpha < 255) return true;
    }
    return false;
}

// Replaces the file at the path and measures it, which is how the search for a target size learns
// what a quality costs. A size that cannot be read is an error here, not a guess.
platform::CoreResult<std::uint64_t> save_picture_size(const codec::Picture& picture, const fs::path& path,
                                            codec::PictureFormat format, std::uint8_t quality) {
    if (auto saved = codec::save_picture(picture, path, format, quality); !saved)
        return std::unexpected(codec_failure(saved.error()));
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return std::unexpected(platform::CoreError::io(ec));
    return static_cast<std::uint64_t>(size);
}

// Gathers what the tool runner needs. The arguments still hold the {in} and {out} placeholders,
// and the duration may be missing.
tools::ToolJob compress_tool_job(platform::ToolKind tool, std::vector<std::string> args, const fs::path& input, std::string extension,
                          std::optional<double> duration) {
    tools::ToolJob job;
    job.tool = tool;
    job.args = std::move(args);
    job.inputs = {input};
    job.suffix = std::string(COMPRESSED_SUFFIX);
    job.extension = std::move(extension);
    job.multi_output = false;
    job.duration = duration;
    return job;
}

std::vector<std::string> video_compress_args(const tools::Converters& converters, const std::optional<tools::MediaInfo>& info,
                                             const CompressOptions& options,
                                             std::optional<std::uint64_t> target_bytes) {
    // The sound's share is fixed first because the picture's rate is what remains of the total.
    const std::uint64_t audio_rate = options.strong ? 96000 : 128000;
    std::vector<std::string> args = {"-i", "{in}"};
    std::string scale;
    // The width of -2 follows from the height in the same ratio and is rounded to an even number.
    if (video_scaled(info, options)) scale = "scale=-2:" + std::to_string(options.video_height);
    args.emplace_back("-vf");
    // The filter is set even when nothing is scaled, because 4:2:0 video needs even sides in any
    // case.
    args.push_back(tools::with_even_sides(scale));
    const auto duration = known_duration(info);
    const bool x264 = tools::has_capability(converters, "libx264");
    const bool videotoolbox = tools::has_capability(converters, "h264_videotoolbox");
    // A target size needs the duration to become a bit rate. If either is missing, the quality
    // settings further down are used, and the target has no influence.
    if (target_bytes && duration) {
        const double total = rate_for_target(*target_bytes, *duration);
        const double video = total - static_cast<double>(audio_rate);
        // From the total of 768,000 in the earlier example, 128,000 for sound leave 640,000 for
        // the picture. If the sound alone uses up the total, the difference is negative and
        // becomes 0, and the floor of 80,000 applies; the file may then exceed its target.
        const std::uint64_t rate = std::max<std::uint64_t>(saturating_count(video), 80000);
        if (x264) {
            // The rate is an average. Peaks may reach one and a half times it over a buffer of
            // twice the rate: 640,000 allows 960,000 with a buffer of 1,280,000.
            for (std::string a : {std::string("-c:v"), std::string("libx264"), std::string("-preset"),
                                  std::string("medium"), std::string("-b:v"), bits_text(rate), std::string("-maxrate"),
                                  bits_text(rate * 3 / 2), std::string("-bufsize"), bits_text(rate * 2)})
                args.push_back(std::move(a));
        } else if (videotoolbox) {
            for (std::string a : {std::string("-c:v"), std::string("h264_videotoolbox"), std::string("-b:v"),
                                  bits_text(rate)})
                args.push_back(std::move(a));
        } else {
            for (std::string a : {std::string("-c:v"), std::string("mpeg4"), std::string("-b:v"), bits_text(rate)})
                args.push_back(std::move(a));
        }
    } else if (x264) {
        // A higher CRF means a smaller and poorer picture, so the strong setting has the larger
        // number.
        for (const char* a : {"-c:v", "libx264", "-crf", options.strong ? "30" : "26", "-preset", "medium"})
            args.emplace_back(a);
    } else if (videotoolbox) {
        // This scale runs the other way: the strong setting has the smaller number.
        for (std::string& a : tools::videotoolbox_args(options.strong ? 40 : 60)) args.push_back(std::move(a));
    } else {
        // FFmpeg's own MPEG-4 encoder is the last resort when neither H.264 encoder is there. As
        // with CRF, a larger number compresses more.
        for (const char* a : {"-c:v", "mpeg4", "-q:v", options.strong ? "9" : "5"}) args.emplace_back(a);
    }
    // 8-bit 4:2:0 is what common players can show, and faststart moves the index to the front so
    // that playback can begin before the whole file is loaded.
    for (const char* a : {"-pix_fmt", "yuv420p", "-movflags", "+faststart"}) args.emplace_back(a);
    // An input that could not be examined is treated as having sound, so its sound is encoded at
    // the chosen rate as well.
    if (!info || info->has_audio) {
        for (std::string a : {std::string("-c:a"), std::string("aac"), std::string("-b:a"), bits_text(audio_rate)})
            args.push_back(std::move(a));
    }
    args.emplace_back("{out}");
    return args;
}

SoundCompression sound_compress_plan(const fs::path& input, const std::optional<tools::MediaInfo>& info,
                                     const CompressOptions& options, std::optional<std::uint64_t> target_bytes) {
    std::uint64_t rate = options.strong ? 80000 : 128000;
    const auto duration = known_duration(info);
    if (target_bytes && duration) {
        // For 1,000,000 bytes over 60 seconds this gives 128,000 bits per second. The bounds keep
        // the rate usable for the encoders, so an extreme target may be missed in either
        // direction.
        const double wanted = std::clamp(rate_for_target(*target_bytes, *duration), 24000.0, 320000.0);
        rate = static_cast<std::uint64_t>(wanted);
    }
    const std::string extension = platform::extension_lowercase(input);
    SoundCompression plan;
    std::string encoder;
    // MP3, Ogg and Opus inputs keep their format. Everything else, uncompressed and lossless files
    // included, becomes AAC in an m4a file.
    if (extension == "mp3") {
        encoder = "libmp3lame";
        plan.extension = "mp3";
    } else if (extension == "ogg" || extension == "oga") {
        encoder = "libvorbis";
        plan.extension = "ogg";
    } else if (extension == "opus") {
        encoder = "libopus";
        plan.extension = "opus";
    } else {
        encoder = "aac";
        plan.extension = "m4a";
    }
    plan.args = {"-i", "{in}", "-vn", "-c:a", encoder, "-b:a", bits_text(rate), "{out}"};
    return plan;
}

// Gives the levels in the order compress_pdf tries them: several when there is a target to reach,
// otherwise just one.
std::vector<PdfCompressLevel> pdf_compress_levels(const CompressOptions& options) {
    if (options.target.kind != CompressTarget::Kind::None) {
        // The strong setting skips the first two levels of the table, so the table must have at
        // least that many entries.
        const std::size_t first = options.strong ? 2 : 0;
        return {PDF_COMPRESS_LEVELS.begin() + static_cast<std::ptrdiff_t>(first), PDF_COMPRESS_LEVELS.end()};
    }
    return {options.strong ? PdfCompressLevel{"/screen", 96} : PdfCompressLevel{"/ebook", 150}};
}

// The named preset brings resolutions of its own; the explicit ones after it override them, so
// that the level's dpi is what counts.
std::vector<std::string> pdf_level_args(const PdfCompressLevel& level) {
    std::vector<std::string> args = {"-sDEVICE=pdfwrite", "-dPDFSETTINGS=" + std::string(level.settings),
                                     "-dCompatibilityLevel=1.6"};
    const std::string dpi = std::to_string(level.dpi);
    // Each sort of image has its own pair of switches, such as -dColorImageResolution=150, and one
    // left out would keep the preset's value.
    for (const char* kind : {"Color", "Gray", "Mono"}) {
        args.push_back("-dDownsample" + std::string(kind) + "Images=true");
        args.push_back("-d" + std::string(kind) + "ImageResolution=" + dpi);
    }
    for (const char* a : {"-o", "{out}", "{in}"}) args.emplace_back(a);
    return args;
}

namespace {

// Chooses the method by the input's kind. Pictures are handled in-process and take neither cancel
// nor progress, and kinds without a method give an error that names the input.
platform::CoreResult<MadeFile> compress_by_kind(const tools::Converters& converters, const fs::path& input,
                                      const fs::path& result_folder, std::uint64_t input_bytes,
                                      const std::optional<tools::MediaInfo>& info, const CompressOptions& options,
                                      const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    switch (platform::file_kind(input)) {
        case platform::FileKind::Image: return compress_picture(input, result_folder, input_bytes, options);
        case platform::FileKind::Video:
            return compress_video(converters, input, result_folder, input_bytes, info, options, cancel, progress);
        case platform::FileKind::Audio:
            return compress_sound(converters, input, result_folder, input_bytes, info, options, cancel, progress);
        case platform::FileKind::Pdf: return compress_pdf(converters, input, result_folder, input_bytes, options, cancel, progress);
        default: break;
    }
    return std::unexpected(platform::CoreError::not_a_conversion_job(platform::utf8_lossy(input.native())));
}

// A failure that comes from a result folder that takes no new file (read-only, missing) is told
// as the folder's, not left to read as the input's.
platform::CoreError with_folder_blamed(platform::CoreError error, const fs::path& result_folder) {
    // Other kinds of error already name their cause, so only plain input and output errors are
    // looked into.
    if (error.kind != platform::CoreError::Kind::Io) return error;
    const fs::path folder = result_folder.empty() ? fs::path(".") : result_folder;
    // Tries what the job itself had to do, to create a file in the folder. If that works, the
    // folder is not to blame: the test file is removed and the first error stands.
    auto probe = platform::create_temp_file_in(folder);
    if (probe) {
        std::error_code ec;
        fs::remove(*probe, ec);
        return error;
    }
    return platform::CoreError::io("cannot write in the result folder " + platform::utf8_lossy(folder.native()) + ": " +
                         platform::core_error_text(probe.error()));
}

}  // namespace

// The entry point for all kinds. The folder is tested only after a failure, so a successful run
// creates no extra file.
platform::CoreResult<MadeFile> compress_file(const tools::Converters& converters, const fs::path& input, const fs::path& result_folder,
                                   std::uint64_t input_bytes, const std::optional<tools::MediaInfo>& info,
                                   const CompressOptions& options, const platform::CancelFlag& cancel,
                                   const platform::ProgressFn& progress) {
    auto made = compress_by_kind(converters, input, result_folder, input_bytes, info, options, cancel, progress);
    if (!made) return std::unexpected(with_folder_blamed(std::move(made.error()), result_folder));
    return made;
}

}  // namespace quintavel::engine
