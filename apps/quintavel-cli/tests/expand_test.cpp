// Input expansion: files, folders with and without -r, patterns, hidden files, duplicates and
// the errors with their kinds and codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expand.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// Runs the test body inside a scratch folder, so relative arguments resolve there.
class ExpandTest : public ::testing::Test {
protected:
    // The working folder belongs to the whole process, so it is saved before the move into the
    // scratch folder and put back in TearDown, which runs before dir_ is destroyed.
    void SetUp() override {
        old_ = fs::current_path();
        fs::current_path(dir_.path());
    }
    void TearDown() override { fs::current_path(old_); }

    // Every file gets the same one-byte content, so tests that expect both a.png and b.png also
    // show that duplicates are not judged by content. A bare name has an empty parent path, hence
    // the check before creating folders.
    static void touch(const fs::path& path) {
        if (path.has_parent_path()) fs::create_directories(path.parent_path());
        write_file(path, "x");
    }

    // Returns the paths as strings, so a test compares their exact spelling. A failed expansion is
    // recorded as a test failure without stopping the test, and gives an empty list.
    static std::vector<std::string> expand(std::vector<std::string> args, ExpandRule rule = ExpandRule::Files) {
        auto result = expand_inputs(args, rule);
        EXPECT_TRUE(result.has_value()) << (result ? "" : input_error_text(result.error()));
        std::vector<std::string> out;
        if (result)
            for (const auto& p : *result) out.push_back(p.string());
        return out;
    }

    // The counterpart of expand for arguments that must fail. If they succeed, the test is marked
    // failed and a default InputError comes back, because there is no error to read from the
    // result.
    static InputError failure(std::vector<std::string> args, ExpandRule rule = ExpandRule::Files) {
        auto result = expand_inputs(args, rule);
        EXPECT_FALSE(result.has_value());
        return result ? InputError{} : result.error();
    }

    // GoogleTest builds a new fixture for each test, so each one works in its own folder.
    TempDir dir_;
    fs::path old_;
};

using Strings = std::vector<std::string>;

// The order given is kept, not sorted: photo.png stays ahead of b.png. The leading "./" is not
// normalised away.
TEST_F(ExpandTest, PlainFilesKeepTheirOrderAndSpelling) {
    touch("photo.png");
    touch("b.png");
    EXPECT_EQ(expand({"photo.png", "b.png"}), (Strings{"photo.png", "b.png"}));
    EXPECT_EQ(expand({"./photo.png"}), (Strings{"./photo.png"}));
}

TEST_F(ExpandTest, ErrorsCarryTheirMessagesKindsAndCodes) {
    touch("a.png");
    fs::create_directory("photos");
    struct Case {
        Strings args;
        std::string message;
        std::string kind;
        int code;
    };
    const std::vector<Case> cases{
        {{"nothere.png"}, "nothere.png: no such file", "no_input", 3},
        {{"*.jpg"}, "*.jpg: no file matches", "no_input", 3},
        {{"[a-"}, "[a-: not a valid pattern (a character class is not closed with `]`)", "usage", 2},
        {{"photos"}, "photos is a folder; add -r to take the files inside it", "usage", 2},
        // The first failing argument ends the expansion, even after good ones.
        {{"a.png", "missing.png", "photos"}, "missing.png: no such file", "no_input", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CliError error = input_cli_error(failure(c.args));
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.code, c.code);
    }
}

// Sorting is by character code: "A" (65) precedes "a" (97), and "a.png" precedes "a1.png" because
// "." is 46 and "1" is 49. This needs a file system that tells letter case apart, or A.png and
// a.png would be one file.
TEST_F(ExpandTest, PatternsSkipHiddenFilesAndComeSorted) {
    touch("b.png");
    touch("a.png");
    touch(".hidden.png");
    touch("A.png");
    touch("a1.png");
    touch("notes.txt");
    EXPECT_EQ(expand({"*.png"}), (Strings{"A.png", "a.png", "a1.png", "b.png"}));
    EXPECT_EQ(expand({"?.png"}), (Strings{"A.png", "a.png", "b.png"}));
    EXPECT_EQ(expand({"[!ab].png"}), (Strings{"A.png"}));
    // A literal leading dot matches hidden names.
    EXPECT_EQ(expand({".*.png"}), (Strings{".hidden.png"}));
    // Letter case matters.
    EXPECT_EQ(failure({"*.PNG"}).kind, InputError::Kind::NoMatch);
}

