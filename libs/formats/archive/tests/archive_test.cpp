/*
 * Runs extraction, packing, copying and the ZIP writer on real files in temporary folders, with
 * python3, bsdtar, tar, gzip and unzip as independent makers and readers of archives. The
 * HostileArchives tests share one scratch folder that a script fills once, so each of them creates
 * and removes the results folder itself. The disk space probe is set for the whole process and
 * must be put back by the test that sets it. Failure cases look at the folder as well as at the
 * error, because a failed job has to leave nothing behind.
 */
#include "quintavel/archive/archive.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "quintavel/testing.hpp"
#include "quintavel/small_disk.hpp"

using namespace quintavel::archive;
using quintavel::testing::read_file;
using quintavel::testing::spawn_status;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Every path under ROOT with its type, mode and size, except what lies under SKIP.
std::map<std::string, std::string> listing(const fs::path& root, const fs::path& skip) {
    // The map is compared before and after an extraction. It holds no contents, so a file
    // rewritten at the same size would not show; the victim file is therefore read separately.
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path() == skip) {
            // Going to the next item would otherwise descend into the skipped folder.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        // The values come from lstat, so a link is listed as itself and a changed target does not
        // hide behind it.
        out[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
    }
    return out;
}

// What is wrong in a result tree: links, special files, set-id bits, leftover temporaries.
std::vector<std::string> unsafe_items(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st{};
        ::lstat(it->path().c_str(), &st);
        const std::string name = it->path().filename().string();
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) out.push_back("special: " + it->path().string());
        // The octal mask 07000 covers set-user-id, set-group-id and the sticky bit.
        if ((st.st_mode & 07000) != 0) out.push_back("set-id: " + it->path().string());
        // A link count other than 1 means the file shares its data with another name. Folders are
        // left out, as their count may rise with each subfolder.
        if (S_ISREG(st.st_mode) && st.st_nlink != 1) out.push_back("hard link: " + it->path().string());
        if (name.starts_with(".quintavel-")) out.push_back("temporary: " + it->path().string());
    }
    return out;
}

class HostileArchives : public ::testing::Test {
protected:
    // Runs once for the suite. The outside folder and its victim file must exist before the script
    // starts, because the script is given that path and can aim archives at it.
    static void SetUpTestSuite() {
        scratch_ = new TempDir;
        const char* source = QUINTAVEL_SOURCE_DIR;
        fs::create_directories(archives());
        fs::create_directories(outside() / "victim");
        write_file(outside() / "victim-file", "keep me");
        const fs::path script = fs::path(source) / "libs/formats/archive/tests/data/hostile_archives.py";
        // A non-zero exit of the script stops the suite here, rather than letting the tests meet
        // missing archives.
        ASSERT_EQ(spawn_status("/usr/bin/python3", {script.string(), archives().string(), outside().string()}), 0);
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    static fs::path archives() { return scratch_->path() / "archives"; }
    static fs::path outside() { return scratch_->path() / "outside"; }
    // Lies inside the scratch folder beside the archives, which is why listing has to skip it.
    static fs::path results() { return scratch_->path() / "results"; }

    // Static because the suite hooks run without a test object; the paths above are valid only
    // between set-up and tear-down.
    static TempDir* scratch_;
};
TempDir* HostileArchives::scratch_ = nullptr;

// One archive and what must come of it: either a part of the error text, or the name made and what
// it holds.
struct HostileCase {
    const char* archive;
    const char* error;                       // a part of the error text; null when it must unpack
    const char* made;                        // the name made in the result folder
    std::vector<std::string> files;          // relative to what was made: NAME=CONTENT or NAME
    std::vector<std::string> absent;         // relative to what was made
};

}  // namespace

