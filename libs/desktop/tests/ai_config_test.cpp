/*
 * Exercises the functions that add, recognise and remove the `quintavel` entry in JSON and TOML
 * configuration files, working on real files and comparing bytes, modes, owners and folder
 * listings afterwards. Fixture tests take their paths from `at()`, below a home of their own,
 * while `COMMAND`, `entry()` and `target()` supply the one entry that the writes ask for. Most
 * larger tests walk a table of cases: put a text in place, run the call, then compare the outcome
 * and what is on disk. Refusals and no-change results are checked as closely as successes, because
 * a file that is not rewritten must keep its exact bytes and gain no backup.
 */
#include "quintavel/desktop/ai_config.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <toml++/toml.h>

#include "quintavel/platform/folders.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using quintavel::desktop::ConnectOutcome;
using quintavel::desktop::JsonTarget;
using quintavel::desktop::McpCommand;
using quintavel::testing::OwnHome;
using quintavel::testing::names_in;
using quintavel::testing::read_file;
using quintavel::testing::write_file;

// The expected texts further down spell this path and argument out literally, in JSON as well as
// in `OUR_SECTION`, so a change here has to be repeated there. Removal compares against the same
// path to decide whether an entry is ours.
const McpCommand COMMAND{"/opt/quintavel/quintavel-cli", {"mcp"}};

// Builds the value in the order `command`, `args`. The order matters because `ordered_json` keeps
// insertion order, and the first test compares the written file byte for byte.
ordered_json entry() { return ordered_json{{"command", COMMAND.command}, {"args", COMMAND.args}}; }

// The keys are the path of objects from the root down to the one that receives the entry. With the
// default, the entry ends up at `mcpServers` → `quintavel`.
JsonTarget target(const fs::path& path, std::vector<std::string> keys = {"mcpServers"}) {
    return JsonTarget{path, std::move(keys), entry()};
}

// Masks off the file type bits, so a regular file with mode 0640 compares equal to plain 0640. The
// check is an EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one; after a failed stat the zeroed struct gives mode 0.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The word `struct` is needed in the return type because the function `stat` has the same name and
// would hide the type.
struct stat stat_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Matches the marker anywhere in the name, since a backup's name is the original file name, the
// marker and a suffix. The tests do not rely on what that suffix looks like.
std::vector<std::string> backups_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder))
        if (name.find(".quintavel-backup-") != std::string::npos) found.push_back(name);
    return found;
}

// Looks for the marker of half-written files. `.mcp.json.quintavel-new` matches, while a backup
// such as `settings.json.quintavel-backup-1` does not, so the two listings stay separate.
std::vector<std::string> temporaries_in(const fs::path& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder))
        if (name.find(".quintavel-new") != std::string::npos) found.push_back(name);
    return found;
}

// gtest constructs a new fixture object for each test, so `home` is not shared between tests.
// Within one test, however, files stay from one table case to the next unless the loop removes or
// overwrites them.
class AiConfig : public ::testing::Test {
protected:
    OwnHome home;
    fs::path at(const fs::path& relative) const { return home.dir / relative; }
};

// Neither `deep` nor `er` exists beforehand, so the call has to create both folders. With nothing
// to preserve, the outcome carries no backup.
TEST_F(AiConfig, MissingFileGetsTheEntryAloneInTwoSpaceJsonWithItsFolders) {
    const fs::path file = at("deep/er/config.json");
    auto outcome = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->kind, ConnectOutcome::Kind::Written);
    EXPECT_EQ(outcome->path, file);
    EXPECT_FALSE(outcome->backup.has_value());
    // The whole text is compared, which pins the two-space indent, the member order and the final
    // line break.
    EXPECT_EQ(read_file(file),
              "{\n"
              "  \"mcpServers\": {\n"
              "    \"quintavel\": {\n"
              "      \"command\": \"/opt/quintavel/quintavel-cli\",\n"
              "      \"args\": [\n"
              "        \"mcp\"\n"
              "      ]\n"
              "    }\n"
              "  }\n"
              "}\n");
    // A new file is readable and writable by its owner alone, whatever broader mode the process
    // would otherwise give it.
    EXPECT_EQ(mode_of(file), 0600u);
    // The listing also shows that no temporary was left beside the new file.
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"config.json"});
}

// The original is on one line and holds a number, a null and a foreign server, so the rewrite
// changes the layout but may not change the data. Its mode is set to 0640, which differs from the
// 0600 of new files, so a mode that was not copied would show.
TEST_F(AiConfig, OtherServerStaysFirstAndASecondRunWritesNothing) {
    const fs::path file = at("cfg/mcp.json");
    fs::create_directories(file.parent_path());
    const std::string original =
        R"({"theme": "dark", "mcpServers": {"other": {"command": "other-server", "args": ["--token", "s3cret"]}}, "z": [1, 2.5, null]})";
    write_file(file, original);
    ::chmod(file.c_str(), 0640);

    auto first = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->kind, ConnectOutcome::Kind::Written);
    ASSERT_TRUE(first->backup.has_value());
    // The backup holds the original bytes, not a reformatted copy, so the one-line layout can
    // still be recovered from it.
    EXPECT_EQ(read_file(*first->backup), original);
    EXPECT_EQ(mode_of(*first->backup), 0640u);
    EXPECT_EQ(mode_of(file), 0640u);

    // Parsing into `ordered_json` is what makes the order checks possible. The plain `json` type
    // sorts its keys and would report `mcpServers`, `theme`, `z` even for a file that kept `theme`
    // first.
    const ordered_json written = ordered_json::parse(read_file(file));
    std::vector<std::string> keys;
    for (const auto& item : written.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"theme", "mcpServers", "z"}));
    std::vector<std::string> servers;
    for (const auto& item : written["mcpServers"].items()) servers.push_back(item.key());
    // The new entry is appended after the existing server rather than put in front of it.
    EXPECT_EQ(servers, (std::vector<std::string>{"other", "quintavel"}));
    EXPECT_EQ(written["mcpServers"]["other"], ordered_json::parse(R"({"command": "other-server", "args": ["--token", "s3cret"]})"));
    EXPECT_EQ(written["mcpServers"]["quintavel"], entry());
    EXPECT_EQ(written["z"], ordered_json::parse("[1, 2.5, null]"));

    // The state is captured after the first write. The inode would change if the file were
    // replaced through a rename, even by identical text, and the modification time would change if
    // it were rewritten in place, so the two together show that the second run wrote nothing.
    const struct stat before = stat_of(file);
    const auto names_before = names_in(file.parent_path());
    auto second = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(second->kind, ConnectOutcome::Kind::Unchanged);
    const struct stat after = stat_of(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    // An unchanged listing also rules out a second backup, which would otherwise pile up with
    // every run.
    EXPECT_EQ(names_in(file.parent_path()), names_before);
}

