// Whether a compressed file met the size asked for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quintavel/engine/compress.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

// A compressed file that came out larger than the size asked for. It is kept.
struct OverTarget {
    std::uint64_t bytes = 0;         // the made file's size
    std::uint64_t target_bytes = 0;  // the size asked for

    bool operator==(const OverTarget&) const = default;
};

// The engine's options of a `compress` edit, checked in a fixed order: both targets, the percent
// (5 to 95), the megabytes (above 0), `max_side` with `half`, `max_side` (16 or more),
// `video_height` (16 or more, made even). The first failure is a parameter error.
EditResult<engine::CompressOptions> compress_options(const Compress& params);

// "N bytes" below 1000, "N.N KB" below 1,000,000, else "N.NN MB" (1000-based units).
std::string size_text(std::uint64_t bytes);

// "SIZE, over the SIZE target" with sizes as "N bytes", "N.N KB" or "N.NN MB".
std::string over_target_text(const OverTarget& over);

// For a `compress` edit with a target (a share of the input's size, or megabytes of 1,000,000
// bytes): the sizes when the made file is larger than the target. None for other edits, without
// a target, or when a size cannot be read.
std::optional<OverTarget> compress_over_target(const Edit& edit, const std::filesystem::path& input,
                                               const std::filesystem::path& made);

}  // namespace quintavel::ops
