#include "batch.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "quintavel/core/archive.hpp"
#include "quintavel/core/output.hpp"

#include "dispatch.hpp"
#include "expand.hpp"
#include "json_out.hpp"
#include "ops_views.hpp"
#include "panic_guard.hpp"
#include "params_file.hpp"
#include "planning.hpp"
#include "report.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// Running jobs, for the second Ctrl+C
// ---------------------------------------------------------------------------------------------

namespace emergency {

namespace {

// What the clean-up of a quit-at-once needs to know: the result folders of the running jobs
// with the stems of their inputs, what those folders held before the batch wrote there, and the
// results already made (which are kept).
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::set<std::string>> names_before;      // folder -> names at first use
    std::map<std::string, std::multiset<std::string>> running;      // folder -> stems of running jobs
    std::set<std::string> made;                                     // absolute paths of results
};

Registry& registry() {
    static Registry* instance = new Registry();  // never destroyed: the signal watcher may use it
    return *instance;
}

std::string folder_key(const fs::path& folder) {
    auto absolute = core::absolute_path(folder.empty() ? fs::path(".") : folder);
    return (absolute ? *absolute : folder).lexically_normal().native();
}

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    while (auto entry = next_folder_entry(it)) names.insert(entry->filename().native());
    return names;
}

// True for the hidden temporary names this process makes: ".quintavel-PID-N..." and
// ".quintavel-KIND-PID-N...".
bool own_temporary_name(std::string_view name, std::string_view pid) {
    if (!name.starts_with(core::TEMP_NAME_PREFIX)) return false;
    name.remove_prefix(core::TEMP_NAME_PREFIX.size());
    for (int field = 0; field < 2; ++field) {
        const std::size_t dash = name.find('-');
        if (dash == std::string_view::npos) return false;
        if (name.substr(0, dash) == pid) return true;
        name.remove_prefix(dash + 1);
    }
    return false;
}

// The parent process id in /proc/PID/stat; none when it cannot be read.
std::optional<pid_t> parent_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string state;
    long parent = 0;
    if (!(fields >> state >> parent)) return std::nullopt;
    return static_cast<pid_t>(parent);
}

}  // namespace

void job_started(const fs::path& folder, const fs::path& input) {
    const std::string key = folder_key(folder);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (!r.names_before.contains(key)) r.names_before.emplace(key, names_in(key));
    r.running[key].insert(core::output_stem(input));
}

void job_finished(const fs::path& folder, const fs::path& input, const JobResult<fs::path>& result) {
    const std::string key = folder_key(folder);
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.running.find(key); it != r.running.end()) {
        if (auto stem = it->second.find(core::output_stem(input)); stem != it->second.end()) it->second.erase(stem);
        if (it->second.empty()) r.running.erase(it);
    }
    if (result) r.made.insert(folder_key(*result));
}

std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    const pid_t self = ::getpid();
    std::error_code ec;
    fs::directory_iterator it("/proc", ec);
    if (ec) return children;
    while (auto entry = next_folder_entry(it)) {
        const std::string name = entry->filename().native();
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (parent_of(pid) == self) children.push_back(pid);
    }
    return children;
}

void kill_children() {
    const pid_t self = ::getpid();
    for (pid_t pid : child_processes()) {
        // The descriptor pins the process; checking the parent again after opening it makes sure
        // the id was not handed to another process in between.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) continue;
        if (parent_of(pid) == self) (void)::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
        ::close(fd);
    }
}

void remove_leftovers() {
    const std::string pid = std::to_string(::getpid());
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto& [folder, stems] : r.running) {
        const auto& before = r.names_before[folder];
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        std::vector<fs::path> doomed;
        while (auto entry = next_folder_entry(it)) {
            const std::string name = entry->filename().native();
            if (own_temporary_name(name, pid)) {
                doomed.push_back(*entry);
                continue;
            }
            // A reserved result: an empty file that appeared while the batch ran, named after a
            // running job's input, and not a result that was reported made.
            if (before.contains(name) || r.made.contains(entry->lexically_normal().native())) continue;
            std::error_code size_ec;
            if (!fs::is_regular_file(fs::symlink_status(*entry, size_ec)) || fs::file_size(*entry, size_ec) != 0)
                continue;
            if (std::ranges::any_of(stems, [&](const std::string& stem) { return name.starts_with(stem); }))
                doomed.push_back(*entry);
        }
        core::remove_paths_quietly(doomed);
    }
}

