// The problem report inside the help: the recent problems and the end of the log, sent by the
// user's mail program or copied; nothing is sent by the program itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/settings_window/window.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::settings_window {

struct ReportData {
    std::string subject;
    std::string intro;
    std::vector<std::string> recent_problems;  // the newest 20, oldest first
    std::string system;
    std::vector<std::string> log_tail;  // the last 40 lines, oldest first
    std::uint64_t problem_count = 0;    // of the last 7 days
};

// The operating system and processor this program was built for, as "linux x86_64".
std::string_view system_description();
// The maker's support address the report is mailed to (a setting of the build).
std::string_view support_address();

// The report of the log text at the time (unix seconds).
ReportData build_report_data(desktop::UiLanguage language, std::string_view log_text, std::int64_t now_unix);
std::string report_body(const ReportData& data);
std::string mail_percent_encode(std::string_view text);
// The mailto link, shortened below 1801 bytes by dropping the oldest log lines, then the oldest
// problem lines.
std::string report_mail_link(const ReportData& data);

// The report the panel shows is made the first time it is drawn for a window and kept in the
// window until it is forgotten (the help button does that, so the panel shows the log as it is
// then).
void forget_report_data(SettingsWindow& window);
const ReportData* remembered_report_data(const SettingsWindow& window);

// The panel under its heading. The report is built once and kept in the window until it is
// forgotten.
void report_panel(SettingsWindow& window, std::string_view heading, desktop::UiLanguage language,
                  const ui::Palette& palette, const std::optional<std::filesystem::path>& log_path);

}  // namespace quintavel::settings_window
