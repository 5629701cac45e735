// An exception where none may escape: the main function reports it and goes on to its end; a
// thread's body ends the process. Both leave the panic line in the log.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "panic_guard.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

class PanicGuard : public ::testing::Test {
protected:
    quintavel::testing::TempDir home;
    quintavel::testing::ScopedEnv home_env{"HOME", home.path().string()};

    std::string log_text() { return quintavel::testing::read_file(home / ".local/state/quintavel/quintavel.log"); }
};

TEST_F(PanicGuard, MainReportsTheErrorLogsThePanicAndReturnsOne) {
    std::ostringstream out;
    std::ostringstream err;
    const auto status = run_guarded_main([]() -> std::uint8_t { throw std::runtime_error("wheel\ncame off \xFF"); },
                                         true, out, err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str(), "quintavel-cli: internal error: wheel came off \xEF\xBF\xBD\n");
    EXPECT_EQ(nlohmann::json::parse(out.str()),
              (nlohmann::json{{"error", {{"code", 1}, {"kind", "internal"}, {"message", "internal error: wheel came off \xEF\xBF\xBD"}}}}));
    EXPECT_NE(log_text().find("] panic: panicked at "), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("wheel came off"), std::string::npos) << log_text();

    // Without an exception the body's status passes through untouched.
    EXPECT_EQ(run_guarded_main([]() -> std::uint8_t { return 4; }, false, out, err), 4);
}

TEST_F(PanicGuard, AThreadBodyEndsTheProcessWithOne) {
    // Forked in place (not re-run), so that the child logs into this test's home folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            std::thread worker([] { run_guarded_thread([] { throw std::runtime_error("worker broke"); }); });
            worker.join();
        },
        ::testing::ExitedWithCode(1), "quintavel-cli: internal error: worker broke");
    EXPECT_NE(log_text().find("panic: panicked at "), std::string::npos) << log_text();
    EXPECT_NE(log_text().find("worker broke"), std::string::npos) << log_text();
}

}  // namespace
}  // namespace quintavel::cli
