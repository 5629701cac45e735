// The MCP tools: the list and its schemas, the argument readers, the refusals of the calls, and
// the busy marker shared by calls running at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp.hpp"
#include "mcp_tools.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::OwnHome;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// A home and a runtime folder of the test's own, so no real settings, logs or locks are touched.
class McpToolsTest : public ::testing::Test, protected OwnHome {
protected:
    // Worked out anew at each call, so it follows whatever runtime folder is in force at that
    // moment. The tests look at whether this file exists and never at its content.
    fs::path busy_file() const { return platform::runtime_dir() / (platform::busy_lock_name() + ".lock"); }
};

// Returns a pointer into `tools`, so the array must be a named value that outlives the result, not
// a temporary. The tests dereference the result without a check, so the name they ask for has to
// be in the list.
const McpJson* find_tool(const McpJson& tools, std::string_view name) {
    for (const McpJson& tool : tools)
        if (tool["name"] == name) return &tool;
    return nullptr;
}

// Whether any object at any depth holds "format" as text or "prefixItems".
bool holds_format_or_prefix(const McpJson& value) {
    // Walks the JSON depth first and stops at the first hit. Iterating an object visits its
    // values, so nested schemas under "properties" or "$defs" are reached as well.
    if (value.is_object()) {
        // The text check on "format" matters because a tool may have a parameter of that name.
        // {"type":"number","format":"float"} is caught, while
        // {"properties":{"format":{"type":"string"}}} passes, since there the value is an object.
        // "prefixItems" counts whatever its value is.
        if ((value.contains("format") && value["format"].is_string()) || value.contains("prefixItems")) return true;
        for (const auto& item : value) if (holds_format_or_prefix(item)) return true;
    } else if (value.is_array()) {
        for (const auto& item : value) if (holds_format_or_prefix(item)) return true;
    }
    return false;
}

TEST_F(McpToolsTest, ListOrderAndOpenEditor) {
    McpJson tools = list_tools(false);
    // A fatal check on purpose: the fixed positions read below, up to index 34 and 35 and the
    // slice of five, would run past the end of a shorter list.
    ASSERT_EQ(tools.size(), 37u);
    std::vector<std::string> names;
    for (const McpJson& tool : tools) names.push_back(tool["name"]);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"list_operations", "inspect", "convert", "run_operation", "pdf_pages"}));
    // Indexes 34, 35 and 36 are the last three of 37, so a tool added to the list shifts these
    // checks and the count together.
    EXPECT_EQ(names[34], "strip_metadata");
    EXPECT_EQ(names[35], "zip");
    EXPECT_EQ(names.back(), "extract");
    McpJson with = list_tools(true);
    ASSERT_EQ(with.size(), 38u);
    // Being last, the extra tool leaves the positions of the other 37 alone, and a client sees the
    // same order with or without the flag.
    EXPECT_EQ(with.back()["name"], "open_editor");
    EXPECT_EQ(with.back()["inputSchema"]["required"], McpJson::array({"tool"}));
}