void clean_up() {
    kill_children();
    remove_leftovers();
}

void forget_all() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.names_before.clear();
    r.running.clear();
    r.made.clear();
}

}  // namespace emergency

namespace {

// ---------------------------------------------------------------------------------------------
// Ctrl+C
// ---------------------------------------------------------------------------------------------

constexpr std::string_view STOPPING_NOTICE = "\nstopping... (Ctrl+C again to quit at once)\n";

std::atomic<int> signal_count{0};
int signal_pipe_write = -1;

// The handler itself only counts and wakes the watcher thread; everything else happens there.
// A third signal ends the process even when the watcher is stuck in its clean-up.
extern "C" void on_signal(int) {
    const int saved = errno;
    if (signal_count.fetch_add(1) + 1 >= 3) ::_exit(EXIT_INTERRUPTED);
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signal_pipe_write, &byte, 1);
    errno = saved;
}

struct InterruptState {
    std::mutex mutex;
    std::optional<core::CancelFlag> flag;  // the interrupt flag of the current (or last) batch
};

InterruptState& interrupt_state() {
    static InterruptState* state = new InterruptState();
    return *state;
}

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

[[noreturn]] void quit_at_once() {
    emergency::clean_up();
    std::fflush(stdout);
    ::_exit(EXIT_INTERRUPTED);
}

// Every interrupt: the first sets the batch's interrupt flag (running jobs are cancelled, no new
// input is taken) and says so; the next one ends the process with 130.
void on_interrupt() {
    std::optional<core::CancelFlag> flag;
    {
        InterruptState& state = interrupt_state();
        std::lock_guard lock(state.mutex);
        flag = state.flag;
    }
    if (!flag || flag->is_cancelled()) quit_at_once();
    flag->cancel();
    write_stderr(STOPPING_NOTICE);
}

// Installs the handler for SIGINT, SIGTERM and SIGHUP and starts the watcher thread, once per
// process. False when it could not be done (the batch then runs without it).
bool install_interrupt_handler() {
    static const bool installed = [] {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
        signal_pipe_write = fds[1];
        try {
            std::thread([read_fd = fds[0]] {
                run_guarded_thread([read_fd] {
                    for (;;) {
                        char byte = 0;
                        ssize_t n = ::read(read_fd, &byte, 1);
                        if (n < 0 && errno == EINTR) continue;
                        if (n <= 0) return;
                        on_interrupt();
                    }
                });
            }).detach();
        } catch (...) {
            return false;
        }
        struct sigaction action {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        bool all = true;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) all = ::sigaction(sig, &action, nullptr) == 0 && all;
        return all;
    }();
    return installed;
}

void set_interrupt_flag(const core::CancelFlag& flag) {
    InterruptState& state = interrupt_state();
    std::lock_guard lock(state.mutex);
    state.flag = flag;
}

// ---------------------------------------------------------------------------------------------
// Messages from the workers
// ---------------------------------------------------------------------------------------------

struct BatchMessage {
    enum class Kind : std::uint8_t { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::size_t index = 0;
    std::optional<float> fraction;
    std::optional<JobResult<fs::path>> result;
};

// Many senders, one receiver; closed once every sender is done.
class MessageChannel {
public:
    explicit MessageChannel(std::size_t senders) : senders_(senders) {}

    void send(BatchMessage message) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(message));
        }
        ready_.notify_one();
    }

    void sender_done() {
        {
            std::lock_guard lock(mutex_);
            --senders_;
        }
        ready_.notify_one();
    }

    enum class Wait : std::uint8_t { Message, Timeout, Closed };

    Wait receive_until(Clock::time_point deadline, BatchMessage& out) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || senders_ == 0; });
        if (!queue_.empty()) {
            out = std::move(queue_.front());
            queue_.pop_front();
            return Wait::Message;
        }
        return senders_ == 0 ? Wait::Closed : Wait::Timeout;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<BatchMessage> queue_;
    std::size_t senders_;
};

// ---------------------------------------------------------------------------------------------
// Standard error during a batch
// ---------------------------------------------------------------------------------------------