// An existing file with that very name wins over the pattern reading, which would have returned
// a.png as well.
TEST_F(ExpandTest, AnExistingNameWithPatternCharactersIsAFile) {
    touch("*.png");
    touch("a.png");
    EXPECT_EQ(expand({"*.png"}), (Strings{"*.png"}));
}

TEST_F(ExpandTest, PatternsNeverCrossFoldersExceptDoubleStar) {
    touch("top.png");
    touch("sub/inner.png");
    touch("sub/deeper/deep.png");
    touch(".secret/hidden.png");
    EXPECT_EQ(expand({"*.png"}), (Strings{"top.png"}));
    EXPECT_EQ(expand({"*/*.png"}), (Strings{"sub/inner.png"}));
    // The double star also stands for no folder at all, so top.png is found, but it does not enter
    // .secret. Here the shallower files come first, whereas plain text order would put
    // sub/deeper/deep.png at the front.
    EXPECT_EQ(expand({"**/*.png"}), (Strings{"top.png", "sub/inner.png", "sub/deeper/deep.png"}));
    EXPECT_EQ(expand({"./s*/*.png"}), (Strings{"./sub/inner.png"}));
    const std::string absolute = (dir_.path() / "*.png").string();
    EXPECT_EQ(expand({absolute}), (Strings{(dir_.path() / "top.png").string()}));
}

// One matched folder, three outcomes: Files drops it, Recursive replaces it with the files inside,
// and KeepFolders returns the folder itself.
TEST_F(ExpandTest, AStarTakesFoldersOnlyWithRecursive) {
    touch("a.png");
    touch("sub/b.png");
    EXPECT_EQ(expand({"*"}), (Strings{"a.png"}));
    EXPECT_EQ(expand({"*"}, ExpandRule::Recursive), (Strings{"a.png", "sub/b.png"}));
    EXPECT_EQ(expand({"*"}, ExpandRule::KeepFolders), (Strings{"a.png", "sub"}));
    // A pattern that only finds folders matches nothing under Files.
    EXPECT_EQ(failure({"s*"}).kind, InputError::Kind::NoMatch);
}

TEST_F(ExpandTest, APatternEndingInASlashNamesFoldersOnly) {
    touch("a.png");
    touch("sub/b.png");
    touch("sub/deeper/c.png");
    // Without its final slash each of these would find only files, so the slash must turn every
    // one into an error under all three rules.
    for (const char* pattern : {"*.png/", "a*/", "*/*.png/", "**/*.png/", "sub/b.png/"}) {
        SCOPED_TRACE(pattern);
        for (ExpandRule rule : {ExpandRule::Files, ExpandRule::Recursive, ExpandRule::KeepFolders}) {
            auto found = expand_inputs(Strings{pattern}, rule);
            ASSERT_FALSE(found.has_value()) << found->front();
        }
    }
    EXPECT_EQ(failure({"*/"}).kind, InputError::Kind::NoMatch);
    EXPECT_EQ(expand({"*/"}, ExpandRule::Recursive), (Strings{"sub/b.png", "sub/deeper/c.png"}));
    // The final slash of the pattern is not carried into the result.
    EXPECT_EQ(expand({"s*/d*/"}, ExpandRule::KeepFolders), (Strings{"sub/deeper"}));
}

