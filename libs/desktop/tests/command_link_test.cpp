/*
 * Checks how the command link is made in a bin folder, from quoting a path for the shell to
 * replacing an old link. The first tests look at the pieces: the quoted word, the command shown
 * for manual use, the comparison of a link with its target, and the argument list that carries the
 * script. The tests on FakePkexec then run the install functions in a temporary folder, where a
 * small script takes the place of pkexec and runs the command under the test's own user.
 * install_cli_link_as_admin goes through that program, while install_cli_link works on the folder
 * directly and turns to it when permission is denied. Results hold success or an error text, and
 * the tests compare them with what is really in the folder.
 */
#include "quintavel/desktop/command_link.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_file;
using testing::ScopedEnv;
using testing::stand_in;
using testing::TempDir;
using testing::write_file;

// What /bin/sh makes of TEXT as one word.
std::string shell_reads(const std::string& word) {
    platform::Command command;
    command.program = "/bin/sh";
    // The word goes into the script unquoted, so the shell itself splits and expands it. If it
    // fell apart into several words, printf would reuse its format and join them without the
    // spaces: a b would come back as ab and no longer match the text.
    command.args = {"-c", "printf '%s' " + word};
    command.stdout_mode = platform::Stdio::Piped;
    command.search_path = false;
    auto output = platform::run_to_end(command);
    if (!output || !output->status.success()) return "<failed>";
    return output->stdout_bytes;
}

std::string link_content(const fs::path& link) {
    // With the error code overload a missing path or a plain file gives the marker text instead of
    // an exception.
    std::error_code ec;
    fs::path content = fs::read_symlink(link, ec);
    return ec ? "<no link>" : content.native();
}

