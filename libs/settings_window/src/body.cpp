// The central column: page header, notices and the sections of each page.
#include "quintavel/settings_window/body.hpp"

namespace quintavel::settings_window {

void page_header(SettingsWindow&, const ui::Palette&, UiLanguage) {}
void header_buttons(SettingsWindow&, const ui::Palette&, UiLanguage) {}
void reset_page_to_defaults(SettingsWindow&) {}
void forget_report_state() {}
void page_column(SettingsWindow&, const ui::Palette&, UiLanguage) {}
void page_body(SettingsWindow&, const ui::Palette&, UiLanguage) {}
void section_heading(const ui::Palette&, std::string_view) {}
void settings_card(const ui::Palette&, const std::function<void()>& content) { content(); }
bool notice_box(const ui::Palette&, NoticeKind, std::string_view, std::optional<std::string_view>) { return false; }

}  // namespace quintavel::settings_window