TEST_F(HostileArchives, NothingLandsOutsideTheResultAndNothingUnsafeIsMade) {
    // An archive with a single item at its top is expected under that item's name, as with
    // "ok.txt"; one with several is expected as a folder named after the archive, as with
    // "dotdot". Links and special files are expected to be dropped while the ordinary entries
    // beside them still unpack.
    const std::vector<HostileCase> cases = {
        {"dotdot.zip", "leads outside its folder", nullptr, {}, {}},
        {"dotdot-deep.zip", "leads outside its folder", nullptr, {}, {}},
        {"absolute.zip", "leads outside its folder", nullptr, {}, {}},
        {"dotdot.tar", nullptr, "dotdot", {"ok.txt=ok", "more.txt=m"}, {"escaped.txt"}},
        {"absolute.tar", nullptr, "ok.txt", {"=ok"}, {}},
        {"symlink-then-file.tar", nullptr, "a", {"authorized_keys=key"}, {}},
        {"symlink-dotdot.tar", nullptr, "symlink-dotdot", {"keep.txt=k", "up/escaped.txt=bad"}, {}},
        {"symlink.zip", nullptr, "link", {"authorized_keys=key"}, {}},
        {"hardlink-passwd.tar", nullptr, "ok.txt", {"=ok"}, {}},
        {"hardlink-outside.tar", nullptr, "ok.txt", {"=ok"}, {}},
        {"device.tar", nullptr, "ok.txt", {"=ok"}, {}},
        {"fifo.tar", nullptr, "ok.txt", {"=ok"}, {}},
        {"setuid.tar", nullptr, "setuid", {"run"}, {}},
        {"setuid.zip", nullptr, "setuid", {"run", "other=x"}, {}},
        {"duplicate.zip", nullptr, "duplicate", {"dup.txt=first", "dup 2.txt=second"}, {}},
        {"duplicate.tar", nullptr, "duplicate", {"dup.txt=first", "dup 2.txt=second"}, {}},
        {"accents.zip", nullptr, "accents", {"caf\u00e9.txt=one", "caf\u00e9 2.txt=two"}, {"cafe\u0301.txt"}},
        {"file-and-folder.zip", nullptr, "file-and-folder", {"docs=f", "docs 2/a.txt=a"}, {}},
        {"cp437.zip", nullptr, "\u00dcber.txt", {"=u"}, {}},
        {"utf8-unmarked.zip", nullptr, "\u00dcber.txt", {"=u"}, {}},
        {"latin1.tar", nullptr, "latin1", {"b.txt=b", "caf\xe9.txt=c"}, {}},
        {"locked-folder.tar", nullptr, "locked", {"inside.txt=i"}, {}},
        {"empty.zip", "the archive is empty", nullptr, {}, {}},
        {"empty.tar", "the archive is empty", nullptr, {}, {}},
        {"only-links.tar.gz", "the archive is empty", nullptr, {}, {}},
        {"dot-only.tar", "the archive is empty", nullptr, {}, {}},
        {"damaged.zip", "Damaged", nullptr, {}, {}},
        {"truncated.tar.gz", "", nullptr, {}, {}},
        {"not-a-tar.tar", "", nullptr, {}, {}},
        {"...gz", "bad name", nullptr, {}, {}},
        {"bad-utf8.zip", "the archive holds a name that cannot be read", nullptr, {}, {}},
        {"overlap.zip", "the archive lists more entries than it holds", nullptr, {}, {}},
        {"miscounted.zip", "the archive lists more entries than it holds", nullptr, {}, {}},
    };
    // Kept to show at the end that entries aimed at system files did not change this one.
    const std::string passwd_before = read_file("/etc/passwd");
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.archive);
        fs::create_directories(results());
        // Taken anew for each archive, so that a change is reported under the archive that caused
        // it.
        const auto before = listing(scratch_->path(), results());
        auto made = extract_archive(archives() / c.archive, results());
        // Both checks come before the result is looked at, so they hold for refused archives as
        // well as for unpacked ones.
        EXPECT_EQ(listing(scratch_->path(), results()), before) << "something changed outside the result folder";
        EXPECT_EQ(unsafe_items(results()), std::vector<std::string>{});
        if (c.error != nullptr) {
            ASSERT_FALSE(made.has_value());
            // The expected text is only searched for, since the full message may hold more than
            // that part.
            EXPECT_NE(quintavel::platform::core_error_text(made.error()).find(c.error), std::string::npos) << quintavel::platform::core_error_text(made.error());
            EXPECT_TRUE(fs::is_empty(results())) << "a failure leaves nothing";
        } else {
            ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
            EXPECT_EQ(*made, results() / c.made);
            // Exactly one name may be there, which also rules out leftovers beside the result.
            EXPECT_EQ(quintavel::testing::names_in(results()), std::vector<std::string>{c.made});
            for (const std::string& f : c.files) {
                const auto eq = f.find('=');
                // "=ok" has its sign at position 0, so the result itself is the file.
                // "dup.txt=first" names a file inside the result. "run" has no sign, so substr
                // takes the whole text and the contents are not compared.
                const fs::path p = eq == 0 ? *made : *made / f.substr(0, eq);
                // symlink_status does not follow links, so a link to a good file fails here.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p;
                if (eq != std::string::npos) {
                    EXPECT_EQ(read_file(p), f.substr(eq + 1)) << p;
                }
            }
            // Asked without following links, so that even a dangling link under that name counts
            // as present.
            for (const std::string& a : c.absent) EXPECT_FALSE(fs::exists(fs::symlink_status(*made / a)));
        }
        // A leftover would make a later archive of the same name come out numbered.
        fs::remove_all(results());
    }
    EXPECT_EQ(read_file("/etc/passwd"), passwd_before);
    EXPECT_EQ(read_file(outside() / "victim-file"), "keep me");
    EXPECT_TRUE(fs::is_empty(outside() / "victim"));
}

