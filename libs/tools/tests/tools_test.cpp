/*
 * Checks the library that finds outside programs, reads their capability listings and decides
 * whether a video encoder can be used. The lookup tests mostly fill a ToolSearch by hand and build
 * small trees of files under a TempDir, so the result depends on the order of places and not on
 * what the machine has installed. The listing tests feed fixed texts to the parser, either whole
 * or one name at a time through a reader. The encoder tests put short shell scripts in the place
 * of ffmpeg and look at what they were given and how they ended. Some checks need a POSIX system
 * with /proc.
 */
#include "quintavel/tools/tools.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::stand_in;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// Makes the parent folders first, so a test can name a deep path in one call. Folders that already
// exist are accepted.
void make_file(const fs::path& p, std::string_view text = "x") {
    fs::create_directories(p.parent_path());
    write_file(p, text);
}

// A search with nothing but what the test sets.
quintavel::tools::ToolSearch empty_search() { return quintavel::tools::ToolSearch{}; }

}  // namespace

TEST(ToolLookup, CommandNames) {
    // begin() and end() come from two separate calls, so the function has to return a view of the
    // same storage each time for them to form one range.
    EXPECT_EQ(std::vector<std::string_view>(quintavel::tools::tool_command_names(quintavel::platform::ToolKind::LibreOffice).begin(),
                                            quintavel::tools::tool_command_names(quintavel::platform::ToolKind::LibreOffice).end()),
              (std::vector<std::string_view>{"soffice", "libreoffice"}));
    EXPECT_EQ(quintavel::tools::tool_command_names(quintavel::platform::ToolKind::Ghostscript)[0], "gs");
    EXPECT_TRUE(quintavel::tools::tool_command_names(quintavel::platform::ToolKind::Builtin).empty());
    // Builtin has no command names, so there is nothing to look for and the answer is empty.
    EXPECT_FALSE(quintavel::tools::find_tool(quintavel::platform::ToolKind::Builtin).has_value());
}

TEST(ToolLookup, SearchPlacesInOrder) {
    TempDir dir;
    // The executable has to exist here, because the second expected place comes from resolving its
    // path.
    make_file(dir / "app/quintavel");
    quintavel::tools::ToolSearch search;
    search.exe = dir / "app/quintavel";
    // Splits into three entries: /p1, an empty one and /p2. The empty one must keep its position
    // between the others.
    search.path_variable = "/p1::/p2";
    search.home = "/home/someone";
    search.fixed_folders = {"/opt/homebrew/bin", "/usr/local/bin"};
    fs::path resolved_app = fs::canonical(dir / "app");
    // The order is the precedence: the tools folder beside the executable, the same for the
    // resolved executable, PATH, the fixed folders, then the home folder. Where the temporary
    // folder contains no links the first two are the same path, so duplicates stay in the list.
    EXPECT_EQ(quintavel::tools::tool_search_places("gs", search), (std::vector<fs::path>{
                                                         dir / "app/tools/gs",
                                                         resolved_app / "tools/gs",
                                                         "/p1/gs",
                                                         "gs",  // an empty PATH entry: the current folder
                                                         "/p2/gs",
                                                         "/opt/homebrew/bin/gs",
                                                         "/usr/local/bin/gs",
                                                         "/home/someone/Applications/LibreOffice.app/Contents/MacOS/gs",
                                                     }));

    // A resolved executable worked out beforehand is taken as it is.
    search.resolved_exe = "/elsewhere/quintavel";
    // Index 1 is the place of the resolved executable. Nothing has to exist under /elsewhere,
    // since a path given beforehand is not resolved again.
    EXPECT_EQ(quintavel::tools::tool_search_places("gs", search).at(1), fs::path("/elsewhere/tools/gs"));

    // Places that cannot be formed are left out: no executable, PATH and HOME unset; an
    // executable path that does not resolve keeps only its own folder.
    quintavel::tools::ToolSearch bare;
    EXPECT_TRUE(quintavel::tools::tool_search_places("gs", bare).empty());
    bare.exe = "/nowhere/at/all/quintavel";
    EXPECT_EQ(quintavel::tools::tool_search_places("gs", bare), (std::vector<fs::path>{"/nowhere/at/all/tools/gs"}));
    // A bare name has an empty parent path. Joining it would give tools/gs relative to the current
    // folder, so the place is dropped.
    bare.exe = "quintavel";  // no folder
    EXPECT_TRUE(quintavel::tools::tool_search_places("gs", bare).empty());
}