TEST(CommandLink, ShellWords) {
    struct Case {
        std::string text;
        std::string word;
    };
    // A single quote can't stand inside single quotes, so it's becomes 'it'\''s': close the
    // quotes, add an escaped quote, open them again. The empty text needs '' because otherwise the
    // word would vanish from the command line.
    const Case cases[] = {
        {"/usr/local/bin/quintavel-cli", "/usr/local/bin/quintavel-cli"},
        {"/opt/Quintavel-2.1_x86:64/bin/quintavel-cli", "/opt/Quintavel-2.1_x86:64/bin/quintavel-cli"},
        {"", "''"},
        {"/home/a b/quintavel-cli", "'/home/a b/quintavel-cli'"},
        {"/home/it's/q", "'/home/it'\\''s/q'"},
        {"/home/$HOME/`x`/q", "'/home/$HOME/`x`/q'"},
        {"/a\"b;c&d|e*f?g~h", "'/a\"b;c&d|e*f?g~h'"},
        {"/tmp/ü/q", "'/tmp/ü/q'"},
        {"/tmp/line\nbreak", "'/tmp/line\nbreak'"},
        {"-rf", "-rf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell_word(c.text), c.word) << c.text;
        // The empty check must come first, since front() on an empty string is undefined. The
        // empty text and -rf are compared with their expected word only.
        if (!c.text.empty() && c.text.front() != '-') {
            EXPECT_EQ(shell_reads(shell_word(c.text)), c.text) << c.text;
        }
    }
}

TEST(CommandLink, ManualCommandQuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(manual_link_command("/opt/quintavel/bin/quintavel-cli"),
              "sudo ln -sfn /opt/quintavel/bin/quintavel-cli /usr/local/bin/quintavel-cli");
    EXPECT_EQ(manual_link_command("/home/ann/My Apps/it's/quintavel-cli"),
              "sudo ln -sfn '/home/ann/My Apps/it'\\''s/quintavel-cli' /usr/local/bin/quintavel-cli");
}

TEST(CommandLink, PointsToTarget) {
    TempDir dir;
    const fs::path target = dir / "app" / "quintavel-cli";
    // Nothing is created under app or old, so these links dangle and a match can't depend on the
    // target being there.
    fs::create_symlink(target, dir / "same");
    // Joined as strings because the path operator would take //app as an absolute path and drop
    // the folder before it.
    fs::create_symlink(dir.path().string() + "//app/quintavel-cli", dir / "doubled");
    fs::create_symlink(dir / "old" / "quintavel-cli", dir / "elsewhere");
    write_file(dir / "plain", "x");
    EXPECT_TRUE(link_points_to(dir / "same", target));
    EXPECT_TRUE(link_points_to(dir / "doubled", target));  // the same components
    EXPECT_FALSE(link_points_to(dir / "elsewhere", target));
    EXPECT_FALSE(link_points_to(dir / "plain", target));
    EXPECT_FALSE(link_points_to(dir / "missing", target));
}

TEST(CommandLink, ScriptAndArgumentsKeepTheTargetOutOfTheText) {
    const std::string target = "/home/a b/it's \"q\"/quintavel-cli";
    const std::vector<std::string> args = privileged_link_args(target);
    // Must stop the test on a mismatch, as the lines below index up to 4.
    ASSERT_EQ(args.size(), 5U);
    EXPECT_EQ(args[0], "/bin/sh");
    EXPECT_EQ(args[1], "-c");
    EXPECT_EQ(args[2], link_script());
    // After sh -c and the script, the next argument becomes $0 and the one after it $1. This
    // filler is what lets the target arrive as $1, as data the shell doesn't parse again.
    EXPECT_EQ(args[3], "sh");
    EXPECT_EQ(args[4], target);
    EXPECT_EQ(args[2].find(target), std::string::npos);
    EXPECT_EQ(args[2].find("it's"), std::string::npos);
    EXPECT_NE(args[2].find("d=/usr/local/bin\n"), std::string::npos);
    EXPECT_NE(args[2].find("mkdir -p \"$d\""), std::string::npos);
}

// A stand-in for pkexec that records its arguments and runs them.
struct FakePkexec : ::testing::Test {
    // Declared first because the members below are initialised from it in declaration order.
    TempDir dir;
    // Writes the argument count and arguments 1, 2, 4 and 5 to files beside itself; the third is
    // the script text. The final exec hands over to the given command, so its exit status is what
    // the caller sees.
    fs::path pkexec = stand_in(dir / "fake" / "pkexec",
                               "d=$(dirname \"$0\")\n"
                               "printf '%s' \"$#\" > \"$d/count\"\n"
                               "printf '%s' \"$1\" > \"$d/1\"\n"
                               "printf '%s' \"$2\" > \"$d/2\"\n"
                               "printf '%s' \"$4\" > \"$d/4\"\n"
                               "printf '%s' \"$5\" > \"$d/5\"\n"
                               "exec \"$@\"\n");
    // Spaces and both kinds of quote would break a script that pasted the path into its text.
    fs::path target = dir / "My Apps" / "it's \"new\"" / "quintavel-cli";
    // Not created here, so a test that doesn't make it itself also checks that the install does.
    // The space in it tests the quoting of the folder.
    fs::path folder = dir / "usr local" / "bin";

    FakePkexec() {
        fs::create_directories(target.parent_path());
        write_file(target, "#!/bin/sh\n");
    }
};

TEST_F(FakePkexec, MakesTheLinkWithTheTargetIntact) {
    auto made = install_cli_link_as_admin(target, folder, pkexec);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(read_file(dir / "fake" / "count"), "5");
    EXPECT_EQ(read_file(dir / "fake" / "1"), "/bin/sh");
    EXPECT_EQ(read_file(dir / "fake" / "2"), "-c");
    EXPECT_EQ(read_file(dir / "fake" / "4"), "sh");
    EXPECT_EQ(read_file(dir / "fake" / "5"), target.native());
    EXPECT_EQ(link_content(folder / "quintavel-cli"), target.native());
    EXPECT_TRUE(link_points_to(folder / "quintavel-cli", target));
    // The exact list also shows that no temporary name is left behind.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"quintavel-cli"});
}

TEST_F(FakePkexec, ReplacesAnOldLinkByRenamingANewOneOverIt) {
    fs::create_directories(folder);
    fs::create_symlink("/old/place/quintavel-cli", folder / "quintavel-cli");
    // An old link to a folder: the new link must replace it, not land inside the folder.
    TempDir old_folder;
    fs::create_symlink(old_folder.path(), folder / "quintavel-cli-dir");
    // An `ln` that notes where it makes the link: never at the link's own name, which would
    // leave a moment without the command, but beside it, for the rename.
    const fs::path tools = dir / "tools";
    stand_in(tools / "ln", "for a; do last=$a; done\nprintf '%s' \"$last\" > \"$(dirname \"$0\")/made\"\nexec /bin/ln \"$@\"\n");
    auto made = [&] {
        // The changed PATH lasts only until the lambda returns, so the second install below runs
        // with the usual ln.
        ScopedEnv path("PATH", tools.string() + ":/usr/bin:/bin");
        return install_cli_link_as_admin(target, folder, pkexec);
    }();
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(link_content(folder / "quintavel-cli"), target.native());
    const fs::path made_at = read_file(tools / "made");
    // A rename replaces the old name in one step only within one file system, which the same
    // parent folder ensures.
    EXPECT_EQ(made_at.parent_path(), folder);
    EXPECT_NE(made_at.filename(), "quintavel-cli");
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"quintavel-cli", "quintavel-cli-dir"}));

    fs::remove(folder / "quintavel-cli");
    // Now the command's own name links to a folder. A plain ln or mv would follow it and put the
    // new link inside old_folder, so that folder has to stay empty.
    fs::create_symlink(old_folder.path(), folder / "quintavel-cli");
    made = install_cli_link_as_admin(target, folder, pkexec);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(link_content(folder / "quintavel-cli"), target.native());
    EXPECT_EQ(names_in(old_folder.path()), std::vector<std::string>{});
    EXPECT_EQ(names_in(folder), (std::vector<std::string>{"quintavel-cli", "quintavel-cli-dir"}));
}

