// `inspect`, `tools` and `notices`.
#include "reports.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/tools.hpp"

#include "batch_console.hpp"
#include "expand.hpp"
#include "json_out.hpp"
#include "report.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The lines, each ended by a line feed.
std::string lines_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// The answer as JSON, or as the text the function makes of it.
void print_report(bool as_json, const json& answer, std::string (*as_text)(const json&), std::ostream& out) {
    // Both forms are made from the same JSON answer, so the text cannot show a fact that the JSON
    // lacks.
    if (as_json) {
        print_json(out, answer);
        return;
    }
    write_text(out, as_text(answer));
}


constexpr std::string_view BUILTIN_TEXT =
    "pictures, documents, spreadsheets, Word, Excel and PowerPoint files to PDF, subtitles, PDF merge and split, "
    "archives";
constexpr std::size_t NAME_WIDTH = 12;
constexpr std::string_view NOTICE_RULE_CHAR = "=";
constexpr std::size_t NOTICE_RULE_WIDTH = 80;

std::string padded(std::string_view name) {
    std::string text(name);
    // "FFmpeg" (6 characters) gets 6 spaces. A name of 12 or more is kept whole, so callers add
    // their own space after it.
    if (text.size() < NAME_WIDTH) text.append(NAME_WIDTH - text.size(), ' ');
    return text;
}

// A key that is missing and a value that is not a string are treated alike: both give the
// fallback.
std::string text_or(const json& object, std::string_view key, std::string_view fallback) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::string(fallback);
    return it->get<std::string>();
}

std::string fixed_two(double value) {
    char buffer[64];
    // The size bound cuts an extremely large number short instead of overrunning the buffer. An
    // ordinary value such as 3.5 gives "3.50".
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

struct ToolRow {
    std::string_view name;
    std::string_view used_for;
    // A reference into the caller's Converters, so a row must not outlive them.
    const std::optional<fs::path>& path;
};

// The first copy of a licence file that reads as UTF-8 text: tools/NAME beside the program,
// then ../Resources/NAME.
std::optional<std::string> licence_file_text(const fs::path& folder, std::string_view name) {
    for (const fs::path& place : {folder / "tools" / name, folder / ".." / "Resources" / name}) {
        std::ifstream in(place, std::ios::binary);
        if (!in) continue;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A copy that fails while being read or is not UTF-8 does not end the search; the next
        // place is tried.
        if (in.bad() || !platform::is_valid_utf8(text)) continue;
        return text;
    }
    return std::nullopt;
}

}  // namespace

// A fact that is not known leaves its key out instead of writing null. inspect_report_text relies
// on this: it prints a part only when the key is there.
json inspect_json(const ops::FileFacts& facts) {
    json object = json::object();
    object["kind"] = std::string(facts.kind);
    object["bytes"] = facts.bytes;
    if (facts.pages) object["pages"] = *facts.pages;
    if (!facts.page_sizes.empty()) {
        json sizes = json::array();
        for (const auto& [width, height] : facts.page_sizes)
            sizes.push_back(json::array({static_cast<double>(width), static_cast<double>(height)}));
        object["page_sizes"] = std::move(sizes);
    }
    if (facts.size) object["size"] = json::array({facts.size->first, facts.size->second});
    if (facts.duration) object["duration"] = *facts.duration;
    if (facts.has_audio) object["has_audio"] = *facts.has_audio;
    if (!facts.fields.empty()) {
        json fields = json::array();
        for (const ops::MetadataField& field : facts.fields)
            fields.push_back(json{{"editable", field.editable}, {"name", field.name}, {"value", field.value}});
        object["fields"] = std::move(fields);
    }
    return object;
}

