// The batch runner: the work of a command line, worker counts, the live line, the clean-up of a
// quit-at-once, and whole runs of the built program (result lines, summary, JSON report, exit
// statuses, `ops` of files).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "batch.hpp"
#include "cli_run.hpp"
#include "ops_views.hpp"
#include "planning.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;

// Fills the arguments by hand as `run ID a.png`, so that batch_work_for is tested apart from the
// command-line parser. The file need not exist, since these tests only look at the kind of work
// chosen.
CliArgs run_args(std::string id) {
    CliArgs args;
    args.command = CliCommand::run;
    args.word = std::move(id);
    args.files = {"a.png"};
    return args;
}

TEST(BatchWorkFor, RunFormsAndRefusals) {
    struct Refusal {
        const char* id;
        const char* message;
    };
    // Three kinds of refusal: an unknown id, which is quoted back as typed; an edit that cannot
    // run without parameters, where the message names the command that takes them; and an action
    // meant for the wheel. The texts are compared whole, so a change of wording must be made here
    // too.
    const std::vector<Refusal> refusals{
        {"NOPE", "no operation `NOPE`; `quintavel-cli ops` lists them"},
        {"IMG.PNG", "no operation `IMG.PNG`; `quintavel-cli ops` lists them"},
        {"edit.resize",
         "`edit.resize` takes parameters: quintavel-cli image resize FILE ... (see `quintavel-cli help image`)"},
        {"edit.trim_video",
         "`edit.trim_video` takes parameters: quintavel-cli video trim FILE ... (see `quintavel-cli help video`)"},
        {"act.reveal", "`act.reveal` is for the wheel; a terminal does it with its own commands"},
        {"act.copy_path", "`act.copy_path` is for the wheel; a terminal does it with its own commands"},
    };
    // Whatever the cause, a refusal is a usage error with exit status 2, which keeps it apart from
    // a failure of the work itself.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.id);
        auto work = batch_work_for(run_args(r.id));
        ASSERT_FALSE(work.has_value());
        EXPECT_EQ(work.error().message, r.message);
        EXPECT_EQ(work.error().kind, "usage");
        EXPECT_EQ(work.error().code, 2);
    }

    // The operation is held as a pointer into the catalogue, so this compares addresses:
    // batch_work_for must hand back the very row that find_operation gives, not a copy of it.
    auto job = batch_work_for(run_args("tool.rotate_cw"));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->kind, BatchWork::Kind::Operation);
    EXPECT_EQ(job->operation, engine::find_operation("tool.rotate_cw"));
    // Some `edit.` ids are accepted, unlike edit.resize above: stripping metadata and merging PDFs
    // run here with no parameters, so each becomes an Edit that already holds its alternative of
    // the variant.
    auto strip = batch_work_for(run_args("edit.metadata"));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->kind, BatchWork::Kind::Edit);
    EXPECT_TRUE(std::holds_alternative<ops::StripMetadata>(strip->edit));
    auto merge = batch_work_for(run_args("edit.merge_pdf"));
    ASSERT_TRUE(merge);
    EXPECT_TRUE(std::holds_alternative<ops::PdfMerge>(merge->edit));
    auto compress = batch_work_for(run_args("edit.compress"));
    ASSERT_TRUE(compress);
    EXPECT_EQ(compress->kind, BatchWork::Kind::Compress);
    // Through `run` no compress option can be given, so the edit must equal a default-made
    // ops::Compress.
    EXPECT_EQ(compress_edit(compress->compress), ops::Compress{});
    // The `act.` prefix alone does not decide a refusal: zip and extract have work of their own in
    // a terminal, while reveal and copy_path were refused above.
    EXPECT_EQ(batch_work_for(run_args("act.zip"))->kind, BatchWork::Kind::Zip);
    EXPECT_EQ(batch_work_for(run_args("act.extract"))->kind, BatchWork::Kind::Extract);
}

// A target is either a size or a share, and each fills its own field: megabytes(2) sets target_mb
// and leaves target_percent at its default, share(40) does the reverse. The whole edits are
// compared, so a field set by mistake also fails the test.
TEST(BatchWorkFor, CompressOptionsBecomeTheCompressEdit) {
    CliArgs args;
    args.command = CliCommand::compress;
    args.target = Target::megabytes(2);
    args.picture_size = 1200;
    args.height = 720;
    args.strong = true;
    auto work = batch_work_for(args);
    ASSERT_TRUE(work);
    ops::Compress expected;
    expected.strong = true;
    expected.target_mb = 2;
    expected.max_side = 1200;
    expected.video_height = 720;
    EXPECT_EQ(compress_edit(work->compress), expected);

    args.target = Target::share(40);
    // PICTURE_SIZE_HALF is a marker and not a side length: it must set `half` and leave max_side
    // alone. A height of 0 likewise leaves video_height at its default. `strong` is still true
    // from the first part, because the same args are used again.
    args.picture_size = PICTURE_SIZE_HALF;
    args.height = 0;
    ops::Compress half;
    half.strong = true;
    half.target_percent = 40;
    half.half = true;
    EXPECT_EQ(compress_edit(batch_work_for(args)->compress), half);
}

