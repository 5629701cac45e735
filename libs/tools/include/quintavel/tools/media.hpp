// The media layer over FFmpeg: what a video or sound file holds (probe), the encoder argument
// presets, the waveform, still frames and film strips, loudness, and the readers that turn
// FFmpeg's piped BMP frames and raw samples into values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::tools {

// ---------------------------------------------------------------------------------------------
// Probe
// ---------------------------------------------------------------------------------------------

// The facts FFmpeg lists about a file. Always has video or audio (or both).
struct MediaInfo {
    std::optional<double> duration;                                    // seconds, > 0
    std::optional<double> frame_rate;                                  // of the first video stream
    std::optional<std::string> audio_codec;                            // aac, mp3, opus, pcm_s16le, ...
    std::optional<std::uint32_t> channels;                             // of the first audio stream
    std::optional<std::uint32_t> sample_rate;                          // Hz, of the first audio stream
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;       // width, height as displayed
    std::uint32_t rotation = 0;                                        // clockwise degrees, 0 to 359
    bool has_video = false;                                            // a video stream, not a cover picture
    bool has_audio = false;

    bool operator==(const MediaInfo&) const = default;
};

// What FFmpeg lists about a file ("ffmpeg -hide_banner -i PATH"), read in this process where
// FFmpeg's libraries load, else from the listing of that command. No FFmpeg: ToolNotFound "FFmpeg";
// cannot start: Io; no stream found: ToolFailed "FFmpeg" "no audio or video in this file".
//
// Here and below, a set cancel flag ends a running FFmpeg at once with the Cancelled error.
platform::CoreResult<MediaInfo> probe_media(const Converters& converters, const std::filesystem::path& path,
                                  const std::optional<platform::CancelFlag>& cancel = std::nullopt);

// The same facts read in this process with FFmpeg's libraries; none when they cannot be loaded
// (probe_media then reads FFmpeg's listing). A file that cannot be opened, or holds neither
// picture nor sound: ToolFailed "FFmpeg" "no audio or video in this file".
std::optional<platform::CoreResult<MediaInfo>> probe_media_in_process(const std::filesystem::path& path);

// What an MP4 or MOV file's own header says, read without FFmpeg's libraries: whether it has a
// picture track and a sound track, and the codec of the first sound track (FFmpeg's name for the
// usual ones, else the sample entry's four letters); nothing else is filled in. None for a file of
// another kind and for a header not read here (compressed, damaged, very large). A guess that lets
// work start early: FFmpeg's own reading of the file (probe_media) has the last word.
std::optional<MediaInfo> media_header_guess(const std::filesystem::path& path);

// The parts of FFmpeg's listing of a file that its metadata reader takes (the file's, chapters' and
// streams' metadata blocks, chapter times, stream kinds), made in this process with FFmpeg's
// libraries; empty for a file they cannot open; none when they cannot be loaded.
std::optional<std::string> media_listing_in_process(const std::filesystem::path& path);

// The listing reader behind probe_media, on FFmpeg's standard error as text.
platform::CoreResult<MediaInfo> parse_media_listing(std::string_view listing);

// "HH:MM:SS.ss" (the text after "Duration:", up to its first comma) in seconds; none when it does
// not read or is not above 0.
std::optional<double> listing_duration(std::string_view text);

// The clockwise rotation of a "displaymatrix: rotation of A degrees" line; none for any other line.
std::optional<std::uint32_t> listing_rotation(std::string_view line);

// The error of a failed FFmpeg run: ToolFailed "FFmpeg" with the last line of the error output
// that has text, trimmed and kept whole; "no output" when there is none.
platform::CoreError ffmpeg_failure(std::string_view error_output);

// ---------------------------------------------------------------------------------------------
// Number texts of FFmpeg arguments
// ---------------------------------------------------------------------------------------------

// The shortest decimal that reads back as the same number, without exponent and without a
// trailing ".0" (2 -> "2", 2.5 -> "2.5", infinity -> "inf").
std::string decimal_text(double value);
// The number rounded to exactly `decimals` decimals (1.5 with 3 -> "1.500").
std::string fixed_text(double value, int decimals);

// ---------------------------------------------------------------------------------------------
// Encoder presets
// ---------------------------------------------------------------------------------------------

// H.264 in an MP4: libx264 when present, else the hardware encoder, else mpeg4; always followed by
// "-pix_fmt" "yuv420p" "-movflags" "+faststart".
std::vector<std::string> h264_args(const Converters& converters);
// The filter step that makes a picture's sides even, as 4:2:0 encoding needs: an odd width or
// height loses its last column or row. Every job that encodes with h264_args (or otherwise asks
// for "yuv420p") ends its picture's filters with it.
inline constexpr std::string_view EVEN_SIDES_FILTER = "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0";
// The filter chain followed by EVEN_SIDES_FILTER; the filter alone for an empty chain.
std::string with_even_sides(std::string_view filter);
// The hardware H.264 encoder at a bit rate of quality x 80 kbit/s.
std::vector<std::string> videotoolbox_args(std::uint8_t quality);
// The audio codec arguments for a result of this (lower-case) extension; empty when FFmpeg's
// default for the container is used.
std::vector<std::string> audio_args_for_extension(std::string_view extension);
// The audio arguments of an MP4 result: copied when MP4 holds the source's codec, "-an" without
// sound, else AAC.
std::vector<std::string> mp4_audio_args(const MediaInfo& info);

// ---------------------------------------------------------------------------------------------
// Waveform
// ---------------------------------------------------------------------------------------------

using PeakPair = std::pair<float, float>;  // (min, max)

// Left and right lists of (min, max) pairs, one pair per 10 ms; both of one length.
struct WavePeaks {
    std::array<std::vector<PeakPair>, 2> channels;
    bool operator==(const WavePeaks&) const = default;
};

