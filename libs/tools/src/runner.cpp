#include "quintavel/tools/runner.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "quintavel/platform/output.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;
using platform::is_unicode_white_space;
using platform::detail::text_lines;
using platform::trim_start_unicode;
using platform::trim_unicode;

namespace {

constexpr std::string_view FFMPEG_PREFIX[] = {"-nostdin", "-hide_banner", "-loglevel", "error", "-nostats",
                                              "-progress", "pipe:1", "-y"};
constexpr std::string_view GHOSTSCRIPT_PREFIX[] = {"-dBATCH", "-dNOPAUSE", "-dSAFER", "-dQUIET"};

constexpr std::string_view PROGRESS_KEY = "out_time_us=";
constexpr std::size_t READ_BUFFER_BYTES = 8192;
// A progress line is short; anything longer is output we have no use for and is dropped
// without being held in memory.
constexpr std::size_t LONGEST_KEPT_LINE = 64 * 1024;

std::span<const std::string_view> tool_prefix(platform::ToolKind tool) {
    switch (tool) {
        case platform::ToolKind::Ffmpeg: return FFMPEG_PREFIX;
        case platform::ToolKind::Ghostscript: return GHOSTSCRIPT_PREFIX;
        case platform::ToolKind::LibreOffice:
        case platform::ToolKind::Builtin: break;
    }
    return {};
}

template <class Text>
std::vector<std::string> expand_template(platform::ToolKind tool, std::span<const Text> tmpl,
                                         std::span<const fs::path> inputs, const fs::path& output) {
    std::vector<std::string> args;
    auto prefix = tool_prefix(tool);
    args.reserve(prefix.size() + tmpl.size() + inputs.size());
    for (std::string_view p : prefix) args.emplace_back(p);
    for (const Text& element : tmpl) {
        std::string_view e(element);
        if (e == "{in}") {
            for (const fs::path& input : inputs) args.push_back(input.native());
        } else if (e == "{out}") {
            args.push_back(output.native());
        } else {
            args.emplace_back(e);
        }
    }
    return args;
}

using platform::prefix_bytes;

std::size_t char_count(std::string_view s) { return platform::code_point_count(s); }

// A decimal number in the grammar of a plain floating-point literal (optional sign, digits,
// fraction, exponent; "inf" and "nan" included); only finite values are returned.
std::optional<double> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!allowed) return std::nullopt;
    }
    std::string copy(text);
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<double> usable_duration(std::optional<double> duration) {
    if (duration && std::isfinite(*duration) && *duration > 0) return duration;
    return std::nullopt;
}

platform::CoreError io_error(const std::error_code& code) { return platform::CoreError::io(code); }

}  // namespace

std::optional<fs::path> tool_path(const Converters& converters, platform::ToolKind tool) {
    switch (tool) {
        case platform::ToolKind::Ffmpeg: return converters.ffmpeg;
        case platform::ToolKind::Ghostscript: return converters.gs;
        case platform::ToolKind::LibreOffice: return converters.soffice;
        case platform::ToolKind::Builtin: break;
    }
    return std::nullopt;
}

std::vector<std::string> build_tool_args(platform::ToolKind tool, std::span<const std::string> tmpl,
                                         std::span<const fs::path> inputs, const fs::path& output) {
    return expand_template(tool, tmpl, inputs, output);
}

std::vector<std::string> build_tool_args(platform::ToolKind tool, std::span<const std::string_view> tmpl,
                                         std::span<const fs::path> inputs, const fs::path& output) {
    return expand_template(tool, tmpl, inputs, output);
}

