/*
 * Chooses how many workers run at once from the program, cores, requested jobs and inputs, and
 * finds the cores this process may use.
 */
#include "quintavel/platform/workers.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace quintavel::platform {

std::size_t worker_count(std::optional<ToolKind> program, std::size_t cores, std::optional<std::uint64_t> jobs,
                         std::size_t inputs) {
    if (cores == 0) cores = 2;
    std::size_t count = std::min<std::size_t>(cores, 6);
    if (program == ToolKind::Ffmpeg) count = 2;
    if (program == ToolKind::Ghostscript) count = std::min<std::size_t>(cores, 4);
    if (program == ToolKind::LibreOffice) {
        // A requested job count does not override this.
        count = 1;
    } else if (jobs) {
        const std::uint64_t limit = 2 * static_cast<std::uint64_t>(cores);
        // With 4 cores, 20 jobs become 8 and 0 jobs become 1.
        count = static_cast<std::size_t>(std::max<std::uint64_t>(std::min(*jobs, limit), 1));
    }
    // Zero inputs still give one worker.
    return std::max<std::size_t>(std::min(count, std::max<std::size_t>(inputs, 1)), 1);
}

std::size_t available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask can be smaller than the machine.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : n;
}

}  // namespace quintavel::platform
