/*
 * Checks the guide texts in SKILLS, then the functions that install, detect and remove them on
 * disk. The text tests split each guide into lines and backticked spans, and compare what they
 * find with names gathered from the edit catalogue, its parameter schemas and the fixed lists
 * below. Parameter examples are also sent through the JSON edit reader, so a guide that drifts
 * from the tools fails here. The folder tests work on a fresh temporary home and look at the
 * resulting files directly, including edited files, symbolic links and a blocked root. Several
 * tests pick guides by index, so they rely on the order that the first test fixes.
 */
#include "quintavel/desktop/skills.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/edit_json.hpp"
#include "quintavel/ops/edit_schema.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::hidden_temp_names;
using testing::names_in;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Splits on line feeds without keeping them. A final line feed adds no empty last entry, while
// blank lines in the middle are kept: "a\n\nb\n" gives "a", "" and "b". The fixed line positions
// and line counts checked below depend on this.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The texts
// ---------------------------------------------------------------------------------------------

TEST(SkillTexts, FrontMatterAndForm) {
    struct Expected {
        std::string_view name;
        std::string_view title;
        std::string_view description;  // empty: written by us, only checked for its form
    };
    // Row i is compared with SKILLS[i], so the table fixes the order as well as the content. Later
    // tests use SKILLS[5], [6] and [8] as the PDF, video and image guides; moving a row means
    // updating those indexes too.
    const Expected table[] = {
        {"quintavel", "Using Quintavel", ""},
        {"quintavel-recipes", "Quintavel recipes",
         "Step-by-step Quintavel recipes for jobs that take several tools, offline. Use when the user wants to share "
         "photos privately, fit files under an email or upload limit, clean up a voice recording, make a vertical "
         "clip for social media, hide faces in a video, remove private text from a PDF, combine scans into one PDF, "
         "or prepare a screenshot."},
        {"quintavel-convert", "Convert files with Quintavel",
         "Convert files on this computer between formats with Quintavel, offline. Use when the user asks to turn a "
         "picture, video, audio file, document, spreadsheet, presentation or subtitle file into another format (PNG "
         "to JPG, HEIC to JPG, WebP to PNG, MOV to MP4, video to MP3 or GIF, WAV to MP3, DOCX to PDF, XLSX to CSV, "
         "SRT to VTT...)."},
        {"quintavel-compress", "Compress files with Quintavel",
         "Make pictures, videos, audio files or PDFs smaller with Quintavel, offline. Use when the user wants to "
         "compress or shrink a file, reduce its size for email or upload, or fit it under a size limit."},
        {"quintavel-strip-metadata", "Metadata with Quintavel",
         "Remove or change hidden metadata in photos, videos, audio files and PDFs with Quintavel, offline. Use when "
         "the user wants to strip EXIF, GPS location, camera details, tags, author or title before sharing a file, "
         "clean or anonymise a file, or change a title or artist tag."},
        {"quintavel-pdf", "PDFs with Quintavel",
         "Work with PDF files using Quintavel, offline - merge PDFs, split a PDF by page ranges, reorder, delete, "
         "repeat or rotate pages, turn pages into PNG or JPG images, extract the text, make it grayscale, compress "
         "it, or turn pictures and documents into PDF. Use when the user wants to change a PDF on this computer."},
        {"quintavel-video", "Video with Quintavel",
         "Edit videos with Quintavel, offline - trim, cut into clips, crop or rotate, speed up or slow down, join "
         "clips, blur or cover faces and areas, save frames as pictures, extract the sound, make a GIF. Use when the "
         "user wants to change a video file on this computer."},
        {"quintavel-audio", "Audio with Quintavel",
         "Edit audio with Quintavel, offline - trim or cut silence, shorten pauses, even out loudness, bleep words, "
         "make mono or stereo and balance the channels, turn sound into a waveform video or picture, convert between "
         "MP3, WAV, FLAC, M4A, OGG. Use when the user wants to change a sound file (or the sound of a video) on this "
         "computer."},
        {"quintavel-image", "Pictures with Quintavel",
         "Edit pictures with Quintavel, offline - crop, rotate, mirror or resize (also to social media sizes), adjust "
         "exposure and colours, put a photo on a background, make a collage, blur or cover faces and areas, draw "
         "arrows, boxes, text and numbers on a screenshot. Use when the user wants to change a picture on this "
         "computer."},
    };
    // This has to stop the test on a mismatch, because the loop indexes the table with positions
    // from SKILLS and would otherwise read past its end.
    ASSERT_EQ(std::size(table), SKILLS.size());
    for (std::size_t i = 0; i < SKILLS.size(); ++i) {
        const Skill& skill = SKILLS[i];
        const Expected& want = table[i];
        SCOPED_TRACE(std::string(skill.name));
        EXPECT_EQ(skill.name, want.name);
        EXPECT_TRUE(skill.text.ends_with('\n'));
        EXPECT_EQ(skill.text.find('\r'), std::string_view::npos);
        EXPECT_EQ(skill.text.find('\t'), std::string_view::npos);
        EXPECT_TRUE(platform::is_valid_utf8(skill.text));
        // The first seven lines have fixed places: the opening rule, name, description,
        // compatibility, closing rule, a blank line and the title. The size assertion below must
        // come before they are indexed.
        const std::vector<std::string> lines = lines_of(skill.text);
        ASSERT_GE(lines.size(), 8U);
        EXPECT_EQ(lines[0], "---");
        EXPECT_EQ(lines[1], "name: " + std::string(want.name));
        // Fatal because of the next step: the prefix is 13 characters long, and substr(13) on a
        // shorter line would throw instead of reporting a failure.
        ASSERT_TRUE(lines[2].starts_with("description: "));
        const std::string description = lines[2].substr(13);
        if (!want.description.empty()) {
            EXPECT_EQ(description, want.description);
        }
        // Applies to every guide, including the first one, whose wording the table leaves open.
        EXPECT_GT(description.size(), 80U);
        EXPECT_EQ(lines[3], "compatibility: Requires the Quintavel app or quintavel-cli on this computer. Works offline.");
        EXPECT_EQ(lines[4], "---");
        EXPECT_EQ(lines[5], "");
        // The title is the one line allowed to start with "# ". The loop below does not look at
        // fences, so a shell comment written as "# ..." inside a code block would fail as well;
        // "## " headings pass.
        EXPECT_EQ(lines[6], "# " + std::string(want.title));
        // No other level-1 heading, and the body is more than the heading.
        for (std::size_t n = 7; n < lines.size(); ++n) EXPECT_FALSE(lines[n].starts_with("# ")) << lines[n];
        // At least 13 lines in total, which leaves six or more after the title.
        EXPECT_GT(lines.size(), 12U);
    }
}

