// A drop on a sector of the wheel: conversions and tools as background jobs, editors as processes
// of their own, file actions at once or on a thread of their own.
#include "quintavel/ui/drop.hpp"

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <utility>

#include "quintavel/platform/workers.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/engine/convert_progress.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::ui {

namespace fs = std::filesystem;

namespace {

// "Path copied"
constexpr MessageId PATH_COPIED = MessageId::PathCopied;

// ---------------------------------------------------------------------------------------------
// The job threads alive in this process
// ---------------------------------------------------------------------------------------------

enum class JobKind { FileAction, Conversion };

struct LiveJobs {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t file_actions = 0;
    std::size_t conversions = 0;
};

// Never destroyed: a detached job thread may still be leaving it (its last notify) while the
// process ends, after the wheel has seen the count reach zero.
LiveJobs& live() {
    static LiveJobs* const jobs = new LiveJobs;
    return *jobs;
}

// Counts one job thread from before it starts until its body has ended.
class LiveJob {
public:
    explicit LiveJob(JobKind kind) : kind_(kind) {
        std::lock_guard lock(live().mutex);
        ++counter();
    }
    LiveJob(LiveJob&& other) noexcept : kind_(other.kind_), armed_(std::exchange(other.armed_, false)) {}
    LiveJob(const LiveJob&) = delete;
    LiveJob& operator=(const LiveJob&) = delete;
    LiveJob& operator=(LiveJob&&) = delete;
    ~LiveJob() { finish(); }

    void finish() {
        if (!std::exchange(armed_, false)) return;
        {
            std::lock_guard lock(live().mutex);
            --counter();
        }
        live().changed.notify_all();
    }

private:
    std::size_t& counter() { return kind_ == JobKind::Conversion ? live().conversions : live().file_actions; }