TEST(BatchOutputFolder, OutFolderElseTheInputsFolder) {
    CliArgs args;
    EXPECT_EQ(batch_output_folder(args, "docs/a.pdf"), fs::path("docs"));
    // A bare name has an empty parent path, which is turned into "." so that the result is a
    // folder that can be opened. For "/a.pdf" the parent is the root itself.
    EXPECT_EQ(batch_output_folder(args, "a.pdf"), fs::path("."));
    EXPECT_EQ(batch_output_folder(args, "/a.pdf"), fs::path("/"));
    args.out = "results";
    EXPECT_EQ(batch_output_folder(args, "docs/a.pdf"), fs::path("results"));
}

// A job that was still running when the stop came does not keep what it made, even work that
// never looks at the flag (unpacking): the result is removed and the input counts as cancelled.
// Without the stop the same job keeps its result.
TEST(RunFileJob, AResultMadeAfterTheStopIsNotKept) {
    TempDir dir;
    fs::create_directory(dir / "in");
    quintavel::testing::write_file(dir / "in/a.txt", "a");
    quintavel::testing::write_file(dir / "in/b.txt", "b");
    const std::vector<fs::path> packed{dir / "in/a.txt", dir / "in/b.txt"};
    // The archive is made beside `out` and not in it, so whatever later appears in `out` can only
    // come from unpacking.
    auto zip = archive::zip_files(packed, dir.path());
    ASSERT_TRUE(zip) << platform::core_error_text(zip.error());

    CliArgs args;
    args.command = CliCommand::extract;
    args.out = (dir / "out").string();
    fs::create_directory(dir / "out");
    BatchWork work;
    work.kind = BatchWork::Kind::Extract;
    const tools::Converters converters;
    const JobContext context{args, work, "", converters, {}};

    // The flag is raised before the job begins, so the outcome does not hang on timing. Raising it
    // works on a const object, as cancel() is a const member.
    const platform::CancelFlag stopped;
    stopped.cancel();
    auto cancelled = run_file_job(context, *zip, stopped, platform::ProgressFn());
    ASSERT_FALSE(cancelled);
    // Cancelled work shares the reason not_started with inputs that were never taken; only the
    // message "cancelled" tells the two apart.
    EXPECT_EQ(cancelled.error().reason, FailureReason::not_started);
    EXPECT_EQ(cancelled.error().message, "cancelled");
    // The error alone would not prove the clean-up: the folder must also be empty, with no
    // unpacked folder or part of one left in it.
    EXPECT_EQ(quintavel::testing::names_in(dir / "out"), std::vector<std::string>{});

    // The same context and archive with a fresh flag. This shows that the stop caused the failure
    // above, and not a bad archive or output folder.
    auto kept = run_file_job(context, *zip, platform::CancelFlag(), platform::ProgressFn());
    ASSERT_TRUE(kept) << kept.error().message;
    EXPECT_EQ(kept->path.parent_path(), dir / "out");
    EXPECT_TRUE(fs::is_directory(kept->path));
}

// The count starts from a default for the program or from `--jobs`, and is then held down by
// limits, one of them the number of inputs. The result is at least 1, even for no inputs.
TEST(WorkerCount, ByProgramJobsAndInputs) {
    using platform::ToolKind;
    struct Case {
        std::optional<ToolKind> program;
        std::size_t cores;
        std::optional<std::uint64_t> jobs;
        std::size_t inputs;
        std::size_t workers;
    };
    // With FFmpeg on 4 cores the default is 2; asking for 8 gives 8, more than the cores, but
    // asking for 100 still gives 8. In-process work takes 6 of 16 cores but only 2 of 2, and 3
    // inputs never get more than 3 workers. Ghostscript stops at 4. LibreOffice stays at 1 even
    // when 4 are asked for.
    const std::vector<Case> cases{
        {ToolKind::Ffmpeg, 4, std::nullopt, 20, 2},       {ToolKind::Ffmpeg, 4, 8, 20, 8},
        {ToolKind::Ffmpeg, 4, 100, 20, 8},                {std::nullopt, 8, 8, 3, 3},
        {std::nullopt, 16, std::nullopt, 100, 6},         {std::nullopt, 2, std::nullopt, 100, 2},
        {ToolKind::Ghostscript, 16, std::nullopt, 50, 4}, {ToolKind::Ghostscript, 3, std::nullopt, 50, 3},
        {ToolKind::LibreOffice, 8, 4, 10, 1},             {std::nullopt, 4, std::nullopt, 0, 1},
        {ToolKind::Ffmpeg, 4, std::nullopt, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.inputs) + " inputs");
        EXPECT_EQ(worker_count(c.program, c.cores, c.jobs, c.inputs), c.workers);
    }
    EXPECT_GE(available_cores(), 1u);
}