// What the guides may name in backticks. The MCP server's fixed tools and their parameters (its
// edit tools come from the edit catalogue and their schemas, as the server builds them), the
// members of its answers, the command words and edit words of quintavel-cli, and its flags, as
// its help texts list them.
const std::set<std::string> FIXED_TOOLS = {"list_operations", "inspect", "convert",    "run_operation",
                                           "zip",             "extract", "open_editor"};
const std::set<std::string> FIXED_TOOL_PARAMETERS = {"files", "to", "output_dir", "operation", "tool"};
const std::set<std::string> ANSWER_MEMBERS = {
    "outputs", "failed",   "warnings",  "over_target", "error",  "file",     "kind",     "bytes",
    "pages",   "page_sizes", "size",    "duration",    "has_audio", "fields", "name",    "value",
    "editable", "operations", "id",     "accepts",     "available", "results", "output", "made"};
const std::set<std::string> CLI_COMMANDS = {"convert", "compress", "strip", "merge",   "zip",  "extract", "run",
                                            "pdf",     "video",    "audio", "image",   "metadata", "ops", "inspect",
                                            "mcp",     "tools",    "notices", "help",  "version"};
// Only these four commands have their second word checked. For other commands the second word may
// be a file name, which no list could hold.
const std::map<std::string, std::set<std::string>> CLI_EDIT_WORDS = {
    {"pdf", {"pages", "split", "merge", "redact"}},
    {"video", {"trim", "crop", "speed", "split", "frames", "join", "redact", "resize", "mute", "subtitles"}},
    {"audio", {"trim", "normalize", "bleep", "channels", "visualize", "fade", "bitrate"}},
    {"image", {"crop", "adjust", "frame", "collage", "redact", "annotate", "resize"}},
};
// One flat list for all commands: a flag passes if it appears here, whichever command the guide
// uses it with.
const std::set<std::string> CLI_FLAGS = {
    "--out", "--recursive", "--jobs", "--fail-fast", "--json", "--quiet", "--help", "--version", "--to",
    "--strong", "--target", "--max-side", "--half", "--height", "--pages", "--remove", "--rotate", "--same-width",
    "--ranges", "--every", "--area", "--color", "--dpi", "--params", "--from", "--fast", "--no-audio", "--turn",
    "--size", "--factor", "--change-pitch", "--at", "--parts", "--blur", "--width", "--file", "--auto",
    "--shorten-pauses", "--lufs", "--lra", "--peak", "--mono", "--stereo", "--left", "--right", "--still",
    "--shape", "--fade-in", "--fade-out", "--kbps", "--flip-h", "--flip-v", "--exposure", "--contrast",
    "--gradient", "--image", "--padding", "--corners", "--shadow", "--ratio", "--layout", "--columns", "--whole",
    "--spacing", "--background", "--percent", "--remove-all", "--remove-camera", "--set", "--open-editor"};

