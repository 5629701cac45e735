// Standard error during a batch: the result line of each input, the live progress line on a
// terminal, and warnings.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace quintavel::cli {

// An input that is being worked on, as the live line shows it.
struct RunningInput {
    std::string name;
    std::optional<float> fraction;
};

// "[DONE/TOTAL] working: NAME P%, NAME, N more" (names as terminal_text shows them), cut to 79
// characters.
std::string live_line_text(std::size_t done, std::size_t total, const std::map<std::size_t, RunningInput>& running);

// Writes the text, flushes, and forgets a failed write (a closed standard error never ends a
// batch).
void write_text(std::ostream& stream, std::string_view text);

// "quintavel-cli: warning: TEXT" on its own line, the text escaped for a terminal.
void print_warning(std::ostream& err, std::string_view text);

// The input's file name as the live line shows it.
std::string input_name(const std::filesystem::path& input);

// True when the stream is the process's standard error and that is a terminal.
bool stderr_is_terminal(const std::ostream& err);

struct BatchConsole {
    using Clock = std::chrono::steady_clock;

    std::ostream& err;
    std::optional<Clock::time_point> last_draw;
    std::size_t total = 0;
    std::size_t done = 0;
    std::map<std::size_t, RunningInput> running;
    bool show_lines = true;  // off with --quiet
    bool live = false;       // the live line is drawn (a terminal)
    std::size_t drawn_width = 0;

    void clear_live_line();
    // A line of its own (after clearing the live line); nothing with --quiet.
    void print_status_line(std::string_view line);
    void draw_live_line();
    // Redraws the live line when it is shown and the last drawing is old enough.
    void maybe_draw();
};

}  // namespace quintavel::cli
