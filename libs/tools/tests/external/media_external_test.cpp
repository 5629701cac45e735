// The media layer with the real FFmpeg: probes, waveform, still frames, film strips and loudness
// of files FFmpeg makes from its test sources.
#include <gtest/gtest.h>

#include <cmath>

#include "quintavel/metadata/metadata.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/tools_testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::tools;
using quintavel::testing::make_clip;
using quintavel::testing::TempDir;

namespace {

// Runs the media functions on files that the real FFmpeg makes in a temporary folder. The fixture
// holds the converters with the FFmpeg that was found and the folder, and GoogleTest builds a new
// fixture for each test, so names such as clip.mp4 can be used again without clashes. A test first
// makes its input, then calls the function under test, and compares the result with fixed numbers
// or with what FFmpeg prints for the same file.
class Media : public ::testing::Test {
protected:
    void SetUp() override {
        auto ffmpeg = find_tool(quintavel::platform::ToolKind::Ffmpeg);
        // A skip in SetUp keeps the test body from running, so the bodies may dereference
        // converters_.ffmpeg without a check of their own.
        if (!ffmpeg) GTEST_SKIP() << "FFmpeg not found";
        converters_.ffmpeg = ffmpeg;
    }

    // Runs FFmpeg with the arguments; fails the test when it does not succeed.
    void ffmpeg(std::vector<std::string> args) {
        // run_ffmpeg gives an empty text on success, and any other text is shown as the failure. A
        // fatal assertion returns from this helper alone, so the calling test carries on with its
        // next line.
        ASSERT_EQ(quintavel::testing::run_ffmpeg(*converters_.ffmpeg, std::move(args)), "");
    }