TEST_F(McpToolsTest, SchemasAndAnnotations) {
    McpJson tools = list_tools(true);
    for (const McpJson& tool : tools) {
        const std::string name = tool["name"];
        SCOPED_TRACE(name);
        const McpJson& schema = tool["inputSchema"];
        EXPECT_EQ(schema["type"], "object");
        EXPECT_FALSE(holds_format_or_prefix(schema));
        // The two tools that only give information. The same value serves as the idempotent hint,
        // while the tools that make files are neither read-only nor idempotent, and still not
        // destructive.
        bool read_only = name == "list_operations" || name == "inspect";
        // The whole object is compared, so an additional hint fails the test just as a wrong one
        // does.
        EXPECT_EQ(tool["annotations"], (McpJson{{"title", tool["title"]},
                                                {"readOnlyHint", read_only},
                                                {"destructiveHint", false},
                                                {"idempotentHint", read_only},
                                                {"openWorldHint", false}}));
        // The stricter checks are for tools that the operations catalogue knows under this name.
        // Others differ: list_operations requires nothing and open_editor requires `tool` instead
        // of `files`.
        if (ops::find_catalogue_entry(name) != nullptr) {
            EXPECT_EQ(schema["required"], McpJson::array({"files"}));
            EXPECT_TRUE(schema["properties"].contains("files"));
            EXPECT_TRUE(schema["properties"].contains("output_dir"));
            EXPECT_EQ(schema["additionalProperties"], false);
            // These keys must be gone from the top level of the schema only; a parameter inside
            // "properties" may still have its own description.
            for (const char* gone : {"$schema", "title", "description"}) EXPECT_FALSE(schema.contains(gone));
        }
    }
    const McpJson& list = *find_tool(tools, "list_operations");
    // "required" has to be present as an empty array. Leaving the key out would not pass.
    EXPECT_EQ(list["inputSchema"]["required"], McpJson::array());
    EXPECT_EQ(list["inputSchema"]["properties"].size(), 1u);
    // A mark's point: two equal number schemas become one "items".
    const McpJson& arrow = (*find_tool(tools, "image_annotate"))["inputSchema"]["$defs"]["Mark"]["oneOf"][0];
    // Compared as text, so the key order counts too. The equal minimum and maximum of 2 keep the
    // point a pair, which "items" alone would not do.
    EXPECT_EQ(arrow["properties"]["from"].dump(), R"({"items":{"type":"number"},"maxItems":2,"minItems":2,"type":"array"})");
}

TEST_F(McpToolsTest, EditToolDescriptions) {
    McpJson tools = list_tools(false);
    // The ends show how a description is put together: the accepted kinds of file, then a note
    // when the files give a single result, then the outside program needed. video_join has all
    // three, image_crop just the first.
    const std::pair<const char*, const char*> cases[] = {
        {"pdf_merge",
         "Join PDFs into one, in the order given; named after the first. Takes pdf files. One result from all the "
         "files, in the order given."},
        {"video_join",
         "Join videos one after another, in the order given; each is fitted to the first one's size. Takes video "
         "files. One result from all the files, in the order given. Needs FFmpeg."},
        {"pdf_redact", "Needs Ghostscript."},
        {"compress", "in the answer. Takes image, video, audio, pdf files."},
        {"image_crop", "optionally resize the result exactly. Takes image files."},
    };
    for (const auto& [name, tail] : cases) {
        std::string description = (*find_tool(tools, name))["description"];
        // Only the end is compared, so the opening words of, say, `compress` can be reworded
        // without touching this table.
        EXPECT_TRUE(description.ends_with(tail)) << name << ": " << description;
    }
}

TEST_F(McpToolsTest, FilesArgument) {
    TempDir files;
    quintavel::testing::write_file(files / "a.png", "x");
    // The path has to be absolute and the file has to exist, because the reader checks both. What
    // the file holds plays no part.
    const std::string a = (files / "a.png").string();
    struct Case {
        McpJson arguments;
        bool required;
        std::string error;  // empty: read
    };
    // No arguments, no `files`, a null and an empty list are treated alike: an error when files
    // are required, otherwise a good read. After that come the checks for a list, for text, for an
    // absolute path and for existence. In the braces, {a} builds a list of one path, while a bare
    // `a` is plain text and is refused.
    const Case cases[] = {
        {nullptr, true, "pass at least one file in `files`"},
        {McpJson::array(), true, "pass at least one file in `files`"},
        {{{"files", nullptr}}, true, "pass at least one file in `files`"},
        {{{"files", McpJson::array()}}, true, "pass at least one file in `files`"},
        {{{"files", McpJson::array()}}, false, ""},
        {McpJson::object(), false, ""},
        {{{"files", a}}, true, "`files` is a list of absolute paths"},
        {{{"files", {a, 3}}}, true, "`files` holds paths as text"},
        {{{"files", {"a.png"}}}, true, "`a.png` is not an absolute path; pass the full path"},
        {{{"files", {""}}}, true, "`` is not an absolute path; pass the full path"},
        {{{"files", {a, "/no/such/file.png"}}}, true, "`/no/such/file.png` does not exist"},
        {{{"files", {a, a}}}, true, ""},
    };
    for (const Case& c : cases) {
        // The table holds McpJson and the reader takes ToolJson, so the value crosses over as
        // text.
        auto read = files_argument(ToolJson::parse(c.arguments.dump()), c.required);
        // A good read is turned into an empty string, which lets one comparison cover both
        // outcomes.
        EXPECT_EQ(read ? std::string() : read.error(), c.error) << c.arguments.dump();
    }
    auto twice = files_argument(ToolJson{{"files", {a, a}}}, true);
    ASSERT_TRUE(twice);
    // A path given twice stays twice; the reader does not remove duplicates.
    EXPECT_EQ(twice->size(), 2u);
}

