// Starting a program from this thread leaves this thread's stack as it was. The child of a start
// runs on a buffer of the caller's stack, in the caller's memory; in an AddressSanitizer build its
// frames mark parts of that buffer as unusable, and code that is not instrumented (the C and C++
// libraries, other libraries' callbacks) later gets false reports there.
#include "quintavel/platform/process.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef QV_TEST_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

using namespace quintavel::platform;

namespace {

#ifdef QV_TEST_ADDRESS_SANITIZER
// Whether any byte of a stack buffer laid out where the start's frames were is marked unusable.
// Not instrumented itself, so its own frame marks nothing: what is marked was left by others.
__attribute__((noinline, no_sanitize_address)) bool stack_below_is_marked() {
    char below[512 * 1024];
    return __asan_region_is_poisoned(below, sizeof below) != nullptr;
}
#endif

TEST(Spawn, LeavesTheStackOfTheStartingThreadUsable) {
#ifndef QV_TEST_ADDRESS_SANITIZER
    GTEST_SKIP() << "only an AddressSanitizer build marks stack memory";
#else
    // The main thread starts programs itself (other threads hand them to a starter thread).
    ASSERT_EQ(::syscall(SYS_gettid), ::getpid());
    ASSERT_FALSE(stack_below_is_marked());
    for (Stdio out : {Stdio::Null, Stdio::Piped}) {
        auto ran = run_to_end(Command{"/bin/sh", {"-c", "exit 3"}, Stdio::Null, out, Stdio::Null});
        ASSERT_TRUE(ran.has_value()) << ran.error().message();
        EXPECT_EQ(ran->status.code(), 3);
        EXPECT_FALSE(stack_below_is_marked());
    }
    // A start that fails in the child (nothing to run) leaves it as it was too.
    auto missing = spawn(Command{"/nonexistent/program", {}, Stdio::Null, Stdio::Null, Stdio::Null});
    ASSERT_FALSE(missing.has_value());
    EXPECT_FALSE(stack_below_is_marked());
#endif
}

}  // namespace
