/*
 * Builds the errors that end a run and prints them. The usage helpers fill a CliError, and
 * report_cli_error turns it into optional JSON and a text line, then hands back its code as the
 * exit status.
 */
#include "exit.hpp"

#include "json_out.hpp"
#include "report.hpp"

namespace quintavel::cli {

CliError usage(std::string message) {
    return CliError{std::move(message), nullptr, std::string(KIND_USAGE), EXIT_USAGE};
}

CliError usage_error(std::string_view subject, std::string_view text) {
    std::string message;
    message.reserve(subject.size() + 2 + text.size());
    message.append(subject);
    message += ": ";
    message.append(text);
    return usage(std::move(message));
}

nlohmann::json cli_error_json(const CliError& error) {
    nlohmann::json inner = nlohmann::json::object();
    inner["code"] = error.code;
    inner["kind"] = error.kind;
    inner["message"] = error.message;
    // Null extra adds nothing; an object is merged after the three standard members, so its values
    // win.
    if (error.extra.is_object()) {
        for (const auto& [key, value] : error.extra.items()) inner[key] = value;
    }
    nlohmann::json object = nlohmann::json::object();
    object["error"] = std::move(inner);
    return object;
}

std::uint8_t report_cli_error(const CliError& error, bool json_requested, std::ostream& out, std::ostream& err) {
    if (json_requested) print_json(out, cli_error_json(error));
    std::string line = "quintavel-cli: ";
    // Messages carry names from outside (files, arguments); a terminal shows them inert.
    line += terminal_text(error.message);
    line += '\n';
    err.write(line.data(), static_cast<std::streamsize>(line.size()));
    err.flush();
    // Clears the stream's error state after a failed write, so that later messages on the same
    // stream are still tried.
    err.clear();
    return error.code;
}

}  // namespace quintavel::cli