TEST_F(HostileArchives, ABombStopsCleanlyWhenTheDiskFills) {
    // The child's file size limit plays the full disk: writes past 16 MiB fail with EFBIG.
    fs::create_directories(results());
    // The limit cannot be taken back once lowered for good, so it is set in a child process and
    // the test process keeps its own.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // 16 << 20 is 16777216 bytes, for both the soft and the hard limit. The signal ignored
        // above would otherwise end the child at the first write past the limit, before write
        // could return an error.
        const rlimit limit{16 << 20, 16 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto made = extract_archive(archives() / "bomb.zip", results());
        // _exit leaves without running destructors or exit handlers, so the child does not touch
        // what the parent still uses. The outcome travels as the exit status.
        if (made) ::_exit(1);
        ::_exit(quintavel::platform::core_error_text(made.error()) == std::error_code(EFBIG, std::system_category()).message() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit status to read, so that case fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: unpacked anyway, 2: another error";
    EXPECT_TRUE(fs::is_empty(results())) << "the partial folder is removed";
    fs::remove_all(results());
}

namespace {

// Bytes that do not compress, so that an archive of them unpacks to as much as it holds.
std::string noise(std::size_t size) {
    std::string out(size, '\0');
    // The start value is fixed, so each run gets the same bytes. It must not be zero, because
    // shifts and exclusive-ors of zero stay zero.
    std::uint32_t state = 2463534242U;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The cast keeps the lowest 8 of the 32 bits.
        c = static_cast<char>(state);
    }
    return out;
}

// Pretend disks for the room check.
std::optional<DiskSpace> huge_disk(const fs::path&) { return DiskSpace{std::uint64_t{1} << 50, std::uint64_t{1} << 49}; }
// The probe is a plain function and cannot carry data of its own, so the test leaves the answer
// here for pretended to return.
std::optional<DiskSpace> pretend_disk;
std::optional<DiskSpace> pretended(const fs::path&) { return pretend_disk; }

// A failed ASSERT leaves the test at once; the destructor still takes the probe away, so the next
// test sees the real disk.
struct ProbeReset {
    ~ProbeReset() { set_disk_space_probe(nullptr); }
};

}  // namespace

TEST_F(HostileArchives, AFullDiskFailsEveryKindAndLeavesNothing) {
    // One 2 MiB file that does not compress, packed every way; the disk holds 1 MiB. The room
    // check is told of a huge disk, so the disk itself runs full (another program may fill it).
    const fs::path src = scratch_->path() / "full-src";
    fs::create_directories(src);
    // 2 << 20 is 2 MiB, twice what the small disk holds. Bytes that compressed well could fit
    // after all in the compressed kinds.
    write_file(src / "big.bin", noise(2 << 20));
    const fs::path sink = scratch_->path() / "full-tool-output";
    ASSERT_EQ(spawn_status("/usr/bin/bsdtar", {"--format", "zip", "-cf", (archives() / "big.zip").string(), "big.bin"}, src, sink), 0);
    ASSERT_EQ(spawn_status("/usr/bin/bsdtar", {"-cf", (archives() / "big.tar").string(), "big.bin"}, src, sink), 0);
    ASSERT_EQ(spawn_status("/usr/bin/bsdtar", {"-czf", (archives() / "big.tar.gz").string(), "big.bin"}, src, sink), 0);
    // With -c gzip writes to its standard output, so the last argument, the output file, is the
    // archive itself here.
    ASSERT_EQ(spawn_status("/usr/bin/gzip", {"-c", (src / "big.bin").string()}, {}, archives() / "big.bin.gz"), 0);
    for (const char* archive : {"big.zip", "big.tar", "big.tar.gz", "big.bin.gz"}) {
        SCOPED_TRACE(archive);
        fs::create_directories(results());
        // The lambda answers with a number because ASSERT macros need a function that returns
        // nothing.
        const int status = quintavel::testing::with_small_disk(results(), 1 << 20, [&](quintavel::testing::SmallDisk kind) {
            set_disk_space_probe(&huge_disk);
            auto made = extract_archive(archives() / archive, results());
            if (made) return 1;
            if (quintavel::platform::core_error_text(made.error()) != quintavel::testing::full_disk_text(kind)) {
                std::fprintf(stderr, "error: %s\n", quintavel::platform::core_error_text(made.error()).c_str());
                return 2;
            }
            // Looked at from inside while the small disk is in use, and once more below after it
            // is gone.
            return fs::is_empty(results()) ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << "1: unpacked anyway, 2: another error, 3: something left";
        EXPECT_TRUE(fs::is_empty(results()));
        fs::remove_all(results());
    }
}

TEST_F(HostileArchives, UnpackingLeavesTheDiskItsRoom) {
    // The room left is 5% of the disk, at most 1 GiB; the bombs unpack to 256 MiB.
    const ProbeReset reset;
    struct Row {
        const char* archive;
        DiskSpace disk;
        bool unpacks;
    };
    constexpr std::uint64_t MiB = 1 << 20;
    // The fourth row tests the cap: 1300 - 1024 leaves 276 MiB, just enough for 256. Without the
    // cap 5% of 100 GiB, which is 5120 MiB, would be kept and the job refused. The last row has
    // 100 MiB less and fails.
    const Row rows[] = {
        {"bomb.zip", {1024 * MiB, 100 * MiB}, false},          // 51 MiB kept: 49 MiB to use
        {"bomb.gz", {1024 * MiB, 100 * MiB}, false},
        {"bomb.zip", {1024 * MiB, 400 * MiB}, true},           // 51 MiB kept: 349 MiB to use
        {"bomb.gz", {100 * 1024 * MiB, 1300 * MiB}, true},     // 1 GiB kept, not 5 GiB
        {"bomb.zip", {100 * 1024 * MiB, 1200 * MiB}, false},   // 1 GiB kept: 176 MiB to use
    };
    set_disk_space_probe(&pretended);
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.archive) + " with " + std::to_string(row.disk.available / MiB) + " MiB free");
        fs::create_directories(results());
        // Has to be set before the extraction starts, as the probe is asked during it.
        pretend_disk = row.disk;
        auto made = extract_archive(archives() / row.archive, results());
        if (row.unpacks) {
            ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
            // The full size shows that the check did not cut the output short.
            EXPECT_EQ(fs::file_size(*made), 256 * MiB);
        } else {
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(quintavel::platform::core_error_text(made.error()), "the archive would fill the disk");
            EXPECT_TRUE(fs::is_empty(results()));
        }
        fs::remove_all(results());
    }
    // Taken away here already, because the next part is about what the real disk reports.
    set_disk_space_probe(nullptr);

    // The real disk: a 64 MiB disk keeps 3.2 MiB, so the bomb stops before the disk is full.
    fs::create_directories(results());
    const int status = quintavel::testing::with_small_disk(results(), 64 * MiB, [&](quintavel::testing::SmallDisk kind) {
        // Any other kind of small disk ends with 77, which the check below lets pass without
        // judging it.
        if (kind != quintavel::testing::SmallDisk::Tmpfs) return 77;
        auto made = extract_archive(archives() / "bomb.zip", results());
        if (made) return 1;
        if (quintavel::platform::core_error_text(made.error()) != "the archive would fill the disk") {
            std::fprintf(stderr, "error: %s\n", quintavel::platform::core_error_text(made.error()).c_str());
            return 2;
        }
        return fs::is_empty(results()) ? 0 : 3;
    });
    if (status != 77) {
        EXPECT_EQ(status, 0) << "1: unpacked anyway, 2: another error, 3: something left";
    }
    fs::remove_all(results());
}

