/*
 * Runs converter discovery against a shell script posing as FFmpeg in a temporary folder, then
 * checks the capabilities found, the cache text and the programs started. The fixture points HOME
 * and PATH into that folder, and the script appends each start to a log, so a test can tell a
 * cache hit (no new lines) from a full probe (five). Marker files dropped into the same folder
 * make the script fail, hang or wait for its siblings. The ConverterCache tests at the end need no
 * script: they check the header, the parsing of cache text and the lookup of the command line
 * program directly.
 */
#include "quintavel/tools/converters.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// A stand-in for FFmpeg: records every start (its arguments, one line each) and prints small
// listings; a file "fail-LISTING" in the control folder makes that listing fail. The test
// encode fails for h264_videotoolbox and succeeds for h264_mf. With a file "meet" in the control
// folder each run also logs "start ARGS" and, when it ends, "end ARGS" to "events" there, and
// waits (up to five seconds) until all three listings, or both test encodes, have started: runs
// that overlap all start before any of them ends, runs one after the other do not.
std::string fake_ffmpeg_script(const fs::path& starts, const fs::path& control) {
    // This path is quoted on both sides, so it can be pasted into the script as one shell word.
    const std::string s = "'" + starts.string() + "'";
    // The opening quote is left unclosed on purpose: each use adds a file name and the closing
    // quote, as in c + "meet'". A new use without that quote would break the shell syntax of
    // everything after it.
    const std::string c = "'" + control.string() + "/";
    return "PATH=/usr/bin:/bin\n"
           "echo \"$*\" >> " + s + "\n"
           "if [ -e " + c + "meet' ]; then\n"
           "  case \"$1\" in -hide_banner) want=3;; *) want=2;; esac\n"
           "  echo \"start $*\" >> " + c + "events'\n"
           "  trap \"echo 'end $*' >> " + c + "events'\" EXIT\n"
           "  i=0\n"
           "  while [ \"$(grep -c \"^start $1 \" " + c + "events')\" -lt $want ] && [ $i -lt 100 ]; do\n"
           "    sleep 0.05; i=$((i + 1))\n"
           "  done\n"
           "fi\n"
           "case \"$2\" in\n"
           "-encoders)\n"
           "  [ -e " + c + "fail-encoders' ] && exit 1\n"
           "  [ -e " + c + "hang-encoders' ] && { sleep 30 & exec sleep 30; }\n"
           "  cat <<'LIST'\n"
           "Encoders:\n"
           " V..... = Video\n"
           " A..... = Audio\n"
           " ------\n"
           " V....D libx264              libx264 H.264 / AVC / MPEG-4 AVC (codec h264)\n"
           " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\n"
           " V....D h264_mf              H264 via MediaFoundation (codec h264)\n"
           " A....D aac                  AAC (Advanced Audio Coding)\n"
           "LIST\n"
           "  exit 0;;\n"
           "-filters)\n"
           "  [ -e " + c + "fail-filters' ] && { echo 'Filters:'; exit 1; }\n"
           "  cat <<'LIST'\n"
           "Filters:\n"
           "  T.. = Timeline support\n"
           "  | = Source or sink filter\n"
           " T.. loudnorm          A->A       EBU R128 loudness normalization\n"
           " ..C scale             V->V       Scale the input video size.\n"
           "LIST\n"
           "  exit 0;;\n"
           "-muxers)\n"
           "  [ -e " + c + "fail-muxers' ] && exit 1\n"
           "  cat <<'LIST'\n"
           "File formats:\n"
           " D. = Demuxing supported\n"
           " .E = Muxing supported\n"
           " --\n"
           "  E mp4             MP4 (MPEG-4 Part 14)\n"
           " D  aac             raw ADTS AAC (Advanced Audio Coding)\n"
           " DE avi             AVI (Audio Video Interleaved)\n"
           "LIST\n"
           "  exit 0;;\n"
           "esac\n"
           "case \"$*\" in\n"
           "*h264_videotoolbox*) cat > /dev/null; exit 1;;\n"
           "*h264_mf*) cat > /dev/null; [ -e " + c + "hang-test' ] && exec sleep 30; exit 0;;\n"
           "esac\n"
           "exit 2\n";
}