TEST(ToolLookup, DefaultSearchHasTheFixedPlaces) {
    quintavel::tools::ToolSearch search = quintavel::tools::current_tool_search();
    EXPECT_EQ(search.fixed_folders,
              (std::vector<fs::path>{"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin",
                                     "/Applications/LibreOffice.app/Contents/MacOS"}));
    // An assertion that stops the test, because the next line dereferences the optional.
    ASSERT_TRUE(search.exe.has_value());
    // Compares the files and not the spelling, so exe may be any path to the running program. The
    // next check is stricter and wants the canonical path itself.
    EXPECT_TRUE(fs::equivalent(*search.exe, "/proc/self/exe"));
    EXPECT_EQ(search.resolved_exe, fs::canonical("/proc/self/exe"));
}

TEST(ToolLookup, PathBeforeFixedFoldersAndToolsFolderBeforeBoth) {
    TempDir dir;
    make_file(dir / "local/ffmpeg");
    make_file(dir / "pathdir/ffmpeg");
    quintavel::tools::ToolSearch search = empty_search();
    // The first PATH entry names a folder that is not there, and the search has to go on to the
    // second.
    search.path_variable = (dir / "empty").string() + ":" + (dir / "pathdir").string();
    search.fixed_folders = {dir / "local"};
    // No such executable exists at this point. Its tools folder is still a place to look, which
    // the file made next shows.
    search.exe = dir / "app/quintavel";
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ffmpeg, search), dir / "pathdir/ffmpeg");

    make_file(dir / "app/tools/ffmpeg");
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ffmpeg, search), dir / "app/tools/ffmpeg");

    // With PATH and the tools folder both out of the way, the fixed folder that was passed over
    // until now gives the result.
    search.path_variable.reset();
    fs::remove(dir / "app/tools/ffmpeg");
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ffmpeg, search), dir / "local/ffmpeg");
}

TEST(ToolLookup, ToolsFolderOfResolvedExecutable) {
    TempDir dir;
    make_file(dir / "real/quintavel");
    make_file(dir / "real/tools/gs");
    fs::create_directories(dir / "links");
    fs::create_symlink(dir / "real/quintavel", dir / "links/quintavel");
    quintavel::tools::ToolSearch search = empty_search();
    search.exe = dir / "links/quintavel";
    // The links folder has no tools folder, so the hit can only come from the resolved executable.
    // The expected path is canonical too, in case the temporary folder is itself reached through a
    // link.
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ghostscript, search), fs::canonical(dir / "real") / "tools/gs");
}

TEST(ToolLookup, DirectoriesSkippedLinksFollowedNotResolved) {
    TempDir dir;
    fs::create_directories(dir / "a/gs");  // a directory named gs
    make_file(dir / "target/ghostscript-10");
    fs::create_directories(dir / "b");
    fs::create_symlink(dir / "target/ghostscript-10", dir / "b/gs");
    fs::create_directories(dir / "c");
    fs::create_symlink(dir / "missing", dir / "c/gs");  // dangling

    quintavel::tools::ToolSearch search = empty_search();
    // The directory and the dangling link come first, so b is reached only if both are skipped.
    // The answer is the link b/gs and not its target ghostscript-10.
    search.path_variable = (dir / "a").string() + ":" + (dir / "c").string() + ":" + (dir / "b").string();
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ghostscript, search), dir / "b/gs");

    search.path_variable = (dir / "a").string() + ":" + (dir / "c").string();
    EXPECT_FALSE(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ghostscript, search).has_value());
}

TEST(ToolLookup, ExecutePermissionNotLookedAt) {
    TempDir dir;
    make_file(dir / "bin/ffmpeg");
    // Replaces the whole mode with read for the owner, so no execute bit is left. The file must be
    // found all the same.
    fs::permissions(dir / "bin/ffmpeg", fs::perms::owner_read, fs::perm_options::replace);
    quintavel::tools::ToolSearch search = empty_search();
    search.path_variable = (dir / "bin").string();
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::Ffmpeg, search), dir / "bin/ffmpeg");
}

