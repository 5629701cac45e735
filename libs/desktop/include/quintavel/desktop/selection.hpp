// The hand-over of a selection: a caller that starts one `overlay --selection FILE` process per
// selected file gets one wheel for all of them. Every process appends its paths to
// `selection.txt` in the logs folder; the one that takes the "selection" lock waits until the
// appends have calmed down, takes the file over and shows all the paths; the others end quietly.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace quintavel::desktop {

// How often the collector looks at the pool, how long it must stay unchanged, and the longest
// wait from the moment the lock was taken. A pool untouched for longer than the cap is left over
// from an earlier burst and is dropped before a new append.
inline constexpr std::chrono::milliseconds SELECTION_POLL{50};
inline constexpr std::chrono::milliseconds SELECTION_QUIET{350};
inline constexpr std::chrono::milliseconds SELECTION_CAP{2000};

// The clocks and the sleep the collector waits with; the defaults are the real ones.
struct SelectionClock {
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    std::function<void(std::chrono::milliseconds)> sleep;  // none: the thread sleeps
    std::function<std::filesystem::file_time_type()> file_now = [] {
        return std::filesystem::file_time_type::clock::now();
    };
};

struct SelectionOutcome {
    // False: another process holds the lock and shows these paths; this one ends with status 0.
    bool show = true;
    // The paths to show when `show`: everything collected, in the order of the appends, each path
    // once; the process's own files when nothing could be collected.
    std::vector<std::filesystem::path> paths;
};

// Runs the hand-over for this process's FILES (not empty) with the pool in LOGS_FOLDER (none:
// there is no logs folder, and the own files are shown at once). Every failure falls back to the
// own files; nothing is printed or logged. A file whose path holds a line feed or a carriage
// return cannot travel as one line, so such a process keeps its files to itself.
SelectionOutcome collect_selection_paths(std::span<const std::filesystem::path> files,
                                         const std::optional<std::filesystem::path>& logs_folder,
                                         const SelectionClock& clock = {});

}  // namespace quintavel::desktop