// Walks a JSON schema recursively and adds the property names plus the string values of "const"
// and "enum". With {"properties": {"a": {"enum": ["b", 3]}}} it adds "a" and "b"; the number is
// skipped. Names already in the set stay, so one set can collect several schemas.
void collect_schema_names(const nlohmann::json& schema, std::set<std::string>& names) {
    if (schema.is_array()) {
        for (const auto& item : schema) collect_schema_names(item, names);
        return;
    }
    // Strings, numbers, booleans and null end the recursion here; everything after this line needs
    // an object.
    if (!schema.is_object()) return;
    if (auto it = schema.find("properties"); it != schema.end() && it->is_object())
        for (const auto& [key, value] : it->items()) names.insert(key);
    if (auto it = schema.find("const"); it != schema.end() && it->is_string()) names.insert(it->get<std::string>());
    if (auto it = schema.find("enum"); it != schema.end() && it->is_array())
        for (const auto& value : *it)
            if (value.is_string()) names.insert(value.get<std::string>());
    // Descends into every member, not just known keywords, so names inside nested items or
    // alternatives are found wherever the schema places them.
    for (const auto& [key, value] : schema.items()) collect_schema_names(value, names);
}

// Keeps the catalogue rows that have a parameter schema; a row without one is not counted as a
// tool here.
std::set<std::string> edit_tools() {
    std::set<std::string> tools;
    for (const ops::EditCatalogueEntry& row : ops::EDIT_CATALOGUE)
        if (ops::edit_params_schema(row.name)) tools.insert(std::string(row.name));
    return tools;
}

// Builds the set of words a guide may put alone in backticks. The second words in CLI_EDIT_WORDS
// are not added, so a lone edit word passes only if another source supplies it.
std::set<std::string> known_names() {
    std::set<std::string> known = FIXED_TOOLS;
    known.insert(FIXED_TOOL_PARAMETERS.begin(), FIXED_TOOL_PARAMETERS.end());
    known.insert(ANSWER_MEMBERS.begin(), ANSWER_MEMBERS.end());
    known.insert(CLI_COMMANDS.begin(), CLI_COMMANDS.end());
    for (const Skill& skill : SKILLS) known.insert(std::string(skill.name));
    for (const std::string& tool : edit_tools()) {
        known.insert(tool);
        // Dereferenced without a check because edit_tools() returns only names for which a schema
        // exists.
        collect_schema_names(*ops::edit_params_schema(tool), known);
    }
    return known;
}

