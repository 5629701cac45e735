// Runs the command line in-process or as the built program, capturing what it writes.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "entry.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli::test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// run_cli_main on the arguments (after the program name).
inline Outcome run(std::vector<std::string> args) {
    std::ostringstream out;
    std::ostringstream err;
    std::uint8_t status = run_cli_main(args, out, err);
    return Outcome{status, out.str(), err.str()};
}

// The usage-error outcome for a message: nothing on standard output, the prefixed message on
// standard error, status 2.
inline Outcome usage_outcome(const std::string& message) { return Outcome{2, "", "quintavel-cli: " + message + "\n"}; }

inline bool operator==(const Outcome& a, const Outcome& b) {
    return a.status == b.status && a.out == b.out && a.err == b.err;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "status " << o.status << ", out [" << o.out << "], err [" << o.err << "]";
}

#ifdef QUINTAVEL_CLI_BINARY
// Starts the built program with the arguments, standard input empty, standard output and error
// going to files, SIGPIPE at its default disposition. `stdout_fd`, when not -1, replaces the
// output file.
inline Outcome run_binary(const std::vector<std::string>& args, int stdout_fd = -1) {
    quintavel::testing::TempDir dir;
    std::string out_path = (dir / "out").string();
    std::string err_path = (dir / "err").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        int out = stdout_fd != -1 ? stdout_fd : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        std::string program = QUINTAVEL_CLI_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    Outcome outcome;
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -WTERMSIG(wstatus);
    outcome.out = stdout_fd != -1 ? std::string() : quintavel::testing::read_file(out_path);
    outcome.err = quintavel::testing::read_file(err_path);
    return outcome;
}
#endif

}  // namespace quintavel::cli::test
