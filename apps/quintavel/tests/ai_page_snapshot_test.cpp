// The AI apps page of the real program under a virtual display (Xvfb): snapshots of its states in
// English and German, light and dark. Set QUINTAVEL_AI_PAGE_SHOTS to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "quintavel/codec/codec.hpp"
#include "quintavel/desktop/desktop.hpp"
#include "quintavel/testing.hpp"
#include "quintavel/xvfb_testing.hpp"

#ifdef QUINTAVEL_APP_BINARY

namespace quintavel::app {
namespace {

namespace fs = std::filesystem;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

// Builds the config text that names `cli` as the command, under the top-level key the caller
// picks. The path is pasted in without escaping, so it must hold no quote or backslash, or the
// JSON breaks.
std::string our_entry(const fs::path& cli, std::string_view servers_key) {
    return "{\n  \"" + std::string(servers_key) + "\": {\n    \"quintavel\": {\n      \"command\": \"" + cli.string() +
           "\",\n      \"args\": [\n        \"mcp\"\n      ]\n    }\n  }\n}\n";
}

// Starts the program once for each mix of state, language and theme, 4 x 2 x 2 = 16 runs, and
// checks that each one exits cleanly and leaves a readable picture of the right size.
TEST(AiPageUnderXvfb, SnapshotsOfTheStates) {
    const auto xvfb_run = desktop::find_program("xvfb-run");
    if (!xvfb_run) GTEST_SKIP() << "xvfb-run is not installed";
    TempDir dir;
    const fs::path cli = fs::canonical(quintavel::testing::stand_in(dir / "bin" / "quintavel-cli", "exit 0\n"));
    const char* old_path = std::getenv("PATH");
    ScopedEnv path("PATH", (dir / "bin").string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", (dir / "run").string());
    // A value from the developer's session would point config lookups away from the `.config`
    // folder that each case fills below.
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv claude("CLAUDE_CONFIG_DIR", std::nullopt);
    ScopedEnv codex("CODEX_HOME", std::nullopt);
    ScopedEnv copilot("COPILOT_HOME", std::nullopt);
    ScopedEnv software("LIBGL_ALWAYS_SOFTWARE", "1");
    ScopedEnv page("QUINTAVEL_SNAPSHOT_PAGE", "8");
    ScopedEnv width("QUINTAVEL_SNAPSHOT_WIDTH", std::nullopt);
    fs::create_directories(dir / "run");
    const char* keep = std::getenv("QUINTAVEL_AI_PAGE_SHOTS");

    struct Case {
        std::string name;
        std::optional<std::string> state;
        bool connected;
    };
    const Case cases[] = {{"first-run", "first-run", false},
                          {"by-hand", "by-hand", false},
                          {"connected", std::nullopt, true},
                          {"connected-bottom", "bottom", true}};
    for (const auto& c : cases) {
        for (const std::string language : {"en", "de"}) {
            for (const std::string theme : {"light", "dark"}) {
                const std::string label = c.name + "-" + language + "-" + theme;
                // Each combination gets its own home, so no run sees settings left by another. For
                // example, `connected-bottom`, `de` and `dark` give
                // `home-connected-bottom-de-dark` and `ai-connected-bottom-de-dark.png`.
                const fs::path home = dir / ("home-" + label);
                fs::create_directories(home / ".config" / "quintavel");
                write_file(home / ".config" / "quintavel" / "settings.toml",
                           "language = \"" + language + "\"\n");
                if (c.connected) {
                    // Cursor is on this computer and connected; Zed only has our prepared entry.
                    fs::create_directories(home / ".cursor");
                    write_file(home / ".cursor" / "argv.json", "{}\n");
                    // The two apps keep the same entry under different keys: `mcpServers` here,
                    // `context_servers` for Zed.
                    write_file(home / ".cursor" / "mcp.json", our_entry(cli, "mcpServers"));
                    fs::create_directories(home / ".config" / "zed");
                    write_file(home / ".config" / "zed" / "settings.json", our_entry(cli, "context_servers"));
                }
                // These overrides must stay in scope until the run returns, since the program
                // reads them from its environment.
                ScopedEnv home_value("HOME", home.string());
                const fs::path shot = (keep != nullptr ? fs::path(keep) : dir.path()) / ("ai-" + label + ".png");
                ScopedEnv snapshot("QUINTAVEL_SNAPSHOT", shot.string());
                ScopedEnv state("QUINTAVEL_SNAPSHOT_STATE", c.state);
                ScopedEnv theme_value("QUINTAVEL_SNAPSHOT_THEME", theme);
                auto ran = quintavel::testing::run_under_xvfb(*xvfb_run, QUINTAVEL_APP_BINARY, {"settings"},
                                                              platform::Stdio::Null, {}, std::chrono::seconds(60));
                // A failed assertion ends the whole test, as `ran` is dereferenced next; the
                // expectations let the other combinations go on.
                ASSERT_TRUE(ran) << ran.error().message() << " " << label;
                EXPECT_TRUE(ran->status.success()) << label << ": " << ran->stderr_bytes;
                auto decoded = codec::decode_picture(shot);
                ASSERT_TRUE(decoded) << label << ": " << codec::codec_error_text(decoded.error());
                // Only the size is compared, so a change in colours or wording passes here and has
                // to be spotted in the kept pictures.
                EXPECT_EQ(decoded->picture.width, 800U) << label;
                EXPECT_EQ(decoded->picture.height, 640U) << label;
            }
        }
    }
}

}  // namespace
}  // namespace quintavel::app

#endif
