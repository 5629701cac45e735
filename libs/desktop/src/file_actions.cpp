#include "quintavel/desktop/file_actions.hpp"

#include <cerrno>
#include <exception>
#include <system_error>

#include "quintavel/archive/archive.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/utf8.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;

namespace {

// The outcome of a job: none on success, else the text to show.
using Outcome = std::optional<std::string>;

void finish(platform::Sender<JobMessage>& sender, const RepaintRequest& repaint, Outcome text) {
    sender.send(JobMessage::finished(std::move(text)));
    if (repaint) repaint();
    sender.close();
}

// Runs the job's body; an exception that escapes it still ends the job with one Finished.
template <class Body>
void run_job(platform::Sender<JobMessage>& sender, const RepaintRequest& repaint, Body&& body) {
    Outcome outcome;
    try {
        outcome = body();
    } catch (const std::exception& e) {
        outcome = std::string(e.what());
    } catch (...) {
        outcome = std::string("unknown error");
    }
    finish(sender, repaint, std::move(outcome));
}

// The path without a trailing separator ("Photos/" -> "Photos"); a root stays as it is.
fs::path without_trailing_separator(fs::path path) {
    while (path.has_relative_path() && path.filename().empty()) path = path.parent_path();
    return path;
}

// The canonical form when it can be had, else the path as given.
fs::path canonical_or_same(const fs::path& path) { return archive::canonical_path(path).value_or(path); }

// True when both paths name the same folder: canonical forms compared when both can be had,
// else the paths as given, component by component.
bool same_folder(const fs::path& a, const fs::path& b) {
    auto ca = archive::canonical_path(a);
    auto cb = archive::canonical_path(b);
    if (ca && cb) return *ca == *cb;
    return a == b;
}

// True when INNER is OUTER or lies below it, component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    auto in = inner.begin();
    for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
        if (in == inner.end() || *in != *out) return false;
    }
    return true;
}

bool cross_device(const platform::CoreError& error) { return error.code == std::error_code(EXDEV, std::system_category()); }

// Copies ITEM into DESTINATION, then deletes the source; a failed deletion fails (the copy stays).
Outcome copy_then_delete(const fs::path& item, bool is_folder, const fs::path& destination) {
    if (auto copied = archive::copy_into_folder(item, destination); !copied) return platform::core_error_text(copied.error());
    std::error_code ec;
    if (is_folder) fs::remove_all(item, ec);
    else fs::remove(item, ec);
    if (ec) return ec.message();
    return std::nullopt;
}

Outcome move_item(const fs::path& dropped, const fs::path& destination) {
    const fs::path item = without_trailing_separator(dropped);
    const fs::path target = without_trailing_separator(destination);
    if (item.has_filename()) {
        fs::path parent = item.parent_path();
        if (parent.empty()) parent = ".";
        if (same_folder(parent, target)) return std::nullopt;  // already there
    }
    std::error_code ec;
    if (fs::is_directory(item, ec)) {
        if (lies_within(canonical_or_same(target), canonical_or_same(item))) {
            return std::string("cannot move a folder into itself");
        }
        auto name = archive::file_name_text(item);
        if (!name) return platform::core_error_text(name.error());
        auto moved = platform::publish_unique_dir(item, target, *name);
        if (moved) return std::nullopt;
        if (cross_device(moved.error())) return copy_then_delete(item, true, target);
        return platform::core_error_text(moved.error());
    }
    auto parts = archive::stem_and_extension(item);
    if (!parts) return platform::core_error_text(parts.error());
    auto moved = platform::publish_unique_file(item, target, parts->first, "", parts->second);
    if (moved) return std::nullopt;
    if (cross_device(moved.error())) return copy_then_delete(item, false, target);
    return platform::core_error_text(moved.error());
}

Outcome copy_or_move(const CopyMoveJob& job) {
    for (const fs::path& item : job.paths) {
        if (job.is_move) {
            if (Outcome failed = move_item(item, job.destination)) return failed;
        } else if (auto copied = archive::copy_into_folder(item, job.destination); !copied) {
            return platform::core_error_text(copied.error());
        }
    }
    return std::nullopt;
}

std::string headed(const fs::path& path, const platform::CoreError& error) {
    return display_name_of(path) + ": " + platform::core_error_text(error);
}

}  // namespace

void copy_move_worker(CopyMoveJob job, platform::Sender<JobMessage> sender, RepaintRequest repaint) {
    run_job(sender, repaint, [&] { return copy_or_move(job); });
}

void zip_worker(ZipJob job, platform::Sender<JobMessage> sender, RepaintRequest repaint) {
    run_job(sender, repaint, [&]() -> Outcome {
        auto made = archive::zip_files(job.paths, job.result_folder);
        if (made) return std::nullopt;
        return headed(job.paths.empty() ? fs::path() : job.paths.front(), made.error());
    });
}

void extract_worker(ExtractJob job, platform::Sender<JobMessage> sender, RepaintRequest repaint) {
    run_job(sender, repaint, [&]() -> Outcome {
        for (const ExtractJob::Entry& entry : job.entries) {
            if (auto made = archive::extract_archive(entry.archive, entry.result_folder); !made) {
                return headed(entry.archive, made.error());
            }
        }
        return std::nullopt;
    });
}

std::string display_name_of(const fs::path& path) {
    fs::path last;
    for (const fs::path& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (last.empty() || last == "..") return platform::utf8_lossy(path.native());
    return platform::utf8_lossy(last.native());
}

}  // namespace quintavel::desktop