// What the script's listings come to, in the order encoders, filters, muxers. The order counts,
// since tests compare whole vectors and the cache text is built from it. h264_videotoolbox is left
// out because its test encode exits with 1, and there is no "muxer:aac" because the flags word of
// that line is "D", without an E. The listings also cover the ways of finding the first entry: a
// line of six dashes, a legend alone, and a legend closed by "--".
const std::vector<std::string> FAKE_CAPABILITIES = {
    "libx264", "h264_mf", "aac", "filter:loudnorm", "filter:scale", "muxer:mp4", "muxer:avi",
};

using quintavel::testing::count_lines;

class Discovery : public ::testing::Test {
protected:
    TempDir dir;
    fs::path bin = dir / "bin";
    fs::path home = dir / "home";
    fs::path ffmpeg = bin / "ffmpeg";
    fs::path starts_log = dir / "starts.log";
    fs::path cache = home / ".cache/quintavel/tools.cache";
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv path_env{"PATH", bin.string()};

    void SetUp() override {
        fs::create_directories(bin);
        fs::create_directories(home);
        quintavel::testing::stand_in(ffmpeg, fake_ffmpeg_script(starts_log, dir.path()));
        // A "tools" folder beside the test program is searched before PATH, so a copy there would
        // win. The counts of starts would then mean nothing, and the test is skipped instead of
        // failing.
        if (quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg) != ffmpeg) GTEST_SKIP() << "another ffmpeg is found first";
    }

    std::size_t starts() const { return count_lines(starts_log); }

    // The arguments of every start, sorted.
    std::vector<std::string> start_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(read_file(starts_log));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The listings run side by side, so the order in the log varies from run to run. Sorting
        // makes the comparison with a fixed list possible.
        std::ranges::sort(lines);
        return lines;
    }

    std::string expected_cache() const {
        auto header = quintavel::tools::converter_cache_header(ffmpeg);
        EXPECT_TRUE(header.has_value());
        return quintavel::tools::converter_cache_text(header.value_or(""), FAKE_CAPABILITIES);
    }
};

}  // namespace

TEST_F(Discovery, FirstDiscoveryProbesAndWritesTheCache) {
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.ffmpeg, ffmpeg);
    EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);  // h264_videotoolbox failed its test encode
    // Three listings and two test encodes, each started once.
    EXPECT_EQ(start_lines(), (std::vector<std::string>{
                                 "-hide_banner -encoders",
                                 "-hide_banner -filters",
                                 "-hide_banner -muxers",
                                 "-nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 128x128 -r 10 "
                                 "-i pipe:0 -c:v h264_mf -pix_fmt yuv420p -f null -",
                                 "-nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 128x128 -r 10 "
                                 "-i pipe:0 -c:v h264_videotoolbox -pix_fmt yuv420p -f null -",
                             }));

    const std::string text = read_file(cache);
    EXPECT_EQ(text, expected_cache());
    // The size is checked with a space on both sides, so that a longer number beginning with the
    // same digits would not pass.
    const std::string size = std::to_string(fs::file_size(ffmpeg));
    EXPECT_TRUE(text.starts_with("v2 " + ffmpeg.string() + " " + size + " ")) << text;
    EXPECT_NE(text.find("\nlibx264,h264_mf,aac,filter:loudnorm,filter:scale,muxer:mp4,muxer:avi\n"),
              std::string::npos);
    // Written whole under a temporary name: nothing else is left in the folder.
    for (const std::string& name : quintavel::testing::names_in(cache.parent_path()))
        EXPECT_TRUE(name == "tools.cache" || name == "quintavel.log") << name;
}

// The second call must get everything from the cache file: the log does not grow, yet the result
// equals the probed one.
TEST_F(Discovery, SecondDiscoveryStartsNoFfmpeg) {
    quintavel::tools::Converters first = quintavel::tools::detect_converters();
    const std::size_t after_first = starts();
    quintavel::tools::Converters second = quintavel::tools::detect_converters();
    EXPECT_EQ(starts(), after_first);
    EXPECT_EQ(second, first);
    EXPECT_EQ(read_file(cache), expected_cache());
}