    Converters converters_;
    TempDir dir_;
};

TEST_F(Media, ProbeRealFiles) {
    const fs::path video = dir_ / "clip.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, video, "320x240", 2), "");
    auto info = probe_media(converters_, video);
    ASSERT_TRUE(info.has_value()) << quintavel::platform::core_error_text(info.error());
    // AAC packs sound in blocks of 1024 samples, about 23 ms at 44100 Hz, so the length need not
    // be exactly 2 s. A missing duration becomes 0 and fails here.
    EXPECT_NEAR(info->duration.value_or(0), 2.0, 0.05);
    EXPECT_EQ(info->frame_rate, 25.0);
    EXPECT_EQ(info->size, (std::pair{320u, 240u}));
    EXPECT_TRUE(info->has_video);
    EXPECT_TRUE(info->has_audio);
    EXPECT_EQ(info->audio_codec, "aac");
    EXPECT_EQ(info->sample_rate, 44100u);
    EXPECT_EQ(info->channels, 1u);

    // A song with a cover picture: sound only. Its path begins with a dash.
    const fs::path song = dir_ / "-song.mp3";
    // testsrc gives 25 pictures a second by default, so 0.04 s is a single picture. The
    // attached_pic disposition marks it as a cover, which must not count as video below.
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-f", "lavfi", "-i", "testsrc=size=64x64:duration=0.04", "-map",
            "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "mjpeg", "-disposition:v", "attached_pic", song.string()});
    const fs::path was = fs::current_path();
    // The full path begins with the folder, not with a dash. Working inside the folder lets the
    // bare name be passed, which on a command line would look like an option.
    fs::current_path(dir_.path());
    auto music = probe_media(converters_, "-song.mp3");
    // The working folder belongs to the whole process, so it is put back before the assertion,
    // which may leave the test early.
    fs::current_path(was);
    ASSERT_TRUE(music.has_value()) << quintavel::platform::core_error_text(music.error());
    EXPECT_FALSE(music->has_video);
    EXPECT_TRUE(music->has_audio);
    EXPECT_EQ(music->audio_codec, "mp3");

    // A phone video turned by its display matrix.
    const fs::path turned = dir_ / "turned.mp4";
    // Copying the streams leaves the stored pictures at 320x240; just the rotation in the header
    // changes.
    ffmpeg({"-i", video.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", turned.string()});
    auto phone = probe_media(converters_, turned);
    ASSERT_TRUE(phone.has_value());
    // Either quarter turn is accepted, as the direction in which it is counted is not fixed here.
    EXPECT_TRUE(phone->rotation == 90 || phone->rotation == 270) << phone->rotation;
    // The size is the one seen after turning: 320x240 on its side is 240x320.
    EXPECT_EQ(phone->size, (std::pair{240u, 320u}));

    const fs::path text = dir_ / "notes.txt";
    quintavel::testing::write_file(text, "hello");
    // A text file and a file that does not exist give the same error, so a caller cannot tell them
    // apart by it.
    EXPECT_EQ(probe_media(converters_, text).error(),
              quintavel::platform::CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
    EXPECT_EQ(probe_media(converters_, dir_ / "missing.mp4").error(),
              quintavel::platform::CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
}

// The facts read in this process are the facts FFmpeg's own listing gives, file by file: rates
// and durations rounded as the listing prints them, turned pictures, sound only, covers, odd sizes.
TEST_F(Media, InProcessProbeReadsWhatTheListingSays) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // The listing prints two decimals, so 30000/1001 (29.970...) reads as 29.97 and 24000/1001
    // (23.976...) as 23.98; the in-process probe must round alike. The 62.5 s file passes one
    // minute, which tests the minutes and seconds of the printed duration.
    const std::vector<Case> cases = {
        {"h264-aac.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=1.23", "-f", "lavfi",
                          "-i", "sine=duration=1.23:sample_rate=48000", "-c:v", "libx264", "-c:a", "aac", "-ac", "2"}},
        {"odd.mkv", {"-f", "lavfi", "-i", "testsrc=size=641x359:rate=24000/1001:duration=0.5", "-c:v", "mpeg4"}},
        {"six.wav", {"-f", "lavfi", "-i", "sine=duration=0.3", "-af", "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0"}},
        {"voice.ogg", {"-f", "lavfi", "-i", "sine=duration=0.7:sample_rate=22050", "-c:a", "libvorbis"}},
        {"long.mp3", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "62.5", "-c:a", "libmp3lame"}},
        {"cover.m4a", {"-f", "lavfi", "-i", "sine=duration=0.5", "-f", "lavfi", "-i", "testsrc=size=32x32:duration=0.04",
                       "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "mjpeg", "-disposition:v", "attached_pic"}},
        {"still.png", {"-f", "lavfi", "-i", "testsrc=size=50x30", "-frames:v", "1"}},
    };
    std::vector<fs::path> files;
    for (const Case& c : cases) {
        const fs::path file = dir_ / c.name;
        // The output path goes into a copy because the cases are const. It comes last, since
        // FFmpeg applies options to the file that follows them.
        std::vector<std::string> args = c.args;
        args.push_back(file.string());
        ffmpeg(args);
        files.push_back(file);
    }
    const fs::path plain = dir_ / "plain.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, plain, "320x240", 2), "");
    const fs::path turned = dir_ / "turned.mp4";
    // This file is made outside the table because its input is another file, which has to exist
    // first.
    ffmpeg({"-i", plain.string(), "-c", "copy", "-metadata:s:v:0", "rotate=270", turned.string()});
    files.push_back(turned);
    const fs::path text = dir_ / "notes.txt";
    quintavel::testing::write_file(text, "hello");
    files.push_back(text);
    // This file is never made: both ways of probing must fail with equal errors.
    files.push_back(dir_ / "missing.mp4");

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Given an input and no output, FFmpeg prints the listing to stderr and then ends with an
        // error. That is expected, so the exit status is not looked at.
        auto listing = quintavel::testing::run_program(*converters_.ffmpeg, {"-hide_banner", "-i", file.string()});
        const quintavel::platform::CoreResult<MediaInfo> expected = parse_media_listing(listing.stderr_bytes);
        const auto in_process = probe_media_in_process(file);
        // There are two layers: the outer value is there when the libraries loaded, and the inner
        // one holds either the facts or an error.
        ASSERT_TRUE(in_process.has_value()) << "FFmpeg's libraries did not load";
        // Both must agree on success or failure before either is opened, as the branch below is
        // chosen by the expected one alone.
        ASSERT_EQ(in_process->has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(**in_process, *expected);
        } else {
            EXPECT_EQ(in_process->error(), expected.error());
        }
    }
}

// What an MP4 or MOV header says of its tracks agrees with FFmpeg's reading of the same file:
// picture, sound, and the sound arguments an MP4 result gets.
TEST_F(Media, HeaderGuessAgreesWithFfmpeg) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.5"};
    const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=duration=0.5"};
    // Builds the arguments in the order FFmpeg needs: both inputs first, then the codec options,
    // which then apply to the output.
    auto both = [&](std::vector<std::string> codecs) {
        std::vector<std::string> args = picture;
        args.insert(args.end(), sound.begin(), sound.end());
        args.insert(args.end(), codecs.begin(), codecs.end());
        return args;
    };
    // The sound codecs vary so that mp4_audio_args is compared for several kinds. alac.m4a has no
    // picture and silent.mp4 has no sound, so each flag is also tested as false.
    const std::vector<Case> cases = {
        {"aac.mp4", both({"-c:v", "libx264", "-c:a", "aac"})},
        {"aac-last.mov", both({"-c:v", "libx264", "-c:a", "aac"})},
        {"pcm.mov", both({"-c:v", "mpeg4", "-c:a", "pcm_s16le"})},
        {"pcm24.mov", both({"-c:v", "mpeg4", "-c:a", "pcm_s24be"})},
        {"mp3.mp4", both({"-c:v", "libx264", "-c:a", "libmp3lame"})},
        {"ac3.mp4", both({"-c:v", "libx264", "-c:a", "ac3"})},
        {"alac.m4a", {"-f", "lavfi", "-i", "sine=duration=0.5", "-c:a", "alac"}},
        {"silent.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=0.5", "-c:v", "libx264"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / c.name;
        std::vector<std::string> args = c.args;
        // The header at the end, as cameras write it, for one file; at the front for the others.
        if (std::string_view(c.name) != "aac-last.mov") {
            // FFmpeg writes the header after the media data by default; faststart makes it move
            // the header to the front once the file is done. The guess must find it in both
            // places.
            args.push_back("-movflags");
            args.push_back("+faststart");
        }
        args.push_back(file.string());
        ffmpeg(args);
        auto facts = probe_media(converters_, file);
        ASSERT_TRUE(facts.has_value()) << quintavel::platform::core_error_text(facts.error());
        auto guess = media_header_guess(file);
        ASSERT_TRUE(guess.has_value());
        EXPECT_EQ(guess->has_video, facts->has_video);
        EXPECT_EQ(guess->has_audio, facts->has_audio);
        // The resulting arguments are compared, not the codec names, so the guess has to be just
        // exact enough to lead to the same choice.
        EXPECT_EQ(mp4_audio_args(*guess), mp4_audio_args(*facts));
    }
    // Files of other kinds are left to FFmpeg.
    const fs::path mkv = dir_ / "clip.mkv";
    // The output path travels at the end of the codec list, so it is also the last argument.
    ffmpeg(both({"-c:v", "mpeg4", "-c:a", "libvorbis", mkv.string()}));
    EXPECT_EQ(media_header_guess(mkv), std::nullopt);
}

// The metadata blocks (the file's, each chapter's and stream's) read in this process are the
// ones FFmpeg lists, with the same chapter times and stream kinds.
TEST_F(Media, InProcessMetadataReadsWhatTheListingSays) {
    const fs::path chapters = dir_ / "chapters.txt";
    // The backslash before the line break escapes it, so the artist is one value of two lines, A
    // and B. With a time base of 1/1000, the chapters run from 0 to 0.5 s and from 0.5 to 1 s.
    quintavel::testing::write_file(chapters, ";FFMETADATA1\ntitle=Ünïcode title\nartist=A\\\nB\ncomment=x\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n"
                                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Two\n");
    const fs::path tagged = dir_ / "tagged.mkv";
    // FFmpeg counts inputs from 0: the picture is 0, the sound 1 and the metadata file 2. Both map
    // options name input 2, so a change in the order of the inputs must change them too.
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-f", "lavfi", "-i", "sine=duration=1", "-i",
            chapters.string(), "-map", "0", "-map", "1", "-map_metadata", "2", "-map_chapters", "2",
            "-metadata:s:a:0", "language=fra", "-metadata:s:v:0", "handler_name=Camera", "-c:v", "mpeg4",
            tagged.string()});
    const fs::path song = dir_ / "song.mp3";
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.5", "-metadata", "title=Song", "-metadata", "album=Album",
            "-c:a", "libmp3lame", song.string()});
    const fs::path clip = dir_ / "clip.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, clip, "64x48", 1), "");
    const fs::path text = dir_ / "notes.txt";
    quintavel::testing::write_file(text, "hello");

