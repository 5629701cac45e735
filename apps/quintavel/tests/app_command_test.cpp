/*
 * Pins down how the command line turns into an `AppCommand`: which first words choose a command,
 * which input is refused with which message, and how the overlay's options and files are read. The
 * tests go through `parse`, which supplies the program name, and the overlay ones add
 * `overlay_of`, which unwraps the options. Results are compared as whole values where possible, so
 * an unexpected extra field also fails.
 */
#include "app_command.hpp"

#include <gtest/gtest.h>

namespace quintavel::app {
namespace {

std::expected<AppCommand, std::string> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/quintavel");
    return parse_app_command(std::move(args));
}

// On an error or another command this records a failure and returns default options, so the
// caller's comparison can still run without reading a missing value.
OverlayOptions overlay_of(std::vector<std::string> args) {
    auto command = parse(std::move(args));
    EXPECT_TRUE(command && std::holds_alternative<Overlay>(*command));
    return command && std::holds_alternative<Overlay>(*command) ? std::get<Overlay>(*command).options : OverlayOptions{};
}

// The first word decides, and case matters: `Settings` is a file for the overlay. Extra words are
// dropped, except after `edit`, where all that follows the tool name is kept untouched, even
// `--at`. The parentheses around `OpenEditor{...}` keep the macro from splitting its arguments at
// the commas inside the braces.
TEST(AppCommand, CommandWords) {
    EXPECT_EQ(parse({}), AppCommand{Daemon{}});
    EXPECT_EQ(parse({"daemon", "whatever", "--foo"}), AppCommand{Daemon{}});
    EXPECT_EQ(parse({"settings", "x"}), AppCommand{OpenSettings{}});
    EXPECT_EQ(parse({"uninstall"}), AppCommand{Uninstall{}});
    EXPECT_EQ(parse({"-h", "--foo"}), AppCommand{Help{}});
    EXPECT_EQ(parse({"--help"}), AppCommand{Help{}});
    EXPECT_EQ(parse({"-V"}), AppCommand{Version{}});
    EXPECT_EQ(parse({"--version", "x"}), AppCommand{Version{}});
    EXPECT_EQ(parse({"edit", "crop", "a.png", "--at"}), AppCommand{(OpenEditor{"crop", {"a.png", "--at"}})});
    EXPECT_EQ(parse({"edit", "crop"}), AppCommand{(OpenEditor{"crop", {}})});
    EXPECT_EQ(parse({"ai-apps", "connect", "more"}), AppCommand{AiApps{"connect"}});
    EXPECT_EQ(parse({"Settings"}), AppCommand{Overlay{OverlayOptions{.files = {"Settings"}}}});
}

TEST(AppCommand, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The big numbers sit one past the limit: 18446744073709551616 is 2^64, and 2147483648 is one
    // more than a signed 32-bit integer holds. In `--at 1 --` the last word is taken as the second
    // number, so the complaint is about integers and not about an unknown option.
    const Case cases[] = {
        {{"edit"}, "edit needs a tool name"},
        {{"ai-apps"}, "ai-apps needs connect, skills or remove"},
        {{"--ring"}, "--ring needs a number"},
        {{"overlay", "--ring", "-1"}, "--ring needs a number"},
        {{"overlay", "--ring", "+"}, "--ring needs a number"},
        {{"overlay", "--ring", "18446744073709551616"}, "--ring needs a number"},
        {{"--at", "10"}, "--at needs two integers"},
        {{"--at", "10", "x"}, "--at needs two integers"},
        {{"--at", "2147483648", "0"}, "--at needs two integers"},
        {{"--at", "1", "--"}, "--at needs two integers"},
        {{"--foo"}, "unknown option `--foo`"},
        {{"overlay", "--"}, "unknown option `--`"},
        {{"a.png", "--standby", "--bar"}, "unknown option `--bar`"},
    };
    for (const auto& c : cases) {
        auto command = parse(c.args);
        // Must stop here on success, because `error()` may only be read when there is no value.
        ASSERT_FALSE(command) << c.message;
        EXPECT_EQ(command.error(), c.message);
    }
}

TEST(AppCommand, OverlayArguments) {
    EXPECT_EQ(overlay_of({"-psn_0_1234", "a.pdf"}).files, (std::vector<std::string>{"a.pdf"}));
    EXPECT_EQ(overlay_of({"a.png", "b.png"}), overlay_of({"overlay", "a.png", "b.png"}));
    EXPECT_EQ(overlay_of({"--at", "10", "20"}), overlay_of({"overlay", "--at", "10", "20"}));
    EXPECT_EQ(overlay_of({"--at", "-5", "+7"}).at, (std::pair<std::int32_t, std::int32_t>{-5, 7}));
    // Both ends of the 32-bit range are accepted. The minimum is written as a subtraction because
    // 2147483648 does not fit in an `int` literal.
    EXPECT_EQ(overlay_of({"--at", "-2147483648", "2147483647"}).at,
              (std::pair<std::int32_t, std::int32_t>{-2147483647 - 1, 2147483647}));
    EXPECT_EQ(overlay_of({"overlay", "--ring", "+2"}).ring, 2U);
    EXPECT_EQ(overlay_of({"overlay", "--ring", "7"}).ring, 7U);
    // A repeated option overrides the earlier one, and 0 is a valid ring.
    EXPECT_EQ(overlay_of({"overlay", "--ring", "1", "--ring", "0"}).ring, 0U);
    // `-h` means help only as the first word; after a file it is one more file.
    EXPECT_EQ(overlay_of({"a.png", "-h"}).files, (std::vector<std::string>{"a.png", "-h"}));
    // Unknown words with a single dash, a lone dash and an empty word all count as files; only
    // unknown words with two dashes are refused.
    EXPECT_EQ(overlay_of({"overlay", "-x", "-", ""}).files, (std::vector<std::string>{"-x", "-", ""}));
    const auto flags = overlay_of({"overlay", "--standby", "--selection", "-psn", "-psn_", "-psn_9"});
    EXPECT_TRUE(flags.standby);
    EXPECT_TRUE(flags.selection);
    EXPECT_EQ(flags.files, (std::vector<std::string>{"-psn"}));  // shorter than five bytes: a file
}

TEST(AppCommand, UsageTextHasNineteenLines) {
    EXPECT_EQ(std::count(USAGE.begin(), USAGE.end(), '\n'), 19);
    EXPECT_TRUE(USAGE.starts_with("Quintavel \u2014 zero-click offline file converter\n\nUSAGE:\n"));
    EXPECT_TRUE(USAGE.ends_with("    -V, --version   Show the version\n"));
}

}  // namespace
}  // namespace quintavel::app
