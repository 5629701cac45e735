// The commands that answer questions instead of making files: `inspect` (what is known about
// each file), `tools` (which converters were found) and `notices` (the open-source licences).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "quintavel/tools/converters.hpp"
#include "quintavel/ops/inspect.hpp"

#include "args.hpp"
#include "exit.hpp"

namespace quintavel::cli {

// "kind", "bytes" and, when known, "pages", "page_sizes", "size", "duration", "has_audio" and
// "fields" (only when there is at least one).
nlohmann::json inspect_json(const ops::FileFacts& facts);

// One object per path, in order: inspect_json of its facts, or {"error": text}; both with "file".
std::vector<nlohmann::json> gather_facts(std::span<const std::filesystem::path> paths,
                                         const tools::Converters& converters);

// {"files": [...]} as JSON, or one line per file and one per metadata field.
void print_inspect_report(bool json, const nlohmann::json& answer, std::ostream& out);
std::string inspect_report_text(const nlohmann::json& answer);

// {"builtin": ..., "tools": [FFmpeg, Ghostscript, LibreOffice]}.
nlohmann::json tools_report(const tools::Converters& converters);
void print_tools_report(bool json, const nlohmann::json& answer, std::ostream& out);
std::string tools_report_text(const nlohmann::json& answer);

// The stored notices document, then the FFmpeg licence files found beside the program.
std::string notices_text();
// The same with the program's folder given (none: the stored document alone).
std::string notices_text_for(const std::optional<std::filesystem::path>& program_folder);
// The stored notices document alone.
std::string_view stored_notices();

std::expected<std::uint8_t, CliError> run_inspect_command(const CliArgs& args, std::ostream& out);
std::expected<std::uint8_t, CliError> run_tools_command(const CliArgs& args, std::ostream& out);
std::expected<std::uint8_t, CliError> run_notices_command(std::ostream& out);

}  // namespace quintavel::cli