    // The text file is in the list so that a file without media is also compared.
    for (const fs::path& file : {tagged, song, clip, text}) {
        SCOPED_TRACE(file.filename().string());
        auto listing = quintavel::testing::run_program(*converters_.ffmpeg, {"-hide_banner", "-i", file.string()});
        const quintavel::metadata::FileMetadata expected = quintavel::metadata::parse_ffmpeg_metadata_listing(listing.stderr_bytes);
        const auto in_process = media_listing_in_process(file);
        ASSERT_TRUE(in_process.has_value()) << "FFmpeg's libraries did not load";
        // The same parser reads both texts, so a difference comes from the text made in this
        // process, not from the parsing.
        const quintavel::metadata::FileMetadata read = quintavel::metadata::parse_ffmpeg_metadata_listing(*in_process);
        EXPECT_EQ(read, expected) << *in_process << "\n---\n" << listing.stderr_bytes;
    }
}

TEST_F(Media, WaveformOfOnePointOhOhFiveSeconds) {
    const fs::path wav = dir_ / "tone.wav";
    // 1.005 s at 8000 Hz is 8040 samples, and -ac 2 turns the single channel into two.
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1.005", "-ac", "2", wav.string()});
    auto peaks = read_waveform(converters_, wav);
    ASSERT_TRUE(peaks.has_value()) << quintavel::platform::core_error_text(peaks.error());
    // One pair covers 10 ms, here 80 samples: 8040 samples fill 100 pairs, and the 40 left over
    // make a last, shorter one.
    EXPECT_EQ(peaks->channels[0].size(), 101u);
    EXPECT_EQ(peaks->channels[1].size(), 101u);
    // A pair holds the lowest and the highest sample. At 440 Hz a swing takes about 2.3 ms, so
    // each full 10 ms piece reaches well to both sides of zero.
    EXPECT_LT(peaks->channels[0][10].first, -0.05f);
    EXPECT_GT(peaks->channels[0][10].second, 0.05f);

    const fs::path quiet = dir_ / "quiet.wav";
    ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=stereo", "-t", "0.5", quiet.string()});
    auto silence = read_waveform(converters_, quiet);
    ASSERT_TRUE(silence.has_value());
    // 0.5 s gives 50 pairs with nothing left over. The count is asserted first, as the loop below
    // would pass on an empty list.
    ASSERT_EQ(silence->channels[0].size(), 50u);
    for (const PeakPair& pair : silence->channels[0]) EXPECT_EQ(pair, (PeakPair{0.f, 0.f}));

    const fs::path junk = dir_ / "junk.wav";
    // The text starts with the marks of a WAV file but holds no sound, so the failure has to come
    // from reading it.
    quintavel::testing::write_file(junk, "RIFF????WAVEjunk");
    auto bad = read_waveform(converters_, junk);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().kind, quintavel::platform::CoreError::Kind::ToolFailed);
    // For a failed tool, text holds the tool's name, not the message.
    EXPECT_EQ(bad.error().text, "FFmpeg");
}

