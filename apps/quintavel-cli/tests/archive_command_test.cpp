/*
 * Runs the `zip` and `extract` commands on real files in a temporary folder and compares exit
 * status, printed paths and disk contents. Archives made by `zip` are listed with the system's
 * unzip, and those given to `extract` mostly come from bsdtar, gzip or Python, so a mistake shared
 * by both commands can't hide. The round-trip tests chain the two commands instead. The outside
 * programs are called by absolute path and must be installed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_run.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace fs = std::filesystem;
using quintavel::cli::test::run;
using quintavel::testing::read_file;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// Runs PROGRAM (an absolute path) with ARGS, its standard output into OUT_FILE; the exit status.
int run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& out_file,
                const fs::path& cwd = {}) {
    return quintavel::testing::spawn_status(program, args, cwd, out_file);
}

// A final newline adds no empty entry: "a\nb\n" and "a\nb" both give two lines. Empty lines in the
// middle are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace

TEST(ZipCommand, PacksAFolderThatUnzipReadsWithMethodsOrderAndTimes) {
    TempDir dir;
    const fs::path photos = dir / "photos";
    fs::create_directories(photos / "trip");
    write_file(photos / "beach.jpg", std::string(4000, 'j'));
    write_file(photos / "list.txt", std::string(4000, 't'));
    write_file(photos / "trip/old.txt", "old");
    // The first element is the access time, the second the modification time. 1970 lies before
    // 1980, the earliest year a ZIP entry's DOS date can hold, so this file tests the lower limit.
    const timespec epoch[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (photos / "trip/old.txt").c_str(), epoch, 0), 0);

    const auto first = run({"zip", photos.string()});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, (dir / "photos.zip").string() + "\n");

    ASSERT_EQ(run_program("/usr/bin/unzip", {"-v", (dir / "photos.zip").string()}, dir / "listing"), 0);
    std::vector<std::string> entries;
    for (const std::string& line : lines_of(read_file(dir / "listing"))) {
        // unzip puts two spaces before the name, so the last such pair marks where it starts; a
        // test name with two spaces in a row would be cut wrongly. Asking for "photos/" skips the
        // heading and total lines.
        const auto name_at = line.rfind("  ");
        if (line.find("photos/") == std::string::npos || name_at == std::string::npos) continue;
        const std::string name = line.substr(name_at + 2);
        entries.push_back(name);
        SCOPED_TRACE(line);
        // The choice follows the name, not the content: 4000 equal bytes would shrink well, yet
        // beach.jpg must be stored, while the three bytes of old.txt must be deflated. Folder
        // entries count as stored too.
        const char* method = name.ends_with(".txt") ? " Defl:N " : " Stored ";
        EXPECT_NE(line.find(method), std::string::npos);
        // Checks both directions: the 1980 date must be on old.txt and must not be on any other
        // entry.
        EXPECT_EQ(line.find(" 1980-01-01 00:00 ") != std::string::npos, name == "photos/trip/old.txt");
    }
    // Order matters here: each folder comes before its contents, and names within a folder are
    // sorted.
    EXPECT_EQ(entries, (std::vector<std::string>{"photos/", "photos/beach.jpg", "photos/list.txt", "photos/trip/",
                                                 "photos/trip/old.txt"}));

    // A second run over the same files: byte-identical, under the next free name.
    const auto second = run({"zip", photos.string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, (dir / "photos 2.zip").string() + "\n");
    EXPECT_EQ(read_file(dir / "photos 2.zip"), read_file(dir / "photos.zip"));
}

TEST(ZipCommand, AFileAndAFolderGiveTheFilesStemAndTheResultLine) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    fs::create_directories(dir / "docs/deep");
    write_file(dir / "docs/deep/d.txt", "d");
    const auto made = run({"zip", (dir / "a.txt").string(), (dir / "docs").string()});
    // With several inputs the archive takes its name and its place from the first one, here a.txt.
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, (dir / "a.zip").string() + "\n");
    const auto lines = lines_of(made.err);
    // The paths are shown as they were given.
    const std::string line = (dir / "a.txt").string() + " -> " + (dir / "a.zip").string();
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << made.err;
    // `-Z1` prints bare names, one per line, which makes an exact comparison possible. docs/ and
    // docs/deep/ have entries of their own although only one file lies below them.
    ASSERT_EQ(run_program("/usr/bin/unzip", {"-Z1", (dir / "a.zip").string()}, dir / "names"), 0);
    EXPECT_EQ(read_file(dir / "names"), "a.txt\ndocs/\ndocs/deep/\ndocs/deep/d.txt\n");
}

TEST(ExtractCommand, NamesTheResultBesideTheArchive) {
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src / "photos");
    write_file(src / "photos/p.jpg", "p");
    write_file(src / "x.txt", "x");
    write_file(src / "y.txt", "y");
    write_file(src / "report.pdf", "%PDF-1.4");
    const fs::path sink = dir / "tool-output";
    // Runs inside src so that the archive holds the relative name "photos" and not the temporary
    // folder's path.
    ASSERT_EQ(run_program("/usr/bin/bsdtar", {"--format", "zip", "-cf", (dir / "photos.zip").string(), "photos"}, sink, src), 0);
    ASSERT_EQ(run_program("/usr/bin/bsdtar", {"-czf", (dir / "Photos.TAR.GZ").string(), "x.txt", "y.txt"}, sink, src), 0);
    ASSERT_EQ(run_program("/usr/bin/gzip", {"-c", (src / "report.pdf").string()}, dir / "report.pdf.gz"), 0);
    // Occupies the name that photos.zip would unpack to, which forces the "photos 2" in the first
    // row.
    fs::create_directories(dir / "photos");

    struct Row {
        const char* archive;
        const char* made;
    };
    // The rows cover a taken name, a double suffix in capitals that is removed whole, and a lone
    // .gz, which gives a file and not a folder.
    for (const Row& row : {Row{"photos.zip", "photos 2"}, Row{"Photos.TAR.GZ", "Photos"}, Row{"report.pdf.gz", "report.pdf"}}) {
        SCOPED_TRACE(row.archive);
        const auto outcome = run({"extract", (dir / row.archive).string()});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, (dir / row.made).string() + "\n");
    }
    // The archive's single top folder isn't nested again: p.jpg lies directly in "photos 2", not
    // in "photos 2/photos".
    EXPECT_EQ(read_file(dir / "photos 2/p.jpg"), "p");
    EXPECT_EQ(read_file(dir / "Photos/y.txt"), "y");
    EXPECT_EQ(read_file(dir / "report.pdf"), "%PDF-1.4");
    EXPECT_EQ(quintavel::testing::hidden_temp_names(dir.path()), std::vector<std::string>{});
}

TEST(ExtractCommand, AHostileArchiveFailsAndLeavesNothing) {
    TempDir dir;
    // A ZIP whose only entry climbs out of the folder (bytes written by hand: bsdtar and zip refuse).
    const fs::path archive = dir / "evil.zip";
    const fs::path listing = dir / "made";
    // Python's zipfile stores the entry name as given, including the `../` parts.
    ASSERT_EQ(run_program("/usr/bin/python3",
                          {"-c", "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.writestr('../../evil.txt','x')\nz.close()",
                           archive.string()},
                          listing),
              0);
    // The captured output has to go before `extract` runs, because the folder is later expected to
    // hold evil.zip and nothing else.
    fs::remove(listing);
    const auto outcome = run({"extract", archive.string()});
    EXPECT_EQ(outcome.status, 1) << outcome;
    EXPECT_NE(outcome.err.find("leads outside its folder"), std::string::npos) << outcome.err;
    EXPECT_EQ(quintavel::testing::names_in(dir.path()), std::vector<std::string>{"evil.zip"});
    EXPECT_FALSE(fs::exists(dir.path().parent_path().parent_path() / "evil.txt"));
}

TEST(ExtractCommand, NamesBeyondAsciiSurviveAZipRoundTrip) {
    TempDir dir;
    fs::create_directories(dir / "\u00c4");
    write_file(dir / "\u00c4" / "\u00e9.txt", "e");
    const auto zipped = run({"zip", (dir / "\u00c4").string()});
    ASSERT_EQ(zipped.status, 0) << zipped;
    fs::create_directories(dir / "out");
    const auto extracted = run({"extract", (dir / "\u00c4.zip").string(), "-o", (dir / "out").string()});
    ASSERT_EQ(extracted.status, 0) << extracted;
    // The archive and its only top folder have the same name, and it must appear once in the
    // result path, not twice.
    EXPECT_EQ(extracted.out, (dir / "out" / "\u00c4").string() + "\n");
    EXPECT_EQ(read_file(dir / "out" / "\u00c4" / "\u00e9.txt"), "e");
}

TEST(ZipCommand, TwoInputsOfOneNameAreBothPackedAndTheRenameIsReported) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    write_file(dir / "a/notes.txt", "from a");
    write_file(dir / "b/notes.txt", "from b");
    const auto made = run({"zip", (dir / "a/notes.txt").string(), (dir / "b/notes.txt").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, (dir / "a/notes.zip").string() + "\n");
    EXPECT_NE(made.err.find("two items are named notes.txt; the second was packed as notes 2.txt"), std::string::npos)
        << made.err;
    ASSERT_EQ(run_program("/usr/bin/unzip", {"-Z1", (dir / "a/notes.zip").string()}, dir / "names"), 0);
    // The first input keeps its name and the later one is renamed, so the result depends on the
    // order of the arguments.
    EXPECT_EQ(read_file(dir / "names"), "notes.txt\nnotes 2.txt\n");

    // Unpacked again, both come back, each with its own content.
    const auto back = run({"extract", (dir / "a/notes.zip").string(), "-o", (dir / "out").string()});
    ASSERT_EQ(back.status, 0) << back.err;
    // Two loose files at the top of the archive are gathered in a folder named after it, "notes",
    // inside the folder given with -o. That folder did not exist before the run.
    EXPECT_EQ(read_file(dir / "out/notes/notes.txt"), "from a");
    EXPECT_EQ(read_file(dir / "out/notes/notes 2.txt"), "from b");
}
