/*
 * Turns the argument list into exactly one AppCommand, or into a message that says what is wrong
 * with it. One ArgReader is shared by the whole parse: parse_app_command takes the first word to
 * choose the mode, and the code for that mode reads on from there. A first word that names no mode
 * is handed to parse_overlay as if it had not been read yet. The numbers of the overlay options go
 * through parse_digits, which does the range checks.
 */
#include "app_command.hpp"

#include <limits>

namespace quintavel::app {

// Not the full list of what is accepted: the parser also takes `daemon`, --ring, --standby and
// --selection, which are left out here.
const std::string_view USAGE =
    "Quintavel \u2014 zero-click offline file converter\n"
    "\n"
    "USAGE:\n"
    "    quintavel                       Run the resident tray process\n"
    "    quintavel overlay [FILES\u2026]      Show the wheel (for FILES, or waiting for a drag)\n"
    "    quintavel settings              Open settings\n"
    "    quintavel edit TOOL FILES\u2026      Open an editor (crop, trim, normalize\u2026) for FILES\n"
    "    quintavel uninstall             Remove Quintavel from this PC (Windows installs)\n"
    "    quintavel ai-apps connect       Connect Quintavel (MCP) to the AI apps on this computer\n"
    "    quintavel ai-apps skills        Install the skills that tell AI apps when to use Quintavel\n"
    "    quintavel ai-apps refresh       Rewrite Quintavel's entry only where it is already (updates)\n"
    "    quintavel ai-apps remove        Take Quintavel and its skills out of the AI apps again\n"
    "    quintavel FILES\u2026                Same as `overlay FILES\u2026`\n"
    "\n"
    "OPTIONS:\n"
    "    --at X Y        Centre the overlay on this screen position (pixels; points on macOS;\n"
    "                    on Wayland compositor layout coordinates, honoured on Hyprland)\n"
    "    -h, --help      Show this help\n"
    "    -V, --version   Show the version\n";

// Moves each string out of the list, so an argument can be read only once and there is no way
// back. The "-psn_" filter applies at every position, also where an option expects its value.
std::optional<std::string> ArgReader::next_arg() {
    if (!skipped_program_) {
        skipped_program_ = true;
        if (at_ < args_.size()) ++at_;
    }
    while (at_ < args_.size()) {
        std::string& arg = args_[at_++];
        if (arg.size() >= 5 && arg.starts_with("-psn_")) continue;
        return std::move(arg);
    }
    return std::nullopt;
}

namespace {

// Gives nothing for an empty text, any character but a digit, or a value above the limit. The
// limit must be at least 9, or the subtraction below would wrap.
std::optional<std::uint64_t> parse_digits(std::string_view text, std::uint64_t limit) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value cannot overflow. With the limit 2147483647 and
        // 214748364 read so far, a next digit 7 passes (2147483640 / 10 is 214748364), but 8 is
        // refused (2147483639 / 10 is 214748363).
        if (value > (limit - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Reads the arguments to the end. Options and files may be mixed, and a repeated --at or --ring
// replaces the earlier value.
std::expected<OverlayOptions, std::string> parse_overlay(ArgReader& reader, std::optional<std::string> first) {
    OverlayOptions options;
    auto take = [&]() -> std::optional<std::string> {
        // Hands out the word already read exactly once; the exchange leaves it empty, so later
        // calls go to the reader.
        if (first) return std::exchange(first, std::nullopt);
        return reader.next_arg();
    };
    while (auto arg = take()) {
        if (*arg == "--at") {
            // The two words after --at are taken as they come, so a negative number is not
            // mistaken for an option.
            auto x_text = reader.next_arg();
            auto y_text = x_text ? reader.next_arg() : std::nullopt;
            auto x = x_text ? parse_at_value(*x_text) : std::nullopt;
            auto y = y_text ? parse_at_value(*y_text) : std::nullopt;
            if (!x || !y) return std::unexpected("--at needs two integers");
            options.at = std::pair{*x, *y};
        } else if (*arg == "--ring") {
            auto text = reader.next_arg();
            auto ring = text ? parse_ring_value(*text) : std::nullopt;
            if (!ring) return std::unexpected("--ring needs a number");
            options.ring = *ring;
        } else if (*arg == "--standby") {
            options.standby = true;
        } else if (*arg == "--selection") {
            options.selection = true;
        } else if (arg->starts_with("--")) {
            // Only a double dash makes an unknown option; a word such as `-x` is kept as a file
            // name.
            return std::unexpected("unknown option `" + *arg + "`");
        } else {
            options.files.push_back(std::move(*arg));
        }
    }
    return options;
}

}  // namespace

std::optional<std::int32_t> parse_at_value(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // The negative range reaches one further: 2147483648 is allowed after a minus, 2147483647
    // otherwise.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    const auto magnitude = parse_digits(text, limit);
    if (!magnitude) return std::nullopt;
    // Negated in 64 bits, because the magnitude 2147483648 of the lowest value does not fit in 32
    // bits before the sign is applied.
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(*magnitude))
                    : static_cast<std::int32_t>(*magnitude);
}

std::optional<std::uint64_t> parse_ring_value(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    return parse_digits(text, std::numeric_limits<std::uint64_t>::max());
}

// Only the first word can choose a mode, so a file called `settings` has to be given as `overlay
// settings`. Words after daemon, settings, uninstall, help and version are not read.
std::expected<AppCommand, std::string> parse_app_command(std::vector<std::string> args) {
    ArgReader reader(std::move(args));
    auto first = reader.next_arg();
    if (!first || *first == "daemon") return Daemon{};
    if (*first == "overlay") {
        auto options = parse_overlay(reader, std::nullopt);
        if (!options) return std::unexpected(options.error());
        return Overlay{std::move(*options)};
    }
    if (*first == "settings") return OpenSettings{};
    if (*first == "edit") {
        auto tool = reader.next_arg();
        if (!tool) return std::unexpected("edit needs a tool name");
        OpenEditor editor{std::move(*tool), {}};
        while (auto file = reader.next_arg()) editor.files.push_back(std::move(*file));
        return editor;
    }
    if (*first == "ai-apps") {
        auto action = reader.next_arg();
        if (!action) return std::unexpected("ai-apps needs connect, skills or remove");
        // The action is passed on unchecked; ai_apps_report refuses unknown ones.
        return AiApps{std::move(*action)};
    }
    if (*first == "uninstall") return Uninstall{};
    if (*first == "-h" || *first == "--help") return Help{};
    if (*first == "-V" || *first == "--version") return Version{};
    auto options = parse_overlay(reader, std::move(first));
    if (!options) return std::unexpected(options.error());
    return Overlay{std::move(*options)};
}

}  // namespace quintavel::app
