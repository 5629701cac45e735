// Small FFmpeg operations of the media layer: encoder presets, waveform, still frames, film
// strips and loudness. None writes a file; each hands FFmpeg absolute paths only.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "cancellable_run.hpp"
#include "quintavel/platform/text_numbers.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;

namespace {

// Frames, film strips and loudness go through run_ffmpeg, which collects both outputs whole before
// anything is parsed: pictures arrive as BMP data on standard output, loudness as text on standard
// error. The waveform reads its pipe while FFmpeg is still running and folds the samples into a
// PeakAccumulator, so the raw audio is not held in memory. The public operations share one order:
// find the program, make the path absolute, build the arguments, run, then turn the output into a
// result or an error. The argument builders start nothing themselves.
constexpr std::size_t WAVEFORM_READ_BYTES = 65536;
// How long the waveform's reader waits for samples before it looks at its cancel flag again.
constexpr int WAVEFORM_CANCEL_POLL = 50;  // milliseconds
// Audio codecs that mp4_audio_args copies into the new file without encoding them again. The names
// are compared exactly with MediaInfo::audio_codec.
constexpr std::string_view MP4_COPY_CODECS[] = {"aac", "mp3", "opus", "alac", "ac3", "eac3", "flac"};

platform::CoreResult<fs::path> ffmpeg_program(const Converters& converters) {
    if (!converters.ffmpeg) return std::unexpected(platform::CoreError::tool_not_found("FFmpeg"));
    return *converters.ffmpeg;
}

// Runs FFmpeg to its end with both outputs collected on their own threads; a set cancel flag
// ends it.
platform::CoreResult<platform::ProcessOutput> run_ffmpeg(const fs::path& program, std::vector<std::string> args,
                                     const std::optional<platform::CancelFlag>& cancel) {
    auto output = run_cancellable(platform::tool_command(program, std::move(args)), cancel);
    // Cancellation is told apart first; otherwise the next line would report it as an I/O error.
    if (!output && output.error() == std::errc::operation_canceled) return std::unexpected(platform::CoreError::cancelled());
    if (!output) return std::unexpected(platform::CoreError::io(output.error()));
    // A non-zero exit is still a result here. Callers judge the run by its status or by what it
    // wrote.
    return std::move(*output);
}

// True once the descriptor has something to read (or has ended) within the milliseconds.
bool readable_within(int fd, int milliseconds) {
    pollfd watched{fd, POLLIN, 0};
    const int ready = ::poll(&watched, 1, milliseconds);
    // A timeout and an interrupted wait count as not ready. Any other poll error returns true, so
    // the caller goes on to read() instead of polling for ever.
    return ready != 0 && !(ready < 0 && errno == EINTR);
}

// The span points into the text and copies nothing, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Puts the value together byte by byte, so neither the host's byte order nor the pointer's
// alignment matters: 00 00 80 3F becomes 0x3F800000, which is 1.0.
float f32_from_le(const std::uint8_t* p) {
    std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                         std::uint32_t{p[3]} << 24;
    return std::bit_cast<float>(bits);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Number texts

std::string decimal_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    // Without a precision, to_chars writes the fewest digits that read back as the same double:
    // -16.0 gives "-16" and 0.1 gives "0.1". Even the longest such text fits the buffer.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc{}) return "NaN";
    return std::string(buffer, end);
}

// Keeps trailing zeros, so 1.5 with 3 decimals is "1.500". to_chars ignores the locale, which
// matters because a decimal comma would split an FFmpeg filter chain.
std::string fixed_text(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc{}) return "NaN";
    return std::string(buffer, end);
}

// ---------------------------------------------------------------------------------------------
// Encoder presets

std::vector<std::string> h264_args(const Converters& converters) {
    std::vector<std::string> args;
    // The first encoder that is present wins: libx264, then VideoToolbox at 75 (6000k), then
    // FFmpeg's own MPEG-4 encoder. The last case means that the result need not be H.264.
    if (has_capability(converters, "libx264")) {
        args = {"-c:v", "libx264", "-crf", "21", "-preset", "veryfast"};
    } else if (has_capability(converters, "h264_videotoolbox")) {
        args = videotoolbox_args(75);
    } else {
        args = {"-c:v", "mpeg4", "-q:v", "3"};
    }
    // These apply to whichever encoder was chosen. yuv420p is the pixel format players widely
    // accept, and +faststart moves the index to the front so playback can begin before the whole
    // file has arrived.
    for (const char* a : {"-pix_fmt", "yuv420p", "-movflags", "+faststart"}) args.emplace_back(a);
    return args;
}

