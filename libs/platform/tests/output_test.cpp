/*
 * Runs the output helpers against real temporary folders and compares the names, contents and
 * permissions left on disk. The usual path is to create a hidden temporary, fill it, then publish
 * it under the first free numbered name, with existing items left untouched. Failure tests swap
 * the rename call through a process-wide hook and count calls in shared atomics, which each such
 * test sets before use. The last tests plant leftovers named after ended and running processes,
 * then ask for a new temporary and check which leftovers were removed.
 */
#include "quintavel/platform/output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <set>
#include <thread>

#include "quintavel/testing.hpp"

namespace fs = std::filesystem;
using quintavel::testing::name_set;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
using namespace quintavel::platform;

namespace {

// Replaces the rename call for one test.
class RenameHook {
public:
    // The hook is process-wide, so two of these must not overlap. Passing null in the destructor
    // puts the real rename back, even when an assertion ends the test early.
    explicit RenameHook(detail::RenameCall call) { detail::set_rename_call(call); }
    ~RenameHook() { detail::set_rename_call(nullptr); }
};

// The hook is a plain function pointer and cannot carry state, so the fakes count here. The values
// outlive a test and must be set again before each use.
std::atomic<int> rename_calls{0};
std::atomic<int> rename_failures_left{0};

// Fails on every call without touching the disk, so the paths given to it need not exist.
int failing_rename(const char*, const char*) {
    rename_calls++;
    errno = EACCES;
    return -1;
}

int flaky_rename(const char* from, const char* to) {
    rename_calls++;
    // The test reads the old value and then lowers it. Starting from 2, the first two calls fail
    // and the third sees 0 and goes on to the real rename; later calls see negative values and
    // also pass.
    if (rename_failures_left-- > 0) {
        errno = EPERM;
        return -1;
    }
    return ::rename(from, to);
}

// EXDEV means that source and target lie on different file systems, which waiting cannot cure.
int cross_device_rename(const char*, const char*) {
    rename_calls++;
    errno = EXDEV;
    return -1;
}

}  // namespace

// A finished hidden temporary file holding TEXT, as a job leaves it before publishing.
fs::path finished_temp(const fs::path& folder, std::string_view extension, const std::string& text = "new") {
    // Failure comes back as an empty path because gtest's fatal assertions work only in functions
    // that return void.
    auto temp = create_temp_file_in(folder, extension);
    if (!temp) return {};
    // The file already exists at this point; creating it reserved the name, and this fills it.
    write_file(*temp, text);
    return *temp;
}

TEST(UniqueNames, CandidatesFollowTheCounterRule) {
    struct Case {
        std::vector<std::string> present;
        std::string stem, suffix, extension, expected;
    };
    // The number goes after the suffix and before the extension, and counting starts at 2 because
    // the bare name stands for 1. So "clip (compressed).mp4" is followed by "clip (compressed)
    // 2.mp4".
    const Case cases[] = {
        {{}, "photo", "", "jpg", "photo.jpg"},
        {{"photo.jpg"}, "photo", "", "jpg", "photo 2.jpg"},
        {{"photo.jpg", "photo 2.jpg"}, "photo", "", "jpg", "photo 3.jpg"},
        // A gap is reused: only existence decides.
        {{"photo.jpg", "photo 3.jpg"}, "photo", "", "jpg", "photo 2.jpg"},
        {{}, "clip", " (compressed)", "mp4", "clip (compressed).mp4"},
        {{"clip (compressed).mp4"}, "clip", " (compressed)", "mp4", "clip (compressed) 2.mp4"},
        {{}, "notes", "", "", "notes"},
        {{"notes"}, "notes", "", "", "notes 2"},
        // Another extension does not take the name.
        {{"photo.png"}, "photo", "", "jpg", "photo.jpg"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& name : c.present) write_file(dir / name, "taken");
        // The temporary is made in the target folder itself, so publishing can move it without
        // crossing file systems.
        const fs::path temp = finished_temp(dir.path(), c.extension);
        auto made = publish_unique_file(temp, dir.path(), c.stem, c.suffix, c.extension);
        ASSERT_TRUE(made.has_value()) << c.expected << ": " << core_error_text(made.error());
        EXPECT_EQ(*made, dir / c.expected);
        EXPECT_EQ(quintavel::testing::read_file(*made), "new");
        EXPECT_FALSE(fs::exists(temp));
        // Existing files are never touched.
        for (const auto& name : c.present) EXPECT_EQ(quintavel::testing::read_file(dir / name), "taken");
    }
}

