// Running one external program (FFmpeg, Ghostscript, LibreOffice) with its output read on its
// own threads, progress from FFmpeg's progress report, cancellation by the job's CancelFlag and
// a one-line error text; and whole jobs on files: inputs checked, the program run into a hidden
// temporary file (or folder, for one file per page) and the finished result moved to the first
// free name.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::platform {
class TempPaths;
}  // namespace quintavel::platform

namespace quintavel::tools {

// How often a running program is looked at (end, progress, cancel).
inline constexpr std::chrono::milliseconds RUNNER_POLL_INTERVAL{60};
// How much of a program's standard error is kept for its error message.
inline constexpr std::size_t STDERR_TAIL_BYTES = 2048;
// Longest error message kept whole; longer ones are cut to one less plus "…".
inline constexpr std::size_t ERROR_TEXT_LIMIT = 140;
// FFmpeg fractions never reach the end: 1.0 is reported only after success.
inline constexpr float PROGRESS_CAP = 0.99f;

// One external-program job on files.
struct ToolJob {
    platform::ToolKind tool = platform::ToolKind::Ffmpeg;
    // The argument template with "{in}" and "{out}".
    std::vector<std::string> args;
    std::vector<std::filesystem::path> inputs;
    // Added to the first input's stem in the result name.
    std::string suffix;
    // The result's extension.
    std::string extension;
    // The program writes one file per page or segment.
    bool multi_output = false;
    // The input's length in seconds, for FFmpeg progress.
    std::optional<double> duration;

    bool operator==(const ToolJob&) const = default;
};

// The path found for FFmpeg, Ghostscript or LibreOffice; none for Builtin and for a program
// that was not found.
std::optional<std::filesystem::path> tool_path(const Converters& converters, platform::ToolKind tool);


// The program's fixed prefix (FFmpeg: quiet, no stdin, progress report on standard output, -y;
// Ghostscript: batch, safer, quiet; none otherwise), then the template with an element exactly
// "{in}" replaced by every input (one argument each) and exactly "{out}" by the output; other
// elements are copied unchanged. Paths are passed as their bytes.
std::vector<std::string> build_tool_args(platform::ToolKind tool, std::span<const std::string> tmpl,
                                         std::span<const std::filesystem::path> inputs,
                                         const std::filesystem::path& output);
std::vector<std::string> build_tool_args(platform::ToolKind tool, std::span<const std::string_view> tmpl,
                                         std::span<const std::filesystem::path> inputs,
                                         const std::filesystem::path& output);

// The fraction one line of FFmpeg's progress report gives: "out_time_us=" followed by a decimal
// number (optional leading "+"), divided by 1,000,000 and by the duration, clamped to 0 to 0.99.
// None for any other line, a value that is not such a number (N/A, negative), or without a
// usable duration.
std::optional<float> progress_fraction(std::string_view line, std::optional<double> duration);

// A duration that may still be on its way: the probe runs beside the program. Progress lines that
// arrive before it is known give no fraction.
using PendingDuration = std::shared_future<std::optional<double>>;

// Reads standard error to its end and returns its last 2048 bytes as text (invalid UTF-8
// replaced); closes the pipe.
std::string stderr_tail_reader(platform::UniqueFd fd);

// The one-line error of a failed run: the last non-empty line of the tail (trimmed), without a
// leading "[...] " prefix, cut to 139 characters plus "…" when longer than 140; "unknown error"
// when there is no such line.
std::string tool_error_text(std::string_view tail);

// Work done beside a program that has just started, before the program is followed: called once,
// right after the start, while the program runs (what it writes meanwhile waits in its pipes, so
// the work should be short). `false` ends the program (with its group), and the run fails as
// Cancelled.
using StartedCheck = std::function<bool()>;

// Runs the program to its end. Cannot start: ToolFailed with the display name and the system's
// error text. Ends otherwise than with status 0: ToolFailed with tool_error_text of standard
// error. Success calls `progress` with 1.0. Once the program has ended, its pipes are waited for
// only for a short grace: whatever it left running in its group is then ended. `started`, when
// given, runs as soon as the program has started (see StartedCheck).
platform::CoreResult<void> run_tool(platform::ToolKind tool, const std::filesystem::path& program, std::vector<std::string> args,
                          std::optional<double> duration, const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                          const StartedCheck& started = {});
platform::CoreResult<void> run_tool(platform::ToolKind tool, const std::filesystem::path& program, std::vector<std::string> args,
                          PendingDuration duration, const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                          const StartedCheck& started = {});

// The output path as handed to the program: Ghostscript reads "%" in its output name as a
// page-number pattern, so it gets escape_percent_path of the path; every other program the path.
std::filesystem::path tool_output_path(platform::ToolKind tool, const std::filesystem::path& output);

// Ghostscript drops the bytes of its arguments that are not valid UTF-8, so a path that is not
// valid UTF-8 reaches it through a stand-in: a symbolic link in a private folder of its own
// (mkdtemp in the system's temporary folder, permission bits 0700) whose own path is valid UTF-8.
// Paths that are valid UTF-8 are handed over as they are, and no folder is made. The folder, with
// its links, is removed when the object ends. One target gets one link, however often it is asked
// for.
class GhostscriptPaths {
public:
    // The inputs and the output of one run, as handed to the program.
    struct Handed {
        std::vector<std::filesystem::path> inputs;
        std::filesystem::path output;
    };

