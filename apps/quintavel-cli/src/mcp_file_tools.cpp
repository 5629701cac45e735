// The fixed tools of `quintavel-cli mcp`: list_operations, inspect, convert, run_operation, zip
// and extract.
#include <cctype>
#include <utility>

#include "quintavel/engine/catalogue.hpp"

#include "mcp_tools.hpp"
#include "ops_views.hpp"
#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/ascii.hpp"
#include "planning.hpp"
#include "report.hpp"
#include "reports.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

// Runs one planned operation on one file. `run_input` gets the file's position in the whole list
// and calls the lambda with the progress function that `plan_job` then feeds; the call's cancel
// flag goes along too. Of a failed job only the message is kept, since a tool report holds plain
// texts.
std::expected<engine::MadeFile, std::string> run_operation_on_file(const ToolSetting& setting,
                                                                const engine::Operation& row, const fs::path& input,
                                                                const fs::path& folder, std::size_t index,
                                                                std::size_t count) {
    return run_input(setting, index, count, folder,
                     [&](const platform::ProgressFn& progress) -> std::expected<engine::MadeFile, std::string> {
                         auto made = plan_job(row, input, folder, setting.converters, setting.control.cancel, progress);
                         if (!made) return std::unexpected(made.error().message);
                         return std::move(*made);
                     });
}

}  // namespace

// Maps a catalogue row to the tool that performs it, going by the row's command-line form. The
// second member is the value for the argument "to" and is filled only for `convert`; with other
// tools it stays empty.
OperationTool tool_for_operation(const engine::Operation& row) {
    const CommandForm form = operation_command_line(row);
    switch (form.kind) {
        case CommandForm::Kind::Job: {
            const engine::JobSpec* job = row.kind.job();
            // A job counts as a plain conversion only when it adds no name suffix and has a fixed
            // extension, because `convert` is told nothing but the target extension. Other jobs
            // must be named by their id through `run_operation`.
            if (row.ring == engine::Ring::Convert && job != nullptr && job->suffix.empty() && job->extension)
                return {"convert", std::string(*job->extension)};
            return {"run_operation", std::nullopt};
        }
        case CommandForm::Kind::Compress: return {"compress", std::nullopt};
        case CommandForm::Kind::Strip: return {"strip_metadata", std::nullopt};
        case CommandForm::Kind::Merge: return {"pdf_merge", std::nullopt};
        case CommandForm::Kind::Edit: {
            // An editing tool is named after its command words with blanks turned into
            // underscores, so the words "a b" give the tool "a_b".
            std::string tool(form.words);
            for (char& c : tool)
                if (c == ' ') c = '_';
            return {tool, std::nullopt};
        }
        case CommandForm::Kind::Zip: return {"zip", std::nullopt};
        case CommandForm::Kind::Extract: return {"extract", std::nullopt};
        case CommandForm::Kind::AppOnly:
        case CommandForm::Kind::NotOffered: return {"open_editor", std::nullopt};
    }
    // Reached only if `kind` holds none of the listed values; every case above returns.
    return {"open_editor", std::nullopt};
}

// Builds a short list from the view made by `operations_for_files`: each entry keeps the id and
// gains the tool to call. A view without an "operations" array gives an empty list, not a failure.
ToolOutcome list_operations_tool(const ToolJson& arguments, const ToolSetting& setting) {
    auto files = files_argument(arguments, false);
    if (!files) return std::unexpected(files.error());
    const ToolJson view = operations_for_files(*files, setting.converters);
    ToolJson entries = ToolJson::array();
    if (auto operations = view.find("operations"); operations != view.end() && operations->is_array()) {
        for (const ToolJson& item : *operations) {
            auto id = item.find("id");
            // An entry needs a text id that the catalogue knows, because the tool is worked out
            // from the catalogue row. Entries without one are left out silently.
            if (id == item.end() || !id->is_string()) continue;
            const engine::Operation* row = engine::find_operation(id->get<std::string>());
            if (row == nullptr) continue;
            OperationTool tool = tool_for_operation(*row);
            ToolJson entry{{"id", *id}, {"tool", tool.tool}};
            auto name = item.find("name");
            // "name" is present in each entry, as null when the view has no text for it, so
            // clients can rely on the member.
            entry["name"] = (name != item.end() && name->is_string()) ? *name : ToolJson(nullptr);
            if (tool.to) entry["to"] = *tool.to;
            if (auto accepts = item.find("accepts"); accepts != item.end()) entry["accepts"] = *accepts;
            // Written only when the view says false; an entry without "available" has not been
            // marked as unavailable.
            if (auto available = item.find("available"); available != item.end() && *available == false)
                entry["available"] = false;
            entries.push_back(std::move(entry));
        }
    }
    return ToolJson{{"files", files->size()}, {"operations", std::move(entries)}};
}

