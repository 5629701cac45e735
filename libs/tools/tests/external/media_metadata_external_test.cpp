// Sound and video metadata with the real FFmpeg: listing, stripping and changing the tags of an
// MP4 and an MP3, checked with ffprobe and ExifTool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quintavel/tools/media_metadata.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/media_testing.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using namespace quintavel::tools;
using quintavel::testing::ffprobe_entries;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// ExifTool's full listing of the file; empty when ExifTool is not installed.
std::string read_exiftool(const fs::path& file) {
    // An empty text contains no "Secret", so the tests that search this listing also pass on a
    // machine without ExifTool.
    if (!fs::exists("/usr/bin/exiftool")) return {};
    // -a lists repeated tags too and -G1 names the group of each. Only stdout is collected, and a
    // program that could not be run gives an empty text as well.
    auto out = quintavel::platform::run_to_end(quintavel::platform::Command{"/usr/bin/exiftool", {"-a", "-G1", file.string()}, quintavel::platform::Stdio::Null, quintavel::platform::Stdio::Piped, quintavel::platform::Stdio::Null});
    return out ? out->stdout_bytes : std::string();
}

// Makes tagged files in a folder of its own for each test and compares them before and after a
// change. The tag values all contain the word "Secret", so one search shows whether something was
// left behind.
class MediaMetadata : public ::testing::Test {
protected:
    void SetUp() override {
        auto ffmpeg = find_tool(quintavel::platform::ToolKind::Ffmpeg);
        // The skip ends the test before its body, so the helpers can use converters_.ffmpeg
        // unchecked.
        if (!ffmpeg) GTEST_SKIP() << "FFmpeg not found";
        converters_.ffmpeg = ffmpeg;
    }

    void ffmpeg(std::vector<std::string> args) {
        ASSERT_EQ(quintavel::testing::run_ffmpeg(*converters_.ffmpeg, std::move(args)), "");
    }

    // A clip with global tags, a chapter and handler names on both streams.
    fs::path tagged_mp4() {
        const fs::path meta = dir_ / "in.ffmeta";
        // The chapter runs from 0 to 1000 thousandths, the first second of a 2 s clip.
        write_file(meta, ";FFMETADATA1\ntitle=Secret Title\nartist=Secret Artist\ncomment=Secret Comment\n"
                         "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Secret Chapter\n");
        const fs::path out = dir_ / "clip.mp4";
        // The metadata file is input 2, counted from 0, which is the number both map options give.
        // Its format is named with -f because the options before an input describe that input.
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
                "sine=frequency=440:duration=2", "-f", "ffmetadata", "-i", meta.string(), "-map", "0", "-map", "1",
                "-map_metadata", "2", "-map_chapters", "2", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                "-metadata:s:v:0", "handler_name=Secret Video", "-metadata:s:a:0", "handler_name=Secret Sound",
                out.string()});
        return out;
    }

    // The MP3 carries tags of the whole file alone, with no chapters and no handler names.
    fs::path tagged_mp3() {
        const fs::path out = dir_ / "song.mp3";
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "libmp3lame", "-metadata",
                "title=Secret Title", "-metadata", "artist=Secret Artist", "-metadata", "comment=Secret Comment",
                out.string()});
        return out;
    }

    // The picture and sound streams (an MP4's chapter list is a text track of its own, which the
    // muxer makes anew from the chapters).
    std::string streams(const fs::path& file) {
        // The frame count and the length are in the list, so a stream that was cut short shows up
        // even when its codec and size are the same.
        const std::string entries = "stream=index,codec_name,codec_type,width,height,sample_rate,channels,nb_frames,duration_ts";
        return ffprobe_entries(*converters_.ffmpeg, file, entries, "v") + "\n" +
               ffprobe_entries(*converters_.ffmpeg, file, entries, "a");
    }
    // Time and size of each packet. Encoding again would be expected to change the sizes, so equal
    // lists show that the streams were copied.
    std::string packets(const fs::path& file) {
        return ffprobe_entries(*converters_.ffmpeg, file, "packet=stream_index,pts,size", "v") +
               ffprobe_entries(*converters_.ffmpeg, file, "packet=stream_index,pts,size", "a");
    }

    Converters converters_;
    TempDir dir_;
};

// Gives the first entry that matches both group and key, or null. The pointer leads into the
// caller's vector, so it holds until the entries are changed.
const quintavel::metadata::MetadataEntry* find(const std::vector<quintavel::metadata::MetadataEntry>& entries, const std::string& group, const std::string& key) {
    for (const auto& e : entries) {
        if (quintavel::metadata::metadata_group_name(e.group) == group && e.key == key) return &e;
    }
    return nullptr;
}

