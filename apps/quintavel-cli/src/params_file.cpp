/*
 * Reads a JSON file or pipe of bounded size and decodes it as the edit that the command line
 * already named. Failures travel up as values: read_params_file gives a bare message,
 * read_params_text puts the path in front as a usage error, and edit_from_params_text adds the
 * JSON and edit refusals in the same form. The command's own edit is used for its catalogue name,
 * and its parameter values are not merged in here.
 */
#include "params_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "quintavel/ops/edit_json.hpp"

namespace quintavel::cli {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice, and the second close could hit a descriptor
    // opened since.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::expected<std::string, std::string> read_params_file(const std::string& path) {
    // Not blocking on open: a pipe with no writer would wait forever.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) return std::unexpected(system_text(errno));
    struct stat st{};
    // The checks look at the open descriptor and not at the path, so the file checked is the file
    // read even if the path is replaced meanwhile.
    if (::fstat(file.get(), &st) != 0) return std::unexpected(system_text(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(system_text(EISDIR));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    // A pipe is read as it fills; once its writers are gone it ends.
    const int flags = ::fcntl(file.get(), F_GETFL);
    // With O_NONBLOCK left on, reading an empty pipe whose writer is still busy would fail with
    // EAGAIN instead of waiting.
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(system_text(errno));

    // The limit is 16 << 20 = 16777216 bytes, and shifting it back by 20 gives "larger than 16
    // MB". A file of exactly that size is accepted.
    const std::string too_large = "larger than " + std::to_string(PARAMS_FILE_LIMIT >> 20) + " MB";
    if (S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) > PARAMS_FILE_LIMIT)
        return std::unexpected(too_large);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        if (n == 0) break;
        // Sizes in /proc and of pipes say nothing: the limit is checked on what arrives.
        if (text.size() + static_cast<std::size_t>(n) > PARAMS_FILE_LIMIT) return std::unexpected(too_large);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::expected<std::string, CliError> read_params_text(const std::string& path) {
    auto text = read_params_file(path);
    if (!text) return std::unexpected(usage_error(path, text.error()));
    return std::move(*text);
}

std::expected<ops::Edit, CliError> edit_from_params_text(std::string_view path, const std::string& text,
                                                         const ops::Edit& command_edit) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        std::string message = e.what();
        // Drop the library's "[json.exception.NAME] " tag.
        if (message.starts_with("[")) {
            // "[json.exception.parse_error.101] parse error at ..." becomes "parse error at ...":
            // the 2 covers the bracket and the space after it.
            if (auto close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
        }
        return std::unexpected(usage_error(path, message));
    }
    if (value.is_null()) value = nlohmann::json::object();
    if (!value.is_object()) return std::unexpected(usage_error(path, "the parameters must be a JSON object"));
    const std::string name(ops::catalogue_entry(command_edit).name);
    // An "edit" that is not a string is not compared; it is overwritten below like a missing one.
    if (auto given = value.find("edit"); given != value.end() && given->is_string()) {
        const std::string& named = given->get_ref<const std::string&>();
        if (named != name) {
            return std::unexpected(
                usage_error(path, "these are parameters for `" + named + "`, not `" + name + "`"));
        }
    }
    // Sets the name that the decoder finds in the object, so a file may leave "edit" out.
    value["edit"] = name;
    auto edit = ops::edit_from_json(std::move(value));
    if (!edit) return std::unexpected(usage_error(path, edit.error()));
    return std::move(*edit);
}

std::expected<ops::Edit, CliError> edit_from_params_file(const std::string& path, const ops::Edit& command_edit) {
    auto text = read_params_text(path);
    if (!text) return std::unexpected(std::move(text.error()));
    return edit_from_params_text(path, *text, command_edit);
}

}  // namespace quintavel::cli
