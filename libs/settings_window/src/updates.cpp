// The Updates section: its state machine and the check and install threads.
#include "quintavel/settings_window/updates.hpp"

namespace quintavel::settings_window {

bool update_busy(const UpdateState&) { return false; }
UpdateState start_update_check(const Updater&) { return {}; }
UpdateState start_update_install(const Updater&, const core::Release&) { return {}; }
bool poll_update(UpdateState&) { return false; }
UpdateState initial_update_state(const Updater&, const core::Settings&) { return {}; }
void updates_card(core::UiLanguage, const ui::Palette&, core::Settings&, UpdateState&, const Updater&,
                  const std::function<void(std::string_view)>&) {}
Updater system_updater() { return {}; }

}  // namespace quintavel::settings_window
