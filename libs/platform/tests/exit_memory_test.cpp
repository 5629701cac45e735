// Memory left to the end of the process: freed at once until the program says it ends when its
// work is done, then kept up to the limit, and freed at once again beyond it.
#include <gtest/gtest.h>

#include <memory>

#include "quintavel/platform/exit_memory.hpp"

namespace quintavel::platform {
namespace {

// Counts its own ends; the counter outlives it.
struct Watched {
    std::shared_ptr<int> ends = std::make_shared<int>(0);
    Watched() = default;
    Watched(Watched&& other) noexcept : ends(other.ends) { other.ends.reset(); }
    ~Watched() {
        if (ends) ++*ends;
    }
};

TEST(ExitMemory, KeptOnlyOnceLeftToTheExitAndWithinTheLimit) {
    Watched before;
    const std::shared_ptr<int> before_ends = before.ends;
    leave_to_exit(std::move(before), 1);
    EXPECT_EQ(*before_ends, 1) << "a program that runs on frees at once";

    leave_memory_to_exit();
    Watched kept;
    const std::shared_ptr<int> kept_ends = kept.ends;
    leave_to_exit(std::move(kept), EXIT_MEMORY_LIMIT / 2);
    EXPECT_EQ(*kept_ends, 0);

    Watched over;
    const std::shared_ptr<int> over_ends = over.ends;
    leave_to_exit(std::move(over), EXIT_MEMORY_LIMIT / 2 + 1);
    EXPECT_EQ(*over_ends, 1) << "beyond the limit it is freed at once";

    Watched fits;
    const std::shared_ptr<int> fits_ends = fits.ends;
    leave_to_exit(std::move(fits), EXIT_MEMORY_LIMIT / 2);
    EXPECT_EQ(*fits_ends, 0);
}

}  // namespace
}  // namespace quintavel::platform
