// What a batch reports: the result of each input, the JSON run report of `--json`, the result
// and summary lines, the warnings of made files and the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quintavel/tools/converters.hpp"
#include "quintavel/ops/compress_target.hpp"

#include "jobs.hpp"

namespace quintavel::cli {

// The result of one input, in input order: the input as expansion found it and the made path
// (a file, or a folder for work that fills one) with its warnings, or the failure.
struct FileResult {
    std::filesystem::path input;
    JobResult<engine::MadeFile> outcome;
};

// What a made result carries besides its path.
struct ResultNotes {
    std::vector<std::string> warnings;
    std::optional<ops::OverTarget> over_target;
};

// The report of a whole batch, printed with `--json`.
struct RunReport {
    std::string command;                   // the command's canonical word
    std::optional<std::string> operation;  // `run`: the id
    std::optional<std::string> to;         // `--to`, when given
    std::vector<FileResult> results;
    std::vector<ResultNotes> notes;  // one per result (may be shorter: missing entries are empty)
};

// The run report as JSON: "command", "failed", "made", "operation" (run only), "results" and "to"
// (with --to). A made result has "input", "output", "over_target" (when over) and "warnings"
// (when any); a failed one "error", "input" and "reason".
nlohmann::json run_report_json(const RunReport& report);

// The path as text (invalid UTF-8 replaced) without a leading "./"; "." alone becomes "".
std::string display_path_value(const std::filesystem::path& path);

// The path as text, invalid UTF-8 replaced, exactly as it was given.
std::string path_text(const std::filesystem::path& path);

// Text for a terminal: control characters written as escapes ("\n", "\r", "\t", "\x1B" for
// the other C0 characters and DEL, "\u009B" for the C1 ones), so that a file name cannot move
// the cursor or change colours. Everything else is kept.
std::string terminal_text(std::string_view text);

// The converters of this computer (with the shared `tools.cache` when there is a log folder), the
// office worker being this program in its worker mode.
tools::Converters discover_converters();

// "INPUT -> OUTPUT" (output without a leading "./") or "INPUT: MESSAGE".
std::string result_line_text(const FileResult& result);

// "Made N file(s)." or "Made N file(s); M could not be made."; none when there were at most one
// input and everything was made.
std::optional<std::string> summary_line(std::size_t inputs, std::size_t made, std::size_t failed);

// 130 after an interrupt; 0 when nothing failed; 4 when every failure is a missing converter;
// else 1.
std::uint8_t batch_exit_status(bool interrupted, std::span<const FileResult> results);

}  // namespace quintavel::cli
