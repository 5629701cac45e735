// The media layer without FFmpeg: the listing reader, the failure text, the argument presets,
// the waveform reduction, loudness summaries and filters, and the frame and sample streams.
#include "quintavel/tools/media.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::tools;
using quintavel::codec::RgbaPicture;
using Strings = std::vector<std::string>;

namespace {

// An FFmpeg listing with the given stream block after the usual head.
std::string listing(std::string_view duration, std::string_view streams) {
    // The head holds lines the reader has to pass over, such as the metadata and the encoder's
    // version. The duration is put in as given, so a case can pass "N/A" for a file of unknown
    // length.
    std::string text = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/clip.mp4':\n  Metadata:\n"
                       "    major_brand     : isom\n    encoder         : Lavf59.27.100\n  Duration: ";
    text += duration;
    text += ", start: 0.000000, bitrate: 215 kb/s\n";
    text += streams;
    text += "At least one output file must be specified\n";
    return text;
}

// The codec tag 0x31637661 looks like a width and a height around an "x", and the brackets hold
// commas of their own. A reader must get past both to find 1920x1080.
constexpr std::string_view H264_1080 =
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), "
    "1920x1080 [SAR 1:1 DAR 16:9], 8000 kb/s, 29.97 fps, 29.97 tbr, 30k tbn (default)\n"
    "    Metadata:\n      handler_name    : VideoHandler\n";
constexpr std::string_view AAC_STEREO =
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)\n";
// Belongs to the stream line before it, so the tests append it right after the stream it should
// turn.
constexpr std::string_view ROTATION_MINUS_90 = "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n";
// FFmpeg lists a cover picture as a video stream; "(attached pic)" at the end is what tells it
// from a real one. It has a size of its own, 600x600, which must not be taken for the video's.
constexpr std::string_view COVER =
    "  Stream #0:0: Video: mjpeg (Baseline), yuvj444p(pc, bt470bg/unknown/unknown), 600x600 [SAR 1:1 DAR 1:1], "
    "90k tbr, 90k tbn (attached pic)\n";

using Size = std::pair<std::uint32_t, std::uint32_t>;

// A 24-bit BMP file of w x h pixels, every pixel (r, g, b).
std::string bmp(std::uint32_t w, std::uint32_t h, std::uint8_t r = 10, std::uint8_t g = 20, std::uint8_t b = 30) {
    // BMP rows are padded to a multiple of 4 bytes: 3 pixels need 9 bytes and take 12, 2 pixels
    // need 6 and take 8.
    const std::uint32_t row = (w * 3 + 3) & ~3u;
    // The pixels follow 14 bytes of file header and 40 bytes of picture header, so a 2 x 2 picture
    // is 54 + 2 * 8 = 70 bytes.
    const std::uint32_t size = 54 + row * h;
    std::string out(size, '\0');
    // Writes the lowest byte first, the order in which BMP stores its numbers.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, size);
    // The offset of the first pixel and then the length of the picture header. One test below
    // damages the latter at byte 14.
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    // A positive height means that the rows run from the bottom up. All pixels are alike here, so
    // the order of the rows does not show.
    put32(22, h);
    // One colour plane and, at 28, 24 bits per pixel. Both are 16-bit fields whose upper byte is
    // already zero.
    out[26] = 1;
    out[28] = 24;
    put32(34, row * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t at = 54 + y * row + x * 3;
            // BMP keeps blue first and red last, the reverse of the decoded picture's order.
            out[at] = static_cast<char>(b);
            out[at + 1] = static_cast<char>(g);
            out[at + 2] = static_cast<char>(r);
        }
    }
    return out;
}

// The span owns nothing, so the string must outlive it. A temporary string is fine only within the
// full expression that makes it.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Copies the floats in the machine's own byte order, which is the f32le layout on a little-endian
// machine.
std::string f32le(std::initializer_list<float> samples) {
    std::string out;
    for (float s : samples) {
        char b[4];
        std::memcpy(b, &s, 4);
        out.append(b, 4);
    }
    return out;
}

// A pipe whose write end gets `data` from a thread, then closes.
quintavel::platform::UniqueFd pipe_with(std::string data) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // A pipe holds a limited amount, so writing from the calling thread could block for good
    // before a reader starts. The thread takes over the write end and the data, and needs nothing
    // from the caller after it is detached.
    std::thread([fd = fds[1], data = std::move(data)] {
        std::size_t done = 0;
        while (done < data.size()) {
            // A write may take only part of the data, so the loop goes on from where the last one
            // stopped and gives up on an error.
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    }).detach();
    return quintavel::platform::UniqueFd(fds[0]);
}

