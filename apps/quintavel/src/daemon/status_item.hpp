// The daemon's item in the desktop's status area and its menu (Settings…, a separator, Quit).
//
// The toolkit side (an AppIndicator with a GTK menu) only shows the item and reports what the user
// did; what the clicks do lives in the daemon, so it can be driven with a stand-in item.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "quintavel/ui/texts.hpp"

namespace quintavel::app {

// The two items of the menu that do something.
enum class MenuItem { Settings, Quit };

// What the status item reports: a click on a menu item, and the menu about to be shown.
struct StatusItemHandlers {
    std::function<void(MenuItem)> clicked;
    std::function<void()> menu_shown;
};

// A status item that is shown. Dropping it removes it.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    // Sets the texts of the Settings and Quit items.
    virtual void set_labels(const ui::MenuLabels& labels) = 0;
};

// Makes and shows a status item with these texts; the error text says why it could not be shown.
using StatusItemFactory =
    std::function<std::expected<std::unique_ptr<StatusItem>, std::string>(const ui::MenuLabels&, StatusItemHandlers)>;

// The tooltip, and the title shown in place of a missing logo.
inline constexpr std::string_view STATUS_ITEM_TITLE = "Quintavel";
// The side of the item's logo in pixels.
inline constexpr std::uint32_t STATUS_ICON_SIDE = 44;

// The desktop's status item: an AppIndicator over the session bus with a GTK menu, its logo a PNG
// in the per-user runtime folder. Needs GTK to be set up (`gtk_init_check`). Refused without a
// session bus or without a status area host (a StatusNotifierWatcher) on it.
std::expected<std::unique_ptr<StatusItem>, std::string> make_desktop_status_item(const ui::MenuLabels& labels,
                                                                                 StatusItemHandlers handlers);

// Watches the session bus for the status area host (its StatusNotifierWatcher name): `appeared`
// runs in the GTK loop each time the name gets an owner, at once when it has one. The watch lasts
// as long as the process; nothing happens without a session bus.
void watch_status_host(std::function<void()> appeared);

}  // namespace quintavel::app