TEST(ToolLookup, EverySofficePlaceBeforeAnyLibreoffice) {
    TempDir dir;
    make_file(dir / "usr-local-bin/libreoffice");
    make_file(dir / "home/Applications/LibreOffice.app/Contents/MacOS/soffice");
    quintavel::tools::ToolSearch search = empty_search();
    search.fixed_folders = {dir / "usr-local-bin"};
    search.home = dir / "home";
    // The names form the outer loop and the places the inner one. The home folder is the last
    // place, yet its soffice wins over a libreoffice in an earlier fixed folder, because every
    // place is tried for the first name before the second name is used.
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::LibreOffice, search),
              dir / "home/Applications/LibreOffice.app/Contents/MacOS/soffice");

    search.home.reset();
    EXPECT_EQ(quintavel::tools::find_tool_in(quintavel::platform::ToolKind::LibreOffice, search), dir / "usr-local-bin/libreoffice");
}

TEST(ToolLookup, FindToolReadsPath) {
    TempDir dir;
    make_file(dir / "bin/gs");
    quintavel::testing::ScopedEnv path("PATH", (dir / "bin").string());
    auto found = quintavel::tools::find_tool(quintavel::platform::ToolKind::Ghostscript);
    ASSERT_TRUE(found.has_value());
    // A gs in one of the fixed folders would come later than the PATH one.
    EXPECT_EQ(*found, dir / "bin/gs");
}

TEST(SiblingCli, Cases) {
    TempDir dir;
    // Named quintavel-cli: itself, whether or not it exists.
    EXPECT_EQ(quintavel::tools::sibling_cli_path(dir / "nothing/quintavel-cli"), dir / "nothing/quintavel-cli");
    // Beside another executable: only when it is a regular file.
    EXPECT_FALSE(quintavel::tools::sibling_cli_path(dir / "app/quintavel").has_value());
    // A directory with the right name must not pass for the program.
    fs::create_directories(dir / "app/quintavel-cli");
    EXPECT_FALSE(quintavel::tools::sibling_cli_path(dir / "app/quintavel").has_value());
    // Uses a fresh folder, since app/quintavel-cli is now a directory.
    make_file(dir / "app2/quintavel-cli");
    EXPECT_EQ(quintavel::tools::sibling_cli_path(dir / "app2/quintavel"), dir / "app2/quintavel-cli");
}

TEST(CapabilityListing, EncoderListing) {
    const std::string text =
        "Encoders:\n"
        " V..... = Video\n"
        " A..... = Audio\n"
        " .....D = Supports direct rendering method 1\n"
        " ------\n"
        " V....D libx264              libx264 H.264 / AVC (codec h264)\r\n"
        " V....D h264_videotoolbox    VideoToolbox H.264 Encoder (codec h264)\n"
        "\n"
        " A....D aac                  AAC (Advanced Audio Coding)\n"
        "lonely\n"
        " A....D pcm_s16be";
    // Names start after the dash line. The carriage return, the blank line and the one-word line
    // do no harm, and the last line counts though it has neither a description nor a line end.
    EXPECT_EQ(quintavel::tools::capability_names(text, "", false),
              (std::vector<std::string>{"libx264", "h264_videotoolbox", "aac", "pcm_s16be"}));
}