TEST_F(Discovery, ChangedFfmpegIsProbedAgain) {
    struct Change {
        const char* what;
        void (*apply)(const fs::path&);
    };
    // The changes build on each other: the second is applied to the file the first has already
    // altered. The time moves by ten seconds because the header keeps whole seconds, where a
    // smaller step could go unnoticed.
    const Change changes[] = {
        {"modification time",
         [](const fs::path& p) { fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(10)); }},
        {"size",
         [](const fs::path& p) {
             auto time = fs::last_write_time(p);
             std::ofstream(p, std::ios::app) << "# grown\n";
             // Appending has just moved the modification time, so the old one is put back to leave
             // the size as the one difference. The stream is a temporary, closed at the end of the
             // statement before, so no later write can move the time again.
             fs::last_write_time(p, time);
         }},
    };
    quintavel::tools::detect_converters();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const std::size_t before = starts();
        change.apply(ffmpeg);
        quintavel::tools::Converters found = quintavel::tools::detect_converters();
        // A full probe is five starts: three listings, then one test encode for each of the two
        // encoders that need it.
        EXPECT_EQ(starts(), before + 5);
        EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);
        EXPECT_EQ(read_file(cache), expected_cache());
        // And the rewritten cache serves the next discovery.
        quintavel::tools::detect_converters();
        EXPECT_EQ(starts(), before + 5);
    }
}

TEST_F(Discovery, AnotherFfmpegFoundFirstIsProbed) {
    quintavel::tools::detect_converters();
    fs::create_directories(dir / "bin2");
    // The copy has the same log path written into it, so its starts are counted together with
    // those of the first script.
    fs::copy_file(ffmpeg, dir / "bin2/ffmpeg");
    ScopedEnv path{"PATH", (dir / "bin2").string() + ":" + bin.string()};
    const std::size_t before = starts();
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.ffmpeg, dir / "bin2/ffmpeg");
    EXPECT_EQ(starts(), before + 5);
    // The path is part of the header, so the cache written for the one in bin does not match this
    // copy, even with equal contents. The rewritten cache names the new path.
    EXPECT_TRUE(read_file(cache).starts_with("v2 " + (dir / "bin2/ffmpeg").string() + " "));
}

TEST_F(Discovery, DamagedCacheIsIgnoredAndRewritten) {
    const std::string header = quintavel::tools::converter_cache_header(ffmpeg).value();
    // Each text must fail the comparison of the header or the check of the encoding. The variants
    // are cut from a real header so that they differ from a valid cache in one respect: substr(2),
    // for instance, drops "v2" and keeps the path, size and time.
    const std::vector<std::string> damaged = {
        "",
        "garbage",
        "\xff\xfe\x00\x01",
        header.substr(0, header.size() - 3),                 // cut short while being written
        "v1" + header.substr(2) + "\nlibx264\n",            // another format version
        header + " \nlibx264\n",                             // a blank too many
        "\n" + header + "\nlibx264\n",                       // header not first
        header + "\nlibx264,\xff\n",                         // not UTF-8
    };
    fs::create_directories(cache.parent_path());
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        write_file(cache, text);
        const std::size_t before = starts();
        quintavel::tools::Converters found = quintavel::tools::detect_converters();
        // Five new starts show that the text was rejected. Each round leaves a good cache behind,
        // which the next round overwrites with its own damage.
        EXPECT_EQ(starts(), before + 5);
        EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);
        EXPECT_EQ(read_file(cache), expected_cache());
    }
}

TEST_F(Discovery, MatchingHeaderIsTrustedEvenWithoutTokens) {
    const std::string header = quintavel::tools::converter_cache_header(ffmpeg).value();
    struct Case {
        std::string text;
        std::vector<std::string> capabilities;
    };
    // With a matching first line, the second line alone supplies the tokens. A missing or empty
    // one means no capabilities, not a damaged cache. "libx264,,muxer:mp4" gives two tokens, as
    // the empty item between the commas is dropped, and "extra line" is ignored.
    const std::vector<Case> cases = {
        {header, {}},
        {header + "\n", {}},
        {header + "\n\n", {}},
        {header + "\r\nlibx264,,muxer:mp4\r\n", {"libx264", "muxer:mp4"}},
        {header + "\nfilter:loudnorm\nextra line\n", {"filter:loudnorm"}},
    };
    fs::create_directories(cache.parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(cache, c.text);
        quintavel::tools::Converters found = quintavel::tools::detect_converters();
        // No start at all, even for the cases with an empty result: an FFmpeg known to offer
        // nothing is not asked again.
        EXPECT_EQ(starts(), 0u);
        EXPECT_EQ(found.capabilities, c.capabilities);
        EXPECT_EQ(read_file(cache), c.text);  // not rewritten
    }
}

