// The job slots and the frame of the background jobs: answers, ends without an answer, the
// repaint while waiting, bodies that throw, threads that cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "headless_gui.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {
namespace {

using namespace std::chrono_literals;
using Message = std::expected<int, std::string>;

// Records the repaint requests of the window of a GUI context of its own.
class RepaintWatch {
public:
    RepaintWatch() { ui::set_repaint_signal(signal_); }
    // The delay asked for since the last call, if any.
    std::optional<std::chrono::steady_clock::duration> take() {
        auto next = signal_->time_to_next();
        signal_ = std::make_shared<platform::RepaintSignal>();
        ui::set_repaint_signal(signal_);
        return next;
    }

private:
    quintavel::testing::HeadlessGui gui_{400, 300};
    std::shared_ptr<platform::RepaintSignal> signal_ = std::make_shared<platform::RepaintSignal>();
};

JobSlot<Message> waiting_slot(platform::Sender<Message>& sender) {
    auto [tx, rx] = platform::make_channel<Message>(0);
    sender = std::move(tx);
    JobSlot<Message> slot;
    slot.receiver.emplace(std::move(rx));
    return slot;
}

// Polls until the job has answered or ended; a stuck job fails the test instead of hanging it.
template <class T>
T* poll_until_settled(JobSlot<T>& slot) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (slot.waiting() && std::chrono::steady_clock::now() < give_up) {
        if (T* outcome = poll_job_slot(slot)) return outcome;
        std::this_thread::sleep_for(2ms);
    }
    return poll_job_slot(slot);
}

TEST(JobSlot, WaitsWithARepaintTakesTheAnswerAndReleasesAClosedChannel) {
    RepaintWatch repaint;
    platform::Sender<Message> sender;

    // Waiting: nothing yet, another frame after 50 ms.
    JobSlot<Message> slot = waiting_slot(sender);
    EXPECT_EQ(poll_job_slot(slot), nullptr);
    EXPECT_TRUE(slot.waiting());
    auto delay = repaint.take();
    ASSERT_TRUE(delay);
    EXPECT_LE(*delay, JOB_POLL_DELAY);
    EXPECT_GT(*delay, 0ms);

    // The answer: kept, the receiving end released, no more repaints; the outcome stays.
    ASSERT_TRUE(sender.send(Message(7)));
    Message* outcome = poll_job_slot(slot);
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(**outcome, 7);
    EXPECT_FALSE(slot.waiting());
    EXPECT_FALSE(repaint.take());
    ASSERT_NE(poll_job_slot(slot), nullptr);
    EXPECT_EQ(**poll_job_slot(slot), 7);

    // An answer sent just before the job ended is still taken.
    JobSlot<Message> sent_then_closed = waiting_slot(sender);
    ASSERT_TRUE(sender.send(Message(std::unexpect, "broken")));
    sender.close();
    ASSERT_NE(poll_job_slot(sent_then_closed), nullptr);
    EXPECT_EQ(sent_then_closed.outcome->error(), "broken");

    // The job ended without an answer: receiving end released, no outcome, no more repaints.
    JobSlot<Message> closed = waiting_slot(sender);
    sender.close();
    EXPECT_EQ(poll_job_slot(closed), nullptr);
    EXPECT_FALSE(closed.waiting());
    EXPECT_FALSE(closed.outcome);
    EXPECT_FALSE(repaint.take());
}

TEST(JobSlot, TakingTheOutcomeEmptiesTheSlot) {
    platform::Sender<Message> sender;
    JobSlot<Message> slot = waiting_slot(sender);
    ASSERT_TRUE(sender.send(Message(3)));
    auto taken = take_job_outcome(slot);
    ASSERT_TRUE(taken);
    EXPECT_EQ(**taken, 3);
    EXPECT_FALSE(slot.outcome);
    EXPECT_FALSE(slot.waiting());
    EXPECT_FALSE(take_job_outcome(slot));
}

