// The operation views: command-line forms, entries, the listing for files and for everything,
// the quoting of paths in shown commands, and the text and JSON reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_out.hpp"
#include "ops_views.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using Kind = CommandForm::Kind;

// The id must name a row of the catalogue, because callers use the returned reference straight
// away. The id is printed with the failure if the lookup finds nothing.
const engine::Operation& row(std::string_view id) {
    const engine::Operation* op = engine::find_operation(id);
    EXPECT_NE(op, nullptr) << id;
    return *op;
}

// Keeps the order of the listing, which the checks on the first and last id rely on. A missing
// "operations" or "id" makes at() throw, so a malformed report fails the test instead of giving a
// shorter list.
std::vector<std::string> ids_of(const nlohmann::json& value) {
    std::vector<std::string> ids;
    for (const auto& entry : value.at("operations")) ids.push_back(entry.at("id").get<std::string>());
    return ids;
}

// Returns a pointer into `value`, so the report must outlive the result; the tests keep it in a
// local variable. Null means the row is not listed, which is how the tests check that an operation
// is not offered.
const nlohmann::json* entry_of(const nlohmann::json& value, std::string_view id) {
    for (const auto& entry : value.at("operations"))
        if (entry.at("id") == id) return &entry;
    return nullptr;
}

// The converters are filled in by hand, not detected, so the tests pass the same set whatever the
// machine has installed. Filters carry a `filter:` prefix in the capability list, while codecs
// stand under their bare names.
tools::Converters with_ffmpeg() {
    tools::Converters converters;
    converters.ffmpeg = "/usr/bin/ffmpeg";
    converters.capabilities = {"mjpeg", "libwebp", "libx264", "filter:scale", "filter:afftdn"};
    return converters;
}

