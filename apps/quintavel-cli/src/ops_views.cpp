/*
 * Turns catalogue rows into command lines a user can paste. Each row is sorted into a command
 * form, and the form and the quoted file names become a command, stored with the row's id and name
 * in a JSON entry. The listing has two shapes: the rows that apply to the given files or, without
 * files, every offered row with the kinds it accepts and whether it can run here. Printing works
 * from that JSON value alone, so the table and the JSON output come from the same entries.
 */
#include "ops_views.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/utf8.hpp"

#include "expand.hpp"
#include "json_out.hpp"
#include "planning.hpp"
#include "report.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;
using engine::Operation;

namespace {

// Links an editor of the catalogue to the sub-command that does the same work in the terminal.
// `example` is appended straight after the file names, so it is either empty or starts with a
// blank.
struct EditCommand {
    std::string_view editor;
    std::string_view words;
    std::string_view example;
};

// An editor missing from this table, and not handled by name in operation_command_line, is shown
// as a command that opens the app. The array size has to grow with each new entry.
constexpr std::array<EditCommand, 26> EDIT_COMMANDS{{
    {"organize_pdf", "pdf pages", " --pages LIST"},
    {"redact_pdf", "pdf redact", " --area X,Y,W,H@PAGES"},
    {"trim_video", "video trim", " --from T --to T"},
    {"crop_video", "video crop", " --area X,Y,W,H"},
    {"speed", "video speed", " --factor 1.5"},
    {"split", "video split", " --at T,T"},
    {"frames", "video frames", " --every T"},
    {"redact_video", "video redact", " --area X,Y,W,H@FROM-TO"},
    {"join", "video join", ""},
    {"resize_video", "video resize", " --height 720"},
    {"mute", "video mute", ""},
    {"subtitles", "video subtitles", " --file SUBTITLES"},
    {"trim_audio", "audio trim", " --from T --to T"},
    {"fade", "audio fade", " --fade-in T --fade-out T"},
    {"bleep", "audio bleep", " --at FROM-TO"},
    {"channels", "audio channels", " --mono"},
    {"normalize", "audio normalize", ""},
    {"visualizer", "audio visualize", ""},
    {"bitrate", "audio bitrate", " --kbps 128"},
    {"crop", "image crop", " --area X,Y,W,H"},
    {"photo", "image adjust", " --exposure 0.5"},
    {"background", "image frame", " --gradient 1"},
    {"collage", "image collage", ""},
    {"redact", "image redact", " --area X,Y,W,H"},
    {"annotate", "image annotate", " --params marks.json"},
    {"resize", "image resize", " --width 1200"},
}};

struct RowName {
    std::string_view id;
    std::string_view name;
};

// Keyed by the full row id, because the names repeat: "edit.crop" and "edit.crop_video" are both
// shown as "Crop".
constexpr std::array<RowName, 35> ROW_NAMES{{
    {"edit.compress", "Compress"},
    {"edit.metadata", "Remove metadata"},
    {"edit.crop", "Crop"},
    {"edit.photo", "Adjust the photo"},
    {"edit.annotate", "Annotate"},
    {"edit.redact", "Redact"},
    {"edit.background", "Remove the background"},
    {"edit.collage", "Collage"},
    {"edit.resize", "Resize"},
    {"tool.rotate_cw", "Rotate right"},
    {"edit.trim_video", "Trim"},
    {"edit.crop_video", "Crop"},
    {"edit.speed", "Change the speed"},
    {"edit.split", "Split into clips"},
    {"edit.frames", "Save frames"},
    {"edit.redact_video", "Redact"},
    {"edit.join", "Join"},
    {"edit.resize_video", "Resize"},
    {"edit.mute", "Remove the sound"},
    {"edit.subtitles", "Draw subtitles"},
    {"edit.normalize", "Even out the loudness"},
    {"edit.trim_audio", "Trim"},
    {"edit.bleep", "Bleep"},
    {"edit.channels", "Channels"},
    {"edit.visualizer", "Sound to video"},
    {"edit.fade", "Fade in and out"},
    {"edit.bitrate", "Change the bitrate"},
    {"tool.denoise", "Reduce noise"},
    {"tool.pdf_grayscale", "Grayscale"},
    {"tool.split_pdf", "Split pages"},
    {"edit.organize_pdf", "Organize pages"},
    {"edit.merge_pdf", "Merge"},
    {"edit.redact_pdf", "Redact"},
    {"act.zip", "Zip"},
    {"act.extract", "Extract"},
}};

// The row's own label wins, then the table, and a row found in neither shows its id, so a new
// catalogue row still gets a usable name.
std::string row_name(const Operation& row) {
    if (row.label) return "Convert to " + std::string(*row.label);
    for (const RowName& entry : ROW_NAMES)
        if (entry.id == row.id) return std::string(entry.name);
    return std::string(row.id);
}

// The switch has no default, so a compiler can warn when a ring is added; the return after it
// serves values outside the enumeration.
std::string_view ring_name(engine::Ring ring) {
    switch (ring) {
        case engine::Ring::Convert: return "convert";
        case engine::Ring::Tools: return "tools";
        case engine::Ring::Actions: return "actions";
    }
    return "convert";
}

std::string_view file_count_name(engine::FileCountRule rule) {
    switch (rule) {
        case engine::FileCountRule::One: return "one";
        case engine::FileCountRule::TwoOrMore: return "two or more";
        case engine::FileCountRule::Any: return "any";
    }
    return "any";
}

// Compares ASCII ranges directly, so the answer does not depend on the locale. Bytes from 0x80 up
// are not bare, which puts a name with "é" between quotes.
bool bare_character(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '/' || c == '\\' || c == ':';
}

// Characters that keep a meaning for the shell even between double quotes, plus the quotes,
// the backslash and line breaks: a path holding one of these needs single quotes to be pasted
// safely.
bool needs_single_quotes(std::string_view text) {
    // `!` is in the set because an interactive bash expands history even between double quotes.
    return text.find_first_of("\"$`\\!'\n\r") != std::string_view::npos;
}

// True for a control character (C0, DEL) or the first byte of a C1 one (U+0080 to U+009F).
bool control_at(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    return byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
           static_cast<unsigned char>(text[i + 1]) >= 0x80;
}

// The shell's $'...' quoting with every control byte as \xHH: the name pastes back exactly and
// shows inert on a terminal.
std::string ansi_c_quoted(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string quoted = "$'";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The second byte of a C1 character does not count as a control by itself, so it is
        // recognised by looking one byte back. C2 9B thus becomes \xC2\x9B as a whole.
        const bool c1_tail = i > 0 && static_cast<unsigned char>(text[i - 1]) == 0xC2 && control_at(text, i - 1);
        if (control_at(text, i) || c1_tail) {
            // Two digits are always written, and the shell reads at most two, so a following
            // letter is not swallowed: ESC and then "A" gives \x1BA.
            quoted += "\\x";
            quoted += HEX[byte >> 4];
            quoted += HEX[byte & 0xF];
        } else if (byte == '\\' || byte == '\'') {
            quoted += '\\';
            quoted += static_cast<char>(byte);
        } else {
            quoted += static_cast<char>(byte);
        }
    }
    quoted += '\'';
    return quoted;
}