TEST_F(McpToolsTest, OutputDirArgument) {
    // The result has two layers: the outer one holds an error, the inner one says whether a folder
    // was given. A value that is not text, like an empty one, reads as "not given" and is no
    // error.
    EXPECT_EQ(*output_dir_argument(ToolJson{{"output_dir", 5}}), std::nullopt);
    EXPECT_EQ(*output_dir_argument(ToolJson{{"output_dir", ""}}), std::nullopt);
    EXPECT_EQ(output_dir_argument(ToolJson{{"output_dir", "out"}}).error(), "output_dir `out` is not an absolute path");
    // Neither level exists yet, so the reader has to make the parents along with the folder
    // itself.
    const fs::path deep = dir / "made" / "deeper";
    auto made = output_dir_argument(ToolJson{{"output_dir", deep.string()}});
    ASSERT_TRUE(made);
    EXPECT_EQ(**made, deep);
    EXPECT_TRUE(fs::is_directory(deep));
    // A plain file sits where a parent folder would be needed, which makes the creation fail. The
    // reason after the colon comes from the system, so only the text before it is compared.
    quintavel::testing::write_file(dir / "plain", "x");
    auto blocked = output_dir_argument(ToolJson{{"output_dir", (dir / "plain" / "sub").string()}});
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().starts_with("cannot make " + (dir / "plain" / "sub").string() + ": "));
}

TEST_F(McpToolsTest, CallRefusals) {
    // The content is no picture, and it need not be: the refusals below are reached before it
    // matters.
    quintavel::testing::write_file(dir / "a.png", "x");
    const std::string a = (dir / "a.png").string();
    struct Case {
        std::string tool;
        McpJson arguments;
        std::string error;
    };
    // Some rows also fix the order of the checks. {"to", 5} without files is answered with "`to`
    // is missing", and an unknown operation without files with its own error, so both are looked
    // at before `files`. Tool names are case-sensitive, and without the flag open_editor gets the
    // same answer as a name that does not exist.
    const Case cases[] = {
        {"no_such", McpJson::object(), "no tool `no_such`"},
        {"open_editor", {{"tool", "crop"}}, "no tool `open_editor`"},
        {"Convert", McpJson::object(), "no tool `Convert`"},
        {"video_trim", nullptr, "pass at least one file in `files`"},
        {"image_resize", {{"files", {a}}, {"bogus", 1}},
         "`image_resize`: the parameters do not fit: bogus: unknown field `bogus`, expected one of `width`, "
         "`height`, `percent`"},
        {"convert", {{"files", {a}}}, "`to` is missing"},
        {"convert", {{"to", 5}}, "`to` is missing"},
        {"run_operation", {{"files", {a}}}, "`operation` is missing"},
        {"run_operation", {{"operation", "nope"}}, "no operation `nope`; call list_operations"},
        {"run_operation", {{"operation", "edit.crop"}, {"files", {a}}}, "`edit.crop` has its own tool: call `image_crop`"},
        {"run_operation", {{"operation", "act.zip"}, {"files", {a}}}, "`act.zip` has its own tool: call `zip`"},
        {"inspect", McpJson::object(), "pass at least one file in `files`"},
        {"zip", {{"files", "x"}}, "`files` is a list of absolute paths"},
    };
    for (const Case& c : cases) {
        auto outcome = call_tool(c.tool, ToolJson::parse(c.arguments.dump()), false);
        // A call that unexpectedly succeeds shows up as "(answered)" in the mismatch, instead of
        // the test reading an error that is not there.
        EXPECT_EQ(outcome ? std::string("(answered)") : outcome.error(), c.error) << c.tool << " " << c.arguments.dump();
    }
    // With the flag, open_editor exists and checks the editor's name first.
    EXPECT_EQ(call_tool("open_editor", ToolJson{{"tool", "Crop"}}, true).error(), "no editor `Crop`");
    EXPECT_EQ(call_tool("open_editor", ToolJson{{"tool", "img.png"}}, true).error(), "no editor `img.png`");
    EXPECT_EQ(call_tool("open_editor", ToolJson::object(), true).error(), "`tool` is missing");
}