// The backticked spans of the text outside fenced blocks, each with its line.
struct Span {
    std::string text;
    // Zero-based index into lines_of(text), used to tell whether two spans stand on the same line.
    std::size_t line;
};
// Finds spans line by line, so a span cannot run over a line break. In "x `ab` y" the ticks are at
// 2 and 5, which gives substr(3, 2), "ab", and the search goes on from 6. An unmatched tick is
// reported as a failure, and the rest of that line is skipped.
std::vector<Span> backticked(std::string_view text) {
    std::vector<Span> spans;
    bool fenced = false;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t n = 0; n < lines.size(); ++n) {
        // A line starting with three backticks switches the state, whether it opens or closes a
        // block, and is not searched for spans itself. Without this, its ticks would be read as
        // empty or unmatched spans.
        if (lines[n].starts_with("```")) {
            fenced = !fenced;
            continue;
        }
        if (fenced) continue;
        std::size_t at = 0;
        while ((at = lines[n].find('`', at)) != std::string::npos) {
            std::size_t end = lines[n].find('`', at + 1);
            if (end == std::string::npos) {
                ADD_FAILURE() << "unmatched backtick: " << lines[n];
                break;
            }
            spans.push_back({lines[n].substr(at + 1, end - at - 1), n});
            at = end + 1;
        }
    }
    return spans;
}

// Runs two passes over each guide: the backticked spans are checked as names and as commands, then
// the whole text, fenced blocks included, is searched for flags.
TEST(SkillTexts, NameOnlyRealToolsParametersCommandsAndFlags) {
    const std::set<std::string> known = known_names();
    // Sanity of the list itself: the server's 37 tools without `open_editor`.
    const std::set<std::string> edits = edit_tools();
    // A set union, so a name present in both lists would count once. With seven fixed tools, a
    // total of 38 needs 31 edit tools whose names differ from those seven.
    std::set<std::string> all_tools = FIXED_TOOLS;
    all_tools.insert(edits.begin(), edits.end());
    EXPECT_EQ(all_tools.size(), 38U);

    // Accepts a bare lower-case name, or one followed by ": value", and captures just the name.
    // Spans with hyphens, dots or several plain words do not match, so file names and full
    // commands are left to the other patterns or ignored.
    const std::regex identifier(R"(^([a-z][a-z0-9_]*)(: .+)?$)");
    // Captures up to two words after the program name: "quintavel-cli video trim in.mp4" gives
    // "video" and "trim". Both are optional, so a bare program name or one followed by a flag
    // matches with the first group unset, hence the test of m[1].matched below.
    const std::regex command(R"(^quintavel-cli(?: ([a-z]+))?(?: ([a-z]+))?)");
    // The character before the dashes must not be a letter, digit or dash, which keeps dashes
    // within a word or a longer row of dashes from counting as a flag. That character is part of
    // the match, so the flag itself is in group 2.
    const std::regex flag(R"((^|[^A-Za-z0-9-])(--[a-z][a-z-]*))");
    for (const Skill& skill : SKILLS) {
        SCOPED_TRACE(std::string(skill.name));
        for (const Span& span : backticked(skill.text)) {
            std::smatch m;
            if (std::regex_match(span.text, m, identifier)) {
                EXPECT_TRUE(known.contains(m[1].str())) << "unknown name `" << span.text << "`";
            }
            if (std::regex_search(span.text, m, command) && m[1].matched) {
                const std::string word = m[1].str();
                EXPECT_TRUE(CLI_COMMANDS.contains(word)) << "`" << span.text << "`";
                auto edit_words = CLI_EDIT_WORDS.find(word);
                if (edit_words != CLI_EDIT_WORDS.end() && m[2].matched) {
                    EXPECT_TRUE(edit_words->second.contains(m[2].str())) << "`" << span.text << "`";
                }
            }
        }
        // A named copy is needed because the regex iterators keep pointing into the string while
        // the loop runs.
        const std::string text(skill.text);
        for (std::sregex_iterator it(text.begin(), text.end(), flag), end; it != end; ++it)
            EXPECT_TRUE(CLI_FLAGS.contains((*it)[2].str())) << "unknown flag " << (*it)[2].str();
    }
}