// Returns one "files" array holding what `gather_facts` reports. It makes no result files, so it
// needs neither an output folder nor a `ToolReport`.
ToolOutcome inspect_tool(const ToolJson& arguments, const ToolSetting& setting) {
    auto files = files_argument(arguments, true);
    if (!files) return std::unexpected(files.error());
    ToolJson list = ToolJson::array();
    for (ToolJson& entry : gather_facts(*files, setting.converters)) list.push_back(std::move(entry));
    return ToolJson{{"files", std::move(list)}};
}

// Bad arguments end the call before any file is touched. After that each file stands alone: a
// failure is recorded in the report and the loop goes on, so one bad file doesn't cost the others
// their results.
ToolOutcome convert_tool(const ToolJson& arguments, const ToolSetting& setting) {
    auto to = text_argument(arguments, "to");
    if (!to) return std::unexpected(to.error());
    std::string target = *to;
    // Drops leading dots, so ".png" and "png" mean the same. A text of dots alone has no other
    // character to find, and the whole of it is erased: "..." becomes an empty target.
    target.erase(0, target.find_first_not_of('.') == std::string::npos ? target.size() : target.find_first_not_of('.'));
    // Lowercased after the dots are gone, so ".PNG" arrives at the target check as "png".
    target = platform::ascii_lowercase(target);
    auto files = files_argument(arguments, true);
    if (!files) return std::unexpected(files.error());
    auto output_dir = output_dir_argument(arguments);
    if (!output_dir) return std::unexpected(output_dir.error());

    ToolReport report{"convert"};
    for (std::size_t i = 0; i < files->size(); ++i) {
        const fs::path& file = (*files)[i];
        // Looked up per file, because the same target can need a different catalogue row for each
        // input, or have none.
        auto row = check_convert_target(file, target, setting.converters);
        if (!row) {
            report.fail(file, row.error().message);
            continue;
        }
        // Asked for after the target check, so a file that can't be converted is reported with
        // that reason and not with a folder problem.
        auto folder = result_folder(setting, *output_dir, file);
        if (!folder) {
            report.fail(file, folder.error());
            continue;
        }
        // `i` counts skipped files as well: if the first of three files fails its check, the
        // second still runs as index 1 of 3, which keeps the position true to the whole list.
        auto made = run_operation_on_file(setting, **row, file, *folder, i, files->size());
        if (!made) {
            report.fail(file, made.error());
            continue;
        }
        report.made(made->path, made->warnings);
    }
    return report.finish();
}

// Runs a catalogue operation by id on each file, with the same per-file failure handling as
// `convert_tool`. The row is the same for all files, so it is settled once before the loop.
ToolOutcome run_operation_tool(const ToolJson& arguments, const ToolSetting& setting) {
    auto id = text_argument(arguments, "operation");
    if (!id) return std::unexpected(id.error());
    const engine::Operation* row = engine::find_operation(*id);
    if (row == nullptr) return std::unexpected("no operation `" + *id + "`; call list_operations");
    // Only rows of the job form can go through `plan_job` here. For the others the refusal names
    // the right tool, taken from `tool_for_operation`, so the client can correct its call.
    if (operation_command_line(*row).kind != CommandForm::Kind::Job)
        return std::unexpected("`" + *id + "` has its own tool: call `" + tool_for_operation(*row).tool + "`");
    auto files = files_argument(arguments, true);
    if (!files) return std::unexpected(files.error());
    auto output_dir = output_dir_argument(arguments);
    if (!output_dir) return std::unexpected(output_dir.error());

    // The report carries the operation's id, not "run_operation", so the answer says which
    // operation ran.
    ToolReport report{*id};
    for (std::size_t i = 0; i < files->size(); ++i) {
        const fs::path& file = (*files)[i];
        auto folder = result_folder(setting, *output_dir, file);
        if (!folder) {
            report.fail(file, folder.error());
            continue;
        }
        auto made = run_operation_on_file(setting, *row, file, *folder, i, files->size());
        if (!made) {
            report.fail(file, made.error());
            continue;
        }
        report.made(made->path, made->warnings);
    }
    return report.finish();
}