TEST(ExtractArchive, NamesBeyondAsciiComeBackFromEveryKind) {
    // A folder Ä holding é.txt, packed by this program and by bsdtar and GNU tar in their formats.
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src / "\u00c4");
    write_file(src / "\u00c4" / "\u00e9.txt", "e");
    write_file(src / "\u00c4" / "plain.txt", "p");
    const fs::path sink = dir / "tool-output";
    // Packing the folder itself puts its name in front of each entry, so extraction finds one item
    // at the top.
    const std::vector<fs::path> folder{src / "\u00c4"};
    ASSERT_TRUE(zip_files(folder, dir.path()).has_value());
    // The archive's name no longer matches the folder, so the expected result name has to come
    // from the entries.
    fs::rename(dir / "\u00c4.zip", dir / "own.zip");
    struct Packer {
        const char* archive;
        std::string program;
        std::vector<std::string> args;
    };
    const std::vector<Packer> packers = {
        {"bsdtar-pax.tar", "/usr/bin/bsdtar", {"--format", "pax", "-cf"}},
        {"bsdtar-ustar.tar", "/usr/bin/bsdtar", {"--format", "ustar", "-cf"}},
        {"bsdtar.zip", "/usr/bin/bsdtar", {"--format", "zip", "-cf"}},
        {"gnu.tar.gz", "/usr/bin/tar", {"--format=gnu", "-czf"}},
        {"gnu-pax.tar", "/usr/bin/tar", {"--format=pax", "-cf"}},
    };
    for (const Packer& p : packers) {
        // The options end in a form of -f, so the archive path must follow them directly, and the
        // folder comes last. It is given relative to src, which keeps the path of the temporary
        // folder out of the entries.
        std::vector<std::string> args = p.args;
        args.push_back((dir / p.archive).string());
        args.push_back("\u00c4");
        ASSERT_EQ(spawn_status(p.program, args, src, sink), 0) << p.archive;
    }
    for (const char* archive : {"own.zip", "bsdtar-pax.tar", "bsdtar-ustar.tar", "bsdtar.zip", "gnu.tar.gz", "gnu-pax.tar"}) {
        SCOPED_TRACE(archive);
        const fs::path out = dir / "out";
        fs::create_directories(out);
        auto made = extract_archive(dir / archive, out);
        ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
        EXPECT_EQ(*made, out / "\u00c4");
        // Compared as exact UTF-8 bytes with the composed é, so a decomposed or misread name
        // fails. It comes last because its first byte, 0xC3, is above "p".
        EXPECT_EQ(quintavel::testing::names_in(*made), (std::vector<std::string>{"plain.txt", "\u00e9.txt"}));
        EXPECT_EQ(read_file(*made / "\u00e9.txt"), "e");
        fs::remove_all(out);
    }
}

