// The apply path: the state machine of one Apply with fake jobs run on the calling thread, the
// thread that cannot start or ends without its answer, and the error texts shown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <latch>
#include <sstream>
#include <system_error>
#include <thread>

#include "fakes.hpp"
#include "quintavel/editors/apply.hpp"
#include "quintavel/editors/window.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {
namespace {

using testing::FakeEditor;
using testing::FakeJob;

using Body = std::function<void(std::stop_token)>;

// Runs the thread body at once, on the calling thread.
std::jthread run_now(Body body) {
    body({});
    return {};
}

class ApplyTest : public ::testing::Test {
protected:
    quintavel::testing::TempDir dir;
    quintavel::testing::ScopedEnv home{"HOME", dir.path().string()};
    ui::Palette palette{};
    desktop::Settings settings{};
    EditorServices services;
    EditorContext context{palette, settings, UiLanguage::English, services};
    FakeEditor editor;
    ApplyState state = ApplyIdle{};

    std::string log_text() {
        const auto log = platform::log_path();
        if (!log) return {};
        std::ifstream in(*log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

// Progress and the final message within one frame: the outcome shows at once; before the job
// has run, the state stays running without progress.
TEST_F(ApplyTest, ProgressThenSavedAs) {
    Body pending;
    editor.make_job = [] {
        return std::make_unique<FakeJob>(std::vector<std::optional<float>>{std::nullopt, 0.42F},
                                         std::string("/tmp/pics/a (cropped).png"));
    };
    start_apply(state, editor, context, nullptr, [&](Body body) {
        pending = std::move(body);
        return std::jthread{};
    });
    ASSERT_TRUE(apply_running(state));
    EXPECT_FALSE(std::get<ApplyRunning>(state).progress);
    EXPECT_TRUE(poll_apply(state)) << "a job not yet run keeps the state running";
    pending({});
    pending = nullptr;
    EXPECT_FALSE(poll_apply(state));
    ASSERT_TRUE(std::holds_alternative<ApplyDone>(state));
    EXPECT_EQ(std::get<ApplyDone>(state).path, "/tmp/pics/a (cropped).png");
}

// Progress messages alone keep the state running and store the last fraction.
TEST_F(ApplyTest, ProgressIsStoredWhileRunning) {
    auto [sender, receiver] = platform::make_channel<ApplyMessage>(0);
    auto alive = std::make_shared<int>(0);
    state = ApplyRunning{std::move(receiver), std::nullopt, platform::CancelFlag(), alive};
    sender.send(ApplyMessage::progress(0.1F));
    sender.send(ApplyMessage::progress(0.42F));
    EXPECT_TRUE(poll_apply(state));
    ASSERT_TRUE(apply_running(state));
    EXPECT_EQ(std::get<ApplyRunning>(state).progress, 0.42F);
    sender.send(ApplyMessage::progress(std::nullopt));
    EXPECT_TRUE(poll_apply(state));
    EXPECT_FALSE(std::get<ApplyRunning>(state).progress) << "a missing fraction replaces the last one";
}

// The failure text: a tool failure's message alone (logged with the program's name), other errors
// their whole text; a cancel shows "cancelled" and logs nothing.
TEST_F(ApplyTest, FailuresAndCancel) {
    struct Case {
        platform::CoreError error;
        std::string shown;
        std::string logged;  // empty: nothing logged
    };
    const Case cases[] = {
        {platform::CoreError::tool_failed("Quintavel", "the picture is too large"), "the picture is too large",
         "problem: editor: Quintavel failed: the picture is too large"},
        {platform::CoreError::tool_failed("FFmpeg", ""), "", "problem: editor: FFmpeg failed: "},
        {platform::CoreError::tool_not_found("FFmpeg"), platform::core_error_text(platform::CoreError::tool_not_found("FFmpeg")),
         "problem: editor: " + platform::core_error_text(platform::CoreError::tool_not_found("FFmpeg"))},
        {platform::CoreError::cancelled(), "cancelled", ""},
    };
    for (const auto& c : cases) {
        const std::string before = log_text();
        editor.make_job = [&] {
            return std::make_unique<FakeJob>(std::vector<std::optional<float>>{}, std::unexpected(c.error));
        };
        start_apply(state, editor, context, nullptr, run_now);
        EXPECT_FALSE(poll_apply(state));
        ASSERT_TRUE(std::holds_alternative<ApplyFailed>(state)) << c.shown;
        EXPECT_EQ(std::get<ApplyFailed>(state).message, c.shown);
        const std::string added = log_text().substr(before.size());
        if (c.logged.empty()) EXPECT_EQ(added, "") << c.shown;
        else EXPECT_NE(added.find(c.logged), std::string::npos) << added;
    }
}

// Cancel sets the flag of the running job; its answer "cancelled" arrives as usual.
TEST_F(ApplyTest, CancelReachesTheJob) {
    Body pending;
    editor.make_job = [] {
        return std::make_unique<FakeJob>(std::vector<std::optional<float>>{}, std::string("/tmp/x.png"));
    };
    start_apply(state, editor, context, nullptr, [&](Body body) {
        pending = std::move(body);
        return std::jthread{};
    });
    cancel_apply(state);
    cancel_apply(state);
    ASSERT_TRUE(apply_running(state));
    pending({});
    pending = nullptr;
    EXPECT_FALSE(poll_apply(state));
    ASSERT_TRUE(std::holds_alternative<ApplyFailed>(state));
    EXPECT_EQ(std::get<ApplyFailed>(state).message, "cancelled");
}

// build_job's error text becomes the failure unchanged, replacing a shown success; nothing logged.
TEST_F(ApplyTest, BuildErrorFailsAtOnce) {
    state = ApplyDone{"/tmp/old.png"};
    editor.build_error = "Choose an area first.";
    const std::string before = log_text();
    start_apply(state, editor, context, nullptr, run_now);
    ASSERT_TRUE(std::holds_alternative<ApplyFailed>(state));
    EXPECT_EQ(std::get<ApplyFailed>(state).message, "Choose an area first.");
    EXPECT_EQ(log_text(), before);
}

// A job that throws still answers (Failed with the exception's text); a thread that cannot start
// fails at once; a thread that ends without its answer becomes "the edit stopped without a
// result"; each of the last two leaves a problem line.
TEST_F(ApplyTest, ThreadTroubleStillEndsTheApply) {
    editor.make_job = [] {
        auto job = std::make_unique<FakeJob>(std::vector<std::optional<float>>{}, std::string("/tmp/x.png"));
        job->throws = true;
        return job;
    };
    start_apply(state, editor, context, nullptr, run_now);
    EXPECT_FALSE(poll_apply(state));
    ASSERT_TRUE(std::holds_alternative<ApplyFailed>(state));
    EXPECT_EQ(std::get<ApplyFailed>(state).message, "out of memory while resizing");

    start_apply(state, editor, context, nullptr, [](Body) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    ASSERT_TRUE(std::holds_alternative<ApplyFailed>(state));
    EXPECT_NE(std::get<ApplyFailed>(state).message.find("could not start"), std::string::npos);
    EXPECT_NE(log_text().find("problem: editor: the edit could not start"), std::string::npos);

    // The body is dropped without running: the thread's end without a final message.
    start_apply(state, editor, context, nullptr, [](Body) { return std::jthread{}; });
    EXPECT_FALSE(poll_apply(state));
    ASSERT_TRUE(std::holds_alternative<ApplyFailed>(state));
    EXPECT_EQ(std::get<ApplyFailed>(state).message, STOPPED_WITHOUT_RESULT);
    EXPECT_NE(log_text().find("problem: editor: the edit stopped without a result"), std::string::npos);
}

// A real thread: the poll keeps the state running until the answer has come.
TEST_F(ApplyTest, RealThreadAnswers) {
    start_apply(state, editor, context, std::make_shared<platform::RepaintSignal>());
    for (int i = 0; i < 500 && poll_apply(state); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::holds_alternative<ApplyDone>(state));
    EXPECT_EQ(std::get<ApplyDone>(state).path, "/tmp/a (cropped).png");
}

// A window that goes while its edit runs: the edit is cancelled as by its Cancel, and the window
// waits for the apply thread's end before the editor goes, well within 2 s; nothing of the job
// runs on into the destroyed editor.
TEST_F(ApplyTest, ClosingTheWindowStopsTheEditBeforeTheEditorGoes) {
    struct WatchedEditor : FakeEditor {
        std::shared_ptr<std::atomic<bool>> job_ended = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<std::atomic<bool>> job_ended_first = std::make_shared<std::atomic<bool>>(false);
        ~WatchedEditor() override { job_ended_first->store(job_ended->load()); }
    };
    std::latch started(1);
    auto owned = std::make_unique<WatchedEditor>();
    const auto job_ended = owned->job_ended;
    const auto job_ended_first = owned->job_ended_first;
    owned->make_job = [&started, job_ended] {
        auto job = std::make_unique<FakeJob>(std::vector<std::optional<float>>{}, std::string("/tmp/x.png"));
        // Runs until cancelled, checking its flag the way the real jobs do.
        job->on_run = [&started, job_ended](const platform::CancelFlag& cancel) {
            started.count_down();
            while (!cancel.is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            job_ended->store(true);
        };
        return job;
    };
    auto window = std::make_unique<EditorWindow>();
    window->editor = std::move(owned);
    start_apply(window->apply, *window->editor, context, std::make_shared<platform::RepaintSignal>());
    ASSERT_TRUE(apply_running(window->apply));
    started.wait();
    EXPECT_FALSE(job_ended->load());

    const auto closed_at = std::chrono::steady_clock::now();
    window.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(2));
    EXPECT_TRUE(job_ended->load());
    EXPECT_TRUE(job_ended_first->load()) << "the editor went while its edit still ran";
}

// A new state in place of a running one (the window's Done button, a second Apply) stops the
// old edit and joins its thread.
TEST_F(ApplyTest, ReplacingARunningStateJoinsItsThread) {
    std::latch started(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    editor.make_job = [&started, ended] {
        auto job = std::make_unique<FakeJob>(std::vector<std::optional<float>>{}, std::string("/tmp/x.png"));
        job->on_run = [&started, ended](const platform::CancelFlag& cancel) {
            started.count_down();
            while (!cancel.is_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ended->store(true);
        };
        return job;
    };
    start_apply(state, editor, context, nullptr);
    started.wait();
    state = ApplyIdle{};
    EXPECT_TRUE(ended->load());
}

}  // namespace
}  // namespace quintavel::editors
