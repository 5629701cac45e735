// Converter discovery and the converter cache `tools.cache`.
#include "quintavel/tools/converters.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/text_scan.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;
using platform::detail::take_line;

namespace {

struct Listing {
    std::string_view option;
    std::string_view prefix;
    bool muxers;
};

constexpr Listing LISTINGS[] = {
    {"-encoders", "", false},
    {"-filters", "filter:", false},
    {"-muxers", "muxer:", true},
};

// Writes the file under a temporary name of its own in the same folder and renames it over the
// old one, so a reader in another process never sees half a file. Failures are left unreported
// (the temporary file is removed): the next process simply probes again.
void replace_file(const fs::path& path, std::string_view text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);

    std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return;
    // A new file gets the usual rw-r--r--; one being replaced keeps its mode.
    const bool reserved = ::fchmod(fd, 0644) == 0;
    ::close(fd);
    if (!reserved || !platform::write_file_atomically(path, text, temp)) ::unlink(temp.c_str());
}

std::atomic<std::int64_t> discovery_limit_ms{DISCOVERY_TIME_LIMIT.count()};

}  // namespace

std::chrono::milliseconds discovery_time_limit() {
    return std::chrono::milliseconds(discovery_limit_ms.load(std::memory_order_relaxed));
}

namespace detail {
void set_discovery_time_limit(std::optional<std::chrono::milliseconds> limit) {
    discovery_limit_ms.store(limit.value_or(DISCOVERY_TIME_LIMIT).count(), std::memory_order_relaxed);
}
}  // namespace detail

namespace {

// The cache folder's CONVERTER_CACHE_NAME; none without a home folder.
std::optional<fs::path> converter_cache_path() {
    auto cache = platform::cache_dir();
    if (!cache) return std::nullopt;
    return *cache / CONVERTER_CACHE_NAME;
}

}  // namespace

std::optional<std::string> converter_cache_header(const fs::path& ffmpeg) {
    struct stat st {};
    if (::stat(ffmpeg.c_str(), &st) != 0) return std::nullopt;
    if (st.st_mtim.tv_sec < 0 || st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000) return std::nullopt;
    std::string header(CONVERTER_CACHE_VERSION);
    header += ' ';
    header += platform::utf8_lossy(ffmpeg.native());
    header += ' ';
    header += std::to_string(static_cast<unsigned long long>(st.st_size));
    header += ' ';
    header += std::to_string(static_cast<long long>(st.st_mtim.tv_sec));
    return header;
}

std::optional<std::vector<std::string>> cached_capabilities(std::string_view cache_text, std::string_view header) {
    std::string_view rest = cache_text;
    if (take_line(rest) != header) return std::nullopt;
    return split_comma_list(take_line(rest));
}

std::string converter_cache_text(std::string_view header, const std::vector<std::string>& capabilities) {
    std::string text(header);
    text += '\n';
    for (std::size_t i = 0; i < capabilities.size(); ++i) {
        if (i > 0) text += ',';
        text += capabilities[i];
    }
    text += '\n';
    return text;
}

namespace {

// What one listing gave: its tokens (none when it failed) and whether it ran out of time.
struct ListingResult {
    std::vector<std::string> tokens;
    bool timed_out = false;
};

// Runs `work` on a thread of its own; when no thread can be had, it runs when its result is
// asked for instead.
template <class Work>
auto start_concurrently(Work work) {
    return std::async(std::launch::async | std::launch::deferred, std::move(work));
}

// Runs one listing of `ffmpeg`. One that does not answer in time sets `stop`, which ends the
// listings still running: this FFmpeg is not used anyway.
ListingResult run_listing(const fs::path& ffmpeg, const Listing& listing, const platform::CancelFlag& stop) {
    platform::Command command{ffmpeg, {"-hide_banner", std::string(listing.option)}, platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Null};
    command.search_path = false;
    platform::RunLimits limits;
    limits.keep_bytes = LISTING_KEEP_BYTES;
    limits.time_limit = discovery_time_limit();
    limits.cancel = stop;
    auto run = platform::run_bounded(std::move(command), limits);
    ListingResult result;
    if (!run && run.error() == std::errc::timed_out) {
        result.timed_out = true;
        stop.cancel();
    } else if (run && run->status.success()) {
        result.tokens = capability_names(platform::utf8_lossy(run->stdout_bytes), listing.prefix, listing.muxers);
    }
    return result;
}

// The encoder listing, with the hardware encoders whose test encode failed left out. The test
// encodes run side by side (one per name, however often it is listed) while the other listings
// are still running.
ListingResult run_encoder_listing(const fs::path& ffmpeg, const Listing& listing, const platform::CancelFlag& stop) {
    ListingResult result = run_listing(ffmpeg, listing, stop);
    std::vector<std::pair<std::string_view, std::future<bool>>> tests;
    for (const std::string& token : result.tokens) {
        if (!encoder_needs_test(token)) continue;
        if (std::ranges::any_of(tests, [&](const auto& test) { return test.first == token; })) continue;
        tests.emplace_back(token, start_concurrently([&ffmpeg, &token] { return encoder_usable(ffmpeg, token); }));
    }
    std::vector<std::string> unusable;
    for (auto& [name, test] : tests)
        if (!test.get()) unusable.emplace_back(name);
    if (!unusable.empty()) {
        std::vector<std::string> kept;
        for (std::string& token : result.tokens)
            if (std::ranges::find(unusable, token) == unusable.end()) kept.push_back(std::move(token));
        result.tokens = std::move(kept);
    }
    return result;
}

}  // namespace