// One failed listing costs just its own tokens, while the other two still count. Such a partial
// result must not reach the cache, or the gap would last until FFmpeg itself changed. "old text"
// matches no header, so it forces a probe and also shows whether anything was written.
TEST_F(Discovery, FailingListingIsUsedButNotCached) {
    for (const char* listing : {"encoders", "filters", "muxers"}) {
        SCOPED_TRACE(listing);
        write_file(dir / ("fail-" + std::string(listing)), "");
        fs::create_directories(cache.parent_path());
        write_file(cache, "old text\n");
        quintavel::tools::Converters found = quintavel::tools::detect_converters();
        std::vector<std::string> expected;
        for (const std::string& token : FAKE_CAPABILITIES) {
            bool is_filter = token.starts_with("filter:"), is_muxer = token.starts_with("muxer:");
            // Encoder tokens carry no prefix, so they are recognised by the absence of the other
            // two.
            bool is_encoder = !is_filter && !is_muxer;
            if ((listing == std::string("filters") && is_filter) || (listing == std::string("muxers") && is_muxer) ||
                (listing == std::string("encoders") && is_encoder))
                continue;
            expected.push_back(token);
        }
        EXPECT_EQ(found.capabilities, expected);
        EXPECT_EQ(read_file(cache), "old text\n");
        // The marker has to go before the next round, or two listings would fail at once.
        fs::remove(dir / ("fail-" + std::string(listing)));
    }
}

// A short discovery time limit for one test: long enough that the listings that do answer
// finish within it on a busy machine, while the one that hangs is cut off.
struct ShortDiscoveryLimit {
    ShortDiscoveryLimit() { quintavel::tools::detail::set_discovery_time_limit(std::chrono::milliseconds(2000)); }
    // Clearing the limit in the destructor means that a test which returns early cannot pass its
    // two seconds on to the tests after it.
    ~ShortDiscoveryLimit() { quintavel::tools::detail::set_discovery_time_limit(std::nullopt); }
};

// A listing that hangs is treated more strictly than one that fails: FFmpeg is dropped altogether
// for this run and nothing is cached, so a later run will ask it again.
TEST_F(Discovery, AnFfmpegThatHangsIsNotUsedThisRun) {
    ShortDiscoveryLimit limit;
    write_file(dir / "hang-encoders", "");
    // The script sleeps for 30 seconds and the limit is 2, so a bound of 15 tells a run that was
    // cut off from one that was waited for, with room for a slow machine.
    const auto begun = std::chrono::steady_clock::now();
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_LT(took, std::chrono::seconds(15));  // the hang itself never ends
    EXPECT_EQ(found.ffmpeg, std::nullopt);
    EXPECT_TRUE(found.capabilities.empty());
    EXPECT_FALSE(fs::exists(cache));
    // Each listing was asked once (side by side; the others are ended with the one that hung),
    // and no test encode ran.
    EXPECT_EQ(start_lines(),
              (std::vector<std::string>{"-hide_banner -encoders", "-hide_banner -filters", "-hide_banner -muxers"}));
    EXPECT_NE(read_file(home / ".local/state/quintavel/quintavel.log").find(" did not answer in time and is not used"),
              std::string::npos);
}

TEST_F(Discovery, ProbesRunSideBySide) {
    write_file(dir / "meet", "");
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);
    EXPECT_EQ(read_file(cache), expected_cache());
    EXPECT_EQ(starts(), 5u);

    std::vector<std::string> events;
    std::istringstream in(read_file(dir / "events"));
    for (std::string line; std::getline(in, line);) events.push_back(line);
    // Five runs, each with one "start" and one "end" line.
    ASSERT_EQ(events.size(), 10u) << read_file(dir / "events");
    // The three listings all start before any of them ends; so do the two test encodes.
    for (std::string_view kind : {"-hide_banner ", "-nostdin "}) {
        SCOPED_TRACE(kind);
        // Counts the starts logged before the first end of the same kind. Side by side this gives
        // 3 for the listings and 2 for the encodes. One after the other, the first run would give
        // up waiting and end, leaving a count of 1. The kinds are told apart by their first
        // argument, so "-hide_banner" later in an encode's line does not match.
        std::size_t started = 0;
        for (const std::string& event : events) {
            if (event.starts_with("start " + std::string(kind))) ++started;
            if (event.starts_with("end " + std::string(kind))) break;
        }
        EXPECT_EQ(started, kind == "-nostdin " ? 2u : 3u) << read_file(dir / "events");
    }
}

