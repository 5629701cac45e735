/*
 * Runs the background workers for copying, moving, zipping and extracting on real files in
 * temporary folders, then checks both the message they send and what is left on disk. Every job
 * goes through run_worker, which starts the worker on a thread with a channel and a repaint
 * callback, joins it and hands back the text of its final message. An empty optional means
 * success, and a text is the error to show. Copies and moves reach it through copy_or_move, whose
 * flag selects between the two. The last test checks the names that are shown for paths.
 */
#include "quintavel/desktop/file_actions.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/testing.hpp"

namespace quintavel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::name_set;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs a worker on its own thread as the overlay does and returns the text of its one Finished.
// Fails the test unless exactly one message came, it was a Finished, one repaint was asked for
// and the sending end was dropped.
template <class Job>
std::optional<std::string> run_worker(void (*worker)(Job, platform::Sender<JobMessage>, RepaintRequest), Job job) {
    // The thread is joined before anything is received, so with this channel a send must not wait
    // for a receiver, or the join would never return.
    auto [sender, receiver] = platform::make_channel<JobMessage>(0);
    std::atomic<int> repaints = 0;
    // The sending end is moved into the thread, so none remains here. The receive loop below ends
    // only once that end is gone, and a worker that kept it alive would hang the test. Capturing
    // repaints by reference is fine because the thread is joined before the function returns.
    std::thread thread(worker, std::move(job), std::move(sender), RepaintRequest([&] { ++repaints; }));
    thread.join();
    std::vector<JobMessage> messages;
    while (auto message = receiver.receive()) messages.push_back(std::move(*message));
    EXPECT_EQ(messages.size(), 1U);
    EXPECT_EQ(repaints.load(), 1);
    if (messages.empty() || !messages.front().is_finished()) {
        // Returning here keeps the code below from reading the front of an empty list or the wrong
        // kind of message. The placeholder text differs from an empty optional, so a caller that
        // expects success fails too.
        ADD_FAILURE() << "no Finished message";
        return "<none>";
    }
    return std::get<JobMessage::Finished>(messages.front().value).text;
}

std::optional<std::string> copy_or_move(std::vector<fs::path> paths, fs::path destination, bool is_move) {
    return run_worker(&copy_move_worker, CopyMoveJob{std::move(paths), std::move(destination), is_move});
}

TEST(MoveTo, FileIntoItsOwnFolderIsLeftAlone) {
    TempDir dir;
    write_file(dir / "a.txt", "A");
    // Also through a link to the folder and a relative spelling of it.
    fs::create_directory_symlink(dir.path(), dir / "here");
    // The name a.txt is already taken in the destination, by the file itself. Without a check for
    // the same folder the usual numbering would rename it to "a 2.txt". The link and the "."
    // spelling show that comparing the path texts is not enough.
    EXPECT_EQ(copy_or_move({dir / "a.txt"}, dir.path(), true), std::nullopt);
    EXPECT_EQ(copy_or_move({dir / "a.txt"}, dir / "here", true), std::nullopt);
    EXPECT_EQ(copy_or_move({dir / "a.txt"}, dir / "here" / ".", true), std::nullopt);
    EXPECT_EQ(name_set(dir.path()), (std::set<std::string>{"a.txt", "here"}));
    EXPECT_EQ(read_file(dir / "a.txt"), "A");
}

TEST(MoveTo, FolderIntoItselfOrBelowFails) {
    TempDir dir;
    fs::create_directories(dir / "Photos" / "Archive" / "2024");
    write_file(dir / "Photos" / "p.jpg", "P");
    fs::create_directory_symlink(dir / "Photos" / "Archive", dir / "shortcut");
    const fs::path photos = dir / "Photos";
    // These are a child, the folder itself, a deeper folder, a link that leads inside, a spelling
    // with ".." and one with a trailing slash. All must be recognised before anything is touched:
    // the photo stays in place and Archive gains no partial copy.
    for (const fs::path& destination : {photos / "Archive", photos, photos / "Archive" / "2024", dir / "shortcut",
                                        photos / "Archive" / ".." / "Archive", fs::path(photos.string() + "/")}) {
        SCOPED_TRACE(destination);
        EXPECT_EQ(copy_or_move({photos}, destination, true), "cannot move a folder into itself");
        EXPECT_EQ(read_file(photos / "p.jpg"), "P");
        EXPECT_EQ(name_set(photos / "Archive"), (std::set<std::string>{"2024"}));
    }
    // A sibling whose name merely begins with the folder's name is not inside it.
    fs::create_directory(dir / "Photos Old");
    EXPECT_EQ(copy_or_move({photos}, dir / "Photos Old", true), std::nullopt);
    EXPECT_TRUE(fs::exists(dir / "Photos Old" / "Photos" / "p.jpg"));
}

