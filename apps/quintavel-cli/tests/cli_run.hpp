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

// Starts `program` with the arguments, standard input empty, standard output and error going to
// files, SIGPIPE at its default disposition. `stdout_fd`, when not -1, replaces the output file;
// `cwd`, when given, is the folder it starts in; `extra_env`, when given ("NAME=value"), is added
// to its environment.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args, int stdout_fd = -1,
                           const std::string& cwd = {}, const std::string& extra_env = {}) {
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
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::string env_copy = extra_env;
        if (!env_copy.empty()) ::putenv(env_copy.data());
        std::vector<char*> argv;
        std::string name = program;
        argv.push_back(name.data());
        std::vector<std::string> copies = args;
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(name.c_str(), argv.data());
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

#ifdef QUINTAVEL_CLI_BINARY
// The built program, as run_program starts it.
inline Outcome run_binary(const std::vector<std::string>& args, int stdout_fd = -1) {
    return run_program(QUINTAVEL_CLI_BINARY, args, stdout_fd);
}
#endif

}  // namespace quintavel::cli::test
