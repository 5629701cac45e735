// The problem report.
#include "quintavel/settings_window/report.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <imgui.h>

#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::settings_window {

namespace {

// Turns the log into a problem report that the user can send as a mail link or copy as text. The
// panel reads and condenses the log once into a ReportData, which the window then holds, and later
// frames draw from that same object. The mail link and the copied text are both rendered by
// report_body, but the link works on its own copy, which it shortens until it fits. A changed log,
// language or clock shows up after forget_report_data has dropped the held data.
constexpr std::size_t RECENT_PROBLEMS_KEPT = 20;
// Counts lines of any kind from the end of the log, so a recent problem can appear twice in the
// body: in the problem list and again in the tail.
constexpr std::size_t LOG_TAIL_LINES = 40;
// report_body spells out the 7 days in its own text, so a change here has to be made there too.
constexpr std::int64_t PROBLEM_WINDOW_SECONDS = 604'800;  // 7 days
// A link has to stay below this, so the longest that passes has 1800 characters, counted after
// encoding.
constexpr std::size_t MAIL_LINK_LIMIT = 1801;

std::string_view message(desktop::UiLanguage language, ui::MessageId id) {
    return ui::mac_key_names(ui::catalogue_message(language, id));
}

// Puts a line break between lines but none after the last: "a" and "b" give "a\nb", and an empty
// list gives an empty string.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// No path, a file that does not open and a read error all give an empty string, so the report is
// still built, just without problems and log tail.
std::string read_log(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in) return {};
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return {};
    return text;
}


// Calls build only while the window holds no report, so the log is not read again in every frame.
std::shared_ptr<const ReportData> remembered_report(SettingsWindow& window, const std::function<ReportData()>& build) {
    if (!window.report) window.report = std::make_shared<const ReportData>(build());
    return window.report;
}

}  // namespace

void forget_report_data(SettingsWindow& window) { window.report.reset(); }

// Null until the panel has built the data and again after it was forgotten. The pointer does not
// own what it points to.
const ReportData* remembered_report_data(const SettingsWindow& window) { return window.report.get(); }

// Both parts are fixed at compile time, so this describes the build and not the machine: a 32-bit
// x86 build says x86 on a 64-bit system too. The text is a static, which keeps the returned view
// valid after the call.
std::string_view system_description() {
#if defined(__linux__)
    constexpr std::string_view os = "linux";
#elif defined(__APPLE__)
    constexpr std::string_view os = "macos";
#elif defined(__FreeBSD__)
    constexpr std::string_view os = "freebsd";
#else
    constexpr std::string_view os = "unknown";
#endif
#if defined(__x86_64__)
    static const std::string text = std::string(os) + " x86_64";
#elif defined(__aarch64__)
    static const std::string text = std::string(os) + " aarch64";
#elif defined(__i386__)
    static const std::string text = std::string(os) + " x86";
#else
    static const std::string text = std::string(os) + " unknown";
#endif
    return text;
}

std::string_view support_address() { return QUINTAVEL_SUPPORT_EMAIL; }