// A file holding one picture that only FFmpeg reads gives its picture as the first frame.
TEST_F(Media, TheFirstFrameOfASinglePicture) {
    for (const char* name : {"one.tga", "one.pcx", "one.png"}) {
        SCOPED_TRACE(name);
        const fs::path picture = dir_ / name;
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1", "-frames:v", "1", picture.string()});
        // The arguments after the path are the box, 960, and the time in seconds. A 64x48 picture
        // is smaller than the box and keeps its size.
        auto frame = grab_frame(converters_, picture, 960, 0);
        ASSERT_TRUE(frame.has_value()) << quintavel::platform::core_error_text(frame.error());
        EXPECT_EQ(frame->width, 64u);
        EXPECT_EQ(frame->height, 48u);
    }
}

TEST_F(Media, FramesFitTheBoxAndAreNeverEnlarged) {
    const fs::path big = dir_ / "big.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, big, "4000x3000", 0.08, false), "");
    const fs::path small = dir_ / "small.mp4";
    // With -g 25 at 25 pictures a second there is a key frame at least once a second, so the 4 s
    // clip has several for the last strip.
    ASSERT_EQ(make_clip(*converters_.ffmpeg, small, "640x480", 4, false, 25, {"-g", "25"}), "");

    // A time before the start still gives a picture. The scale is 960/4000 = 0.24, and 3000 * 0.24
    // = 720.
    auto fitted = grab_frame(converters_, big, 960, -3);
    ASSERT_TRUE(fitted.has_value()) << quintavel::platform::core_error_text(fitted.error());
    EXPECT_EQ(fitted->width, 960u);
    EXPECT_EQ(fitted->height, 720u);
    auto kept = grab_frame(converters_, small, 960, 1.5);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->width, 640u);
    EXPECT_EQ(kept->height, 480u);
    // Four bytes a pixel with no padding between rows: 1,228,800 bytes.
    EXPECT_EQ(kept->pixels.size(), 640u * 480u * 4u);

    // A time past the end of the 4 s clip is an error, not the last picture again.
    auto past_end = grab_frame(converters_, small, 960, 100);
    ASSERT_FALSE(past_end.has_value());
    EXPECT_EQ(past_end.error().text, "FFmpeg");

    auto strip = filmstrip_frames(converters_, small, 4, 4, 60, false);
    ASSERT_TRUE(strip.has_value()) << quintavel::platform::core_error_text(strip.error());
    ASSERT_EQ(strip->size(), 4u);
    for (const auto& picture : *strip) {
        EXPECT_EQ(picture.height, 60u);
        // The width follows from the height: 640 * 60 / 480 = 80.
        EXPECT_EQ(picture.width, 80u);
    }
    // The test picture changes with time, so equal pixels would mean that the strip took the same
    // moment twice.
    EXPECT_NE((*strip)[0].pixels, (*strip)[3].pixels);
    auto keys = filmstrip_frames(converters_, small, 4, 4, 60, true);
    ASSERT_TRUE(keys.has_value()) << quintavel::platform::core_error_text(keys.error());
    // With the last argument true the number of pictures is just bounded: fewer than the four
    // asked for is accepted, none is not.
    EXPECT_GE(keys->size(), 1u);
    EXPECT_LE(keys->size(), 4u);

    const fs::path wav = dir_ / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", wav.string()});
    auto none = filmstrip_frames(converters_, wav, 4, 1, 60, false);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text, "FFmpeg");
}

