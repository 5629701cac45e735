// The frame shared by the editors' background jobs.
#include "quintavel/editors/jobs.hpp"

#include <new>
#include <thread>

#include "quintavel/platform/log.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

// Rethrows the stored exception so that the catch clauses can sort it by type. A null pointer, an
// exception outside std::exception and an empty what() all leave `text` empty and get the general
// sentence, so the result is never empty.
std::string job_failure_text(std::exception_ptr error) {
    std::string text;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = "there was not enough memory for this file";
    } catch (const std::exception& caught) {
        text = caught.what();
    } catch (...) {
    }
    if (text.empty()) text = "the work stopped with an unexpected error";
    platform::log_problem("editor job: " + text);
    return text;
}

std::string job_start_failure_text(const std::exception& error) {
    std::string text = "could not start a background task: ";
    text += error.what();
    platform::log_problem("editor job: " + text);
    return text;
}

void request_job_poll() {
    ui::request_repaint_after(std::chrono::duration<double>(JOB_POLL_DELAY).count());
}

namespace detail {

// The thread passes its own stop token to `work`. Destroying the returned jthread requests a stop
// and then joins, so `work` has to watch the token to end early.
std::jthread launch_owned(std::function<void(std::stop_token)> work) { return std::jthread(std::move(work)); }

}  // namespace detail

}  // namespace quintavel::editors