TEST(JobBody, EveryBodyAnswersOnceAndAThrowIsLoggedAsAProblem) {
    quintavel::testing::TempDir home;
    quintavel::testing::ScopedEnv home_env("HOME", home.path().string());
    struct Case {
        const char* name;
        std::function<int()> body;
        std::optional<Message> expected;  // none: the channel closes without an answer
    };
    auto failure = [](std::string text) { return Message(std::unexpect, std::move(text)); };
    const std::vector<Case> cases = {
        {"answers", [] { return 5; }, Message(5)},
        {"throws a std::exception", []() -> int { throw std::runtime_error("the file went away"); },
         Message(std::unexpect, "the file went away")},
        {"throws something else", []() -> int { throw 42; },
         Message(std::unexpect, "the work stopped with an unexpected error")},
        {"runs out of memory", []() -> int { throw std::bad_alloc(); },
         Message(std::unexpect, "there was not enough memory for this file")},
    };
    for (const JobMode mode : {JobMode::Inline, JobMode::Threads}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (mode == JobMode::Inline ? " inline" : " on a thread"));
            auto slot = start_job<Message>(mode, [body = c.body] { return body(); }, failure);
            Message* outcome = poll_until_settled(slot);
            ASSERT_NE(outcome, nullptr);
            EXPECT_EQ(*outcome, *c.expected);
        }
    }
    const auto log = platform::log_path();
    ASSERT_TRUE(log);
    const std::string text = quintavel::testing::read_file(*log);
    EXPECT_NE(text.find("problem: editor job: the file went away\n"), std::string::npos) << text;
    EXPECT_NE(text.find("problem: editor job: the work stopped with an unexpected error\n"), std::string::npos);
}

// The inputs a body owns (a shared picture, say) are let go before the answer is sent, so an
// editor that has the answer never waits on the job for them.
TEST(JobBody, TheInputsAreReleasedBeforeTheAnswerIsSent) {
    auto [sender, receiver] = platform::make_channel<Message>(0);
    struct Input {
        platform::Receiver<Message>* receiver = nullptr;
        bool* answer_was_there = nullptr;
        Input(platform::Receiver<Message>* r, bool* seen) : receiver(r), answer_was_there(seen) {}
        Input(Input&& other) noexcept : receiver(std::exchange(other.receiver, nullptr)), answer_was_there(other.answer_was_there) {}
        Input& operator=(Input&&) = delete;
        ~Input() {
            if (receiver && receiver->try_receive()) *answer_was_there = true;
        }
    };
    bool answer_was_there = false;
    Input input(&receiver, &answer_was_there);
    run_job_body<Message>([input = std::move(input)] { return Message(1); },
                          [](std::string t) { return Message(std::unexpect, t); }, std::move(sender));
    EXPECT_FALSE(answer_was_there);
    auto answer = receiver.try_receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(**answer, 1);
}

TEST(JobBody, AFailureThatCannotBeMadeClosesTheChannelAndTheSlotLetsGo) {
    quintavel::testing::TempDir home;
    quintavel::testing::ScopedEnv home_env("HOME", home.path().string());
    auto slot = start_job<Message>(JobMode::Inline, []() -> Message { throw std::runtime_error("first"); },
                                   [](std::string) -> Message { throw std::runtime_error("second"); });
    EXPECT_EQ(poll_job_slot(slot), nullptr);
    EXPECT_FALSE(slot.waiting());
}

TEST(JobBody, ASendToAGoneReceiverIsDroppedQuietly) {
    auto [sender, receiver] = platform::make_channel<Message>(0);
    receiver.close();
    run_job_body<Message>([] { return Message(1); }, [](std::string t) { return Message(std::unexpect, t); },
                          std::move(sender));
    SUCCEED();
}

