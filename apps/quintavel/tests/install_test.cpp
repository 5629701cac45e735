// What `cmake --install` puts on the desktop: the launcher's desktop entry, checked by the
// desktop's own validator, and the logo as icons of the hicolor theme at their sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/testing.hpp"

namespace {

namespace fs = std::filesystem;
using quintavel::testing::read_file;

// Width and height of a PNG file from its header; 0 x 0 when it is not one.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& file) {
    const std::string bytes = read_file(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    auto number = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    return {number(16), number(20)};
}

std::string line_of(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 2;
    return text.substr(start, text.find('\n', start) - start);
}

TEST(Install, PutsAValidDesktopEntryAndTheIconsInPlace) {
    quintavel::testing::TempDir prefix;
    const auto cmake = quintavel::desktop::find_program("cmake");
    ASSERT_TRUE(cmake.has_value());
    ASSERT_EQ(quintavel::testing::spawn_status(cmake->string(), {"--install", QUINTAVEL_BUILD_DIR, "--component", "desktop",
                                                                 "--prefix", prefix.path().string()}),
              0);
    const fs::path entry = prefix / "share/applications/quintavel.desktop";
    ASSERT_TRUE(fs::is_regular_file(entry));
    const auto validate = quintavel::desktop::find_program("desktop-file-validate");
    if (validate) {
        const fs::path report = prefix / "validate.txt";
        EXPECT_EQ(quintavel::testing::spawn_status(validate->string(), {entry.string()}, {}, report), 0)
            << read_file(report);
        EXPECT_EQ(read_file(report), "");  // not even a hint
    }
    const std::string text = read_file(entry);
    EXPECT_EQ(line_of(text, "Type"), "Application");
    EXPECT_TRUE(line_of(text, "Exec").ends_with("/quintavel %F")) << line_of(text, "Exec");
    // "Open With" offers it for the kinds the wheel takes.
    const std::string mime = ";" + line_of(text, "MimeType");
    for (const char* kind : {"image/png", "image/jpeg", "video/mp4", "audio/mpeg", "application/pdf", "text/csv",
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                             "application/x-subrip", "application/zip"})
        EXPECT_NE(mime.find(";" + std::string(kind) + ";"), std::string::npos) << kind;
    // The login item's entry has the same name and icon.
    const std::string autostart = quintavel::desktop::autostart_entry_text("/usr/bin/quintavel");
    EXPECT_EQ(line_of(autostart, "Name"), line_of(text, "Name"));
    EXPECT_EQ(line_of(autostart, "Icon"), line_of(text, "Icon"));
    for (const std::uint32_t side : {16u, 24u, 32u, 48u, 64u, 128u, 256u}) {
        const fs::path icon = prefix / "share/icons/hicolor" / (std::to_string(side) + "x" + std::to_string(side)) /
                              "apps" / (line_of(text, "Icon") + ".png");
        EXPECT_EQ(png_size(icon), std::make_pair(side, side)) << icon;
    }
}

}  // namespace