// The existing entry is merged member by member, not replaced as a whole. `command` gets its new
// value where it stands, `env` is kept, and the missing `args` is appended, which gives the order
// `command`, `env`, `args`.
TEST_F(AiConfig, AnEnvMemberOfOurEntryIsKept) {
    const fs::path file = at("mcp.json");
    write_file(file, R"({"mcpServers": {"quintavel": {"command": "/old/quintavel-cli", "env": {"A": "1"}}}})");
    auto outcome = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->kind, ConnectOutcome::Kind::Written);
    const ordered_json ours = ordered_json::parse(read_file(file))["mcpServers"]["quintavel"];
    EXPECT_EQ(ours, ordered_json::parse(R"({"command": "/opt/quintavel/quintavel-cli", "env": {"A": "1"}, "args": ["mcp"]})"));
    std::vector<std::string> keys;
    for (const auto& item : ours.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"command", "env", "args"}));
}

// Rewriting goes through a JSON value, which has no place for comments, so a file that has them is
// reported and left as it is. The check for an entry that is already right takes precedence: the
// last case has a comment too, but needs no change and therefore gives `Unchanged`.
TEST_F(AiConfig, CommentsOrTrailingCommasKeepTheFileUntouched) {
    const std::string ours = R"("quintavel": {"command": "/opt/quintavel/quintavel-cli", "args": ["mcp"]})";
    struct Case {
        std::string text;
        ConnectOutcome::Kind expected;
    };
    const Case cases[] = {
        {"// my servers\n{\"mcpServers\": {\"other\": {}}}\n", ConnectOutcome::Kind::HasComments},
        {"{\"mcpServers\": {\"other\": {},}}\n", ConnectOutcome::Kind::HasComments},
        {"{\"a\": [1, 2,], /* block */ \"b\": 1}", ConnectOutcome::Kind::HasComments},
        {"{\"mcpServers\": {" + ours + "}, // ours\n}\n", ConnectOutcome::Kind::Unchanged},
    };
    for (const Case& c : cases) {
        const fs::path file = at("commented.json");
        write_file(file, c.text);
        auto outcome = quintavel::desktop::write_json_entry(target(file));
        // Having comments is an outcome of its own and not an error, so the call succeeds and the
        // reason is found in `kind`.
        ASSERT_TRUE(outcome.has_value()) << c.text << outcome.error();
        EXPECT_EQ(outcome->kind, c.expected) << c.text;
        EXPECT_EQ(read_file(file), c.text);
        EXPECT_TRUE(backups_in(home.dir.path()).empty()) << c.text;
        // The function answers true for a trailing comma as well as for a comment. The second case
        // has no comment at all, just `{},}`, and still counts.
        EXPECT_TRUE(quintavel::desktop::has_comments(c.text)) << c.text;
    }
}

// The three bytes EF BB BF are the UTF-8 byte order mark, which a strict JSON parser need not
// accept. The mark by itself does not count as a comment, so the file is still rewritten.
TEST_F(AiConfig, ByteOrderMarkIsReadAndDropped) {
    const fs::path file = at("bom.json");
    write_file(file, "\xEF\xBB\xBF{\"x\": 1}\n");
    EXPECT_FALSE(quintavel::desktop::has_comments("\xEF\xBB\xBF{\"x\": 1}"));
    auto outcome = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    const std::string text = read_file(file);
    // Having `{` as the first byte shows that the mark was not copied into the new text. The comma
    // after `1` is there because `mcpServers` follows as the second member.
    EXPECT_TRUE(text.starts_with("{\n  \"x\": 1,")) << text;
    EXPECT_EQ(ordered_json::parse(text)["x"], 1);
}

TEST(AiConfigLenient, ReadsCommentsAndTrailingCommasAsIfAbsent) {
    struct Case {
        std::string text;
        std::string strict;
    };
    const Case cases[] = {
        {"[1, 2,]", "[1, 2]"},
        {"[1, 2 , \n ]", "[1, 2]"},
        {"{\"a\": 1, // last\n}", "{\"a\": 1}"},
        {"{\"a\": /* x, */ 1 /* , */,}", "{\"a\": 1}"},
        {"{\"u\": \"http://x/*y*/\", \"v\": \"a,}\"}", "{\"u\": \"http://x/*y*/\", \"v\": \"a,}\"}"},
        {"{\"q\": \"say \\\"//\\\"\",}", "{\"q\": \"say \\\"//\\\"\"}"},
        {"\xEF\xBB\xBF{}", "{}"},
        {"{\"a\": 1} /* unterminated", "{\"a\": 1}"},
    };
    for (const Case& c : cases) {
        auto parsed = quintavel::desktop::parse_json_lenient(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, ordered_json::parse(c.strict)) << c.text;
    }
    // Text made of white space alone holds no JSON value, yet it does not count as having
    // comments.
    EXPECT_FALSE(quintavel::desktop::has_comments("  \n"));
}

TEST_F(AiConfig, WrongShapesAndBrokenFilesGiveTheirTextsWithoutTheFilesBytes) {
    struct Case {
        std::string text;
        std::string error;  // "{}" stands for the path
    };
    const Case cases[] = {
        {"[1, 2]", "{} is not a JSON object"},
        {R"({"mcpServers": []})", "`mcpServers` in {} is not an object"},
        {R"({"mcpServers": {"other": {"token": "hunter2-secret"}})", "{} is not valid JSON (unexpected end at line 1, column 54); fix or remove it"},
        {"{\n  \"token\": \"hunter2-secret\" oops\n}", "{} is not valid JSON (syntax error at line 2, column 29); fix or remove it"},
    };
    for (const Case& c : cases) {
        const fs::path file = at("bad.json");
        write_file(file, c.text);
        auto outcome = quintavel::desktop::write_json_entry(target(file));
        ASSERT_FALSE(outcome.has_value()) << c.text;
        std::string expected = c.error;
        // Puts the real path in place of the first `{}`, which is two characters long. The path
        // depends on the test's home and so cannot be written into the table.
        expected.replace(expected.find("{}"), 2, file.string());
        EXPECT_EQ(outcome.error(), expected);
        EXPECT_EQ(read_file(file), c.text);
    }
}

// The byte E9 is `é` in Latin-1, but in UTF-8 it would have to be followed by continuation bytes,
// and here a quote follows. Such a file is refused while it is being read, before any JSON
// parsing.
TEST_F(AiConfig, FilesThatAreNotUtf8TextOrNotFilesAreRefused) {
    write_file(at("latin1.json"), "{\"n\": \"caf\xE9\"}");
    auto bad = quintavel::desktop::read_config_text(at("latin1.json"));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), at("latin1.json").string() + ": the file is not UTF-8 text");
    fs::create_directories(at("folder.json"));
    auto folder = quintavel::desktop::write_json_entry(target(at("folder.json")));
    ASSERT_FALSE(folder.has_value());
    // Just the path prefix is compared for a folder; the rest of the message is left open.
    EXPECT_TRUE(folder.error().starts_with(at("folder.json").string() + ": ")) << folder.error();
    // A missing file reads as empty text and is not an error. Writing to a path that does not
    // exist yet depends on the two being treated alike.
    EXPECT_EQ(quintavel::desktop::read_config_text(at("missing.json")).value(), "");
}