TEST(JobStart, AThreadThatCannotStartGivesItsFailureAtOnce) {
    quintavel::testing::TempDir home;
    quintavel::testing::ScopedEnv home_env("HOME", home.path().string());
    bool ran = false;
    auto slot = start_text_job<int>(JobMode::Refused, [&ran] {
        ran = true;
        return Message(1);
    });
    EXPECT_FALSE(ran);
    EXPECT_FALSE(slot.waiting());
    ASSERT_TRUE(slot.outcome);
    ASSERT_FALSE(slot.outcome->has_value());
    EXPECT_TRUE(slot.outcome->error().starts_with("could not start a background task: ")) << slot.outcome->error();
}

// Each start runs its body where its own mode says, whatever mode the starts before it on the
// same thread had.
TEST(JobStart, EachStartRunsInItsOwnMode) {
    quintavel::testing::TempDir home;
    quintavel::testing::ScopedEnv home_env("HOME", home.path().string());
    struct Case {
        JobMode mode;
        bool answered_at_once;
        std::optional<bool> on_this_thread;  // none: the body does not run
    };
    const Case cases[] = {
        {JobMode::Inline, true, true},   {JobMode::Refused, true, std::nullopt}, {JobMode::Threads, false, false},
        {JobMode::Inline, true, true},   {JobMode::Threads, false, false},       {JobMode::Refused, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto ran_on = std::make_shared<std::optional<std::thread::id>>();
        std::latch release(1);
        auto slot = start_text_job<int>(c.mode, [ran_on, &release, mode = c.mode] {
            *ran_on = std::this_thread::get_id();
            // A body on a thread answers only once the test has seen the slot waiting.
            if (mode == JobMode::Threads) release.wait();
            return Message(9);
        });
        EXPECT_EQ(slot.outcome.has_value(), c.answered_at_once);
        EXPECT_EQ(slot.waiting(), !c.answered_at_once);
        release.count_down();
        Message* outcome = poll_until_settled(slot);
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->has_value(), c.on_this_thread.has_value());
        if (!c.on_this_thread) {
            EXPECT_FALSE(*ran_on);
            continue;
        }
        ASSERT_TRUE(*ran_on);
        EXPECT_EQ(**ran_on == std::this_thread::get_id(), *c.on_this_thread);
    }
}

// The slot owns its job's thread: dropping the slot (as an editor that goes drops its slots)
// asks a body that takes a stop token to stop and returns only once the body has ended; a
// body without a stop token is waited for to its end. Either way nothing runs on afterwards.
TEST(JobStart, DroppingTheSlotStopsAndJoinsItsThread) {
    for (const bool drop_by_hand : {true, false}) {
        std::latch started(1);
        auto ended = std::make_shared<std::atomic<bool>>(false);
        const auto dropped_at = std::chrono::steady_clock::now();
        {
            auto slot = start_text_job<int>(JobMode::Threads, [&started, ended](std::stop_token stop) {
                started.count_down();
                std::mutex mutex;
                std::condition_variable_any woken;
                std::unique_lock lock(mutex);
                woken.wait(lock, stop, [] { return false; });
                ended->store(true);
                return Message(1);
            });
            started.wait();
            EXPECT_TRUE(slot.waiting());
            EXPECT_FALSE(ended->load());
            if (drop_by_hand) {
                drop_job_slot(slot);
                EXPECT_TRUE(ended->load()) << "drop_job_slot returned before the body ended";
                EXPECT_FALSE(slot.thread.joinable());
            }
        }
        EXPECT_TRUE(ended->load()) << "the slot went before its body ended";
        EXPECT_LT(std::chrono::steady_clock::now() - dropped_at, 2s);
    }

    std::latch release(1);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::optional<JobSlot<Message>> slot = start_text_job<int>(JobMode::Threads, [&release, ended] {
        release.wait();
        ended->store(true);
        return Message(2);
    });
    release.count_down();
    slot.reset();
    EXPECT_TRUE(ended->load());
}

}  // namespace
}  // namespace quintavel::editors
