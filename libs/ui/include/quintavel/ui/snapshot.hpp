// Snapshot mode: with QUINTAVEL_SNAPSHOT set to a path, a window draws itself, writes that frame
// as a PNG file there and ends the process (for screenshots and checks of a build).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/platform/shell.hpp"

namespace quintavel::ui {

struct SnapshotRequest {
    std::optional<std::size_t> hover;  // QUINTAVEL_SNAPSHOT_HOVER: the sector drawn as hovered
    std::filesystem::path path;        // QUINTAVEL_SNAPSHOT
    std::uint8_t ring = 0;             // QUINTAVEL_SNAPSHOT_RING, at most 2
    bool taken = false;
    std::uint8_t theme = 2;  // QUINTAVEL_SNAPSHOT_THEME: 0 light, 1 dark, 2 as the settings say
};

// The request of the environment; none when QUINTAVEL_SNAPSHOT is not set.
std::optional<SnapshotRequest> snapshot_from_env();

// Asks for a capture of the next frame, once; the capture is written by `write_snapshot_png`.
void request_snapshot(SnapshotRequest& request, platform::WindowFrame& frame);

// The PNG file of a captured frame (alpha un-premultiplied, stored deflate blocks).
std::vector<std::uint8_t> encode_snapshot_png(const platform::CapturedImage& image);

// Writes the PNG; the error text is "snapshot: cannot write {path}: {error}".
std::expected<void, std::string> save_snapshot_png(const std::filesystem::path& path,
                                                   const platform::CapturedImage& image);

// Writes the PNG and ends the process: status 0 after writing, 1 (with the message on standard
// error) when it cannot be written.
[[noreturn]] void write_snapshot_png(const std::filesystem::path& path, const platform::CapturedImage& image);

}  // namespace quintavel::ui
