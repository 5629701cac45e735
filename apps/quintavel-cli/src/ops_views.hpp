// The operation catalogue as people and AI apps see it: for a set of files every operation that
// applies to all of them, or every operation the program offers, each with the command line
// that runs it; printed by `ops` as a table or as JSON.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/tools/converters.hpp"

#include "args.hpp"
#include "exit.hpp"

namespace quintavel::cli {

// How the command-line program carries out one operation.
struct CommandForm {
    enum class Kind : std::uint8_t {
        Job,         // `run ID` (or `convert --to EXT`)
        Compress,    // `compress`
        Strip,       // `strip`
        Merge,       // `merge`
        Edit,        // an edit sub-command (`words`)
        Zip,         // `zip`
        Extract,     // `extract`
        AppOnly,     // only the app's editor window does it
        NotOffered,  // a wheel action a terminal does with its own commands
    };

    Kind kind = Kind::NotOffered;
    std::string_view words;    // Edit: the sub-command words, such as "image resize"
    std::string_view example;  // Edit: example options shown after the files, with a leading blank

    bool operator==(const CommandForm&) const = default;
};

CommandForm operation_command_line(const engine::Operation& row);

// The text of the files in a shown command line: "FILE" without files, else each path
// separated by one blank; a path with characters outside letters, digits and `. _ - / \ :`
// stands between double quotes, and one with a character the shell would still act on there
// (or a backslash, quote or line feed) between single quotes instead.
std::string command_files_text(std::span<const std::filesystem::path> files);

// The entry of one row: "id", "name", "ring", "interactive", "command" (absent when not
// offered), "output" (job rows with an extension), "files" (editors).
nlohmann::json operation_entry(const engine::Operation& row, std::span<const std::filesystem::path> files);

// With files: {"files", "operations"} with the rows that apply to all of them; without files:
// {"operations"} with every offered row, each completed with "accepts" and "available".
nlohmann::json operations_for_files(std::span<const std::filesystem::path> files,
                                    const tools::Converters& converters);

// Prints the value on `out`: JSON with `json`, else one aligned line per operation (or the
// sentence for an empty list).
void ops_report(bool json, const nlohmann::json& value, std::ostream& out);

// The `ops` command: its files expanded (folders refused), the converters discovered, the
// operations printed. Status 0, or the expansion's error.
std::expected<std::uint8_t, CliError> run_ops_command(const CliArgs& args, std::ostream& out);

}  // namespace quintavel::cli
