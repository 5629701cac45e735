// The Wheel page's and the Saving page's cards.
#include "quintavel/settings_window/wheel_pages.hpp"

namespace quintavel::settings_window {

void wheel_opening_card(const ui::Palette&, UiLanguage, core::TriggerMode&) {}
void ring_keys_card(const ui::Palette&, UiLanguage, core::Modifiers&) {}
void assign_ring_key(core::Modifiers&, int, core::ModifierKey) {}
void wheel_size_card(const ui::Palette&, UiLanguage, float&, bool&) {}
float wheel_scale_from_percent(float percent) { return percent / 100.0F; }
void output_location_card(const ui::Palette&, UiLanguage, core::Output&, const FolderPicker&) {}

}  // namespace quintavel::settings_window