CapabilityProbe probe_capabilities(const fs::path& ffmpeg) {
    // The three listings run side by side, each started once; their tokens are joined in
    // listing order afterwards.
    const platform::CancelFlag stop;
    std::vector<std::future<ListingResult>> running;
    running.reserve(std::size(LISTINGS));
    for (const Listing& listing : LISTINGS) {
        running.push_back(start_concurrently([&ffmpeg, &listing, stop] {
            return listing.option == "-encoders" ? run_encoder_listing(ffmpeg, listing, stop)
                                                 : run_listing(ffmpeg, listing, stop);
        }));
    }
    std::vector<ListingResult> results;
    results.reserve(running.size());
    for (auto& listing : running) results.push_back(listing.get());

    CapabilityProbe probe;
    probe.all_good = true;
    for (ListingResult& result : results) {
        if (result.timed_out) {
            // A program that hangs on a listing would hang the jobs too.
            probe.capabilities.clear();
            probe.all_good = false;
            probe.usable = false;
            return probe;
        }
        if (result.tokens.empty()) {
            probe.all_good = false;
            continue;
        }
        for (std::string& token : result.tokens) probe.capabilities.push_back(std::move(token));
    }
    return probe;
}

std::optional<fs::path> cli_beside_executable(const fs::path& exe) {
    if (auto cli = sibling_cli_path(exe)) return cli;
    std::error_code ec;
    fs::path resolved = fs::canonical(exe, ec);
    if (ec) return std::nullopt;
    return sibling_cli_path(resolved);
}

Converters detect_converters(bool timing_line) {
    Converters found;
    const std::optional<fs::path> cache = converter_cache_path();

    // One look at the process (its executable, PATH, HOME) for all three programs.
    const ToolSearch search = current_tool_search();
    found.ffmpeg = find_tool_in(platform::ToolKind::Ffmpeg, search);
    if (found.ffmpeg) {
        const std::optional<std::string> header = converter_cache_header(*found.ffmpeg);
        bool cached = false;
        if (cache && header) {
            if (auto text = platform::detail::whole_file(*cache); text && platform::is_valid_utf8(*text)) {
                if (auto caps = cached_capabilities(*text, *header)) {
                    found.capabilities = std::move(*caps);
                    cached = true;
                }
            }
        }
        if (!cached) {
            CapabilityProbe probe = probe_capabilities(*found.ffmpeg);
            found.capabilities = std::move(probe.capabilities);
            if (!probe.usable) {
                platform::log_problem("converters: " + platform::utf8_lossy(found.ffmpeg->native()) +
                                      " did not answer in time and is not used");
                found.ffmpeg.reset();
            } else if (cache && header && probe.all_good) {
                replace_file(*cache, converter_cache_text(*header, found.capabilities));
            }
        }
    }

    found.gs = find_tool_in(platform::ToolKind::Ghostscript, search);
    found.soffice = find_tool_in(platform::ToolKind::LibreOffice, search);
    if (search.exe) found.cli = cli_beside_executable(*search.exe);

    if (timing_line) platform::log_timing("converters detected");
    return found;
}

const Converters& shared_converters() {
    static const Converters converters = detect_converters();
    return converters;
}

bool has_capability(std::span<const std::string> capabilities, std::string_view token) {
    return std::ranges::any_of(capabilities, [&](const std::string& have) { return have == token; });
}

bool has_capability(const Converters& converters, std::string_view token) {
    return has_capability(converters.capabilities, token);
}

}  // namespace quintavel::tools