// Unlike a hanging listing, a hanging test encode costs just the encoder under test. FFmpeg stays
// in use, with the other capabilities intact.
TEST_F(Discovery, AHardwareTestEncodeThatHangsCountsAsFailed) {
    ShortDiscoveryLimit limit;
    write_file(dir / "hang-test", "");
    const auto begun = std::chrono::steady_clock::now();
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(15));
    EXPECT_EQ(found.ffmpeg, ffmpeg);
    std::vector<std::string> expected = FAKE_CAPABILITIES;
    std::erase(expected, "h264_mf");
    EXPECT_EQ(found.capabilities, expected);
}

TEST_F(Discovery, CacheFileModes) {
    auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0);
        // Keeps the permission bits and drops the file type, which st_mode holds as well.
        return st.st_mode & 07777;
    };
    quintavel::tools::detect_converters();
    EXPECT_EQ(mode_of(cache), 0644u);

    // A stale cache is replaced and keeps its mode.
    write_file(cache, "stale\n");
    ::chmod(cache.c_str(), 0600);
    quintavel::tools::detect_converters();
    EXPECT_EQ(read_file(cache), expected_cache());
    EXPECT_EQ(mode_of(cache), 0600u);
}

TEST_F(Discovery, UnwritableCacheLeavesNoTemporaryFile) {
    // A folder where the cache should be: the rename over it fails.
    fs::create_directories(cache / "inside");
    // Failing to save must not change what the caller gets: the capabilities are complete although
    // nothing could be stored.
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);
    EXPECT_TRUE(fs::is_directory(cache / "inside"));
    for (const std::string& name : quintavel::testing::names_in(cache.parent_path()))
        EXPECT_TRUE(name == "tools.cache" || name == "quintavel.log") << name;
}

TEST_F(Discovery, WithoutHomeNothingIsCached) {
    ScopedEnv no_home{"HOME", std::nullopt};
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);
    quintavel::tools::detect_converters();
    // Two discoveries of five starts each: with no home folder there is nowhere to keep the first
    // result.
    EXPECT_EQ(starts(), 10u);
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(Discovery, WithoutFfmpegNoCacheIsTouched) {
    fs::remove(ffmpeg);
    if (quintavel::tools::find_tool(quintavel::platform::ToolKind::Ffmpeg)) GTEST_SKIP() << "an ffmpeg is installed in a fixed place";
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_FALSE(found.ffmpeg.has_value());
    EXPECT_TRUE(found.capabilities.empty());
    EXPECT_FALSE(fs::exists(cache));

    fs::create_directories(cache.parent_path());
    // A well-formed cache for some other FFmpeg. With no program found, its tokens must not be
    // used, and the file must stay as it is.
    write_file(cache, "v2 /somewhere/ffmpeg 1 2\nlibx264\n");
    found = quintavel::tools::detect_converters();
    EXPECT_TRUE(found.capabilities.empty());
    EXPECT_EQ(read_file(cache), "v2 /somewhere/ffmpeg 1 2\nlibx264\n");
}

TEST_F(Discovery, OtherProgramsAreLookedUp) {
    write_file(bin / "gs", "");
    // An empty file without execute permission is enough, because the search checks just for a
    // regular file. "libreoffice" is the second name for this tool, tried after "soffice" has been
    // looked for in every place.
    write_file(bin / "libreoffice", "");
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.gs, bin / "gs");
    EXPECT_EQ(found.soffice, bin / "libreoffice");
}

TEST_F(Discovery, ModificationTimeBefore1970IsNeverCached) {
    // UTIME_OMIT leaves the access time alone, and the modification time is set to 1000 seconds
    // before the epoch. No header can be made for such a time, so discovery probes as usual but
    // neither reads nor writes a cache.
    timespec times[2] = {{0, UTIME_OMIT}, {-1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, ffmpeg.c_str(), times, 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(ffmpeg.c_str(), &st), 0);
    if (st.st_mtim.tv_sec >= 0) GTEST_SKIP() << "this file system keeps no times before 1970";
    EXPECT_FALSE(quintavel::tools::converter_cache_header(ffmpeg).has_value());
    quintavel::tools::Converters found = quintavel::tools::detect_converters();
    EXPECT_EQ(found.capabilities, FAKE_CAPABILITIES);
    EXPECT_FALSE(fs::exists(cache));
}

TEST_F(Discovery, ConcurrentDiscoveriesLeaveAWholeCache) {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([] { quintavel::tools::detect_converters(); });
    // Destroying a jthread joins it, so all four discoveries have finished before the cache is
    // read.
    threads.clear();
    EXPECT_EQ(read_file(cache), expected_cache());
    for (const std::string& name : quintavel::testing::names_in(cache.parent_path()))
        EXPECT_TRUE(name == "tools.cache" || name == "quintavel.log") << name;
}

TEST_F(Discovery, SharedConvertersAreMadeOnce) {
    // Sized beforehand so that each thread writes its own element and the vector never grows under
    // them. The inner block joins the threads before the pointers are compared.
    std::vector<const quintavel::tools::Converters*> seen(4);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = &quintavel::tools::shared_converters(); });
    }
    for (const quintavel::tools::Converters* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(&quintavel::tools::shared_converters(), seen[0]);
}

