/*
 * Compares the size of a finished file with the size its compress edit asked for, and words the
 * result for the user. The target is worked out again from the edit's own parameters, and an
 * `OverTarget` comes back only when the file is larger. Not a compress edit, no target, refused
 * parameters and an unreadable size all give the same empty answer.
 */
#include "quintavel/ops/compress_target.hpp"

#include <cstdio>
#include <system_error>
#include <variant>

namespace quintavel::ops {

namespace fs = std::filesystem;

// Units are decimal: 1500 gives "1.5 KB" and 2500000 gives "2.50 MB".
std::string size_text(std::uint64_t bytes) {
    char buffer[64];
    if (bytes < 1000) {
        std::snprintf(buffer, sizeof buffer, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else if (bytes < 1000000) {
        std::snprintf(buffer, sizeof buffer, "%.1f KB", static_cast<double>(bytes) / 1000.0);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.2f MB", static_cast<double>(bytes) / 1000000.0);
    }
    return buffer;
}

namespace {

std::optional<std::uint64_t> file_size_of(const fs::path& path) {
    std::error_code ec;
    auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return static_cast<std::uint64_t>(size);
}

}  // namespace

std::string over_target_text(const OverTarget& over) {
    return size_text(over.bytes) + ", over the " + size_text(over.target_bytes) + " target";
}

std::optional<OverTarget> compress_over_target(const Edit& edit, const fs::path& input, const fs::path& made) {
    const Compress* compress = std::get_if<Compress>(&edit);
    if (compress == nullptr) return std::nullopt;
    auto options = compress_options(*compress);
    if (!options || options->target.kind == engine::CompressTarget::Kind::None) return std::nullopt;
    auto made_size = file_size_of(made);
    if (!made_size) return std::nullopt;
    std::uint64_t target = 0;
    if (compress->target_percent) {
        auto input_size = file_size_of(input);
        if (!input_size) return std::nullopt;
        // 40 percent of a 5000000 byte input gives 2000000; a fraction of a byte is dropped.
        target = static_cast<std::uint64_t>(static_cast<double>(*input_size) * *compress->target_percent / 100.0);
    } else {
        // `compress_options` succeeded with a target set and there is no percentage, so
        // `target_mb` holds a value here.
        target = static_cast<std::uint64_t>(*compress->target_mb * 1000000.0);
    }
    if (*made_size <= target) return std::nullopt;
    return OverTarget{*made_size, target};
}

}  // namespace quintavel::ops
