// The command-line link: quintavel-cli, which lives beside the app's executable, linked into
// /usr/local/bin under its own name so that it can be run as a plain command. When the folder is
// not writable the link is made through pkexec, which asks for an administrator's password.
//
// A link is always made under a temporary name in the link folder and renamed over the old one,
// so the command is never missing in between. Nothing but a link at the link path is replaced.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::desktop {

inline constexpr std::string_view CLI_LINK_FOLDER = "/usr/local/bin";
inline constexpr std::string_view CLI_LINK_NAME = "quintavel-cli";
inline constexpr std::string_view CLI_LINK_PATH = "/usr/local/bin/quintavel-cli";
inline constexpr std::string_view PKEXEC_PATH = "/usr/bin/pkexec";

// quintavel-cli in the folder of the running executable; none when the executable's path is
// unknown or no such file is there.
std::optional<std::filesystem::path> cli_link_target();

// True when LINK is a symbolic link whose content equals TARGET, byte for byte or as paths
// compared component by component; false when the link cannot be read.
bool link_points_to(const std::filesystem::path& link, const std::filesystem::path& target);

// TEXT as one word for a POSIX shell: unchanged when it is not empty and holds only letters,
// digits and "._/:-", else in single quotes (a single quote inside written as '\'').
std::string shell_word(std::string_view text);

// The command shown for copying: "sudo ln -sfn TARGET LINK", both paths as shell words.
std::string manual_link_command(const std::filesystem::path& target,
                                const std::filesystem::path& link = std::filesystem::path(CLI_LINK_PATH));

// The shell script run as the administrator: makes FOLDER, refuses anything but a link at
// FOLDER/quintavel-cli, makes the new link (to its first argument) under a temporary name and
// renames it over the old one. The target is never part of the text.
std::string link_script(const std::filesystem::path& folder = std::filesystem::path(CLI_LINK_FOLDER));

// The arguments given to pkexec: "/bin/sh", "-c", the script, "sh", TARGET.
std::vector<std::string> privileged_link_args(const std::filesystem::path& target,
                                              const std::filesystem::path& folder = std::filesystem::path(CLI_LINK_FOLDER));

// Makes FOLDER/quintavel-cli a link to TARGET through PKEXEC; nothing, or the error text: the
// system's when it cannot be started, else its standard error (trimmed; invalid UTF-8 replaced).
std::expected<void, std::string> install_cli_link_as_admin(
    const std::filesystem::path& target,
    const std::filesystem::path& folder = std::filesystem::path(CLI_LINK_FOLDER),
    const std::filesystem::path& pkexec = std::filesystem::path(PKEXEC_PATH));

// Makes FOLDER/quintavel-cli a link to TARGET: refuses ("LINK already exists and is not a link")
// anything but a link there; tries it directly (folder made with its parents) and, when
// permission is denied, through PKEXEC. Nothing, or the error text ("LINK: MESSAGE" for a direct
// failure of another kind).
std::expected<void, std::string> install_cli_link(
    const std::filesystem::path& target,
    const std::filesystem::path& folder = std::filesystem::path(CLI_LINK_FOLDER),
    const std::filesystem::path& pkexec = std::filesystem::path(PKEXEC_PATH));

}  // namespace quintavel::desktop