// EVEN_SIDES_FILTER goes last so that it works on the size the given filter leaves; a scale placed
// after it could change the sides again. An empty filter gets no leading comma, which FFmpeg would
// not parse.
std::string with_even_sides(std::string_view filter) {
    if (filter.empty()) return std::string(EVEN_SIDES_FILTER);
    std::string chain(filter);
    chain += ',';
    chain += EVEN_SIDES_FILTER;
    return chain;
}

// The bitrate grows by 80 kbit/s for each step of quality: 75 gives "6000k", and 255, the most the
// type holds, gives "20400k".
std::vector<std::string> videotoolbox_args(std::uint8_t quality) {
    return {"-c:v", "h264_videotoolbox", "-b:v", std::to_string(unsigned{quality} * 80) + "k"};
}

std::vector<std::string> audio_args_for_extension(std::string_view extension) {
    // The match is exact, in lower case and without the dot: "mp3" is found, while ".mp3" and
    // "MP3" fall through to the empty list.
    auto is = [&](std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), extension) != names.end();
    };
    if (is({"mp3", "avi"})) return {"-c:a", "libmp3lame", "-q:a", "2"};
    if (is({"m4a", "aac", "mp4", "m4v", "mov", "3gp", "mkv", "mka", "flv", "ts"})) return aac_audio_args();
    if (is({"mpg", "mpeg"})) return {"-c:a", "mp2", "-b:a", "192k"};
    if (is({"ogg", "oga"})) return {"-c:a", "libvorbis", "-q:a", "5"};
    if (is({"opus", "webm"})) return {"-c:a", "libopus", "-b:a", "128k"};
    if (is({"flac"})) return {"-c:a", "flac"};
    // WAV holds its samples little-endian and AIFF big-endian, hence the two PCM encoders.
    if (is({"wav"})) return {"-c:a", "pcm_s16le"};
    if (is({"aif", "aiff"})) return {"-c:a", "pcm_s16be"};
    if (is({"wma", "wmv", "asf"})) return {"-c:a", "wmav2", "-b:a", "192k"};
    // An empty list names no encoder, which leaves the choice to FFmpeg's default for the output
    // format unless the caller adds one.
    return {};
}

std::vector<std::string> mp4_audio_args(const MediaInfo& info) {
    if (info.audio_codec &&
        std::find(std::begin(MP4_COPY_CODECS), std::end(MP4_COPY_CODECS), *info.audio_codec) !=
            std::end(MP4_COPY_CODECS))
        return {"-c:a", "copy"};
    // Audio is dropped just when neither the flag nor a codec name is set. A stream whose codec
    // could not be named is encoded to AAC instead of being lost.
    if (!info.has_audio && !info.audio_codec) return {"-an"};
    return aac_audio_args();
}

// ---------------------------------------------------------------------------------------------
// Waveform

PeakAccumulator::PeakAccumulator() { reset_block(); }

// The range starts inverted, so the first sample of a block replaces both ends: 0.25 makes it
// {0.25, 0.25}. A channel that gets nothing but NaN keeps the inverted pair.
void PeakAccumulator::reset_block() {
    for (PeakPair& pair : running_) pair = {FLT_MAX, -FLT_MAX};
    frames_ = 0;
}

// Takes interleaved samples, left first, as waveform_args orders them. position_ tells which side
// comes next, and a completed left and right pair counts as one frame.
void PeakAccumulator::push(float sample) {
    // A left sample waits for its right partner, so a lone one at the very end counts nowhere.
    if (position_ == 0) {
        pending_left_ = sample;
        position_ = 1;
        return;
    }
    for (std::size_t channel = 0; channel < 2; ++channel) {
        float value = channel == 0 ? pending_left_ : sample;
        // A NaN widens neither end, but its frame is still counted below, so blocks keep covering
        // the same length of time.
        if (std::isnan(value)) continue;
        PeakPair& pair = running_[channel];
        pair.first = std::min(pair.first, value);
        pair.second = std::max(pair.second, value);
    }
    position_ = 0;
    if (++frames_ == WAVEFORM_BLOCK_FRAMES) flush();
}

void PeakAccumulator::flush() {
    // Without this check, finish() right after a full block, or with no samples at all, would add
    // an inverted pair.
    if (frames_ == 0) return;
    // Both channels gain their pair together, so their lists stay equally long and index n means
    // the same moment in both.
    for (std::size_t channel = 0; channel < 2; ++channel) peaks_.channels[channel].push_back(running_[channel]);
    reset_block();
}