TEST_F(McpToolsTest, ZipThenExtractMakeNewFilesBesideTheInputs) {
    fs::create_directories(dir / "docs");
    quintavel::testing::write_file(dir / "docs" / "a.txt", "alpha");
    // No output_dir is passed, which is what puts docs.zip next to the docs folder.
    auto zipped = call_tool("zip", ToolJson{{"files", {(dir / "docs").string()}}}, false);
    ASSERT_TRUE(zipped.has_value()) << zipped.error();
    EXPECT_EQ((*zipped)["tool"], "zip");
    const fs::path archive = (*zipped)["outputs"][0].get<std::string>();
    EXPECT_EQ(archive, dir / "docs.zip");

    auto extracted = call_tool("extract", ToolJson{{"files", {archive.string()}}, {"output_dir", (dir / "out").string()}}, false);
    ASSERT_TRUE(extracted.has_value()) << extracted.error();
    const fs::path made = (*extracted)["outputs"][0].get<std::string>();
    // The first output of `extract` is a folder, and the file lies directly in it.
    EXPECT_EQ(quintavel::testing::read_file(made / "a.txt"), "alpha");

    // A file that is no archive: the report's failure, and nothing made.
    auto refused = call_tool("extract", ToolJson{{"files", {(dir / "docs" / "a.txt").string()}}}, false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("`extract` made nothing.")) << refused.error();
}

// A conversion done in-process fails in the engine's words, with the product's name in front.
TEST_F(McpToolsTest, InProcessFailuresNameTheProduct) {
    // The file exists and its path is absolute, so the argument checks pass and the failure comes
    // from the conversion itself.
    quintavel::testing::write_file(dir / "empty.srt", "");
    auto converted = call_tool("convert", ToolJson{{"files", {(dir / "empty.srt").string()}}, {"to", "vtt"}}, false);
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(converted.error(), "`convert` made nothing. " + (dir / "empty.srt").string() +
                                     ": Quintavel failed: no subtitles found in this file");
    quintavel::testing::write_file(dir / "broken.png", "this is not a picture");
    // The message names the operation that was run, `tool.rotate_cw`, and not `run_operation`,
    // through which it was called.
    auto ran = call_tool("run_operation", ToolJson{{"operation", "tool.rotate_cw"}, {"files", {(dir / "broken.png").string()}}},
                         false);
    ASSERT_FALSE(ran.has_value());
    EXPECT_TRUE(ran.error().starts_with("`tool.rotate_cw` made nothing. " + (dir / "broken.png").string() +
                                        ": Quintavel failed: not an image"))
        << ran.error();
}

