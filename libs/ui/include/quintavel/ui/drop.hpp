// A drop on a sector of the wheel: a conversion or tool runs as a background job of the overlay
// process, an editor starts as a process of its own, a file action runs at once or as a job.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "quintavel/ui/overlay_state.hpp"

namespace quintavel::ui {

// Asks the window for a new frame; callable from any thread.
using RepaintFn = std::function<void()>;

// The drop of the files on sector `sector` of the current ring. Does nothing while a job runs, an
// outcome is shown, the window is closing or a folder choice is pending, or for a sector past the
// ring.
void drop_on_sector(OverlayState& state, const RepaintFn& repaint, std::size_t sector);

// Starts the Copy to (is_move false) or Move to job into the folder, shown on the sector.
void start_copy_move(OverlayState& state, const RepaintFn& repaint, const std::filesystem::path& folder,
                     bool is_move, std::size_t sector);

// Starts the fade-out, unless it started before; always asks for a frame.
void start_closing(OverlayState& state, const RepaintFn& repaint);

// Releases a job: its receiver, its cancel flag, then its busy lock.
void drop_running_job(RunningJob& job);

}  // namespace quintavel::ui
