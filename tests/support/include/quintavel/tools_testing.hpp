// Other programs in tests: finding them on PATH, running them, whether one still runs, and samples
// they make (Ghostscript PDFs, ImageMagick pictures).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::testing {

// The absolute path of an executable file NAME in one of PATH's absolute folders; none when no
// folder has it.
// A path for Ghostscript's -o: every "%" doubled.
inline std::string escape_percent(const std::filesystem::path& path) {
    std::string out;
    for (char c : path.native()) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

inline std::optional<std::filesystem::path> program_on_path(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::filesystem::path folder(std::string(rest.substr(0, colon)));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty() || !folder.is_absolute()) continue;
        const std::filesystem::path candidate = folder / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Runs the program to its end as the product runs its tools; what it wrote and how it ended (an
// empty output, failing the test, when it cannot start).
inline platform::ProcessOutput run_program(const std::filesystem::path& program, std::vector<std::string> args) {
    auto ran = platform::run_to_end(platform::tool_command(program, std::move(args)));
    EXPECT_TRUE(ran.has_value()) << program;
    return ran ? *ran : platform::ProcessOutput{};
}

// Runs the program to its end; its standard output. The test fails when the program does not
// succeed.
inline std::string program_output(const std::filesystem::path& program, std::vector<std::string> args) {
    auto ran = platform::run_to_end(platform::tool_command(program, std::move(args)));
    EXPECT_TRUE(ran.has_value()) << program;
    if (!ran) return {};
    EXPECT_TRUE(ran->status.success()) << program << ": " << ran->stderr_bytes;
    return ran->stdout_bytes;
}

// True while some process has the text in its command line.
inline bool process_mentions(const std::string& text) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos) return true;
    }
    return false;
}

// Makes the PDF `target` with Ghostscript from a PostScript program given as text; `options` go
// before the output (such as "-sPAPERSIZE=letter", "-dFIXEDMEDIA"). Empty on success, else what
// went wrong.
inline std::string make_pdf(const std::filesystem::path& gs, const std::filesystem::path& target,
                            const std::string& postscript, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-o", escape_percent(target), "-c", postscript});
    auto made = platform::run_to_end(platform::tool_command(gs, std::move(args)));
    if (!made) return "cannot start Ghostscript";
    return made->status.success() ? std::string() : "Ghostscript failed: " + made->stderr_bytes;
}

// A PDF of `pages` small (2 inch) pages that show their numbers, 1 to `pages`, made by
// Ghostscript. Empty on success, else what went wrong.
inline std::string make_numbered_pdf(const std::filesystem::path& gs, const std::filesystem::path& target,
                                     int pages) {
    return make_pdf(gs, target,
                    "<< /PageSize [144 144] >> setpagedevice /Helvetica findfont 24 scalefont setfont 1 1 " +
                        std::to_string(pages) + " { 20 60 moveto 3 string cvs show showpage } for");
}

// ImageMagick's own program (not a wrapper earlier in PATH).
inline const std::filesystem::path IMAGEMAGICK = "/usr/bin/convert-im6.q16";

// Runs ImageMagick with the arguments; true when it succeeded.
inline bool magick(std::vector<std::string> args) {
    platform::Command command;
    command.program = IMAGEMAGICK;
    command.search_path = false;
    command.args = std::move(args);
    command.stdin_mode = platform::Stdio::Null;
    command.stdout_mode = platform::Stdio::Null;
    command.stderr_mode = platform::Stdio::Piped;
    auto out = platform::run_to_end(command);
    return out && out->status.success();
}

}  // namespace quintavel::testing