// Log text and time come in as arguments, so a given log can be evaluated for any moment. The
// search for problems covers the whole log, not just the lines kept for the tail.
ReportData build_report_data(desktop::UiLanguage language, std::string_view log_text, std::int64_t now_unix) {
    ReportData data;
    const std::string version(platform::VERSION);
    const std::string system(system_description());
    data.subject = "Quintavel " + version + " on " + system + ": problem report";
    data.intro = std::string(message(language, ui::MessageId::PleaseDescribeWhatWent));
    data.system = "Quintavel " + version + "\n" + system;

    const std::string text = platform::utf8_lossy(log_text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line break adds no empty line: "a\r\nb\n" gives "a" and "b". Empty lines in between
    // are kept and count towards the tail.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }

    // A time below 604,800 would give a negative difference, which the cast would turn into a huge
    // start time, so 0 is used instead.
    const std::uint64_t since =
        now_unix >= PROBLEM_WINDOW_SECONDS ? static_cast<std::uint64_t>(now_unix - PROBLEM_WINDOW_SECONDS) : 0;
    // These point into lines, which must not change from here on.
    std::vector<const std::string*> problems;
    for (const auto& line : lines)
        if (platform::is_recent_problem_line(line, since)) problems.push_back(&line);
    // Taken before the list is cut: with 27 problems the count says 27, while the 20 from index 7
    // on are kept in log order.
    data.problem_count = problems.size();
    const std::size_t first_problem =
        problems.size() > RECENT_PROBLEMS_KEPT ? problems.size() - RECENT_PROBLEMS_KEPT : 0;
    for (std::size_t i = first_problem; i < problems.size(); ++i) data.recent_problems.push_back(*problems[i]);
    const std::size_t first_line = lines.size() > LOG_TAIL_LINES ? lines.size() - LOG_TAIL_LINES : 0;
    data.log_tail.assign(lines.begin() + static_cast<std::ptrdiff_t>(first_line), lines.end());
    return data;
}

// The problem and log sections vanish with their headings when their lists are empty, which
// report_mail_link relies on to shorten the body.
std::string report_body(const ReportData& data) {
    std::string body = data.intro + "\n\n\n";
    if (!data.recent_problems.empty()) {
        // Uses the full count and not the length of the list, so the number stays the same when
        // lines were cut or dropped for the mail link.
        body += "Problems recorded in the last 7 days: " + std::to_string(data.problem_count) + "\n";
        body += join(data.recent_problems);
        body += "\n\n";
    }
    body += data.system;
    if (!data.log_tail.empty()) body += "\n\nLog:\n" + join(data.log_tail);
    return body;
}

// Works byte by byte, so "é" in UTF-8 becomes %C3%A9. A line break becomes %0D%0A, the form mail
// links use.
std::string mail_percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    auto encode = [&](unsigned char c) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 0x0F];
        }
    };
    for (char c : text) {
        if (c == '\n') encode('\r');
        encode(static_cast<unsigned char>(c));
    }
    return out;
}

// Drops one line at a time, first from the log tail and then from the recent problems, oldest
// first, so the newest problem goes last. When both lists are empty, the link is returned at
// whatever length it has.
std::string report_mail_link(const ReportData& data) {
    ReportData copy = data;
    const std::string head =
        "mailto:" + std::string(support_address()) + "?subject=" + mail_percent_encode(copy.subject) + "&body=";
    while (true) {
        std::string link = head + mail_percent_encode(report_body(copy));
        if (link.size() < MAIL_LINK_LIMIT) return link;
        if (!copy.log_tail.empty()) copy.log_tail.erase(copy.log_tail.begin());
        else if (!copy.recent_problems.empty()) copy.recent_problems.erase(copy.recent_problems.begin());
        else return link;
    }
}

void report_panel(SettingsWindow& window, std::string_view heading, desktop::UiLanguage language,
                  const ui::Palette& palette, const std::optional<std::filesystem::path>& log_path) {
    {
        ui::ScopedFont font(ui::FontFamily::Bold, 17.0F);
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text));
        ui::wrapped_text(heading);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 10.0F));

    // Shared ownership keeps the data alive to the end of this call, even if a click handler makes
    // the window forget it.
    const auto data = remembered_report(window, [&] {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        return build_report_data(language, read_log(log_path), static_cast<std::int64_t>(now));
    });

    if (data->problem_count > 0) {
        ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text, ui::catalogue_message_n(language, ui::MessageId::ProblemsRecordedLast7, data->problem_count));
        ImGui::Dummy(ImVec2(0, 4.0F));
    }
    ui::wrapped_text(ui::FontFamily::Proportional, 14.0F, palette.text_muted, message(language, ui::MessageId::SendUsLogFile));
    ImGui::Dummy(ImVec2(0, 12.0F));
    if (log_path) {
        ui::wrapped_text(ui::FontFamily::Proportional, 12.0F, palette.text_muted, log_path->string());
        ImGui::Dummy(ImVec2(0, 12.0F));
    }

    // The link is built on a click, since fitting it may encode the body many times. The copy
    // button below gets the uncut body in every frame.
    if (ui::filled_button(message(language, ui::MessageId::ReportAProblem), palette.accent, palette.on_accent).clicked)
        open_or_say_why(window, report_mail_link(*data));
    if (log_path) {
        ImGui::SameLine();
        if (ui::plain_button(message(language, ui::MessageId::OpenTheLogFolder)).clicked && window.services.reveal)
            window.services.reveal(*log_path);
    }
    ImGui::SameLine();
    ui::copy_button(palette, report_body(*data), message(language, ui::MessageId::CopyLog), message(language, ui::MessageId::Copied), true);
}

}  // namespace quintavel::settings_window
