/*
 * Builds and writes the text a batch puts on standard error, all of it through write_text. The
 * live line is redrawn in place after a carriage return, and drawn_width remembers how many
 * characters it covers so that the next draw or clear can blank them. A status line clears the
 * live line first; a later maybe_draw puts it back underneath. Nothing here locks, so one thread
 * must own a BatchConsole: run_worker_pool touches it only from the calling thread.
 */
#include "batch_console.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "text.hpp"

#include "report.hpp"
#include "quintavel/platform/utf8.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

constexpr auto LIVE_REDRAW_INTERVAL = std::chrono::milliseconds(200);
constexpr std::size_t LIVE_LINE_LIMIT = 79;

using platform::code_point_count;

}  // namespace

void write_text(std::ostream& stream, std::string_view text) {
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.flush();
    stream.clear();
}

void print_warning(std::ostream& err, std::string_view text) {
    write_text(err, "quintavel-cli: warning: " + terminal_text(text) + "\n");
}

std::string input_name(const fs::path& input) {
    const fs::path name = input.filename();
    // A path such as "a/b/" has an empty file name, so the whole path is shown instead.
    return utf8_lossy(name.empty() ? input.native() : name.native());
}

bool stderr_is_terminal(const std::ostream& err) {
    return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1;
}

std::string live_line_text(std::size_t done, std::size_t total, const std::map<std::size_t, RunningInput>& running) {
    std::string parts;
    std::size_t shown = 0;
    // The map is ordered by input index, so the two earliest inputs still running are named; with
    // five running, the line ends in "3 more".
    for (const auto& [index, input] : running) {
        if (shown == 2) break;
        if (!parts.empty()) parts += ", ";
        parts += terminal_text(input.name);
        if (input.fraction) {
            const float percent = std::clamp(*input.fraction, 0.0f, 1.0f) * 100.0f;
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, " %.0f%%", static_cast<double>(percent));
            parts += buffer;
        }
        ++shown;
    }
    if (running.size() >= 3) parts += ", " + std::to_string(running.size() - 2) + " more";
    std::string line = "[" + std::to_string(done) + "/" + std::to_string(total) + "] working: " + parts;
    if (code_point_count(line) > LIVE_LINE_LIMIT) {
        // Keeps 76 characters, which with the three dots makes 79. The cut is counted in code
        // points but made in bytes, so no character is split.
        line.resize(platform::prefix_bytes(line, LIVE_LINE_LIMIT - 3));
        line += "...";
    }
    return line;
}

void BatchConsole::clear_live_line() {
    if (drawn_width == 0) return;
    std::string text = "\r" + std::string(drawn_width, ' ') + "\r";
    write_text(err, text);
    drawn_width = 0;
}

void BatchConsole::print_status_line(std::string_view line) {
    if (!show_lines) return;
    clear_live_line();
    std::string text = terminal_text(line);
    text += '\n';
    write_text(err, text);
}

void BatchConsole::draw_live_line() {
    last_draw = Clock::now();
    const std::string line = live_line_text(done, total, running);
    const std::size_t width = code_point_count(line);
    std::string text = "\r" + line;
    // Spaces cover the tail of a longer previous line: after 60 characters, a line of 45 gets 15
    // spaces.
    if (drawn_width > width) text.append(drawn_width - width, ' ');
    write_text(err, text);
    drawn_width = width;
}

void BatchConsole::maybe_draw() {
    if (!show_lines || !live || running.empty()) return;
    // An empty last_draw skips the wait; the pool resets it after each result line so that the
    // live line returns at once.
    if (last_draw && Clock::now() - *last_draw < LIVE_REDRAW_INTERVAL) return;
    draw_live_line();
}

}  // namespace quintavel::cli