// All the paths go into a single archive, so there is one outcome: a failure ends the call with an
// error instead of being noted per file as in `extract_tool`.
ToolOutcome zip_tool(const ToolJson& arguments, const ToolSetting& setting) {
    auto files = files_argument(arguments, true);
    if (!files) return std::unexpected(files.error());
    auto output_dir = output_dir_argument(arguments);
    if (!output_dir) return std::unexpected(output_dir.error());
    // One archive of every path, in the folder of the first one (or `output_dir`).
    auto folder = result_folder(setting, *output_dir, files->front());
    if (!folder) return std::unexpected(folder.error());
    // Declared outside the lambda because `zip_files` is handed its address. The lambda copies it
    // into the result only after the archive is made, so warnings of a failed run are dropped.
    std::vector<std::string> warnings;
    // The archive counts as one piece of work, index 0 of 1, however many files go into it. The
    // progress function is left unused.
    auto made = run_input(setting, 0, 1, *folder,
                          [&](const platform::ProgressFn&) -> std::expected<engine::MadeFile, std::string> {
                              auto zipped = archive::zip_files(*files, *folder, {&setting.control.cancel, &warnings});
                              if (!zipped) return std::unexpected(platform::core_error_text(zipped.error()));
                              return engine::MadeFile{std::move(*zipped), warnings};
                          });
    if (!made) return std::unexpected(made.error());
    // The answer is put together by hand, with the single archive as the only element of
    // "outputs".
    ToolJson answer{{"tool", "zip"}, {"outputs", ToolJson::array({made->path.string()})}};
    if (!made->warnings.empty()) {
        // A throwaway report, used only to give the warnings the same form as in the other tools'
        // answers. Without warnings the member is left out.
        ToolReport report{"zip"};
        report.made(made->path, made->warnings);
        answer["warnings"] = report.warnings;
    }
    return answer;
}

// Each archive is unpacked on its own and gives one entry in the report. A failed one is recorded
// and the rest still run.
ToolOutcome extract_tool(const ToolJson& arguments, const ToolSetting& setting) {
    auto files = files_argument(arguments, true);
    if (!files) return std::unexpected(files.error());
    auto output_dir = output_dir_argument(arguments);
    if (!output_dir) return std::unexpected(output_dir.error());
    ToolReport report{"extract"};
    for (std::size_t i = 0; i < files->size(); ++i) {
        const fs::path& file = (*files)[i];
        auto folder = result_folder(setting, *output_dir, file);
        if (!folder) {
            report.fail(file, folder.error());
            continue;
        }
        auto made = run_input(setting, i, files->size(), *folder,
                              [&](const platform::ProgressFn&) -> std::expected<engine::MadeFile, std::string> {
                                  // Fresh for every archive, so the warnings of one can't turn up
                                  // under the next.
                                  std::vector<std::string> warnings;
                                  auto extracted =
                                      archive::extract_archive(file, *folder, {&setting.control.cancel, &warnings});
                                  if (!extracted) return std::unexpected(platform::core_error_text(extracted.error()));
                                  return engine::MadeFile{std::move(*extracted), std::move(warnings)};
                              });
        if (!made) {
            report.fail(file, made.error());
            continue;
        }
        report.made(made->path, made->warnings);
    }
    return report.finish();
}

}  // namespace quintavel::cli