std::vector<json> gather_facts(std::span<const fs::path> paths, const tools::Converters& converters) {
    std::vector<json> answers;
    // There is one answer for each path, in the same order.
    answers.reserve(paths.size());
    for (const fs::path& path : paths) {
        auto facts = ops::inspect_file(path, converters);
        // A file that cannot be inspected becomes an answer with "error" in place of the facts, so
        // one bad file does not stop the others. The name is added afterwards and appears in both
        // cases.
        json object = facts ? inspect_json(*facts) : json{{"error", ops::edit_error_text(facts.error())}};
        object["file"] = display_path_value(path);
        answers.push_back(std::move(object));
    }
    return answers;
}

std::string inspect_report_text(const json& answer) {
    std::vector<std::string> lines;
    auto files = answer.find("files");
    if (files != answer.end() && files->is_array()) {
        for (const json& file : *files) {
            // The first part is the kind, or "?" without one. An error replaces the list, so such
            // a line reads "FILE: error: MESSAGE".
            std::vector<std::string> parts{text_or(file, "kind", "?")};
            if (auto error = file.find("error"); error != file.end() && error->is_string())
                parts = {"error: " + error->get<std::string>()};
            if (auto bytes = file.find("bytes"); bytes != file.end() && bytes->is_number_integer())
                parts.push_back(bytes->dump() + " bytes");
            // The singular is used for exactly one page: "1 page", but "0 pages" and "3 pages".
            if (auto pages = file.find("pages"); pages != file.end() && pages->is_number_integer())
                parts.push_back(pages->dump() + " page" + (pages->get<std::int64_t>() == 1 ? "" : "s"));
            // A size of [640, 480] prints as "640x480 px". The length check keeps the two index
            // accesses within the array.
            if (auto size = file.find("size"); size != file.end() && size->is_array() && size->size() >= 2)
                parts.push_back((*size)[0].dump() + "x" + (*size)[1].dump() + " px");
            if (auto duration = file.find("duration"); duration != file.end() && duration->is_number())
                parts.push_back(fixed_two(duration->get<double>()) + " s");
            std::string line = text_or(file, "file", "") + ": ";
            for (std::size_t i = 0; i < parts.size(); ++i) {
                if (i > 0) line += ", ";
                line += parts[i];
            }
            // Escaping is done on the finished line, before lines_text adds the line feed. In the
            // other order the line endings themselves would be shown as "\n".
            lines.push_back(terminal_text(line));
            if (auto fields = file.find("fields"); fields != file.end() && fields->is_array()) {
                for (const json& field : *fields) {
                    std::string row = "    " + text_or(field, "name", "") + " = " + text_or(field, "value", "");
                    auto editable = field.find("editable");
                    // A field counts as editable only when the value is exactly true; a missing
                    // key is marked "(remove only)" as well.
                    if (editable == field.end() || *editable != true) row += " (remove only)";
                    lines.push_back(terminal_text(row));
                }
            }
        }
    }
    return lines_text(lines);
}

void print_inspect_report(bool as_json, const json& answer, std::ostream& out) {
    print_report(as_json, answer, inspect_report_text, out);
}

json tools_report(const tools::Converters& converters) {
    // The order here is the order of the report in both forms.
    const ToolRow rows[] = {
        {"FFmpeg", "video, sound, WebP and AVIF pictures, rotating", converters.ffmpeg},
        {"Ghostscript", "compressing PDFs, grayscale, PDF pages to pictures", converters.gs},
        {"LibreOffice", "old .doc and .ppt files, presentations to formats other than PDF", converters.soffice},
    };
    json tools = json::array();
    for (const ToolRow& row : rows) {
        // Each inner pair starts with a string, so the library builds an object from the list. A
        // program that was not found keeps its "path" key with null, which is how the text form
        // recognises it.
        json tool{{"name", row.name},
                  {"found", row.path.has_value()},
                  {"path", row.path ? json(path_text(*row.path)) : json(nullptr)},
                  {"used_for", row.used_for}};
        // The "libass" key exists only for an FFmpeg that was found. The text form prints its
        // subtitle line whenever the key is present, so adding it to other rows would print that
        // line for them too.
        if (row.name == "FFmpeg" && row.path) {
            bool libass = false;
            // The capability token must match as a whole; one match anywhere in the list is
            // enough.
            for (const std::string& token : converters.capabilities) libass = libass || token == "filter:subtitles";
            tool["libass"] = libass;
        }
        tools.push_back(std::move(tool));
    }
    return json{{"builtin", BUILTIN_TEXT}, {"tools", std::move(tools)}};
}

