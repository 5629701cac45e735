// The wheel frame of the overlay window; filled in with the frame module.
#include "quintavel/ui/wheel_frame.hpp"

namespace quintavel::ui {

std::string_view failure_title_text(core::UiLanguage) { return {}; }
std::string_view dismiss_hint_text(core::UiLanguage) { return {}; }
std::string_view no_files_text(core::UiLanguage) { return {}; }
std::string_view tab_title(core::UiLanguage, std::size_t) { return {}; }
std::string_view modifier_key_name(core::ModifierKey) { return {}; }
std::string_view modifier_key_badge(core::ModifierKey) { return {}; }
core::ModifierKey ring_key(const core::Modifiers& modifiers, std::size_t) { return modifiers.convert; }
float tab_width(float) { return 0; }
std::optional<PillContent> pill_content(const OverlayState&) { return std::nullopt; }
FrameClicks wheel_frame(float, OverlayState&) { return {}; }
void centre_pill(const OverlayState&, ImDrawList*, std::string_view, Color, std::optional<Icon>, bool) {}

}  // namespace quintavel::ui
