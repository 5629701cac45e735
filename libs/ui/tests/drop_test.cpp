// Drops on the wheel's sectors without a window: the guard, the conversion job's workers, messages
// and texts, the file actions with stand-in desktop programs, and the wait for live jobs.
#include "quintavel/ui/drop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/codec/picture.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ui {
namespace {

namespace fs = std::filesystem;
using testing::OwnHome;
using testing::ScopedEnv;
using testing::TempDir;

// Throws on an unknown id, so a mistyped row name ends the test with that name instead of a null
// dereference. Callers keep the address of the result in states and jobs.
const engine::Operation& row(std::string_view id) {
    const engine::Operation* found = engine::find_operation(id);
    if (found == nullptr) throw std::runtime_error("no row " + std::string(id));
    return *found;
}

// A state whose current ring holds the rows, one idle view per row.
OverlayState state_with(std::size_t ring, std::vector<std::string_view> ids, std::vector<fs::path> files) {
    // Position i in ids becomes both rings[ring][i] and sector_views[i]. The sector number passed
    // to drop_on_sector indexes both, so the two lists must stay the same length and in the same
    // order.
    OverlayState state;
    state.current_ring = ring;
    for (std::string_view id : ids) {
        state.rings[ring].push_back(&row(id));
        state.sector_views.push_back(SectorView{std::string(id), SectorState::Idle, 0, true, false, Icon::Fallback});
    }
    state.files = std::move(files);
    return state;
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void write_script(const fs::path& path, const std::string& body) {
    // write_file has closed its stream by the time it returns. That matters because Linux refuses
    // to execute a file that is still open for writing.
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

void write_png(const fs::path& path) {
    codec::Picture picture = codec::make_picture(codec::PixelLayout::Rgba8, 8, 8);
    std::fill(picture.samples.begin(), picture.samples.end(), std::uint8_t{200});
    // A failed ASSERT in a helper leaves only the helper, so the calling test is marked as failed
    // but goes on.
    ASSERT_TRUE(codec::save_picture(picture, path, codec::PictureFormat::Png, 0));
}

// Waits for a file another process writes (the stand-in programs run unwaited for).
std::string wait_for_file(const fs::path& path) {
    // Polls up to 1000 times at 10 ms, so it gives up after about 10 seconds. The scripts whose
    // output is awaited here write to a ".part" name and rename it, so the file is complete once
    // it can be seen.
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return testing::read_file(path);
}

// Reads the running job's messages to its Finished as the window does, and applies them.
std::vector<desktop::JobMessage> drive_job(OverlayState& state) {
    std::vector<desktop::JobMessage> seen;
    // ASSERT cannot be used in a function that returns a value, so the check is an EXPECT followed
    // by an early return.
    EXPECT_TRUE(state.job.has_value());
    if (!state.job) return seen;
    while (auto message = state.job->receiver.receive()) {
        seen.push_back(*message);
        // Looked up while state.job still exists, since the sector number is gone after the reset
        // below. The reference stays valid because sector_views itself is not changed.
        SectorView& view = state.sector_views.at(state.job->sector);
        if (auto* progress = std::get_if<desktop::JobMessage::Progress>(&message->value)) {
            // A report without a fraction means work of unknown length: the sector shows as
            // Running with progress 0. One with a fraction makes it Progressing.
            view.state = progress->fraction ? SectorState::Progressing : SectorState::Running;
            view.progress = static_cast<float>(progress->fraction.value_or(0));
            continue;
        }
        const auto& finished = std::get<desktop::JobMessage::Finished>(message->value);
        // Needs the job, so it has to come before the reset that empties the optional.
        drop_running_job(*state.job);
        state.job.reset();
        // A Finished message without text means success, and any text is the reason to show for a
        // failure.
        view.state = finished.text ? SectorState::Failed : SectorState::Done;
        state.outcome = DropOutcome{Clock::now(), finished.text};
        return seen;
    }
    ADD_FAILURE() << "the job ended without Finished";
    return seen;
}

std::vector<desktop::JobMessage> all_messages(platform::Receiver<desktop::JobMessage>& receiver) {
    // Reads until the channel has nothing more to give. The callers move their only sender into
    // the job, and the job into run_convert_job, so that no sender left in the test keeps the
    // channel open.
    std::vector<desktop::JobMessage> seen;
    while (auto message = receiver.receive()) seen.push_back(*message);
    return seen;
}

std::string log_text() {
    // Without a log path the result is an empty text, in which no search finds anything.
    auto path = platform::log_path();
    return path ? testing::read_file(*path) : std::string();
}

// A home of its own and a PATH with only the stand-in programs of the test.
class DropTest : public ::testing::Test {
protected:
    OwnHome home;
    TempDir bin;
    TempDir work;
    ScopedEnv path{"PATH", bin.path().string()};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
};

// ---------------------------------------------------------------------------------------------

TEST_F(DropTest, DropIsIgnoredWhileBusyOrPastTheRing) {
    write_script(bin / "xclip", "/bin/cat > " + (work / "clip").string() + "\n");
    struct Case {
        const char* name;
        void (*prepare)(OverlayState&);
        std::size_t sector;
    };
    const Case cases[] = {
        {"job running", [](OverlayState& s) { s.job.emplace(); }, 0},
        {"outcome shown", [](OverlayState& s) { s.outcome = DropOutcome{Clock::now(), std::nullopt}; }, 0},
        {"closing", [](OverlayState& s) { s.closing_since = Clock::now(); }, 0},
        {"folder choice pending", [](OverlayState& s) { s.pending_folder_action = PendingFolderAction{}; }, 0},
        {"sector past the ring", [](OverlayState&) {}, 1},
        {"sector far past the ring", [](OverlayState&) {}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The ring holds one row, so sector 0 is valid and sector 1 is the first one past the end.
        // The first four cases use the valid sector, which leaves the prepared state as the only
        // reason to ignore the drop.
        OverlayState state = state_with(2, {"act.copy_path"}, {work / "a.txt"});
        c.prepare(state);
        // Remembered because one case sets an outcome itself. The drop must neither add an outcome
        // nor clear that one.
        const bool had_outcome = state.outcome.has_value();
        int repaints = 0;
        drop_on_sector(state, [&] { ++repaints; }, c.sector);
        EXPECT_EQ(state.sector_views[0].state, SectorState::Idle);
        EXPECT_FALSE(state.notice.has_value());
        EXPECT_EQ(state.outcome.has_value(), had_outcome);
        EXPECT_EQ(repaints, 0);
        EXPECT_FALSE(fs::exists(work / "clip"));
    }
}

TEST(DropWorkers, CountFollowsTheRouteTheProgramAndTheFiles) {
    tools::Converters office;
    office.soffice = fs::path("/usr/bin/soffice");
    struct Case {
        const char* row;
        std::size_t entries;
        const char* first;
        tools::Converters converters;
        std::optional<std::size_t> cpus;
        std::size_t workers;
    };
    // The count is the smallest of the number of files, the processors and the limit of the route,
    // but at least 1. Twenty pictures on 8 processors give min(20, 8, 6) = 6, and on 4 processors
    // 4. Nine PDF files for Ghostscript on 16 processors give min(9, 16, 4) = 4. A processor count
    // of 0 is treated like an unknown one, as 2.
    const Case cases[] = {
        {"img.jpg", 3, "a.png", {}, 8, 3},           // in-process pictures: one per file
        {"img.jpg", 20, "a.png", {}, 8, 6},          // at most 6
        {"img.jpg", 20, "a.png", {}, 4, 4},          // never more than the processors
        {"img.jpg", 20, "a.png", {}, std::nullopt, 2},  // unknown processors count as 2
        {"img.jpg", 20, "a.png", {}, 0, 2},
        {"vid.mp4", 10, "v.mov", {}, 8, 2},          // FFmpeg: 2
        {"tool.pdf_grayscale", 4, "a.pdf", {}, 2, 2},  // Ghostscript: up to the processors
        {"tool.pdf_grayscale", 9, "a.pdf", {}, 16, 4},  // and at most 4
        {"office.pdf", 1, "a.pptx", office, 8, 1},   // LibreOffice: alone
        {"office.pdf", 5, "a.pptx", office, 8, 1},
        {"img.jpg", 0, "", {}, 8, 1},                // no entries: one worker all the same
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + " x" + std::to_string(c.entries));
        EXPECT_EQ(convert_worker_count(row(c.row), c.entries, c.first, c.converters, c.cpus), c.workers);
    }
}

TEST(DropWarnings, FinishedTextShowsTheFirstWarningOnce) {
    const std::string but = "The file was made, but ";
    // No warnings must give no text at all, not the opening words alone, because a text in
    // Finished is shown as a failure.
    EXPECT_EQ(made_with_warnings_text({}), std::nullopt);
    EXPECT_EQ(made_with_warnings_text({"some fonts were missing", "some fonts were missing"}),
              but + "some fonts were missing");
    EXPECT_EQ(made_with_warnings_text({"one part was left out", "some fonts were missing"}),
              but + "one part was left out");
}

TEST_F(DropTest, ConversionProgressIsTheMeanOverTheFiles) {
    write_png(work / "a.png");
    write_png(work / "b.png");
    const fs::path out = work / "out";
    fs::create_directory(out);

    // Two files one after the other: the first done and the second without a fraction is half.
    {
        // The job runs to its return before anything is read, so the channel has to hold all its
        // messages without a reader.
        auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
        ConvertJob job{&row("img.jpg"), {{work / "a.png", out}, {work / "b.png", out}}, {}, {}, 1, false,
                       std::move(sender), {}, {}};
        run_convert_job(std::move(job));
        const auto seen = all_messages(receiver);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), desktop::JobMessage::finished(std::nullopt));
        std::vector<std::optional<double>> fractions;
        for (const auto& m : seen)
            if (auto* p = std::get_if<desktop::JobMessage::Progress>(&m.value)) fractions.push_back(p->fraction);
        // Every value is a mean (never none); the second file's start leaves it at one half.
        for (const auto& f : fractions) EXPECT_TRUE(f.has_value());
        // With the first file at 1 and the second at 0 the mean is (1 + 0) / 2 = 0.5. Binary
        // floating point holds that value exactly, so comparing for equality is sound.
        EXPECT_NE(std::find(fractions.begin(), fractions.end(), std::optional<double>(0.5)), fractions.end());
        EXPECT_EQ(fractions.back(), std::optional<double>(1.0));
    }
    // One file: its reports pass through, and the start without a fraction stays without one.
    {
        auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
        int repaints = 0;
        ConvertJob job{&row("img.jpg"), {{work / "a.png", out}}, {}, {}, 1, false,
                       std::move(sender), [&] { ++repaints; }, {}};
        run_convert_job(std::move(job));
        const auto seen = all_messages(receiver);
        // Has to be an ASSERT: with fewer than two messages the index size() - 2 below would wrap
        // around to a huge number.
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen.front(), desktop::JobMessage::progress(std::nullopt));
        EXPECT_EQ(seen[seen.size() - 2], desktop::JobMessage::progress(1.0));
        EXPECT_EQ(seen.back(), desktop::JobMessage::finished(std::nullopt));
        // Each message comes with one repaint, Finished included, so that the window wakes up to
        // read it.
        EXPECT_EQ(repaints, static_cast<int>(seen.size()));
    }
}

