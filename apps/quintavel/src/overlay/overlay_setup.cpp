// The overlay process's geometry, settings, starting state and input threads.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string_view>
#include <thread>

#include "overlay_window.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/rings.hpp"

namespace quintavel::app {

namespace fs = std::filesystem;

// Rounds up but forgives 0.01 of float noise: 100.005 gives 100, while 100.02 gives 101. Zero and
// negative sizes give 1, so a window never gets an empty side.
int whole_pixels(float points) { return std::max(1, static_cast<int>(std::ceil(points - 0.01F))); }

// Halves round away from zero: x = 500 with centre_x = 120.5 gives 379.5, so 380. Near the left or
// top edge the result may be negative; x = 10 gives -111.
std::pair<int, int> top_left_for_centre(const OverlayGeometry& geometry, std::int32_t x, std::int32_t y) {
    const double left = static_cast<double>(x) - static_cast<double>(geometry.centre_x);
    const double top = static_cast<double>(y) - static_cast<double>(geometry.centre_y);
    return {static_cast<int>(std::lround(left)), static_cast<int>(std::lround(top))};
}

std::vector<std::string> absolute_overlay_files(const std::vector<std::string>& files, const fs::path& folder) {
    std::vector<std::string> absolute;
    absolute.reserve(files.size());
    for (const auto& file : files) {
        const fs::path path(file);
        // An empty name stays empty, since joining it would turn it into the folder itself. The
        // path is tidied as text only, so the file need not exist: `./--a.png` in `/home/u`
        // becomes `/home/u/--a.png`.
        if (file.empty() || path.is_absolute()) absolute.push_back(file);
        else absolute.push_back((folder / path).lexically_normal().string());
    }
    return absolute;
}

OverlayOptions selection_window_options(const OverlayOptions& options, const std::vector<fs::path>& paths,
                                        const platform::InputState& input) {
    OverlayOptions shown = options;
    // With the flag cleared and the found paths as files, the result describes an ordinary overlay
    // with files.
    shown.selection = false;
    shown.files.clear();
    for (const auto& path : paths) shown.files.push_back(path.string());
    // A position given in the options wins over the pointer; with neither, `at` stays empty.
    if (!shown.at && input.location) shown.at = std::pair{input.location->x, input.location->y};
    return shown;
}

ui::OverlayState initial_overlay_state(const OverlayOptions& options, desktop::Settings settings,
                                       std::shared_ptr<ui::ConverterSlot> slot,
                                       std::optional<ui::SnapshotRequest> snapshot,
                                       const ui::DefaultReader& read_default) {
    ui::OverlayRequest request;
    request.ring = options.ring;
    request.files.assign(options.files.begin(), options.files.end());
    request.at = options.at;
    request.standby = options.standby;
    return ui::create_overlay_state(request, std::move(settings), std::move(slot), std::move(snapshot), ui::Clock::now(),
                                    read_default);
}

// Blocks until one line or the end of input, so it belongs on a thread of its own. Each
// `end_process` call is followed by a return because the function passed in may come back.
void read_standby_command(int fd, platform::Sender<desktop::StandbyCommand> sender, const std::function<void()>& wake,
                          void (*end_process)(int)) {
    std::string line;
    char byte = 0;
    for (;;) {
        // One byte at a time, so nothing after the newline is taken from the descriptor.
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            end_process(0);
            return;
        }
        // Input that ends without a newline still has its partial line parsed below.
        if (got == 0) break;
        line.push_back(byte);
        if (byte == '\n') break;
    }
    // Only an end of input before the first byte gets here; a bare newline is kept in `line` and
    // goes to the parser.
    if (line.empty()) {
        end_process(0);
        return;
    }
    auto command = desktop::parse_standby_line(line);
    if (!command) {
        end_process(0);
        return;
    }
    (void)sender.send(*command);
    // Woken after the send, so that the woken side finds the command waiting.
    if (wake) wake();
}

// Tells a file drag from a plain press by the pasteboard's change count, so it must also be called
// while the button is up. With 7 noted at rest, a press that leaves it at 7 gives false; a drag
// that makes it 8 gives true inside the window.
bool DragOverWindow::update(const platform::InputState& input, const platform::DragPasteboardState& pasteboard,
                            int left, int top, int width, int height) {
    if (!input.button_down) {
        quiet_count_ = pasteboard.change_count;
        return false;
    }
    if (!input.location || !pasteboard.has_file_urls || pasteboard.change_count == quiet_count_) return false;
    const auto [x, y] = *input.location;
    // The right and bottom edges are outside: left 100 and width 300 cover x from 100 to 399.
    return x >= left && y >= top && x < left + width && y < top + height;
}

// Pointer movement alone counts as a change. A field not compared here could change without being
// noticed.
bool input_changed(const platform::InputState& a, const platform::InputState& b) {
    return a.location != b.location || a.button_down != b.button_down || a.shift != b.shift ||
           a.control != b.control || a.option != b.option || a.command != b.command || a.escape != b.escape;
}

}  // namespace quintavel::app