TEST(UniqueNames, ResultFileHasUsualPermissions) {
    TempDir dir;
    ::mode_t old = ::umask(022);
    // The mask belongs to the whole process, so it is changed only around the creation and put
    // back at once. With 022, group and others get no write permission, which gives the 0644
    // expected below.
    const fs::path temp = finished_temp(dir.path(), "txt");
    ::umask(old);
    auto made = publish_unique_file(temp, dir.path(), "a", "", "txt");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(UniqueNames, DanglingLinkCountsAsTaken) {
    TempDir dir;
    // An existence check that follows links would report this name as free, since the target is
    // missing. The link itself has to count as taken.
    fs::create_symlink(dir / "nowhere", dir / "photo.jpg");
    auto made = publish_unique_file(finished_temp(dir.path(), "jpg"), dir.path(), "photo", "", "jpg");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->filename(), "photo 2.jpg");
    // Nothing was written through the link.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    EXPECT_TRUE(fs::is_symlink(dir / "photo.jpg"));

    // One candidate is tested per call, without searching on. Number 1 is the name as given, and
    // higher numbers go after the whole name, extension included: "photo.jpg 2".
    EXPECT_EQ(free_name_in(dir.path(), "photo.jpg", 1), std::nullopt);
    EXPECT_EQ(free_name_in(dir.path(), "photo.jpg", 2), dir / "photo.jpg 2");

    fs::create_directory_symlink(dir / "gone", dir / "Pics");
    auto work = create_temp_dir_in(dir.path());
    ASSERT_TRUE(work.has_value());
    // Folders follow the same rule: the dangling link holds "Pics", so the work folder lands on
    // the next number.
    auto folder = publish_unique_dir(*work, dir.path(), "Pics");
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->filename(), "Pics 2");
}

TEST(UniqueNames, FreeNameInSeesFilesAndFolders) {
    TempDir dir;
    write_file(dir / "a.txt", "x");
    // A folder takes a name just as a file does, so numbers 1 and 2 are both gone and 3 is the
    // first free one.
    fs::create_directory(dir / "a.txt 2");
    EXPECT_EQ(free_name_in(dir.path(), "a.txt", 1), std::nullopt);
    EXPECT_EQ(free_name_in(dir.path(), "a.txt", 2), std::nullopt);
    EXPECT_EQ(free_name_in(dir.path(), "a.txt", 3), dir / "a.txt 3");
}

