// The apply thread and the window's side of it.
#include "quintavel/editors/apply.hpp"

#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>

#include "quintavel/platform/log.hpp"

namespace quintavel::editors {

namespace {

// Runs one edit on its own thread and carries its outcome back to the window as messages.
// start_apply builds the job on the caller's thread, opens the channel and launches run_apply_job,
// which sends progress fractions and then a final Done or Failed message, asking for a repaint
// after each. poll_apply drains the channel and moves the state from running to done or failed.
// cancel_apply only raises the shared cancel flag, so the state stays running until the thread has
// answered.
void repaint(const std::shared_ptr<platform::RepaintSignal>& signal) {
    if (signal) signal->request_repaint();
}

// The text of whatever was thrown out of a job.
std::string thrown_text() {
    // Call this only from inside a catch block: the bare rethrow picks up the exception being
    // handled, and with none in flight it would end the program.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown error";
    }
}

}  // namespace

std::jthread launch_apply_thread(std::function<void(std::stop_token)> body) { return std::jthread(std::move(body)); }

std::string apply_failure_text(const platform::CoreError& error) {
    if (error.kind == platform::CoreError::Kind::ToolFailed) return error.message;
    return platform::core_error_text(error);
}

void run_apply_job(ApplyStart start) {
    std::optional<ApplyMessage> final_message;
    try {
        const std::shared_ptr<platform::RepaintSignal> signal = start.repaint;
        // The callback holds a plain pointer into `start`, which is good for the length of the
        // run; a job must not report progress after run has returned.
        platform::Sender<ApplyMessage>* sender = &start.sender;
        const EditJob::Progress progress = [sender, signal](std::optional<float> fraction) {
            (void)sender->send(ApplyMessage::progress(fraction));
            repaint(signal);
        };
        auto result = start.job->run(start.cancel, progress);
        start.job.reset();
        if (result) {
            final_message = ApplyMessage::done(std::move(*result));
        } else {
            // A cancel is not logged, yet it still goes out as a Failed message.
            if (result.error().kind != platform::CoreError::Kind::Cancelled)
                platform::log_problem("editor: " + platform::core_error_text(result.error()));
            final_message = ApplyMessage::failed(apply_failure_text(result.error()));
        }
    } catch (...) {
        std::string text = thrown_text();
        try {
            platform::log_problem("editor: the edit failed: " + text);
        } catch (...) {
            // The log is best effort; the message below still goes out.
        }
        final_message = ApplyMessage::failed(std::move(text));
    }
    try {
        // Covers the path where run threw and skipped the reset above; after a normal run it does
        // nothing.
        start.job.reset();
        (void)start.sender.send(std::move(*final_message));
        repaint(start.repaint);
    } catch (...) {
        // Nothing is left to tell: the window then sees the thread end without a result.
    }
}

void start_apply(ApplyState& state, Editor& editor, const EditorContext& context,
                 std::shared_ptr<platform::RepaintSignal> repaint_signal, const ApplyLauncher& launch) {
    auto built = editor.build_job(context);
    if (!built) {
        state = ApplyFailed{std::move(built.error())};
        return;
    }
    auto [sender, receiver] = platform::make_channel<ApplyMessage>(0);
    const platform::CancelFlag cancel;
    // The thread's ApplyStart takes the only strong reference to this token. The state's weak one
    // therefore expires when run_apply_job lets go of its argument, which is after the final send.
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<void> watch = alive;
    auto start = std::make_shared<ApplyStart>(
        ApplyStart{std::move(sender), std::move(repaint_signal), std::move(*built), cancel, std::move(alive)});
    std::jthread thread;
    try {
        thread = launch([start, cancel](const std::stop_token& stop) {
            // The window going away stops the job the way its Cancel does.
            const std::stop_callback cancel_on_stop(stop, [cancel] { cancel.cancel(); });
            run_apply_job(std::move(*start));
        });
    } catch (const std::exception& e) {
        const std::string text = std::string("the edit could not start: ") + e.what();
        platform::log_problem("editor: " + text);
        state = ApplyFailed{text};
        return;
    }
    state = ApplyRunning{std::move(receiver), std::nullopt, cancel, std::move(watch), std::move(thread)};
}

bool poll_apply(ApplyState& state) {
    auto* running = std::get_if<ApplyRunning>(&state);
    if (running == nullptr) return false;
    // Read before draining: a thread seen gone here has made its final send already, if any.
    const bool thread_gone = running->thread_alive.expired();
    std::optional<ApplyMessage> final_message;
    while (auto message = running->receiver.try_receive()) {
        if (message->kind == ApplyMessage::Kind::Progress) running->progress = message->fraction;
        else final_message = std::move(*message);
    }
    // A final message wins over a thread seen gone. Replacing the state destroys ApplyRunning and
    // joins its thread, which is a short wait because the final send is nearly the last thing the
    // thread does.
    if (final_message) {
        if (final_message->kind == ApplyMessage::Kind::Done) state = ApplyDone{std::move(final_message->text)};
        else state = ApplyFailed{std::move(final_message->text)};
        return false;
    }
    if (thread_gone) {
        platform::log_problem(std::string("editor: ") + std::string(STOPPED_WITHOUT_RESULT));
        state = ApplyFailed{std::string(STOPPED_WITHOUT_RESULT)};
        return false;
    }
    return true;
}

void cancel_apply(ApplyState& state) {
    if (auto* running = std::get_if<ApplyRunning>(&state)) running->cancel.cancel();
}

}  // namespace quintavel::editors