TEST(ArchiveKind, EndingsAreMatchedInOrderWithoutRegardToCase) {
    struct Row {
        const char* name;
        std::optional<ArchiveKind> kind;
        const char* base;
    };
    // "Photos.TAR.GZ" ends in both .tar.gz and .gz; the longer ending must win, or the base would
    // be "Photos.TAR". With "report.pdf.gz" only the .gz goes and the base keeps its own
    // extension.
    const Row rows[] = {
        {"Photos.TAR.GZ", ArchiveKind::TarGzip, "Photos"}, {"a.tgz", ArchiveKind::TarGzip, "a"},
        {"a.tar", ArchiveKind::Tar, "a"},                  {"a.b.Zip", ArchiveKind::Zip, "a.b"},
        {"report.pdf.gz", ArchiveKind::Gzip, "report.pdf"}, {"a.7z", std::nullopt, ""},
        {"a.jar", std::nullopt, ""},                       {"a.tar.xz", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found = archive_kind_of(row.name);
        // Presence is compared first, because the lines below read both values.
        ASSERT_EQ(found.has_value(), row.kind.has_value());
        if (!found) continue;
        EXPECT_EQ(found->first, *row.kind);
        EXPECT_EQ(found->second, row.base);
    }
}

TEST(ExtractArchive, NamesTheResultByTheRules) {
    TempDir dir;
    const fs::path src = dir / "src";
    fs::create_directories(src / "many");
    fs::create_directories(src / "one/Docs/inner");
    write_file(src / "many/a.txt", "a");
    write_file(src / "many/b.txt", "b");
    write_file(src / "one/Docs/inner/c.txt", "c");
    write_file(src / "report.pdf", "%PDF");
    // Packed from inside "many", so the two files lie at the top without a common folder.
    ASSERT_EQ(spawn_status("/usr/bin/bsdtar", {"-czf", (dir / "Photos.TAR.GZ").string(), "a.txt", "b.txt"}, src / "many"), 0);
    ASSERT_EQ(spawn_status("/usr/bin/bsdtar", {"--format", "zip", "-cf", (dir / "docs.zip").string(), "Docs"}, src / "one"), 0);
    ASSERT_EQ(spawn_status("/usr/bin/bsdtar", {"--format", "zip", "-cf", (dir / "single.zip").string(), "a.txt"}, src / "many"), 0);
    ASSERT_EQ(spawn_status("/usr/bin/gzip", {"-k", (src / "report.pdf").string()}), 0);
    fs::rename(src / "report.pdf.gz", dir / "report.pdf.gz");
    const fs::path out = dir / "out";
    // These two folders take the names that the first two extractions would otherwise get.
    fs::create_directories(out / "Docs");
    fs::create_directories(out / "Photos");

    auto photos = extract_archive(dir / "Photos.TAR.GZ", out);
    ASSERT_TRUE(photos.has_value()) << quintavel::platform::core_error_text(photos.error());
    // Two items at the top call for a folder named after the archive, and as "Photos" is taken it
    // becomes "Photos 2".
    EXPECT_EQ(*photos, out / "Photos 2");
    EXPECT_EQ(quintavel::testing::names_in(*photos), (std::vector<std::string>{"a.txt", "b.txt"}));

    auto docs = extract_archive(dir / "docs.zip", out);
    ASSERT_TRUE(docs.has_value()) << quintavel::platform::core_error_text(docs.error());
    // The single top folder gives the name and is itself the result, so "inner" lies directly in
    // it and not in a second "Docs".
    EXPECT_EQ(*docs, out / "Docs 2");
    EXPECT_EQ(read_file(*docs / "inner/c.txt"), "c");

    auto single = extract_archive(dir / "single.zip", out);
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(*single, out / "a.txt");
    auto report = extract_archive(dir / "report.pdf.gz", out);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, out / "report.pdf");
    auto again = extract_archive(dir / "report.pdf.gz", out);
    ASSERT_TRUE(again.has_value());
    // The number goes before the extension, so the file keeps its type.
    EXPECT_EQ(*again, out / "report 2.pdf");
    EXPECT_EQ(read_file(*again), "%PDF");

    // A result folder reached through a link unpacks like any other.
    fs::create_directory_symlink(out, dir / "via-link");
    auto linked = extract_archive(dir / "Photos.TAR.GZ", dir / "via-link");
    ASSERT_TRUE(linked.has_value()) << quintavel::platform::core_error_text(linked.error());
    // The returned path keeps the link as the caller gave it, while the next line reads the file
    // by the folder's real path. "Photos 3" shows that the names already in the real folder were
    // seen.
    EXPECT_EQ(*linked, dir / "via-link" / "Photos 3");
    EXPECT_EQ(read_file(out / "Photos 3/b.txt"), "b");

    write_file(dir / "plain.txt.gz", "not compressed");
    auto plain = extract_archive(dir / "plain.txt.gz", out);
    ASSERT_FALSE(plain.has_value());
    // The ending alone passes as gzip, so the refusal has to come from the contents.
    EXPECT_EQ(quintavel::platform::core_error_text(plain.error()), "the file is not gzip-compressed");

    write_file(dir / "notes.7z", "x");
    auto refused = extract_archive(dir / "notes.7z", out);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(refused.error()), "not an archive Quintavel can open");
    // Checked once at the end, for the successful and the refused jobs together.
    EXPECT_EQ(quintavel::testing::hidden_temp_names(out), std::vector<std::string>{});
}