// With a common umask of 022, a file created with mode 0666 comes out as 0644. The 0666 round
// therefore passes on such a system only if the mode is set explicitly and not just asked for at
// creation.
TEST_F(AiConfig, ModesAreKeptAndNewFilesArePrivate) {
    for (const mode_t mode : {0600u, 0640u, 0644u, 0666u}) {
        const fs::path file = at("mode.json");
        write_file(file, "{}");
        ::chmod(file.c_str(), mode);
        auto outcome = quintavel::desktop::write_json_entry(target(file));
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_EQ(mode_of(file), mode);
        ASSERT_TRUE(outcome->backup.has_value());
        EXPECT_EQ(mode_of(*outcome->backup), mode);
        fs::remove(*outcome->backup);
    }
    // The mask is cleared so that it cannot take bits away: the 0600 found below then comes from
    // the code under test. The umask belongs to the whole process, so it is put back before the
    // first ASSERT, which could leave the test early.
    const mode_t old_mask = ::umask(0);
    auto fresh = quintavel::desktop::write_json_entry(target(at("fresh.json")));
    ::umask(old_mask);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(mode_of(at("fresh.json")), 0600u);
}

// A replacement file would normally belong to whoever runs the code, so the owner and group have
// to be handed over, to the backup as well as to the new file. Changing an owner takes root, hence
// the skip for other users.
TEST_F(AiConfig, TheOwnerIsKeptWhereItCanBeGiven) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a file to another user";
    const fs::path file = at("owned.json");
    write_file(file, "{}");
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    auto outcome = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    ASSERT_TRUE(outcome->backup.has_value());
    for (const fs::path& made : {file, *outcome->backup}) {
        EXPECT_EQ(stat_of(made).st_uid, 65534u) << made;
        EXPECT_EQ(stat_of(made).st_gid, 65534u) << made;
    }
}

// Three replacements follow each other at once, so a backup name that depended on a coarse clock
// alone could collide. Each backup holds what the file contained just before its replacement:
// `one`, `two` and `three`, while the file itself ends as `four`.
TEST_F(AiConfig, BackupsNeverOverwriteEarlierOnes) {
    const fs::path file = at("b/settings.json");
    fs::create_directories(file.parent_path());
    write_file(file, "one");
    std::vector<fs::path> backups;
    for (const std::string next : {"two", "three", "four"}) {
        auto written = quintavel::desktop::replace_config_file(file, 3, next);
        ASSERT_TRUE(written.has_value()) << written.error();
        ASSERT_TRUE(written->backup.has_value());
        backups.push_back(*written->backup);
    }
    ASSERT_EQ(backups.size(), 3u);
    EXPECT_EQ(read_file(backups[0]), "one");
    EXPECT_EQ(read_file(backups[1]), "two");
    EXPECT_EQ(read_file(backups[2]), "three");
    EXPECT_EQ(read_file(file), "four");
    for (const fs::path& backup : backups)
        EXPECT_TRUE(backup.filename().string().starts_with("settings.json.quintavel-backup-")) << backup;
    EXPECT_TRUE(temporaries_in(file.parent_path()).empty());
}

TEST_F(AiConfig, TemporariesAreNeverWrittenThroughNorTakenFromAnotherWriter) {
    const fs::path file = at("t/mcp.json");
    // This is the fixed name under which a new text is first written, in the same folder as the
    // file. The test depends on the exact name, because it puts its own link and its own file
    // there.
    const fs::path temporary = at("t/.mcp.json.quintavel-new");
    fs::create_directories(file.parent_path());
    // The file lies outside `t`, so the listings of that folder do not include it. Writing through
    // the link would replace its text.
    const fs::path victim = at("victim.txt");
    write_file(victim, "keep me");

    // A link left in the temporary's place an hour ago: removed, never followed.
    fs::create_symlink(victim, temporary);
    const struct timespec old_times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    // `AT_SYMLINK_NOFOLLOW` sets the time of the link itself. Without it the call would age the
    // file the link points to, and the link would still look freshly made.
    ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
    // The hour-old link counts as abandoned, so its place can be taken over. The age is what
    // separates this half of the test from the next one, where a fresh temporary has to be
    // respected.
    auto outcome = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_EQ(ordered_json::parse(read_file(file))["mcpServers"]["quintavel"], entry());
    EXPECT_TRUE(temporaries_in(file.parent_path()).empty());

    // A temporary another writer is filling right now stays its own.
    write_file(temporary, "{\"half");
    // The write succeeds although the usual temporary name is taken, so it has to go by another
    // name. The other writer's half-finished text is neither overwritten nor moved into place.
    auto again = quintavel::desktop::replace_config_file(file, 1, "{}\n");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(read_file(file), "{}\n");
    EXPECT_EQ(read_file(temporary), "{\"half");
    // The one temporary left is the foreign one; whatever this call used for itself is gone.
    EXPECT_EQ(temporaries_in(file.parent_path()), std::vector<std::string>{".mcp.json.quintavel-new"});
}

// Renaming a new file onto the link's own path would turn the link into a regular file and leave
// the file in `dotfiles` out of date. The link is therefore resolved first, and the temporary and
// the backup belong in the folder of the real file.
TEST_F(AiConfig, ASymlinkedFileIsUpdatedAtItsTarget) {
    fs::create_directories(at("dotfiles"));
    fs::create_directories(at(".app"));
    const fs::path real = at("dotfiles/mcp.json");
    write_file(real, R"({"mcpServers": {"other": {"command": "x"}}})");
    ::chmod(real.c_str(), 0600);
    const fs::path link = at(".app/mcp.json");
    // The link is relative, and so resolves against `.app`, where it lies, and not against the
    // working directory.
    fs::create_symlink("../dotfiles/mcp.json", link);

    auto outcome = quintavel::desktop::write_json_entry(target(link));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(outcome->kind, ConnectOutcome::Kind::Written);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "../dotfiles/mcp.json");
    EXPECT_EQ(mode_of(real), 0600u);
    const ordered_json written = ordered_json::parse(read_file(real));
    EXPECT_EQ(written["mcpServers"]["quintavel"], entry());
    EXPECT_EQ(written["mcpServers"]["other"]["command"], "x");
    ASSERT_TRUE(outcome->backup.has_value());
    EXPECT_EQ(outcome->backup->parent_path(), at("dotfiles"));
    // Nothing may appear beside the link: the backup was made in `dotfiles`.
    EXPECT_EQ(names_in(at(".app")), std::vector<std::string>{"mcp.json"});
    EXPECT_TRUE(temporaries_in(at("dotfiles")).empty());
}