TEST(MoveTo, TakenNamesGetTheNextNumber) {
    TempDir dir;
    fs::create_directories(dir / "src" / "Photos");
    write_file(dir / "src" / "Photos" / "p.jpg", "P");
    write_file(dir / "src" / "a.txt", "new");
    fs::create_directories(dir / "to" / "Photos");
    fs::create_directories(dir / "to" / "Photos 2");
    write_file(dir / "to" / "a.txt", "old");
    // Photos and "Photos 2" are both taken, so the folder becomes "Photos 3" and is not merged
    // into an existing one. For a file the number goes before the extension, giving "a 2.txt", and
    // the old a.txt keeps its content.
    EXPECT_EQ(copy_or_move({dir / "src" / "Photos", dir / "src" / "a.txt"}, dir / "to", true), std::nullopt);
    EXPECT_EQ(name_set(dir / "to"), (std::set<std::string>{"Photos", "Photos 2", "Photos 3", "a.txt", "a 2.txt"}));
    EXPECT_EQ(read_file(dir / "to" / "Photos 3" / "p.jpg"), "P");
    EXPECT_EQ(read_file(dir / "to" / "a.txt"), "old");
    EXPECT_EQ(read_file(dir / "to" / "a 2.txt"), "new");
    EXPECT_TRUE(fs::is_empty(dir / "src"));
}

TEST(MoveTo, AcrossFileSystemsCopiesThenDeletes) {
    TempDir dir;
    struct stat here {};
    struct stat there {};
    // A plain rename cannot cross file systems, so the copying path is reached only if the two
    // folders lie on different devices. Where /dev/shm is missing, not writable or on the same
    // device, the test would prove nothing and is skipped.
    if (::stat("/dev/shm", &there) != 0 || ::access("/dev/shm", W_OK) != 0 || ::stat(dir.path().c_str(), &here) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no writable second file system at /dev/shm";
    }
    char name[] = "/dev/shm/qv-move-XXXXXX";
    // mkdtemp writes the final name over the X characters, so name has to be a writable array and
    // is read only after the call.
    ASSERT_NE(::mkdtemp(name), nullptr);
    const fs::path other = name;
    fs::create_directories(dir / "Trip" / "day 1");
    write_file(dir / "Trip" / "day 1" / "a.jpg", "A");
    write_file(dir / "notes.txt", "N");
    write_file(other / "notes.txt", "taken");
    const auto result = copy_or_move({dir / "Trip", dir / "notes.txt"}, other, true);
    const auto names = name_set(other);
    const std::string moved_photo = read_file(other / "Trip" / "day 1" / "a.jpg");
    const std::string moved_notes = read_file(other / "notes 2.txt");
    // This folder lies outside the TempDir and has to be removed by hand. Everything needed from
    // it is read beforehand and checked afterwards, so a failed check does not leave it behind.
    fs::remove_all(other);
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(names, (std::set<std::string>{"Trip", "notes.txt", "notes 2.txt"}));
    EXPECT_EQ(moved_photo, "A");
    EXPECT_EQ(moved_notes, "N");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CopyTo, FirstFailureEndsTheJob) {
    struct Case {
        const char* name;
        bool needs_permissions;  // the superuser reads files whatever their mode
    };
    // The second of three files fails, either because it was never written or because it has no
    // read permission. The first copy stays, the third is not attempted, and no partial 2.txt is
    // left.
    for (const Case& c : {Case{"missing", false}, Case{"unreadable", true}}) {
        SCOPED_TRACE(c.name);
        if (c.needs_permissions && ::geteuid() == 0) continue;
        TempDir dir;
        fs::create_directory(dir / "to");
        write_file(dir / "1.txt", "one");
        write_file(dir / "3.txt", "three");
        if (std::string(c.name) == "unreadable") {
            write_file(dir / "2.txt", "two");
            fs::permissions(dir / "2.txt", fs::perms::none);
        }
        const auto result = copy_or_move({dir / "1.txt", dir / "2.txt", dir / "3.txt"}, dir / "to", false);
        ASSERT_TRUE(result.has_value());
        EXPECT_NE(*result, "");
        EXPECT_EQ(name_set(dir / "to"), (std::set<std::string>{"1.txt"}));
        EXPECT_EQ(read_file(dir / "to" / "1.txt"), "one");
        EXPECT_TRUE(fs::exists(dir / "1.txt"));
    }
}

TEST(CopyTo, CopiesKeepTheOriginalsAndTakeFreeNames) {
    TempDir dir;
    fs::create_directories(dir / "Trip");
    write_file(dir / "Trip" / "a.jpg", "A");
    write_file(dir / "a.txt", "A");
    // Copying into the folder that already holds the items is a real job, unlike moving there: it
    // makes numbered duplicates.
    EXPECT_EQ(copy_or_move({dir / "Trip", dir / "a.txt"}, dir.path(), false), std::nullopt);
    EXPECT_EQ(name_set(dir.path()), (std::set<std::string>{"Trip", "Trip 2", "a.txt", "a 2.txt"}));
    EXPECT_EQ(read_file(dir / "Trip 2" / "a.jpg"), "A");
}