// "`TOOL` with `KEY: VALUE` ... `KEY: VALUE`": every such parameter of an edit tool, with its
// value, is one the tool reads (through the same reader the MCP server uses).
TEST(SkillTexts, ParametersGivenWithValuesAreReadByTheirTool) {
    const std::set<std::string> edits = edit_tools();
    const std::regex key_value(R"(^([a-z][a-z0-9_]*): (.+)$)");
    std::size_t checked = 0;
    for (const Skill& skill : SKILLS) {
        SCOPED_TRACE(std::string(skill.name));
        const std::vector<Span> spans = backticked(skill.text);
        // The tool that following spans belong to. It is set by a tool name and dropped at the
        // first span on another line, so a parameter counts only when it follows its tool on the
        // same line.
        std::optional<std::string> tool;
        std::size_t tool_line = 0;
        for (const Span& span : spans) {
            if (tool && span.line != tool_line) tool.reset();
            // Fixed tools are remembered too, although their parameters are not read here. This
            // ends the reach of an edit tool named earlier on the line, so parameters given for
            // the fixed tool are not tried on the wrong one.
            if (edits.contains(span.text) || FIXED_TOOLS.contains(span.text)) {
                tool = span.text;
                tool_line = span.line;
                continue;
            }
            std::smatch m;
            if (!tool || !edits.contains(*tool) || !std::regex_match(span.text, m, key_value)) continue;
            // Parsed with exceptions off, so bad text yields a discarded value that the next line
            // reports. The value has to be JSON: 5, true and "x" in quotes pass, a bare word does
            // not.
            nlohmann::json value = nlohmann::json::parse(m[2].str(), nullptr, false);
            ASSERT_FALSE(value.is_discarded()) << span.text;
            // Only this one parameter is sent along with the edit name, so the tool must accept
            // each documented value without the others.
            nlohmann::json request{{"edit", *tool}, {m[1].str(), value}};
            auto edit = ops::edit_from_json(request);
            EXPECT_TRUE(edit.has_value()) << *tool << " with `" << span.text << "`: "
                                          << (edit ? "" : edit.error());
            ++checked;
        }
    }
    // Guards against passing with nothing checked, for example if the guides changed their wording
    // and no span matched any more.
    EXPECT_GE(checked, 20U);  // the guides do give parameters this way
}

TEST(SkillTexts, AnnotateExampleIsAValidRequest) {
    const std::string text(SKILLS[8].text);
    const std::size_t start = text.find("```json\n");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = text.find("\n```\n", start);
    ASSERT_NE(end, std::string::npos);
    // The opening marker is 8 characters long, counting its line feed, so the JSON starts at start
    // + 8 and ends before the line feed that precedes the closing fence. A failed parse gives a
    // discarded value, which the object check below rejects.
    nlohmann::json request = nlohmann::json::parse(text.substr(start + 8, end - start - 8), nullptr, false);
    ASSERT_TRUE(request.is_object());
    // The edit name is set here, because the reader gets it in the same object as the parameters.
    request["edit"] = "image_annotate";
    auto edit = ops::edit_from_json(request);
    EXPECT_TRUE(edit.has_value()) << (edit ? "" : edit.error());
}

// ---------------------------------------------------------------------------------------------
// Installing and removing
// ---------------------------------------------------------------------------------------------

struct SkillFolders : ::testing::Test {
    TempDir home;
    fs::path agents() const { return home / ".agents" / "skills"; }
    fs::path claude() const { return home / ".claude" / "skills"; }

    // Checks that every guide under the root matches its text exactly, is a regular file and has
    // no temporary file left beside it. A fatal failure leaves only this helper, not the calling
    // test.
    void expect_all_ours(const fs::path& root) const {
        for (const Skill& skill : SKILLS) {
            const fs::path file = root / skill.name / "SKILL.md";
            EXPECT_EQ(read_file(file), skill.text) << file;
            struct stat st {};
            // lstat describes the entry itself, so a link to a correct file fails the regular-file
            // check; stat would follow the link and hide it.
            ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
            EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
            // The mask drops the file type but keeps the set-user, set-group and sticky bits, so
            // the mode must be exactly 0644 with none of them set.
            EXPECT_EQ(st.st_mode & 07777, 0644U) << file;
            EXPECT_EQ(hidden_temp_names(root / skill.name), std::vector<std::string>{}) << file;
        }
    }
};