TEST(UniqueNames, AllCandidatesTaken) {
    TempDir dir;
    // Fills every number up to and including the limit, for files and folders side by side. Number
    // 1 has no digits, matching the bare name that publishing tries first.
    for (unsigned n = 1; n <= UNIQUE_NAME_LIMIT; ++n) {
        const std::string number = n == 1 ? "" : " " + std::to_string(n);
        // O_EXCL makes the setup fail if a name is already there, so each pass is known to add a
        // new one.
        int fd = ::open((dir / ("x" + number + ".txt")).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        ASSERT_EQ(::mkdir((dir / ("box" + number)).c_str(), 0755), 0);
    }
    const fs::path temp = finished_temp(dir.path(), "txt");
    auto file = publish_unique_file(temp, dir.path(), "x", "", "txt");
    ASSERT_FALSE(file.has_value());
    // The two kinds of item have their own wording but share the file_exists code, so a caller can
    // test the code without reading the text.
    EXPECT_EQ(core_error_text(file.error()), "too many files with the same name");
    EXPECT_TRUE(file.error().code == std::errc::file_exists) << file.error().code.message();
    // The finished file stays where it was, for the caller's clean-up.
    EXPECT_EQ(quintavel::testing::read_file(temp), "new");

    auto work = create_temp_dir_in(dir.path());
    ASSERT_TRUE(work.has_value());
    auto folder = publish_unique_dir(*work, dir.path(), "box");
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(core_error_text(folder.error()), "too many items with that name");
    EXPECT_TRUE(folder.error().code == std::errc::file_exists) << folder.error().code.message();
}

TEST(UniqueNames, MissingFolderFailsAtOnceAndLeavesNothing) {
    TempDir dir;
    auto temp = create_temp_file_in(dir / "missing", "txt");
    ASSERT_FALSE(temp.has_value());
    EXPECT_EQ(temp.error().kind, CoreError::Kind::Io);
    EXPECT_TRUE(temp.error().code == std::errc::no_such_file_or_directory) << temp.error().code.message();
    EXPECT_FALSE(create_temp_dir_in(dir / "missing").has_value());

    const fs::path finished = finished_temp(dir.path(), "txt");
    // The source is present here, so the error can only concern the target folder. A missing
    // folder must not be mistaken for a taken name, or publishing would go on trying numbers.
    auto file = publish_unique_file(finished, dir / "missing", "x", "", "txt");
    ASSERT_FALSE(file.has_value());
    EXPECT_TRUE(file.error().code == std::errc::no_such_file_or_directory) << file.error().code.message();
    // The finished temporary is still the sole entry, so the failed publish neither consumed it
    // nor left anything beside it.
    EXPECT_EQ(name_set(dir.path()), (std::set<std::string>{finished.filename().string()}));
}

TEST(UniqueNames, ParallelPublishingNeverSharesAName) {
    TempDir dir;
    constexpr int THREADS = 8, EACH = 25;
    std::vector<std::vector<fs::path>> made(THREADS);
    {
        // Leaving this block joins the threads, so the lists are complete before they are read
        // below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            // The index is captured by value because the loop goes on changing it. Each thread
            // appends only to its own list, and the outer vector is not resized meanwhile, so no
            // lock is needed.
            threads.emplace_back([&, t] {
                for (int i = 0; i < EACH; ++i) {
                    auto p = publish_unique_file(finished_temp(dir.path(), "bin"), dir.path(), "same", "", "bin");
                    if (p) made[t].push_back(*p);
                }
            });
        }
    }
    std::set<fs::path> all;
    for (const auto& list : made)
        for (const auto& p : list) all.insert(p);
    // The set folds equal paths together, so 8 times 25 gives 200 only if no name was handed out
    // twice. The folder count then shows that no file was overwritten and no temporary was left
    // behind.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(THREADS * EACH));
    EXPECT_EQ(name_set(dir.path()).size(), static_cast<std::size_t>(THREADS * EACH));
}

TEST(OutputStem, LastExtensionRemoved) {
    // Only the last extension goes, and a leading dot does not start one. Paths without a usable
    // last component, and a name that is not valid UTF-8, fall back to "file".
    const std::pair<fs::path, std::string> cases[] = {
        {"/a/photo.png", "photo"},  {"archive.tar.gz", "archive.tar"}, {".bashrc", ".bashrc"},
        {"noext", "noext"},         {"50% off.pdf", "50% off"},         {"", "file"},
        {"/", "file"},              {"dir/..", "file"},                 {"bad\xff.png", "file"},
        {"Résumé.docx", "Résumé"},
    };
    for (const auto& [path, stem] : cases) EXPECT_EQ(output_stem(path), stem) << path;
}

