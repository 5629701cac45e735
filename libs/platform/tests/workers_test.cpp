#include "quintavel/platform/workers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quintavel::platform {
namespace {

TEST(Workers, CountFollowsTheProgramTheJobsAndTheInputs) {
    struct Case {
        std::optional<ToolKind> program;
        std::size_t cores;
        std::optional<std::uint64_t> jobs;
        std::size_t inputs;
        std::size_t workers;
    };
    const Case cases[] = {
        {std::nullopt, 8, std::nullopt, 3, 3},            // never more than the inputs
        {std::nullopt, 16, std::nullopt, 100, 6},         // in-process: at most 6
        {std::nullopt, 4, std::nullopt, 100, 4},          // and never more than the cores
        {ToolKind::Builtin, 16, std::nullopt, 100, 6},    // our own program counts as in-process
        {ToolKind::Builtin, 3, std::nullopt, 100, 3},
        {ToolKind::Ffmpeg, 16, std::nullopt, 20, 2},      // FFmpeg: 2
        {ToolKind::Ffmpeg, 1, std::nullopt, 20, 2},
        {ToolKind::Ghostscript, 16, std::nullopt, 50, 4}, // Ghostscript: up to 4
        {ToolKind::Ghostscript, 3, std::nullopt, 50, 3},
        {ToolKind::LibreOffice, 8, std::nullopt, 10, 1},  // LibreOffice: alone
        {ToolKind::LibreOffice, 8, 4, 10, 1},             // whatever the jobs say
        {ToolKind::Ffmpeg, 4, 8, 20, 8},                  // jobs: up to twice the cores
        {ToolKind::Ffmpeg, 4, 100, 20, 8},
        {std::nullopt, 4, 0, 20, 1},                      // at least 1
        {std::nullopt, 4, 3, 2, 2},                       // and never more than the inputs
        {std::nullopt, 4, std::nullopt, 0, 1},            // no inputs: one worker all the same
        {std::nullopt, 0, std::nullopt, 100, 2},          // unknown cores count as 2
        {ToolKind::Ghostscript, 0, std::nullopt, 100, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.program ? static_cast<int>(*c.program) : -1) + " cores " +
                     std::to_string(c.cores) + " inputs " + std::to_string(c.inputs));
        EXPECT_EQ(worker_count(c.program, c.cores, c.jobs, c.inputs), c.workers);
    }
}

TEST(Workers, SomeCoresAreAlwaysAvailable) { EXPECT_GE(available_cores(), 1u); }

}  // namespace
}  // namespace quintavel::platform