    JobKind kind_;
    bool armed_ = true;
};

// Starts the body on a detached thread of its own; the system's error text when no thread can be
// started (the body, and whatever it owns, is then dropped unrun).
template <class Body>
std::optional<std::string> start_detached(JobKind kind, Body body) {
    try {
        // Detached, but counted among the live jobs: the wheel's end cancels its job and waits for
        // every counted one (`finish_running_job`: file actions to their end, conversions up to a
        // limit, after which the programs they run end with the process). The body owns its
        // inputs, its channel end and the repaint function, and touches no window state.
        std::thread([job = LiveJob(kind), body = std::move(body)]() mutable {
            platform::guard_thread_entry([&] { body(); });
            job.finish();
        }).detach();
    } catch (const std::system_error& error) {
        return error.code().message();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Sector views and jobs
// ---------------------------------------------------------------------------------------------

void set_view(OverlayState& state, std::size_t sector, SectorState view_state) {
    if (sector >= state.sector_views.size()) return;
    state.sector_views[sector].state = view_state;
    state.sector_views[sector].progress = 0;
}

// A drop whose job never started: the sector shows the error as a finished failure.
void job_not_started(OverlayState& state, std::size_t sector, std::string text) {
    set_view(state, sector, SectorState::Failed);
    state.outcome = DropOutcome{Clock::now(), std::move(text)};
}

// The sector shows the running job, which holds the busy marker until the window drops it.
void keep_job(OverlayState& state, platform::Receiver<desktop::JobMessage> receiver, platform::CancelFlag cancel,
              std::size_t sector) {
    set_view(state, sector, SectorState::Running);
    RunningJob job{std::move(receiver), platform::mark_busy(), std::move(cancel), sector};
    if (state.job) drop_running_job(*state.job);
    state.job = std::move(job);
}

// Starts a file-action worker on its own thread and keeps the job.
template <class Worker, class Job>
void start_file_job(OverlayState& state, const RepaintFn& repaint, std::size_t sector, Worker worker, Job job) {
    auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
    auto failed = start_detached(JobKind::FileAction,
                                 [worker, job = std::move(job), sender = std::move(sender), repaint]() mutable {
                                     worker(std::move(job), std::move(sender), repaint);
                                 });
    if (failed) {
        job_not_started(state, sector, std::move(*failed));
    } else {
        keep_job(state, std::move(receiver), platform::CancelFlag{}, sector);
    }
    if (repaint) repaint();
}

fs::path absolute_or_same(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

// ---------------------------------------------------------------------------------------------
// The conversion job
// ---------------------------------------------------------------------------------------------

// What the workers of one conversion share.
struct Shared {
    Shared(ConvertJob& job, engine::ConvertProgress::Listener listener)
        : job(job), progress(job.entries.size(), std::move(listener)) {}

    ConvertJob& job;
    engine::ConvertProgress progress;
    std::mutex warnings_mutex;
    std::vector<std::string> warnings;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
};

void send(ConvertJob& job, desktop::JobMessage message) {
    // The job's one sender is shared by its workers; a send takes the channel's own lock.
    job.sender.send(std::move(message));
    if (job.repaint) job.repaint();
}

void convert_worker(Shared& shared) {
    ConvertJob& job = shared.job;
    while (true) {
        const std::size_t index = shared.next.fetch_add(1);
        if (index >= job.entries.size() || shared.stop.load()) return;
        const ConvertEntry& entry = job.entries[index];
        const std::span<const fs::path> inputs =
            job.joins_inputs ? std::span<const fs::path>(job.all_paths) : std::span<const fs::path>(&entry.input, 1);
        auto made = engine::run_conversion(*job.row, inputs, entry.result_folder, job.converters, job.cancel,
                                         shared.progress.progress_fn(index));
        engine::report_convert_progress(shared.progress, index, 1.0F);
        if (made) {
            std::lock_guard lock(shared.warnings_mutex);
            shared.warnings.insert(shared.warnings.end(), made->warnings.begin(), made->warnings.end());
            continue;
        }
        const platform::CoreError& error = made.error();
        if (error.kind != platform::CoreError::Kind::Cancelled) platform::log_problem("convert: " + platform::core_error_text(error));
        if (shared.stop.exchange(true)) return;
        send(job, desktop::JobMessage::finished(error.kind == platform::CoreError::Kind::ToolFailed
                                                  ? error.message
                                                  : platform::core_error_text(error)));
        return;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Public
// ---------------------------------------------------------------------------------------------

std::size_t convert_worker_count(const engine::Operation& row, std::size_t entries, const fs::path& first,
                                 const tools::Converters& converters, std::optional<std::size_t> cpus) {
    // The command line's rule: in-process conversions count as no program.
    std::optional<platform::ToolKind> program;
    if (entries == 0 || !engine::in_process(engine::builtin_route(row, first, converters))) {
        if (const engine::JobSpec* spec = row.kind.job()) program = spec->tool;
    }
    return platform::worker_count(program, cpus.value_or(0), std::nullopt, entries);
}

std::optional<std::string> made_with_warnings_text(const std::vector<std::string>& warnings) {
    std::vector<std::string> collapsed;
    for (const std::string& warning : warnings)
        if (collapsed.empty() || collapsed.back() != warning) collapsed.push_back(warning);
    if (collapsed.empty()) return std::nullopt;
    return "The file was made, but " + collapsed.front();
}

void run_convert_job(ConvertJob job) {
    Shared shared(job, [&job](std::optional<float> fraction) {
        send(job, desktop::JobMessage::progress(fraction ? std::optional<double>(*fraction) : std::nullopt));
    });
    {
        std::vector<std::jthread> others;
        for (std::size_t i = 1; i < job.workers; ++i) {
            try {
                others.emplace_back([&shared] { platform::guard_thread_entry([&] { convert_worker(shared); }); });
            } catch (const std::system_error&) {
                break;  // fewer workers share the entries
            }
        }
        convert_worker(shared);
    }
    if (shared.stop.load()) return;
    send(job, desktop::JobMessage::finished(made_with_warnings_text(shared.warnings)));
}

void drop_on_sector(OverlayState& state, const RepaintFn& repaint, std::size_t sector) {
    if (state.job || state.outcome || state.closing_since || state.pending_folder_action) return;
    if (state.current_ring >= state.rings.size()) return;
    const std::vector<Sector>& ring = state.rings[state.current_ring];
    if (sector >= ring.size() || ring[sector] == nullptr) return;
    const engine::Operation& row = *ring[sector];
    const engine::OperationKind& kind = row.kind;

    if (const engine::JobSpec* spec = kind.job()) {
        std::vector<ConvertEntry> entries;
        const std::size_t count = spec->joins_inputs ? std::min<std::size_t>(state.files.size(), 1) : state.files.size();
        for (std::size_t i = 0; i < count; ++i)
            entries.push_back({state.files[i], desktop::output_dir_for(state.settings.output, state.files[i])});
        auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
        const platform::CancelFlag cancel;
        const std::size_t workers =
            convert_worker_count(row, entries.size(), entries.empty() ? fs::path() : entries.front().input,
                                 state.converters, platform::available_cores());
        ConvertJob job{&row,    std::move(entries), state.files, state.converters, workers, spec->joins_inputs,
                       std::move(sender), repaint, cancel};
        auto failed = start_detached(JobKind::Conversion, [job = std::move(job)]() mutable { run_convert_job(std::move(job)); });
        if (failed) {
            job_not_started(state, sector, std::move(*failed));
        } else {
            keep_job(state, std::move(receiver), cancel, sector);
        }
        if (repaint) repaint();
        return;
    }

    if (const engine::EditorSpec* editor = kind.editor()) {
        if (auto exe = platform::current_exe_path()) (void)launch_editor(*exe, editor->editor, state.files);
        start_closing(state, repaint);
        return;
    }

    const engine::FileAction action = kind.file_action;
    const fs::path target = state.files.empty() ? fs::path() : state.files.front();
    std::optional<std::string> failure;
    switch (action) {
        case engine::FileAction::CopyPath: {
            std::string text;
            for (std::size_t i = 0; i < state.files.size(); ++i) {
                if (i > 0) text += '\n';
                text += platform::utf8_lossy(state.files[i].native());
            }
            if (!desktop::copy_to_clipboard(text) && ImGui::GetCurrentContext() != nullptr)
                ImGui::SetClipboardText(text.c_str());
            state.notice = PATH_COPIED;
            break;
        }
        case engine::FileAction::Reveal:
            if (auto shown = desktop::reveal_in_finder(target); !shown) {
                const bool missing = shown.error() == std::errc::no_such_file_or_directory;
                failure = missing ? std::string("no file manager or opener (gdbus, xdg-open) was found")
                                  : shown.error().message();
            }
            break;
        case engine::FileAction::Terminal: {
            std::error_code ec;
            fs::path folder = target;
            if (!fs::is_directory(target, ec)) folder = target.parent_path();
            if (folder.empty()) folder = ".";
            if (auto opened = desktop::open_in_terminal(folder); !opened) failure = opened.error();
            break;
        }
        case engine::FileAction::CopyTo:
        case engine::FileAction::MoveTo:
            if (state.settings.output.folder) {
                start_copy_move(state, repaint, *state.settings.output.folder, action == engine::FileAction::MoveTo,
                                sector);
            } else {
                state.pending_folder_action = PendingFolderAction{action, sector};
                if (repaint) repaint();
            }
            return;
        case engine::FileAction::Zip: {
            desktop::ZipJob job{state.files, desktop::output_dir_for(state.settings.output, target)};
            start_file_job(state, repaint, sector, desktop::zip_worker, std::move(job));
            return;
        }
        case engine::FileAction::Extract: {
            desktop::ExtractJob job;
            for (const fs::path& archive : state.files)
                job.entries.push_back({archive, desktop::output_dir_for(state.settings.output, archive)});
            start_file_job(state, repaint, sector, desktop::extract_worker, std::move(job));
            return;
        }
    }
    // The card's title speaks of converting: its text says which action failed.
    if (failure) failure = std::string(op_title(state.ui_language, row.id, row.label)) + ": " + *failure;
    set_view(state, sector, failure ? SectorState::Failed : SectorState::Done);
    state.outcome = DropOutcome{Clock::now(), std::move(failure)};
    if (repaint) repaint();
}

void start_copy_move(OverlayState& state, const RepaintFn& repaint, const fs::path& folder, bool is_move,
                     std::size_t sector) {
    desktop::CopyMoveJob job{state.files, folder, is_move};
    start_file_job(state, repaint, sector, desktop::copy_move_worker, std::move(job));
}

void start_closing(OverlayState& state, const RepaintFn& repaint) {
    if (!state.closing_since) state.closing_since = Clock::now();
    if (repaint) repaint();
}

void drop_running_job(RunningJob& job) {
    job.receiver.close();
    job.cancel = platform::CancelFlag{};
    platform::release_lock(job.busy);
}

std::size_t live_jobs() {
    std::lock_guard lock(live().mutex);
    return live().file_actions + live().conversions;
}

bool wait_for_jobs(std::chrono::milliseconds conversion_limit) {
    LiveJobs& jobs = live();
    const auto deadline = std::chrono::steady_clock::now() + conversion_limit;
    std::unique_lock lock(jobs.mutex);
    jobs.changed.wait(lock, [&] { return jobs.file_actions == 0; });
    return jobs.changed.wait_until(lock, deadline, [&] { return jobs.conversions == 0; });
}

std::expected<void, std::error_code> launch_editor(const fs::path& program, std::string_view editor,
                                                   const std::vector<fs::path>& files) {
    platform::Command command{program, {"edit", std::string(editor)}};
    for (const fs::path& file : files) command.args.push_back(absolute_or_same(file).native());
    command.search_path = false;
    // The editor is a window of its own: it outlives the wheel.
    command.dies_with_parent = false;
    auto spawned = platform::spawn(command);
    if (!spawned) return std::unexpected(spawned.error());
    auto child = std::make_shared<platform::Child>(std::move(*spawned));
    // Reaped when it ends, so no zombie is left while this process lives. Detached on purpose: the
    // editor outlives the wheel, so waiting for it would hold the wheel's end; the reaper owns the
    // child and touches nothing else.
    try {
        std::thread([child] { platform::guard_thread_entry([&] { (void)child->wait(); }); }).detach();
    } catch (const std::system_error&) {
        // Without a reaper it runs on by itself; the system reaps it once this process has ended.
        child->disown();
    }
    return {};
}

}  // namespace quintavel::ui
