// The problem report: what the log gives, the report text, the mail link and its shortening.
#include "quintavel/settings_window/body.hpp"
#include "quintavel/settings_window/report.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "headless_gui.hpp"
#include "quintavel/platform/brand.hpp"
#include "quintavel/testing.hpp"

using namespace quintavel::settings_window;
using quintavel::desktop::UiLanguage;

namespace {

// Follows a problem report from log text to mail link, with a fixed time in place of the clock.
// `build_report_data` picks the recent problems and the log's tail, `report_body` joins them into
// text, and `report_mail_link` encodes that text and drops old lines until the link is short
// enough. The helpers go the other way, decoding a link and splitting a section into lines, so
// that the tests can compare what survived with the data it came from. The last test checks that
// the panel remembers its report between frames until it is told to forget it.
constexpr std::int64_t NOW = 1'800'000'000;
constexpr std::int64_t DAY = 86'400;

// Builds a log line as the report reads it: seconds and milliseconds in brackets, then the
// message, as in "[1800000000.123] problem: p0". The caller adds the line ending.
std::string stamped(std::int64_t seconds, std::string_view message) {
    return "[" + std::to_string(seconds) + ".123] " + std::string(message);
}

std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Decodes only when two characters follow the percent sign; a shorter rest is copied as it
        // stands. "%0D" becomes the byte 13, and the loop's own step moves past the last digit.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The mail body of a link, decoded, with "\\r\\n" back to "\\n".
std::string link_body(const std::string& link) {
    // The first match is the real separator, because an "&" inside the encoded subject or body is
    // written as "%26". The 6 is the length of "&body=".
    const auto at = link.find("&body=");
    std::string body = percent_decode(link.substr(at + 6));
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        out += body[i];
    }
    return out;
}