TEST(ZipFiles, PacksDeterministicallyWithOwnTimesAndStoredMedia) {
    TempDir dir;
    const fs::path photos = dir / "photos";
    fs::create_directories(photos / "sub");
    fs::create_directories(dir / "elsewhere");
    // 3000 equal bytes would shrink greatly, so method 0 for this file can only come from its
    // extension.
    write_file(photos / "b.JPG", std::string(3000, 'j'));
    write_file(photos / "a.txt", std::string(3000, 't'));
    write_file(photos / "sub/old.txt", "old");
    write_file(dir / "elsewhere/secret.txt", "private");
    fs::create_directory_symlink(dir / "elsewhere", photos / "link-to-folder");
    // A link back to the folder being packed; following it would go round without end.
    fs::create_directory_symlink(photos, photos / "sub/loop");
    fs::create_symlink(photos / "a.txt", photos / "link-to-file.txt");
    fs::create_symlink(dir / "missing", photos / "dangling");
    // Nobody writes to this FIFO, so a packer that opened it for plain reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((photos / "pipe").c_str(), 0644), 0);
    // Zero seconds is 1970, before the first year a DOS date can hold.
    const timespec old_times[2] = {{0, 0}, {0, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (photos / "sub/old.txt").c_str(), old_times, 0), 0);
    const timespec fixed[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
    // Done after all items exist, because creating an item in a folder sets the folder's time
    // anew.
    for (const char* p : {"", "/sub", "/b.JPG", "/a.txt"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (photos.string() + p).c_str(), fixed, 0), 0);

    // The result folder is inside the folder being packed: it must not pack itself.
    const std::vector<fs::path> inputs{photos};
    auto first = zip_files(inputs, photos);
    ASSERT_TRUE(first.has_value()) << quintavel::platform::core_error_text(first.error());
    EXPECT_EQ(*first, photos / "photos.zip");
    const std::string bytes = read_file(*first);
    ASSERT_EQ(spawn_status("/usr/bin/unzip", {"-tq", first->string()}), 0);

    // Entries by the central directory: name, method, DOS date and time.
    struct Member {
        std::string name;
        std::uint16_t method, time, date;
    };
    std::vector<Member> members;
    // Each central directory record starts with this signature. Searching for it in the raw bytes
    // works because the test's own contents do not hold it; the next search starts past its 4
    // bytes.
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        auto u16 = [&](std::size_t o) {
            // ZIP numbers are little-endian. The casts to unsigned char keep bytes from 0x80 up
            // from turning negative before they are joined.
            return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + o]) |
                                              (static_cast<unsigned char>(bytes[at + o + 1]) << 8));
        };
        // In a record the method is at offset 10, time at 12, date at 14, the name's length at 28,
        // and the name begins at 46.
        members.push_back({bytes.substr(at + 46, u16(28)), u16(10), u16(12), u16(14)});
    }
    // The year counts from 1980 in the top 7 bits: 43 * 512 + 11 * 32 + 14 = 22382.
    const std::uint16_t day = ((2023 - 1980) << 9) | (11 << 5) | 14;
    // Seconds are stored in steps of two, so 20 becomes 10: 22 * 2048 + 13 * 32 + 10 = 45482.
    const std::uint16_t clock = (22 << 11) | (13 << 5) | 10;
    const std::vector<std::tuple<std::string, int, bool>> wanted = {
        // name, method, dated 2023 (else 1980-01-01 00:00)
        {"photos/", 0, true},        {"photos/a.txt", 8, true},     {"photos/b.JPG", 0, true},
        {"photos/link-to-file.txt", 8, false}, {"photos/sub/", 0, true}, {"photos/sub/old.txt", 8, false},
    };
    // Six entries: both links to folders, the dangling link, the FIFO and the archive's own
    // temporary file must be missing.
    ASSERT_EQ(members.size(), wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(std::get<0>(wanted[i]));
        EXPECT_EQ(members[i].name, std::get<0>(wanted[i]));
        EXPECT_EQ(members[i].method, std::get<1>(wanted[i]));
        // Times are compared here for the rows marked true; old.txt, the last member, is checked
        // after the loop.
        if (std::get<2>(wanted[i])) {
            EXPECT_EQ(members[i].date, day);
            EXPECT_EQ(members[i].time, clock);
        }
    }
    EXPECT_EQ(members[5].date, quintavel::package::DosTime{}.date);  // 1970 is written as 1980-01-01
    EXPECT_EQ(members[5].time, 0);
    EXPECT_EQ(bytes.find("private"), std::string::npos);

    // A second run over unchanged files gives the same bytes, though each run writes into the
    // folder and so changes its time. Moving the first archive away changed it too: set it back.
    fs::rename(*first, dir / "first.zip");
    ASSERT_EQ(::utimensat(AT_FDCWD, photos.c_str(), fixed, 0), 0);
    auto second = zip_files(inputs, photos);
    ASSERT_TRUE(second.has_value());
    // Holds only if order, times and methods do not depend on the run.
    EXPECT_EQ(read_file(*second), bytes);
    EXPECT_EQ(quintavel::testing::hidden_temp_names(photos), std::vector<std::string>{});
}

TEST(ZipFiles, RefusalsAndNaming) {
    TempDir dir;
    write_file(dir / "photo.jpg", "jpg");
    write_file(dir / "notes.txt", "notes");
    write_file(dir / "photo.zip", "taken");
    // The archive takes its name from the first path alone, so "photo.jpg" leads to "photo.zip",
    // which is taken.
    const std::vector<fs::path> two{dir / "photo.jpg", dir / "notes.txt"};
    auto made = zip_files(two, dir.path());
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(*made, dir / "photo 2.zip");
    // The file that held the name must keep its contents.
    EXPECT_EQ(read_file(dir / "photo.zip"), "taken");

    auto none = zip_files({}, dir.path());
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(quintavel::platform::core_error_text(none.error()), "nothing to compress");
    // The missing item comes second, so the failure strikes when the archive already holds an
    // entry and there is something to clean up.
    const std::vector<fs::path> missing{dir / "photo.jpg", dir / "gone.txt"};
    auto failed = zip_files(missing, dir.path());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(quintavel::testing::names_in(dir.path()),
              (std::vector<std::string>{"notes.txt", "photo 2.zip", "photo.jpg", "photo.zip"}));
}