TEST(TempNames, HiddenAndDistinct) {
    const std::string pid = std::to_string(::getpid());
    fs::path a = temp_path_in("/out");
    fs::path b = temp_path_in("/out");
    EXPECT_EQ(a.parent_path(), "/out");
    EXPECT_TRUE(a.filename().string().starts_with(".quintavel-" + pid + "-")) << a;
    EXPECT_NE(a, b);
    // The counter is decimal and counts up by one.
    auto counter = [&](const fs::path& p) { return std::stoull(p.filename().string().substr(12 + pid.size())); };
    // The counter starts after the 11 characters of ".quintavel-", the process id and one more
    // dash, hence 12 plus the id's length. The conversion stops at the first character that is not
    // a digit, so whatever follows does no harm.
    EXPECT_EQ(counter(b), counter(a) + 1);

    fs::path z = named_temp_path("/out", "zip");
    EXPECT_TRUE(z.filename().string().starts_with(".quintavel-zip-" + pid + "-")) << z;
    EXPECT_NE(z, named_temp_path("/out", "zip"));
    // Asking for a path picks a name and creates nothing.
    EXPECT_FALSE(fs::exists(a));
}

TEST(TempPathsList, DeletesEverythingLeftWhenDropped) {
    TempDir dir;
    write_file(dir / "reserved.png", "");
    fs::create_directories(dir / "work" / "deep");
    write_file(dir / "work" / "deep" / "page.png", "x");
    fs::create_directory(dir / "keep");
    write_file(dir / "keep" / "precious", "x");
    // Deleting must remove this link without following it, or the contents of "keep" would go too.
    fs::create_directory_symlink(dir / "keep", dir / "link-to-keep");
    write_file(dir / "result.png", "done");
    {
        TempPaths temps;
        temps.push(dir / "reserved.png");
        temps.push(dir / "work");
        temps.push(dir / "link-to-keep");
        // A path that does not exist is harmless in the list; the other entries are still deleted.
        temps.push(dir / "never-existed");
        temps.push(dir / "result.png");
        release_temp_path(temps, dir / "." / "result.png");  // not the same components: kept
        EXPECT_EQ(temps.paths().size(), 5u);
        // Releasing takes the path off the list without deleting it, which is how a finished
        // result survives. The remaining entries keep their order.
        release_temp_path(temps, dir / "result.png");
        ASSERT_EQ(temps.paths().size(), 4u);
        EXPECT_EQ(temps.paths()[1], dir / "work");
        // The move hands over the four paths, and the new owner deletes them at the end of this
        // block. The old list must be empty by then, or both would try to delete the same paths.
        TempPaths moved = std::move(temps);
        EXPECT_TRUE(temps.paths().empty());
    }
    EXPECT_EQ(name_set(dir.path()), (std::set<std::string>{"keep", "result.png"}));
    EXPECT_TRUE(fs::exists(dir / "keep" / "precious"));
}

TEST(TempPathsList, ExplicitDropEmptiesTheList) {
    TempDir dir;
    write_file(dir / "a", "");
    TempPaths temps;
    temps.push(dir / "a");
    drop_temp_paths(temps);
    EXPECT_TRUE(temps.paths().empty());
    EXPECT_FALSE(fs::exists(dir / "a"));
    // Created again afterwards: the emptied list no longer owns it.
    write_file(dir / "a", "");
    // A second drop finds an empty list and so leaves the new file alone.
    temps.drop();
    EXPECT_TRUE(fs::exists(dir / "a"));
}

TEST(RenameRetry, PermissionDeniedIsRetriedSixTimes) {
    TempDir dir;
    RenameHook hook(failing_rename);
    rename_calls = 0;
    auto start = std::chrono::steady_clock::now();
    auto r = rename_with_retry(dir / "a", dir / "b");
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().code == std::errc::permission_denied) << r.error().code.message();
    // One first attempt and six retries make seven calls. The waits between them add up to at
    // least 1260 ms, and the upper bound leaves room for a busy machine.
    EXPECT_EQ(rename_calls.load(), 7);
    EXPECT_GE(elapsed, std::chrono::milliseconds(1260));
    EXPECT_LT(elapsed, std::chrono::milliseconds(2500));
}