    GhostscriptPaths() = default;
    ~GhostscriptPaths();
    GhostscriptPaths(const GhostscriptPaths&) = delete;
    GhostscriptPaths& operator=(const GhostscriptPaths&) = delete;

    // The path Ghostscript reads the file under: the path itself, or a link "in-N" (with the
    // file's extension when that is valid UTF-8) to it.
    platform::CoreResult<std::filesystem::path> input(const std::filesystem::path& file);
    // The path Ghostscript writes the file under (not escaped): the path itself, or the file's
    // name inside a link "out-N" to its folder (a link to the file itself when its own name is
    // not valid UTF-8).
    platform::CoreResult<std::filesystem::path> output(const std::filesystem::path& file);
    // The path of a folder Ghostscript writes into: the path itself, or a link "out-N" to it.
    platform::CoreResult<std::filesystem::path> folder(const std::filesystem::path& written_into);

    // The paths of one run of `tool`: for Ghostscript the inputs through input() and the written
    // file through output(), then tool_output_path; for every other program as they are (the
    // written file through tool_output_path).
    platform::CoreResult<Handed> hand_over(platform::ToolKind tool, std::span<const std::filesystem::path> inputs,
                                 const std::filesystem::path& written);

    // The private folder; empty while no path needed a stand-in.
    const std::filesystem::path& stand_in_folder() const { return folder_; }

private:
    platform::CoreResult<std::filesystem::path> link_to(const std::filesystem::path& target, std::string_view name,
                                              const std::filesystem::path& extension);

