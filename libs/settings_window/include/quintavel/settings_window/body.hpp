// The central column of the settings window: the page header, the error notices and the body of
// the current page, and the blocks every page shares (section heading, card, notice box).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "quintavel/settings_window/window.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::settings_window {

// The header row of every page: the title, "Saved" after a save, the help and reset buttons.
void page_header(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);
// The help button (all pages but Help) and "Reset to defaults" (General, Wheel, Appearance, Saving).
void header_buttons(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);
// True for the pages with a "Reset to defaults" button (General, Wheel, Appearance, Saving).
bool page_has_reset(SettingsPage page);
// Puts the page's fields back to their defaults (General also applies the login item at once).
void reset_page_to_defaults(SettingsWindow& window);
// Drops the window's remembered problem report (the next drawing builds it anew).
void forget_report_state(SettingsWindow& window);

// Caps the column's width (560 points, 1500 on the Editors page), draws `page_body`, and scrolls
// to the end while `scroll_to_end` is set.
void page_column(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);
// The header, the load and save/action errors as notices, then the current page's sections.
void page_body(SettingsWindow& window, const ui::Palette& palette, UiLanguage language);

// 18 points of space, the text bold at 13 points in the muted colour, 6 points of space.
void section_heading(const ui::Palette& palette, std::string_view text);
// A framed card around the content, then 4 points of space.
void settings_card(const ui::Palette& palette, const std::function<void()>& content);

enum class NoticeKind : std::uint8_t { Success = 0, Problem = 1, Neutral = 2 };
// One notice; true in the frame in which its button was clicked (false without a button). Back
// quotes mark monospace parts of the text.
bool notice_box(const ui::Palette& palette, NoticeKind kind, std::string_view text,
                std::optional<std::string_view> button = std::nullopt);
// The AI apps page's notice when it is addressed to the target: a Success or Problem notice
// without a button, then 12 points of space; nothing otherwise.
void show_notice_for(const std::optional<AiPageState::Notice>& notice, const ui::Palette& palette,
                     std::uint8_t target);

}  // namespace quintavel::settings_window