TEST(RenameRetry, SucceedsAfterPassingDenials) {
    TempDir dir;
    write_file(dir / "a", "content");
    RenameHook hook(flaky_rename);
    rename_calls = 0;
    // Two refusals and then the real rename make three calls, fewer than the limit, so the caller
    // sees plain success.
    rename_failures_left = 2;
    ASSERT_TRUE(rename_with_retry(dir / "a", dir / "b").has_value());
    EXPECT_EQ(rename_calls.load(), 3);
    EXPECT_EQ(quintavel::testing::read_file(dir / "b"), "content");
}

TEST(RenameRetry, OtherErrorsReturnAtOnce) {
    TempDir dir;
    {
        RenameHook hook(cross_device_rename);
        rename_calls = 0;
        auto r = rename_with_retry(dir / "a", dir / "b");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(rename_calls.load(), 1);
        // The system's own error number reaches the caller unchanged, so it can recognise a move
        // between file systems and act on it.
        EXPECT_EQ(r.error().code, std::error_code(EXDEV, std::system_category()));
    }
    // The real call: a missing source.
    auto r = rename_with_retry(dir / "missing", dir / "b");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().code == std::errc::no_such_file_or_directory) << r.error().code.message();
}

TEST(AbsolutePaths, JoinsAndDropsDotComponents) {
    const fs::path cwd = fs::current_path();
    const fs::path inputs[] = {"a.png", "./sub/./b.png", "/x/./y/../z.png", "../up.png"};
    auto made = absolute_paths(inputs);
    ASSERT_TRUE(made.has_value());
    ASSERT_EQ(made->size(), 4u);
    EXPECT_EQ((*made)[0], cwd / "a.png");
    EXPECT_EQ((*made)[1], cwd / "sub" / "b.png");
    // The ".." stays because removing it together with "y" would give another place if "y" were a
    // link. Single dots can go without changing what a path means.
    EXPECT_EQ((*made)[2], fs::path("/x/y/../z.png"));
    EXPECT_EQ((*made)[3], cwd / ".." / "up.png");

    // One empty path fails the whole list, even though the first entry could be made absolute.
    const fs::path with_empty[] = {"a.png", ""};
    auto failed = absolute_paths(with_empty);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(core_error_text(failed.error()), "cannot make an empty path absolute");
}

TEST(WriteFiles, CreatesAndTruncates) {
    TempDir dir;
    ASSERT_TRUE(write_text_file(dir / "t.txt", "a longer first text").has_value());
    // The second text is shorter on purpose: without truncation the end of the first would still
    // show.
    ASSERT_TRUE(write_text_file(dir / "t.txt", "short").has_value());
    EXPECT_EQ(quintavel::testing::read_file(dir / "t.txt"), "short");
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 255};
    ASSERT_TRUE(write_bytes_file(dir / "b.bin", bytes).has_value());
    // The length is given because the data starts with a zero byte, where a string built from the
    // bare literal would end.
    EXPECT_EQ(quintavel::testing::read_file(dir / "b.bin"), std::string("\0\1\2\xff", 4));
    auto failed = write_text_file(dir / "missing" / "t.txt", "x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().code == std::errc::no_such_file_or_directory) << failed.error().code.message();
}

TEST(WriteFiles, AtomicReplacement) {
    TempDir dir;
    const fs::path path = dir / "list.txt";
    const fs::path temp = dir / ".list.txt.part";
    write_file(path, "old and longer");
    ::chmod(path.c_str(), 0640);
    // A stale temporary must be overwritten completely; since it is longer than the new text, any
    // remainder would show in the result.
    write_file(temp, "leftover from an earlier run, longer than the new text");
    ASSERT_TRUE(write_file_atomically(path, "new", temp).has_value());
    EXPECT_EQ(quintavel::testing::read_file(path), "new");
    EXPECT_FALSE(fs::exists(temp));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Replacing by rename puts a different file under the name, so the old file's 0640 has to be
    // carried over to the new one.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The rename fails (a folder in the way): its error, the temporary file left with the text.
    fs::create_directories(dir / "busy" / "inside");
    // A file cannot be renamed over a folder, so this gets as far as writing the temporary and
    // then fails.
    auto no_rename = write_file_atomically(dir / "busy", "text", temp);
    ASSERT_FALSE(no_rename.has_value());
    EXPECT_EQ(no_rename.error().kind, CoreError::Kind::Io);
    EXPECT_TRUE(no_rename.error().code) << core_error_text(no_rename.error());
    EXPECT_EQ(quintavel::testing::read_file(temp), "text");
    EXPECT_TRUE(fs::is_directory(dir / "busy" / "inside"));

    // The temporary file cannot be made: the old file stays as it was.
    auto no_temp = write_file_atomically(path, "other", dir / "missing" / "t");
    ASSERT_FALSE(no_temp.has_value());
    EXPECT_TRUE(no_temp.error().code == std::errc::no_such_file_or_directory) << no_temp.error().code.message();
    EXPECT_EQ(quintavel::testing::read_file(path), "new");
}