// Frames per pair: 10 ms at 8,000 Hz.
inline constexpr std::uint32_t WAVEFORM_BLOCK_FRAMES = 80;
inline constexpr std::uint32_t WAVEFORM_RATE = 8000;

// Reduces interleaved stereo samples to one (min, max) pair per block of frames and channel.
class PeakAccumulator {
public:
    PeakAccumulator();
    // The next sample (left, right, left, ...); a NaN counts as a frame position but changes
    // no value.
    void push(float sample);
    // Ends the current block (also when it is shorter); nothing when it is empty.
    void flush();
    // Flushes a partial last block and hands over the lists.
    WavePeaks finish();

private:
    void reset_block();

    std::array<PeakPair, 2> running_{};
    float pending_left_ = 0;
    std::uint32_t position_ = 0;
    std::uint32_t frames_ = 0;
    WavePeaks peaks_;
};

// Decodes the sound at 8,000 Hz in two channels and reduces it while it streams. Sound decoded
// up to a damaged spot is kept; nothing at all after a failed run is ffmpeg_failure.
platform::CoreResult<WavePeaks> read_waveform(const Converters& converters, const std::filesystem::path& path,
                                    const std::optional<platform::CancelFlag>& cancel = std::nullopt);
std::vector<std::string> waveform_args(const std::filesystem::path& path);

// ---------------------------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------------------------

// One frame at `time` seconds, scaled down (never up) to fit into max_side x max_side.
platform::CoreResult<codec::RgbaPicture> grab_frame(const Converters& converters, const std::filesystem::path& path,
                                          std::uint32_t max_side, double time,
                                          const std::optional<platform::CancelFlag>& cancel = std::nullopt);
std::vector<std::string> grab_frame_args(const std::filesystem::path& path, std::uint32_t max_side, double time);

// `count` frames spread evenly over `duration`, `height` pixels high; key frames only when asked.
platform::CoreResult<std::vector<codec::RgbaPicture>> filmstrip_frames(const Converters& converters,
                                                             const std::filesystem::path& path, std::uint32_t count,
                                                             double duration, std::uint32_t height,
                                                             bool keyframes_only,
                                                             const std::optional<platform::CancelFlag>& cancel = std::nullopt);
std::vector<std::string> filmstrip_args(const std::filesystem::path& path, std::uint32_t count, double duration,
                                        std::uint32_t height, bool keyframes_only);

// ---------------------------------------------------------------------------------------------
// Loudness
// ---------------------------------------------------------------------------------------------

struct Loudness {
    double integrated = 0;  // LUFS
    double lra = 0;         // LU
    double peak = 0;        // true peak, dBFS
    double threshold = 0;   // gate of the integrated loudness, LUFS
    bool operator==(const Loudness&) const = default;
};

// EBU R128 loudness of the file's sound. A failed FFmpeg run is a failure even when it printed
// a summary.
platform::CoreResult<Loudness> measure_loudness(const Converters& converters, const std::filesystem::path& path,
                                      const std::optional<platform::CancelFlag>& cancel = std::nullopt);
// The values of the last "Summary:" in FFmpeg's error output; ffmpeg_failure of it otherwise.
platform::CoreResult<Loudness> loudness_from_summary(std::string_view error_output);
std::vector<std::string> loudness_args(const std::filesystem::path& path, std::string_view frame_log);

// The number after `key` on the first trimmed line that begins with it; none when there is no
// such line or its first word is not a number.
std::optional<double> first_number_after(std::string_view text, std::string_view key);

// The audio filter that brings the measured loudness to the targets: a plain volume change when
// that stays under the peak target, else loudnorm.
std::string loudness_filter(double measured_i, double measured_peak, double target_i, double target_lra,
                            double target_tp);

// ---------------------------------------------------------------------------------------------
// Frame and sample streams
// ---------------------------------------------------------------------------------------------

// A BMP frame larger than this could never decode within the decoder's budget.
inline constexpr std::uint64_t BMP_FRAME_LIMIT = std::uint64_t{512} << 20;

// One BMP file from FFmpeg as 8-bit RGBA; a failure is ToolFailed "FFmpeg" with the picture
// library's text.
platform::CoreResult<codec::RgbaPicture> decode_bmp_frame(std::span<const std::uint8_t> bytes);

// Walks BMP files that follow each other in a buffer. Stops quietly at bytes that are not a
// whole BMP file; a frame that does not decode ends the walk with its error in `error`.
class BmpFrameIter {
public:
    BmpFrameIter(std::span<const std::uint8_t> buffer, std::optional<platform::CoreError>& error)
        : rest_(buffer), error_(error) {}
    std::optional<codec::RgbaPicture> next();

private:
    std::span<const std::uint8_t> rest_;
    std::optional<platform::CoreError>& error_;
};

using TimedFrame = std::pair<double, codec::RgbaPicture>;

struct BmpFrameSource {
    platform::UniqueFd pipe;  // FFmpeg's standard output
    double start = 0;
    double fps = 25;
    platform::Sender<TimedFrame> sender;
};

// Thread body: reads BMP frames from the pipe and sends each with its time, until the pipe ends,
// a frame is bad or the receiver is gone. Closes the pipe and the channel.
void stream_bmp_frames(BmpFrameSource source);

struct SampleSource {
    platform::UniqueFd pipe;                // FFmpeg's standard output (f32le)
    std::size_t block_size = 0;   // bytes per read block, a multiple of 4
    platform::Sender<std::vector<float>> sender;
};

// Thread body: reads raw little-endian floats in blocks and sends each block, until the pipe
// ends or the receiver is gone. Closes the pipe and the channel.
void stream_f32_samples(SampleSource source);

}  // namespace quintavel::tools