TEST_F(McpToolsTest, OpenEditorStartsTheAppOnPath) {
    // No app beside the test program: it is looked up on PATH.
    fs::create_directories(dir / "bin");
    {
        // The folder is still empty here, so the lookup has nothing to find.
        ScopedEnv path("PATH", (dir / "bin").string());
        EXPECT_EQ(call_tool("open_editor", ToolJson{{"tool", "crop"}}, true).error(),
                  "cannot open the Quintavel app: No such file or directory");
    }
    const fs::path app = dir / "bin" / "quintavel";
    const fs::path seen = dir / "args.txt";
    // The script sets its own PATH first, because the one it inherits holds just the test's folder
    // and `mv` would not be found. It writes one argument per line to a .part file and then
    // renames it, so args.txt is complete as soon as it exists, which the wait below relies on.
    quintavel::testing::stand_in(app, "PATH=/usr/bin:/bin\nprintf '%s\\n' \"$@\" > '" + seen.string() + ".part'\nmv '" +
                                          seen.string() + ".part' '" + seen.string() + "'\n");
    quintavel::testing::write_file(dir / "a b.png", "x");
    ScopedEnv path("PATH", (dir / "bin").string());
    struct Case {
        const char* tool;
        bool with_file;
    };
    // Both spellings lead to the same editor: "edit.crop" is answered, and passed to the app, as
    // "crop".
    for (const Case& c : {Case{"crop", true}, Case{"edit.crop", false}}) {
        // Without this the second round would find the file of the first and not wait for its own.
        fs::remove(seen);
        ToolJson arguments{{"tool", c.tool}};
        if (c.with_file) arguments["files"] = {(dir / "a b.png").string()};
        auto outcome = call_tool("open_editor", arguments, true);
        ASSERT_TRUE(outcome) << outcome.error();
        EXPECT_EQ(*outcome, (ToolJson{{"files", c.with_file ? 1 : 0},
                                      {"note", "The editor window is open on the user's screen; the user finishes there."},
                                      {"opened", "crop"}}));
        // The call can answer before the script has written its arguments. 500 rounds of 10 ms
        // give it about five seconds; after that the comparison below fails.
        for (int i = 0; i < 500 && !fs::exists(seen); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(quintavel::testing::read_file(seen),
                  c.with_file ? "edit\ncrop\n" + (dir / "a b.png").string() + "\n" : std::string("edit\ncrop\n"));
    }
}

TEST_F(McpToolsTest, ListOperationsWithoutFiles) {
    auto outcome = call_tool("list_operations", nullptr, false);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ((*outcome)["files"], 0);
    ASSERT_FALSE((*outcome)["operations"].empty());
    for (const ToolJson& entry : (*outcome)["operations"]) {
        EXPECT_TRUE(entry.contains("accepts")) << entry.dump();
        // The target format is there exactly when the entry is run through `convert`.
        EXPECT_EQ(entry.contains("to"), entry["tool"] == "convert") << entry.dump();
        if (entry.contains("available")) {
            // The key is a mark for operations that cannot run; an entry with "available" set to
            // true would fail here.
            EXPECT_EQ(entry["available"], false);
        }
    }
}

TEST_F(McpToolsTest, ToolReportTexts) {
    ToolReport report{"video_trim"};
    report.fail("/a.mp4", "broken");
    report.fail("/b.mp4", "also broken");
    // With no outputs, finish() turns the collected failures into one error, joined by "; " in the
    // order they were added. It leaves them in the report, as the second finish() below shows.
    EXPECT_EQ(report.finish().error(), "`video_trim` made nothing. /a.mp4: broken; /b.mp4: also broken");
    report.outputs.push_back("/a trimmed.mp4");
    // One output is enough to make the call a success. The two failures then move into "failed"
    // beside it.
    EXPECT_EQ(report.finish()->dump(),
              R"({"failed":[{"error":"broken","file":"/a.mp4"},{"error":"also broken","file":"/b.mp4"}],)"
              R"("outputs":["/a trimmed.mp4"],"tool":"video_trim"})");
}

TEST_F(McpToolsTest, OneBusyMarkerWhileAnyCallRuns) {
    // Ten holders at once, released one after the other: the marker stays until the last goes.
    constexpr int COUNT = 10;
    // No thread lets go before all ten have a hold, so the marker is tested with every count from
    // ten down to one.
    std::latch all_held(COUNT);
    std::atomic<int> turn{0};
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < COUNT; ++i) {
        // `i` is captured by value because the loop goes on changing it. The rest is shared by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            {
                BusyHold busy;
                all_held.arrive_and_wait();
                while (turn.load() != i) std::this_thread::yield();
                // Thread i looks while holders i to 9 remain, so the last one checks the marker as
                // its sole holder.
                if (!fs::exists(busy_file())) ++missing;
            }
            // Comes after the inner block has ended, so this thread's hold is already gone when
            // the next one looks.
            ++turn;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(missing.load(), 0);
    EXPECT_FALSE(fs::exists(busy_file()));
}