TEST(PublishResults, FinishedFilesTakeTheFirstFreeNameAndNeverReplace) {
    TempDir dir;
    write_file(dir / "photo (cropped).jpg", "user's own");
    fs::create_symlink(dir / "nowhere", dir / "photo (cropped) 2.jpg");
    std::vector<fs::path> published;
    for (int i = 0; i < 3; ++i) {
        auto temp = create_temp_file_in(dir.path(), "jpg");
        ASSERT_TRUE(temp.has_value());
        EXPECT_TRUE(temp->filename().string().starts_with(".quintavel-"));
        EXPECT_TRUE(file_is_empty(*temp));
        write_file(*temp, "result " + std::to_string(i));
        auto made = publish_unique_file(*temp, dir.path(), "photo", " (cropped)", "jpg");
        ASSERT_TRUE(made.has_value()) << core_error_text(made.error());
        published.push_back(*made);
        EXPECT_FALSE(fs::exists(*temp));
    }
    // The user's file holds the bare name and the dangling link holds 2, so the three results get
    // 3, 4 and 5.
    EXPECT_EQ(published[0].filename(), "photo (cropped) 3.jpg");
    EXPECT_EQ(published[2].filename(), "photo (cropped) 5.jpg");
    EXPECT_EQ(quintavel::testing::read_file(dir / "photo (cropped).jpg"), "user's own");
    EXPECT_TRUE(fs::is_symlink(dir / "photo (cropped) 2.jpg"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST(PublishResults, FoldersAndStaleTemporaries) {
    TempDir dir;
    fs::create_directory(dir / "clip (clips)");
    auto work = create_temp_dir_in(dir.path());
    ASSERT_TRUE(work.has_value());
    // Until it is published, the work folder is open to its owner alone.
    EXPECT_EQ(fs::status(*work).permissions() & fs::perms::all, fs::perms::owner_all);
    write_file(*work / "clip 1.mp4", "x");
    auto made = publish_unique_dir(*work, dir.path(), "clip (clips)");
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->filename(), "clip (clips) 2");
    EXPECT_TRUE(fs::exists(*made / "clip 1.mp4"));

    // A folder left under the next hidden name (a crashed process with our process id) is
    // skipped, not reused.
    // ".quintavel-PID-", the counter, and what follows it (this process's start time).
    const std::string next = temp_path_in(dir.path()).filename().string();
    const std::string prefix = ".quintavel-" + std::to_string(::getpid()) + "-";
    // If the name ends with the counter, nothing follows it and the search gives npos. The tail is
    // then empty, and the counter below still runs to the end of the name.
    const std::size_t tail_at = next.find_first_not_of("0123456789", prefix.size());
    const std::string tail = tail_at == std::string::npos ? std::string() : next.substr(tail_at);
    const auto counter = std::stoull(next.substr(prefix.size(), tail_at - prefix.size()));
    // Asking for the name above used up one counter value, so the next three are blocked. Creating
    // a folder then has to step past them; with the counter at 7, for example, 8, 9 and 10 are
    // taken.
    for (unsigned long long n = counter + 1; n < counter + 4; ++n)
        fs::create_directory(dir / (prefix + std::to_string(n) + tail));
    auto fresh = create_temp_dir_in(dir.path());
    ASSERT_TRUE(fresh.has_value());
    EXPECT_TRUE(fs::is_empty(*fresh));
}

namespace {

// An id that no process has now: that of a child that has ended and been reaped.
pid_t ended_process_id() {
    // The child leaves through _exit so that it does not run the test program's exit handlers or
    // flush its copied output buffers. Until it is waited for, its id would remain in the process
    // table.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

TEST(DeadRunTemporaries, TheFirstWriteIntoAFolderRemovesThoseOfEndedProcessesOnly) {
    TempDir dir;
    const std::string dead = std::to_string(ended_process_id());
    const std::string self = std::to_string(::getpid());
    const auto started = process_start_time(::getpid());
    ASSERT_TRUE(started.has_value());
    const std::string now = std::to_string(*started);
    // A start time that differs from ours, paired with our own id, stands for an earlier process
    // whose id was given out again.
    const std::string earlier = std::to_string(*started - 1);
    struct Case {
        std::string name;
        bool folder;
        bool stays;
    };
    // A leftover goes if its process has ended, or if its id runs now but with another start time.
    // Without a start time the id alone decides, and a name that does not fit the pattern stays.
    const Case cases[] = {
        {".quintavel-" + dead + "-0.mp4", false, false},             // a killed conversion
        {".quintavel-" + dead + "-3-" + now, true, false},           // a killed run's work folder
        {".quintavel-extract-" + dead + "-1-" + now, true, false},   // a killed extraction
        {".quintavel-" + self + "-4-" + earlier + ".mkv", false, false},  // an earlier process with this id
        {".quintavel-zip-" + self + "-2-" + earlier, false, false},
        {".quintavel-" + self + "-5-" + now + ".mkv", false, true},   // this process's own
        {".quintavel-extract-" + self + "-6-" + now, true, true},
        {".quintavel-" + self + "-7.mkv", false, true},               // no start time: taken to be ours
        {".quintavel-1-8.mkv", false, true},                          // a process that runs
        {".quintavel-pdf-Ab12Cd", true, true},                        // names without a process id
        {".quintavel-write-test", false, true},
        {".quintavel-" + dead + "-9-x.mkv", false, true},
        {"clip.mp4", false, true},
    };
    for (const Case& c : cases) {
        if (c.folder) {
            fs::create_directory(dir / c.name);
            write_file(dir / c.name / "page-001.png", "x");
        } else {
            write_file(dir / c.name, "x");
        }
    }
    // A link under a dead run's name goes as itself; what it points at stays.
    fs::create_directory(dir / "keep");
    write_file(dir / "keep" / "precious", "x");
    const std::string link = ".quintavel-" + dead + "-10-" + now;
    fs::create_directory_symlink(dir / "keep", dir / link);

    // Asking for a path is what sets off the clean-up, so the leftovers have to be in place first.
    // The folder is new, which makes this the first request for it.
    const fs::path fresh = temp_path_in(dir.path());
    std::set<std::string> expected{"keep"};
    for (const Case& c : cases)
        if (c.stays) expected.insert(c.name);
    EXPECT_EQ(name_set(dir.path()), expected);
    EXPECT_EQ(name_set(dir / "keep"), (std::set<std::string>{"precious"}));
    EXPECT_FALSE(fs::exists(fresh));

    // The name just given carries this process and its start time, so it is never taken for dead.
    const auto owner = temp_name_owner(fresh.filename().native());
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->pid, ::getpid());
    EXPECT_EQ(owner->start_time, started);
    EXPECT_FALSE(temp_owner_gone(*owner));
}

TEST(DeadRunTemporaries, AKilledRunNotYetWaitedForCountsAsEnded) {
    // A run killed while its parent has not yet collected it stays in the process table; it can
    // write nothing more, so its temporaries go.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(0);
    siginfo_t info{};
    // Waits for the end without collecting it.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    // The start time can still be read for an ended process that has not been collected, so a
    // matching id and start time are not proof that it runs.
    const std::optional<std::uint64_t> started = process_start_time(pid);
    ASSERT_TRUE(started.has_value());
    TempNameOwner owner;
    owner.pid = pid;
    owner.start_time = *started;
    EXPECT_TRUE(temp_owner_gone(owner));
    // The same answer is expected without a start time, where the id, still in the table, is all
    // there is to go by.
    owner.start_time.reset();
    EXPECT_TRUE(temp_owner_gone(owner));
    ::waitpid(pid, nullptr, 0);
}

TEST(DeadRunWorkFolders, AKilledRunsWorkFoldersGoWhenTheNextIsMade) {
    // Stands for the system's temporary folder: the work folders a killed LibreOffice job, page
    // rendering or visualiser left, beside those of running processes and other programs.
    TempDir dir;
    const std::string dead = std::to_string(ended_process_id());
    const std::string self = std::to_string(::getpid());
    const auto started = process_start_time(::getpid());
    ASSERT_TRUE(started.has_value());
    const std::string now = std::to_string(*started);
    const std::string earlier = std::to_string(*started - 1);
    struct Case {
        std::string name;
        bool folder;
        bool stays;
    };
    // The names are built from a lower-case kind, the process id, the start time or "x" when
    // unknown, and six closing characters. Only folders of that exact shape are candidates;
    // whether one goes then depends on its process, as with the hidden temporaries.
    const Case cases[] = {
        {"quintavel-office-profile-" + dead + "-" + now + "-a1B2c3", true, false},  // killed with kill -9
        {"quintavel-thumbs-" + dead + "-" + now + "-Zz9Yy8", true, false},
        {"quintavel-visualizer-" + dead + "-x-q1w2e3", true, false},                // start time unknown
        {"quintavel-gs-" + self + "-" + earlier + "-abcdef", true, false},          // an earlier process, same id
        {"quintavel-thumbs-" + self + "-" + now + "-abcdef", true, true},           // this process's own
        {"quintavel-gs-" + self + "-x-abcdef", true, true},                         // ours as far as can be told
        {"quintavel-thumbs-1-x-abcdef", true, true},                                // a process that runs
        {"quintavel-office-profile-Ab12Cd", true, true},                            // no process in the name
        {"quintavel-thumbs-" + dead + "-" + now + "-abc", true, true},              // not a made name
        {"quintavel-Thumbs-" + dead + "-" + now + "-abcdef", true, true},
        {"quintavel-thumbs-" + dead + "-" + now + "-abcdef.txt", false, true},      // a file, not a folder
        {"other-thumbs-" + dead + "-" + now + "-abcdef", true, true},
    };
    for (const Case& c : cases) {
        if (c.folder) {
            fs::create_directory(dir / c.name);
            // The file sits a level down, so removing the folder has to be recursive.
            write_file(dir / c.name / "user" / "registrymodifications.xcu", "x");
        } else {
            write_file(dir / c.name, "x");
        }
    }
    // Making a new work folder clears out the old ones, of other kinds too: this asks for
    // "office-profile" and the "thumbs" and "visualizer" leftovers go as well.
    auto made = make_work_folder(dir.path(), "office-profile");
    ASSERT_TRUE(made.has_value()) << core_error_text(made.error());
    // The new folder's ending is not known beforehand, so its name is taken from the result.
    std::set<std::string> expected{made->filename().native()};
    for (const Case& c : cases)
        if (c.stays) expected.insert(c.name);
    EXPECT_EQ(name_set(dir.path()), expected);

    // The new folder is private, and its name carries this process and its start time.
    EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(made->filename().native().starts_with("quintavel-office-profile-" + self + "-" + now + "-"));
    const auto owner = work_folder_owner(made->filename().native());
    ASSERT_TRUE(owner.has_value());
    EXPECT_EQ(owner->pid, ::getpid());
    EXPECT_EQ(owner->start_time, started);
    EXPECT_FALSE(temp_owner_gone(*owner));
}