    std::filesystem::path folder_;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links_;
};

// A program that ended with status 0 but left its output missing or empty wrote nothing:
// ToolFailed with the display name and "nothing was written".
platform::CoreResult<void> require_written(const std::filesystem::path& made, std::string_view display_name);

// Runs a whole job into `result_folder` and returns the result path (a folder for numbered
// outputs of more than one file). Inputs must be regular files (links followed); every path
// handed to the program is absolute; the hidden temporary output is created exclusively before
// the program starts and takes the first free result name only once the program has written
// it; a failed or cancelled job leaves nothing behind. `started` as for run_tool: it runs only when
// the program starts.
platform::CoreResult<std::filesystem::path> run_tool_job(const ToolJob& job, const std::filesystem::path& result_folder,
                                               const Converters& converters, const platform::CancelFlag& cancel,
                                               const platform::ProgressFn& progress, const StartedCheck& started = {});
// The one-file part of run_tool_job without the last step: the program's output stays under its
// hidden temporary name in the result folder (put on TEMPS), which is returned for the caller to
// publish.
platform::CoreResult<std::filesystem::path> run_tool_job_unpublished(const ToolJob& job, const std::filesystem::path& result_folder,
                                                           const Converters& converters, const platform::CancelFlag& cancel,
                                                           const platform::ProgressFn& progress, platform::TempPaths& temps);

// A program that writes one file per page or segment: runs it into a new hidden work folder
// (`temp_folder`, or a fresh hidden name beside it when that one is taken) with the output
// pattern FOLDER/STEM-%03d.EXT ("%" in the folder and the stem doubled), then
// collect_sequence_outputs. The work folder is removed in every case.
platform::CoreResult<std::filesystem::path> run_sequence_job(platform::ToolKind tool, const std::filesystem::path& program,
                                                   std::span<const std::string> tmpl, std::optional<double> duration,
                                                   std::span<const std::filesystem::path> inputs,
                                                   const std::filesystem::path& temp_folder,
                                                   const std::filesystem::path& result_folder, std::string_view stem,
                                                   std::string_view extension, std::string_view suffix,
                                                   const platform::CancelFlag& cancel, const platform::ProgressFn& progress,
                                                   const StartedCheck& started = {});

// Moves the files of the temporary folder into place: none written (or one empty file) is
// ToolFailed "nothing was written"; one file takes the first free name STEM+SUFFIX.EXT; two or
// more are gathered, sorted, in a new hidden folder that then takes the first free name
// STEM+SUFFIX (a failure removes that folder again).
platform::CoreResult<std::filesystem::path> collect_sequence_outputs(const std::filesystem::path& temp_folder,
                                                           const std::filesystem::path& result_folder,
                                                           std::string_view stem, std::string_view suffix,
                                                           std::string_view extension,
                                                           std::string_view display_name);


// The path's bytes with every "%" doubled, whatever their encoding.
std::string escape_percent_path(const std::filesystem::path& path);

// How long the length probe may take before the job goes on without a length.
inline constexpr std::chrono::milliseconds DURATION_PROBE_TIME_LIMIT{30000};
// Bytes of the probe's output looked at (the first ones).
inline constexpr std::size_t DURATION_PROBE_KEEP_BYTES = 64 * 1024;

// The input's length in seconds, or none: not asked, not readable, cancelled, or not known within
// DURATION_PROBE_TIME_LIMIT. Uses "ffprobe" when a file of that name lies beside the FFmpeg found,
// else FFmpeg's own "Duration:" line. Only the first DURATION_PROBE_KEEP_BYTES of the output are
// kept; a set CancelFlag ends the probe at once.
std::optional<double> probe_duration(bool ask, const Converters& converters, const std::filesystem::path& ffmpeg,
                                     const std::filesystem::path& input, const platform::CancelFlag& cancel = platform::CancelFlag());

// probe_duration on a thread of its own, started at once, so that the program runs meanwhile.
// Ending the object (when the job is over) stops a probe still running and waits for its thread.
// Without a thread of its own the probe runs at once, before the program.
class DurationProbe {
public:
    DurationProbe(bool ask, const Converters& converters, const std::filesystem::path& ffmpeg,
                  const std::filesystem::path& input);
    ~DurationProbe();
    DurationProbe(const DurationProbe&) = delete;
    DurationProbe& operator=(const DurationProbe&) = delete;
    const PendingDuration& duration() const { return duration_; }

private:
    platform::CancelFlag stop_;
    PendingDuration duration_;
    std::thread thread_;
};

// Owned copies of a list of texts.
std::vector<std::string> to_string_vec(std::span<const std::string_view> texts);
// "-c:a", "aac", "-b:a", "192k".
std::vector<std::string> aac_audio_args();

}  // namespace quintavel::tools
