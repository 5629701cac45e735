// A drop on a sector of the wheel: a conversion or tool runs as a background job of the overlay
// process, an editor starts as a process of its own, a file action runs at once or as a job.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quintavel/ui/overlay_state.hpp"

namespace quintavel::ui {

// Asks the window for a new frame; callable from any thread.
using RepaintFn = std::function<void()>;

// The drop of the files on sector `sector` of the current ring. Does nothing while a job runs, an
// outcome is shown, the window is closing or a folder choice is pending, or for a sector past the
// ring.
//
// Copy to and Move to without an output folder only leave `pending_folder_action` set: the frame
// logic then lowers the window to the normal level (OverlayHost::set_normal_level) before it asks
// for the folder, and calls `start_copy_move` with the answer.
void drop_on_sector(OverlayState& state, const RepaintFn& repaint, std::size_t sector);

// Starts the Copy to (is_move false) or Move to job into the folder, shown on the sector.
void start_copy_move(OverlayState& state, const RepaintFn& repaint, const std::filesystem::path& folder,
                     bool is_move, std::size_t sector);

// Starts the fade-out, unless it started before; always asks for a frame.
void start_closing(OverlayState& state, const RepaintFn& repaint);

// Releases a job: its receiver, its cancel flag, then its busy lock.
void drop_running_job(RunningJob& job);

// ---------------------------------------------------------------------------------------------
// The conversion job
// ---------------------------------------------------------------------------------------------

// One file of a conversion job and the folder its result goes to.
struct ConvertEntry {
    std::filesystem::path input;
    std::filesystem::path result_folder;
};

// Everything the job thread of a conversion needs; it owns its copies.
struct ConvertJob {
    const engine::Operation* row = nullptr;
    std::vector<ConvertEntry> entries;
    // Every dropped path, for a row that makes one result of all its inputs.
    std::vector<std::filesystem::path> all_paths;
    tools::Converters converters;
    std::size_t workers = 1;
    bool joins_inputs = false;
    platform::Sender<desktop::JobMessage> sender;
    RepaintFn repaint;
    platform::CancelFlag cancel;
};

// How many files of a conversion run at once: the command line's rule (platform::worker_count) for
// the row's program, no program when the first file is converted in-process. Unknown processors
// (none or 0) count as 2.
std::size_t convert_worker_count(const engine::Operation& row, std::size_t entries,
                                 const std::filesystem::path& first, const tools::Converters& converters,
                                 std::optional<std::size_t> cpus);

// The body of a conversion's job thread: runs `workers` workers (this thread is one of them) over
// the entries, sends the progress (mean over the entries) and exactly one Finished, asking for a
// repaint after every message. The first failing entry stops the others from starting new ones
// and is the one shown; failures other than a cancel are logged as "convert: " + the error.
void run_convert_job(ConvertJob job);

// The Finished text of a conversion whose files were all made: none without warnings, else
// "The file was made, but " and the first warning (repeats in a row count once).
std::optional<std::string> made_with_warnings_text(const std::vector<std::string>& warnings);

// ---------------------------------------------------------------------------------------------
// Process end
// ---------------------------------------------------------------------------------------------

// How long a cancelled conversion is waited for when the overlay ends.
inline constexpr std::chrono::milliseconds CONVERSION_END_LIMIT{10'000};

// The job threads of this process still running.
std::size_t live_jobs();

// For the end of the overlay process, after the running job's cancel flag has been set: waits
// for every file-action job (copy, move, zip, extract) to end, and for conversion jobs at most
// until `conversion_limit` from now. True when no job thread is left. Programs a conversion
// still runs are ended with this process (they die with their parent).
bool wait_for_jobs(std::chrono::milliseconds conversion_limit = CONVERSION_END_LIMIT);

// ---------------------------------------------------------------------------------------------
// Editors
// ---------------------------------------------------------------------------------------------

// Starts `program edit EDITOR PATH...` (every path absolute) with the standard streams of this
// process, neither waited for nor killed when this process ends; it is reaped when it ends. The
// system's error when it cannot be started.
std::expected<void, std::error_code> launch_editor(const std::filesystem::path& program, std::string_view editor,
                                                   const std::vector<std::filesystem::path>& files);

}  // namespace quintavel::ui
