// The apply path: the window's view of its one running edit, the apply thread that runs a
// prepared job and reports over a channel, and the per-frame poll that turns the thread's final
// message into the shown outcome.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "quintavel/editors/editor.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/platform/shell.hpp"

namespace quintavel::editors {

// What the apply thread sends: progress any number of times, then exactly one Done or Failed.
struct ApplyMessage {
    enum class Kind : std::uint8_t { Done, Failed, Progress };
    Kind kind = Kind::Progress;
    std::string text;                // Done: the made path; Failed: the message
    std::optional<float> fraction;   // Progress only

    static ApplyMessage done(std::string path) { return {Kind::Done, std::move(path), std::nullopt}; }
    static ApplyMessage failed(std::string message) { return {Kind::Failed, std::move(message), std::nullopt}; }
    static ApplyMessage progress(std::optional<float> fraction) { return {Kind::Progress, {}, fraction}; }
};

struct ApplyIdle {};
struct ApplyRunning {
    platform::Receiver<ApplyMessage> receiver;
    std::optional<float> progress;
    platform::CancelFlag cancel;
    // Expires when the apply thread has ended (after its final send, when it made one).
    std::weak_ptr<void> thread_alive;
    // The apply thread. Dropping the state (a new state, the window going) asks it to stop,
    // which cancels the job, and waits for its end.
    std::jthread thread;
};
struct ApplyDone {
    std::string path;
};
struct ApplyFailed {
    std::string message;
};
using ApplyState = std::variant<ApplyIdle, ApplyRunning, ApplyDone, ApplyFailed>;

// The failure shown when the apply thread ended without its final message.
inline constexpr std::string_view STOPPED_WITHOUT_RESULT = "the edit stopped without a result";

// Everything the apply thread owns.
struct ApplyStart {
    platform::Sender<ApplyMessage> sender;
    std::shared_ptr<platform::RepaintSignal> repaint;  // may be null
    std::unique_ptr<EditJob> job;
    platform::CancelFlag cancel;
    std::shared_ptr<void> alive;
};

// Starts a thread body and hands over the thread (an empty one when the body ran already or
// runs elsewhere); throws (std::system_error) when no thread can be started. The default starts
// a new thread; tests run the body at once.
using ApplyLauncher = std::function<std::jthread(std::function<void(std::stop_token)> body)>;
std::jthread launch_apply_thread(std::function<void(std::stop_token)> body);

// The apply thread's body: runs the job, sends Done or Failed (logging failures other than a
// cancel as "editor: " and the error text), asks for a repaint. Catches everything and always
// sends its one final message.
void run_apply_job(ApplyStart start);

// The text a failed job shows: a tool failure's message alone, every other error its full text.
std::string apply_failure_text(const platform::CoreError& error);

// Builds the editor's job and starts it: an error text of `build_job` becomes Failed at once,
// as does a thread that cannot be started (with a problem line); otherwise Running, holding the
// thread. A stop asked of the thread sets the job's cancel flag.
void start_apply(ApplyState& state, Editor& editor, const EditorContext& context,
                 std::shared_ptr<platform::RepaintSignal> repaint,
                 const ApplyLauncher& launch = launch_apply_thread);

// Once per frame: takes every waiting message while Running and settles the outcome. A thread
// that ended without a final message gives Failed with STOPPED_WITHOUT_RESULT and a problem line.
// True while the state is still Running (the caller asks for a repaint in 100 ms).
bool poll_apply(ApplyState& state);

// The footer's Cancel: sets the running apply's flag; nothing else changes.
void cancel_apply(ApplyState& state);

inline bool apply_running(const ApplyState& state) { return std::holds_alternative<ApplyRunning>(state); }

}  // namespace quintavel::editors
