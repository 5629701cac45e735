#include "params_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace quintavel::cli {

namespace {

std::string system_text(int error) { return std::system_category().message(error); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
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
    if (::fstat(file.get(), &st) != 0) return std::unexpected(system_text(errno));
    if (S_ISDIR(st.st_mode)) return std::unexpected(system_text(EISDIR));
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    // A pipe is read as it fills; once its writers are gone it ends.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(system_text(errno));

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

}  // namespace quintavel::cli