std::optional<float> progress_fraction(std::string_view line, std::optional<double> duration) {
    if (!line.starts_with(PROGRESS_KEY)) return std::nullopt;
    std::string_view value = line.substr(PROGRESS_KEY.size());
    if (value.starts_with('+')) value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t micros = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (micros > (UINT64_MAX - digit) / 10) return std::nullopt;
        micros = micros * 10 + digit;
    }
    auto length = usable_duration(duration);
    if (!length) return std::nullopt;
    double fraction = static_cast<double>(micros) / 1'000'000.0 / *length;
    return static_cast<float>(std::clamp(fraction, 0.0, static_cast<double>(PROGRESS_CAP)));
}

namespace {

// A pending duration that is already known.
PendingDuration known_duration(std::optional<double> duration) {
    std::promise<std::optional<double>> known;
    known.set_value(duration);
    return known.get_future().share();
}

// Puts FFmpeg's progress report back into lines, as it arrives in chunks, and gives the fraction
// of every progress line. A line that is not valid UTF-8 is skipped; one longer than
// LONGEST_KEPT_LINE is dropped without being held in memory.
class ProgressLines {
public:
    explicit ProgressLines(PendingDuration duration) : duration_(std::move(duration)), settled_(!duration_.valid()) {}

    template <class Send>
    void feed(std::string_view chunk, Send&& send) {
        while (!chunk.empty()) {
            const std::size_t nl = chunk.find('\n');
            const std::string_view part = chunk.substr(0, nl);
            if (!overlong_) {
                if (line_.size() + part.size() > LONGEST_KEPT_LINE) {
                    overlong_ = true;
                    line_.clear();
                } else {
                    line_.append(part);
                }
            }
            if (nl == std::string_view::npos) break;
            finish_line(send);
            chunk.remove_prefix(nl + 1);
        }
    }

    // The end of the report: a last line without its line feed still counts.
    template <class Send>
    void finish(Send&& send) {
        if (!line_.empty() || overlong_) finish_line(send);
    }

private:
    // The duration once the probe has given it; until then progress lines give no fraction.
    std::optional<double> current() {
        if (!settled_ && duration_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            length_ = duration_.get();
            settled_ = true;
        }
        return length_;
    }

    template <class Send>
    void finish_line(Send& send) {
        if (!overlong_) {
            std::string_view text(line_);
            if (text.ends_with('\r')) text.remove_suffix(1);
            if (text.starts_with(PROGRESS_KEY) && platform::is_valid_utf8(text)) {
                if (auto fraction = progress_fraction(text, current())) send(*fraction);
            }
        }
        line_.clear();
        overlong_ = false;
    }

    PendingDuration duration_;
    bool settled_;
    std::optional<double> length_;
    std::string line_;
    bool overlong_ = false;
};

// The last STDERR_TAIL_BYTES of a stream, kept as it arrives.
class StreamTail {
public:
    void add(std::string_view bytes) {
        tail_.append(bytes);
        if (tail_.size() > 4 * STDERR_TAIL_BYTES) tail_.erase(0, tail_.size() - STDERR_TAIL_BYTES);
    }
    // The tail as text (invalid UTF-8 replaced).
    std::string text() {
        if (tail_.size() > STDERR_TAIL_BYTES) tail_.erase(0, tail_.size() - STDERR_TAIL_BYTES);
        return platform::utf8_lossy(tail_);
    }

private:
    std::string tail_;
};

// One read of a pipe: the bytes, or none at its end (or on a read error).
std::optional<std::string_view> read_some(int fd, std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        return std::string_view(buffer.data(), static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string stderr_tail_reader(platform::UniqueFd fd) {
    StreamTail tail;
    char buffer[READ_BUFFER_BYTES];
    while (auto chunk = read_some(fd.get(), buffer)) tail.add(*chunk);
    fd.reset();
    return tail.text();
}

std::string tool_error_text(std::string_view tail) {
    std::string valid;
    if (!platform::is_valid_utf8(tail)) {
        valid = platform::utf8_lossy(tail);
        tail = valid;
    }
    std::vector<std::string_view> lines = text_lines(tail);
    std::string_view message;
    bool found = false;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string_view trimmed = trim_unicode(*it);
        if (!trimmed.empty()) {
            message = trimmed;
            found = true;
            break;
        }
    }
    if (!found) return "unknown error";
    if (message.starts_with('[')) {
        std::size_t close = message.find("] ");
        if (close != std::string_view::npos) message.remove_prefix(close + 2);
    }
    if (char_count(message) > ERROR_TEXT_LIMIT) {
        std::string cut(message.substr(0, prefix_bytes(message, ERROR_TEXT_LIMIT - 1)));
        cut += "\u2026";
        return cut;
    }
    return std::string(message);
}

platform::CoreResult<void> run_tool(platform::ToolKind tool, const fs::path& program, std::vector<std::string> args,
                          std::optional<double> duration, const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                          const StartedCheck& started) {
    return run_tool(tool, program, std::move(args), known_duration(duration), cancel, progress, started);
}

namespace {

using Clock = std::chrono::steady_clock;

// The pidfd of a started program (Linux 5.3 and later), readable once the program has ended; an
// invalid one where the system has none.
platform::UniqueFd open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    if (pid > 0) return platform::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
#endif
    return platform::UniqueFd();
}

// Milliseconds from now until `when` (rounded up), at least 0.
int millis_until(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, RUNNER_POLL_INTERVAL.count()));
}