TEST(ConverterCache, HeaderOfAProgram) {
    TempDir dir;
    write_file(dir / "ffmpeg", "12345");
    // The fraction is one nanosecond short of a full second. The header must still say 1700000000,
    // which shows that the time is cut to whole seconds, not rounded.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 999'999'999}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "ffmpeg").c_str(), times, 0), 0);
    EXPECT_EQ(quintavel::tools::converter_cache_header(dir / "ffmpeg"), "v2 " + (dir / "ffmpeg").string() + " 5 1700000000");
    // Links are followed for the size and time, but the path is kept as given.
    fs::create_symlink(dir / "ffmpeg", dir / "link");
    EXPECT_EQ(quintavel::tools::converter_cache_header(dir / "link"), "v2 " + (dir / "link").string() + " 5 1700000000");
    EXPECT_FALSE(quintavel::tools::converter_cache_header(dir / "missing").has_value());
    // A path that is not UTF-8 is shown with replacement characters.
    fs::path odd = dir / std::string("ff\xffmpeg");
    write_file(odd, "");
    ASSERT_EQ(::utimensat(AT_FDCWD, odd.c_str(), times, 0), 0);
    EXPECT_EQ(quintavel::tools::converter_cache_header(odd), "v2 " + dir.path().string() + "/ff\xef\xbf\xbdmpeg 0 1700000000");
}

TEST(ConverterCache, CachedCapabilities) {
    const std::string h = "v2 /usr/bin/ffmpeg 10 20";
    struct Case {
        std::string text;
        std::optional<std::vector<std::string>> result;
    };
    // An empty list and no value mean different things: the first is a cache that belongs to this
    // program and lists nothing, the second is a cache that cannot be used. The header must equal
    // the whole first line: with "0" appended, "10 20" becomes "10 200", another modification
    // time, although the text still begins with the header.
    const std::vector<Case> cases = {
        {h + "\na,b\n", std::vector<std::string>{"a", "b"}},
        {h + "\r\na,b", std::vector<std::string>{"a", "b"}},
        {h, std::vector<std::string>{}},
        {h + "\n", std::vector<std::string>{}},
        {h + "\r", std::nullopt},  // a carriage return only counts before a line feed
        {h + "0\na\n", std::nullopt},
        {"V2" + h.substr(2) + "\na\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(quintavel::tools::cached_capabilities(c.text, h), c.result) << c.text;
    // Without capabilities the second line is still written, empty, hence two line feeds. Reading
    // that back gives an empty list.
    EXPECT_EQ(quintavel::tools::converter_cache_text(h, {}), h + "\n\n");
    EXPECT_EQ(quintavel::tools::converter_cache_text(h, {"a", "filter:b"}), h + "\na,filter:b\n");
}

// Two folders are tried in turn: the one of the path as given, then the one of the file it
// resolves to. The expected path goes through canonical because the temporary folder may itself be
// reached by a link. A program that does not exist gives no result.
TEST(ConverterCache, CliBesideExecutable) {
    TempDir dir;
    fs::create_directories(dir / "real");
    write_file(dir / "real/quintavel", "");
    write_file(dir / "real/quintavel-cli", "");
    fs::create_directories(dir / "links");
    fs::create_symlink(dir / "real/quintavel", dir / "links/quintavel");
    // The link's folder holds no quintavel-cli: the one beside the resolved target is used.
    EXPECT_EQ(quintavel::tools::cli_beside_executable(dir / "links/quintavel"), fs::canonical(dir / "real") / "quintavel-cli");
    // One beside the path as reported comes first.
    write_file(dir / "links/quintavel-cli", "");
    EXPECT_EQ(quintavel::tools::cli_beside_executable(dir / "links/quintavel"), dir / "links/quintavel-cli");
    EXPECT_FALSE(quintavel::tools::cli_beside_executable(dir / "nowhere/quintavel").has_value());
}