TEST(OperationCommandLine, FormsByRow) {
    struct Case {
        const char* id;
        Kind kind;
        const char* words;
    };
    // Only rows of kind Edit have words. They cannot be derived from the id: edit.background
    // becomes "image frame" and edit.organize_pdf becomes "pdf pages".
    const std::vector<Case> cases{
        {"img.png", Kind::Job, ""},           {"tool.rotate_cw", Kind::Job, ""},
        {"tool.split_pdf", Kind::Job, ""},    {"edit.compress", Kind::Compress, ""},
        {"edit.metadata", Kind::Strip, ""},   {"edit.merge_pdf", Kind::Merge, ""},
        {"edit.resize", Kind::Edit, "image resize"},
        {"edit.background", Kind::Edit, "image frame"},
        {"edit.visualizer", Kind::Edit, "audio visualize"},
        {"edit.organize_pdf", Kind::Edit, "pdf pages"},
        {"act.zip", Kind::Zip, ""},           {"act.extract", Kind::Extract, ""},
        {"act.copy_path", Kind::NotOffered, ""}, {"act.reveal", Kind::NotOffered, ""},
        {"act.terminal", Kind::NotOffered, ""},  {"act.copy_to", Kind::NotOffered, ""},
        {"act.move_to", Kind::NotOffered, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CommandForm form = operation_command_line(row(c.id));
        EXPECT_EQ(form.kind, c.kind);
        EXPECT_EQ(form.words, c.words);
    }
}

TEST(CommandFilesText, QuotingOfPaths) {
    struct Case {
        std::vector<fs::path> files;
        std::string text;
    };
    // The strongest form needed wins. A plain name stays bare, a space or non-ASCII letter takes
    // double quotes, and a dollar sign or backtick takes single quotes. A control character takes
    // the $'...' form even when the name also holds a quote or backslash, which are then escaped
    // inside it. In 'it'\''s.png' the quote is closed, an escaped quote added and the quote
    // reopened. The literal with \x9B is split in two because C++ would otherwise read the
    // following "31" as more hex digits.
    const std::vector<Case> cases{
        {{}, "FILE"},
        {{"photos/a_b-1.png", "C:x.png"}, "photos/a_b-1.png C:x.png"},
        {{"My Photo.png"}, "\"My Photo.png\""},
        {{"a;b&c|d(e)*.png"}, "\"a;b&c|d(e)*.png\""},
        {{"über.png"}, "\"über.png\""},
        // Characters the shell still acts on between double quotes take single quotes.
        {{"$(reboot).png"}, "'$(reboot).png'"},
        {{"`id`.png"}, "'`id`.png'"},
        {{"wow!.png"}, "'wow!.png'"},
        {{"say \"hi\".png"}, "'say \"hi\".png'"},
        {{"back\\slash.png"}, "'back\\slash.png'"},
        {{"it's.png"}, "'it'\\''s.png'"},
        // Control characters take the $'...' form with \xHH: pasted back it names the same file,
        // and on a terminal it moves no cursor and sets no colour.
        {{"two\nlines.png"}, "$'two\\x0Alines.png'"},
        {{"\x1B[2Jit's\\.png"}, "$'\\x1B[2Jit\\'s\\\\.png'"},
        {{"c1\xC2\x9B" "31m.png"}, "$'c1\\xC2\\x9B31m.png'"},
        {{"a.png", "b c.png"}, "a.png \"b c.png\""},
        // A name that begins with "-" is not taken for an option.
        {{"-rf.png", "--to.png", "a-b.png"}, "./-rf.png ./--to.png a-b.png"},
        {{"-my photo.png"}, "\"./-my photo.png\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(command_files_text(c.files), c.text);
        // The shell gives back the name (with "./" before a leading "-").
        if (c.files.size() != 1 || !fs::exists("/bin/bash")) continue;
        // Only cases with one file get here. printf repeats %s for each argument and would run
        // several names together, and the empty list has no name to compare with.
        platform::Command echo;
        echo.program = "/bin/bash";
        // Bash parses the text as a pasted command, and %s adds no newline, so the output can be
        // compared byte for byte. History expansion is off under -c, so the single quotes around
        // `wow!.png` are proved only by the text comparison above.
        echo.args = {"-c", "printf %s " + c.text};
        echo.stdout_mode = platform::Stdio::Piped;
        auto printed = platform::run_to_end(echo);
        ASSERT_TRUE(printed);
        const std::string name = c.files.front().native();
        // For `-my photo.png` the expected output is `./-my photo.png`. native() gives the raw
        // name, whereas streaming a path would add quotes.
        EXPECT_EQ(printed->stdout_bytes, (name.starts_with('-') ? "./" : "") + name);
    }
}

TEST(OperationEntry, MembersByKindOfRow) {
    const std::vector<fs::path> one{"photo.png"};
    // The whole object is compared, so an extra or missing key fails too: a conversion has
    // "output" and no "files" member.
    EXPECT_EQ(operation_entry(row("img.jpg"), one),
              (nlohmann::json{{"id", "img.jpg"},
                              {"name", "Convert to JPG"},
                              {"ring", "convert"},
                              {"interactive", false},
                              {"command", "quintavel-cli convert photo.png --to jpg"},
                              {"output", "jpg"}}));
    // An edit has "files" where a conversion has "output". The file comes before the option, whose
    // X,Y,W,H is left for the user to fill in.
    EXPECT_EQ(operation_entry(row("edit.crop"), one),
              (nlohmann::json{{"id", "edit.crop"},
                              {"name", "Crop"},
                              {"ring", "tools"},
                              {"interactive", false},
                              {"command", "quintavel-cli image crop photo.png --area X,Y,W,H"},
                              {"files", "one"}}));
    // With no files, the placeholder FILE stands in the command. This row is shown as `run` with
    // its id, while the conversion above has its own `convert --to` form.
    EXPECT_EQ(operation_entry(row("tool.rotate_cw"), {}).at("command"), "quintavel-cli run tool.rotate_cw FILE");
    EXPECT_FALSE(operation_entry(row("tool.rotate_cw"), {}).contains("output"));
    EXPECT_EQ(operation_entry(row("edit.join"), {}).at("command"), "quintavel-cli video join FILE");
    EXPECT_EQ(operation_entry(row("edit.collage"), {}).at("files"), "two or more");
    EXPECT_EQ(operation_entry(row("edit.compress"), {}).at("command"), "quintavel-cli compress FILE");
    EXPECT_EQ(operation_entry(row("act.zip"), {}).at("name"), "Zip");
    // act.reveal has the kind NotOffered, so there is no command line to show.
    EXPECT_FALSE(operation_entry(row("act.reveal"), {}).contains("command"));
}

TEST(OperationsForFiles, EverythingWithoutFiles) {
    const nlohmann::json value = operations_for_files({}, tools::Converters{});
    EXPECT_FALSE(value.contains("files"));
    const auto ids = ids_of(value);
    // The count is exact, so adding or removing a listed row means changing it here. The assertion
    // also stops the test before front() and back() could be called on an empty list.
    ASSERT_EQ(ids.size(), 80u);
    EXPECT_EQ(ids.front(), "img.png");
    EXPECT_EQ(ids.back(), "act.extract");
    // Without files, an entry tells which kinds it accepts. Requiring a command also shows that
    // rows without one, such as act.reveal, are left out of this listing.
    for (const auto& entry : value.at("operations")) {
        EXPECT_TRUE(entry.contains("accepts"));
        EXPECT_TRUE(entry.contains("command"));
    }
    // Without FFmpeg, only in-process jobs and program-free rows are available.
    EXPECT_EQ(entry_of(value, "img.png")->at("available"), false);
    EXPECT_EQ(entry_of(value, "img.pdf")->at("available"), true);
    EXPECT_EQ(entry_of(value, "doc.md")->at("available"), true);
    EXPECT_EQ(entry_of(value, "office.pdf")->at("accepts"),
              (nlohmann::json{"document", "spreadsheet", "presentation"}));

    std::ostringstream text;
    ops_report(false, value, text);
    std::istringstream lines(text.str());
    std::string first;
    std::getline(lines, first);
    // Columns are as wide as their longest text plus a gap of two. The id column is 18 wide and
    // "img.png" has 7 characters, so 13 spaces follow; the name column is 21 wide and "Convert to
    // PNG" has 14, so 9 follow. A longer id or name in the catalogue changes these numbers.
    EXPECT_EQ(first, std::string("img.png") + std::string(18 - 7 + 2, ' ') + "Convert to PNG" + std::string(21 - 14 + 2, ' ') +
                         "image  (needs a converter not found here)");
}

TEST(OperationsForFiles, OnePicture) {
    const std::vector<fs::path> files{"shots/photo.png"};
    const nlohmann::json value = operations_for_files(files, with_ffmpeg());
    EXPECT_EQ(value.at("files"), (nlohmann::json{"shots/photo.png"}));
    const auto ids = ids_of(value);
    // A PNG is not offered a conversion to PNG.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "img.png"), 0);
    ASSERT_NE(entry_of(value, "img.jpg"), nullptr);
    EXPECT_EQ(entry_of(value, "img.jpg")->at("command"), "quintavel-cli convert shots/photo.png --to jpg");
    EXPECT_EQ(entry_of(value, "edit.crop")->at("command"),
              "quintavel-cli image crop shots/photo.png --area X,Y,W,H");
    EXPECT_EQ(entry_of(value, "act.zip")->at("command"), "quintavel-cli zip shots/photo.png");
    // These rows are missing for different reasons: the first five have no command line,
    // act.extract and vid.mp4 do not apply to a picture, and edit.collage needs at least two
    // files.
    for (const char* id : {"act.copy_path", "act.reveal", "act.terminal", "act.copy_to", "act.move_to",
                           "act.extract", "vid.mp4", "edit.collage"}) {
        EXPECT_EQ(entry_of(value, id), nullptr) << id;
    }
    for (const auto& entry : value.at("operations")) {
        // "accepts" belongs to the listing without files; here the rows are already narrowed to
        // the given file.
        EXPECT_FALSE(entry.contains("accepts"));
        EXPECT_TRUE(entry.contains("command"));
    }
}

TEST(OperationsForFiles, TwoPicturesKeepOnlyRowsForSeveralFiles) {
    const std::vector<fs::path> files{"a.png", "b.png"};
    const nlohmann::json value = operations_for_files(files, with_ffmpeg());
    // Crop and resize take one file, so a second picture removes them, while collage appears for
    // the same reason.
    EXPECT_EQ(entry_of(value, "edit.crop"), nullptr);
    EXPECT_EQ(entry_of(value, "edit.resize"), nullptr);
    ASSERT_NE(entry_of(value, "edit.collage"), nullptr);
    EXPECT_EQ(entry_of(value, "edit.collage")->at("command"), "quintavel-cli image collage a.png b.png");
    EXPECT_NE(entry_of(value, "edit.compress"), nullptr);
}

TEST(OperationsForFiles, AnUnknownKindOnlyZips) {
    const std::vector<fs::path> files{"notes.xyz"};
    // Comparing the full list shows that nothing else is offered, not even compress.
    EXPECT_EQ(ids_of(operations_for_files(files, with_ffmpeg())), (std::vector<std::string>{"act.zip"}));
}

TEST(OpsReport, JsonKeepsKeysInOrder) {
    const std::vector<fs::path> files{"a.png"};
    std::ostringstream out;
    ops_report(true, operations_for_files(files, with_ffmpeg()), out);
    const std::string text = out.str();
    // Keys come out in alphabetical order, because nlohmann::json keeps its objects sorted. The
    // first entry is img.jpg, since img.png is dropped for a PNG.
    EXPECT_TRUE(text.starts_with("{\n  \"files\": [\n    \"a.png\"\n  ],\n  \"operations\": [\n    {\n"
                                 "      \"command\": \"quintavel-cli convert a.png --to jpg\",\n"
                                 "      \"id\": \"img.jpg\",\n      \"interactive\": false,\n"
                                 "      \"name\": \"Convert to JPG\",\n      \"output\": \"jpg\",\n"
                                 "      \"ring\": \"convert\"\n    },\n"))
        << text;
    EXPECT_TRUE(text.ends_with("}\n"));
}

TEST(OpsReport, TextColumnsAndTheEmptySentence) {
    // Built by hand, so the column widths depend on these three rows alone: 7 for the ids and 14
    // for the names. The last row has no command and must end without padding; a row without
    // "interactive" counts as not interactive.
    const nlohmann::json value = {
        {"operations",
         {{{"id", "img.jpg"}, {"name", "Convert to JPG"}, {"command", "quintavel-cli convert a.png --to jpg"}},
          {{"id", "edit.x"}, {"name", "X"}, {"interactive", true}, {"command", "quintavel edit x a.png"}},
          {{"id", "act.zip"}, {"name", "Zip"}}}}};
    std::ostringstream out;
    ops_report(false, value, out);
    EXPECT_EQ(out.str(),
              "img.jpg  Convert to JPG  quintavel-cli convert a.png --to jpg\n"
              "edit.x   X               quintavel edit x a.png (opens the app)\n"
              "act.zip  Zip\n");

    // An empty list and a report with no "operations" key must both give the sentence.
    for (const nlohmann::json& empty : {nlohmann::json{{"operations", nlohmann::json::array()}},
                                        nlohmann::json::object()}) {
        std::ostringstream none;
        ops_report(false, empty, none);
        EXPECT_EQ(none.str(), "Nothing can be done with these files together.\n");
    }
}

}  // namespace
}  // namespace quintavel::cli