// Runs BODY in a child in which FOLDER cannot be written to (a read-only bind mount for root, who
// passes permission bits; the permission bits otherwise). The child's exit status.
template <class Body>
int with_read_only_folder(const fs::path& folder, Body body) {
    // The choice of method is made once, before the fork, and used again for the clean-up, so
    // parent and child agree on it.
    const bool root = ::geteuid() == 0;
    // Read and search permission remain, so files in the folder can still be listed and opened,
    // while creating, renaming or deleting them fails.
    if (!root) fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child first gets a mount namespace of its own and makes its mounts private, so
        // nothing done here reaches the parent. The folder is then bound onto itself to become a
        // mount point. Making it read-only takes a further remount, since Linux ignores the
        // read-only flag on the initial bind.
        if (root && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                     ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            ::_exit(77);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Gives the owner full access again, so the parent can inspect the folder and the test's home
    // can be cleared away.
    if (!root) fs::permissions(folder, fs::perms::owner_all);
    // A child ended by a signal has no exit status and gives -1, which cannot be confused with a
    // result of the body or with 77 for a mount that failed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A failure to create the temporary or the backup must not harm what is already there. The folder
// holds a JSON file, a TOML file and an earlier backup, and all three have to survive both failed
// writes.
TEST_F(AiConfig, AFolderThatCannotBeWrittenLeavesTheFileAndItsBackupsAlone) {
    const fs::path folder = at("ro");
    fs::create_directories(folder);
    const fs::path json = folder / "mcp.json";
    const fs::path toml = folder / "config.toml";
    const std::string json_text = R"({"mcpServers": {"other": {"command": "x"}}})";
    const std::string toml_text = "model = \"o3\"\n";
    write_file(json, json_text);
    write_file(toml, toml_text);
    write_file(folder / "mcp.json.quintavel-backup-1", "earlier");
    const auto names = names_in(folder);
    // The body runs in the child process, where a failed gtest check would not reach the parent.
    // It therefore reports through its result: 1 for a call that succeeded or failed wrongly, 2
    // for a message without the path, 0 for everything as expected.
    const int status = with_read_only_folder(folder, [&] {
        auto a = quintavel::desktop::write_json_entry(target(json));
        auto b = quintavel::desktop::write_toml_entry(toml, COMMAND);
        // `other.json` does not exist, so there is nothing to take out, and the read-only folder
        // does not matter: the call has to succeed.
        auto c = quintavel::desktop::remove_json_entry(folder / "other.json", {"mcpServers"}, COMMAND, true);
        if (a.has_value() || b.has_value() || !c.has_value()) return 1;
        if (!a.error().starts_with(json.string() + ": ") || !b.error().starts_with(toml.string() + ": ")) return 2;
        return 0;
    });
    if (status == 77) GTEST_SKIP() << "no read-only mount here";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(json), json_text);
    EXPECT_EQ(read_file(toml), toml_text);
    EXPECT_EQ(read_file(folder / "mcp.json.quintavel-backup-1"), "earlier");
    EXPECT_EQ(names_in(folder), names);
}

// An entry is ours when its command is the path in `COMMAND`, not just because it is named
// `quintavel`. An entry pointing to `/elsewhere` therefore stays, and the call returns false
// without an error.
TEST_F(AiConfig, RemovingTakesOutOnlyOurOwnEntry) {
    const fs::path file = at("r/mcp.json");
    fs::create_directories(file.parent_path());
    const std::string other_copy = R"({"mcpServers": {"quintavel": {"command": "/elsewhere/quintavel-cli", "args": ["mcp"]}}})";
    write_file(file, other_copy);
    EXPECT_EQ(quintavel::desktop::remove_json_entry(file, {"mcpServers"}, COMMAND, true).value(), false);
    EXPECT_EQ(read_file(file), other_copy);

    ASSERT_TRUE(quintavel::desktop::write_json_entry(target(at("r/only.json"))).has_value());
    EXPECT_TRUE(quintavel::desktop::holds_only_our_entry(at("r/only.json"), std::vector<std::string>{"mcpServers"}));
    EXPECT_TRUE(quintavel::desktop::json_entry_has_command(at("r/only.json"), {"mcpServers"}, COMMAND.command));
    // The last argument allows the file to be deleted when nothing else is left in it. This file
    // was created by the write above and holds just our entry, so it goes away entirely.
    EXPECT_EQ(quintavel::desktop::remove_json_entry(at("r/only.json"), {"mcpServers"}, COMMAND, true).value(), true);
    EXPECT_FALSE(fs::exists(at("r/only.json")));

    ASSERT_TRUE(quintavel::desktop::write_json_entry(target(at("r/kept.json"))).has_value());
    // With false as the last argument the same content is rewritten instead, leaving an empty
    // `mcpServers` object behind.
    EXPECT_EQ(quintavel::desktop::remove_json_entry(at("r/kept.json"), {"mcpServers"}, COMMAND, false).value(), true);
    EXPECT_EQ(read_file(at("r/kept.json")), "{\n  \"mcpServers\": {}\n}\n");
    // Creating the two files made no backups, and the first removal changed nothing. One backup is
    // all that the calls so far may leave in the folder.
    EXPECT_EQ(backups_in(at("r")).size(), 1u);

    // The entry has no `args`, yet its command matches, so it is ours. Taking it out would mean
    // rewriting the file and losing the comment, so here the call gives an error, unlike adding,
    // which reports comments as an outcome.
    const std::string commented = "{\"mcpServers\": {\"quintavel\": {\"command\": \"/opt/quintavel/quintavel-cli\"}}} // x\n";
    write_file(at("r/commented.json"), commented);
    auto refused = quintavel::desktop::remove_json_entry(at("r/commented.json"), {"mcpServers"}, COMMAND, true);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), at("r/commented.json").string() +
                                   " has comments, which writing it would lose: take `quintavel` out by hand");
    EXPECT_EQ(read_file(at("r/commented.json")), commented);
}