// The order of the tests matters. Control characters come first, since the other quotings would
// send them to the terminal raw; then come characters still active between double quotes. What
// remains is either bare or needs only double quotes, as "my file.pdf" does for its blank.
std::string shell_word(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (control_at(text, i)) return ansi_c_quoted(text);
    if (needs_single_quotes(text)) {
        std::string quoted = "'";
        for (char c : text) {
            // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped
            // quote added and the quoting opened again: it's becomes 'it'\''s'.
            if (c == '\'') quoted += "'\\''";
            else quoted += c;
        }
        quoted += '\'';
        return quoted;
    }
    if (std::ranges::all_of(text, [](char c) { return bare_character(static_cast<unsigned char>(c)); }))
        return std::string(text);
    return "\"" + std::string(text) + "\"";
}

// Counts code points instead of bytes, so a two-byte "é" takes one place when columns are padded.
std::size_t text_width(std::string_view text) { return platform::code_point_count(text); }

// A missing member or one of another type reads as empty, so printing does not throw on an
// incomplete entry.
std::string text_member(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool bool_member(const nlohmann::json& entry, const char* key, bool fallback) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_boolean()) return fallback;
    return it->get<bool>();
}

// Text wider than `width` is added whole, never cut.
void pad_to(std::string& line, std::string_view text, std::size_t width) {
    line += text;
    for (std::size_t w = text_width(text); w < width; ++w) line += ' ';
}

}  // namespace