TEST(ZipWriterStreaming, Zip64MembersAndManyEntriesReadBack) {
    // 70,000 entries need the ZIP64 end records; a member marked large uses ZIP64 sizes.
    TempDir dir;
    std::string archive;
    {
        // Returning true tells the writer that the bytes were taken. The string collects the
        // archive in memory, and the block ends the writer's life before the string is used.
        quintavel::package::ZipWriter writer([&archive](std::string_view b) {
            archive.append(b);
            return true;
        });
        // The entry is marked large although it is small, so the ZIP64 form is tested without
        // writing 4 GiB.
        ASSERT_TRUE(writer.begin_entry("big.bin", quintavel::package::ZipMethod::Deflate, {}, true));
        // 64 blocks of 8192 bytes, each filled with another value, make 512 KiB.
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(writer.write_entry(std::string(8192, static_cast<char>(i))));
        ASSERT_TRUE(writer.end_entry());
        // A plain end record counts entries in 16 bits, at most 65535.
        for (int i = 0; i < 70000; ++i) ASSERT_TRUE(writer.add("f" + std::to_string(i), "x", quintavel::package::ZipMethod::Stored));
        ASSERT_TRUE(writer.finish());
    }
    write_file(dir / "many.zip", archive);
    EXPECT_EQ(spawn_status("/usr/bin/unzip", {"-tqq", (dir / "many.zip").string()}), 0);
    // A second reader unpacks the large entry, which shows that its size fields are read alike by
    // both.
    EXPECT_EQ(spawn_status("/usr/bin/bsdtar", {"-xf", (dir / "many.zip").string(), "big.bin"}, dir.path()), 0);
    EXPECT_EQ(fs::file_size(dir / "big.bin"), 64u * 8192u);
}

TEST(CopyIntoFolder, FreeNamesAndNoUserFileTouched) {
    TempDir dir;
    const fs::path dest = dir / "dest";
    // Takes the name "photos", so that the copied folder has to be numbered.
    fs::create_directories(dest / "photos");
    fs::create_directories(dir / "photos/inner");
    write_file(dir / "photo.jpg", "new");
    write_file(dir / "photos/inner/a.txt", "a");
    fs::create_symlink(dir / "photo.jpg", dir / "photos/link.jpg");
    // Points to the folder that is copied into; following it would copy the result into itself.
    fs::create_directory_symlink(dir / "dest", dir / "photos/link-to-folder");
    write_file(dest / "photo.jpg", "old");
    // A user's file with the name an older scheme gave the part file.
    const std::string part_name = "photo 2." + std::to_string(::getpid()) + ".part";
    write_file(dest / part_name, "user data");

    auto file = copy_into_folder(dir / "photo.jpg", dest);
    ASSERT_TRUE(file.has_value()) << quintavel::platform::core_error_text(file.error());
    EXPECT_EQ(*file, dest / "photo 2.jpg");
    EXPECT_EQ(read_file(*file), "new");
    EXPECT_EQ(read_file(dest / "photo.jpg"), "old");
    // A copy that used this name for its unfinished data would have overwritten the file.
    EXPECT_EQ(read_file(dest / part_name), "user data");

    auto folder = copy_into_folder(dir / "photos", dest);
    ASSERT_TRUE(folder.has_value()) << quintavel::platform::core_error_text(folder.error());
    EXPECT_EQ(*folder, dest / "photos 2");
    EXPECT_EQ(read_file(*folder / "inner/a.txt"), "a");
    EXPECT_EQ(read_file(*folder / "link.jpg"), "new");  // a link to a file is copied as the file
    // Links to folders are left out of a copy, just as they are when packing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(*folder / "link-to-folder")));
    EXPECT_EQ(quintavel::testing::names_in(dest),
              (std::vector<std::string>{part_name, "photo 2.jpg", "photo.jpg", "photos", "photos 2"}));
}

