// The test drag source (quintavel-platform-xdnd-source) run by the X11 test programs: it owns the
// XDND selection from the moment it says "ready" until it is stopped.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/platform/process.hpp"

namespace quintavel::testing {

class DragSource {
public:
    // Starts PROGRAM with "--timeout 60" and ARGS, and waits (at most 5 s) for its "ready" line.
    DragSource(const std::string& program, std::vector<std::string> args) {
        args.insert(args.begin(), {"--timeout", "60"});
        platform::Command command{program, std::move(args), platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Inherit};
        auto started = platform::spawn(command);
        if (!started) throw std::runtime_error("cannot start the drag source: " + started.error().message());
        child_ = std::move(*started);
        auto out = child_.take_stdout();
        std::string seen;
        pollfd watch{out.get(), POLLIN, 0};
        while (seen.find("ready\n") == std::string::npos && ::poll(&watch, 1, 5000) > 0) {
            char buffer[64];
            const auto n = ::read(out.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        if (seen.find("ready\n") == std::string::npos) throw std::runtime_error("the drag source did not start");
    }
    ~DragSource() { stop(); }
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // Ends the source (its selection goes with it).
    void stop() {
        (void)child_.kill();
        (void)child_.wait();
    }

private:
    platform::Child child_;
};

}  // namespace quintavel::testing
