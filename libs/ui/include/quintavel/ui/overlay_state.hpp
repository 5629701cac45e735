// Everything one overlay window knows: the dragged files, the rings built for them, the current
// ring and hovered sector, the running job, the outcome of the last drop and the timers of its
// fade-in, placement and dismissal. The window shell owns the record for the window's life.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/desktop/file_actions.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/standby.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/channel.hpp"
#include "quintavel/platform/locks.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/palette.hpp"
#include "quintavel/ui/snapshot.hpp"
#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {

using Clock = std::chrono::steady_clock;

// One entry of a ring: a row of the catalogue.
using Sector = const engine::Operation*;

// The converters of an overlay process, filled once by the discovery thread.
class ConverterSlot {
public:
    void fill(tools::Converters converters) {
        {
            std::lock_guard lock(mutex_);
            if (value_) return;
            value_ = std::move(converters);
        }
        filled_.notify_all();
    }
    // A copy once filled; none before.
    std::optional<tools::Converters> try_get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }
    // Waits until filled.
    tools::Converters wait() const {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] { return value_.has_value(); });
        return *value_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable filled_;
    std::optional<tools::Converters> value_;
};

// The one job an overlay process runs at a time.
struct RunningJob {
    platform::Receiver<desktop::JobMessage> receiver;
    platform::NamedLock busy;
    platform::CancelFlag cancel;
    std::size_t sector = 0;
};

// The outcome of the last drop: no text means success.
struct DropOutcome {
    Clock::time_point at;
    std::optional<std::string> text;
};

// A Copy to or Move to waiting for the user to choose a folder.
struct PendingFolderAction {
    engine::FileAction action = engine::FileAction::CopyTo;
    std::size_t sector = 0;
};

struct Placement {
    float x = 0;
    float y = 0;
    Clock::time_point at;
};

struct OverlayState {
    desktop::Settings settings;
    tools::Converters converters;
    bool converters_taken = false;
    std::shared_ptr<ConverterSlot> converter_slot;

    std::vector<std::filesystem::path> files;
    std::array<std::vector<Sector>, 3> rings;
    std::size_t current_ring = 0;
    std::vector<SectorView> sector_views;
    std::optional<std::size_t> ring_request;
    std::optional<std::size_t> hovered;
    std::optional<std::size_t> key_selection;
    std::optional<Point> last_pointer;
    std::optional<std::vector<std::filesystem::path>> pending_ring_files;
    std::optional<platform::Receiver<std::vector<std::filesystem::path>>> drag_files_receiver;
    std::vector<std::filesystem::path> drag_files;
    std::optional<platform::Receiver<desktop::StandbyCommand>> standby_receiver;

    std::optional<RunningJob> job;
    std::optional<DropOutcome> outcome;
    std::optional<PendingFolderAction> pending_folder_action;
    std::optional<MessageId> notice;
    std::optional<SnapshotRequest> snapshot;

    std::optional<std::pair<std::int32_t, std::int32_t>> at;
    Clock::time_point opened_at = Clock::now();
    std::optional<Clock::time_point> closing_since;
    std::optional<Clock::time_point> files_gone_since;
    std::optional<Placement> placed;
    bool first_frame_done = false;
    int placement_repeats = 0;
    float ppp = 0;
    bool has_files = false;
    bool bare = false;
    bool files_seen = false;

    Palette palette;
    bool floating = true;
    float half_width = 0;
    float centre_y = 0;
    float scale = 1.0F;
    desktop::UiLanguage ui_language = desktop::UiLanguage::English;
    WheelCache wheel_cache;
};

}  // namespace quintavel::ui
