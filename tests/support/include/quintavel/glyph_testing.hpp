// Checks that the windows draw the characters of a text rather than the sign of a missing glyph: a
// font configuration like the system's without the faces that have the characters (the window
// then draws them as it draws a character no font has), and the pixels where two snapshots differ.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/process.hpp"

namespace quintavel::testing {

// Writes DIR/fonts.conf: the system's font configuration with every face that has any of the
// characters rejected, as `fc-list` finds them. The error names what went wrong; an empty
// `rejected` means no installed face has the characters.
struct FontConfigWithout {
    std::filesystem::path file;
    std::set<std::string> rejected;
};
inline std::expected<FontConfigWithout, std::string> font_config_without(const std::filesystem::path& dir,
                                                                        std::u32string_view characters) {
    const auto fc_list = desktop::find_program("fc-list");
    if (!fc_list) return std::unexpected("fc-list is not installed");
    FontConfigWithout made;
    for (const char32_t c : characters) {
        char pattern[32];
        std::snprintf(pattern, sizeof pattern, ":charset=%x", static_cast<unsigned>(c));
        auto listed = platform::run_to_end(platform::Command{*fc_list, {pattern, "-f", "%{file}\\n"}, platform::Stdio::Null,
                                                     platform::Stdio::Piped, platform::Stdio::Piped});
        if (!listed || !listed->status.success()) return std::unexpected(std::string("fc-list failed for ") + pattern);
        std::istringstream lines(listed->stdout_bytes);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) made.rejected.insert(line);
    }
    std::filesystem::create_directories(dir);
    made.file = dir / "fonts.conf";
    std::ofstream out(made.file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n  <selectfont>\n    <rejectfont>\n";
    for (const std::string& file : made.rejected) out << "      <glob>" << file << "</glob>\n";
    out << "    </rejectfont>\n  </selectfont>\n</fontconfig>\n";
    if (!out.flush()) return std::unexpected("cannot write " + made.file.string());
    return made;
}

// Where two RGBA pictures of the same size differ by more than `tolerance` in a channel, in the
// rows from `first_row` up to `end_row`: how many pixels and the rectangle around them (empty when
// none).
struct PixelDifference {
    std::size_t count = 0;
    std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;  // right and bottom past the last
    std::uint32_t width() const { return count == 0 ? 0 : right - left; }
    std::uint32_t height() const { return count == 0 ? 0 : bottom - top; }
};
inline PixelDifference pixel_difference(std::uint32_t width, std::span<const std::uint8_t> a,
                                        std::span<const std::uint8_t> b, int tolerance = 48,
                                        std::uint32_t first_row = 0, std::uint32_t end_row = UINT32_MAX) {
    PixelDifference found;
    const std::size_t pixels = std::min(a.size(), b.size()) / 4;
    for (std::size_t i = 0; i < pixels; ++i) {
        bool differs = false;
        for (std::size_t channel = 0; channel < 4; ++channel)
            differs = differs || std::abs(int(a[i * 4 + channel]) - int(b[i * 4 + channel])) > tolerance;
        if (!differs) continue;
        const auto x = static_cast<std::uint32_t>(i % width);
        const auto y = static_cast<std::uint32_t>(i / width);
        if (y < first_row || y >= end_row) continue;
        ++found.count;
        found.left = std::min(found.left, x);
        found.top = std::min(found.top, y);
        found.right = std::max(found.right, x + 1);
        found.bottom = std::max(found.bottom, y + 1);
    }
    return found;
}

// Checks three snapshots of one window (RGBA pictures with `width`, `height` and `samples`):
// `drawn` shows a name, `marks` the name written in question marks, `bare` the name without a
// font for its characters. The name's band, where `drawn` differs from `marks`, is one line of
// text, and in that band `drawn` differs from `bare` too: the characters are drawn, not the signs
// of missing glyphs.
template <typename Picture>
void expect_name_drawn(const Picture& drawn, const Picture& marks, const Picture& bare) {
    ASSERT_GT(drawn.width, 0U);
    for (const Picture* reference : {&marks, &bare}) {
        ASSERT_EQ(reference->width, drawn.width);
        ASSERT_EQ(reference->height, drawn.height);
    }
    const auto from_marks = pixel_difference(drawn.width, drawn.samples, marks.samples);
    EXPECT_GT(from_marks.count, 40U);
    EXPECT_LE(from_marks.height(), 40U) << "one line of text";
    const auto from_bare =
        pixel_difference(drawn.width, drawn.samples, bare.samples, 48, from_marks.top, from_marks.bottom);
    EXPECT_GT(from_bare.count, 40U);
}

}  // namespace quintavel::testing