// Empty objects count as nothing, also when nested: `"other": {"a": {}}` does not stop the answer
// from being true. Any other value does, even an empty list. The contents of our own entry are not
// looked at, but the entry has to be there, so empty or unreadable text gives false.
TEST_F(AiConfig, OnlyOurEntryMeansNothingElseAnywhere) {
    struct Case {
        std::string text;
        bool ours;
    };
    const Case cases[] = {
        {R"({"mcpServers": {"quintavel": {"command": "/x"}}})", true},
        {R"({"mcpServers": {"quintavel": {}}, "other": {"a": {}}})", true},
        {R"({"mcpServers": {"quintavel": {}}, "theme": "dark"})", false},
        {R"({"mcpServers": {"quintavel": {}, "other": {}}})", true},
        {R"({"mcpServers": {"quintavel": {}, "other": {"command": "y"}}})", false},
        {R"({"mcpServers": {"quintavel": {}}, "list": []})", false},
        {"", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        write_file(at("only.json"), c.text);
        EXPECT_EQ(quintavel::desktop::holds_only_our_entry(at("only.json"), std::vector<std::string>{"mcpServers"}), c.ours) << c.text;
    }
}

// ------------------------------------------------------------------------------------------------
// TOML
// ------------------------------------------------------------------------------------------------

const std::string OUR_SECTION = "[mcp_servers.quintavel]\ncommand = \"/opt/quintavel/quintavel-cli\"\nargs = [\"mcp\"]\n";

// Reads the file back with toml++, so that a text which matches the expected bytes is also shown
// to mean the right thing. The function returns void because it uses ASSERT macros; a failing one
// leaves this helper but not the calling test.
void expect_our_entry(const fs::path& file) {
    const toml::table root = toml::parse_file(file.string());
    // `value` gives an empty optional when the key is missing or is not a string. That compares
    // unequal and fails the check instead of breaking off the test.
    EXPECT_EQ(root.at_path("mcp_servers.quintavel.command").value<std::string>(), COMMAND.command);
    const toml::array* args = root.at_path("mcp_servers.quintavel.args").as_array();
    ASSERT_NE(args, nullptr);
    ASSERT_EQ(args->size(), 1u);
    EXPECT_EQ(args->get(0)->value<std::string>(), "mcp");
}

// TOML is edited as text, unlike JSON, which is parsed and written anew. Comments, spacing and
// number spellings outside the changed lines therefore have to survive exactly.
TEST_F(AiConfig, TomlEditsKeepEverythingElseByteForByte) {
    struct Case {
        const char* name;
        // An empty text stands for a file that does not exist, not for an empty file.
        std::string before;
        std::string after;
    };
    // A section header cannot extend a table that was defined inline or through dotted keys, which
    // is why those forms are turned into sections. Other servers' text moves as written: `1.50`
    // and `0x1F` keep their spelling. Within an existing entry, `command` and `args` are replaced
    // where they stand, and a missing `args` goes after the last key, before a trailing comment.
    const Case cases[] = {
        {"missing file", "", OUR_SECTION},
        {"other settings", "# Codex\nmodel = \"o3\" # the best\n\n[profiles.fast]\nmodel = \"o4-mini\"\n",
         "# Codex\nmodel = \"o3\" # the best\n\n[profiles.fast]\nmodel = \"o4-mini\"\n\n" + OUR_SECTION},
        {"no final line break", "model = \"o3\"", "model = \"o3\"\n\n" + OUR_SECTION},
        {"other server section",
         "[mcp_servers.other]\ncommand = \"npx\"\nargs = [\n  \"-y\", # why\n  \"[not a header]\",\n]\n",
         "[mcp_servers.other]\ncommand = \"npx\"\nargs = [\n  \"-y\", # why\n  \"[not a header]\",\n]\n\n" + OUR_SECTION},
        {"hand-written section with extra keys and comments",
         "# my config\nmodel = \"o3\"\n\n[mcp_servers.quintavel]\n# started by the app\ncommand = \"/old/quintavel-cli\"\n"
         "env = { TOKEN = \"abc\" }\nstartup_timeout_sec = 20\n# trailing note\n\n[mcp_servers.other]\ncommand = \"other\"\n",
         "# my config\nmodel = \"o3\"\n\n[mcp_servers.quintavel]\n# started by the app\ncommand = \"/opt/quintavel/quintavel-cli\"\n"
         "env = { TOKEN = \"abc\" }\nstartup_timeout_sec = 20\nargs = [\"mcp\"]\n# trailing note\n\n[mcp_servers.other]\ncommand = \"other\"\n"},
        {"multi-line args replaced in place",
         "[mcp_servers.quintavel]\n  args = [\n    \"old\",\n  ]\n  command = \"/opt/quintavel/quintavel-cli\"\n",
         "[mcp_servers.quintavel]\n  args = [\"mcp\"]\n  command = \"/opt/quintavel/quintavel-cli\"\n"},
        {"inline table becomes a section",
         "model = \"o3\"\nmcp_servers = { other = { command = \"x\", args = [\"y\"] } }\n\n[profiles.p]\nname = \"p\" # c\n",
         "model = \"o3\"\n\n[profiles.p]\nname = \"p\" # c\n\n[mcp_servers]\nother = { command = \"x\", args = [\"y\"] }\n\n" + OUR_SECTION},
        {"inline entry of ours becomes a section",
         "[mcp_servers]\nquintavel = { command = \"/old\" }\nother = { command = \"x\" }\n",
         "[mcp_servers]\nother = { command = \"x\" }\n\n" + OUR_SECTION},
        {"inline entry of ours inside an inline table keeps its other keys",
         "mcp_servers = { quintavel = { command = \"/old\", env = { A = \"1\" } } }\n",
         "[mcp_servers.quintavel]\ncommand = \"/opt/quintavel/quintavel-cli\"\nenv = { A = \"1\" }\nargs = [\"mcp\"]\n"},
        {"inline entry of ours keeps its other keys as written",
         "[mcp_servers]\nquintavel = { env = { API_KEY = \"\u2026 s\u00e9cret\" }, command = \"/old\", args = [\"x\"], timeout = 1.50 }\n"
         "other = { command = \"x\" }\n",
         "[mcp_servers]\nother = { command = \"x\" }\n\n[mcp_servers.quintavel]\nenv = { API_KEY = \"\u2026 s\u00e9cret\" }\n"
         "command = \"/opt/quintavel/quintavel-cli\"\nargs = [\"mcp\"]\ntimeout = 1.50\n"},
        {"dotted keys of ours become a section",
         "mcp_servers.quintavel.command = \"/old\"\nmodel = \"o3\"\n",
         "model = \"o3\"\n\n" + OUR_SECTION},
        {"dotted keys of ours keep the other keys",
         "mcp_servers.quintavel.command = \"/old\"\nmcp_servers.quintavel.env.API_KEY = \"k\"\n"
         "mcp_servers.quintavel.tools = [\n  \"a\", # first\n  \"b\",\n]\nmodel = \"o3\"\n",
         "model = \"o3\"\n\n[mcp_servers.quintavel]\ncommand = \"/opt/quintavel/quintavel-cli\"\nenv.API_KEY = \"k\"\n"
         "tools = [\n  \"a\", # first\n  \"b\",\n]\nargs = [\"mcp\"]\n"},
        {"dotted keys of ours inside the servers section",
         "[mcp_servers]\nquintavel.command = \"/old\"\nquintavel.env = { A = \"1\" }\nother.command = \"x\"\n",
         "[mcp_servers]\nother.command = \"x\"\n\n[mcp_servers.quintavel]\ncommand = \"/opt/quintavel/quintavel-cli\"\n"
         "env = { A = \"1\" }\nargs = [\"mcp\"]\n"},
        {"only a sub-table of ours has a section",
         "model = \"o3\"\n\n[mcp_servers.quintavel.env]\nAPI_KEY = \"k\"\n",
         "model = \"o3\"\n\n" + OUR_SECTION + "\n[mcp_servers.quintavel.env]\nAPI_KEY = \"k\"\n"},
        {"numbers of other servers keep their text when the inline table becomes a section",
         "mcp_servers = { other = { command = \"x\", timeout = 1.50, big = 0.1000000000000000055, n = 0x1F } }\n",
         "[mcp_servers]\nother = { command = \"x\", timeout = 1.50, big = 0.1000000000000000055, n = 0x1F }\n\n" + OUR_SECTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = at("codex/config.toml");
        // Clears away the file and the backups of the previous case, so each case starts from its
        // own text.
        fs::remove_all(at("codex"));
        if (!c.before.empty()) {
            fs::create_directories(file.parent_path());
            write_file(file, c.before);
        }
        auto outcome = quintavel::desktop::write_toml_entry(file, COMMAND);
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_EQ(outcome->kind, ConnectOutcome::Kind::Written);
        EXPECT_EQ(read_file(file), c.after);
        expect_our_entry(file);
        // Runs on the call's own output. The layout just written has to be recognised as complete,
        // or each start would rewrite the file and leave another backup.
        auto again = quintavel::desktop::write_toml_entry(file, COMMAND);
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(again->kind, ConnectOutcome::Kind::Unchanged);
        EXPECT_TRUE(quintavel::desktop::toml_entry_has_command(file, COMMAND.command));
    }
}

// The first text is valid TOML with a string where a table is needed, so its message names the
// key. The second does not parse, and its message gives just the position.
TEST_F(AiConfig, TomlThatIsBrokenOrOfTheWrongShapeIsRefused) {
    const fs::path file = at("config.toml");
    write_file(file, "mcp_servers = \"no\"\n");
    auto wrong = quintavel::desktop::write_toml_entry(file, COMMAND);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), "`mcp_servers` in " + file.string() + " is not a table");

    const std::string broken = "token = \"hunter2-secret\"\nmodel = = \"o3\"\n";
    write_file(file, broken);
    auto bad = quintavel::desktop::write_toml_entry(file, COMMAND);
    ASSERT_FALSE(bad.has_value());
    // The line is known to be 2, because the second `=` stands there. The column is left open, as
    // it depends on where the TOML reader notices the error.
    EXPECT_TRUE(bad.error().starts_with(file.string() + " is not valid TOML (syntax error at line 2, column ")) << bad.error();
    EXPECT_TRUE(bad.error().ends_with("); fix or remove it")) << bad.error();
    EXPECT_EQ(bad.error().find("hunter2"), std::string::npos);
    EXPECT_EQ(bad.error().find("model"), std::string::npos);
    EXPECT_EQ(read_file(file), broken);
}