// The output of a running tool, read on the thread that runs it: the progress report on standard
// output and the tail of standard error, both pipes drained in one poll loop (so a program that
// fills one of them while the other is quiet never blocks), beside the program's own end.
class ToolOutput {
public:
    ToolOutput(platform::UniqueFd out, platform::UniqueFd err, PendingDuration duration)
        : out_(std::move(out)), err_(std::move(err)), lines_(std::move(duration)) {}

    // Runs until the program ends (whether it succeeded; not reaped yet, so what it left running
    // in its group can still be ended) or the CancelFlag is set (its group killed and reaped:
    // Cancelled). `progress` gets no fraction first, then, every RUNNER_POLL_INTERVAL, the
    // newest fraction that arrived meanwhile.
    platform::CoreResult<bool> follow(platform::Child& child, const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
        if (progress) progress(std::nullopt);
        const platform::UniqueFd ended = open_pidfd(child.id());
        auto next_look = Clock::now() + RUNNER_POLL_INTERVAL;
        // Without a pidfd the program's end is only seen when it is looked at.
        bool look_now = !ended;
        while (!cancel.is_cancelled()) {
            if (look_now || Clock::now() >= next_look) {
                auto status = child.peek_exit();
                if (!status) return std::unexpected(platform::CoreError::io(status.error()));
                if (*status) return (*status)->success();
                look_now = false;
            }
            if (Clock::now() >= next_look) {
                if (newest_ && progress) progress(*newest_);
                newest_.reset();
                next_look = Clock::now() + RUNNER_POLL_INTERVAL;
            }
            const short woke = wait_and_read(millis_until(next_look), ended.get());
            if (woke < 0) return std::unexpected(platform::CoreError::io_errno(errno));
            if (woke > 0) look_now = true;
        }
        (void)child.kill();
        (void)child.wait();
        return std::unexpected(platform::CoreError::cancelled());
    }

    // After the program has ended: reads what is left in its pipes; when something it started
    // still holds them after a short grace, ends the program's group and waits once more; then
    // reaps the program. Pipes still held after that are closed unread.
    void settle(platform::Child& child) {
        if (!drain_until(Clock::now() + platform::EXIT_PIPE_GRACE)) {
            (void)child.kill();
            (void)drain_until(Clock::now() + platform::EXIT_PIPE_GRACE);
        }
        (void)child.wait();
        close_out();
        err_.reset();
    }