constexpr auto LIVE_REDRAW_INTERVAL = std::chrono::milliseconds(200);
constexpr auto MESSAGE_WAIT = std::chrono::milliseconds(120);
constexpr std::size_t LIVE_LINE_LIMIT = 79;

std::size_t char_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void write_text(std::ostream& stream, std::string_view text) {
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.flush();
    stream.clear();
}

struct BatchConsole {
    std::ostream& err;
    std::optional<Clock::time_point> last_draw;
    std::size_t total = 0;
    std::size_t done = 0;
    std::map<std::size_t, RunningInput> running;
    bool show_lines = true;
    bool live = false;
    std::size_t drawn_width = 0;

    void clear_live_line() {
        if (drawn_width == 0) return;
        std::string text = "\r" + std::string(drawn_width, ' ') + "\r";
        write_text(err, text);
        drawn_width = 0;
    }

    void print_status_line(std::string_view line) {
        if (!show_lines) return;
        clear_live_line();
        std::string text = terminal_text(line);
        text += '\n';
        write_text(err, text);
    }

    void draw_live_line() {
        last_draw = Clock::now();
        const std::string line = live_line_text(done, total, running);
        const std::size_t width = char_count(line);
        std::string text = "\r" + line;
        if (drawn_width > width) text.append(drawn_width - width, ' ');
        write_text(err, text);
        drawn_width = width;
    }

    void maybe_draw() {
        if (!show_lines || !live || running.empty()) return;
        if (last_draw && Clock::now() - *last_draw < LIVE_REDRAW_INTERVAL) return;
        draw_live_line();
    }
};

std::string input_name(const fs::path& input) {
    const fs::path name = input.filename();
    return core::utf8_lossy(name.empty() ? input.native() : name.native());
}

bool stderr_is_terminal(const std::ostream& err) {
    return err.rdbuf() == std::cerr.rdbuf() && ::isatty(STDERR_FILENO) == 1;
}

// ---------------------------------------------------------------------------------------------
// Preparing the work
// ---------------------------------------------------------------------------------------------

std::string ticked(std::string_view text) { return "`" + std::string(text) + "`"; }

void print_warning(std::ostream& err, std::string_view text) {
    write_text(err, "quintavel-cli: warning: " + terminal_text(text) + "\n");
}

// run_file_job; an exception escaping the job is logged as a panic and becomes the input's
// failure, so that the batch goes on with the other inputs.
JobResult<fs::path> run_job_guarded(const JobContext& context, const fs::path& input, const core::CancelFlag& cancel,
                                    const core::ProgressFn& progress) {
    try {
        return run_file_job(context, input, cancel, progress);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        platform::log_panic_at(platform::describe_exception(error));
        return std::unexpected(job_error(FailureReason::failed, internal_error_text(error)));
    }
}

