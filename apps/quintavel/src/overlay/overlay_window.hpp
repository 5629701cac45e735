// The overlay process: its window geometry, its background threads and the window itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_command.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/standby.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/input.hpp"
#include "quintavel/platform/shell.hpp"
#include "quintavel/ui/overlay.hpp"
#include "quintavel/ui/overlay_state.hpp"

namespace quintavel::app {

using ui::OverlayGeometry;
using ui::overlay_geometry;

// A length in points as whole pixels for the window system (points are screen pixels here): the
// next whole number up, so that nothing drawn is cut off; a hundredth above a whole number is
// taken as rounding noise of the scale.
int whole_pixels(float points);

// The window's top-left corner that puts the wheel's centre on (x, y).
std::pair<int, int> top_left_for_centre(const OverlayGeometry& geometry, std::int32_t x, std::int32_t y);

// The overlay's files as absolute paths: a relative one (also "./NAME", the way to name a file
// that begins with "--") is taken from `folder`, lexically normalised; empty texts stay empty.
std::vector<std::string> absolute_overlay_files(const std::vector<std::string>& files,
                                                const std::filesystem::path& folder);

using ui::load_window_settings;

// The options of the one window a selection hand-over shows: the collected paths, placed at
// `--at` when it was given, else under the pointer of the input sample (the system places the
// window when the pointer cannot be had).
OverlayOptions selection_window_options(const OverlayOptions& options, const std::vector<std::filesystem::path>& paths,
                                        const platform::InputState& input);

// The state a new overlay window starts from; `read_default` reads the desktop's theme and accent
// (the desktop's preferences when not given).
ui::OverlayState initial_overlay_state(const OverlayOptions& options, desktop::Settings settings,
                                       std::shared_ptr<ui::ConverterSlot> slot,
                                       std::optional<ui::SnapshotRequest> snapshot,
                                       const ui::DefaultReader& read_default = {});

// Reads the one standby line from `fd`, hands the command over and calls `wake`. Ends the whole
// process with status 0 (through `end_process`) when the input ends at once, cannot be read or
// is not a standby command.
void read_standby_command(int fd, platform::Sender<desktop::StandbyCommand> sender, const std::function<void()>& wake,
                          void (*end_process)(int));

// Tells from the global input and the drag pasteboard whether a file drag is over the window (the
// window system reports dragged files only once they are dropped). A drag counts when the button
// is down with the pointer inside the window and the pasteboard, offering files, changed owner
// since the button was last up: a pasteboard left over from an earlier drag does not make a
// click on the wheel a drag.
class DragOverWindow {
public:
    explicit DragOverWindow(std::int64_t change_count) : quiet_count_(change_count) {}
    // The window's rectangle in screen pixels: left, top, width, height.
    bool update(const platform::InputState& input, const platform::DragPasteboardState& pasteboard, int left,
                int top, int width, int height);

private:
    std::int64_t quiet_count_;
};

// True when the two samples differ in anything the input poll watches.
bool input_changed(const platform::InputState& a, const platform::InputState& b);

}  // namespace quintavel::app