// The worker count follows the route each job really takes: pictures the codec reads are made
// in-process (the in-process count) even when the row's program is FFmpeg; inputs only FFmpeg
// reads, and video, keep FFmpeg's two workers.
TEST(WorkerCount, FollowsTheRouteOfTheFirstInput) {
    // A stand-alone description of an FFmpeg that can do everything: each encoder and each need
    // named in the catalogue is added to its capabilities. No row can then be turned away for a
    // missing encoder, and the route depends on the input and the target alone.
    tools::Converters ffmpeg;
    ffmpeg.ffmpeg = "/opt/ffmpeg/bin/ffmpeg";
    for (const engine::Operation& op : engine::OPERATIONS) {
        // Rows without a job give a null pointer here and have no encoder or needs to add.
        if (const engine::JobSpec* job = op.kind.job()) {
            if (job->encoder) ffmpeg.capabilities.emplace_back(*job->encoder);
            for (auto token : job->needs) ffmpeg.capabilities.emplace_back(token);
        }
    }
    // An id that is no longer in the catalogue is reported by name, which points at the table
    // below and not at the worker count.
    const auto row = [](std::string_view id) {
        const engine::Operation* op = engine::find_operation(id);
        EXPECT_NE(op, nullptr) << id;
        return op;
    };
    struct Case {
        BatchWork work;
        std::string to;  // `--to` of a conversion
        fs::path input;
        bool with_ffmpeg;
        std::size_t workers;  // on 8 cores, 20 inputs
    };
    const BatchWork convert{BatchWork::Kind::Convert};
    const auto run = [](const engine::Operation* op) { return BatchWork{BatchWork::Kind::Operation, {}, op}; };
    // On 8 cores with 20 inputs the answer shows the route: 6 means in-process and 2 means FFmpeg.
    // The target does not settle it: png to webp gives 6 with or without FFmpeg, while avif to
    // webp gives 2. A conversion and a catalogue row must agree on this.
    const std::vector<Case> cases{
        {convert, "webp", "p.png", true, 6},           {convert, "webp", "p.png", false, 6},
        {convert, "jpg", "p.png", true, 6},            {convert, "gif", "p.bmp", true, 6},
        {run(row("img.webp")), "", "p.png", true, 6},  {run(row("img.jpg")), "", "p.tiff", true, 6},
        {convert, "webp", "p.avif", true, 2},          {convert, "mp4", "clip.mov", true, 2},
        {run(row("vid.mp4")), "", "clip.mov", true, 2}, {run(row("img.webp")), "", "p.avif", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.string() + " to " + (c.to.empty() ? std::string(c.work.operation->id) : c.to));
        // Twenty copies of one path: enough that the number of inputs does not lower either count,
        // and the first input stands for them all.
        const std::vector<fs::path> inputs(20, c.input);
        const auto program = work_program(c.work, inputs, c.to, c.with_ffmpeg ? ffmpeg : tools::Converters{});
        EXPECT_EQ(worker_count(program, 8, std::nullopt, inputs.size()), c.workers);
    }
}

TEST(LiveLine, PartsAndCut) {
    // The map is keyed by the position of the input, so names are shown in input order and not in
    // the order the jobs began. The second member is the progress, from 0 to 1, and is empty when
    // a job has reported none.
    std::map<std::size_t, RunningInput> running{{0, {"a.mp4", 0.12f}},
                                                {1, {"b.mp4", 0.4f}},
                                                {2, {"c.mp4", std::nullopt}},
                                                {5, {"d.mp4", 0.9f}},
                                                {7, {"e.mp4", std::nullopt}}};
    // Two names are shown and the rest are only counted: five are running, so "3 more". A job
    // without progress is shown by name alone, with no percent sign.
    EXPECT_EQ(live_line_text(0, 5, running), "[0/5] working: a.mp4 12%, b.mp4 40%, 3 more");
    EXPECT_EQ(live_line_text(3, 9, {{4, {"x.png", std::nullopt}}}), "[3/9] working: x.png");
    // Progress outside 0 to 1 is clamped before it is shown: 1.7 becomes 100% and -1.0 becomes 0%.
    EXPECT_EQ(live_line_text(1, 2, {{0, {"y.png", 1.7f}}, {1, {"z.png", -1.0f}}}),
              "[1/2] working: y.png 100%, z.png 0%");

    const std::string long_name(100, 'n');
    const std::string cut = live_line_text(0, 1, {{0, {long_name, std::nullopt}}});
    // The line holds at most 79 characters. The text here is 15 characters of "[0/1] working: "
    // and 100 of name, 115 in all, so the first 76 are kept and "..." is added.
    EXPECT_EQ(cut.size(), 79u);
    EXPECT_TRUE(cut.ends_with("nnn..."));
    // Cut by characters, not bytes.
    std::string wide;
    // Each turn adds one accented letter, which is two bytes in UTF-8. A cut made by bytes could
    // split one and leave broken text at the end.
    for (int i = 0; i < 90; ++i) wide += "\xC3\xA9";
    const std::string cut_wide = live_line_text(0, 1, {{0, {wide, std::nullopt}}});
    EXPECT_TRUE(cut_wide.ends_with("\xC3\xA9..."));
    // Of the 76 characters kept, 15 are the prefix and 61 are letters of two bytes each: 15 + 122
    // + 3 = 140 bytes, though the line is still 79 characters wide.
    EXPECT_EQ(cut_wide.size(), std::string("[0/1] working: ").size() + 2 * (76 - 15) + 3);
    // Names arrive raw and are shown inert.
    EXPECT_EQ(live_line_text(0, 2, {{0, {"a\x1B[2J.png", 0.5f}}, {1, {"b\nc.png", std::nullopt}}}),
              "[0/2] working: a\\x1B[2J.png 50%, b\\nc.png");
}