TEST_F(Media, LoudnessOfAToneAndOfNoSound) {
    const fs::path wav = dir_ / "tone.wav";
    ffmpeg({"-f", "lavfi", "-i", "sine=frequency=1000:duration=3", wav.string()});
    auto loudness = measure_loudness(converters_, wav);
    ASSERT_TRUE(loudness.has_value()) << quintavel::platform::core_error_text(loudness.error());
    // A full-scale sine at 1/8 amplitude: about -21 LUFS and a peak near -18 dBFS; never the zeros
    // of a failed run.
    EXPECT_LT(loudness->integrated, -10);
    EXPECT_GT(loudness->integrated, -40);
    EXPECT_LT(loudness->peak, -10);
    // For a steady tone the gate threshold lies about 10 LU below the loudness, near -31 when the
    // loudness is near -21.
    EXPECT_LT(loudness->threshold, loudness->integrated);

    const fs::path silent = dir_ / "silent.mp4";
    ASSERT_EQ(make_clip(*converters_.ffmpeg, silent, "64x64", 1, false), "");
    // A clip without sound must give an error, so that no number is taken for its loudness.
    auto none = measure_loudness(converters_, silent);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, quintavel::platform::CoreError::Kind::ToolFailed);
    EXPECT_EQ(none.error().text, "FFmpeg");
}

}  // namespace