TEST_F(AiConfig, TomlRemovalKeepsTheRest) {
    const fs::path file = at("config.toml");
    const std::string rest = "# mine\nmodel = \"o3\"\n\n[mcp_servers.other]\ncommand = \"x\"\n\n";
    // The extra `env` line belongs to our section, so removal has to take it along. The blank line
    // before the section is part of `rest` and stays.
    write_file(file, rest + OUR_SECTION + "env = { A = \"1\" }\n");
    EXPECT_FALSE(quintavel::desktop::holds_only_our_entry(file, std::nullopt));
    // A different command means that the entry belongs to another copy, so nothing is removed. The
    // next call relies on that, as it still has to find the entry.
    EXPECT_EQ(quintavel::desktop::remove_toml_entry(file, McpCommand{"/other/quintavel-cli", {"mcp"}}, true).value(), false);
    EXPECT_EQ(quintavel::desktop::remove_toml_entry(file, COMMAND, true).value(), true);
    EXPECT_EQ(read_file(file), rest);

    write_file(file, "mcp_servers = { quintavel = { command = \"/opt/quintavel/quintavel-cli\" }, other = { command = \"x\" } }\n");
    EXPECT_EQ(quintavel::desktop::remove_toml_entry(file, COMMAND, true).value(), true);
    // Removal edits the inline table in place and takes the separating comma along. Turning it
    // into a section is needed just for adding.
    EXPECT_EQ(read_file(file), "mcp_servers = { other = { command = \"x\" } }\n");

    // Starting without a file makes our section the whole content. That is the condition under
    // which removal may delete the file.
    fs::remove(file);
    ASSERT_TRUE(quintavel::desktop::write_toml_entry(file, COMMAND).has_value());
    EXPECT_TRUE(quintavel::desktop::holds_only_our_entry(file, std::nullopt));
    EXPECT_EQ(quintavel::desktop::remove_toml_entry(file, COMMAND, true).value(), true);
    EXPECT_FALSE(fs::exists(file));
}

// Double brackets, or a list of inline tables, make `quintavel` an array of tables. A plain
// `[mcp_servers.quintavel]` section cannot stand beside that, so the call refuses with advice to
// add the entry by hand. No backup may exist either, so the refusal has to come before anything is
// written.
TEST_F(AiConfig, TomlLayoutsThatCannotTakeOurTableAreLeftAlone) {
    const std::string texts[] = {
        "[[mcp_servers.quintavel]]\ncommand = \"/old\"\n",
        "model = \"o3\"\n\n[mcp_servers.other]\ncommand = \"x\"\n\n[[mcp_servers.quintavel]]\ncommand = \"/old\"\nenv = { A = \"1\" }\n",
        "[mcp_servers]\nquintavel = [{ command = \"/old\" }]\n",
    };
    const fs::path file = at("codex/config.toml");
    fs::create_directories(file.parent_path());
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        write_file(file, text);
        auto outcome = quintavel::desktop::write_toml_entry(file, COMMAND);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), file.string() + ": the entry cannot be added to this file's layout; add it by hand");
        EXPECT_EQ(read_file(file), text);
        EXPECT_TRUE(backups_in(file.parent_path()).empty());
    }
}