    std::string error_tail() { return tail_.text(); }

private:
    // Waits up to `timeout_ms` for output or for the program's end (`ended`, when valid), and
    // reads what arrived. Gives 1 when the program's end was seen, 0 otherwise, -1 on a failed
    // wait (errno set).
    short wait_and_read(int timeout_ms, int ended) {
        pollfd entries[3];
        nfds_t count = 0;
        int out_at = -1;
        int err_at = -1;
        int end_at = -1;
        if (out_) {
            out_at = static_cast<int>(count);
            entries[count++] = pollfd{out_.get(), POLLIN, 0};
        }
        if (err_) {
            err_at = static_cast<int>(count);
            entries[count++] = pollfd{err_.get(), POLLIN, 0};
        }
        if (ended >= 0) {
            end_at = static_cast<int>(count);
            entries[count++] = pollfd{ended, POLLIN, 0};
        }
        const int r = ::poll(entries, count, timeout_ms);
        if (r < 0) return errno == EINTR ? 0 : -1;
        if (r == 0) return 0;
        if (out_at >= 0 && entries[out_at].revents != 0) read_out();
        if (err_at >= 0 && entries[err_at].revents != 0) read_err();
        return end_at >= 0 && entries[end_at].revents != 0 ? 1 : 0;
    }

    // Reads both pipes until both are closed or the deadline passes; true when both are closed.
    bool drain_until(Clock::time_point deadline) {
        while (out_ || err_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            if (wait_and_read(static_cast<int>(std::min<std::int64_t>(left, 1000)), -1) < 0) return false;
        }
        return true;
    }

    void read_out() {
        auto send = [this](float fraction) { newest_ = fraction; };
        if (auto chunk = read_some(out_.get(), buffer_)) {
            lines_.feed(*chunk, send);
            return;
        }
        close_out();
    }

    void close_out() {
        if (!out_) return;
        out_.reset();
        lines_.finish([this](float fraction) { newest_ = fraction; });
    }

    void read_err() {
        if (auto chunk = read_some(err_.get(), buffer_)) {
            tail_.add(*chunk);
            return;
        }
        err_.reset();
    }

    platform::UniqueFd out_;
    platform::UniqueFd err_;
    ProgressLines lines_;
    StreamTail tail_;
    std::optional<float> newest_;
    char buffer_[READ_BUFFER_BYTES];
};

}  // namespace

platform::CoreResult<void> run_tool(platform::ToolKind tool, const fs::path& program, std::vector<std::string> args,
                          PendingDuration duration, const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                          const StartedCheck& started) {
    const std::string display(platform::tool_display_name(tool));
    auto child = platform::spawn(platform::tool_command(program, std::move(args)));
    if (!child) return std::unexpected(platform::CoreError::tool_failed(display, child.error().message()));
    if (started && !started()) {
        (void)child->kill();
        (void)child->wait();
        return std::unexpected(platform::CoreError::cancelled());
    }

    ToolOutput output(child->take_stdout(), child->take_stderr(), std::move(duration));
    auto ended = output.follow(*child, cancel, progress);
    if (!ended) return std::unexpected(ended.error());
    // The program has ended; a background process it started may still hold the pipes: that one
    // is ended after a short grace.
    output.settle(*child);
    if (*ended) {
        if (progress) progress(1.0f);
        return {};
    }
    return std::unexpected(platform::CoreError::tool_failed(display, tool_error_text(output.error_tail())));
}

fs::path tool_output_path(platform::ToolKind tool, const fs::path& output) {
    // Ghostscript reads "%" in its output name as the start of a page-number pattern.
    if (tool == platform::ToolKind::Ghostscript) return fs::path(escape_percent_path(output));
    return output;
}

