/*
 * Turns the results of a batch into JSON, terminal lines and an exit status, and prepares the
 * converters that jobs use. Paths pass through path_text, so text built from them is valid UTF-8
 * whatever bytes the file name holds. A result counts as made or failed by whether its outcome
 * holds a value, and the JSON counts and the exit status are each worked out from that.
 */
#include "report.hpp"

#include "quintavel/platform/kinds.hpp"

#include "exit.hpp"
#include "office_worker.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

std::string path_text(const fs::path& path) { return platform::utf8_lossy(path.native()); }

std::string display_path_value(const fs::path& path) {
    std::string text = path_text(path);
    if (text == ".") return {};
    // Only one leading "./" goes: "./a/b.pdf" becomes "a/b.pdf".
    if (text.starts_with("./")) text.erase(0, 2);
    return text;
}

std::string terminal_text(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            shown += "\\n";
        } else if (byte == '\r') {
            shown += "\\r";
        } else if (byte == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            // The two halves of the byte index the digit table: 0x1B gives 1 and B, shown as
            // "\x1B".
            shown += "\\x";
            shown += HEX[byte >> 4];
            shown += HEX[byte & 0xF];
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: 8-bit controls, which some terminals obey.
            const auto low = static_cast<unsigned char>(text[++i]);
            shown += "\\u00";
            shown += HEX[low >> 4];
            shown += HEX[low & 0xF];
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown;
}

tools::Converters discover_converters() {
    tools::Converters converters = tools::detect_converters(/*timing_line=*/false);
    // The conversion engine starts this program as its office worker.
    converters.cli_worker_args = {std::string(OFFICE_WORKER_FLAG)};
    return converters;
}

nlohmann::json run_report_json(const RunReport& report) {
    nlohmann::json results = nlohmann::json::array();
    std::uint64_t made = 0;
    std::uint64_t failed = 0;
    for (std::size_t i = 0; i < report.results.size(); ++i) {
        const FileResult& result = report.results[i];
        nlohmann::json entry = nlohmann::json::object();
        // The JSON library throws when it prints a string that is not valid UTF-8, so the raw path
        // must not go in.
        entry["input"] = path_text(result.input);
        if (result.outcome) {
            ++made;
            entry["output"] = display_path_value(result.outcome->path);
            // Notes are matched to results by index, and the list may be shorter, so the index is
            // checked first.
            if (i < report.notes.size()) {
                const ResultNotes& notes = report.notes[i];
                if (notes.over_target) {
                    entry["over_target"] = nlohmann::json{{"bytes", notes.over_target->bytes},
                                                          {"target_bytes", notes.over_target->target_bytes}};
                }
                if (!notes.warnings.empty()) entry["warnings"] = notes.warnings;
            }
        } else {
            ++failed;
            entry["error"] = result.outcome.error().message;
            entry["reason"] = std::string(failure_reason_text(result.outcome.error().reason));
        }
        results.push_back(std::move(entry));
    }
    nlohmann::json value = nlohmann::json::object();
    value["command"] = report.command;
    value["failed"] = failed;
    value["made"] = made;
    if (report.operation) value["operation"] = *report.operation;
    value["results"] = std::move(results);
    if (report.to) value["to"] = *report.to;
    return value;
}

std::string result_line_text(const FileResult& result) {
    if (result.outcome) return path_text(result.input) + " -> " + display_path_value(result.outcome->path);
    return path_text(result.input) + ": " + result.outcome.error().message;
}

std::optional<std::string> summary_line(std::size_t inputs, std::size_t made, std::size_t failed) {
    // A single success prints no summary, but a single failure does. Three inputs with one failure
    // give "Made 2 files; 1 could not be made."
    if (inputs <= 1 && failed == 0) return std::nullopt;
    std::string line = "Made " + std::to_string(made) + (made == 1 ? " file" : " files");
    if (failed == 0) return line + ".";
    return line + "; " + std::to_string(failed) + " could not be made.";
}

std::uint8_t batch_exit_status(bool interrupted, std::span<const FileResult> results) {
    // An interrupt overrides the results, even when all the finished ones succeeded.
    if (interrupted) return EXIT_INTERRUPTED;
    bool any_failed = false;
    bool all_missing = true;
    for (const FileResult& result : results) {
        if (result.outcome) continue;
        any_failed = true;
        if (result.outcome.error().reason != FailureReason::missing_converter) all_missing = false;
    }
    // Must come before the test of all_missing, which is still true when nothing failed and would
    // report a missing converter for a clean or empty batch.
    if (!any_failed) return EXIT_DONE;
    return all_missing ? EXIT_MISSING_CONVERTER : EXIT_FAILED;
}

}  // namespace quintavel::cli