// Both files hold nothing but our entry and deletion is allowed, so a plain file would be deleted.
// Through a link the real file is emptied of the entry instead and the link is kept: the JSON file
// ends with an empty `mcpServers`, the TOML file with no text at all.
TEST_F(AiConfig, RemovingThroughALinkChangesTheLinkedFileAndKeepsTheLink) {
    struct Case {
        const char* name;
        std::string before;
        std::optional<std::vector<std::string>> key_path;  // none for TOML
        std::string after;
    };
    const Case cases[] = {
        {"mcp.json", R"({"mcpServers": {"quintavel": {"command": "/opt/quintavel/quintavel-cli", "args": ["mcp"]}}})",
         std::vector<std::string>{"mcpServers"}, "{\n  \"mcpServers\": {}\n}\n"},
        {"config.toml", OUR_SECTION, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are rebuilt for each case, so the final listing of `.app` shows the one
        // link and nothing from the case before.
        fs::remove_all(at("dotfiles"));
        fs::remove_all(at(".app"));
        fs::create_directories(at("dotfiles"));
        fs::create_directories(at(".app"));
        const fs::path real = at("dotfiles") / c.name;
        const fs::path link = at(".app") / c.name;
        write_file(real, c.before);
        fs::create_symlink(fs::path("../dotfiles") / c.name, link);
        // Both branches return the same type, so one set of checks serves for JSON and TOML. A key
        // path is present just for the JSON case.
        auto removed = c.key_path ? quintavel::desktop::remove_json_entry(link, *c.key_path, COMMAND, true)
                                  : quintavel::desktop::remove_toml_entry(link, COMMAND, true);
        ASSERT_TRUE(removed.has_value()) << removed.error();
        EXPECT_TRUE(*removed);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), fs::path("../dotfiles") / c.name);
        EXPECT_EQ(read_file(real), c.after);
        EXPECT_EQ(names_in(at(".app")), std::vector<std::string>{c.name});
    }
}

// The folder stays writable, so the system would allow the file to be replaced by renaming another
// over it. The refusal therefore has to come from looking at the file's own mode, and that goes
// for root as well, whom permission bits do not stop.
TEST_F(AiConfig, AReadOnlyFileIsLeftAsItIs) {
    const std::string json_without = R"({"mcpServers": {"other": {"command": "x"}}})";
    const std::string json_with = R"({"mcpServers": {"quintavel": {"command": "/opt/quintavel/quintavel-cli", "args": ["mcp"]}}})";
    const std::string add = ": the file is read-only; add it by hand";
    const std::string take_out = ": the file is read-only; take `quintavel` out by hand";
    struct Case {
        const char* name;
        std::string text;
        std::function<std::expected<void, std::string>(const fs::path&)> run;
        std::string error;
    };
    // Writing and removing return different value types. This keeps the error and drops the value,
    // so that one function type in `Case` can hold every call.
    auto ok = [](const auto& result) -> std::expected<void, std::string> {
        if (!result) return std::unexpected(result.error());
        return {};
    };
    const Case cases[] = {
        {"mcp.json", json_without, [&](const fs::path& f) { return ok(quintavel::desktop::write_json_entry(target(f))); }, add},
        {"config.toml", "model = \"o3\"\n", [&](const fs::path& f) { return ok(quintavel::desktop::write_toml_entry(f, COMMAND)); }, add},
        {"mcp.json", json_with, [&](const fs::path& f) { return ok(quintavel::desktop::remove_json_entry(f, {"mcpServers"}, COMMAND, true)); }, take_out},
        {"mcp.json", json_with, [&](const fs::path& f) { return ok(quintavel::desktop::remove_json_entry(f, {"mcpServers"}, COMMAND, false)); }, take_out},
        {"config.toml", OUR_SECTION, [&](const fs::path& f) { return ok(quintavel::desktop::remove_toml_entry(f, COMMAND, true)); }, take_out},
        {"config.toml", "model = \"o3\"\n\n" + OUR_SECTION, [&](const fs::path& f) { return ok(quintavel::desktop::remove_toml_entry(f, COMMAND, false)); }, take_out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A read-only file can be deleted here because deleting needs write permission on the
        // folder, not on the file.
        fs::remove_all(at("ro"));
        fs::create_directories(at("ro"));
        const fs::path file = at("ro") / c.name;
        write_file(file, c.text);
        ::chmod(file.c_str(), 0444);
        const auto result = c.run(file);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), file.string() + c.error);
        EXPECT_EQ(read_file(file), c.text);
        EXPECT_EQ(mode_of(file), 0444u);
        // The refusal has to come before a backup or a temporary is made, so the file is still
        // alone in its folder.
        EXPECT_EQ(names_in(at("ro")), std::vector<std::string>{c.name});
    }
    // Already holding the entry, a read-only file needs nothing.
    const fs::path file = at("ro/mcp.json");
    // The last case left `config.toml` in the folder, so `mcp.json` is created anew here and no
    // read-only file of that name is in the way.
    write_file(file, json_with);
    ::chmod(file.c_str(), 0444);
    auto unchanged = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(unchanged.has_value()) << unchanged.error();
    EXPECT_EQ(unchanged->kind, ConnectOutcome::Kind::Unchanged);
}

// A number kept as a double would be printed differently: `1.50` would become `1.5`, and
// 12345678901234567890123 does not fit into 64 bits and would lose digits. The source text of each
// number therefore has to be carried through to the output. The list includes the largest unsigned
// and the smallest signed 64-bit values.
TEST_F(AiConfig, NumbersAreWrittenBackAsTheyWereWritten) {
    const std::string numbers =
        R"("big": 12345678901234567890123, "long": 0.1000000000000000055, "exp": 1E5, "zero": -0, "minus": -0.0, )"
        R"("list": [1.50, 2, 18446744073709551615, -9223372036854775808, 3.0e-2])";
    const std::string printed =
        "\"big\": 12345678901234567890123,\n  \"long\": 0.1000000000000000055,\n  \"exp\": 1E5,\n  \"zero\": -0,\n"
        "  \"minus\": -0.0,\n  \"list\": [\n    1.50,\n    2,\n    18446744073709551615,\n    -9223372036854775808,\n    3.0e-2\n  ]";
    const fs::path file = at("numbers.json");
    write_file(file, "{" + numbers + R"(, "mcpServers": {"other": {"timeout": 1e3}}})");
    auto outcome = quintavel::desktop::write_json_entry(target(file));
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ(read_file(file),
              "{\n  " + printed + ",\n  \"mcpServers\": {\n    \"other\": {\n      \"timeout\": 1e3\n    },\n"
              "    \"quintavel\": {\n      \"command\": \"/opt/quintavel/quintavel-cli\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  }\n}\n");
    // Removal rewrites the file as well, so it has to keep the spellings too, including `1e3` in
    // the other server, which the write above had already passed through once.
    EXPECT_EQ(quintavel::desktop::remove_json_entry(file, {"mcpServers"}, COMMAND, false).value(), true);
    EXPECT_EQ(read_file(file), "{\n  " + printed + ",\n  \"mcpServers\": {\n    \"other\": {\n      \"timeout\": 1e3\n    }\n  }\n}\n");
    // A number replaced by our entry's value is our value.
    write_file(file, R"({"mcpServers": {"quintavel": {"args": [1.50], "command": 2.0}}})");
    ASSERT_TRUE(quintavel::desktop::write_json_entry(target(file)).has_value());
    // `args` comes before `command`, as in the file just written: the old numbers are replaced in
    // their places. Their remembered spellings, `1.50` and `2.0`, must not come back in place of
    // the new values.
    EXPECT_EQ(ordered_json::parse(read_file(file))["mcpServers"]["quintavel"], (ordered_json{{"args", {"mcp"}}, {"command", COMMAND.command}}));
}