TEST(CapabilityListing, MuxerListingNeedsE) {
    const std::string text =
        "File formats:\n"
        " D. = Demuxing supported\n"
        " .E = Muxing supported\n"
        " --\n"
        "  E mp4             MP4 (MPEG-4 Part 14)\n"
        " D  aac             raw ADTS AAC (Advanced Audio Coding)\n"
        " DE avi             AVI (Audio Video Interleaved)\n"
        "  E sdl,sdl2        SDL2 output device\n";
    // The last argument asks for an E in the flags, so aac, which has only D, is passed over while
    // mp4 and avi are kept.
    quintavel::tools::CapabilityReader reader(text, "muxer:", true);
    EXPECT_EQ(quintavel::tools::next_capability_name(reader), "muxer:mp4");
    EXPECT_EQ(quintavel::tools::next_capability_name(reader), "muxer:avi");
    // Aliases become one token each, so that the comma-joined cache line reads back the same.
    EXPECT_EQ(quintavel::tools::next_capability_name(reader), "muxer:sdl");
    EXPECT_EQ(quintavel::tools::next_capability_name(reader), "muxer:sdl2");
    EXPECT_EQ(quintavel::tools::next_capability_name(reader), std::nullopt);
    // Asked again after the end, the reader must go on answering with nothing.
    EXPECT_EQ(quintavel::tools::next_capability_name(reader), std::nullopt);
}

TEST(CapabilityListing, FilterListingWithAndWithoutDashLine) {
    // FFmpeg prints its filter legend without a dash line; the entries follow the legend.
    const std::string ffmpeg_style =
        "Filters:\n"
        "  T.. = Timeline support\n"
        "  .S. = Slice threading\n"
        "  A = Audio input/output\n"
        "  | = Source or sink filter\n"
        " ... abench            A->A       Benchmark part of a filtergraph.\n"
        " T.C loudnorm          A->A       EBU R128 loudness normalization\n";
    // The legend lines, which have = as their second word, must not turn into names. The first
    // line after them is already an entry.
    EXPECT_EQ(quintavel::tools::capability_names(ffmpeg_style, "filter:", false),
              (std::vector<std::string>{"filter:abench", "filter:loudnorm"}));
    const std::string with_dashes = "Filters:\n  T.. = Timeline support\n ---\n ... scale  V->V  Scale.\n";
    EXPECT_EQ(quintavel::tools::capability_names(with_dashes, "filter:", false), (std::vector<std::string>{"filter:scale"}));
}

TEST(CapabilityListing, TextsThatGiveNothing) {
    // The last text is a well-formed entry but has no legend or dash line before it, so it gives
    // nothing. This also keeps the words of an error message from being read as names.
    for (std::string_view text : {
             "",
             "Unrecognized option 'encoders'.\nError splitting the argument list: Option not found\n",
             "Encoders:\n V..... = Video\n",
             " V....D libx264 H.264\n",
         })
        EXPECT_TRUE(quintavel::tools::capability_names(text, "", false).empty()) << text;
    EXPECT_EQ(quintavel::tools::capability_from_line(" V....D", "", false), std::nullopt);
    // capability_from_line looks at a single line and needs no legend before it. Tabs and spaces
    // may be mixed around the words.
    EXPECT_EQ(quintavel::tools::capability_from_line("\t V....D \t libx264  x", "", false), "libx264");
    // Unicode white space separates words too.
    EXPECT_EQ(quintavel::tools::capability_from_line("\u3000E\u00a0mp4\u2003x", "muxer:", true), "muxer:mp4");
    EXPECT_EQ(quintavel::tools::capability_from_line(" D mp4 x", "muxer:", true), std::nullopt);
    // A stray byte is part of its word: 0x85 and 0xA0 alone are not the white space U+0085 and
    // U+00A0, which UTF-8 writes in two bytes.
    EXPECT_EQ(quintavel::tools::capability_from_line(" V a\xA0" "b x", "", false), "a\xA0" "b");
    // The literal is in two parts because a hex escape takes in all hex digits that follow, and b
    // is one.
    EXPECT_EQ(quintavel::tools::capability_from_line(" V a\x85" "b x", "", false), "a\x85" "b");
    // C2 A0 is the complete UTF-8 form of U+00A0, so here the word ends after a.
    EXPECT_EQ(quintavel::tools::capability_from_line(" V a\xC2\xA0" "b x", "", false), "a");
}

