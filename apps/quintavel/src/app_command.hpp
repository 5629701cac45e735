// The command line of `quintavel`: which one mode a process runs.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quintavel::app {

// The usage text (19 lines, each ending with a line feed).
extern const std::string_view USAGE;

struct OverlayOptions {
    std::optional<std::uint64_t> ring;  // the ring shown first; interpreted by the overlay window
    std::vector<std::string> files;
    std::optional<std::pair<std::int32_t, std::int32_t>> at;  // screen position of the wheel's centre
    bool standby = false;    // wait hidden for one standby line on standard input
    bool selection = false;  // the files are a file-manager selection gathered from several processes

    bool operator==(const OverlayOptions&) const = default;
};

struct Daemon {
    bool operator==(const Daemon&) const = default;
};
struct Overlay {
    OverlayOptions options;
    bool operator==(const Overlay&) const = default;
};
struct OpenSettings {
    bool operator==(const OpenSettings&) const = default;
};
struct OpenEditor {
    std::string tool;
    std::vector<std::string> files;
    bool operator==(const OpenEditor&) const = default;
};
struct Uninstall {
    bool operator==(const Uninstall&) const = default;
};
struct AiApps {
    std::string action;
    bool operator==(const AiApps&) const = default;
};
struct Help {
    bool operator==(const Help&) const = default;
};
struct Version {
    bool operator==(const Version&) const = default;
};

using AppCommand = std::variant<Daemon, Overlay, OpenSettings, OpenEditor, Uninstall, AiApps, Help, Version>;

// Reads the arguments one at a time: skips the program path once, then every argument of at
// least 5 bytes that begins with "-psn_" (the process serial number some launchers add).
class ArgReader {
public:
    explicit ArgReader(std::vector<std::string> args) : args_(std::move(args)) {}
    std::optional<std::string> next_arg();

private:
    std::vector<std::string> args_;
    std::size_t at_ = 0;
    bool skipped_program_ = false;
};

// The command of the arguments (the program path first); the error is a usage message.
std::expected<AppCommand, std::string> parse_app_command(std::vector<std::string> args);

// The signed 32-bit decimal of "--at": an optional "+" or "-", then digits only.
std::optional<std::int32_t> parse_at_value(std::string_view text);
// The unsigned 64-bit decimal of "--ring": an optional "+", then digits only.
std::optional<std::uint64_t> parse_ring_value(std::string_view text);

}  // namespace quintavel::app
