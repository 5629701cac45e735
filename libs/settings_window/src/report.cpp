// The problem report.
#include "quintavel/settings_window/report.hpp"

namespace quintavel::settings_window {

ReportData build_report_data(core::UiLanguage, std::string_view, std::int64_t) { return {}; }
std::string report_body(const ReportData&) { return {}; }
std::string mail_percent_encode(std::string_view) { return {}; }
std::string report_mail_link(const ReportData&) { return {}; }
void report_panel(const SettingsWindow&, std::string_view, core::UiLanguage, const ui::Palette&,
                  const std::optional<std::filesystem::path>&) {}

}  // namespace quintavel::settings_window