TEST(Emergency, CleanUpKillsChildGroupsAndRemovesOnlyOurTemporaries) {
    TempDir dir;
    const fs::path folder = dir.path();
    quintavel::testing::write_file(folder / "clip (old).mkv", "");
    quintavel::testing::write_file(folder / "notes.txt", "mine");
    // The emergency records are shared by the whole process, so anything an earlier test left is
    // dropped before this folder is registered.
    emergency::forget_all();
    emergency::job_started(folder);

    // Temporary names carry the id of the process that made them. That is how the clean-up tells
    // its own files from those of another run at work in the same folder.
    const std::string pid = std::to_string(::getpid());
    quintavel::testing::write_file(folder / (".quintavel-" + pid + "-7.mkv"), "xx");  // temporary
    fs::create_directory(folder / (".quintavel-pages-" + pid + "-2"));              // temporary folder
    quintavel::testing::write_file(folder / ".quintavel-1-3.mkv", "other process");  // not ours
    quintavel::testing::write_file(folder / "clip.mkv", "");                         // a published name

    // A child that leads its own group, with a grandchild in that group: both must go.
    const fs::path grandchild_pid = folder / "grandchild.pid";
    // With `sh -c`, the first argument after the script becomes $0, so the path reaches the shell
    // without being quoted into the script. The shell writes the id of the background sleep there,
    // and `wait` keeps the shell itself alive until it is killed.
    platform::Command group_leader{"/bin/sh",
                               {"-c", "sleep 30 & echo $! > \"$0\"; wait", grandchild_pid.string()},
                               platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
    // The clean-up kills by group, which is how it reaches the sleep that this process never
    // started itself. Without a group of its own the child would share the group of the test
    // program.
    group_leader.own_process_group = true;
    auto child = platform::spawn(group_leader);
    ASSERT_TRUE(child);
    // Waits up to 500 times 10 ms, about 5 seconds, for the shell to write the id. Reading too
    // early would give std::stol an empty string, and it would throw.
    for (int i = 0; i < 500 && quintavel::testing::read_file(grandchild_pid).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t grandchild = static_cast<pid_t>(std::stol(quintavel::testing::read_file(grandchild_pid)));
    const auto children = emergency::child_processes();
    EXPECT_NE(std::ranges::find(children, child->id()), children.end());

    emergency::clean_up();
    // The clean-up only sends the signal; the child still has to be waited for here, which also
    // shows that SIGKILL ended it and not a normal exit.
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal(), SIGKILL);
    bool grandchild_gone = false;
    for (int i = 0; i < 500 && !grandchild_gone; ++i) {
        // Signal 0 delivers nothing and only asks whether the process exists. The grandchild is
        // not ours to wait for, so it can linger for a moment after the kill until another process
        // reaps it; hence the repeated tries.
        grandchild_gone = ::kill(grandchild, 0) != 0;
        if (!grandchild_gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(grandchild_gone);

    // This file belongs to the test and has no temporary name, so it is removed by hand before the
    // folder is compared.
    fs::remove(grandchild_pid);
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.insert(entry.path().filename().string());
    // What stays: both files that were there before the job, the temporary of another process id,
    // and clip.mkv, which appeared during the job but has a final name.
    EXPECT_EQ(left, (std::set<std::string>{"clip (old).mkv", "notes.txt", ".quintavel-1-3.mkv", "clip.mkv"}));
    emergency::job_finished(folder);
    emergency::forget_all();
}

// ---------------------------------------------------------------------------------------------
// Whole runs of the built program
// ---------------------------------------------------------------------------------------------

// Each run happens in a scratch folder, with no external program on PATH and a scratch home
// folder (so the converter cache of the user is never touched).
class BatchRun : public ::testing::Test {
protected:
    // The tests use relative names, and the program they start inherits the current folder, so
    // both sides see the same `work` folder. It is apart from `home` and `bin`, so files_here()
    // lists only inputs and results.
    void SetUp() override {
        old_ = fs::current_path();
        fs::create_directory(dir_ / "work");
        fs::create_directory(dir_ / "home");
        fs::create_directory(dir_ / "bin");
        fs::current_path(dir_ / "work");
    }
    // The old folder is restored before dir_ is destroyed, so the process is never left inside a
    // folder that has been deleted.
    void TearDown() override { fs::current_path(old_); }

    // Writes a small valid PNG, 8 by 6 with four samples a pixel, so 192 samples. A failed ASSERT
    // here leaves only this helper; the calling test goes on, with the failure recorded.
    static void picture(const fs::path& path) {
        codec::Picture p;
        p.layout = codec::PixelLayout::Rgba8;
        p.width = 8;
        p.height = 6;
        p.samples.assign(std::size_t{8} * 6 * 4, 200);
        ASSERT_TRUE(codec::save_picture(std::move(p), path, codec::PictureFormat::Png, 90));
    }

    test::Outcome cli(const std::vector<std::string>& args) { return test::run_binary(args); }

    std::set<std::string> files_here() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::current_path())) names.insert(entry.path().filename().string());
        return names;
    }

    // The order of these members matters: path_ and home_ are built from dir_, so it must be
    // declared first. They are destroyed in reverse, so the folder outlasts both settings.
    TempDir dir_;
    ScopedEnv path_{"PATH", (dir_ / "bin").string()};
    ScopedEnv home_{"HOME", (dir_ / "home").string()};
    fs::path old_;
};

