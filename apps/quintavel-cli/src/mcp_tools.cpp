// The tool list and the tool calls of `quintavel-cli mcp`, with the argument readers, the report
// of the file-making tools, the edit tools and the busy marker.
#include "mcp_tools.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <utility>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/ops/compress_target.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/edit_json.hpp"
#include "quintavel/ops/edit_schema.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/fonts.hpp"
#include "quintavel/platform/locks.hpp"

#include "batch_interrupt.hpp"
#include "report.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------------------------

ToolJson files_property() {
    // A fresh object on each call, since every tool that takes files moves its own copy into its
    // schema. The text asks for absolute paths because files_argument refuses anything that does
    // not start with a slash.
    return ToolJson{{"type", "array"}, {"items", {{"type", "string"}}}, {"description", "Absolute paths."}};
}
// Optional in every schema that carries it: no tool lists it as required, and output_dir_argument
// reads a missing value as none, after which result_folder falls back on the settings.
ToolJson output_dir_property() {
    return ToolJson{{"type", "string"},
                    {"description", "Absolute folder for the results; default: the user's setting."}};
}
ToolJson text_property(std::string_view description) {
    return ToolJson{{"type", "string"}, {"description", description}};
}

// An empty `required` stays in the schema as an empty list, which is how list_operations says that
// its files may be left out.
ToolJson tool_input_schema(ToolJson properties, std::vector<std::string> required) {
    return ToolJson{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

// Builds one entry of the tool list. `read_only` also serves as the idempotent hint: a tool that
// only looks can be repeated freely, while a file-making tool is announced as neither.
McpJson make_tool(std::string_view name, std::string_view title, std::string_view description, ToolJson schema,
                  bool read_only) {
    McpJson tool;
    tool["name"] = name;
    tool["title"] = title;
    tool["description"] = description;
    // Every schema passes through simplify_schema here, the handwritten ones as well as those of
    // the edits. The dump and parse carry the value over from ToolJson to McpJson as text.
    tool["inputSchema"] = McpJson::parse(simplify_schema(std::move(schema)).dump());
    tool["annotations"] = McpJson{{"title", title},
                                  {"readOnlyHint", read_only},
                                  {"destructiveHint", false},
                                  {"idempotentHint", read_only},
                                  {"openWorldHint", false}};
    return tool;
}

// Turns an edit's own parameter schema into that of a tool by adding the file arguments to it.
// Gives nothing when the edit has no schema, and list_tools then leaves the row out.
std::optional<McpJson> edit_tool(const ops::EditCatalogueEntry& row) {
    auto schema = ops::edit_params_schema(row.name);
    if (!schema) return std::nullopt;
    // Indexing a missing `description` inserts a null rather than failing, so the label is used
    // instead. That null goes away again with the erase of `description` below.
    std::string text = (*schema)["description"].is_string() ? (*schema)["description"].get<std::string>()
                                                             : std::string(row.label);
    std::string kinds;
    for (platform::FileKind kind : row.accepts) {
        if (!kinds.empty()) kinds += ", ";
        kinds += platform::file_kind_name(kind);
    }
    std::string description = text + " Takes " + kinds + " files.";
    if (row.joins_files) description += " One result from all the files, in the order given.";
    if (row.needs) description += " Needs " + std::string(platform::tool_display_name(*row.needs)) + ".";
    // These describe the schema as a document of its own. The tool entry has its own title and
    // description, so the erase has to come after `text` has been read.
    schema->erase("$schema");
    schema->erase("title");
    schema->erase("description");
    ToolJson& properties = (*schema)["properties"];
    // An edit without parameters may have no properties object; the indexing above then left a
    // null, which is replaced before the two file arguments go in.
    if (!properties.is_object()) properties = ToolJson::object();
    // Written last, so these two win over a parameter of the same name. The required list is then
    // replaced by `files` alone: whether the edit's own parameters suffice is decided by
    // edit_from_json when the tool is called.
    properties["files"] = files_property();
    properties["output_dir"] = output_dir_property();
    (*schema)["required"] = ToolJson::array({"files"});
    return make_tool(row.name, row.label, description, std::move(*schema), false);
}

}  // namespace

// Rewrites a schema into plainer terms, children before parents, and returns it. Scalars come back
// unchanged and arrays are simplified item by item, so lists of alternatives are covered too.
ToolJson simplify_schema(ToolJson schema) {
    if (schema.is_array()) {
        for (ToolJson& item : schema) item = simplify_schema(std::move(item));
        return schema;
    }
    if (!schema.is_object()) return schema;
    auto format = schema.find("format");
    // Only a text value is the schema keyword. Inside a `properties` object, a parameter that
    // happens to be called `format` has an object as its value and must survive.
    if (format != schema.end() && format->is_string()) schema.erase(format);
    // Runs before the comparison below, so entries that differed only in their `format` count as
    // equal by then.
    for (auto& [key, value] : schema.items()) value = simplify_schema(std::move(value));
    auto prefix = schema.find("prefixItems");
    // A list of positions that all have the same schema says no more than a single `items` schema.
    // For example, two entries of {"type": "number"} become one `items` of {"type": "number"}.
    // Lists with differing entries, and empty ones, are left as they are; length limits beside
    // them are not touched.
    if (prefix != schema.end() && prefix->is_array() && !prefix->empty()) {
        bool all_equal = true;
        for (const ToolJson& item : *prefix) all_equal = all_equal && item == prefix->front();
        if (all_equal) {
            // Copied out first, because erasing `prefixItems` destroys the element it is taken
            // from. An `items` already present is overwritten.
            ToolJson first = prefix->front();
            schema.erase(prefix);
            schema["items"] = std::move(first);
        }
    }
    return schema;
}

// The names pushed here have to match those call_tool accepts, and `open_editor` must have the
// same value in both, or the client is offered a tool that the call then denies.
McpJson list_tools(bool open_editor) {
    McpJson tools = McpJson::array();
    tools.push_back(make_tool(
        "list_operations", "List operations",
        "What Quintavel can do with all of the given files together, each with the tool that does it (and the "
        "extension for `convert`). Without files, every operation and the kinds of file it takes.",
        tool_input_schema({{"files", files_property()}}, {}), true));
    tools.push_back(make_tool(
        "inspect", "Inspect files",
        "What is known about each file without changing it: kind, size in bytes, a PDF's page count and page sizes "
        "in points, a picture's or video's width and height in pixels, a video's or sound's length in seconds, and "
        "its metadata fields by the names `metadata` takes.",
        tool_input_schema({{"files", files_property()}}, {"files"}), true));
    tools.push_back(make_tool(
        "convert", "Convert",
        "Convert each file to another format by its extension: png, jpg, webp, avif, mp4, webm, gif, mp3, wav, pdf, "
        "docx, xlsx, srt... `list_operations` says which a file can go to. Returns the paths of the new files.",
        tool_input_schema({{"files", files_property()},
                           {"to", text_property("The extension to convert to, e.g. `jpg`.")},
                           {"output_dir", output_dir_property()}},
                          {"files", "to"}),
        false));
    tools.push_back(make_tool(
        "run_operation", "Run operation",
        "Run an operation of `list_operations` by its id, for those without a tool of their own: `tool.rotate_cw`, "
        "`tool.denoise`, `tool.pdf_grayscale`, `tool.split_pdf`, the conversions.",
        tool_input_schema({{"operation", text_property("The operation id, e.g. `tool.rotate_cw`.")},
                           {"files", files_property()},
                           {"output_dir", output_dir_property()}},
                          {"operation", "files"}),
        false));
    // One tool per catalogue row, in catalogue order, so a new row with a schema appears in the
    // list without a change here.
    for (const ops::EditCatalogueEntry& row : ops::EDIT_CATALOGUE)
        if (auto tool = edit_tool(row)) tools.push_back(std::move(*tool));
    tools.push_back(make_tool("zip", "Zip", "Pack files and folders into one ZIP, named after the first.",
                              tool_input_schema({{"files", files_property()}, {"output_dir", output_dir_property()}},
                                                {"files"}),
                              false));
    tools.push_back(make_tool("extract", "Extract", "Unpack ZIP, TAR or TAR.GZ archives, each into a new folder.",
                              tool_input_schema({{"files", files_property()}, {"output_dir", output_dir_property()}},
                                                {"files"}),
                              false));
    if (open_editor)
        tools.push_back(make_tool(
            "open_editor", "Open editor",
            "Open one of the Quintavel app's editor windows on the user's screen, for them to finish by hand. "
            "Returns as soon as the window is open.",
            tool_input_schema({{"tool", text_property("The editor: crop, trim_video, redact, annotate...")},
                               {"files", files_property()}},
                              {"tool"}),
            false));
    return tools;
}

// ---------------------------------------------------------------------------------------------
// Argument readers
// ---------------------------------------------------------------------------------------------

std::expected<std::string, std::string> text_argument(const ToolJson& arguments, std::string_view key) {
    // A value of another type, such as a number, gives the same error as an absent key. An empty
    // text is passed on, so a caller that cannot use one has to test for it.
    if (arguments.is_object()) {
        auto it = arguments.find(std::string(key));
        if (it != arguments.end() && it->is_string()) return it->get<std::string>();
    }
    return std::unexpected("`" + std::string(key) + "` is missing");
}

// Reads `files` all or nothing: the first bad entry fails the whole call, before any work has
// begun. With `required` false, a missing key, a null and an empty list all give an empty vector.
std::expected<std::vector<fs::path>, std::string> files_argument(const ToolJson& arguments, bool required) {
    const std::string none = "pass at least one file in `files`";
    std::vector<fs::path> files;
    auto it = arguments.is_object() ? arguments.find("files") : arguments.end();
    // The object test comes first so that `it` is looked at only when it came from a real lookup,
    // and the end test guards the null test, which dereferences it.
    if (!arguments.is_object() || it == arguments.end() || it->is_null()) {
        if (required) return std::unexpected(none);
        return files;
    }
    if (!it->is_array()) return std::unexpected("`files` is a list of absolute paths");
    std::vector<std::string> texts;
    // Types are checked over the whole list before the first path is looked up on disk.
    for (const ToolJson& item : *it) {
        if (!item.is_string()) return std::unexpected("`files` holds paths as text");
        texts.push_back(item.get<std::string>());
    }
    if (texts.empty()) {
        if (required) return std::unexpected(none);
        return files;
    }
    for (const std::string& text : texts) {
        // The empty test has to precede front(), which is undefined on an empty string. A relative
        // path would be resolved against this process's working folder, which the client need not
        // know.
        if (text.empty() || text.front() != '/')
            return std::unexpected("`" + text + "` is not an absolute path; pass the full path");
        struct stat info {};
        if (::stat(text.c_str(), &info) != 0) return std::unexpected("`" + text + "` does not exist");
        files.emplace_back(text);
    }
    return files;
}

// The two layers tell three cases apart: an error, no folder given (an empty optional) and a
// folder that now exists. A value that is not text, or is empty, counts as not given.
std::expected<std::optional<fs::path>, std::string> output_dir_argument(const ToolJson& arguments) {
    auto it = arguments.is_object() ? arguments.find("output_dir") : arguments.end();
    if (!arguments.is_object() || it == arguments.end() || !it->is_string() || it->get<std::string>().empty())
        return std::optional<fs::path>{};
    std::string text = it->get<std::string>();
    if (text.front() != '/') return std::unexpected("output_dir `" + text + "` is not an absolute path");
    std::error_code ec;
    // Makes missing parents too, and a folder that is already there is no error. The folder is
    // made while the arguments are being read, so it stays even when the tool then makes nothing.
    fs::create_directories(text, ec);
    if (ec) return std::unexpected("cannot make " + text + ": " + ec.message());
    return std::optional<fs::path>(fs::path(text));
}

// Chooses where the result for one input goes: the call's `output_dir` first, which
// output_dir_argument has already made, then what the settings say. The answer can differ between
// inputs, so callers ask again for each file.
std::expected<fs::path, std::string> result_folder(const ToolSetting& setting, const std::optional<fs::path>& output_dir,
                                                   const fs::path& input) {
    if (output_dir) return *output_dir;
    fs::path folder = desktop::output_dir_for(setting.output, input);
    // True only when the settings choose a fixed folder and really name one. In that case the
    // folder may have been removed since, so it is examined below.
    const bool from_settings = setting.output.location == desktop::OutputLocation::Folder && setting.output.folder &&
                               !setting.output.folder->empty();
    if (!from_settings) return folder;  // the input's own folder, which holds the input
    // Checked here, so that the failure names the folder and not the input whose result could
    // not be written into it.
    const std::string named = "the output folder " + folder.string() + " set in the settings";
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // Tested before `ec`, because the lookup of a missing path can set the error code as well, and
    // the plainer message would then never be reached.
    if (status.type() == fs::file_type::not_found) return std::unexpected(named + " does not exist");
    if (ec) return std::unexpected(named + " cannot be used: " + ec.message());
    if (!fs::is_directory(status)) return std::unexpected(named + " is not a folder");
    return folder;
}

// ---------------------------------------------------------------------------------------------
// The report of the file-making tools
// ---------------------------------------------------------------------------------------------

void ToolReport::fail(const fs::path& input, const std::string& error) {
    // Both keys are needed: finish() reads them back as text when it builds its error.
    failed.push_back(ToolJson{{"file", display_path_value(input)}, {"error", error}});
}

// Warnings are filed under the output, not the input, and a result with warnings still counts as
// made.
void ToolReport::made(const fs::path& output, const std::vector<std::string>& made_warnings) {
    for (const std::string& warning : made_warnings)
        warnings.push_back(ToolJson{{"file", display_path_value(output)}, {"warning", warning}});
    outputs.push_back(display_path_value(output));
}

// The call fails only when there is no output at all; otherwise the failures travel inside the
// answer. With three inputs of which one fails, the client gets two `outputs` and one entry in
// `failed`. The optional lists are left out when empty.
ToolOutcome ToolReport::finish() const {
    if (outputs.empty()) {
        std::string list;
        for (const ToolJson& entry : failed) {
            if (!list.empty()) list += "; ";
            list += entry["file"].get<std::string>() + ": " + entry["error"].get<std::string>();
        }
        return std::unexpected("`" + tool + "` made nothing. " + list);
    }
    ToolJson answer{{"tool", tool}, {"outputs", outputs}};
    if (!failed.empty()) answer["failed"] = failed;
    if (!warnings.empty()) answer["warnings"] = warnings;
    if (!over_target.empty()) answer["over_target"] = over_target;
    return answer;
}

// ---------------------------------------------------------------------------------------------
// One input of a file-making tool
// ---------------------------------------------------------------------------------------------

std::expected<engine::MadeFile, std::string> run_input(
    const ToolSetting& setting, std::size_t index, std::size_t count, const fs::path& folder,
    const std::function<std::expected<engine::MadeFile, std::string>(const platform::ProgressFn& progress)>& work) {
    const McpCallControl& control = setting.control;
    // Checked before any work, so once a call is cancelled the remaining inputs of a caller's loop
    // fail here one after the other without being started.
    if (control.cancel.is_cancelled()) return std::unexpected("cancelled");
    const double whole = static_cast<double>(count);
    const double before = static_cast<double>(index);
    // Maps the fraction of this input onto the whole call, counted in inputs: index 1 of 4 at 0.5
    // reports 1.5 of 4. Work that cannot tell its fraction passes none, and nothing is reported.
    const platform::ProgressFn progress = [&control, before, whole](std::optional<float> fraction) {
        if (control.progress && fraction) control.progress(before + static_cast<double>(*fraction), whole);
    };

    // Known to the emergency clean-up while it runs, so that a hard stop removes its temporaries.
    struct Running {
        // Holds a reference, so the folder must outlive the guard. The destructor signs the job
        // off on every way out of the block, an exception included, and copying is ruled out so
        // that this happens once per start.
        const fs::path& folder;
        explicit Running(const fs::path& f) : folder(f) { emergency::job_started(folder); }
        ~Running() { emergency::job_finished(folder); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };
    // Declared outside the block so that the result outlives the guard: the job is signed off
    // before the cancel flag is looked at again. The first value is only a filler, since `work`
    // replaces it.
    std::expected<engine::MadeFile, std::string> made = std::unexpected(std::string("cancelled"));
    {
        const Running running(folder);
        made = work(progress);
    }
    if (control.cancel.is_cancelled()) {
        // Finished while the call was being cancelled: nobody will hear of it.
        if (made) {
            const std::array<fs::path, 1> doomed{made->path};
            platform::remove_paths_quietly(doomed);
        }
        return std::unexpected("cancelled");
    }
    // Also sent when the work failed, because the input is over either way. The last input thus
    // brings the count to its end: index 3 of 4 reports 4 of 4.
    if (control.progress) control.progress(before + 1.0, whole);
    return made;
}

// ---------------------------------------------------------------------------------------------
// Edit tools
// ---------------------------------------------------------------------------------------------

namespace {

// Runs one catalogue edit, either once over all the files or once for each. Bad arguments fail the
// call as a whole, whereas in the file-by-file case later failures are gathered in a ToolReport
// and the other files still go on.
ToolOutcome edit_tool_call(const ops::EditCatalogueEntry& row, const ToolJson& arguments, const ToolSetting& setting) {
    auto files = files_argument(arguments, true);
    if (!files) return std::unexpected(files.error());
    // Read after `files`, so that a call with bad paths does not leave a new folder behind.
    auto output_dir = output_dir_argument(arguments);
    if (!output_dir) return std::unexpected(output_dir.error());
    const std::string name(row.name);

    nlohmann::json params = arguments.is_object() ? arguments : ToolJson::object();
    // The two file arguments belong to the tool and not to the edit, so they are taken out before
    // the rest is read as its parameters. Setting `edit` afterwards overrides whatever the client
    // sent under that key: the tool's name decides which edit runs.
    params.erase("files");
    params.erase("output_dir");
    params["edit"] = name;
    auto edit = ops::edit_from_json(std::move(params));
    if (!edit) return std::unexpected("`" + name + "`: the parameters do not fit: " + edit.error());

    // Fonts for annotation text; every other edit draws no text.
    const ops::EditEnv env{setting.converters, std::holds_alternative<ops::ImageAnnotate>(*edit)
                                                   ? platform::annotation_fonts()
                                                   : std::vector<platform::FontFace>{}};
    // Shared by both ways of running: `inputs` is every file or just one, while `index` and
    // `count` only place its progress within the call. It captures by reference and is used only
    // inside this function.
    auto run = [&](std::span<const fs::path> inputs, const fs::path& folder, std::size_t index,
                   std::size_t count) -> std::expected<engine::MadeFile, std::string> {
        return run_input(setting, index, count, folder,
                         [&](const platform::ProgressFn& progress) -> std::expected<engine::MadeFile, std::string> {
                             std::vector<std::string> warnings;
                             auto made =
                                 ops::run_edit(*edit, inputs, folder, env, setting.control.cancel, progress, &warnings);
                             if (!made) return std::unexpected(ops::edit_error_text(made.error()));
                             // The first path stands for the result, so a successful run_edit has
                             // to hold at least one.
                             return engine::MadeFile{made->front(), std::move(warnings)};
                         });
    };

    // Joining yields a single result: the first file decides the folder, and progress runs as step
    // 0 of 1 however many files there are. With no other result to save, a failure fails the call
    // directly.
    if (row.joins_files) {
        auto folder = result_folder(setting, *output_dir, files->front());
        if (!folder) return std::unexpected("`" + name + "` made nothing. " + folder.error());
        auto made = run(*files, *folder, 0, 1);
        if (!made) return std::unexpected("`" + name + "` made nothing. " + made.error());
        return ToolJson{{"tool", name}, {"outputs", ToolJson::array({display_path_value(made->path)})}};
    }
    ToolReport report{name};
    for (std::size_t i = 0; i < files->size(); ++i) {
        const fs::path& file = (*files)[i];
        auto folder = result_folder(setting, *output_dir, file);
        // Noted against this file only, as the next one may lie in another folder and so get a
        // usable one.
        if (!folder) {
            report.fail(file, folder.error());
            continue;
        }
        // The span points at the element inside `files`, so it needs no copy and stays valid for
        // the whole run.
        auto made = run(std::span(&file, 1), *folder, i, files->size());
        if (!made) {
            report.fail(file, made.error());
            continue;
        }
        // Extra information on a result that was made, not a failure: the same path is listed
        // under `outputs` as well.
        if (auto over = ops::compress_over_target(*edit, file, made->path))
            report.over_target.push_back(ToolJson{{"output", display_path_value(made->path)},
                                                  {"bytes", over->bytes},
                                                  {"target_bytes", over->target_bytes}});
        report.made(made->path, made->warnings);
    }
    return report.finish();
}

// The output table of settings.toml; the defaults when there is no home folder or the file is
// missing, unreadable or invalid.
desktop::Output output_settings() {
    auto path = platform::settings_path();
    if (!path) return {};
    auto settings = desktop::load_settings(*path);
    if (!settings) return {};
    return settings->output;
}

// Shared by every BusyHold in the process: the mutex guards both the count and the lock, and the
// lock is held exactly while the count is above zero.
std::mutex busy_mutex;
std::size_t busy_count = 0;
platform::NamedLock busy_lock;

}  // namespace

BusyHold::BusyHold() {
    std::lock_guard guard(busy_mutex);
    // Only the step from 0 to 1 takes the marker. Two overlapping calls count 1, 2, 1, 0, so the
    // first takes it and whichever ends last releases it.
    if (busy_count++ == 0) busy_lock = platform::mark_busy();
}

BusyHold::~BusyHold() {
    std::lock_guard guard(busy_mutex);
    // Released with the mutex still held, so that a call starting at this moment cannot take the
    // marker between the count reaching zero and the release.
    if (--busy_count == 0) platform::release_lock(busy_lock);
}

ToolOutcome call_tool(const std::string& name, const ToolJson& arguments, bool open_editor,
                      const McpCallControl& control) {
    // Declared first so that it is destroyed last: the marker covers the whole call, whichever
    // return ends it.
    BusyHold busy;
    const ops::EditCatalogueEntry* row = ops::find_catalogue_entry(name);
    static constexpr std::array<std::string_view, 6> FIXED = {"list_operations", "inspect", "convert",
                                                              "run_operation",   "zip",     "extract"};
    bool fixed = false;
    for (std::string_view tool : FIXED) fixed = fixed || tool == name;
    bool editor = open_editor && name == "open_editor";
    // Settled before the converters and settings are looked up, so an unknown name costs neither.
    // With `open_editor` off, that name gets this answer too, unless the catalogue has it.
    if (!row && !fixed && !editor) return std::unexpected("no tool `" + name + "`");

    const tools::Converters converters = discover_converters();
    const ToolSetting setting{converters, output_settings(), control};

    // The fixed names are tried before the catalogue, so they would win over an edit of the same
    // name. Each name in FIXED needs its line here, since anything that falls through ends at the
    // dereference of `row`.
    if (name == "list_operations") return list_operations_tool(arguments, setting);
    if (name == "inspect") return inspect_tool(arguments, setting);
    if (name == "convert") return convert_tool(arguments, setting);
    if (name == "run_operation") return run_operation_tool(arguments, setting);
    if (name == "zip") return zip_tool(arguments, setting);
    if (name == "extract") return extract_tool(arguments, setting);
    if (editor) {
        auto tool = text_argument(arguments, "tool");
        if (!tool) return std::unexpected(tool.error());
        // The files may be left out here: an editor can be asked for without any.
        auto files = files_argument(arguments, false);
        if (!files) return std::unexpected(files.error());
        return open_editor_tool(*tool, *files);
    }
    // `row` cannot be null at this point: the check above let the name pass as fixed, editor or
    // catalogue entry, and the first two have already returned.
    return edit_tool_call(*row, arguments, setting);
}

}  // namespace quintavel::cli