// Jobs are decided first, then file actions, then editors. Three editors have commands of their
// own and are matched before the table of edit commands. The returned words and example point at
// string literals in that table, so they outlive the call.
CommandForm operation_command_line(const Operation& row) {
    using Kind = CommandForm::Kind;
    if (row.kind.is_job()) return {Kind::Job, {}, {}};
    if (auto action = row.kind.action()) {
        if (*action == engine::FileAction::Zip) return {Kind::Zip, {}, {}};
        if (*action == engine::FileAction::Extract) return {Kind::Extract, {}, {}};
        // Other file actions get no command, and the listings leave their rows out.
        return {Kind::NotOffered, {}, {}};
    }
    const engine::EditorSpec* editor = row.kind.editor();
    if (editor == nullptr) return {Kind::NotOffered, {}, {}};
    if (editor->editor == "compress") return {Kind::Compress, {}, {}};
    if (editor->editor == "metadata") return {Kind::Strip, {}, {}};
    if (editor->editor == "merge_pdf") return {Kind::Merge, {}, {}};
    for (const EditCommand& command : EDIT_COMMANDS)
        if (command.editor == editor->editor) return {Kind::Edit, command.words, command.example};
    return {Kind::AppOnly, {}, {}};
}

// The files "-a.pdf" and "my b.pdf" give ./-a.pdf "my b.pdf": the prefix is added before quoting,
// so it ends up inside any quotes.
std::string command_files_text(std::span<const fs::path> files) {
    if (files.empty()) return "FILE";
    std::string text;
    for (const fs::path& file : files) {
        if (!text.empty()) text += ' ';
        std::string path = platform::utf8_lossy(file.native());
        // A bare "-name" would be read as an option by the command.
        if (path.starts_with('-')) path.insert(0, "./");
        text += shell_word(path);
    }
    return text;
}

nlohmann::json operation_entry(const Operation& row, std::span<const fs::path> files) {
    using Kind = CommandForm::Kind;
    const CommandForm form = operation_command_line(row);
    const std::string files_text = command_files_text(files);
    // Null for rows that are not jobs; the Job case below dereferences it because only job rows
    // get that form.
    const engine::JobSpec* job = row.kind.job();

    std::optional<std::string> command;
    switch (form.kind) {
        case Kind::Job:
            // `convert --to` carries nothing but an extension, so it is shown only for a row of
            // the convert ring without a suffix. Any other job is named by its id. For a.png and
            // the extension "webp" the line is `quintavel-cli convert a.png --to webp`.
            if (row.ring == engine::Ring::Convert && job->extension && job->suffix.empty())
                command = "quintavel-cli convert " + files_text + " --to " + std::string(*job->extension);
            else
                command = "quintavel-cli run " + std::string(row.id) + " " + files_text;
            break;
        case Kind::Compress: command = "quintavel-cli compress " + files_text; break;
        case Kind::Strip: command = "quintavel-cli strip " + files_text; break;
        case Kind::Merge: command = "quintavel-cli merge " + files_text; break;
        case Kind::Edit:
            // The example options follow the files: the `resize` editor with a.png gives
            // `quintavel-cli image resize a.png --width 1200`.
            command = "quintavel-cli " + std::string(form.words) + " " + files_text + std::string(form.example);
            break;
        case Kind::Zip: command = "quintavel-cli zip " + files_text; break;
        case Kind::Extract: command = "quintavel-cli extract " + files_text; break;
        case Kind::AppOnly:
            // Starts the app instead of the command-line program. The editor is not null here,
            // since this form is chosen only after that was checked.
            command = "quintavel edit " + std::string(row.kind.editor()->editor) + " " + files_text;
            break;
        case Kind::NotOffered: break;
    }

    nlohmann::json entry = nlohmann::json::object();
    entry["id"] = std::string(row.id);
    entry["name"] = row_name(row);
    entry["ring"] = std::string(ring_name(row.ring));
    entry["interactive"] = form.kind == Kind::AppOnly;
    // The member is left out instead of set to null, so readers have to test whether it is there.
    if (command) entry["command"] = *command;
    if (job != nullptr && job->extension) entry["output"] = std::string(*job->extension);
    if (const engine::EditorSpec* editor = row.kind.editor())
        entry["files"] = std::string(file_count_name(editor->files));
    return entry;
}