// Up to 256 levels of nesting are accepted. In the text made of braces the 257th opens at column
// 257. With `{"a": ` in front, the object is level 1 and the first bracket stands at column 7, so
// level 257 opens at 7 + 255 = 262. Depth is reported even though `{{` is already wrong grammar.
TEST_F(AiConfig, BrokenJsonIsNamedWithItsErrorAndLeftAlone) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"a number out of range", R"({"x": 1e400})", "number out of range at line 1, column 7"},
        {"a number out of range, lenient", "{\n  // note\n  \"x\": [1, -1e999,],\n}", "number out of range at line 3, column 12"},
        {"objects too deep", std::string(40000, '{'), "nested too deeply at line 1, column 257"},
        {"arrays too deep", "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         "nested too deeply at line 1, column 262"},
        {"arrays too deep after a comment", "// c\n{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}",
         "nested too deeply at line 2, column 262"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = at("broken.json");
        write_file(file, c.text);
        auto parsed = quintavel::desktop::parse_json_lenient(c.text);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error(), c.error);
        auto outcome = quintavel::desktop::write_json_entry(target(file));
        ASSERT_FALSE(outcome.has_value());
        EXPECT_EQ(outcome.error(), file.string() + " is not valid JSON (" + c.error + "); fix or remove it");
        // None of these texts contains our entry, so removal answers that there was nothing to
        // take out rather than giving an error. The two queries after it answer false in the same
        // way.
        EXPECT_EQ(quintavel::desktop::remove_json_entry(file, {"mcpServers"}, COMMAND, true).value(), false);
        EXPECT_FALSE(quintavel::desktop::holds_only_our_entry(file, std::vector<std::string>{"mcpServers"}));
        EXPECT_FALSE(quintavel::desktop::json_entry_has_command(file, {"mcpServers"}, COMMAND.command));
        EXPECT_EQ(read_file(file), c.text);
        EXPECT_TRUE(backups_in(home.dir.path()).empty());
    }
    // Nesting as deep as configurations go is read and written back.
    const std::string deep = std::string(250, '[') + std::string(250, ']');
    const fs::path file = at("deep.json");
    // The 250 lists and the enclosing object make 251 levels, which stays just below the limit.
    write_file(file, "{\"deep\": " + deep + "}");
    ASSERT_TRUE(quintavel::desktop::write_json_entry(target(file)).has_value());
    EXPECT_EQ(ordered_json::parse(read_file(file))["deep"], ordered_json::parse(deep));
}

// Opening a FIFO for reading normally waits until someone writes to it, and `/dev/zero` has no
// end. A call that tried to read either would hang the test, so the kind of file has to be checked
// before reading.
TEST_F(AiConfig, WhatIsNotARegularFileIsRefusedWithoutReadingIt) {
    const fs::path fifo = at("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = at("zero.json");
    fs::create_symlink("/dev/zero", zero);
    const fs::path toml_fifo = at("config.toml");
    ASSERT_EQ(::mkfifo(toml_fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fifo, zero}) {
        SCOPED_TRACE(file);
        // The message names the path that was passed in, so for the link it is `zero.json` and not
        // the device behind it.
        const std::string refused = file.string() + ": not a regular file";
        EXPECT_EQ(quintavel::desktop::read_config_text(file).error(), refused);
        EXPECT_EQ(quintavel::desktop::write_json_entry(target(file)).error(), refused);
        EXPECT_EQ(quintavel::desktop::remove_json_entry(file, {"mcpServers"}, COMMAND, true).error(), refused);
        EXPECT_FALSE(quintavel::desktop::holds_only_our_entry(file, std::vector<std::string>{"mcpServers"}));
        EXPECT_EQ(quintavel::desktop::replace_config_file(file, 1, "{}").error(), refused);
    }
    const std::string refused = toml_fifo.string() + ": not a regular file";
    EXPECT_EQ(quintavel::desktop::write_toml_entry(toml_fifo, COMMAND).error(), refused);
    EXPECT_EQ(quintavel::desktop::remove_toml_entry(toml_fifo, COMMAND, true).error(), refused);
    EXPECT_FALSE(quintavel::desktop::toml_entry_has_command(toml_fifo, COMMAND.command));
    // A FIFO or link that had been replaced by a regular file would show here, after all calls
    // have been made.
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(zero));
}

// The texts are valid UTF-8, so they are refused as TOML and not for their encoding. In the first,
// the literal is split before `ce` because a hexadecimal escape takes in every hex digit that
// follows, and `c` and `e` are such digits.
TEST_F(AiConfig, TomlWithCharactersWhereTheReaderLooksForWhiteSpaceIsNotValid) {
    // Inputs a fuzzer found: a letter beyond ASCII inside a table header or after a key.
    for (const std::string& text : {std::string("[appear\xC3\x84" "ce]\n"), std::string("[mcp_servers.quintavel\xC3\x84]\ncommand = \"x\"\n"),
                                   std::string("model\xC3\x84 = \"o3\"\n"), std::string("[\xCC\xAA]\n")}) {
        SCOPED_TRACE(text);
        const fs::path file = at("codex/config.toml");
        fs::create_directories(file.parent_path());
        write_file(file, text);
        auto outcome = quintavel::desktop::write_toml_entry(file, COMMAND);
        ASSERT_FALSE(outcome.has_value());
        EXPECT_TRUE(outcome.error().starts_with(file.string() + " is not valid TOML (syntax error at line 1, column ")) << outcome.error();
        auto removed = quintavel::desktop::remove_toml_entry(file, COMMAND, true);
        // What removal does with TOML that cannot be parsed depends on whether the name occurs in
        // the text. Without `quintavel` there is nothing of ours to remove, and the answer is
        // false. With it, an entry might be there, so the caller gets an error.
        if (text.find("quintavel") == std::string::npos) {
            EXPECT_EQ(removed.value(), false);
        } else {
            ASSERT_FALSE(removed.has_value());
            EXPECT_TRUE(removed.error().starts_with(file.string() + " is not valid TOML (syntax error at line 1, column ")) << removed.error();
            // The advice differs from that of a failed write, which says to fix or remove the
            // file: here the wish is to take the entry out, and that can be done by hand.
            EXPECT_TRUE(removed.error().ends_with("); take `quintavel` out by hand")) << removed.error();
        }
        EXPECT_FALSE(quintavel::desktop::toml_entry_has_command(file, COMMAND.command));
        EXPECT_FALSE(quintavel::desktop::holds_only_our_entry(file, std::nullopt));
        EXPECT_EQ(read_file(file), text);
    }
}

}  // namespace
