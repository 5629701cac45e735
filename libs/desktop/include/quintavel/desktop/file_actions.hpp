// The background file actions of the wheel: copy to, move to, zip and extract. Each worker is the
// body of a thread of its own: it touches only the file system, sends exactly one Finished over
// its job's channel (no text on success, else the text to show), asks the window for a repaint
// and then drops its sending end. None reports progress and none can be cancelled.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quintavel/platform/channel.hpp"

namespace quintavel::desktop {

// What a job's threads send to the window: any number of Progress messages, then one Finished.
struct JobMessage {
    // The fraction done (0 to 1), or none while no fraction is known yet.
    struct Progress {
        std::optional<double> fraction;
        bool operator==(const Progress&) const = default;
    };
    // The job ended: no text means success without remarks; a text is shown as a failure.
    struct Finished {
        std::optional<std::string> text;
        bool operator==(const Finished&) const = default;
    };

    std::variant<Progress, Finished> value;

    static JobMessage progress(std::optional<double> fraction) { return {Progress{fraction}}; }
    static JobMessage finished(std::optional<std::string> text) { return {Finished{std::move(text)}}; }
    bool is_finished() const { return std::holds_alternative<Finished>(value); }
    bool operator==(const JobMessage&) const = default;
};

// Asks the window for a frame; safe to call from any thread.
using RepaintRequest = std::function<void()>;

// Copy to (is_move false) or move to (is_move true): the dropped items, in order, into DESTINATION.
struct CopyMoveJob {
    std::vector<std::filesystem::path> paths;
    std::filesystem::path destination;
    bool is_move = false;
};

// All dropped items packed into one ZIP in RESULT_FOLDER, named after the first item.
struct ZipJob {
    std::vector<std::filesystem::path> paths;
    std::filesystem::path result_folder;
};

// Each archive unpacked into its own result folder, in order.
struct ExtractJob {
    struct Entry {
        std::filesystem::path archive;
        std::filesystem::path result_folder;
    };
    std::vector<Entry> entries;
};

// Copies or moves the items in order. The first failure ends the job: items already done stay,
// later ones are not touched. A moved item that already lies in the destination is left alone; a
// folder is never moved into itself or below itself ("cannot move a folder into itself"); a moved
// item takes the first free name ("NAME", "NAME 2", ...); across file systems it is copied and
// the source deleted.
void copy_move_worker(CopyMoveJob job, platform::Sender<JobMessage> sender, RepaintRequest repaint);
// Packs the items; a failure reads "<first item's display name>: <error>".
void zip_worker(ZipJob job, platform::Sender<JobMessage> sender, RepaintRequest repaint);
// Unpacks the archives in order; the first failure ends the job with "<archive's display name>:
// <error>" and later archives are not touched.
void extract_worker(ExtractJob job, platform::Sender<JobMessage> sender, RepaintRequest repaint);

// The path's last component as text (ill-formed UTF-8 replaced), or the whole path's text when it
// has no last component ("/", "..", "a/..").
std::string display_name_of(const std::filesystem::path& path);

}  // namespace quintavel::desktop