TEST_F(BatchRun, ThreePicturesAreMade) {
    for (const char* name : {"a.png", "b.png", "c.png"}) picture(name);
    const auto o = cli({"convert", "a.png", "b.png", "c.png", "--to", "jpg"});
    EXPECT_EQ(o.status, 0) << o;
    // Standard output lists the results in input order, whichever worker finishes first. The lines
    // on standard error come as jobs finish, so they are looked for without their number, and only
    // "[3/3]" is sure to appear.
    EXPECT_EQ(o.out, "a.jpg\nb.jpg\nc.jpg\n");
    for (const char* line : {"] a.png -> a.jpg\n", "] b.png -> b.jpg\n", "] c.png -> c.jpg\n"})
        EXPECT_NE(o.err.find(line), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("[3/3] "), std::string::npos);
    EXPECT_TRUE(o.err.ends_with("Made 3 files.\n")) << o.err;
    // The live line is redrawn with carriage returns, which must not end up in captured output.
    EXPECT_EQ(o.err.find('\r'), std::string::npos);
    EXPECT_EQ(files_here(), (std::set<std::string>{"a.png", "b.png", "c.png", "a.jpg", "b.jpg", "c.jpg"}));
}

// The command line writes no timing line, to the log or (with QUINTAVEL_TIMING) to standard
// error; the discovery of the app still does.
TEST_F(BatchRun, NoTimingLineFromTheCommandLine) {
    picture("a.png");
    const fs::path log = dir_ / "home/.local/state/quintavel/quintavel.log";
    ScopedEnv timing("QUINTAVEL_TIMING", "");
    const auto o = cli({"convert", "a.png", "--to", "jpg"});
    EXPECT_EQ(o, (test::Outcome{0, "a.jpg\n", "[1/1] a.png -> a.jpg\n"}));
    EXPECT_EQ(cli({"ops", "a.png"}).err, "");
    EXPECT_EQ(quintavel::testing::read_file(log).find("converters detected"), std::string::npos);

    // Takes the variable away for the rest of the test, then runs the discovery inside this
    // process. That the line now appears in the log shows the path is right, so its absence above
    // was not just a wrong file name.
    ScopedEnv no_timing("QUINTAVEL_TIMING", std::nullopt);
    (void)tools::detect_converters();
    EXPECT_NE(quintavel::testing::read_file(log).find(" ms: converters detected\n"), std::string::npos);
}