TEST_F(MediaMetadata, Mp4IsListedAndStripped) {
    const fs::path in = tagged_mp4();
    auto read = read_metadata(converters_, in);
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    EXPECT_EQ(read->stream_count, 3u);  // video, sound and the chapters' text track
    ASSERT_EQ(read->chapters.size(), 1u);
    // Chapter times are in seconds: 1000 * 1/1000 = 1.0.
    EXPECT_EQ(read->chapters[0], (std::pair{0.0, 1.0}));
    // Asserted, not just expected, because the next line dereferences the pointer.
    ASSERT_NE(find(read->entries, "file", "title"), nullptr);
    EXPECT_EQ(find(read->entries, "file", "title")->value, "Secret Title");
    // Tracks are counted from 1 in group names, so FFmpeg's stream 0 is track1 here.
    EXPECT_NE(find(read->entries, "track1-video", "handler_name"), nullptr);
    EXPECT_NE(find(read->entries, "track2-audio", "handler_name"), nullptr);
    EXPECT_NE(find(read->entries, "chapter1", "title"), nullptr);

    // A file of the name the metadata file might have had is left alone.
    write_file(dir_ / "out.ffmeta.txt", "mine");
    // Changes the entries in place; the chapters and the stream count stay in read and are handed
    // on to the writing step.
    quintavel::metadata::keep_only_orientation(read->entries);
    const fs::path out = dir_ / "out.mp4";
    auto written = apply_metadata_change(*read, converters_, in, out);
    ASSERT_TRUE(written.has_value()) << quintavel::platform::core_error_text(written.error());
    EXPECT_EQ(read_file(dir_ / "out.ffmeta.txt"), "mine");
    // No working file with the program's prefix may remain beside the output after a run that
    // succeeded.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".quintavel-")) << entry.path();

    // The input must be unchanged in its picture and sound: the tags go, the streams stay packet
    // for packet.
    EXPECT_EQ(streams(out), streams(in));
    EXPECT_EQ(packets(out), packets(in));
    auto again = read_metadata(converters_, out);
    ASSERT_TRUE(again.has_value());
    for (const auto& e : again->entries) EXPECT_EQ(e.value.find("Secret"), std::string::npos) << e.key;
    EXPECT_EQ(again->chapters.size(), 1u);  // the chapter stays, without its title
    const std::string listing = read_exiftool(out);
    EXPECT_EQ(listing.find("Secret"), std::string::npos) << listing;
}

TEST_F(MediaMetadata, Mp3TagsAreChangedAndStripped) {
    const fs::path in = tagged_mp3();
    auto read = read_metadata(converters_, in);
    ASSERT_TRUE(read.has_value()) << quintavel::platform::core_error_text(read.error());
    ASSERT_NE(find(read->entries, "file", "artist"), nullptr);

    // The edits go into a copy, as the reading itself is needed again below for the stripped file.
    quintavel::metadata::FileMetadata changed = *read;
    std::erase_if(changed.entries, [](const quintavel::metadata::MetadataEntry& e) { return e.key == "comment"; });
    for (auto& e : changed.entries) {
        // The signs =, ; and # have a meaning in FFmpeg's metadata files, so this value comes back
        // whole only if they are escaped on the way.
        if (e.key == "title") e.value = "New = Title; #1";
    }
    ASSERT_TRUE(apply_metadata_change(changed, converters_, in, dir_ / "edited.mp3").has_value());
    auto back = read_metadata(converters_, dir_ / "edited.mp3");
    ASSERT_TRUE(back.has_value());
    ASSERT_NE(find(back->entries, "file", "title"), nullptr);
    EXPECT_EQ(find(back->entries, "file", "title")->value, "New = Title; #1");
    // An entry missing from the changed list must be missing from the file too, not carried over
    // from the input.
    EXPECT_EQ(find(back->entries, "file", "comment"), nullptr);
    EXPECT_NE(find(back->entries, "file", "artist"), nullptr);

    // The second run starts from the first reading and the tagged input, not from edited.mp3, so
    // it has all the tags to remove.
    quintavel::metadata::keep_only_orientation(read->entries);
    const fs::path out = dir_ / "out.mp3";
    ASSERT_TRUE(apply_metadata_change(*read, converters_, in, out).has_value());
    EXPECT_EQ(streams(out), streams(in));
    const std::string listing = read_exiftool(out);
    EXPECT_EQ(listing.find("Secret"), std::string::npos) << listing;
}

TEST_F(MediaMetadata, NotMediaAndFailedRuns) {
    write_file(dir_ / "notes.txt", "hello");
    auto read = read_metadata(converters_, dir_ / "notes.txt");
    ASSERT_FALSE(read.has_value());
    // The message names the file and says what it is not; FFmpeg's own words do not appear in it.
    EXPECT_EQ(quintavel::platform::core_error_text(read.error()), "Quintavel failed: " + (dir_ / "notes.txt").string() + ": not an audio or video file");

    // FFmpeg refusing the output: its last error line is the message.
    quintavel::metadata::FileMetadata metadata;
    metadata.source = quintavel::metadata::MetadataSource::Media;
    // The metadata is built by hand with no entries; the one stream matches the MP3's single sound
    // stream.
    metadata.stream_count = 1;
    // FFmpeg picks the output format by the file extension, and an unknown one makes it refuse
    // before writing any sound.
    auto failed = apply_metadata_change(metadata, converters_, tagged_mp3(), dir_ / "out.unknownext");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, quintavel::platform::CoreError::Kind::ToolFailed);
    EXPECT_EQ(failed.error().text, "FFmpeg");
    EXPECT_FALSE(failed.error().message.empty());
}

}  // namespace