TEST_F(DropTest, SecondFileFailingIsShownAndTheFirstResultStays) {
    write_png(work / "a.png");
    const std::string png = testing::read_file(work / "a.png");
    // Half of a real PNG still begins like a picture, so the failure comes from the missing data
    // and not from an unknown file type.
    write_file(work / "b.png", png.substr(0, png.size() / 2));
    const fs::path out = work / "out";
    fs::create_directory(out);
    fs::create_directory(work / "alone");
    const fs::path broken[] = {work / "b.png"};
    // Runs the same broken file by itself first to learn the error, so the test does not depend on
    // the wording of the decoder. The separate folder keeps this trial out of the output checked
    // below.
    auto expected = engine::run_conversion(row("img.jpg"), broken, work / "alone", {}, {}, {});
    ASSERT_FALSE(expected.has_value());
    // The message of a failed tool is shown as it is, and other errors go through core_error_text.
    // The log line checked at the end uses core_error_text for both.
    const std::string error = expected.error().kind == platform::CoreError::Kind::ToolFailed
                                  ? expected.error().message
                                  : platform::core_error_text(expected.error());

    // The wanted row is put second, so a drop that ignored its sector number and took the first
    // row would be noticed.
    OverlayState state = state_with(0, {"img.png", "img.jpg"}, {work / "a.png", work / "b.png"});
    state.settings.output.location = desktop::OutputLocation::Folder;
    state.settings.output.folder = out;
    int repaints = 0;
    drop_on_sector(state, [&] { ++repaints; }, 1);
    ASSERT_TRUE(state.job.has_value());
    EXPECT_EQ(state.job->sector, 1u);
    // Checked before any message is read: the drop itself marks the sector as Running, not the
    // first progress report.
    EXPECT_EQ(state.sector_views[1].state, SectorState::Running);
    EXPECT_EQ(state.sector_views[0].state, SectorState::Idle);
    // The busy lock is a file that exists while the job runs and must be gone once the failure has
    // been handled.
    const fs::path busy = platform::runtime_dir() / (platform::busy_lock_name() + ".lock");
    EXPECT_TRUE(fs::exists(busy));

    drive_job(state);
    EXPECT_FALSE(state.job.has_value());
    EXPECT_FALSE(fs::exists(busy));
    EXPECT_EQ(state.sector_views[1].state, SectorState::Failed);
    ASSERT_TRUE(state.outcome.has_value());
    EXPECT_EQ(state.outcome->text, error);
    // The other worker finishes the file it is on after the failure was shown.
    EXPECT_TRUE(wait_for_jobs(std::chrono::milliseconds(60'000)));
    EXPECT_TRUE(fs::exists(out / "a.jpg"));
    // The failed file must leave nothing under its final name, while the result of the good file
    // is kept.
    EXPECT_FALSE(fs::exists(out / "b.jpg"));
    EXPECT_GT(repaints, 0);
    EXPECT_NE(log_text().find("problem: convert: " + platform::core_error_text(expected.error())), std::string::npos);
}

TEST_F(DropTest, CancelledConversionSaysSoAndLogsNothing) {
    write_png(work / "a.png");
    const fs::path out = work / "out";
    fs::create_directory(out);
    auto [sender, receiver] = platform::make_channel<desktop::JobMessage>(0);
    platform::CancelFlag cancel;
    // Raised before the job is built, so the job is cancelled from the start and the result does
    // not depend on timing.
    cancel.cancel();
    ConvertJob job{&row("img.jpg"), {{work / "a.png", out}}, {}, {}, 1, false, std::move(sender), {}, cancel};
    run_convert_job(std::move(job));
    const auto seen = all_messages(receiver);
    ASSERT_FALSE(seen.empty());
    // A cancelled job still ends with Finished, because the reader waits for that message. Unlike
    // a real failure it leaves no "convert:" line in the log and no file in the output folder.
    EXPECT_EQ(seen.back(), desktop::JobMessage::finished("cancelled"));
    EXPECT_EQ(log_text().find("convert:"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(DropTest, CopyPathPutsOneLinePerFileOnTheClipboard) {
    const fs::path clip = work / "clip";
    // The script records its arguments and then its standard input. echo ends the arguments with a
    // newline but cat adds none, so the clip file shows that the copied text has no newline after
    // the last path.
    write_script(bin / "xclip", "echo \"$@\" > " + (work / "args").string() + "\n/bin/cat > " + clip.string() + "\n");
    // None of these files is created by the test, since only the text of the paths is copied.
    OverlayState state = state_with(2, {"act.copy_path"}, {"/tmp/a b.txt", "/tmp/c.txt", "/srv/d"});
    int repaints = 0;
    drop_on_sector(state, [&] { ++repaints; }, 0);
    // Read without waiting, so drop_on_sector must not return before the clipboard program has
    // taken the whole text.
    EXPECT_EQ(testing::read_file(clip), "/tmp/a b.txt\n/tmp/c.txt\n/srv/d");
    EXPECT_EQ(testing::read_file(work / "args"), "-selection clipboard\n");
    EXPECT_EQ(state.notice, std::optional<MessageId>(MessageId::PathCopied));
    EXPECT_EQ(state.sector_views[0].state, SectorState::Done);
    ASSERT_TRUE(state.outcome.has_value());
    EXPECT_FALSE(state.outcome->text.has_value());
    EXPECT_FALSE(state.job.has_value());
    EXPECT_EQ(repaints, 1);
}

TEST_F(DropTest, TerminalOpensTheFileFolderOrTheFolderItself) {
    fs::create_directories(work / "docs" / "inner");
    write_file(work / "docs" / "a.txt", "a");
    const fs::path record = work / "cwd";
    // Writing under another name and renaming means wait_for_file can never see a half-written
    // record.
    write_script(bin / "x-terminal-emulator", "pwd > " + record.string() + ".part && /bin/mv " + record.string() +
                                                  ".part " + record.string() + "\n");
    struct Case {
        fs::path dropped;
        fs::path opened;
    };
    const Case cases[] = {{work / "docs" / "a.txt", work / "docs"}, {work / "docs" / "inner", work / "docs" / "inner"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped.string());
        // Without this the second case could read the folder recorded by the first.
        fs::remove(record);
        OverlayState state = state_with(2, {"act.copy_path", "act.reveal", "act.terminal"}, {c.dropped});
        // The repaint callback is empty here, so the drop must cope with having none to call.
        drop_on_sector(state, {}, 2);
        EXPECT_EQ(state.sector_views[2].state, SectorState::Done);
        // canonical resolves links in the temporary path, so the expected text names the real
        // folder.
        EXPECT_EQ(wait_for_file(record), fs::canonical(c.opened).string() + "\n");
    }
}

TEST_F(DropTest, AFailedActionSaysWhichActionFailedAndWhy) {
    // No file manager, no opener and no terminal program of any kind on PATH.
    ScopedEnv terminal("TERMINAL", std::nullopt);
    // Points to a folder that is not created, so the settings of the machine running the test
    // cannot supply a terminal.
    ScopedEnv config("XDG_CONFIG_HOME", (work / "no-config").string());
    struct Case {
        std::size_t sector;
        std::string text;
    };
    // The shown text is the title of the action, a colon and the reason, so the user can tell
    // which sector failed.
    const Case cases[] = {
        {1, "Show: no file manager or opener (gdbus, xdg-open) was found"},
        {2, "Terminal: no terminal program was found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OverlayState state = state_with(2, {"act.copy_path", "act.reveal", "act.terminal"}, {work / "a.txt"});
        drop_on_sector(state, {}, c.sector);
        EXPECT_EQ(state.sector_views[c.sector].state, SectorState::Failed);
        ASSERT_TRUE(state.outcome.has_value());
        EXPECT_EQ(state.outcome->text, c.text);
    }
}

TEST_F(DropTest, CopyToStartsAtOnceWithAnOutputFolderElseAsksForOne) {
    write_file(work / "a.txt", "hello");
    fs::create_directory(work / "dest");
    {
        OverlayState state = state_with(2, {"act.copy_to", "act.move_to"}, {work / "a.txt"});
        // The location says next to the source, yet the copy must go to the folder set below. For
        // copy and move the presence of a folder decides, not the location setting.
        state.settings.output.location = desktop::OutputLocation::NextToSource;
        state.settings.output.folder = work / "dest";
        drop_on_sector(state, {}, 0);
        EXPECT_FALSE(state.pending_folder_action.has_value());
        EXPECT_EQ(state.sector_views[0].state, SectorState::Running);
        drive_job(state);
        EXPECT_EQ(state.sector_views[0].state, SectorState::Done);
        EXPECT_EQ(testing::read_file(work / "dest" / "a.txt"), "hello");
        EXPECT_TRUE(fs::exists(work / "a.txt"));
    }
    {
        OverlayState state = state_with(2, {"act.copy_to", "act.move_to"}, {work / "a.txt"});
        drop_on_sector(state, {}, 1);
        // Without an output folder the drop only records which action and sector are waiting for a
        // choice. No job starts and the sector stays Idle until then.
        ASSERT_TRUE(state.pending_folder_action.has_value());
        EXPECT_EQ(state.pending_folder_action->action, engine::FileAction::MoveTo);
        EXPECT_EQ(state.pending_folder_action->sector, 1u);
        EXPECT_FALSE(state.job.has_value());
        EXPECT_EQ(state.sector_views[1].state, SectorState::Idle);
    }
}

TEST_F(DropTest, ZipAndExtractEndThroughTheJobChannel) {
    fs::create_directory(work / "Trip");
    write_file(work / "Trip" / "day.txt", "sun");
    write_file(work / "notes.txt", "plain");
    {
        OverlayState state = state_with(2, {"act.zip"}, {work / "Trip"});
        drop_on_sector(state, {}, 0);
        EXPECT_EQ(state.sector_views[0].state, SectorState::Running);
        drive_job(state);
        EXPECT_EQ(state.sector_views[0].state, SectorState::Done);
        EXPECT_TRUE(fs::is_regular_file(work / "Trip.zip"));
    }
    {
        // A plain text file makes the extraction fail inside the job, so the error has to travel
        // through the Finished message. Its text begins with the file name.
        OverlayState state = state_with(2, {"act.zip", "act.extract"}, {work / "notes.txt"});
        drop_on_sector(state, {}, 1);
        drive_job(state);
        EXPECT_EQ(state.sector_views[1].state, SectorState::Failed);
        ASSERT_TRUE(state.outcome.has_value());
        EXPECT_EQ(state.outcome->text, std::optional<std::string>("notes.txt: not an archive Quintavel can open"));
    }
    EXPECT_TRUE(wait_for_jobs(std::chrono::milliseconds(0)));
    EXPECT_EQ(live_jobs(), 0u);
}

TEST_F(DropTest, WaitForJobsWaitsForAFileActionToItsEnd) {
    write_file(work / "a.txt", "hello");
    OverlayState state = state_with(2, {"act.zip"}, {work / "a.txt"});
    drop_on_sector(state, {}, 0);
    ASSERT_TRUE(state.job.has_value());
    // A limit of 0 ms still gives true and a finished archive, so the limit does not cut a file
    // action short: the wait lasts until the action ends.
    EXPECT_TRUE(wait_for_jobs(std::chrono::milliseconds(0)));
    EXPECT_TRUE(fs::is_regular_file(work / "a.zip"));
    // The messages outlive the work: Finished can still be read from the channel after the job
    // itself has ended.
    EXPECT_EQ(drive_job(state).back(), desktop::JobMessage::finished(std::nullopt));
}

TEST_F(DropTest, EditorStartsWithEditItsNameAndAbsolutePaths) {
    const fs::path record = work / "args";
    const fs::path program = bin / "quintavel";
    // Prints one argument per line. The quoted "$@" keeps a path with a space, such as "b c.png",
    // as a single argument, so a wrongly split one would show as two lines.
    write_script(program, "for a in \"$@\"; do echo \"$a\"; done > " + record.string() + ".part && /bin/mv " +
                              record.string() + ".part " + record.string() + "\n");
    const fs::path cwd = fs::current_path();
    ASSERT_TRUE(launch_editor(program, "crop", {"rel.png", work / "b c.png"}));
    // The relative path must arrive joined to the current folder of the caller, so the editor
    // finds the file wherever it runs. The order is fixed: the word edit, the name, then the files
    // as given.
    EXPECT_EQ(wait_for_file(record), "edit\ncrop\n" + (cwd / "rel.png").string() + "\n" + (work / "b c.png").string() + "\n");
    // A program that cannot be started is reported to the caller as false.
    EXPECT_FALSE(launch_editor(work / "missing", "crop", {}));
}

}  // namespace
}  // namespace quintavel::ui