// Names are outside input: on standard error their control characters are escapes, in the JSON
// report they are the names.
TEST_F(BatchRun, ControlCharactersInNamesAreEscapedOnStandardErrorOnly) {
    const std::string red = "a\x1B[31m.png";
    const std::string two = "b\nc.png";
    picture(red);
    picture(two);
    const auto o = cli({"convert", red, two, "--to", "jpg", "--json"});
    EXPECT_EQ(o.status, 0) << o;
    const auto results = nlohmann::json::parse(o.out).at("results");
    // Parsing undoes the escapes of JSON itself, so this compares the names byte for byte with the
    // ones on disk.
    EXPECT_EQ(results[0], (nlohmann::json{{"input", red}, {"output", "a\x1B[31m.jpg"}}));
    EXPECT_EQ(results[1], (nlohmann::json{{"input", two}, {"output", "b\nc.jpg"}}));
    EXPECT_NE(o.err.find("] a\\x1B[31m.png -> a\\x1B[31m.jpg\n"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("] b\\nc.png -> b\\nc.jpg\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\x1B'), std::string::npos) << o.err;
    // Standard output is not a terminal here: the paths as made.
    EXPECT_EQ(cli({"convert", red, "--to", "webp", "-q"}).out, "a\x1B[31m.webp\n");

    // The refusal of a missing file escapes the name as well, though it comes before any work
    // begins. Its exit status is 3.
    EXPECT_EQ(cli({"convert", "x\x1B]0;t\x07.png", "--to", "jpg"}),
              (test::Outcome{3, "", "quintavel-cli: x\\x1B]0;t\\x07.png: no such file\n"}));
}

TEST_F(BatchRun, OneInputHasNoSummaryAndQuietKeepsErrorClean) {
    picture("photo.png");
    const auto o = cli({"convert", "./photo.png", "--to", "jpeg"});
    // The input is shown as it was typed, while the result loses the leading "./". The format name
    // jpeg gives the extension .jpg.
    EXPECT_EQ(o, (test::Outcome{0, "photo.jpg\n", "[1/1] ./photo.png -> photo.jpg\n"}));
    const auto quiet = cli({"convert", "photo.png", "--to", "webp", "-q"});
    EXPECT_EQ(quiet, (test::Outcome{0, "photo.webp\n", ""}));
}

TEST_F(BatchRun, JsonReport) {
    picture("a.png");
    fs::create_directory("shots");
    picture("shots/b.png");
    // The extension promises a picture but the content is not one, so the input gets as far as the
    // codec and fails there. The reason is therefore "failed" and not "unsupported".
    quintavel::testing::write_file("broken.png", "not a picture");
    const auto o = cli({"convert", "a.png", "broken.png", "./shots/b.png", "--to", "jpg", "-o", "out", "--json"});
    EXPECT_EQ(o.status, 1) << o;
    const auto report = nlohmann::json::parse(o.out);
    ASSERT_EQ(report.at("results").size(), 3u);
    // The wording comes from a lower layer, so it is read from the report and put back into the
    // expected text. That works as long as the message has no character that JSON must escape.
    const std::string broken_error = report.at("results")[1].at("error").get<std::string>();
    // The report is compared as text to fix its layout: two spaces of indent, keys in alphabetical
    // order, results in input order. One failure among three gives exit status 1, though two files
    // were made.
    EXPECT_EQ(o.out, "{\n"
                     "  \"command\": \"convert\",\n"
                     "  \"failed\": 1,\n"
                     "  \"made\": 2,\n"
                     "  \"results\": [\n"
                     "    {\n"
                     "      \"input\": \"a.png\",\n"
                     "      \"output\": \"out/a.jpg\"\n"
                     "    },\n"
                     "    {\n"
                     "      \"error\": \"" + broken_error + "\",\n"
                     "      \"input\": \"broken.png\",\n"
                     "      \"reason\": \"failed\"\n"
                     "    },\n"
                     "    {\n"
                     "      \"input\": \"./shots/b.png\",\n"
                     "      \"output\": \"out/b.jpg\"\n"
                     "    }\n"
                     "  ],\n"
                     "  \"to\": \"jpg\"\n"
                     "}\n");
    EXPECT_FALSE(broken_error.empty());
    EXPECT_TRUE(o.err.ends_with("Made 2 files; 1 could not be made.\n")) << o.err;
    EXPECT_NE(o.err.find("] broken.png: " + broken_error + "\n"), std::string::npos);
    // Nothing half-made is left beside the results.
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator("out")) out.insert(entry.path().filename().string());
    EXPECT_EQ(out, (std::set<std::string>{"a.jpg", "b.jpg"}));
}

TEST_F(BatchRun, EveryFailureAMissingConverterGivesFour) {
    // One byte is no real video or sound, but the missing program is noticed before the content
    // matters, so the reason is missing_converter for both.
    quintavel::testing::write_file("clip.mp4", "x");
    quintavel::testing::write_file("song.wav", "x");
    const auto o = cli({"convert", "clip.mp4", "song.wav", "--to", "mp3", "--json"});
    EXPECT_EQ(o.status, 4) << o;
    const auto report = nlohmann::json::parse(o.out);
    EXPECT_EQ(report.at("results")[0].at("error"), "video to mp3 needs FFmpeg, which was not found");
    EXPECT_EQ(report.at("results")[1].at("error"), "audio to mp3 needs FFmpeg, which was not found");
    EXPECT_EQ(report.at("results")[1].at("reason"), "missing_converter");
    EXPECT_TRUE(o.err.ends_with("Made 0 files; 2 could not be made.\n"));

    // A failure of another kind among them makes it 1.
    quintavel::testing::write_file("notes.xyz", "x");
    EXPECT_EQ(cli({"convert", "clip.mp4", "notes.xyz", "--to", "mp3"}).status, 1);
}

TEST_F(BatchRun, FolderNeedsRecursiveAndEmptyFoldersAreAnEmptyRun) {
    fs::create_directories("album/inner");
    picture("album/one.png");
    picture("album/inner/two.png");
    // This is not a valid picture, so if hidden files were taken the run would fail with status 1
    // instead of 0.
    quintavel::testing::write_file("album/.hidden.png", "x");
    EXPECT_EQ(cli({"convert", "album", "--to", "jpg"}),
              test::usage_outcome("album is a folder; add -r to take the files inside it"));
    const auto o = cli({"convert", "album", "-r", "--to", "jpg", "-q"});
    // Files are taken in path order, so album/inner/two comes before album/one, and each result
    // goes beside its own input.
    EXPECT_EQ(o, (test::Outcome{0, "album/inner/two.jpg\nalbum/one.jpg\n", ""}));

    fs::create_directory("empty");
    quintavel::testing::write_file("empty/.DS_Store", "x");
    // A folder that holds only a hidden file counts as empty. That is success with nothing
    // printed, but with `--json` a full report with an empty list is still written, so a script
    // can always parse it.
    EXPECT_EQ(cli({"convert", "empty", "-r", "--to", "jpg"}), (test::Outcome{0, "", ""}));
    EXPECT_EQ(cli({"convert", "empty", "-r", "--to", "jpg", "--json"}).out,
              "{\n  \"command\": \"convert\",\n  \"failed\": 0,\n  \"made\": 0,\n  \"results\": [],\n"
              "  \"to\": \"jpg\"\n}\n");
}

TEST_F(BatchRun, ErrorsBeforeAnyWork) {
    picture("a.png");
    quintavel::testing::write_file("file", "x");
    // `file` is a regular file, so no folder can be made below it. This gives status 1 with the
    // system's own reason, while a pattern without matches gives 3 and a usage error 2.
    const auto bad_out = cli({"convert", "a.png", "--to", "jpg", "-o", "file/sub"});
    EXPECT_EQ(bad_out.status, 1);
    EXPECT_EQ(bad_out.err, "quintavel-cli: cannot make file/sub: Not a directory\n");
    // No shell stands between the test and the program, so the pattern arrives unexpanded and the
    // program has to match it itself.
    EXPECT_EQ(cli({"convert", "*.gif", "--to", "jpg"}),
              (test::Outcome{3, "", "quintavel-cli: *.gif: no file matches\n"}));
    EXPECT_EQ(cli({"run", "edit.resize", "a.png"}),
              test::usage_outcome(
                  "`edit.resize` takes parameters: quintavel-cli image resize FILE ... (see `quintavel-cli help image`)"));
    EXPECT_EQ(files_here(), (std::set<std::string>{"a.png", "file"}));
}

TEST_F(BatchRun, RunAndExtract) {
    picture("a.png");
    const auto rotated = cli({"run", "tool.rotate_cw", "a.png", "--json"});
    EXPECT_EQ(rotated.status, 0) << rotated;
    const auto report = nlohmann::json::parse(rotated.out);
    EXPECT_EQ(report.at("operation"), "tool.rotate_cw");
    EXPECT_EQ(report.at("results")[0].at("output"), "a (rotated).png");
    // A `run` report names its operation under "operation"; the key "to" belongs to conversions
    // and must be left out, not written empty.
    EXPECT_FALSE(report.contains("to"));

    const auto extract = cli({"extract", "a.png", "--json"});
    EXPECT_EQ(extract.status, 1);
    // The input exists and can be read but is of the wrong kind, so it is a failed result inside
    // the report and not a usage error.
    EXPECT_EQ(nlohmann::json::parse(extract.out).at("results")[0],
              (nlohmann::json{{"error", "not an archive Quintavel unpacks"}, {"input", "a.png"}, {"reason", "unsupported"}}));
}

// With one worker and --fail-fast exactly the failing input runs of the inputs after it, on
// every run: the worker stops itself before taking another input.
TEST_F(BatchRun, FailFastWithOneWorkerStopsRightAfterTheFailure) {
    std::vector<std::string> args{"convert"};
    for (int i = 0; i < 20; ++i) {
        // The names are padded to two digits, so their order as text is also their order as
        // numbers.
        const std::string name = (i < 10 ? "0" : "") + std::to_string(i) + ".png";
        if (i == 3) {
            quintavel::testing::write_file(name, "broken");
        } else {
            picture(name);
        }
        args.push_back(name);
    }
    for (const char* more : {"--to", "jpg", "-j", "1", "--fail-fast", "--json"}) args.push_back(more);
    // Repeated because a worker that only sometimes took one more input after the failure could
    // pass a single run.
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        const auto o = cli(args);
        EXPECT_EQ(o.status, 1) << o;
        const auto results = nlohmann::json::parse(o.out).at("results");
        ASSERT_EQ(results.size(), 20u);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const nlohmann::json& result = results[i];
            if (i < 3) {
                EXPECT_TRUE(result.contains("output")) << result;
            } else if (i == 3) {
                EXPECT_EQ(result.at("reason"), "failed");
            } else {
                // The input is compared with itself, so this really checks the two other fields
                // and that there is no further one, such as an output.
                EXPECT_EQ(result, (nlohmann::json{{"error", "not started"}, {"input", result.at("input")},
                                                  {"reason", "not_started"}}));
            }
        }
        // The three results are removed so that each run starts from the same folder as the first.
        for (const char* made : {"00.jpg", "01.jpg", "02.jpg"}) fs::remove(made);
    }
}