TEST_F(SkillFolders, ClaudeFolderAndRoots) {
    EXPECT_EQ(claude_folder("/h", std::nullopt), fs::path("/h/.claude"));
    EXPECT_EQ(claude_folder("/h", fs::path("/c")), fs::path("/c"));
    const auto roots = skill_roots("/h", fs::path("rel/c"));
    EXPECT_EQ(roots[0], fs::path("/h/.agents/skills"));
    EXPECT_EQ(roots[1], fs::path("rel/c/skills"));  // the value is used unchanged
}

TEST_F(SkillFolders, InstallWritesBothRootsAndAgainChangesNothing) {
    EXPECT_FALSE(skills_installed(home.path(), std::nullopt));
    auto roots = install_skills(home.path(), std::nullopt);
    ASSERT_TRUE(roots.has_value()) << roots.error();
    EXPECT_EQ(*roots, (std::vector<fs::path>{agents(), claude()}));
    expect_all_ours(agents());
    expect_all_ours(claude());
    EXPECT_EQ(names_in(claude()).size(), SKILLS.size());
    EXPECT_TRUE(skills_installed(home.path(), std::nullopt));

    auto again = install_skills(home.path(), std::nullopt);
    ASSERT_TRUE(again.has_value()) << again.error();
    expect_all_ours(agents());
    expect_all_ours(claude());
    // The second install must replace files in place: the count still equals the number of guides,
    // so no extra folder appeared.
    EXPECT_EQ(names_in(agents()).size(), SKILLS.size());
    EXPECT_TRUE(skills_installed(home.path(), std::nullopt));
}

TEST_F(SkillFolders, ClaudeConfigDirTakesTheSecondRoot) {
    TempDir config;
    auto roots = install_skills(home.path(), config.path());
    ASSERT_TRUE(roots.has_value()) << roots.error();
    EXPECT_EQ((*roots)[1], config / "skills");
    expect_all_ours(config / "skills");
    expect_all_ours(agents());
    EXPECT_FALSE(fs::exists(home / ".claude"));
    EXPECT_TRUE(skills_installed(home.path(), config.path()));
    // Detection looks at the root it is given. With the guides in the configured folder, asking
    // about the default one still answers no.
    EXPECT_FALSE(skills_installed(home.path(), std::nullopt));
}

TEST_F(SkillFolders, OnlyTheClaudeRootCountsAndEveryByteMatters) {
    ASSERT_TRUE(install_skills(home.path(), std::nullopt).has_value());
    // The last guide is used on purpose as a case that a check stopping early would miss, and the
    // added line feed catches a comparison of only the first bytes.
    const fs::path last = claude() / SKILLS[8].name / "SKILL.md";
    write_file(last, std::string(SKILLS[8].text) + "\n");
    EXPECT_FALSE(skills_installed(home.path(), std::nullopt));
    // An edited file is overwritten by the next install.
    ASSERT_TRUE(install_skills(home.path(), std::nullopt).has_value());
    EXPECT_EQ(read_file(last), SKILLS[8].text);
    EXPECT_TRUE(skills_installed(home.path(), std::nullopt));

    fs::remove_all(claude());
    EXPECT_FALSE(skills_installed(home.path(), std::nullopt));  // ".agents" alone is not enough
}

TEST_F(SkillFolders, RemoveDeletesOnlyOursAndEmptiedFolders) {
    ASSERT_TRUE(install_skills(home.path(), std::nullopt).has_value());
    // One byte changed by the user; another folder holding a file of the user's too.
    const fs::path edited = claude() / "quintavel-pdf" / "SKILL.md";
    std::string changed(SKILLS[5].text);
    // The last byte is the line feed, so size() - 2 is the final character before it. The length
    // stays the same, so comparing sizes alone would not notice the edit. The text must not
    // already end in "!" there, or nothing would change.
    changed[changed.size() - 2] = '!';
    write_file(edited, changed);
    const fs::path notes = agents() / "quintavel-video" / "notes.txt";
    write_file(notes, "mine\n");

    ASSERT_TRUE(remove_skills(home.path(), std::nullopt).has_value());
    EXPECT_EQ(read_file(edited), changed);
    // The edited guide and its folder survive, while the folder with the notes loses its SKILL.md
    // but stays because it is not empty. All other guide folders are gone from both roots.
    EXPECT_EQ(names_in(claude()), std::vector<std::string>{"quintavel-pdf"});
    EXPECT_EQ(names_in(claude() / "quintavel-pdf"), std::vector<std::string>{"SKILL.md"});
    EXPECT_EQ(names_in(agents()), std::vector<std::string>{"quintavel-video"});
    EXPECT_EQ(names_in(agents() / "quintavel-video"), std::vector<std::string>{"notes.txt"});
    EXPECT_FALSE(skills_installed(home.path(), std::nullopt));

    // Nothing (more) to remove is no error.
    EXPECT_TRUE(remove_skills(home.path(), std::nullopt).has_value());
    TempDir empty;
    EXPECT_TRUE(remove_skills(empty.path(), std::nullopt).has_value());
}