// The entry names of a ZIP as unzip lists them.
std::vector<std::string> zip_listing(const TempDir& dir, const fs::path& zip) {
    // The listing is written next to the test's files, so it is removed again before returning, or
    // it would show up in later checks of the folder. The option -Z1 makes unzip print bare entry
    // names, one a line.
    const fs::path out = dir / "listing";
    EXPECT_EQ(testing::spawn_status("/usr/bin/unzip", {"-Z1", zip.string()}, {}, out), 0);
    std::vector<std::string> names;
    std::istringstream lines(read_file(out));
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    fs::remove(out);
    return names;
}

TEST(Zip, NamedAfterTheFirstItem) {
    if (!fs::exists("/usr/bin/unzip")) GTEST_SKIP() << "unzip is missing";
    TempDir dir;
    fs::create_directories(dir / "Trip");
    write_file(dir / "Trip" / "a.jpg", "A");
    write_file(dir / "notes.txt", "N");
    write_file(dir / "b.txt", "B");
    const fs::path out = dir / "out";
    fs::create_directory(out);

    EXPECT_EQ(run_worker(&zip_worker, ZipJob{{dir / "Trip"}, out}), std::nullopt);
    EXPECT_EQ(zip_listing(dir, out / "Trip.zip"), (std::vector<std::string>{"Trip/", "Trip/a.jpg"}));
    // The archive takes the name of the first item without its extension, so notes.txt gives
    // notes.zip. The next job starts with the same item and gets "notes 2.zip", which must hold
    // just its own two files in the order given.
    EXPECT_EQ(run_worker(&zip_worker, ZipJob{{dir / "notes.txt", dir / "b.txt", dir / "Trip"}, out}), std::nullopt);
    EXPECT_EQ(run_worker(&zip_worker, ZipJob{{dir / "notes.txt", dir / "b.txt"}, out}), std::nullopt);
    EXPECT_EQ(name_set(out), (std::set<std::string>{"Trip.zip", "notes.zip", "notes 2.zip"}));
    EXPECT_EQ(zip_listing(dir, out / "notes 2.zip"), (std::vector<std::string>{"notes.txt", "b.txt"}));
}

TEST(Zip, FailureIsHeadedByTheFirstItem) {
    TempDir dir;
    // Searching backwards from position 0 finds the text only at the very start, so a result of 0
    // means "begins with". Should the job wrongly succeed, value_or gives an empty text and the
    // comparison fails.
    EXPECT_EQ(run_worker(&zip_worker, ZipJob{{dir / "gone.txt"}, dir.path()}).value_or("").rfind("gone.txt: ", 0), 0U);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Extract, FailureIsHeadedByTheArchiveAndStopsTheJob) {
    TempDir dir;
    write_file(dir / "a.rar", "Rar!");
    write_file(dir / "b.txt", "B");
    // tar runs inside the folder with relative names, so the archive holds plain b.txt and
    // extraction puts it directly into the chosen folder.
    ASSERT_EQ(testing::spawn_status("/usr/bin/tar", {"-cf", "b.tar", "b.txt"}, dir.path()), 0);
    fs::remove(dir / "b.txt");
    const fs::path out = dir / "out";
    fs::create_directory(out);
    // The good archive comes second, so an empty output folder shows that the job stopped at the
    // first failure. The run below, with b.tar alone, proves that it can be extracted.
    EXPECT_EQ(run_worker(&extract_worker, ExtractJob{{{dir / "a.rar", out}, {dir / "b.tar", out}}}),
              "a.rar: not an archive Quintavel can open");
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(run_worker(&extract_worker, ExtractJob{{{dir / "b.tar", out}}}), std::nullopt);
    EXPECT_EQ(read_file(out / "b.txt"), "B");
}

TEST(DisplayName, LastComponentOrWholePath) {
    struct Case {
        fs::path path;
        std::string name;
    };
    // A trailing slash or "/." is dropped, giving "Trip" and "b". The root and paths ending in
    // ".." have no name of their own, so they are shown whole. The byte E9 is not valid UTF-8 here
    // and is replaced by U+FFFD, the bytes EF BF BD.
    for (const Case& c : {Case{"/a/b/Trip", "Trip"}, Case{"/a/b/notes.txt", "notes.txt"}, Case{"/a/Trip/", "Trip"},
                          Case{"a.rar", "a.rar"}, Case{"/", "/"}, Case{"/a/..", "/a/.."}, Case{"..", ".."},
                          Case{"/a/b/.", "b"}, Case{fs::path(std::string("/x/caf\xE9.zip")), "caf\xEF\xBF\xBD.zip"}}) {
        EXPECT_EQ(display_name_of(c.path), c.name) << c.path;
    }
}

}  // namespace
}  // namespace quintavel::desktop