// Splits everything after the first MARKER into lines, up to the end of the text and not just to
// the end of a section. A missing marker gives no lines; a final newline gives one empty line at
// the end, so an exact count also shows that the text does not end with a newline.
std::vector<std::string> lines_after(const std::string& text, std::string_view marker) {
    std::vector<std::string> lines;
    auto at = text.find(marker);
    if (at == std::string::npos) return lines;
    std::string rest = text.substr(at + marker.size());
    std::size_t start = 0;
    while (start <= rest.size()) {
        auto end = rest.find('\n', start);
        if (end == std::string::npos) end = rest.size();
        lines.push_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

TEST(ProblemReport, CountsTheLastSevenDaysAndKeepsTheNewestTwenty) {
    std::string log;
    // Older than 7 days: neither counted nor listed.
    for (int i = 0; i < 5; ++i) log += stamped(NOW - 8 * DAY + i, "problem: old " + std::to_string(i)) + "\n";
    for (int i = 0; i < 25; ++i) {
        // Every fifth line is a panic, and both kinds must count as problems. The update lines
        // written between them must not.
        const std::string kind = i % 5 == 0 ? "panic: p" : "problem: p";
        log += stamped(NOW - 6 * DAY + i * 60, kind + std::to_string(i));
        // Mixed line endings: the carriage return must not become part of a kept line.
        log += i % 2 == 0 ? "\r\n" : "\n";
        log += stamped(NOW - 6 * DAY + i * 60 + 1, "update: checked") + "\n";
    }
    const ReportData data = build_report_data(UiLanguage::English, log, NOW);
    EXPECT_EQ(data.problem_count, 25U);
    ASSERT_EQ(data.recent_problems.size(), 20U);
    // The newest 20 of 25 are numbers 5 to 24, and 5 is a multiple of five, hence the panic. The
    // order stays oldest first.
    EXPECT_EQ(data.recent_problems.front(), stamped(NOW - 6 * DAY + 5 * 60, "panic: p5"));
    EXPECT_EQ(data.recent_problems.back(), stamped(NOW - 6 * DAY + 24 * 60, "problem: p24"));
    for (const auto& line : data.recent_problems) EXPECT_EQ(line.find('\r'), std::string::npos);
    // The log has 55 lines, 5 old ones and 25 pairs. The last 40 therefore start after the old
    // ones, which is why "old" may not appear anywhere in the body below.
    ASSERT_EQ(data.log_tail.size(), 40U);
    EXPECT_EQ(data.log_tail.back(), stamped(NOW - 6 * DAY + 24 * 60 + 1, "update: checked"));

    const std::string body = report_body(data);
    EXPECT_NE(body.find("Problems recorded in the last 7 days: 25\n" + data.recent_problems.front() + "\n"),
              std::string::npos);
    EXPECT_EQ(body.find("old"), std::string::npos);
}

TEST(ProblemReport, TextOfTheReport) {
    // Invalid UTF-8 is replaced; an empty log gives no count line and no log section.
    ReportData data = build_report_data(UiLanguage::English, "[5.000] bad \xff byte\n", NOW);
    ASSERT_EQ(data.log_tail.size(), 1U);
    // The one invalid byte becomes the three bytes of U+FFFD. The line's stamp is decades before
    // NOW and it is still kept: the seven-day limit applies to problems, not to the log's tail.
    EXPECT_EQ(data.log_tail[0], "[5.000] bad \xEF\xBF\xBD byte");

    const std::string version(quintavel::platform::VERSION);
    EXPECT_EQ(system_description(), "linux x86_64");
    EXPECT_EQ(data.system, "Quintavel " + version + "\nlinux x86_64");
    EXPECT_EQ(data.subject, "Quintavel " + version + " on linux x86_64: problem report");
    EXPECT_EQ(data.intro, "Please describe what went wrong:");

    const ReportData empty = build_report_data(UiLanguage::English, "", NOW);
    EXPECT_EQ(report_body(empty), "Please describe what went wrong:\n\n\nQuintavel " + version + "\nlinux x86_64");
    EXPECT_EQ(empty.problem_count, 0U);

    // A clock before 1970 counts every problem line.
    EXPECT_EQ(build_report_data(UiLanguage::English, "[0.000] problem: x\n", -5).problem_count, 1U);
}

TEST(ProblemReport, TenThousandLinesGiveFortyLogLines) {
    std::string log;
    for (int i = 0; i < 10'000; ++i) log += stamped(NOW - 1000 + i / 100, "line " + std::to_string(i)) + "\n";
    const std::string body = report_body(build_report_data(UiLanguage::English, log, NOW));
    const auto lines = lines_after(body, "\n\nLog:\n");
    ASSERT_EQ(lines.size(), 40U);
    EXPECT_EQ(lines.front(), stamped(NOW - 1000 + 99, "line 9960"));
    EXPECT_EQ(lines.back(), stamped(NOW - 1000 + 99, "line 9999"));
}

TEST(ProblemReport, MailEncoding) {
    // A newline is sent as CR LF, and "ü" as its two UTF-8 bytes. Only the marks "~-._" stay as
    // they are here; the slash and the ampersand are encoded.
    EXPECT_EQ(mail_percent_encode("a b\nü~-._/&"), "a%20b%0D%0A%C3%BC~-._%2F%26");
    // This build's subject.
    const ReportData data = build_report_data(UiLanguage::English, "", NOW);
    EXPECT_EQ(mail_percent_encode(data.subject), "Quintavel%20" + std::string(quintavel::platform::VERSION) +
                                                     "%20on%20linux%20x86_64%3A%20problem%20report");
    // Unlike the check above, this literal does not follow `VERSION` and has to be changed
    // together with it.
    EXPECT_EQ(mail_percent_encode(data.subject), "Quintavel%201.0.1%20on%20linux%20x86_64%3A%20problem%20report");
}

TEST(ProblemReport, MailLinkDropsOldestLogLinesThenProblemLines) {
    const std::string head = "mailto:" + std::string(support_address()) + "?subject=";

    // A long log and a few problems: only the oldest log lines go.
    std::string log;
    for (int i = 0; i < 3; ++i) log += stamped(NOW - 100 + i, "problem: p" + std::to_string(i)) + "\n";
    for (int i = 0; i < 60; ++i)
        log += stamped(NOW - 50 + i / 10, "working on file number " + std::to_string(i)) + "\n";
    ReportData data = build_report_data(UiLanguage::English, log, NOW);
    // A copy to compare with later: shortening the link must leave the report itself whole.
    const ReportData before = data;
    std::string link = report_mail_link(data);
    // The longest link allowed is 1800 characters, counted after encoding, where a blank or a
    // bracket takes three.
    EXPECT_LT(link.size(), 1801U);
    EXPECT_TRUE(link.starts_with(head));
    std::string body = link_body(link);
    EXPECT_NE(body.find("Problems recorded in the last 7 days: 3\n"), std::string::npos);
    // The log's tail holds only the last 40 of the 63 lines, all of them "working on" lines, so a
    // problem line found in the body comes from the problem section.
    for (const auto& line : data.recent_problems) EXPECT_NE(body.find(line), std::string::npos);
    auto kept = lines_after(body, "\n\nLog:\n");
    ASSERT_FALSE(kept.empty());
    // Also needed for the erase below, which keeps one line more than the link did and so requires
    // that the tail has one to spare.
    ASSERT_LT(kept.size(), data.log_tail.size());
    // The newest lines stay, in order.
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), data.log_tail.end() - static_cast<std::ptrdiff_t>(kept.size())));
    // One more log line would not have fitted.
    ReportData one_more = data;
    one_more.log_tail.erase(one_more.log_tail.begin(),
                            one_more.log_tail.end() - static_cast<std::ptrdiff_t>(kept.size() + 1));
    // Builds the link by hand, without shortening. With one more line it passes the limit, so no
    // more lines were dropped than necessary.
    EXPECT_GE((head + mail_percent_encode(data.subject) + "&body=" + mail_percent_encode(report_body(one_more))).size(),
              1801U);
    // The stored report is not changed; "Copy log" copies it whole.
    EXPECT_EQ(data.log_tail, before.log_tail);

    // Long problem lines: the whole log section goes, then the oldest problem lines; the count stays.
    log.clear();
    // Each line has 88 or 89 characters, so the 20 kept problems alone take about 1,775 before
    // encoding. No room is left for the log, and some of the problems must go too.
    for (int i = 0; i < 25; ++i)
        log += stamped(NOW - 100 + i, "problem: " + std::string(60, 'x') + " " + std::to_string(i)) + "\n";
    data = build_report_data(UiLanguage::English, log, NOW);
    link = report_mail_link(data);
    EXPECT_LT(link.size(), 1801U);
    body = link_body(link);
    EXPECT_EQ(body.find("Log:"), std::string::npos);
    auto problems = lines_after(body, "Problems recorded in the last 7 days: 25\n");
    ASSERT_FALSE(problems.empty());
    // Up to the blank line that ends the section.
    problems.erase(std::find(problems.begin(), problems.end(), std::string()), problems.end());
    ASSERT_FALSE(problems.empty());
    ASSERT_LT(problems.size(), data.recent_problems.size());
    EXPECT_EQ(problems.back(), data.recent_problems.back());
    EXPECT_TRUE(std::equal(problems.begin(), problems.end(),
                           data.recent_problems.end() - static_cast<std::ptrdiff_t>(problems.size())));

    // Too long even without any of them: the sections are gone and the long link is used.
    data = build_report_data(UiLanguage::English, stamped(NOW, "problem: " + std::string(2000, 'y')) + "\n", NOW);
    // The single line is both a recent problem and the log's tail, and it is over the limit by
    // itself. With no problem line left, the count line goes as well, unlike above, where it still
    // says 25.
    link = report_mail_link(data);
    body = link_body(link);
    EXPECT_EQ(body.find("Problems recorded"), std::string::npos);
    EXPECT_EQ(body.find("Log:"), std::string::npos);
    EXPECT_EQ(body, "Please describe what went wrong:\n\n\n" + data.system);
}