TEST_F(SkillFolders, LinksInsideARootAreNeverFollowed) {
    TempDir outside;
    fs::create_directories(claude());
    // The root must exist before a link can be made in it. Install has to refuse the linked folder
    // with an error that names it, and write nothing into the target.
    fs::create_symlink(outside.path(), claude() / "quintavel-pdf");
    auto installed = install_skills(home.path(), std::nullopt);
    ASSERT_FALSE(installed.has_value());
    EXPECT_TRUE(installed.error().starts_with((claude() / "quintavel-pdf").string() + ": ")) << installed.error();
    EXPECT_NE(installed.error().find("symbolic link"), std::string::npos) << installed.error();
    EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{});

    // A linked folder holding our exact text, and a SKILL.md that is a link to our exact text:
    // removing leaves both targets alone.
    write_file(outside / "SKILL.md", SKILLS[5].text);
    // Removes the link, not the folder it points to. The install that follows sets up a complete
    // tree, so that two of its entries can be swapped for links.
    fs::remove(claude() / "quintavel-pdf");
    ASSERT_TRUE(install_skills(home.path(), std::nullopt).has_value());
    fs::remove_all(claude() / "quintavel-pdf");
    fs::create_symlink(outside.path(), claude() / "quintavel-pdf");
    write_file(outside / "video.md", SKILLS[6].text);
    fs::remove(claude() / "quintavel-video" / "SKILL.md");
    fs::create_symlink(outside / "video.md", claude() / "quintavel-video" / "SKILL.md");
    // Read through the links, every text would still match, so this answer shows that links are
    // not accepted as installed guides.
    EXPECT_FALSE(skills_installed(home.path(), std::nullopt));
    ASSERT_TRUE(remove_skills(home.path(), std::nullopt).has_value());
    EXPECT_EQ(read_file(outside / "SKILL.md"), SKILLS[5].text);
    EXPECT_EQ(read_file(outside / "video.md"), SKILLS[6].text);
    EXPECT_TRUE(fs::is_symlink(claude() / "quintavel-video" / "SKILL.md"));

    // Installing replaces a planted SKILL.md link itself; its target stays as it was.
    write_file(outside / "other.md", "someone else's\n");
    fs::remove(claude() / "quintavel-pdf");
    // Here the guide folder is real and only the file is a link. Unlike a linked folder, this does
    // not make install fail. The video link left from above is replaced as well, which the final
    // check confirms.
    fs::create_directories(claude() / "quintavel-pdf");
    fs::create_symlink(outside / "other.md", claude() / "quintavel-pdf" / "SKILL.md");
    ASSERT_TRUE(install_skills(home.path(), std::nullopt).has_value());
    EXPECT_EQ(read_file(outside / "other.md"), "someone else's\n");
    expect_all_ours(claude());
}

TEST_F(SkillFolders, FailureNamesTheSkillFolder) {
    fs::create_directories(home / ".agents");
    write_file(home / ".agents" / "skills", "a file where the root should be\n");
    // The first guide folder cannot be created beneath a plain file, so the call fails with
    // ENOTDIR. The expected message is taken from the system category, so the test does not depend
    // on its wording.
    auto installed = install_skills(home.path(), std::nullopt);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), (agents() / "quintavel").string() + ": " + std::system_category().message(ENOTDIR))
        << installed.error();
    // Install works through the ".agents" root first and stops at the first failure, so the second
    // root is not created.
    EXPECT_FALSE(fs::exists(claude()));
}

}  // namespace
}  // namespace quintavel::desktop
