// Media test helpers: clips made by FFmpeg from its own test sources, and what ffprobe says
// about a result. For the tests that need FFmpeg.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/tools/tools.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::testing {

// FFmpeg's siblings as installed: ffprobe beside ffmpeg.
inline std::filesystem::path ffprobe_beside(const std::filesystem::path& ffmpeg) {
    return ffmpeg.parent_path() / "ffprobe";
}

// The converters with the FFmpeg found on this computer and its capabilities; none without FFmpeg.
inline std::optional<tools::Converters> ffmpeg_converters() {
    auto ffmpeg = tools::find_tool(platform::ToolKind::Ffmpeg);
    if (!ffmpeg) return std::nullopt;
    tools::Converters converters;
    converters.ffmpeg = ffmpeg;
    converters.capabilities = tools::probe_capabilities(*ffmpeg).capabilities;
    return converters;
}

// Runs FFmpeg quietly (no input from the terminal, overwriting) with the arguments. Empty on
// success, else FFmpeg's error output.
inline std::string run_ffmpeg(const std::filesystem::path& ffmpeg, std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"});
    platform::Command command{ffmpeg, std::move(args), platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Piped};
    auto made = platform::run_to_end(command);
    if (!made) return "cannot start FFmpeg";
    return made->status.success() ? std::string() : made->stderr_bytes;
}

// Makes `target` from lavfi sources: a test picture of `size` at `rate` for `seconds`, with a sine
// tone unless `sound` is false. Extra output options go before the target. Empty on success,
// else FFmpeg's error output.
inline std::string make_clip(const std::filesystem::path& ffmpeg, const std::filesystem::path& target,
                             const std::string& size, double seconds, bool sound = true, int rate = 25,
                             std::vector<std::string> extra = {}) {
    const std::string length = std::to_string(seconds);
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "testsrc=size=" + size + ":rate=" + std::to_string(rate) + ":duration=" + length};
    if (sound) {
        for (const char* a : {"-f", "lavfi", "-i"}) args.emplace_back(a);
        args.push_back("sine=frequency=440:sample_rate=44100:duration=" + length);
    }
    for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.emplace_back(a);
    if (sound) {
        for (const char* a : {"-c:a", "aac"}) args.emplace_back(a);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(target.string());
    return run_ffmpeg(ffmpeg, std::move(args));
}

// ffprobe's answer for one entry list, such as "format=duration" or "stream=codec_type", one value
// per line (csv without the section name).
inline std::string ffprobe_entries(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                   const std::string& entries, const std::string& select = {}) {
    std::vector<std::string> args = {"-v", "error"};
    if (!select.empty()) {
        args.emplace_back("-select_streams");
        args.push_back(select);
    }
    for (const std::string& a : {std::string("-show_entries"), entries, std::string("-of"), std::string("csv=p=0"),
                                 file.string()})
        args.push_back(a);
    platform::Command command{ffprobe_beside(ffmpeg), args, platform::Stdio::Null, platform::Stdio::Piped, platform::Stdio::Null};
    auto out = platform::run_to_end(command);
    if (!out) return {};
    std::string text = out->stdout_bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The file's length in seconds by ffprobe; none when it does not say.
inline std::optional<double> ffprobe_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& file) {
    std::string text = ffprobe_entries(ffmpeg, file, "format=duration");
    if (text.empty() || text == "N/A") return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

// Makes the sound file `target` from a lavfi audio source such as "sine=frequency=440:duration=5"
// or "aevalsrc=...". Extra output options go before the target. Empty on success, else FFmpeg's
// error output.
inline std::string make_sound(const std::filesystem::path& ffmpeg, const std::filesystem::path& target,
                              const std::string& source, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", source};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(target.string());
    return run_ffmpeg(ffmpeg, std::move(args));
}

// What FFmpeg reports (its error output) while it runs the file's sound through the filter graph
// into nothing; none when it cannot start.
inline std::optional<std::string> audio_filter_report(const std::filesystem::path& ffmpeg,
                                                      const std::filesystem::path& file, const std::string& graph) {
    platform::Command command{ffmpeg,
                          {"-nostdin", "-hide_banner", "-nostats", "-i", file.string(), "-vn", "-af", graph, "-f",
                           "null", "-"},
                          platform::Stdio::Null,
                          platform::Stdio::Null,
                          platform::Stdio::Piped};
    auto out = platform::run_to_end(command);
    if (!out) return std::nullopt;
    return std::move(out->stderr_bytes);
}

// The integrated loudness (LUFS) of the file's sound as FFmpeg's ebur128 filter measures it;
// none when FFmpeg gives no summary.
inline std::optional<double> ebur128_integrated(const std::filesystem::path& ffmpeg, const std::filesystem::path& file) {
    const auto text = audio_filter_report(ffmpeg, file, "ebur128");
    if (!text) return std::nullopt;
    const std::size_t summary = text->rfind("Summary:");
    if (summary == std::string::npos) return std::nullopt;
    const std::size_t at = text->find("I:", summary);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text->c_str() + at + 2, nullptr);
}

// The overall RMS level (dB) of the sound between two times, after an optional filter; -200 for
// digital silence.
inline std::optional<double> rms_db(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                                    double from, double to, const std::string& filter = {}) {
    std::string graph = "atrim=start=" + std::to_string(from) + ":end=" + std::to_string(to);
    if (!filter.empty()) graph += "," + filter;
    graph += ",astats=metadata=0";
    const auto text = audio_filter_report(ffmpeg, file, graph);
    if (!text) return std::nullopt;
    const std::size_t at = text->rfind("RMS level dB:");
    if (at == std::string::npos) return std::nullopt;
    const std::string value = text->substr(at + 13, text->find('\n', at) - at - 13);
    if (value.find("inf") != std::string::npos) return -200.0;
    return std::strtod(value.c_str(), nullptr);
}

// A test with FFmpeg, skipped where FFmpeg is not installed, and a folder of its own for the clips
// and sounds it makes.
class FfmpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto found = tools::find_tool(platform::ToolKind::Ffmpeg);
        if (!found) GTEST_SKIP() << "FFmpeg is not installed here";
        ffmpeg_ = *found;
    }

    // The path of NAME in the folder, as text.
    std::string in_dir(const std::string& name) const { return (dir_ / name).string(); }
    // Makes the clip NAME in the folder (as make_clip does); its path as text.
    std::string clip(const char* name, const char* size, double seconds, bool with_sound = true) {
        EXPECT_EQ(make_clip(ffmpeg_, dir_ / name, size, seconds, with_sound), "") << name;
        return in_dir(name);
    }
    // Makes the sound file NAME in the folder (as make_sound does); its path as text.
    std::string sound(const char* name, const std::string& source, std::vector<std::string> extra = {}) {
        EXPECT_EQ(make_sound(ffmpeg_, dir_ / name, source, std::move(extra)), "") << name;
        return in_dir(name);
    }

    std::filesystem::path ffmpeg_;
    TempDir dir_;
};

}  // namespace quintavel::testing