// An empty `files` chooses the full catalogue. The two shapes differ in their members: "files"
// stands beside the list in one, while "accepts" and "available" stand in each entry of the other.
nlohmann::json operations_for_files(std::span<const fs::path> files, const tools::Converters& converters) {
    nlohmann::json operations = nlohmann::json::array();
    nlohmann::json value = nlohmann::json::object();
    if (!files.empty()) {
        // The catalogue lists the rings one after another, so catalogue order is ring order.
        for (const Operation& row : engine::OPERATIONS) {
            if (operation_command_line(row).kind == CommandForm::Kind::NotOffered) continue;
            if (!operation_applies(row, files, converters)) continue;
            operations.push_back(operation_entry(row, files));
        }
        nlohmann::json listed = nlohmann::json::array();
        for (const fs::path& file : files) listed.push_back(platform::utf8_lossy(file.native()));
        value["files"] = std::move(listed);
    } else {
        // Nothing is filtered by converter here: a row whose tool is missing stays listed and is
        // marked as unavailable. With no files, its command shows the placeholder FILE.
        for (const Operation& row : engine::OPERATIONS) {
            if (operation_command_line(row).kind == CommandForm::Kind::NotOffered) continue;
            nlohmann::json entry = operation_entry(row, files);
            nlohmann::json accepts = nlohmann::json::array();
            for (platform::FileKind kind : row.accepts) accepts.push_back(std::string(platform::file_kind_name(kind)));
            entry["accepts"] = std::move(accepts);
            const engine::JobSpec* job = row.kind.job();
            // A built-in job is available whatever converters were found, so they are asked about
            // only for the other rows.
            const bool in_process = job != nullptr && job->tool == platform::ToolKind::Builtin;
            entry["available"] = in_process || engine::tools_can_run(row, converters);
            operations.push_back(std::move(entry));
        }
    }
    value["operations"] = std::move(operations);
    return value;
}

void ops_report(bool json, const nlohmann::json& value, std::ostream& out) {
    if (json) {
        print_json(out, value);
        return;
    }
    std::string text;
    auto operations = value.find("operations");
    // A missing or malformed list is treated like an empty one and prints the sentence.
    if (operations == value.end() || !operations->is_array() || operations->empty()) {
        text = "Nothing can be done with these files together.\n";
    } else {
        // Both widths have to be known before the first line is built, so the entries are walked
        // twice.
        std::size_t id_width = 0;
        std::size_t name_width = 0;
        for (const nlohmann::json& entry : *operations) {
            id_width = std::max(id_width, text_width(text_member(entry, "id")));
            name_width = std::max(name_width, text_width(text_member(entry, "name")));
        }
        for (const nlohmann::json& entry : *operations) {
            std::string third;
            // The presence of "accepts" tells the catalogue listing from the one for given files:
            // the third column then holds file kinds, otherwise the command.
            if (auto accepts = entry.find("accepts"); accepts != entry.end()) {
                if (accepts->is_array()) {
                    for (const nlohmann::json& kind : *accepts) {
                        if (!third.empty()) third += ", ";
                        if (kind.is_string()) third += kind.get<std::string>();
                    }
                }
                if (!bool_member(entry, "available", true)) third += "  (needs a converter not found here)";
            } else {
                third = text_member(entry, "command");
                if (bool_member(entry, "interactive", false)) third += " (opens the app)";
            }
            std::string line;
            // With "act.zip" (7) and "edit.compress" (13) as the ids, the first gets six blanks,
            // and both names start after two more.
            pad_to(line, text_member(entry, "id"), id_width);
            line += "  ";
            pad_to(line, text_member(entry, "name"), name_width);
            line += "  ";
            // The last column is not padded, and trailing blanks are trimmed, so an entry with an
            // empty third column ends at its name.
            line += third;
            while (!line.empty() && line.back() == ' ') line.pop_back();
            text += line;
            text += '\n';
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // Resets the stream's error state, so a failed write here does not block later output on the
    // same stream.
    out.clear();
}

// The inputs are expanded before the converters are looked for, so a bad path ends the command
// without that search.
std::expected<std::uint8_t, CliError> run_ops_command(const CliArgs& args, std::ostream& out) {
    auto files = expand_inputs(args.files, ExpandRule::Files);
    if (!files) return std::unexpected(input_cli_error(files.error()));
    const tools::Converters converters = discover_converters();
    ops_report(args.json, operations_for_files(*files, converters), out);
    return EXIT_DONE;
}

}  // namespace quintavel::cli