platform::CoreResult<void> require_written(const fs::path& made, std::string_view display_name) {
    struct stat st {};
    if (::stat(made.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return {};
    return std::unexpected(platform::CoreError::tool_failed(std::string(display_name), "nothing was written"));
}

namespace {

// What a job needs before its program starts: its inputs checked and made absolute, the program,
// and the result folder made absolute (the program only ever sees absolute paths).
struct CheckedJob {
    std::vector<fs::path> inputs;
    fs::path program;
    fs::path folder;
};

platform::CoreResult<CheckedJob> check_tool_job(const ToolJob& job, const fs::path& result_folder, const Converters& converters) {
    if (job.inputs.empty()) return std::unexpected(platform::CoreError::not_a_file(fs::path()));
    for (const fs::path& input : job.inputs) {
        std::error_code ec;
        if (!fs::is_regular_file(input, ec)) return std::unexpected(platform::CoreError::not_a_file(input));
    }
    auto inputs = platform::absolute_paths(job.inputs);
    if (!inputs) return std::unexpected(inputs.error());
    auto program = tool_path(converters, job.tool);
    if (!program) return std::unexpected(platform::CoreError::tool_not_found(std::string(platform::tool_display_name(job.tool))));
    auto folder = platform::absolute_path(result_folder.empty() ? fs::path(".") : result_folder);
    if (!folder) return std::unexpected(folder.error());
    return CheckedJob{std::move(*inputs), std::move(*program), std::move(*folder)};
}

// Runs the program of a one-file job into a hidden temporary of the result folder (put on TEMPS)
// and returns it once the program wrote something there.
platform::CoreResult<fs::path> run_into_temporary(const ToolJob& job, const CheckedJob& checked, const platform::CancelFlag& cancel,
                                        const platform::ProgressFn& progress, platform::TempPaths& temps,
                                        const StartedCheck& started = {}) {
    // Created by us before the program starts, so the program writes into our own new file and
    // never through something planted under that name.
    auto temp_file = platform::create_temp_file_in(checked.folder, job.extension);
    if (!temp_file) return std::unexpected(temp_file.error());
    temps.push(*temp_file);

    GhostscriptPaths stand_ins;
    auto handed = stand_ins.hand_over(job.tool, checked.inputs, *temp_file);
    if (!handed) return std::unexpected(handed.error());
    auto args = build_tool_args(job.tool, std::span<const std::string>(job.args), handed->inputs, handed->output);
    if (auto ran = run_tool(job.tool, checked.program, std::move(args), job.duration, cancel, progress, started);
        !ran)
        return std::unexpected(ran.error());
    if (auto written = require_written(*temp_file, platform::tool_display_name(job.tool)); !written)
        return std::unexpected(written.error());
    return *temp_file;
}

}  // namespace

platform::CoreResult<fs::path> run_tool_job(const ToolJob& job, const fs::path& result_folder, const Converters& converters,
                                  const platform::CancelFlag& cancel, const platform::ProgressFn& progress, const StartedCheck& started) {
    auto checked = check_tool_job(job, result_folder, converters);
    if (!checked) return std::unexpected(checked.error());
    const std::string stem = platform::output_stem(job.inputs.front());
    if (job.multi_output) {
        return run_sequence_job(job.tool, checked->program, job.args, job.duration, checked->inputs,
                                platform::temp_path_in(checked->folder), result_folder, stem, job.extension, job.suffix, cancel,
                                progress, started);
    }
    platform::TempPaths temps;
    auto made = run_into_temporary(job, *checked, cancel, progress, temps, started);
    if (!made) return std::unexpected(made.error());
    auto published = platform::publish_unique_file(*made, result_folder, stem, job.suffix, job.extension);
    if (!published) return std::unexpected(published.error());
    temps.release(*made);
    return *published;
}

platform::CoreResult<fs::path> run_tool_job_unpublished(const ToolJob& job, const fs::path& result_folder,
                                              const Converters& converters, const platform::CancelFlag& cancel,
                                              const platform::ProgressFn& progress, platform::TempPaths& temps) {
    auto checked = check_tool_job(job, result_folder, converters);
    if (!checked) return std::unexpected(checked.error());
    return run_into_temporary(job, *checked, cancel, progress, temps);
}

namespace {

// Creates the work folder of a numbered-output run: FIRST, or a fresh hidden name beside it when
// FIRST is taken (a leftover of a crashed process that had the same process id).
platform::CoreResult<fs::path> create_work_folder(const fs::path& first) {
    if (::mkdir(first.c_str(), 0700) == 0) return first;
    if (errno != EEXIST) return std::unexpected(platform::CoreError::io_errno(errno));
    return platform::create_temp_dir_in(first.parent_path());
}

}  // namespace

platform::CoreResult<fs::path> run_sequence_job(platform::ToolKind tool, const fs::path& program, std::span<const std::string> tmpl,
                                      std::optional<double> duration, std::span<const fs::path> inputs,
                                      const fs::path& temp_folder, const fs::path& result_folder,
                                      std::string_view stem, std::string_view extension, std::string_view suffix,
                                      const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                                      const StartedCheck& started) {
    auto first = platform::absolute_path(temp_folder);
    if (!first) return std::unexpected(first.error());
    auto absolute_inputs = platform::absolute_paths(inputs);
    if (!absolute_inputs) return std::unexpected(absolute_inputs.error());
    auto folder = create_work_folder(*first);
    if (!folder) return std::unexpected(folder.error());
    platform::TempPaths temps;
    temps.push(*folder);

    // Ghostscript gets stand-ins for paths that are not valid UTF-8.
    GhostscriptPaths stand_ins;
    std::vector<fs::path> handed_inputs = *absolute_inputs;
    fs::path handed_folder = *folder;
    if (tool == platform::ToolKind::Ghostscript) {
        for (fs::path& input : handed_inputs) {
            auto stand_in = stand_ins.input(input);
            if (!stand_in) return std::unexpected(stand_in.error());
            input = std::move(*stand_in);
        }
        auto stand_in = stand_ins.folder(*folder);
        if (!stand_in) return std::unexpected(stand_in.error());
        handed_folder = std::move(*stand_in);
    }

    std::string pattern = escape_percent_path(handed_folder);
    pattern += '/';
    for (char c : stem) {
        pattern += c;
        if (c == '%') pattern += '%';
    }
    pattern += "-%03d.";
    pattern += extension;

    auto args = build_tool_args(tool, tmpl, handed_inputs, fs::path(pattern));
    if (auto ran = run_tool(tool, program, std::move(args), duration, cancel, progress, started); !ran)
        return std::unexpected(ran.error());
    return collect_sequence_outputs(*folder, result_folder, stem, suffix, extension, platform::tool_display_name(tool));
}

platform::CoreResult<fs::path> collect_sequence_outputs(const fs::path& temp_folder, const fs::path& result_folder,
                                              std::string_view stem, std::string_view suffix,
                                              std::string_view extension, std::string_view display_name) {
    std::error_code ec;
    fs::directory_iterator listing(temp_folder, ec);
    if (ec) return std::unexpected(io_error(ec));
    std::vector<fs::path> files;
    while (auto file = platform::next_file_in_dir(listing)) files.push_back(std::move(*file));

    if (files.empty()) return std::unexpected(platform::CoreError::tool_failed(std::string(display_name), "nothing was written"));

    if (files.size() == 1) {
        if (auto written = require_written(files.front(), display_name); !written)
            return std::unexpected(written.error());
        return platform::publish_unique_file(files.front(), result_folder, stem, suffix, extension);
    }

    // The pages are gathered in a hidden folder of their own, which takes its final name only once
    // it holds every page.
    std::sort(files.begin(), files.end());
    auto gathered = platform::create_temp_dir_in(result_folder.empty() ? fs::path(".") : result_folder, 0777);
    if (!gathered) return std::unexpected(gathered.error());
    platform::TempPaths temps;
    temps.push(*gathered);
    for (const fs::path& file : files) {
        if (auto moved = platform::rename_with_retry(file, *gathered / file.filename()); !moved)
            return std::unexpected(moved.error());
    }
    std::string name(stem);
    name += suffix;
    auto published = platform::publish_unique_dir(*gathered, result_folder, name);
    if (!published) return std::unexpected(published.error());
    temps.release(*gathered);
    return *published;
}

std::string escape_percent_path(const fs::path& path) {
    // Byte by byte: "%" is a single byte in any encoding a path may be in.
    const std::string& text = path.native();
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::optional<double> probe_duration(bool ask, const Converters& converters, const fs::path& ffmpeg,
                                     const fs::path& input, const platform::CancelFlag& cancel) {
    if (!ask) return std::nullopt;
    auto absolute_input = platform::absolute_path(input);
    if (!absolute_input) return std::nullopt;
    platform::RunLimits limits;
    limits.keep_bytes = DURATION_PROBE_KEEP_BYTES;
    limits.time_limit = DURATION_PROBE_TIME_LIMIT;
    limits.cancel = cancel;

    if (converters.ffmpeg) {
        fs::path ffprobe = ffmpeg.parent_path() / "ffprobe";
        std::error_code ec;
        if (fs::exists(ffprobe, ec)) {
            auto output = platform::run_bounded(platform::tool_command(ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of",
                                                             "csv=p=0", absolute_input->native()}),
                                      limits);
            if (!output) return std::nullopt;
            std::string text = platform::utf8_lossy(output->stdout_bytes);
            auto seconds = parse_number(trim_unicode(text));
            if (seconds && *seconds > 0) return seconds;
            return std::nullopt;
        }
    }

    auto output = platform::run_bounded(platform::tool_command(ffmpeg, {"-hide_banner", "-i", absolute_input->native()}), limits);
    if (!output) return std::nullopt;
    std::string text = platform::utf8_lossy(output->stderr_bytes);
    for (std::string_view line : text_lines(text)) {
        std::string_view rest = trim_start_unicode(line);
        if (!rest.starts_with("Duration:")) continue;
        rest.remove_prefix(std::string_view("Duration:").size());
        rest = trim_unicode(rest.substr(0, rest.find(',')));
        std::vector<std::string_view> fields;
        for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest.remove_prefix(colon + 1))
            fields.push_back(rest.substr(0, colon));
        fields.push_back(rest);
        if (fields.size() < 3) return std::nullopt;
        std::optional<double> parts[3];
        for (int i = 0; i < 3; ++i) {
            parts[i] = parse_number(fields[i]);
            if (!parts[i]) return std::nullopt;
        }
        double seconds = *parts[0] * 3600 + *parts[1] * 60 + *parts[2];
        if (seconds > 0) return seconds;
        return std::nullopt;
    }
    return std::nullopt;
}

DurationProbe::DurationProbe(bool ask, const Converters& converters, const fs::path& ffmpeg, const fs::path& input) {
    if (!ask) {
        duration_ = known_duration(std::nullopt);
        return;
    }
    std::promise<std::optional<double>> promise;
    duration_ = promise.get_future().share();
    try {
        thread_ = std::thread([promise = std::move(promise), stop = stop_, converters, ffmpeg, input]() mutable {
            std::optional<double> seconds;
            try {
                seconds = probe_duration(true, converters, ffmpeg, input, stop);
            } catch (...) {
                seconds.reset();  // out of memory: no duration, so no fractions
            }
            promise.set_value(seconds);
        });
    } catch (const std::system_error&) {
        // The promise went into the thread object that could not start: probe here instead.
        duration_ = known_duration(probe_duration(true, converters, ffmpeg, input, stop_));
    }
}

DurationProbe::~DurationProbe() {
    stop_.cancel();
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> to_string_vec(std::span<const std::string_view> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

std::vector<std::string> aac_audio_args() { return {"-c:a", "aac", "-b:a", "192k"}; }

}  // namespace quintavel::tools