std::string tools_report_text(const json& answer) {
    std::vector<std::string> lines;
    auto tools = answer.find("tools");
    if (tools != answer.end() && tools->is_array()) {
        for (const json& tool : *tools) {
            const std::string name = padded(text_or(tool, "name", ""));
            if (auto path = tool.find("path"); path != tool.end() && path->is_string()) {
                lines.push_back(terminal_text(name + " " + path->get<std::string>()));
            } else {
                lines.push_back(name + " not found (needed for " + text_or(tool, "used_for", "") + ")");
            }
            if (auto libass = tool.find("libass"); libass != tool.end()) {
                // The empty name gives 12 spaces and one more follows, so this line starts in
                // column 14, under the path of the program.
                lines.push_back(padded("") + " " +
                                (*libass == true ? "with libass: draws" : "no libass: cannot draw") +
                                " subtitles (`video subtitles`)");
            }
        }
    }
    // "Built in:" and its 4 spaces take 13 characters, the same as a padded name and its space, so
    // the text lines up with the rows above.
    lines.push_back("Built in:    " + text_or(answer, "builtin", ""));
    return lines_text(lines);
}

void print_tools_report(bool as_json, const json& answer, std::ostream& out) {
    print_report(as_json, answer, tools_report_text, out);
}

std::string notices_text_for(const std::optional<fs::path>& program_folder) {
    // The stored notices come first and are returned even when no licence file is found.
    std::string text(stored_notices());
    if (!program_folder) return text;
    std::string rule;
    for (std::size_t i = 0; i < NOTICE_RULE_WIDTH; ++i) rule += NOTICE_RULE_CHAR;
    for (std::string_view name : {"ffmpeg-LICENSE.txt", "ffmpeg-SOURCES.txt"}) {
        auto content = licence_file_text(*program_folder, name);
        if (!content) continue;
        // Each file is set off by a heading: its name between two rules of 80 "=" characters, with
        // a blank line before the content.
        text += "\n\n" + rule + "\n" + std::string(name) + "\n" + rule + "\n\n" + *content;
    }
    return text;
}

std::string notices_text() {
    auto exe = platform::current_exe_path();
    // Without a known program folder there is nowhere to look for licence files, so only the
    // stored notices are given.
    if (!exe || !exe->has_parent_path()) return notices_text_for(std::nullopt);
    return notices_text_for(exe->parent_path());
}

std::expected<std::uint8_t, CliError> run_inspect_command(const CliArgs& args, std::ostream& out) {
    auto files = expand_inputs(args.files, ExpandRule::Files);
    // Inputs that cannot be expanded end the command here, before any converter is looked for.
    // Failures of single files come later, are shown in the report and leave the status at
    // EXIT_DONE.
    if (!files) return std::unexpected(input_cli_error(files.error()));
    const tools::Converters converters = discover_converters();
    json list = json::array();
    // The loop keeps the returned vector alive while it runs, so its entries can be moved out
    // instead of copied.
    for (json& entry : gather_facts(*files, converters)) list.push_back(std::move(entry));
    print_inspect_report(args.json, json{{"files", std::move(list)}}, out);
    return EXIT_DONE;
}

std::expected<std::uint8_t, CliError> run_tools_command(const CliArgs& args, std::ostream& out) {
    // The temporary converters live until this call ends, and the report holds copies of their
    // paths as text, so nothing refers to them afterwards. Missing programs do not change the
    // status.
    print_tools_report(args.json, tools_report(discover_converters()), out);
    return EXIT_DONE;
}

std::expected<std::uint8_t, CliError> run_notices_command(std::ostream& out) {
    write_text(out, notices_text());
    return EXIT_DONE;
}

}  // namespace quintavel::cli