// The last, shorter block becomes one more pair. The exchange hands the peaks over and leaves an
// empty set, so the object can take another stream from its start.
WavePeaks PeakAccumulator::finish() {
    flush();
    position_ = 0;
    return std::exchange(peaks_, WavePeaks{});
}

std::vector<std::string> waveform_args(const fs::path& path) {
    // Two channels are forced so that mono input also arrives as left and right pairs, and f32le
    // is the layout f32_from_le reads. At 8000 Hz, a second of audio is 8000 x 2 x 4 = 64,000
    // bytes.
    return {"-v", "error", "-i", path.native(), "-vn", "-ac", "2", "-ar", "8000", "-f", "f32le", "-"};
}

platform::CoreResult<WavePeaks> read_waveform(const Converters& converters, const fs::path& path,
                                    const std::optional<platform::CancelFlag>& cancel) {
    auto program = ffmpeg_program(converters);
    if (!program) return std::unexpected(program.error());
    auto absolute = platform::absolute_path(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto child = platform::spawn(platform::tool_command(*program, waveform_args(*absolute)));
    if (!child) return std::unexpected(platform::CoreError::io(child.error()));

    // Standard error is drained on its own thread while the samples are read, so FFmpeg never
    // blocks on a full error pipe (a damaged file can print a great deal).
    std::string error_output;
    std::thread error_reader;
    try {
        // The thread takes ownership of the descriptor but shares error_output by reference, so
        // that text may not be touched here until the join below.
        error_reader = std::thread([fd = child->take_stderr(), &error_output]() mutable {
            try {
                error_output = platform::read_to_end(fd.get());
            } catch (...) {
                // An exception that left the thread would end the whole process. With the text
                // cleared, ffmpeg_failure just says "no output".
                error_output.clear();
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(platform::CoreError::io(e.code()));
    }

    PeakAccumulator peaks;
    platform::UniqueFd out = child->take_stdout();
    std::vector<std::uint8_t> buffer(WAVEFORM_READ_BYTES);
    // Holds the bytes of a sample cut off by the end of the buffer. The buffer is filled
    // completely unless the stream ends, and 65536 divides by 4, so at this size leftovers appear
    // just when the output stops inside a sample, and they are dropped. A buffer of 10 bytes would
    // carry 2 into the next round.
    std::uint8_t carried[4];
    std::size_t carried_count = 0;
    bool cancelled = false;
    for (bool ended = false; !ended;) {
        std::size_t filled = 0;
        while (filled < buffer.size()) {
            // With a cancel flag, the samples are waited for a while at a time, and the flag
            // looked at in between.
            if (cancel && cancel->is_cancelled()) {
                // Kept apart from ended, because the loop's end alone looks like normal end of
                // output and the peaks of a killed run would then be returned as a result.
                cancelled = true;
                (void)child->kill();
                ended = true;
                break;
            }
            if (cancel && !readable_within(out.get(), WAVEFORM_CANCEL_POLL)) continue;
            ssize_t n = ::read(out.get(), buffer.data() + filled, buffer.size() - filled);
            if (n < 0 && errno == EINTR) continue;
            // 0 is the end of the stream. A read error stops the loop in the same way; the exit
            // status and the samples gathered so far then decide the outcome.
            if (n <= 0) {
                ended = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        std::size_t i = 0;
        while (carried_count > 0 && carried_count < 4 && i < filled) carried[carried_count++] = buffer[i++];
        if (carried_count == 4) {
            peaks.push(f32_from_le(carried));
            carried_count = 0;
        }
        for (; i + 4 <= filled; i += 4) peaks.push(f32_from_le(buffer.data() + i));
        while (i < filled) carried[carried_count++] = buffer[i++];
    }
    // Closed before the wait: if reading stopped early, a child that is still writing gets a
    // broken pipe instead of blocking on a full one while wait() waits for it.
    out.reset();
    auto status = child->wait();
    // The join precedes the returns below because destroying a thread that is still joinable ends
    // the process. It also makes error_output complete before it is used.
    error_reader.join();
    if (cancelled) return std::unexpected(platform::CoreError::cancelled());
    if (!status) return std::unexpected(platform::CoreError::io(status.error()));

    WavePeaks result = peaks.finish();
    // A failed run that gave at least one block still counts, so a file damaged halfway shows its
    // waveform up to there. A successful run without samples gives empty peaks, not an error.
    if (status->success() || !result.channels[0].empty()) return result;
    return std::unexpected(ffmpeg_failure(error_output));
}

// ---------------------------------------------------------------------------------------------
// Frames

std::vector<std::string> grab_frame_args(const fs::path& path, std::uint32_t max_side, double time) {
    // NaN is tested by itself because std::max(NaN, 0.0) returns NaN, which would reach FFmpeg as
    // text.
    double at = std::isnan(time) ? 0.0 : std::max(time, 0.0);
    const std::string side = std::to_string(max_side);
    const std::string seek = fixed_text(at, 3);
    std::vector<std::string> args = {"-v", "error"};
    // The first frame needs no seek, and a seek, even to 0, leaves FFmpeg without a frame for a
    // file that holds a single picture (a TGA, a PCX).
    if (seek != "0.000") {
        // Placed before -i, -ss seeks in the input; after it, FFmpeg would decode and throw away
        // everything up to that time.
        args.emplace_back("-ss");
        args.push_back(seek);
    }
    // min() keeps small pictures from being enlarged, and "decrease" fits the picture inside the
    // box: 1920x1080 with a side of 320 becomes 320x180. The single quotes keep the commas within
    // min() from splitting the filter chain.
    for (std::string arg :
         {std::string("-i"), path.native(), std::string("-an"), std::string("-sn"), std::string("-frames:v"),
          std::string("1"), std::string("-vf"),
          "scale='min(" + side + ",iw)':'min(" + side + ",ih)':force_original_aspect_ratio=decrease:flags=bilinear",
          std::string("-f"), std::string("image2pipe"), std::string("-c:v"), std::string("bmp"), std::string("-")})
        args.push_back(std::move(arg));
    return args;
}

platform::CoreResult<codec::RgbaPicture> grab_frame(const Converters& converters, const fs::path& path, std::uint32_t max_side,
                                          double time, const std::optional<platform::CancelFlag>& cancel) {
    auto program = ffmpeg_program(converters);
    if (!program) return std::unexpected(program.error());
    auto absolute = platform::absolute_path(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto output = run_ffmpeg(*program, grab_frame_args(*absolute, max_side, time), cancel);
    if (!output) return std::unexpected(output.error());
    // The output decides, not the exit status: a frame written before an error is still used,
    // while a successful run that wrote nothing, as for a time past the end, is a failure.
    if (output->stdout_bytes.empty()) return std::unexpected(ffmpeg_failure(output->stderr_bytes));
    return decode_bmp_frame(bytes_of(output->stdout_bytes));
}

std::vector<std::string> filmstrip_args(const fs::path& path, std::uint32_t count, double duration,
                                        std::uint32_t height, bool keyframes_only) {
    // The floor of 0.04 s, one frame at 25 fps, keeps a zero, negative or NaN duration out of the
    // division below.
    double length = std::isnan(duration) ? 0.04 : std::max(duration, 0.04);
    // Spreads the pictures evenly: 10 over 50 s is a rate of 0.2, one every 5 s.
    double rate = static_cast<double>(std::max<std::uint32_t>(count, 1)) / length;
    std::vector<std::string> args = {"-v", "error"};
    // A decoder option, so it must stand before -i to apply to the input. Decoding keyframes alone
    // is much faster, but the fps filter repeats a picture where keyframes lie further apart than
    // the strip's steps.
    if (keyframes_only) {
        args.emplace_back("-skip_frame");
        args.emplace_back("nokey");
    }
    // Six decimals matter for long files: 10 pictures over 10800 s is 0.000926, which three
    // decimals would turn into 0.001. A width of -2 follows the aspect ratio, rounded to an even
    // number, and -frames:v cuts off any picture beyond count.
    for (std::string a : {std::string("-i"), path.native(), std::string("-an"), std::string("-sn"), std::string("-vf"),
                          "fps=" + fixed_text(rate, 6) + ",scale=-2:" + std::to_string(height) + ":flags=bilinear",
                          std::string("-frames:v"), std::to_string(count), std::string("-f"),
                          std::string("image2pipe"), std::string("-c:v"), std::string("bmp"), std::string("-")})
        args.push_back(std::move(a));
    return args;
}

platform::CoreResult<std::vector<codec::RgbaPicture>> filmstrip_frames(const Converters& converters, const fs::path& path,
                                                             std::uint32_t count, double duration,
                                                             std::uint32_t height, bool keyframes_only,
                                                             const std::optional<platform::CancelFlag>& cancel) {
    auto program = ffmpeg_program(converters);
    if (!program) return std::unexpected(program.error());
    auto absolute = platform::absolute_path(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto output = run_ffmpeg(*program, filmstrip_args(*absolute, count, duration, height, keyframes_only), cancel);
    if (!output) return std::unexpected(output.error());

    std::optional<platform::CoreError> error;
    std::vector<codec::RgbaPicture> pictures;
    BmpFrameIter frames(bytes_of(output->stdout_bytes), error);
    while (auto picture = frames.next()) pictures.push_back(std::move(*picture));
    // next() gives nothing both at the end and on a bad picture; error tells the two apart. When
    // it is set, the pictures already decoded are dropped too.
    if (error) return std::unexpected(std::move(*error));
    // Fewer pictures than count is still a success; an empty strip is not.
    if (pictures.empty()) return std::unexpected(ffmpeg_failure(output->stderr_bytes));
    return pictures;
}

// ---------------------------------------------------------------------------------------------
// Loudness

std::vector<std::string> loudness_args(const fs::path& path, std::string_view frame_log) {
    // There is no "-v error" here, unlike in the other builders, because the ebur128 filter logs
    // its summary at info level. peak=true adds the "Peak:" value, and the null format discards
    // the audio.
    return {"-hide_banner", "-nostats", "-i", path.native(), "-vn", "-af",
            "ebur128=peak=true:framelog=" + std::string(frame_log), "-f", "null", "-"};
}

std::optional<double> first_number_after(std::string_view text, std::string_view key) {
    for (std::string_view raw : platform::detail::text_lines(text)) {
        std::string_view line = platform::detail::trim_white_space(raw);
        // The key must open the trimmed line, so "I:" is not found inside "LRA:". The first match
        // wins, which matters for "Threshold:": the summary prints it for the integrated loudness
        // and again for the range.
        if (!line.starts_with(key)) continue;
        std::string_view word = platform::detail::first_word(line.substr(key.size()));
        if (word.empty()) return std::nullopt;
        return platform::detail::read_f64(word);
    }
    return std::nullopt;
}

platform::CoreResult<Loudness> loudness_from_summary(std::string_view error_output) {
    const std::string text = platform::utf8_lossy(error_output);
    // The last occurrence is taken, since FFmpeg prints the file's metadata earlier and a tag
    // could hold the same word.
    std::size_t at = text.rfind("Summary:");
    if (at == std::string::npos) return std::unexpected(ffmpeg_failure(error_output));
    std::string_view summary = std::string_view(text).substr(at);
    auto integrated = first_number_after(summary, "I:");
    auto lra = first_number_after(summary, "LRA:");
    auto peak = first_number_after(summary, "Peak:");
    auto threshold = first_number_after(summary, "Threshold:");
    if (!integrated || !lra || !peak || !threshold) return std::unexpected(ffmpeg_failure(error_output));
    return Loudness{*integrated, *lra, *peak, *threshold};
}

platform::CoreResult<Loudness> measure_loudness(const Converters& converters, const fs::path& path,
                                      const std::optional<platform::CancelFlag>& cancel) {
    auto program = ffmpeg_program(converters);
    if (!program) return std::unexpected(program.error());
    auto absolute = platform::absolute_path(path);
    if (!absolute) return std::unexpected(absolute.error());
    auto output = run_ffmpeg(*program, loudness_args(*absolute, "quiet"), cancel);
    if (!output) return std::unexpected(output.error());
    // Older FFmpeg (5.1) has no "quiet" frame log; there the per-frame lines of "verbose" stay
    // below the default log level and the summary is the same.
    if (!output->status.success() &&
        output->stderr_bytes.find("Error setting option framelog") != std::string::npos) {
        // Just this message earns a second run; any other failure is reported below from the
        // first.
        output = run_ffmpeg(*program, loudness_args(*absolute, "verbose"), cancel);
        if (!output) return std::unexpected(output.error());
    }
    // A failed run can still print a summary (of zeros): it is not a measurement.
    if (!output->status.success()) return std::unexpected(ffmpeg_failure(output->stderr_bytes));
    return loudness_from_summary(output->stderr_bytes);
}

std::string loudness_filter(double measured_i, double measured_peak, double target_i, double target_lra,
                            double target_tp) {
    double gain = target_i - measured_i;
    // Silence measured as -inf makes the gain infinite, and it then becomes 0, no change. Finite
    // gains stay within 30 dB either way.
    gain = std::isfinite(gain) ? std::clamp(gain, -30.0, 30.0) : 0.0;
    // A plain gain is enough while the raised peak stays within the target. From -23 to -16 the
    // gain is 7: a peak of -9 rises to -2, under a target of -1, and gives "volume=7.00dB". A peak
    // of -3 would reach 4, so loudnorm, which can hold peaks down, is used.
    if (target_tp >= measured_peak + gain) return "volume=" + fixed_text(gain, 2) + "dB";
    return "loudnorm=I=" + decimal_text(target_i) + ":LRA=" + decimal_text(target_lra) + ":TP=" + decimal_text(target_tp);
}

}  // namespace quintavel::tools
