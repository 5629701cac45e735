/*
 * Installs a symbolic link to the command-line program in a folder, first with this process's own
 * rights and, if those are refused, through pkexec running a small shell script. install_cli_link
 * turns away a non-link at the link's path, tries link_directly, and moves on to
 * install_cli_link_as_admin for a permission error alone; other errors go back as text. Both
 * routes create the link under a temporary name in the same folder and rename it into place, so
 * the old link is never missing in between.
 */
#include "quintavel/desktop/command_link.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quintavel/platform/process.hpp"
#include "quintavel/platform/utf8.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;

namespace {

bool is_plain_shell_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '/' || c == ':' || c == '-';
}

bool permission_denied(int err) { return err == EACCES || err == EPERM; }

// What a direct attempt gave: done, permission denied (for the administrator to try), or
// another failure with its system error number.
struct DirectAttempt {
    bool done = false;
    bool denied = false;
    int err = 0;
};

DirectAttempt failed_with(int err) { return {false, permission_denied(err), err}; }

DirectAttempt link_directly(const fs::path& target, const fs::path& folder, const fs::path& link) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return failed_with(ec.value());
    fs::path temp;
    for (unsigned attempt = 0;; ++attempt) {
        temp = folder / (".quintavel-cli-link-" + std::to_string(::getpid()) + "-" + std::to_string(attempt));
        if (::symlink(target.c_str(), temp.c_str()) == 0) break;
        // EEXIST means the temporary name is taken, so the next number is tried; attempts 0 to 100
        // give up to 101 names before the error is returned.
        if (errno != EEXIST || attempt >= 100) return failed_with(errno);
    }
    // The rename replaces the old link itself, never what it points to.
    if (::rename(temp.c_str(), link.c_str()) != 0) {
        // unlink may overwrite errno, so the rename's error is saved first.
        int err = errno;
        ::unlink(temp.c_str());
        return failed_with(err);
    }
    return {true, false, 0};
}

}  // namespace

std::optional<fs::path> cli_link_target() {
    std::optional<fs::path> exe = platform::current_exe_path();
    if (!exe) return std::nullopt;
    fs::path target = exe->parent_path() / CLI_LINK_NAME;
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return std::nullopt;
    return target;
}

bool link_points_to(const fs::path& link, const fs::path& target) {
    std::string content(4096, '\0');
    ssize_t n = ::readlink(link.c_str(), content.data(), content.size());
    // readlink does not say when it cut the content short, so a result that fills the whole buffer
    // counts as no match.
    if (n < 0 || static_cast<std::size_t>(n) >= content.size()) return false;
    content.resize(static_cast<std::size_t>(n));
    if (content == target.native()) return true;
    // Path comparison goes element by element, so "/a//b" equals "/a/b". Nothing is resolved: a
    // link with relative content does not match an absolute target.
    return fs::path(content) == target;
}

std::string shell_word(std::string_view text) {
    bool plain = !text.empty();
    for (char c : text) plain = plain && is_plain_shell_char(c);
    if (plain) return std::string(text);
    std::string word = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote closes the word, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'') word += "'\\''";
        else word += c;
    }
    word += '\'';
    return word;
}

std::string manual_link_command(const fs::path& target, const fs::path& link) {
    return "sudo ln -sfn " + shell_word(target.native()) + " " + shell_word(link.native());
}

// The folder is written into the script as a quoted word, while the target arrives as $1. The
// script spells out the link's name itself, so it must agree with CLI_LINK_NAME. With -T, ln and
// mv treat the destination as the link itself, even where it points to a folder.
std::string link_script(const fs::path& folder) {
    return "d=" + shell_word(folder.native()) +
           "\n"
           "l=\"$d/quintavel-cli\"\n"
           "if [ -e \"$l\" ] && [ ! -L \"$l\" ]; then\n"
           "  printf '%s already exists and is not a link\\n' \"$l\" >&2\n"
           "  exit 1\n"
           "fi\n"
           "mkdir -p \"$d\" || exit 1\n"
           "t=\"$d/.quintavel-cli-link-$$\"\n"
           "rm -f \"$t\"\n"
           "ln -sT -- \"$1\" \"$t\" || exit 1\n"
           "mv -Tf -- \"$t\" \"$l\" || { rm -f \"$t\"; exit 1; }\n";
}

std::vector<std::string> privileged_link_args(const fs::path& target, const fs::path& folder) {
    // After -c and the script, "sh" fills $0, which makes the target $1.
    return {"/bin/sh", "-c", link_script(folder), "sh", target.native()};
}

std::expected<void, std::string> install_cli_link_as_admin(const fs::path& target, const fs::path& folder,
                                                           const fs::path& pkexec) {
    platform::Command command;
    command.program = pkexec;
    command.args = privileged_link_args(target, folder);
    command.search_path = false;
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Piped;
    command.stderr_mode = platform::Stdio::Piped;
    auto output = platform::run_to_end(command);
    if (!output) return std::unexpected(output.error().message());
    if (output->status.success()) return {};
    // The script's own message on stderr is preferred; the exit status or signal is told only when
    // stderr is blank.
    std::string text(platform::trim_unicode(platform::utf8_lossy(output->stderr_bytes)));
    if (text.empty()) {
        text = pkexec.string() + " ended with ";
        if (auto code = output->status.code()) text += "status " + std::to_string(*code);
        else text += "signal " + std::to_string(output->status.signal().value_or(0));
    }
    return std::unexpected(text);
}

std::expected<void, std::string> install_cli_link(const fs::path& target, const fs::path& folder,
                                                  const fs::path& pkexec) {
    const fs::path link = folder / CLI_LINK_NAME;
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as replaceable. If lstat itself
    // fails, the direct attempt decides what happens.
    if (::lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return std::unexpected(link.string() + " already exists and is not a link");
    DirectAttempt direct = link_directly(target, folder, link);
    if (direct.done) return {};
    if (direct.denied) return install_cli_link_as_admin(target, folder, pkexec);
    return std::unexpected(link.string() + ": " + std::system_category().message(direct.err));
}

}  // namespace quintavel::desktop