TEST(ProblemReport, PanelKeepsItsReportUntilForgotten) {
    quintavel::testing::TempDir dir;
    const auto log = dir / "quintavel.log";
    quintavel::testing::write_file(log, stamped(NOW, "problem: first") + "\n");
    quintavel::testing::HeadlessGui gui(800, 600);
    SettingsWindow window;
    std::vector<std::string> opened;
    // Records each target instead of opening it, so the test can show that drawing the panel opens
    // nothing.
    window.services.open_external = [&](std::string_view target) -> std::expected<void, std::string> {
        opened.emplace_back(target);
        return {};
    };

    auto frame = [&](bool forget) -> const ReportData* {
        ImGui::NewFrame();
        ImGui::Begin("settings");
        // Forgetting comes before the panel is drawn, so the same frame reads the log again and
        // returns the new report. A returned pointer is for use before the next forgetting frame,
        // which removes the report it points to.
        if (forget) forget_report_state(window);
        report_panel(window, "Something does not work?", UiLanguage::English, window.palette, log);
        const ReportData* data = remembered_report_data(window);
        ImGui::End();
        ImGui::Render();
        return data;
    };
    const ReportData* first = frame(false);
    ASSERT_NE(first, nullptr);
    // The panel is not given a time, so the checks on a filled log use its tail, which has no age
    // limit, and not the number of recent problems.
    ASSERT_EQ(first->log_tail.size(), 1U);
    EXPECT_EQ(first->log_tail[0], stamped(NOW, "problem: first"));

    // Lines logged later appear only once the remembered report is removed.
    quintavel::testing::write_file(log, stamped(NOW, "problem: first") + "\n" + stamped(NOW, "problem: second") + "\n");
    // The file now has two lines, but the remembered report still has one: the log is not read
    // again in each frame.
    EXPECT_EQ(frame(false)->log_tail.size(), 1U);
    const ReportData* rebuilt = frame(true);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->log_tail.size(), 2U);
    EXPECT_TRUE(opened.empty());

    // A missing log gives an empty report.
    std::filesystem::remove(log);
    const ReportData* empty = frame(true);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->log_tail.empty());
    EXPECT_EQ(empty->problem_count, 0U);
}