TEST_F(FakePkexec, NeverReplacesAFileThatIsNoLink) {
    fs::create_directories(folder);
    write_file(folder / "quintavel-cli", "someone's program\n");
    // Both install functions must give this same text, and the file must keep its content.
    const std::string expected = (folder / "quintavel-cli").string() + " already exists and is not a link";
    auto made = install_cli_link_as_admin(target, folder, pkexec);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), expected);
    made = install_cli_link(target, folder, pkexec);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), expected);
    EXPECT_EQ(read_file(folder / "quintavel-cli"), "someone's program\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"quintavel-cli"});
}

TEST_F(FakePkexec, FailuresOfTheAdministratorPrompt) {
    // The shell's printf turns \377 into the byte 0xFF, which is not valid UTF-8. The expected
    // error has the surrounding blanks and line breaks trimmed and that byte replaced by U+FFFD,
    // written as EF BF BD.
    const fs::path refusing =
        stand_in(dir / "refusing" / "pkexec", "printf '\\n  Request dismissed \\377\\n' >&2\nexit 126\n");
    auto made = install_cli_link_as_admin(target, folder, refusing);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "Request dismissed \xEF\xBF\xBD");
    EXPECT_FALSE(fs::exists(folder));

    // With nothing on the error output, the message is built from the program's path and its exit
    // status.
    const fs::path silent = stand_in(dir / "silent" / "pkexec", "exit 127\n");
    made = install_cli_link_as_admin(target, folder, silent);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), silent.string() + " ended with status 127");

    // Here the program can't be started at all, so the error is the system's own text for ENOENT.
    made = install_cli_link_as_admin(target, folder, dir / "no-such-pkexec");
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), std::system_category().message(ENOENT));
}

TEST_F(FakePkexec, DirectLinkNeedsNoAdministrator) {
    // It makes no link and ends with 99, so a successful install shows that it wasn't needed.
    const fs::path unwanted = stand_in(dir / "unwanted" / "pkexec", "echo 'pkexec was run' >&2\nexit 99\n");
    fs::create_directories(folder);
    fs::create_symlink("/old/place/quintavel-cli", folder / "quintavel-cli");
    auto made = install_cli_link(target, folder, unwanted);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(link_content(folder / "quintavel-cli"), target.native());
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"quintavel-cli"});

    // A missing folder is made with its parents.
    const fs::path deeper = dir / "a" / "b" / "bin";
    made = install_cli_link(target, deeper, unwanted);
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_TRUE(link_points_to(deeper / "quintavel-cli", target));
}

TEST_F(FakePkexec, PermissionDeniedGoesToTheAdministrator) {
    fs::create_directories(folder);
    fs::create_symlink("/old/place/quintavel-cli", folder / "quintavel-cli");
    // A folder this process may not change: read-only, or immutable for the superuser (who
    // ignores permission bits). The stand-in gives it back before it runs the script.
    const std::string quoted = shell_word(folder.native());
    std::string give_back;
    if (::geteuid() == 0) {
        if (std::system(("/usr/bin/chattr +i " + quoted + " 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "this file system cannot make a folder immutable";
        give_back = "/usr/bin/chattr -i " + quoted + "\n";
    } else {
        // Without the write bit the folder can still be listed and entered, but no name in it can
        // be added, renamed or removed.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        give_back = "chmod u+w " + quoted + "\n";
    }
    // The marker is written first, then the folder is made writable, and only then does the script
    // run.
    const fs::path admin = stand_in(dir / "admin" / "pkexec",
                                    "echo ran > \"$(dirname \"$0\")/ran\"\n" + give_back + "exec \"$@\"\n");
    auto made = install_cli_link(target, folder, admin);
    // Clears the flag before the first ASSERT, which could return early and leave a folder that
    // can't be deleted.
    if (::geteuid() == 0) std::system(("/usr/bin/chattr -i " + quoted + " 2>/dev/null").c_str());
    ASSERT_TRUE(made.has_value()) << made.error();
    EXPECT_EQ(read_file(dir / "admin" / "ran"), "ran\n");
    EXPECT_EQ(link_content(folder / "quintavel-cli"), target.native());
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"quintavel-cli"});

    // The administrator's refusal is the result, and the old link stays.
    fs::remove(folder / "quintavel-cli");
    // The install above replaced the old link, so it is put back to show that a refusal leaves it
    // alone.
    fs::create_symlink("/old/place/quintavel-cli", folder / "quintavel-cli");
    if (::geteuid() == 0) {
        ASSERT_EQ(std::system(("/usr/bin/chattr +i " + quoted).c_str()), 0);
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const fs::path refusing =
        stand_in(dir / "refusing" / "pkexec", "echo 'Not authorized' >&2\nexit 127\n");
    made = install_cli_link(target, folder, refusing);
    if (::geteuid() == 0) std::system(("/usr/bin/chattr -i " + quoted).c_str());
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_FALSE(made.has_value());
    // The text comes from the refusing program, not from the permission error of the direct
    // attempt.
    EXPECT_EQ(made.error(), "Not authorized");
    EXPECT_EQ(link_content(folder / "quintavel-cli"), "/old/place/quintavel-cli");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"quintavel-cli"});
}

}  // namespace
}  // namespace quintavel::desktop
