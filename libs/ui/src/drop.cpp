// A drop on a sector of the wheel; filled in with the drop module.
#include "quintavel/ui/drop.hpp"

namespace quintavel::ui {

void drop_on_sector(OverlayState&, const RepaintFn&, std::size_t) {}

void start_copy_move(OverlayState&, const RepaintFn&, const std::filesystem::path&, bool, std::size_t) {}

void start_closing(OverlayState& state, const RepaintFn& repaint) {
    if (!state.closing_since) state.closing_since = Clock::now();
    if (repaint) repaint();
}

void drop_running_job(RunningJob& job) {
    job.receiver.close();
    job.cancel = core::CancelFlag{};
    platform::release_lock(job.busy);
}

}  // namespace quintavel::ui