TEST_F(BatchRun, FailFastLeavesTheRestNotStarted) {
    quintavel::testing::write_file("00.png", "broken");
    std::vector<std::string> args{"convert", "00.png"};
    for (int i = 1; i < 30; ++i) {
        const std::string name = (i < 10 ? "0" : "") + std::to_string(i) + ".png";
        picture(name);
        args.push_back(name);
    }
    for (const char* more : {"--to", "jpg", "--jobs", "1", "--fail-fast", "--json"}) args.push_back(more);
    const auto o = cli(args);
    EXPECT_EQ(o.status, 1) << o;
    const auto results = nlohmann::json::parse(o.out).at("results");
    ASSERT_EQ(results.size(), 30u);
    EXPECT_EQ(results[0].at("reason"), "failed");
    // Inputs are taken in order, so once one was never started none after it was.
    bool stopped = false;
    for (const auto& result : results) {
        // A result that was made has no "error" key, so the default "" keeps the lookup from
        // throwing and counts it as started.
        const bool not_started = result.value("error", "") == "not started";
        if (not_started) {
            EXPECT_EQ(result.at("reason"), "not_started");
        }
        if (stopped) {
            EXPECT_TRUE(not_started) << result;
        }
        stopped = stopped || not_started;
    }
}

TEST_F(BatchRun, OpsOfFilesListsWhatAppliesWithQuotedPaths) {
    picture("My Photo.png");
    picture("it$s.png");
    const auto o = cli({"ops", "My Photo.png", "--json"});
    EXPECT_EQ(o.status, 0) << o;
    const auto value = nlohmann::json::parse(o.out);
    // A braced list with one string makes a JSON array of one element, not a plain string.
    EXPECT_EQ(value.at("files"), (nlohmann::json{"My Photo.png"}));

    // Exactly the rows that planning accepts for this file here.
    const tools::Converters converters = tools::detect_converters();
    const std::vector<fs::path> files{"My Photo.png"};
    std::vector<std::string> expected;
    // The expected list keeps the order of the catalogue, and the comparison below is of vectors,
    // so `ops` must list its rows in that order too.
    for (const engine::Operation& row : engine::OPERATIONS)
        if (operation_command_line(row).kind != CommandForm::Kind::NotOffered &&
            operation_applies(row, files, converters))
            expected.emplace_back(row.id);
    std::vector<std::string> listed;
    for (const auto& entry : value.at("operations")) {
        listed.push_back(entry.at("id").get<std::string>());
        EXPECT_NE(entry.at("command").get<std::string>().find("\"My Photo.png\""), std::string::npos) << entry;
    }
    EXPECT_EQ(listed, expected);
    // Fixed examples beside the computed list: if both sides were empty or wrong in the same way,
    // these would still fail.
    EXPECT_NE(std::ranges::find(listed, "img.jpg"), listed.end());
    EXPECT_NE(std::ranges::find(listed, "act.zip"), listed.end());
    EXPECT_EQ(std::ranges::find(listed, "act.reveal"), listed.end());

    const auto text = cli({"ops", "it$s.png"});
    EXPECT_EQ(text.status, 0);
    // Inside double quotes a shell would expand `$s`, so a name with a dollar sign gets single
    // quotes, while the space in "My Photo.png" needs only double ones. The printed command can
    // then be pasted as it is.
    EXPECT_NE(text.out.find("quintavel-cli convert 'it$s.png' --to jpg\n"), std::string::npos) << text.out;
    // A command that needs parameters is listed with placeholders for the reader to fill in.
    EXPECT_NE(text.out.find("quintavel-cli image crop 'it$s.png' --area X,Y,W,H\n"), std::string::npos);

    EXPECT_EQ(cli({"ops", "nothere.png"}), (test::Outcome{3, "", "quintavel-cli: nothere.png: no such file\n"}));
}

}  // namespace
}  // namespace quintavel::cli