TEST(ZipFiles, ItemsOfOneNameAreKeptApartWithAWarning) {
    // Two notes.txt from two folders, two folders named docs, and a name written with a combining
    // accent beside the same name written as one character.
    TempDir dir;
    fs::create_directories(dir / "a" / "docs");
    fs::create_directories(dir / "b" / "docs");
    write_file(dir / "a" / "notes.txt", "first");
    write_file(dir / "b" / "notes.txt", "second");
    write_file(dir / "a" / "docs" / "x.txt", "x1");
    write_file(dir / "b" / "docs" / "x.txt", "x2");
    write_file(dir / "a" / "caf\u00e9.txt", "composed");
    write_file(dir / "b" / "cafe\u0301.txt", "decomposed");
    struct Row {
        std::vector<std::string> items;
        std::vector<std::string> entries;   // as unzip lists them, in order
        std::vector<std::string> warnings;
    };
    // In the third row the accented names differ in bytes but are equal once normalised, so the
    // second is numbered. Its entry and its warning keep the decomposed spelling it came with. The
    // last row has no clash and expects no warning.
    const std::vector<Row> rows = {
        {{"a/notes.txt", "b/notes.txt"},
         {"notes.txt", "notes 2.txt"},
         {"two items are named notes.txt; the second was packed as notes 2.txt"}},
        {{"a/docs", "b/docs"},
         {"docs/", "docs/x.txt", "docs 2/", "docs 2/x.txt"},
         {"two items are named docs; the second was packed as docs 2"}},
        {{"a/caf\u00e9.txt", "b/cafe\u0301.txt"},
         {"caf\u00e9.txt", "cafe\u0301 2.txt"},
         {"two items are named cafe\u0301.txt; the second was packed as cafe\u0301 2.txt"}},
        {{"a/notes.txt", "a/docs"}, {"notes.txt", "docs/", "docs/x.txt"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.items.front());
        const fs::path out = dir / "out";
        fs::create_directories(out);
        std::vector<fs::path> items;
        for (const std::string& item : row.items) items.push_back(dir / item);
        std::vector<std::string> warnings;
        // The job is given no cancel flag, only a place for warnings.
        auto made = zip_files(items, out, {nullptr, &warnings});
        ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
        EXPECT_EQ(warnings, row.warnings);
        // With -Z1 unzip prints one entry name per line, in the order of the archive.
        ASSERT_EQ(spawn_status("/usr/bin/unzip", {"-Z1", made->string()}, {}, dir / "list.txt"), 0);
        std::vector<std::string> listed;
        std::string listing = read_file(dir / "list.txt");
        // Splits the list at line ends; a last line without one is taken up to the end of the
        // text.
        for (std::size_t start = 0; start < listing.size();) {
            const std::size_t end = listing.find('\n', start);
            listed.push_back(listing.substr(start, end - start));
            start = end == std::string::npos ? listing.size() : end + 1;
        }
        EXPECT_EQ(listed, row.entries);
        // Unpacked again, every item is there with its own content.
        const fs::path back = dir / "back";
        fs::create_directories(back);
        ASSERT_EQ(spawn_status("/usr/bin/unzip", {"-q", made->string(), "-d", back.string()}), 0);
        // Contents are compared for the pair of notes; for the other rows unzip finishing without
        // an error is enough.
        if (row.items.front() == "a/notes.txt" && row.items.back() == "b/notes.txt") {
            EXPECT_EQ(read_file(back / "notes.txt"), "first");
            EXPECT_EQ(read_file(back / "notes 2.txt"), "second");
        }
        fs::remove_all(back);
        // Removed so that the next row's archive starts in an empty folder.
        fs::remove_all(out);
    }
}

TEST(ExtractArchive, EntriesOfOneNameAreKeptApartWithAWarning) {
    // An archive made by another program that holds notes.txt twice.
    TempDir dir;
    const fs::path script = dir / "make.py";
    // The third entry is really called "notes 2.txt", the very name the second "notes.txt" will
    // have been given by then.
    write_file(script,
               "import sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
               "    z.writestr('notes.txt', b'first')\n"
               "    z.writestr('notes.txt', b'second')\n"
               "    z.writestr('notes 2.txt', b'third')\n");
    ASSERT_EQ(spawn_status("/usr/bin/python3", {script.string(), (dir / "pair.zip").string()}), 0);
    std::vector<std::string> warnings;
    auto made = extract_archive(dir / "pair.zip", dir.path(), {nullptr, &warnings});
    ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
    EXPECT_EQ(*made, dir / "pair");
    // "notes 2.txt" is taken when the third entry arrives, and numbering that name gives "notes 2
    // 2.txt".
    EXPECT_EQ(quintavel::testing::names_in(*made), (std::vector<std::string>{"notes 2 2.txt", "notes 2.txt", "notes.txt"}));
    // The contents show which entry got which name: the first keeps its own and nothing is
    // overwritten.
    EXPECT_EQ(read_file(*made / "notes.txt"), "first");
    EXPECT_EQ(read_file(*made / "notes 2.txt"), "second");
    EXPECT_EQ(read_file(*made / "notes 2 2.txt"), "third");
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "the archive holds notes.txt twice; the second was saved as notes 2.txt",
                            "the archive holds notes 2.txt twice; the second was saved as notes 2 2.txt"}));
}

namespace {

// A disk probe that asks the job to stop the second time it is asked, that is once unpacking has
// written its first stretch of data; it tells of a disk with plenty of room.
quintavel::platform::CancelFlag* stop_on_recheck = nullptr;
// Counts across calls, so it has to be set to zero before each run.
int probes = 0;
std::optional<DiskSpace> stopping_probe(const fs::path&) {
    // The count goes up on each call, even when no stop is wanted, and the stop is asked for on
    // exactly the second.
    if (++probes == 2 && stop_on_recheck != nullptr) stop_on_recheck->cancel();
    return DiskSpace{std::uint64_t{1} << 40, std::uint64_t{1} << 39};
}

}  // namespace

TEST(ExtractArchive, AStopIsActedOnInsideOneLargeEntry) {
    // One gzip entry of 256 MiB of zeros; the stop comes after the first 16 MiB are written.
    TempDir dir;
    const fs::path archive = dir / "zeros.bin.gz";
    // 268435456 bytes are 256 MiB. Made by a pipe, so the zeros themselves do not lie on the disk;
    // -1 is gzip's fastest level.
    ASSERT_EQ(spawn_status("/bin/sh", {"-c", "head -c 268435456 /dev/zero | gzip -1 > '" + archive.string() + "'"}), 0);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    // The second pass runs the same archive and probe without the stop, which shows that the stop
    // alone ends the first one.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        quintavel::platform::CancelFlag cancel;
        stop_on_recheck = stop ? &cancel : nullptr;
        probes = 0;
        set_disk_space_probe(&stopping_probe);
        auto made = extract_archive(archive, out, {&cancel, nullptr});
        // Put back before the checks, because a failed ASSERT would leave the test with the probe
        // still set.
        set_disk_space_probe(nullptr);
        // The flag lives only for this pass of the loop, so the pointer must not outlast it.
        stop_on_recheck = nullptr;
        if (stop) {
            ASSERT_FALSE(made.has_value());
            EXPECT_EQ(made.error().kind, quintavel::platform::CoreError::Kind::Cancelled);
            // Unpacking on would have asked the probe again after a further stretch, so a count
            // above 2 shows a late stop.
            EXPECT_EQ(probes, 2) << "unpacking went on after the stop";
            EXPECT_TRUE(fs::is_empty(out)) << "a stopped job leaves nothing";
        } else {
            ASSERT_TRUE(made.has_value()) << quintavel::platform::core_error_text(made.error());
            EXPECT_EQ(fs::file_size(*made), std::uintmax_t{268435456});
            fs::remove(*made);
        }
    }
}