TEST_F(McpToolsTest, TenCallsAtOnceOnOneServerAllAnswer) {
    quintavel::testing::write_file(dir / "a.png", "x");
    // Each call checks the marker while it runs; the first eight (the server's thread count) wait
    // until all eight have started, so calls do overlap.
    constexpr int OVERLAP = 8;
    // The server must run at least this many calls at once. With seven threads the eighth arrival
    // would never come and the test would hang.
    std::latch started(OVERLAP);
    std::atomic<int> arrived{0};
    std::atomic<int> missing{0};
    McpTools tools = mcp_tools();
    // Copied before the member is replaced, so that the wrapper calls the real function and not
    // itself.
    auto real = tools.call;
    tools.call = [&](const std::string& name, const McpJson& arguments, bool open_editor,
                     const McpCallControl& control) {
        BusyHold busy;
        // The increment gives every call its own number: 1 to 8 wait for one another, 9 and 10 go
        // straight on.
        if (++arrived <= OVERLAP) started.arrive_and_wait();
        if (!fs::exists(busy_file())) ++missing;
        return real(name, arguments, open_editor, control);
    };
    // One message per line: the handshake, a notification without an id, which gets no answer, and
    // then ten calls with ids 1 to 10.
    std::string script =
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
        "\n"
        R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
        "\n";
    for (int i = 1; i <= 10; ++i)
        script += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
                  R"(,"method":"tools/call","params":{"name":"list_operations","arguments":{"files":[")" +
                  (dir / "a.png").string() + R"("]}}})" + "\n";
    std::istringstream in(script);
    std::ostringstream out;
    std::ostringstream err;
    // Returns once the input has ended and the calls are answered, so `out` can be read without
    // waiting.
    EXPECT_EQ(serve_mcp(McpServer{}, in, out, err, tools), 0);
    int answered = 0;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        McpJson answer = McpJson::parse(line);
        // Skips the answer to the handshake. The others are counted and not matched to an expected
        // order, since overlapping calls may finish in any order.
        if (answer["id"] == 0) continue;
        ++answered;
        EXPECT_EQ(answer["result"]["isError"], false) << line;
        EXPECT_EQ(answer["result"]["structuredContent"]["files"], 1) << line;
    }
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(missing.load(), 0);
    EXPECT_FALSE(fs::exists(busy_file()));
}

const std::string SUBTITLES = "1\n00:00:01,000 --> 00:00:02,000\nHello\n";

// One input of a file-making tool under its call's cancel flag: not started once the flag is
// set, its result removed when the flag was set while it ran, else kept with the file counted.
TEST_F(McpToolsTest, EachInputHonoursTheCallsCancelFlag) {
    struct Case {
        const char* name;
        bool set_before;
        bool set_during;
        bool kept;
    };
    const Case cases[] = {{"not cancelled", false, false, true},
                          {"cancelled before", true, false, false},
                          {"cancelled while it ran", false, true, false}};
    // Left empty, because the lambda below does the work in place of a converter.
    const tools::Converters converters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        std::vector<std::pair<double, double>> reports;
        McpCallControl control;
        control.progress = [&](double done, double total) { reports.emplace_back(done, total); };
        const ToolSetting setting{converters, desktop::Output{}, control};
        // Set after `setting` was built from `control`, and run_input still has to see it.
        if (c.set_before) control.cancel.cancel();
        bool ran = false;
        // The 1 and 3 mean one file done before this one, out of three. Progress of 0.5 within the
        // file is therefore reported as 1.5 of 3, and its end as 2 of 3.
        auto made = run_input(setting, 1, 3, folder, [&](const platform::ProgressFn& progress) -> std::expected<engine::MadeFile, std::string> {
            ran = true;
            progress(0.5f);
            quintavel::testing::write_file(folder / "made.txt", "x");
            // The work still returns a good result after this, so it is run_input that has to
            // notice the flag and delete the file.
            if (c.set_during) control.cancel.cancel();
            return engine::MadeFile{folder / "made.txt", {}};
        });
        EXPECT_EQ(ran, !c.set_before);
        EXPECT_EQ(made.has_value(), c.kept);
        if (!made) {
            EXPECT_EQ(made.error(), "cancelled");
        }
        // Covers both ways of having no file: never written when the flag was set before, written
        // and removed when it was set during the run.
        EXPECT_EQ(fs::exists(folder / "made.txt"), c.kept);
        using Reports = std::vector<std::pair<double, double>>;
        if (c.kept) {
            // 1.5 and 2.0 have exact binary values, so comparing doubles with == is sound here.
            EXPECT_EQ(reports, (Reports{{1.5, 3.0}, {2.0, 3.0}}));
        }
        if (c.set_before) {
            EXPECT_EQ(reports, Reports{});
        }
    }
}