TEST(TextHelpers, SplitCommaList) {
    struct Case {
        std::string_view text;
        std::vector<std::string> items;
    };
    // Empty items are dropped wherever they stand, but spaces are part of an item and are not
    // trimmed.
    const std::vector<Case> cases = {
        {"", {}},
        {",", {}},
        {",libx264,", {"libx264"}},
        {"a,,b", {"a", "b"}},
        {"libx264,filter:loudnorm,muxer:mp4", {"libx264", "filter:loudnorm", "muxer:mp4"}},
        {" a , b", {" a ", " b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(quintavel::tools::split_comma_list(c.text), c.items) << c.text;
}

TEST(TextHelpers, EqIgnoreAsciiCase3) {
    // The second argument is lower case in each call here; only the first varies in case. Texts
    // longer or shorter than three characters do not match.
    EXPECT_TRUE(quintavel::tools::eq_ignore_ascii_case3("EMF", "emf"));
    EXPECT_TRUE(quintavel::tools::eq_ignore_ascii_case3("wMf", "wmf"));
    EXPECT_FALSE(quintavel::tools::eq_ignore_ascii_case3("emfx", "emf"));
    EXPECT_FALSE(quintavel::tools::eq_ignore_ascii_case3("em", "emf"));
    EXPECT_FALSE(quintavel::tools::eq_ignore_ascii_case3("", "emf"));
    EXPECT_FALSE(quintavel::tools::eq_ignore_ascii_case3("enf", "emf"));
}

TEST(EncoderUsable, SoftwareEncodersNeedNoTest) {
    // This ffmpeg cannot be started, so true means that no test encode was tried. h264_nvenc is
    // accepted that way too, while h264_videotoolbox and h264_mf depend on a run and fail.
    EXPECT_TRUE(quintavel::tools::encoder_usable("/nonexistent/ffmpeg", "libx264"));
    EXPECT_TRUE(quintavel::tools::encoder_usable("/nonexistent/ffmpeg", "h264_nvenc"));
    EXPECT_FALSE(quintavel::tools::encoder_usable("/nonexistent/ffmpeg", "h264_videotoolbox"));
    EXPECT_FALSE(quintavel::tools::encoder_usable("/nonexistent/ffmpeg", "h264_mf"));
}

TEST(EncoderUsable, HardwareEncoderTestEncode) {
    TempDir dir;
    // Reads every byte, records the count and the arguments, and succeeds.
    stand_in(dir / "reads", "wc -c > '" + (dir / "count").string() + "'\necho \"$@\" > '" +
                                   (dir / "args").string() + "'\nexit 0\n");
    EXPECT_TRUE(quintavel::tools::encoder_usable(dir / "reads", "h264_videotoolbox"));
    // A 128 x 128 yuv420p frame takes 128 * 128 * 3 / 2 = 24,576 bytes, so 73,728 bytes are three
    // frames. The count is compared as a number because wc may pad its output with spaces.
    EXPECT_EQ(std::stoul(quintavel::testing::read_file(dir / "count")), 73'728u);
    EXPECT_EQ(quintavel::testing::read_file(dir / "args"),
              "-nostdin -hide_banner -loglevel error -f rawvideo -pix_fmt yuv420p -s 128x128 -r 10 -i pipe:0 "
              "-c:v h264_videotoolbox -pix_fmt yuv420p -f null -\n");

    // Takes all its input and then fails, so the exit status alone has to make the encoder
    // unusable.
    stand_in(dir / "fails", "cat > /dev/null\nexit 1\n");
    EXPECT_FALSE(quintavel::tools::encoder_usable(dir / "fails", "h264_mf"));

    // Exits without reading its input: the broken pipe must not end this process.
    struct sigaction old {};
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    // The test process may have been started with SIGPIPE ignored, which would hide the problem.
    // With the default action an unguarded write to the closed pipe would kill it.
    sigaction(SIGPIPE, &dflt, &old);
    stand_in(dir / "quits", "exit 0\n");
    // The input was not taken, but the exit status is 0, and that is what counts.
    EXPECT_TRUE(quintavel::tools::encoder_usable(dir / "quits", "h264_mf"));
    // Puts the earlier action back for the tests that run after this one.
    sigaction(SIGPIPE, &old, nullptr);

    // The script kills its own shell, so it ends by a signal and has no exit status of 0 to
    // report.
    stand_in(dir / "killed", "kill -9 $$\n");
    EXPECT_FALSE(quintavel::tools::encoder_usable(dir / "killed", "h264_videotoolbox"));
}