// Sets no program path: the presets choose by the list of capabilities alone, so their tests need
// no FFmpeg.
Converters with_capabilities(Strings caps) {
    Converters c;
    c.capabilities = std::move(caps);
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Listing

TEST(MediaListing, PhoneVideoWithRotationAndSound) {
    // The rotation stands between the two streams, as in a phone's file: it must reach the video
    // and leave the sound alone.
    std::string text = listing("00:01:02.50", std::string(H264_1080) + std::string(ROTATION_MINUS_90) +
                                                  std::string(AAC_STEREO));
    auto info = parse_media_listing(text);
    ASSERT_TRUE(info.has_value());
    // One minute and 2.5 seconds.
    EXPECT_EQ(info->duration, 62.5);
    EXPECT_EQ(info->frame_rate, 29.97);
    // The size is that of the picture as shown. The stored 1920x1080 is turned by a quarter, so
    // width and height change places.
    EXPECT_EQ(info->size, (Size{1080, 1920}));
    // FFmpeg's angle counts counter-clockwise and the reader's clockwise, so -90 becomes 90.
    EXPECT_EQ(info->rotation, 90u);
    EXPECT_TRUE(info->has_video);
    EXPECT_TRUE(info->has_audio);
    EXPECT_EQ(info->audio_codec, "aac");
    EXPECT_EQ(info->sample_rate, 48000u);
    EXPECT_EQ(info->channels, 2u);
}

TEST(MediaListing, StreamCases) {
    // One stream block and what the reader must make of it. An empty size, rate or channel count
    // means that the listing gave none that counts.
    struct Case {
        const char* name;
        std::string streams;
        std::optional<Size> size;
        std::optional<double> fps;
        std::uint32_t rotation;
        bool video;
        bool audio;
        std::optional<std::uint32_t> channels;
    };
    // Differs from AAC_STEREO in codec, rate and layout. Had the second stream replaced the first,
    // the channel count would be 6 and not 2.
    const std::string second_audio =
        "  Stream #0:2(eng): Audio: ac3, 44100 Hz, 5.1(side), fltp, 384 kb/s\n";
    // The tbr value serves as the frame rate where no fps value is given. A pair with a zero on
    // either side is no size, which rules out 0x240, 320x0 and the hex tag alike and leaves 64x48.
    // A half turn keeps width and height in place, a quarter turn in either direction swaps them.
    const std::vector<Case> cases = {
        // The cover picture comes first; its rotation line is not read, the real stream counts.
        {"cover before video",
         std::string(COVER) + "    Side data:\n      displaymatrix: rotation of -90.00 degrees\n" +
             std::string(H264_1080),
         Size{1920, 1080}, 29.97, 0, true, false, std::nullopt},
        {"music with a cover only", std::string(AAC_STEREO) + std::string(COVER), std::nullopt, std::nullopt, 0,
         false, true, 2u},
        {"only tbr",
         "  Stream #0:0: Video: vp9 (Profile 0), yuv420p(tv), 640x360, SAR 1:1 DAR 16:9, 25 tbr, 1k tbn\n",
         Size{640, 360}, 25.0, 0, true, false, std::nullopt},
        {"a subtitle line turns the side data off",
         std::string(H264_1080) + "  Stream #0:2(eng): Subtitle: mov_text (tx3g / 0x67337874)\n" +
             std::string(ROTATION_MINUS_90),
         Size{1920, 1080}, 29.97, 0, true, false, std::nullopt},
        {"two audio streams: the first counts", std::string(AAC_STEREO) + second_audio, std::nullopt, std::nullopt,
         0, false, true, 2u},
        {"size 0 and a hex tag do not count",
         "  Stream #0:0: Video: rawvideo (I420 / 0x30323449), yuv420p, 0x240, 320x0, 64x48, 10 fps\n",
         Size{64, 48}, 10.0, 0, true, false, std::nullopt},
        {"rotation 90 counter-clockwise", std::string(H264_1080) +
                                              "    Side data:\n      displaymatrix: rotation of 90.00 degrees\n",
         Size{1080, 1920}, 29.97, 270, true, false, std::nullopt},
        {"rotation 180 keeps the size",
         std::string(H264_1080) + "    Side data:\n      displaymatrix: rotation of 180.00 degrees\n",
         Size{1920, 1080}, 29.97, 180, true, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one duration, so a difference can only come from the stream block.
        auto info = parse_media_listing(listing("00:00:10.00", c.streams));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->size, c.size);
        EXPECT_EQ(info->frame_rate, c.fps);
        EXPECT_EQ(info->rotation, c.rotation);
        EXPECT_EQ(info->has_video, c.video);
        EXPECT_EQ(info->has_audio, c.audio);
        EXPECT_EQ(info->channels, c.channels);
    }
}

TEST(MediaListing, AudioRemainders) {
    struct Case {
        // The text right after "Audio:", with its leading space, as the reader meets it.
        std::string_view rest;
        std::optional<std::string> codec;
        std::optional<std::uint32_t> rate;
        std::optional<std::uint32_t> channels;
    };
    // A rate must be a whole number: +96000 is read, 44100.5 gives none. Layout names turn into
    // counts, so "quad" is 4 and "7.1" is 8, and "6 channels" is read as it stands. An unknown
    // layout such as 5.1(wide) leaves the count empty and does not fall back to a guess.
    const Case cases[] = {
        {" aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s", "aac", 48000u, 2u},
        {" pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, 6 channels, s16, 4233 kb/s", "pcm_s16le", 44100u, 6u},
        {" opus, 48000 Hz, 5.1(wide), fltp", "opus", 48000u, std::nullopt},
        {" flac, +96000 Hz, mono, s32 (24 bit)", "flac", 96000u, 1u},
        {" mp3, 44100.5 Hz, quad", "mp3", std::nullopt, 4u},
        {" vorbis, 7.1, fltp", "vorbis", std::nullopt, 8u},
        {"", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rest);
        auto info = parse_media_listing(listing("N/A", "  Stream #0:0: Audio:" + std::string(c.rest) + "\n"));
        // Even an audio line with nothing after the colon counts as a stream, so the listing is
        // accepted with all three details empty.
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->audio_codec, c.codec);
        EXPECT_EQ(info->sample_rate, c.rate);
        EXPECT_EQ(info->channels, c.channels);
    }
}