TEST_F(McpToolsTest, ACancelledCallMakesNothingAndSaysSo) {
    fs::create_directories(dir / "docs");
    quintavel::testing::write_file(dir / "docs" / "a.srt", SUBTITLES);
    // Made without a cancel flag, so that the `extract` case below has a real archive to refuse.
    auto zipped = call_tool("zip", ToolJson{{"files", {(dir / "docs").string()}}}, false);
    ASSERT_TRUE(zipped.has_value()) << zipped.error();
    const std::string archive = (*zipped)["outputs"][0].get<std::string>();
    const std::string subtitles = (dir / "docs" / "a.srt").string();

    McpCallControl cancelled;
    cancelled.cancel.cancel();
    struct Case {
        std::string tool;
        ToolJson arguments;
        std::string error;
    };
    // The subtitle file is no picture, yet the image operations answer "cancelled", so the flag is
    // looked at before the input is read. `zip` gives the bare word because it makes one result
    // from all its files and has no failure per file to list.
    const Case cases[] = {
        {"convert", {{"files", {subtitles}}, {"to", "vtt"}}, "`convert` made nothing. " + subtitles + ": cancelled"},
        {"run_operation", {{"operation", "tool.rotate_cw"}, {"files", {subtitles}}},
         "`tool.rotate_cw` made nothing. " + subtitles + ": cancelled"},
        {"zip", {{"files", {(dir / "docs").string()}}}, "cancelled"},
        {"extract", {{"files", {archive}}}, "`extract` made nothing. " + archive + ": cancelled"},
        {"image_resize", {{"files", {subtitles}}, {"percent", 50}}, "`image_resize` made nothing. " + subtitles + ": cancelled"},
    };
    // Taken after the archive was made, so docs.zip belongs to the expected names and anything a
    // cancelled call left behind would stand out.
    const auto before = quintavel::testing::names_in(dir.path());
    const auto docs_before = quintavel::testing::names_in(dir / "docs");
    for (const Case& c : cases) {
        auto outcome = call_tool(c.tool, c.arguments, false, cancelled);
        ASSERT_FALSE(outcome.has_value()) << c.tool;
        EXPECT_EQ(outcome.error(), c.error);
    }
    EXPECT_EQ(quintavel::testing::names_in(dir.path()), before);
    EXPECT_EQ(quintavel::testing::names_in(dir / "docs"), docs_before);
}

TEST_F(McpToolsTest, ACallReportsTheFilesItHasDone) {
    std::vector<std::string> files;
    for (const char* name : {"a.srt", "b.srt"}) {
        quintavel::testing::write_file(dir / name, SUBTITLES);
        files.push_back((dir / name).string());
    }
    std::vector<std::pair<double, double>> reports;
    McpCallControl control;
    control.progress = [&](double done, double total) { reports.emplace_back(done, total); };
    auto outcome = call_tool("convert", ToolJson{{"files", files}, {"to", "vtt"}}, false, control);
    ASSERT_TRUE(outcome.has_value()) << outcome.error();
    EXPECT_EQ((*outcome)["outputs"].size(), 2u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(2.0, 2.0));
    // The end of the first file must be reported as exactly 1 of 2. Reports with fractions in
    // between are allowed.
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(1.0, 2.0)), reports.end());
    // Progress may repeat a value but must not fall back, for instance when the second file
    // starts.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].first, reports[i - 1].first);
}

}  // namespace
}  // namespace quintavel::cli