TEST_F(ExpandTest, RecursiveFolderWalk) {
    touch("photos/b.png");
    touch("photos/a.png");
    touch("photos/a1.png");
    touch("photos/B.png");
    touch("photos/a/z.png");
    touch("photos/.hidden.png");
    touch("photos/.cache/x.png");
    touch("photos/sub/c.png");
    // Order is decided folder by folder, not on the whole path text. Among the entries of photos,
    // "a" sorts before "a.png", so a/z.png comes first; comparing whole strings would reverse
    // them, since "." (46) is below "/" (47).
    EXPECT_EQ(expand({"photos"}, ExpandRule::Recursive),
              (Strings{"photos/B.png", "photos/a/z.png", "photos/a.png", "photos/a1.png", "photos/b.png",
                       "photos/sub/c.png"}));
    EXPECT_EQ(expand({"photos/"}, ExpandRule::Recursive).front(), "photos/B.png");
    EXPECT_EQ(expand({"photos"}, ExpandRule::KeepFolders), (Strings{"photos"}));
}

// An empty walk is a success with an empty list, unlike a pattern without matches, which is an
// error. Callers must be ready for no files at all.
TEST_F(ExpandTest, AFolderWithOnlyHiddenFilesGivesNothing) {
    touch("empty/.DS_Store");
    EXPECT_EQ(expand({"empty"}, ExpandRule::Recursive), Strings{});
}

TEST_F(ExpandTest, LinksInsideAWalkAreNotEnteredButArgumentsAre) {
    touch("real/a.png");
    touch("walk/b.png");
    // A link's target is resolved from the folder holding the link, so "../real" leads from walk
    // to real. The broken link is passed over without an error.
    fs::create_directory_symlink("../real", "walk/link");
    fs::create_symlink("missing.png", "walk/broken.png");
    fs::create_symlink("b.png", "walk/c.png");
    // The link to a file is taken (it is a file), but it is the same file as b.png.
    EXPECT_EQ(expand({"walk"}, ExpandRule::Recursive), (Strings{"walk/b.png"}));
    fs::create_directory_symlink("real", "real-link");
    EXPECT_EQ(expand({"real-link"}, ExpandRule::Recursive), (Strings{"real-link/a.png"}));
}

TEST_F(ExpandTest, DuplicatesKeepTheFirstSpelling) {
    touch("a.png");
    touch("b.png");
    fs::create_symlink("a.png", "alias.png");
    // The pattern finds a.png, alias.png and b.png, but the first two are the file already taken,
    // so it adds only b.png.
    EXPECT_EQ(expand({"a.png", "./a.png", "a.png", "alias.png", "*.png"}), (Strings{"a.png", "b.png"}));
    EXPECT_EQ(expand({"./a.png", "a.png"}), (Strings{"./a.png"}));
}

TEST_F(ExpandTest, KeptRepeatsTakeAFileAgainButNotTwiceFromOneArgument) {
    touch("a.pdf");
    touch("b.pdf");
    auto kept = [](std::vector<std::string> args) {
        auto result = expand_inputs(args, ExpandRule::Files, Repeats::Keep);
        EXPECT_TRUE(result.has_value());
        Strings out;
        if (result)
            for (const auto& p : *result) out.push_back(p.string());
        return out;
    };
    EXPECT_EQ(kept({"a.pdf", "a.pdf"}), (Strings{"a.pdf", "a.pdf"}));
    // The pattern brings a.pdf in a third time, after its two spellings, because earlier arguments
    // no longer count as duplicates.
    EXPECT_EQ(kept({"a.pdf", "./a.pdf", "*.pdf"}), (Strings{"a.pdf", "./a.pdf", "a.pdf", "b.pdf"}));
}

// A "]" straight after "[" or "[!" is a member of the class, not its end. So "[]a]" closes at the
// second bracket while "[]" never closes. A class cannot reach across a slash either, which leaves
// "x[ab/c]" open.
TEST(PatternProblem, ClassesMustClose) {
    EXPECT_FALSE(pattern_problem("*.png"));
    EXPECT_FALSE(pattern_problem("[ab].png"));
    EXPECT_FALSE(pattern_problem("[]a].png"));
    EXPECT_FALSE(pattern_problem("[!]].png"));
    EXPECT_TRUE(pattern_problem("[a-"));
    EXPECT_TRUE(pattern_problem("[]"));
    EXPECT_TRUE(pattern_problem("x[ab/c]"));
}

}  // namespace
}  // namespace quintavel::cli