TEST(MediaListing, Durations) {
    // Hours, minutes and seconds add up: 1 * 3600 + 2 * 60 + 3.5 = 3723.5. A length of zero counts
    // as unknown, as do fewer than three fields, letters, or a space inside a field. A fourth
    // field is ignored.
    const std::pair<std::string_view, std::optional<double>> cases[] = {
        {" 01:02:03.50, start: 0.000000", 3723.5},
        {" N/A, bitrate: N/A", std::nullopt},
        {" 00:00:00.00, start: 0", std::nullopt},
        {" 00:10", std::nullopt},
        {" 00:00:04.00:99", 4.0},
        {" 00:xx:04.00", std::nullopt},
        {" 00:00: 4.00", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(listing_duration(text), expected);
    }
    // A later Duration line replaces the earlier one.
    auto info = parse_media_listing("  Duration: 00:00:05.00\n  Duration: N/A\n" + std::string(AAC_STEREO));
    ASSERT_TRUE(info.has_value());
    // The later N/A clears the 5 seconds read before it; the reader does not keep the last good
    // value.
    EXPECT_EQ(info->duration, std::nullopt);
}

TEST(MediaListing, RotationLines) {
    // The sign is reversed and the angle brought into one turn: 90 becomes -90 and then 270.
    // Rounding comes before the wrap, so -359.60 gives 360 and ends as 0, not 360. A second space
    // before the number leaves no number to read.
    const std::pair<std::string_view, std::optional<std::uint32_t>> cases[] = {
        {"displaymatrix: rotation of -90.00 degrees", 90u},
        {"displaymatrix: rotation of 90.00 degrees", 270u},
        {"displaymatrix: rotation of 180.00 degrees", 180u},
        {"displaymatrix: rotation of -0.00 degrees", 0u},
        {"displaymatrix: rotation of -359.60 degrees", 0u},
        {"displaymatrix: rotation of 720.00 degrees", 0u},
        {"displaymatrix: rotation of  90 degrees", std::nullopt},
        {"displaymatrix: rotation of x degrees", std::nullopt},
        {"displaymatrix: rotation of degrees", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(listing_rotation(line), expected);
    }
}

TEST(MediaListing, NoStreamIsAnError) {
    auto info = parse_media_listing("/x/notes.txt: Invalid data found when processing input\n");
    ASSERT_FALSE(info.has_value());
    // FFmpeg's own line is not passed on here: a listing without streams gets this fixed message.
    EXPECT_EQ(info.error(), quintavel::platform::CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
}

TEST(MediaProbe, NoFfmpegIsToolNotFound) {
    // No converter is set, so the answer names the missing program and not the path, which this
    // test never creates. The waveform and the loudness calls answer the same way.
    auto info = probe_media(Converters{}, "/x/clip.mp4");
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(info.error(), quintavel::platform::CoreError::tool_not_found("FFmpeg"));
    EXPECT_EQ(read_waveform(Converters{}, "/x/a.wav").error(), quintavel::platform::CoreError::tool_not_found("FFmpeg"));
    EXPECT_EQ(measure_loudness(Converters{}, "/x/a.wav").error(), quintavel::platform::CoreError::tool_not_found("FFmpeg"));
}

// A set cancel flag ends a running FFmpeg (with what it started) and the call answers Cancelled,
// however the call reads FFmpeg's output.
TEST(MediaRuns, ACancelFlagEndsFfmpegWithCancelled) {
    using namespace std::chrono_literals;
    quintavel::testing::TempDir dir;
    Converters converters;
    // An FFmpeg that takes a minute, then notes its end: a call that waited for it finds the note.
    const fs::path ended = dir / "ended";
    // The note is written only after the sleep, so its absence shows that the script was ended and
    // did not run out.
    converters.ffmpeg = quintavel::testing::stand_in(dir / "bin" / "ffmpeg", "sleep 60\necho ended > '" + ended.string() + "'\n");
    const fs::path clip = dir / "clip.mp4";
    quintavel::testing::write_file(clip, "not really a video");
    // The four calls return different types, so each is wrapped to give just its error. Taking the
    // error is right only because a cancelled call must fail.
    const std::pair<const char*, std::function<quintavel::platform::CoreError(const quintavel::platform::CancelFlag&)>> calls[] = {
        {"still frame", [&](const quintavel::platform::CancelFlag& c) { return grab_frame(converters, clip, 64, 1.0, c).error(); }},
        {"filmstrip", [&](const quintavel::platform::CancelFlag& c) { return filmstrip_frames(converters, clip, 12, 60, 54, true, c).error(); }},
        {"waveform", [&](const quintavel::platform::CancelFlag& c) { return read_waveform(converters, clip, c).error(); }},
        {"loudness", [&](const quintavel::platform::CancelFlag& c) { return measure_loudness(converters, clip, c).error(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // A new flag for each call, since one that is already set would end the next call before
        // its program had started.
        const quintavel::platform::CancelFlag cancel;
        // The thread holds a copy of the flag, and setting the copy must reach the call that
        // watches the other one. The jthread joins at the end of each round, so no late cancel
        // runs into the next case.
        std::jthread canceller([cancel] {
            std::this_thread::sleep_for(200ms);
            cancel.cancel();
        });
        EXPECT_EQ(call(cancel), quintavel::platform::CoreError::cancelled());
        EXPECT_FALSE(fs::exists(ended)) << "FFmpeg was waited for";
    }
}

// A box of an MP4 or MOV file: its 32-bit size, its type and its contents.
std::string box(std::string_view type, std::string_view body) {
    // The size counts its own 4 bytes and the 4 of the type, so an empty box has size 8.
    const auto size = static_cast<std::uint32_t>(8 + body.size());
    std::string out;
    // The highest byte goes first: MP4 numbers are big-endian, unlike those of BMP.
    for (int shift : {24, 16, 8, 0}) out += static_cast<char>(size >> shift);
    out += type;
    out += body;
    return out;
}

// A track with this handler ("vide", "soun") whose first sample entry has this type (none: an
// empty sample table).
std::string track(std::string_view handler, std::string_view entry) {
    // The handler type sits 8 bytes into the contents, after the version, the flags and a reserved
    // field. The 13 bytes after it are reserved space and an empty name.
    std::string hdlr(8, '\0');
    hdlr += handler;
    hdlr += std::string(13, '\0');
    std::string stsd(4, '\0');
    // The last byte of the big-endian entry count: 1 with a sample entry, 0 for an empty table.
    stsd += std::string(3, '\0') + (entry.empty() ? '\0' : '\1');
    if (!entry.empty()) stsd += box(entry, std::string(28, '\0'));
    // The handler and the sample entry lie in different branches: hdlr is directly in mdia, stsd
    // is two levels further down in minf and stbl. The reader has to walk both to know what a
    // track is and how it is coded.
    return box("trak", box("tkhd", std::string(84, '\0')) +
                           box("mdia", box("mdhd", std::string(24, '\0')) + box("hdlr", hdlr) +
                                           box("minf", box("stbl", box("stsd", stsd) + box("stts", std::string(8, '\0'))))));
}

// The mvhd box comes before the tracks, so a reader must step over boxes it has no use for.
std::string movie(std::string_view tracks) { return box("moov", box("mvhd", std::string(100, '\0')) + std::string(tracks)); }

// The length 20 is needed because the text holds zero bytes; without it the string would end after
// "isom". With its 8-byte head the box is 28 bytes long.
const std::string FTYP = box("ftyp", std::string("isom\0\0\2\0isomiso2mp41", 20));

// Sound is present exactly when a codec is given. The other members keep their defaults, as the
// header guess is expected to tell about tracks alone.
MediaInfo tracks_of(bool video, std::optional<std::string> sound) {
    MediaInfo info;
    info.has_video = video;
    info.has_audio = sound.has_value();
    info.audio_codec = std::move(sound);
    return info;
}

TEST(MediaHeader, TracksAndTheFirstSoundCodec) {
    // Media data whose 64-bit size comes after the 32-bit size 1.
    std::string large_mdat("\0\0\0\1mdat\0\0\0\0\0\0\0\x18", 16);
    // The 64-bit size is 0x18, or 24: a 16-byte head and these 8 bytes. A reader that took the
    // 32-bit size of 1 at its word would not find the header behind this box.
    large_mdat += std::string(8, 'x');
    // A size of 0 means that the box runs to the end of the file, so nothing can follow it.
    std::string to_the_end("\0\0\0\0mdat", 8);
    to_the_end += "frames";
    std::string overlong_track = track("vide", "avc1");
    // The track now claims 4096 bytes, far more than the moov box around it holds.
    overlong_track.replace(0, 4, std::string("\0\0\x10\0", 4));
    struct Case {
        const char* name;
        std::string bytes;
        // Empty means that no guess is made, which is not the same as a guess of no video and no
        // sound.
        std::optional<MediaInfo> guess;
    };
    // Sample entry types become FFmpeg's codec names: mp4a is aac, sowt is pcm_s16le, ac-3 is ac3;
    // lpcm stays as it is. One doubtful track spoils the whole guess: a sound track without an
    // entry gives nothing, even beside a good video track. The file cut at 60 bytes keeps 32 bytes
    // of a moov box that declares more.
    const Case cases[] = {
        {"phone video", FTYP + movie(track("vide", "avc1") + track("soun", "mp4a")) + box("mdat", "frames"),
         tracks_of(true, "aac")},
        {"header after the media", FTYP + large_mdat + movie(track("vide", "hvc1") + track("soun", "mp4a")),
         tracks_of(true, "aac")},
        {"header to the end", FTYP + box("free", "") + movie(track("vide", "avc1")), tracks_of(true, std::nullopt)},
        {"MOV with PCM", box("wide", "") + movie(track("vide", "apcn") + track("soun", "sowt")),
         tracks_of(true, "pcm_s16le")},
        {"sound of an unnamed codec", FTYP + movie(track("soun", "lpcm")), tracks_of(false, "lpcm")},
        {"first of two sound tracks", FTYP + movie(track("soun", "ac-3") + track("soun", "mp4a")),
         tracks_of(false, "ac3")},
        {"other tracks", FTYP + movie(track("text", "tx3g") + track("vide", "avc1") + track("soun", "Opus")),
         tracks_of(true, "opus")},
        {"media data to the end, no header", FTYP + to_the_end, std::nullopt},
        {"no header", FTYP + box("mdat", "frames"), std::nullopt},
        {"compressed header", FTYP + box("moov", box("cmov", std::string(40, '\0'))), std::nullopt},
        {"sound without a sample entry", FTYP + movie(track("vide", "avc1") + track("soun", "")), std::nullopt},
        {"track past the header's end", FTYP + movie(track("soun", "mp4a") + overlong_track), std::nullopt},
        {"header past the file's end", (FTYP + movie(track("soun", "mp4a"))).substr(0, 60), std::nullopt},
        {"Matroska", std::string("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\xf7\x81\x01", 13), std::nullopt},
        {"text", "just some words in a file", std::nullopt},
        {"empty", "", std::nullopt},
    };
    quintavel::testing::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "clip.mp4";
        quintavel::testing::write_file(file, c.bytes);
        EXPECT_EQ(media_header_guess(file), c.guess);
    }
    // A file that cannot be opened gives no guess, just like one that cannot be understood.
    EXPECT_EQ(media_header_guess(dir / "missing.mp4"), std::nullopt);
}

TEST(FfmpegFailure, LastLineWithTextKeptWhole) {
    // Blank lines at the end are skipped and the chosen line is trimmed, including the carriage
    // return. Output without any text gives a fixed message, so the error is not empty. A byte
    // that is not valid UTF-8 becomes the replacement character, which is EF BF BD in UTF-8.
    const std::pair<std::string_view, std::string> cases[] = {
        {"frame=1\n[h264 @ 0x55] error while decoding MB 3 4\r\n   \n\n", "[h264 @ 0x55] error while decoding MB 3 4"},
        {"", "no output"},
        {" \n\t\n", "no output"},
        {"one\n  two  ", "two"},
        {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
    };
    for (const auto& [output, message] : cases) {
        SCOPED_TRACE(output);
        EXPECT_EQ(ffmpeg_failure(output), quintavel::platform::CoreError::tool_failed("FFmpeg", message));
    }
    const std::string long_line(500, 'x');
    // A long line is not shortened here.
    EXPECT_EQ(ffmpeg_failure(long_line).message.size(), 500u);
}

// ---------------------------------------------------------------------------------------------
// Numbers and presets

TEST(NumberTexts, PlainAndFixed) {
    // As few digits as the value needs and no exponent even for 1e21, so the text can go straight
    // into an argument.
    const std::pair<double, std::string_view> plain[] = {
        {2, "2"}, {2.5, "2.5"}, {0.1, "0.1"}, {-16, "-16"}, {12.6, "12.6"}, {INFINITY, "inf"}, {1e21, "1000000000000000000000"}};
    for (const auto& [value, text] : plain) EXPECT_EQ(decimal_text(value), text);
    // The number of digits is kept even where they are zeros, and with 0 digits there is no
    // decimal point.
    EXPECT_EQ(fixed_text(1.5, 3), "1.500");
    EXPECT_EQ(fixed_text(29.97, 3), "29.970");
    EXPECT_EQ(fixed_text(176400.0, 0), "176400");
    EXPECT_EQ(fixed_text(INFINITY, 3), "inf");
}

TEST(EncoderPresets, H264ChoosesTheBestEncoder) {
    const Strings tail = {"-pix_fmt", "yuv420p", "-movflags", "+faststart"};
    // The head is taken by value, so the common tail is added to a copy and each expectation
    // stands alone.
    auto with_tail = [&](Strings head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // libx264 wins although the other encoder is listed first: the choice follows the preset's own
    // ranking, not the order of the list.
    EXPECT_EQ(h264_args(with_capabilities({"h264_videotoolbox", "libx264"})),
              with_tail({"-c:v", "libx264", "-crf", "21", "-preset", "veryfast"}));
    EXPECT_EQ(h264_args(with_capabilities({"h264_videotoolbox"})),
              with_tail({"-c:v", "h264_videotoolbox", "-b:v", "6000k"}));
    // Names are compared whole. A filter entry that merely contains "libx264" is no encoder, so
    // the choice falls to mpeg4.
    EXPECT_EQ(h264_args(with_capabilities({"filter:libx264"})), with_tail({"-c:v", "mpeg4", "-q:v", "3"}));
    EXPECT_EQ(videotoolbox_args(0), (Strings{"-c:v", "h264_videotoolbox", "-b:v", "0k"}));
    // Index 3 is the value after -b:v. The bit rate is 80k for each step of quality: 255 * 80 =
    // 20400 and 100 * 80 = 8000.
    EXPECT_EQ(videotoolbox_args(255)[3], "20400k");
    EXPECT_EQ(videotoolbox_args(100)[3], "8000k");
}

TEST(EncoderPresets, AudioByExtension) {
    // The extension must be in lower case and without a dot: "MP3" finds nothing. An unknown
    // extension gives an empty list, which adds no audio arguments to the command.
    const std::pair<std::string_view, Strings> cases[] = {
        {"mp3", {"-c:a", "libmp3lame", "-q:a", "2"}},   {"avi", {"-c:a", "libmp3lame", "-q:a", "2"}},
        {"mov", {"-c:a", "aac", "-b:a", "192k"}},       {"ts", {"-c:a", "aac", "-b:a", "192k"}},
        {"mpeg", {"-c:a", "mp2", "-b:a", "192k"}},      {"oga", {"-c:a", "libvorbis", "-q:a", "5"}},
        {"webm", {"-c:a", "libopus", "-b:a", "128k"}},  {"flac", {"-c:a", "flac"}},
        {"wav", {"-c:a", "pcm_s16le"}},                 {"aiff", {"-c:a", "pcm_s16be"}},
        {"asf", {"-c:a", "wmav2", "-b:a", "192k"}},     {"MP3", {}},
        {"m4b", {}},                                    {"", {}},
    };
    for (const auto& [extension, args] : cases) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(audio_args_for_extension(extension), args);
    }
}

TEST(EncoderPresets, Mp4Audio) {
    MediaInfo info;
    info.has_audio = true;
    // Sound in these codecs is copied as it is, which costs no quality and little time.
    for (const char* codec : {"aac", "mp3", "opus", "alac", "ac3", "eac3", "flac"}) {
        info.audio_codec = codec;
        EXPECT_EQ(mp4_audio_args(info), (Strings{"-c:a", "copy"})) << codec;
    }
    info.audio_codec = "pcm_s16le";
    EXPECT_EQ(mp4_audio_args(info), (Strings{"-c:a", "aac", "-b:a", "192k"}));
    // With an unknown codec a copy might not fit into the file, so the sound is encoded just like
    // PCM.
    info.audio_codec.reset();
    EXPECT_EQ(mp4_audio_args(info), (Strings{"-c:a", "aac", "-b:a", "192k"}));
    // Without sound -an is given, whatever the codec member says.
    info.has_audio = false;
    EXPECT_EQ(mp4_audio_args(info), (Strings{"-an"}));
}

TEST(FrameArgs, GrabAndFilmstrip) {
    // The time is rounded to milliseconds, 12.3456 to 12.346. Standing before -i, the seek applies
    // to the input, so FFmpeg need not decode everything up to that point. The min() terms keep a
    // picture smaller than 960 from being enlarged.
    EXPECT_EQ(grab_frame_args("/v/a.mp4", 960, 12.3456),
              (Strings{"-v", "error", "-ss", "12.346", "-i", "/v/a.mp4", "-an", "-sn", "-frames:v", "1", "-vf",
                       "scale='min(960,iw)':'min(960,ih)':force_original_aspect_ratio=decrease:flags=bilinear", "-f",
                       "image2pipe", "-c:v", "bmp", "-"}));
    // The first frame is taken without a seek (a seek to 0 gives no frame of a single picture).
    for (const double first : {-3.0, 0.0, 0.0004, static_cast<double>(NAN)}) {
        // Times below half a millisecond would round to 0.000 and count as the start, as do
        // negative ones and NaN.
        EXPECT_EQ(grab_frame_args("/v/a.mp4", 960, first),
                  (Strings{"-v", "error", "-i", "/v/a.mp4", "-an", "-sn", "-frames:v", "1", "-vf",
                           "scale='min(960,iw)':'min(960,ih)':force_original_aspect_ratio=decrease:flags=bilinear",
                           "-f", "image2pipe", "-c:v", "bmp", "-"}))
            << first;
    }
    // The smallest time that still seeks: half a millisecond rounds up to 0.001.
    EXPECT_EQ(grab_frame_args("/v/a.mp4", 960, 0.0005)[3], "0.001");

    // Both rates in this test fit a length of at least 0.04 s: 12 / 0.04 = 300 here, where 12 /
    // 0.01 would give 1200. A width of -2 keeps the shape and makes the width even.
    EXPECT_EQ(filmstrip_args("/v/a.mp4", 12, 0.01, 90, true),
              (Strings{"-v", "error", "-skip_frame", "nokey", "-i", "/v/a.mp4", "-an", "-sn", "-vf",
                       "fps=300.000000,scale=-2:90:flags=bilinear", "-frames:v", "12", "-f", "image2pipe", "-c:v",
                       "bmp", "-"}));
    // Without the key frame option its two arguments are gone, so -i moves up to index 2. A count
    // of 0 and a length of NaN still give a usable rate, 1 / 0.04 = 25.
    auto all_frames = filmstrip_args("/v/a.mp4", 0, NAN, 60, false);
    EXPECT_EQ(all_frames[2], "-i");
    EXPECT_EQ(all_frames[7], "fps=25.000000,scale=-2:60:flags=bilinear");
    EXPECT_EQ(all_frames[9], "0");
}

// ---------------------------------------------------------------------------------------------
// Waveform

TEST(PeakAccumulator, BlocksOfTenMilliseconds) {
    // 1.005 s of stereo at 8,000 Hz: 8,040 frames, 100 whole blocks and one of 40 frames.
    PeakAccumulator acc;
    // Samples come in turns, left then right. At 8,000 Hz a block of 10 ms is 80 frames, so frame
    // 8000 opens block 100.
    for (int frame = 0; frame < 8040; ++frame) {
        acc.push(frame < 8000 ? 0.5f : -0.25f);
        acc.push(frame == 8039 ? 1.0f : -0.5f);
    }
    // The block still open with 40 frames is closed by finish; without that the end of the sound
    // would be missing.
    WavePeaks peaks = acc.finish();
    ASSERT_EQ(peaks.channels[0].size(), 101u);
    ASSERT_EQ(peaks.channels[1].size(), 101u);
    EXPECT_EQ(peaks.channels[0][0], (PeakPair{0.5f, 0.5f}));
    EXPECT_EQ(peaks.channels[0][100], (PeakPair{-0.25f, -0.25f}));
    // The pair is lowest, then highest. The single sample of 1.0 in the very last frame lifts the
    // highest value and leaves the lowest at -0.5.
    EXPECT_EQ(peaks.channels[1][100], (PeakPair{-0.5f, 1.0f}));
}

TEST(PeakAccumulator, SilenceNanAndALoneLeftSample) {
    PeakAccumulator silent;
    // 320 samples are 160 frames, exactly two blocks, so finish must not add an empty third one.
    for (int i = 0; i < 2 * 160; ++i) silent.push(0.0f);
    WavePeaks quiet = silent.finish();
    EXPECT_EQ(quiet.channels[0], (std::vector<PeakPair>{{0.f, 0.f}, {0.f, 0.f}}));

    PeakAccumulator acc;
    // NaN changes neither the lowest nor the highest value but keeps its place in the left and
    // right order. The next sample, 0.25, therefore still goes to the right channel.
    acc.push(NAN);
    acc.push(0.25f);
    acc.push(-0.5f);
    acc.push(NAN);
    acc.push(9.0f);  // no right partner: dropped
    WavePeaks peaks = acc.finish();
    EXPECT_EQ(peaks.channels[0], (std::vector<PeakPair>{{-0.5f, -0.5f}}));
    EXPECT_EQ(peaks.channels[1], (std::vector<PeakPair>{{0.25f, 0.25f}}));

    PeakAccumulator only_nan;
    only_nan.push(NAN);
    only_nan.push(NAN);
    const float big = std::numeric_limits<float>::max();
    // With no usable sample the block keeps its starting values, the lowest above the highest.
    // Code that draws the peaks has to expect such a reversed pair.
    EXPECT_EQ(only_nan.finish().channels[0], (std::vector<PeakPair>{{big, -big}}));
}

// ---------------------------------------------------------------------------------------------
// Loudness

constexpr std::string_view SUMMARY =
    "[Parsed_ebur128_0 @ 0x55a4bcc3d080] Summary:\n\n  Integrated loudness:\n    I:         -21.8 LUFS\n"
    "    Threshold: -31.8 LUFS\n\n  Loudness range:\n    LRA:         3.5 LU\n    Threshold: -41.8 LUFS\n"
    "    LRA low:   -21.8 LUFS\n    LRA high:  -21.8 LUFS\n\n  True peak:\n    Peak:      -17.7 dBFS\n";

TEST(Loudness, SummaryValues) {
    // An earlier summary with 0.0 is put in front to show that the last one counts.
    auto loudness = loudness_from_summary("[Parsed_ebur128_0] Summary:\n    I: 0.0 LUFS\n" + std::string(SUMMARY));
    ASSERT_TRUE(loudness.has_value());
    // The order is integrated loudness, range, peak, threshold. The threshold is -31.8 from the
    // first section; the -41.8 under the loudness range has the same label and must not replace
    // it.
    EXPECT_EQ(*loudness, (Loudness{-21.8, 3.5, -17.7, -31.8}));

    auto no_summary = loudness_from_summary("Output file #0 does not contain any stream\n");
    ASSERT_FALSE(no_summary.has_value());
    // Without a summary the error carries the last line of FFmpeg's output.
    EXPECT_EQ(no_summary.error(), quintavel::platform::CoreError::tool_failed("FFmpeg", "Output file #0 does not contain any stream"));

    std::string no_lra(SUMMARY);
    no_lra.replace(no_lra.find("3.5"), 3, "n/a");
    EXPECT_EQ(first_number_after(no_lra, "LRA:"), std::nullopt);
    // One unreadable value makes the whole result an error, so no caller gets a loudness with a
    // gap in it.
    EXPECT_FALSE(loudness_from_summary(no_lra).has_value());

    std::string silent(SUMMARY);
    silent.replace(silent.find("-17.7"), 5, "-inf");
    // A silent file has a peak of -inf, which counts as a number and not as a missing value.
    EXPECT_EQ(loudness_from_summary(silent)->peak, -INFINITY);
}

TEST(Loudness, FirstNumberAfter) {
    EXPECT_EQ(first_number_after("  I:   -16.5 LUFS\n", "I:"), -16.5);
    // The label must open its line, so "x I: 3" is passed over. The next line matches but holds no
    // number, and the search ends there although a 4 follows.
    EXPECT_EQ(first_number_after("x I: 3\nI:\nI: 4\n", "I:"), std::nullopt);  // later lines not tried
    // A tab, a plus sign, an exponent and a carriage return at the end are all accepted.
    EXPECT_EQ(first_number_after("Peak:\t+1.5e1 dBFS\r\n", "Peak:"), 15.0);
    EXPECT_EQ(first_number_after("nothing here", "I:"), std::nullopt);
}

TEST(Loudness, Filter) {
    // The gain is the target less the measured loudness: -16 + 20 = 4 dB. The peak rises from -6
    // to -2 dB, still below the limit of -1.5, so a plain volume change will do.
    EXPECT_EQ(loudness_filter(-20, -6, -16, 11, -1.5), "volume=4.00dB");
    // The same 4 dB would lift a peak of -3 to +1, above the limit, so the loudnorm filter takes
    // over with the target, range and peak limit given.
    EXPECT_EQ(loudness_filter(-20, -3, -16, 11, -1.5), "loudnorm=I=-16:LRA=11:TP=-1.5");
    // Silence has no loudness to correct; the difference would be infinite, so the gain is 0.
    EXPECT_EQ(loudness_filter(-INFINITY, -6, -16, 11, -1.5), "volume=0.00dB");
    // The difference is 64 dB but the gain stops at 30, which keeps near silence from turning into
    // loud noise.
    EXPECT_EQ(loudness_filter(-80, -90, -16, 11, -1.5), "volume=30.00dB");
    EXPECT_EQ(loudness_filter(10, -20, -16, 11, -1.5), "volume=-26.00dB");
    EXPECT_EQ(loudness_filter(-20, -INFINITY, -16.25, 7, -2), "volume=3.75dB");
}

TEST(Loudness, ArgsOfTheMeasurement) {
    EXPECT_EQ(loudness_args("/s/a.wav", "quiet"),
              (Strings{"-hide_banner", "-nostats", "-i", "/s/a.wav", "-vn", "-af", "ebur128=peak=true:framelog=quiet",
                       "-f", "null", "-"}));
    // Stereo 32-bit floats at 8,000 Hz are the form PeakAccumulator counts on; another rate or
    // channel count would change the length of its blocks.
    EXPECT_EQ(waveform_args("/s/a.wav"),
              (Strings{"-v", "error", "-i", "/s/a.wav", "-vn", "-ac", "2", "-ar", "8000", "-f", "f32le", "-"}));
}

// ---------------------------------------------------------------------------------------------
// Frame and sample streams

TEST(BmpFrames, DecodeOneFrame) {
    // A width of 3 gives padded rows, so a decoder that ignored the 3 extra bytes would go wrong
    // in the second row.
    auto picture = decode_bmp_frame(bytes(bmp(3, 2, 200, 100, 50)));
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 3u);
    EXPECT_EQ(picture->height, 2u);
    // Red comes first after decoding, and the alpha value, which a 24-bit BMP does not have, is
    // filled in as 255.
    EXPECT_EQ(std::vector<std::uint8_t>(picture->pixels.begin(), picture->pixels.begin() + 4),
              (std::vector<std::uint8_t>{200, 100, 50, 255}));

    std::string png = "\x89PNG\r\n\x1a\n";
    // A valid picture signature of another kind is refused too: only BMP is expected from FFmpeg
    // here.
    auto refused = decode_bmp_frame(bytes(png));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, quintavel::platform::CoreError::Kind::ToolFailed);
    EXPECT_EQ(refused.error().text, "FFmpeg");
}

TEST(BmpFrames, IterationCases) {
    const std::string a = bmp(2, 2);
    const std::string b = bmp(4, 1);
    std::string damaged = bmp(2, 2);
    damaged[14] = 99;  // an impossible header size
    std::string cut = b;
    // The lowest byte of the size goes from 66 to 200, so the frame claims more bytes than the
    // buffer has after it.
    cut[2] = static_cast<char>(200);  // declares more than is left
    struct Case {
        const char* name;
        std::string buffer;
        std::size_t pictures;
        bool error;
    };
    // A frame that is whole but damaged is an error and ends the walk, so the good frame behind it
    // is not reached. Leftovers, a missing signature or a frame cut short just end it without an
    // error. Three bytes are too few to hold even the size.
    const Case cases[] = {
        {"two frames and garbage", a + b + "xyz", 2, false},
        {"second frame runs past the end", a + cut, 1, false},
        {"first frame damaged", damaged + a, 0, true},
        {"no signature", "XM" + a.substr(2), 0, false},
        {"too short", "BM\x06", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The iterator reports through this variable, so it has to be declared first and outlive
        // the iterator. Look at it once next() has given its last frame.
        std::optional<quintavel::platform::CoreError> error;
        BmpFrameIter frames(bytes(c.buffer), error);
        std::size_t count = 0;
        while (frames.next()) ++count;
        EXPECT_EQ(count, c.pictures);
        EXPECT_EQ(error.has_value(), c.error);
        if (error) {
            EXPECT_EQ(error->kind, quintavel::platform::CoreError::Kind::ToolFailed);
            EXPECT_EQ(error->text, "FFmpeg");
            EXPECT_FALSE(error->message.empty());
        }
    }
}

TEST(BmpFrames, StreamTimesAndACutFrame) {
    std::string data = bmp(2, 2) + bmp(2, 2) + bmp(2, 2);
    std::string partial = bmp(2, 2);
    // The fourth frame lacks its last 5 bytes, as when FFmpeg is ended in the middle of a write.
    data += partial.substr(0, partial.size() - 5);
    auto [sender, receiver] = quintavel::platform::make_channel<TimedFrame>(1);
    // The sender moves into the thread and goes away with it. That closes the channel and lets the
    // receive loop below end.
    std::thread reader(stream_bmp_frames, BmpFrameSource{pipe_with(data), 12.5, 25, std::move(sender)});
    std::vector<double> times;
    while (auto frame = receiver.receive()) times.push_back(frame->first);
    reader.join();
    ASSERT_EQ(times.size(), 3u);
    // Times start at 12.5 and grow by 1/25 s: the third frame is at 12.5 + 2 * 0.04 = 12.58.
    EXPECT_DOUBLE_EQ(times[2], 12.58);
}

TEST(BmpFrames, OversizedDeclarationStops) {
    std::string head = "BM";
    const std::uint32_t huge = 0x30000000;  // 768 MiB
    for (int i = 0; i < 4; ++i) head += static_cast<char>(huge >> (8 * i));
    auto [sender, receiver] = quintavel::platform::make_channel<TimedFrame>(0);
    // Just 64 bytes follow the huge size. The reader must give up on the declared size itself and
    // not set aside or wait for 768 MiB.
    std::thread reader(stream_bmp_frames, BmpFrameSource{pipe_with(head + std::string(64, '\0')), 0, 25, std::move(sender)});
    EXPECT_FALSE(receiver.receive().has_value());
    reader.join();
}

TEST(BmpFrames, DroppingTheReceiverEndsTheThread) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The test keeps the write end open, so the reader meets no end of input. Only the failed send
    // can end it.
    quintavel::platform::UniqueFd write_end(fds[1]);
    auto [sender, receiver] = quintavel::platform::make_channel<TimedFrame>(1);
    std::thread reader(stream_bmp_frames, BmpFrameSource{quintavel::platform::UniqueFd(fds[0]), 0, 25, std::move(sender)});
    const std::string frame = bmp(2, 2);
    ASSERT_EQ(::write(write_end.get(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // Waiting for the first frame shows that the thread is running and sending before the receiver
    // closes.
    ASSERT_TRUE(receiver.receive().has_value());
    receiver.close();
    // The next frame's send fails and the thread ends (the pipe stays open on this side).
    ASSERT_EQ(::write(write_end.get(), frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // If the thread ignored the failed send, it would wait for more input and this join would
    // hang.
    reader.join();
}

TEST(SampleStream, BlocksAndTheLastPiece) {
    struct Case {
        std::size_t bytes;
        std::size_t block;
        std::vector<std::size_t> lists;
    };
    // A block of 4096 bytes is 1024 floats; of 10000 bytes 1808 are left, which make 452. With
    // 4098 bytes the last 2 make no whole float, yet an empty list is still sent for them. No
    // input at all gives no list.
    const Case cases[] = {
        {10000, 4096, {1024, 1024, 452}},
        {4098, 4096, {1024, 0}},
        {0, 4096, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto [sender, receiver] = quintavel::platform::make_channel<std::vector<float>>(0);
        std::thread reader(stream_f32_samples,
                           SampleSource{pipe_with(std::string(c.bytes, '\0')), c.block, std::move(sender)});
        std::vector<std::size_t> sizes;
        while (auto list = receiver.receive()) sizes.push_back(list->size());
        reader.join();
        EXPECT_EQ(sizes, c.lists);
    }
    auto [sender, receiver] = quintavel::platform::make_channel<std::vector<float>>(0);
    // The 8 bytes are far less than a block, so they arrive when the pipe closes, as one list with
    // both values unchanged.
    std::thread reader(stream_f32_samples, SampleSource{pipe_with(f32le({0.5f, -1.0f})), 4096, std::move(sender)});
    EXPECT_EQ(receiver.receive(), (std::optional<std::vector<float>>{{0.5f, -1.0f}}));
    reader.join();
}