// A job that ends in an error after Ctrl+C counts as cancelled, whatever its program said while
// it was stopped (a program in the terminal's process group receives the Ctrl+C itself).
JobResult<fs::path> settle_after_interrupt(JobResult<fs::path> result, const core::CancelFlag& cancel) {
    if (!result && cancel.is_cancelled() && result.error().reason != FailureReason::not_started)
        return std::unexpected(job_error(FailureReason::not_started, "cancelled"));
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The work and its jobs
// ---------------------------------------------------------------------------------------------

ops::Compress compress_edit(const CompressRequest& request) {
    ops::Compress edit;
    edit.strong = request.strong;
    if (request.target_kind == TARGET_MEGABYTES) edit.target_mb = request.target_value;
    if (request.target_kind == TARGET_PERCENT) edit.target_percent = request.target_value;
    if (request.size_rule >= 2) edit.max_side = request.size_rule;
    edit.half = request.size_rule == 1;
    if (request.video_height != 0) edit.video_height = request.video_height;
    return edit;
}

std::expected<BatchWork, CliError> batch_work_for(const CliArgs& args) {
    BatchWork work;
    switch (args.command) {
        case CliCommand::convert:
            work.kind = BatchWork::Kind::Convert;
            return work;
        case CliCommand::compress: {
            work.kind = BatchWork::Kind::Compress;
            switch (args.target.kind) {
                case Target::Kind::none: work.compress.target_kind = TARGET_NONE; break;
                case Target::Kind::share: work.compress.target_kind = TARGET_PERCENT; break;
                case Target::Kind::megabytes: work.compress.target_kind = TARGET_MEGABYTES; break;
            }
            work.compress.target_value = args.target.value;
            work.compress.size_rule = args.picture_size;
            work.compress.video_height = args.height;
            work.compress.strong = args.strong;
            return work;
        }
        case CliCommand::strip:
            work.kind = BatchWork::Kind::Edit;
            work.edit = ops::StripMetadata{};
            return work;
        case CliCommand::zip:
            work.kind = BatchWork::Kind::Zip;
            return work;
        case CliCommand::extract:
            work.kind = BatchWork::Kind::Extract;
            return work;
        case CliCommand::merge:
        case CliCommand::pdf:
        case CliCommand::video:
        case CliCommand::audio:
        case CliCommand::image:
        case CliCommand::metadata:
            if (!args.edit) return std::unexpected(usage("no edit given"));
            work.kind = BatchWork::Kind::Edit;
            work.edit = *args.edit;
            return work;
        case CliCommand::run: {
            const std::string id = args.word.value_or("");
            const core::Operation* row = core::find_operation(id);
            if (row == nullptr) return std::unexpected(usage("no operation " + ticked(id) + "; `quintavel-cli ops` lists them"));
            const CommandForm form = operation_command_line(*row);
            switch (form.kind) {
                case CommandForm::Kind::Job:
                    work.kind = BatchWork::Kind::Operation;
                    work.operation = row;
                    return work;
                case CommandForm::Kind::Compress:
                    work.kind = BatchWork::Kind::Compress;
                    return work;
                case CommandForm::Kind::Strip:
                    work.kind = BatchWork::Kind::Edit;
                    work.edit = ops::StripMetadata{};
                    return work;
                case CommandForm::Kind::Merge:
                    work.kind = BatchWork::Kind::Edit;
                    work.edit = ops::PdfMerge{};
                    return work;
                case CommandForm::Kind::Edit: {
                    const std::string words(form.words);
                    const std::string topic = words.substr(0, words.find(' '));
                    return std::unexpected(usage(ticked(id) + " takes parameters: quintavel-cli " + words +
                                                 " FILE ... (see `quintavel-cli help " + topic + "`)"));
                }
                case CommandForm::Kind::Zip:
                    work.kind = BatchWork::Kind::Zip;
                    return work;
                case CommandForm::Kind::Extract:
                    work.kind = BatchWork::Kind::Extract;
                    return work;
                case CommandForm::Kind::AppOnly:
                    return std::unexpected(usage(ticked(id) +
                                                 " is an editor where you choose what to do; open it in the "
                                                 "Quintavel app: quintavel edit " +
                                                 std::string(row->kind.editor()->editor) + " FILE"));
                case CommandForm::Kind::NotOffered:
                    return std::unexpected(
                        usage(ticked(id) + " is for the wheel; a terminal does it with its own commands"));
            }
            return std::unexpected(usage("no operation " + ticked(id) + "; `quintavel-cli ops` lists them"));
        }
        case CliCommand::ops:
        case CliCommand::inspect:
        case CliCommand::mcp:
        case CliCommand::tools:
        case CliCommand::notices:
        case CliCommand::help:
        case CliCommand::version:
            break;
    }
    return std::unexpected(usage(ticked(command_name(args.command)) + " makes no files"));
}

fs::path batch_output_folder(const CliArgs& args, const fs::path& input) {
    if (args.out) return fs::path(*args.out);
    fs::path parent = input.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

JobResult<fs::path> run_file_job(const JobContext& context, const fs::path& input, const core::CancelFlag& cancel,
                                 const core::ProgressFn& progress) {
    const fs::path folder = batch_output_folder(context.args, input);
    const BatchWork& work = context.work;
    const std::array<fs::path, 1> inputs{input};
    JobResult<fs::path> result = std::unexpected(job_error(FailureReason::failed, "nothing was made"));
    switch (work.kind) {
        case BatchWork::Kind::Convert:
            result = convert_file_job(input, context.to, folder, context.converters, cancel, progress);
            break;
        case BatchWork::Kind::Operation:
            result = plan_job(*work.operation, input, folder, context.converters, cancel, progress);
            break;
        case BatchWork::Kind::Compress: {
            const ops::EditEnv env{context.converters, {}};
            result = first_made_path(
                job_error_from_edit(ops::run_edit(compress_edit(work.compress), inputs, folder, env, cancel, progress)));
            break;
        }
        case BatchWork::Kind::Edit: {
            const ops::EditEnv env{context.converters, context.fonts};
            result = first_made_path(job_error_from_edit(ops::run_edit(work.edit, inputs, folder, env, cancel, progress)));
            break;
        }
        case BatchWork::Kind::Extract:
            if (core::file_kind(input) != core::FileKind::Archive)
                return std::unexpected(job_error(FailureReason::unsupported, "not an archive Quintavel unpacks"));
            if (auto made = core::extract_archive(input, folder); made) result = std::move(*made);
            else result = std::unexpected(job_error_from_core(made.error()));
            break;
        case BatchWork::Kind::Zip:
            if (auto made = core::zip_files(inputs, folder); made) result = std::move(*made);
            else result = std::unexpected(job_error_from_core(made.error()));
            break;
    }
    return settle_after_interrupt(std::move(result), cancel);
}

std::optional<core::ToolKind> work_program(const BatchWork& work, std::span<const fs::path> inputs,
                                           std::string_view to, const core::Converters& converters) {
    switch (work.kind) {
        case BatchWork::Kind::Convert: {
            if (inputs.empty()) return std::nullopt;
            auto row = check_convert_target(inputs.front(), to, converters);
            if (!row) return std::nullopt;
            return job_program(**row, inputs.front(), converters);
        }
        case BatchWork::Kind::Operation:
            if (inputs.empty() || work.operation == nullptr) return std::nullopt;
            return job_program(*work.operation, inputs.front(), converters);
        case BatchWork::Kind::Compress: {
            const auto kinds = input_kinds(inputs);
            auto any = [&](std::initializer_list<core::FileKind> wanted) {
                return std::ranges::any_of(kinds, [&](core::FileKind k) { return std::ranges::find(wanted, k) != wanted.end(); });
            };
            if (any({core::FileKind::Video, core::FileKind::Audio})) return core::ToolKind::Ffmpeg;
            if (any({core::FileKind::Pdf})) return core::ToolKind::Ghostscript;
            return std::nullopt;
        }
        case BatchWork::Kind::Edit: {
            auto needs = ops::catalogue_entry(work.edit).needs;
            if (needs == core::ToolKind::Builtin) return std::nullopt;
            return needs;
        }
        case BatchWork::Kind::Extract:
        case BatchWork::Kind::Zip:
            return std::nullopt;
    }
    return std::nullopt;
}

std::size_t worker_count(std::optional<core::ToolKind> program, std::size_t cores,
                         std::optional<std::uint64_t> jobs, std::size_t inputs) {
    std::size_t count = std::min<std::size_t>(cores, 6);
    if (program == core::ToolKind::Ffmpeg) count = 2;
    if (program == core::ToolKind::Ghostscript) count = std::min<std::size_t>(cores, 4);
    if (program == core::ToolKind::LibreOffice) {
        count = 1;
    } else if (jobs) {
        const std::uint64_t limit = 2 * static_cast<std::uint64_t>(cores);
        count = static_cast<std::size_t>(std::max<std::uint64_t>(std::min(*jobs, limit), 1));
    }
    return std::max<std::size_t>(std::min(count, std::max<std::size_t>(inputs, 1)), 1);
}

std::size_t available_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 2 : n;
}

std::string live_line_text(std::size_t done, std::size_t total, const std::map<std::size_t, RunningInput>& running) {
    std::string parts;
    std::size_t shown = 0;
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
    if (char_count(line) > LIVE_LINE_LIMIT) {
        std::size_t kept = 0;
        std::size_t bytes = 0;
        while (bytes < line.size() && kept < LIVE_LINE_LIMIT - 3) {
            ++bytes;
            while (bytes < line.size() && (static_cast<unsigned char>(line[bytes]) & 0xC0) == 0x80) ++bytes;
            ++kept;
        }
        line.resize(bytes);
        line += "...";
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// The batch
// ---------------------------------------------------------------------------------------------

std::expected<std::uint8_t, CliError> run_batch(const CliArgs& args, std::ostream& out, std::ostream& err) {
    // 1. and 2. The work, with its parameters file.
    auto chosen = batch_work_for(args);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    BatchWork prepared = std::move(*chosen);
    if (args.params && prepared.kind == BatchWork::Kind::Edit && args.command != CliCommand::run &&
        args.command != CliCommand::strip) {
        auto from_file = edit_from_params_file(*args.params, prepared.edit);
        if (!from_file) return std::unexpected(std::move(from_file.error()));
        prepared.edit = std::move(*from_file);
    }
    const BatchWork work = std::move(prepared);

    // 3. The inputs.
    const ExpandRule rule = work.kind == BatchWork::Kind::Zip ? ExpandRule::KeepFolders
                            : args.recursive                  ? ExpandRule::Recursive
                                                              : ExpandRule::Files;
    auto expanded = expand_inputs(args.files, rule);
    if (!expanded) return std::unexpected(input_cli_error(expanded.error()));
    const std::vector<fs::path> inputs = std::move(*expanded);

    // 4. The output folder.
    if (args.out) {
        std::error_code ec;
        fs::create_directories(fs::path(*args.out), ec);
        if (ec) {
            return std::unexpected(CliError{"cannot make " + *args.out + ": " + ec.message(), nullptr,
                                            std::string(KIND_OUTPUT), EXIT_FAILED});
        }
    }

    // 5. to 7. Converters, the Ctrl+C handler and the console.
    const core::Converters converters = discover_converters();
    const core::CancelFlag interrupted;
    set_interrupt_flag(interrupted);
    install_interrupt_handler();
    emergency::forget_all();

    BatchConsole console{err};
    console.show_lines = !args.quiet;
    console.live = stderr_is_terminal(err);
    console.total = inputs.size();

    const std::size_t n = inputs.size();
    std::vector<std::optional<JobResult<fs::path>>> slots(n);
    std::vector<FileResult> results;

    const bool joins = work.kind == BatchWork::Kind::Edit && ops::catalogue_entry(work.edit).joins_files;
    if (work.kind == BatchWork::Kind::Zip || joins) {
        // Shapes A and B: one job over all inputs, on this thread.
        if (!inputs.empty()) {
            const fs::path folder = batch_output_folder(args, inputs.front());
            emergency::job_started(folder, inputs.front());
            JobResult<fs::path> result = std::unexpected(job_error(FailureReason::failed, "nothing was made"));
            if (work.kind == BatchWork::Kind::Zip) {
                if (auto made = core::zip_files(inputs, folder); made) result = std::move(*made);
                else result = std::unexpected(job_error_from_core(made.error()));
            }
            if (joins) {
                const ops::EditEnv env{converters, {}};
                result = settle_after_interrupt(
                    first_made_path(job_error_from_edit(
                        ops::run_edit(work.edit, inputs, folder, env, interrupted, [](std::optional<float>) {}))),
                    interrupted);
            }
            emergency::job_finished(folder, inputs.front(), result);
            FileResult file{inputs.front(), std::move(result)};
            console.print_status_line(result_line_text(file));
            results.push_back(std::move(file));
        }
    } else {
        // Shape C: worker threads.
        // Text marks of `image annotate` need fonts; no other work draws text.
        std::vector<platform::FontFace> fonts;
        if (work.kind == BatchWork::Kind::Edit && std::holds_alternative<ops::ImageAnnotate>(work.edit))
            fonts = platform::annotation_fonts();
        JobContext context{args, work, args.to.value_or(""), converters, std::move(fonts)};
        const auto program = work_program(work, inputs, context.to, converters);
        const std::size_t workers = worker_count(program, available_cores(), args.jobs, n);

        std::atomic<std::size_t> next_index{0};
        std::atomic<bool> stop{false};
        MessageChannel channel(workers);
        {
            std::vector<std::jthread> threads;
            threads.reserve(workers);
            for (std::size_t w = 0; w < workers; ++w) {
                threads.emplace_back([&] {
                    run_guarded_thread([&] {
                        while (!stop.load() && !interrupted.is_cancelled()) {
                            const std::size_t i = next_index.fetch_add(1);
                            if (i >= n) break;
                            channel.send({BatchMessage::Kind::Started, i, std::nullopt, std::nullopt});
                            const fs::path folder = batch_output_folder(args, inputs[i]);
                            emergency::job_started(folder, inputs[i]);
                            auto progress = [&channel, i](std::optional<float> fraction) {
                                channel.send({BatchMessage::Kind::Progress, i, fraction, std::nullopt});
                            };
                            JobResult<fs::path> result = run_job_guarded(context, inputs[i], interrupted, progress);
                            emergency::job_finished(folder, inputs[i], result);
                            // Before taking another input, so that with --fail-fast no input
                            // starts after a failure this worker has seen.
                            if (args.fail_fast && !result) stop.store(true);
                            channel.send({BatchMessage::Kind::Finished, i, std::nullopt, std::move(result)});
                        }
                        channel.sender_done();
                    });
                });
            }

            BatchMessage message;
            for (;;) {
                const auto waited = channel.receive_until(Clock::now() + MESSAGE_WAIT, message);
                if (waited == MessageChannel::Wait::Closed) break;
                if (waited == MessageChannel::Wait::Message) {
                    const std::size_t i = message.index;
                    switch (message.kind) {
                        case BatchMessage::Kind::Started:
                            console.running[i] = RunningInput{input_name(inputs[i]), std::nullopt};
                            break;
                        case BatchMessage::Kind::Progress:
                            if (auto it = console.running.find(i); it != console.running.end())
                                it->second.fraction = message.fraction;
                            break;
                        case BatchMessage::Kind::Finished: {
                            console.running.erase(i);
                            ++console.done;
                            const FileResult shown{inputs[i], *message.result};
                            console.print_status_line("[" + std::to_string(console.done) + "/" +
                                                      std::to_string(console.total) + "] " + result_line_text(shown));
                            console.last_draw.reset();
                            if (args.fail_fast && !*message.result) stop.store(true);
                            slots[i] = std::move(message.result);
                            break;
                        }
                    }
                }
                console.maybe_draw();
            }
        }  // the workers are joined here

        for (std::size_t i = 0; i < n; ++i) {
            if (!slots[i]) {
                slots[i] = std::unexpected(job_error(FailureReason::not_started,
                                                     interrupted.is_cancelled() ? "cancelled" : "not started"));
            }
            results.push_back(FileResult{inputs[i], std::move(*slots[i])});
        }
    }

    // 14. Finishing.
    if (console.show_lines) console.clear_live_line();

    RunReport report;
    report.command = std::string(command_name(args.command));
    if (args.command == CliCommand::run) report.operation = args.word.value_or("");
    report.to = args.to;
    std::optional<ops::Edit> checked_edit;
    if (work.kind == BatchWork::Kind::Compress) checked_edit = compress_edit(work.compress);
    if (work.kind == BatchWork::Kind::Edit) checked_edit = work.edit;
    for (const FileResult& result : results) {
        ResultNotes notes;
        if (result.outcome) {
            const fs::path& made = *result.outcome;
            notes.warnings = take_warnings(made);
            if (checked_edit) notes.over_target = ops::compress_over_target(*checked_edit, result.input, made);
            if (notes.over_target) {
                print_warning(err, display_path_value(made) + " is " +
                                       ops::over_target_text(*notes.over_target) + "; the file was kept");
            }
            for (const std::string& warning : notes.warnings) print_warning(err, display_path_value(made) + ": " + warning);
        }
        report.notes.push_back(std::move(notes));
    }
    report.results = std::move(results);

    if (args.json) {
        print_json(out, run_report_json(report));
    } else {
        // One path a line, as made; on a terminal, escaped like the lines on standard error.
        const bool terminal = out.rdbuf() == std::cout.rdbuf() && ::isatty(STDOUT_FILENO) == 1;
        std::string paths;
        for (const FileResult& result : report.results) {
            if (!result.outcome) continue;
            const std::string path = display_path_value(*result.outcome);
            paths += (terminal ? terminal_text(path) : path) + "\n";
        }
        write_text(out, paths);
    }

    std::size_t made = 0;
    for (const FileResult& result : report.results)
        if (result.outcome) ++made;
    if (auto summary = summary_line(n, made, report.results.size() - made)) console.print_status_line(*summary);

    return batch_exit_status(interrupted.is_cancelled(), report.results);
}

}  // namespace quintavel::cli
