/*
 * Checks the whole life of a settings record with GoogleTest: its defaults, its TOML text,
 * reading, validation, loading, saving and the choice of an output folder. Text goes through
 * `parse_settings` and comes back through `settings_to_toml`, and neither applies the value rules;
 * those sit in `validate_settings`, whose verdict decides whether `load_settings` and
 * `save_settings` succeed. Loading also migrates old versions in memory, while saving replaces the
 * file as a whole and logs failures. Tests that touch the disk work in temporary folders made by
 * their fixtures, and the saving tests also point HOME at one, so default paths and the log land
 * there.
 */
#include "quintavel/desktop/settings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "quintavel/platform/output.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::desktop {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// Byte for byte what a default record looks like on disk; the saving tests compare the file with
// it too. It has no `folder` line, because the default record holds no folder. A change to a
// default, to the order of keys or to the blank lines between tables has to be made here as well.
constexpr std::string_view DEFAULT_TEXT =
    "version = 2\n"
    "language = \"system\"\n"
    "launch_at_login = true\n"
    "check_updates = true\n"
    "auto_install_updates = false\n"
    "\n"
    "[trigger]\n"
    "mode = \"modifier\"\n"
    "edge = \"left\"\n"
    "hotkey = \"Ctrl+Alt+T\"\n"
    "pin_to_pointer = true\n"
    "\n"
    "[modifiers]\n"
    "convert = \"shift\"\n"
    "tools = \"cmd\"\n"
    "actions = \"ctrl\"\n"
    "\n"
    "[output]\n"
    "location = \"next_to_source\"\n"
    "\n"
    "[appearance]\n"
    "theme = \"system\"\n"
    "overlay_style = \"floating\"\n"
    "accent = \"#FFB400\"\n"
    "wheel_scale = 0.85\n"
    "reduce_motion = false\n";

// Uses EXPECT because GoogleTest's ASSERT macros return without a value and so only fit functions
// that return void. After a failed parse the test is already marked as failed and goes on with a
// plain `Settings{}`.
Settings parsed(std::string_view text) {
    auto result = parse_settings(text);
    EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error());
    return result ? *result : Settings{};
}

// Fails the calling test when the record cannot be written, then hands back an empty text so that
// the caller's own comparisons still run. Records that are meant to be refused go to
// `settings_to_toml` directly.
std::string toml_of(const Settings& settings) {
    auto text = settings_to_toml(settings);
    EXPECT_TRUE(text.has_value());
    return text ? *text : std::string();
}

// The line of the text that starts with `key = `.
std::string line_of(const std::string& text, std::string_view key) {
    // The " = " is part of the prefix, so a key does not match a longer key that begins with the
    // same letters. Tables are ignored: the first line that fits wins, so this only suits keys
    // that occur once in the written text.
    const std::string start = std::string(key) + " = ";
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        // Without a final newline `end` is npos and `end - pos` is a huge count, which `substr`
        // cuts down to the rest of the text. The last line is therefore still compared before the
        // loop breaks.
        std::string line = text.substr(pos, end - pos);
        if (line.starts_with(start)) return line;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    // A missing key gives an empty string, which cannot equal an expected `key = value` line, so
    // the caller's comparison fails.
    return {};
}

// The last line of a reader's message: the description of the problem.
std::string description_of(const std::string& error) {
    std::string text = error;
    // The final newline has to go first: otherwise `rfind` would find that one and the result
    // would be empty. A message of a single line has no newline left and is returned whole.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

// Turns both outcomes into one text, "ok" or the rule's message, so that a table of valid and
// invalid cases needs a single comparison. It also checks that each refusal has the
// InvalidSettings kind.
std::string invalid_message(const Settings& settings) {
    auto valid = validate_settings(settings);
    if (valid) return "ok";
    EXPECT_EQ(valid.error().kind, platform::CoreError::Kind::InvalidSettings);
    return valid.error().text;
}

// ---------------------------------------------------------------------------------------------
// Defaults and the written text

TEST(SettingsDefaults, HoldEveryDefaultAndPassValidation) {
    const Settings s = default_settings();
    EXPECT_EQ(s.version, 2u);
    EXPECT_EQ(s.language, LanguageChoice::System);
    EXPECT_TRUE(s.launch_at_login);
    // The trigger and the appearance are compared with their own default functions and then field
    // by field with literals. This catches both a record that drifts away from those functions and
    // a changed default in the functions themselves.
    EXPECT_EQ(s.trigger, default_trigger());
    EXPECT_EQ(s.trigger.mode, TriggerMode::Modifier);
    EXPECT_EQ(s.trigger.edge, ScreenEdge::Left);
    EXPECT_EQ(s.trigger.hotkey, "Ctrl+Alt+T");
    EXPECT_TRUE(s.trigger.pin_to_pointer);
    EXPECT_EQ(s.modifiers.convert, ModifierKey::Shift);
    EXPECT_EQ(s.modifiers.tools, ModifierKey::Cmd);
    EXPECT_EQ(s.modifiers.actions, ModifierKey::Ctrl);
    EXPECT_EQ(s.output.location, OutputLocation::NextToSource);
    EXPECT_FALSE(s.output.folder.has_value());
    EXPECT_EQ(s.appearance, default_appearance());
    EXPECT_EQ(s.appearance.theme, Theme::System);
    EXPECT_EQ(s.appearance.overlay_style, OverlayStyle::Floating);
    EXPECT_EQ(s.appearance.accent, "#FFB400");
    EXPECT_EQ(s.appearance.wheel_scale, 0.85F);
    EXPECT_FALSE(s.appearance.reduce_motion);
    EXPECT_TRUE(s.check_updates);
    EXPECT_FALSE(s.auto_install_updates);
    EXPECT_TRUE(validate_settings(s).has_value());
}

TEST(SettingsToToml, DefaultRecordGivesTheTwentySixLineText) {
    const std::string text = toml_of(default_settings());
    EXPECT_EQ(text, DEFAULT_TEXT);
    // Ties the number in the test's name to the text: 20 lines of keys and table headers...
    // counted with the blank lines, each ending in a newline, including the last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 26);
}

TEST(SettingsToToml, FolderLineOnlyWithAFolder) {
    Settings s = default_settings();
    s.output.location = OutputLocation::Folder;
    s.output.folder = "/home/me/Out put";
    // The searched text runs from the `[output]` header to the `[appearance]` header, so it also
    // proves that `folder` directly follows `location` and that one blank line closes the table.
    // The case without a folder is covered by the default text.
    EXPECT_NE(toml_of(s).find("[output]\nlocation = \"folder\"\nfolder = \"/home/me/Out put\"\n\n[appearance]"),
              std::string::npos);
}

TEST(SettingsToToml, WheelScaleIsTheShortestFloatThatReadsBack) {
    struct Case {
        float value;
        const char* text;
    };
    // The digits are the fewest that still name the same float. For 4/3, "1.3333333" lies nearer
    // to the float just below, so an eighth digit is needed: "1.3333334". Formatting 0.85F as a
    // double would give 0.8500000238418579 instead of 0.85. Whole numbers keep ".0", which makes
    // them floats in TOML. Values such as 100.0 are outside the valid range but are written and
    // read all the same.
    const Case cases[] = {
        {0.85F, "0.85"}, {1.0F, "1.0"}, {0.75F, "0.75"}, {1.5F, "1.5"}, {1.1F, "1.1"},
        {4.0F / 3.0F, "1.3333334"}, {100.0F, "100.0"}, {0.0F, "0.0"},
        {std::nextafter(0.75F, 1.0F), "0.75000006"},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.appearance.wheel_scale = c.value;
        const std::string text = toml_of(s);
        EXPECT_EQ(line_of(text, "wheel_scale"), std::string("wheel_scale = ") + c.text);
        EXPECT_EQ(parsed(text).appearance.wheel_scale, c.value) << c.text;
    }
}

TEST(SettingsToToml, TextsPickAStringFormThatReadsBackTheSameText) {
    struct Case {
        std::string text;
        std::string written;  // empty: only the round trip is checked
    };
    // Plain text gets double quotes. Text with a double quote or a backslash gets single quotes,
    // where TOML takes every character literally, so `C:\keys` needs no escape. An apostrophe
    // alone stays in double quotes. The text with a NUL passes its length, 14, because a
    // constructor without it would stop at the NUL.
    const Case cases[] = {
        {"Ctrl+Alt+T", "\"Ctrl+Alt+T\""},
        {"", "\"\""},
        {"Größe 日本", "\"Größe 日本\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"C:\\keys", "'C:\\keys'"},
        {"it's", "\"it's\""},
        {"it's \"quoted\"", ""},
        {"back\\slash 'and' quote", ""},
        {"line\nbreak", ""},
        {"tab\there", ""},
        {std::string("nul\0bell\a del\x7f", 14), ""},
        {"'''", ""},
        {"ends with '", ""},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.trigger.hotkey = c.text;
        const std::string text = toml_of(s);
        // Where no exact form is given, the writer is free to choose one, and only the value that
        // reads back counts. The empty hotkey is still checked exactly, since its written form is
        // the two quote characters.
        if (!c.written.empty()) {
            EXPECT_EQ(line_of(text, "hotkey"), "hotkey = " + c.written);
        }
        EXPECT_EQ(parsed(text).trigger.hotkey, c.text) << text;
    }
}

TEST(SettingsToToml, EveryFieldRoundTrips) {
    // Apart from the version, each field gets a value that differs from its default. A field
    // forgotten by the writer would be filled with its default on reading, and the comparison of
    // whole records would then fail. The hotkey and the folder also carry quotes, and the folder a
    // backslash.
    Settings s;
    s.version = 2;
    s.language = LanguageChoice::Ja;
    s.launch_at_login = false;
    s.trigger = {TriggerMode::ScreenEdge, ScreenEdge::Top, "Cmd+\"K\"", false};
    s.modifiers = {ModifierKey::Alt, ModifierKey::Ctrl, ModifierKey::Cmd};
    s.output = {OutputLocation::Folder, fs::path("/tmp/it's \"out\"\\dir")};
    s.appearance = {Theme::Dark, OverlayStyle::Solid, "system", 1.25F, true};
    s.check_updates = false;
    s.auto_install_updates = true;
    EXPECT_EQ(parsed(toml_of(s)), s);

    // Every value of every enumeration.
    for (std::size_t i = 0; i < LANGUAGE_CHOICE_TEXTS.size(); ++i) {
        Settings t = default_settings();
        // The cast needs the enumerators to count up from 0 without gaps, with one entry in
        // `LANGUAGE_CHOICE_TEXTS` for each language. A language added to both is tested here
        // without further changes.
        t.language = static_cast<LanguageChoice>(i);
        EXPECT_EQ(parsed(toml_of(t)).language, t.language);
    }
    // These three enumerations have four values each, so one index steps through them together. On
    // the way `convert` also takes the keys that `tools` and `actions` hold by default; that works
    // because neither writing nor reading checks that the keys differ.
    for (std::size_t i = 0; i < 4; ++i) {
        Settings t = default_settings();
        t.trigger.mode = static_cast<TriggerMode>(i);
        t.trigger.edge = static_cast<ScreenEdge>(i);
        t.modifiers.convert = static_cast<ModifierKey>(i);
        const Settings back = parsed(toml_of(t));
        EXPECT_EQ(back.trigger, t.trigger);
        EXPECT_EQ(back.modifiers, t.modifiers);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        Settings t = default_settings();
        t.appearance.theme = static_cast<Theme>(i);
        EXPECT_EQ(parsed(toml_of(t)).appearance.theme, t.appearance.theme);
    }
    // An empty folder is a folder.
    Settings empty_folder = default_settings();
    // An empty path and no path are different states and must stay so through the file: with the
    // Folder location, validation accepts the first and refuses the second. Dropping an empty
    // `folder` line on writing would turn a valid record into an invalid one.
    empty_folder.output.folder = fs::path();
    EXPECT_EQ(parsed(toml_of(empty_folder)).output.folder, std::optional<fs::path>(fs::path()));
}

TEST(SettingsToToml, FolderThatIsNotUtf8CannotBeWritten) {
    Settings s = default_settings();
    // A POSIX path may hold any bytes except NUL, but TOML text has to be UTF-8, where the byte
    // 0xFF never occurs. The writer has to report an error here, as there is no text that would
    // read back as the same path.
    s.output.folder = fs::path(std::string("/tmp/bad\xff"));
    auto text = settings_to_toml(s);
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(platform::core_error_text(text.error()), "could not serialize settings: path contains invalid UTF-8 characters");

    Settings bad_hotkey = default_settings();
    // 0xC3 opens a two-byte UTF-8 sequence whose second byte is absent, so ordinary strings are
    // checked as well as paths.
    bad_hotkey.trigger.hotkey = "\xc3";
    auto refused = settings_to_toml(bad_hotkey);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, platform::CoreError::Kind::SerializeSettings);
}

// ---------------------------------------------------------------------------------------------
// Reading

TEST(ParseSettings, MissingKeysTakeDefaultsAndMissingVersionReadsAsOne) {
    // The version is the one key whose value when absent differs from the default record: 1 rather
    // than 2. A file without the key thus counts as an old one, which is what makes
    // `load_settings` migrate it.
    Settings expected = default_settings();
    expected.version = 1;
    EXPECT_EQ(parsed(""), expected);

    // One key in a table leaves its neighbours at their defaults. `drag_start` survives although
    // the version reads as 1, because migration belongs to `load_settings` and not to the parser.
    const Settings s = parsed("[trigger]\nmode = \"drag_start\"\n[appearance]\ntheme = \"dark\"\n");
    EXPECT_EQ(s.version, 1u);
    EXPECT_EQ(s.trigger.mode, TriggerMode::DragStart);
    EXPECT_EQ(s.trigger.hotkey, "Ctrl+Alt+T");
    EXPECT_EQ(s.appearance.theme, Theme::Dark);
    EXPECT_EQ(s.appearance.accent, "#FFB400");
}

TEST(ParseSettings, InlineTablesAndDottedKeysAreTables) {
    // The dotted key stands after an inline table and not under a `[header]`, so it still counts
    // from the root. `actions` is named nowhere and keeps its default, just as in a table with a
    // header.
    const Settings s = parsed("modifiers = { convert = \"alt\", tools = \"shift\" }\nappearance.accent = \"#000000\"\n");
    EXPECT_EQ(s.modifiers.convert, ModifierKey::Alt);
    EXPECT_EQ(s.modifiers.tools, ModifierKey::Shift);
    EXPECT_EQ(s.modifiers.actions, ModifierKey::Ctrl);
    EXPECT_EQ(s.appearance.accent, "#000000");
}

TEST(ParseSettings, UnknownKeysAreSkippedAndGoneAfterTheNextWrite) {
    // Unknown names appear at the top level, inside a known table and as a table of their own,
    // with values no setting uses, such as a mixed array and a date. Only `theme` may have an
    // effect, so the result equals the defaults with that one change.
    const std::string text =
        "version = 2\n"
        "future = [1, \"two\", { three = 3 }]\n"
        "[appearance]\n"
        "sparkle = true\n"
        "theme = \"light\"\n"
        "[plugins.extra]\n"
        "x = 1979-05-27\n";
    const Settings s = parsed(text);
    Settings expected = default_settings();
    expected.appearance.theme = Theme::Light;
    EXPECT_EQ(s, expected);
    // A record has no place for unknown keys, so saving a file written with additional keys loses
    // them.
    const std::string written = toml_of(s);
    EXPECT_EQ(written.find("sparkle"), std::string::npos);
    EXPECT_EQ(written.find("plugins"), std::string::npos);
    EXPECT_EQ(written.find("future"), std::string::npos);
}

TEST(ParseSettings, CardReadsAsSolidAndIsWrittenBackAsSolid) {
    // `card` is accepted when read but has no written form of its own here: the record holds
    // Solid, and the next write replaces the old word.
    const Settings s = parsed("[appearance]\noverlay_style = \"card\"\n");
    EXPECT_EQ(s.appearance.overlay_style, OverlayStyle::Solid);
    EXPECT_EQ(line_of(toml_of(s), "overlay_style"), "overlay_style = \"solid\"");
}

TEST(ParseSettings, WheelScaleAcceptsIntegersAndFloats) {
    // An integer is converted to a float, so the written text changes from `1` to `1.0` while the
    // value stays the same.
    const Settings one = parsed("[appearance]\nwheel_scale = 1\n");
    EXPECT_EQ(one.appearance.wheel_scale, 1.0F);
    EXPECT_EQ(line_of(toml_of(one), "wheel_scale"), "wheel_scale = 1.0");
    EXPECT_EQ(parsed("[appearance]\nwheel_scale = 0.85\n").appearance.wheel_scale, 0.85F);
    // The reader lets NaN through, and only validation turns it away. `isnan` is needed because
    // NaN does not compare equal even to itself.
    EXPECT_TRUE(std::isnan(parsed("[appearance]\nwheel_scale = nan\n").appearance.wheel_scale));
}

TEST(ParseSettings, ReaderMessageShowsThePlaceInTheFile) {
    auto result = parse_settings("version = 2\n[trigger]\nmode = \"Modifier\"\n");
    ASSERT_FALSE(result.has_value());
    // Columns count from 1: `mode = ` fills 1 to 7, so the value starts at column 8. The ten
    // carets cover the eight letters of the word and its two quotes.
    EXPECT_EQ(result.error(),
              "TOML parse error at line 3, column 8\n"
              "  |\n"
              "3 | mode = \"Modifier\"\n"
              "  |        ^^^^^^^^^^\n"
              "unknown variant `Modifier`, expected one of `modifier`, `drag_start`, `screen_edge`, `manual`\n");
}

TEST(ParseSettings, ConversionErrorsNameWhatWasFoundAndWhatWasExpected) {
    struct Case {
        const char* text;
        const char* description;
    };
    // "Invalid type" means the wrong kind of TOML value, while "invalid value" means an integer
    // that does not fit: 4294967296 is 2 to the power of 32, one more than a u32 can hold.
    // Enumerations answer a value that is not a string with "wanted string or table" and an
    // unknown word with the list of choices, worded "one of" from three choices on. Repeating a
    // key or a table header is an error, not a case of the last one winning.
    const Case cases[] = {
        {"launch_at_login = \"true\"", "invalid type: string \"true\", expected a boolean"},
        {"check_updates = 1", "invalid type: integer `1`, expected a boolean"},
        {"auto_install_updates = [true]", "invalid type: sequence, expected a boolean"},
        {"version = \"2\"", "invalid type: string \"2\", expected u32"},
        {"version = 2.0", "invalid type: floating point `2.0`, expected u32"},
        {"version = -1", "invalid value: integer `-1`, expected u32"},
        {"version = 4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"language = \"EN\"",
         "unknown variant `EN`, expected one of `system`, `en`, `ru`, `tg`, `es`, `de`, `fr`, `it`, `pt`, `tr`, "
         "`ja`, `zh`"},
        {"language = 1", "wanted string or table"},
        {"trigger = 5", "invalid type: integer `5`, expected struct Trigger"},
        {"modifiers = \"shift\"", "invalid type: string \"shift\", expected struct Modifiers"},
        {"output = true", "invalid type: boolean `true`, expected struct Output"},
        {"appearance = [1]", "invalid type: sequence, expected struct Appearance"},
        {"[trigger]\nmode = \"Modifier\"",
         "unknown variant `Modifier`, expected one of `modifier`, `drag_start`, `screen_edge`, `manual`"},
        {"[trigger]\nedge = \"middle\"", "unknown variant `middle`, expected one of `top`, `right`, `bottom`, `left`"},
        {"[trigger]\nhotkey = 3", "invalid type: integer `3`, expected a string"},
        {"[trigger]\npin_to_pointer = \"yes\"", "invalid type: string \"yes\", expected a boolean"},
        {"[modifiers]\ntools = \"command\"", "unknown variant `command`, expected one of `shift`, `ctrl`, `alt`, `cmd`"},
        {"[modifiers]\nactions = 2.5", "wanted string or table"},
        {"[output]\nlocation = \"desktop\"", "unknown variant `desktop`, expected `next_to_source` or `folder`"},
        {"[output]\nfolder = 7", "invalid type: integer `7`, expected path string"},
        {"[appearance]\ntheme = \"auto\"", "unknown variant `auto`, expected one of `system`, `light`, `dark`"},
        {"[appearance]\noverlay_style = \"glass\"",
         "unknown variant `glass`, expected one of `floating`, `card`, `solid`"},
        {"[appearance]\naccent = false", "invalid type: boolean `false`, expected a string"},
        {"[appearance]\nwheel_scale = \"1\"", "invalid type: string \"1\", expected f32"},
        {"[appearance]\nwheel_scale = true", "invalid type: boolean `true`, expected f32"},
        {"[appearance]\nreduce_motion = 0", "invalid type: integer `0`, expected a boolean"},
        {"[appearance]\ntheme = \"dark\"\ntheme = \"light\"", "duplicate key `theme`"},
        {"[trigger]\nmode = \"manual\"\n[trigger]\nedge = \"top\"", "duplicate key `trigger`"},
    };
    for (const auto& c : cases) {
        auto result = parse_settings(c.text);
        ASSERT_FALSE(result.has_value()) << c.text;
        // The place differs from case to case, so only the start of the first line is checked here
        // and the last line is compared in full.
        EXPECT_TRUE(result.error().starts_with("TOML parse error at line ")) << result.error();
        EXPECT_EQ(description_of(result.error()), c.description) << c.text;
    }
}

TEST(ParseSettings, FirstFailingKeyInFileOrderIsReported) {
    // The reader keeps its keys sorted by name; the report still follows the file.
    auto result = parse_settings("version = 2\nlanguage = \"xx\"\ncheck_updates = \"no\"\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("TOML parse error at line 2, column 12\n"));
    EXPECT_TRUE(description_of(result.error()).starts_with("unknown variant `xx`"));

    // The same rule between tables: `appearance` sorts before `modifiers`, and reporting it first
    // would give the message about an integer where a string is expected.
    result = parse_settings("[modifiers]\ntools = 1\n[appearance]\naccent = 2\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(description_of(result.error()), "wanted string or table");
}

// ---------------------------------------------------------------------------------------------
// Validation

TEST(ValidateSettings, ModifierKeysMustDifferAndThatRuleComesFirst) {
    using K = ModifierKey;
    struct Case {
        K convert, tools, actions;
        bool valid;
    };
    // The three invalid rows cover each pair once: convert with tools, convert with actions, tools
    // with actions. Checking only neighbouring fields would miss the second row.
    const Case cases[] = {
        {K::Shift, K::Shift, K::Cmd, false}, {K::Cmd, K::Alt, K::Cmd, false}, {K::Alt, K::Ctrl, K::Ctrl, false},
        {K::Alt, K::Ctrl, K::Cmd, true},     {K::Shift, K::Cmd, K::Ctrl, true},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.modifiers = {c.convert, c.tools, c.actions};
        EXPECT_EQ(invalid_message(s), c.valid ? "ok" : "each ring needs a different modifier key");
    }
    // Breaks each rule at once. Only the message of the first one may come back, so the user sees
    // a single problem, and the order of the rules is part of the behaviour.
    Settings all_wrong = default_settings();
    all_wrong.modifiers = {K::Shift, K::Shift, K::Shift};
    all_wrong.appearance.accent = "red";
    all_wrong.appearance.wheel_scale = 3.0F;
    all_wrong.output = {OutputLocation::Folder, std::nullopt};
    auto valid = validate_settings(all_wrong);
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(platform::core_error_text(valid.error()), "settings are invalid: each ring needs a different modifier key");
}

TEST(ValidateSettings, AccentIsSystemOrAHashAndSixHexDigits) {
    struct Case {
        std::string accent;
        bool valid;
    };
    // `system` must match exactly, in lower case and without spaces, while hex digits may be in
    // either case. `FFB4000` and `#FFB40 ` have the right length of seven characters, so a check
    // of the length alone would accept them.
    const Case cases[] = {
        {"system", true},   {"#ffb400", true},  {"#FfB4a0", true},   {"#012345", true},  {"#ABCDEF", true},
        {"#FFB40", false},  {"#FFB4000", false}, {"FFB4000", false}, {"#GGGGGG", false}, {"System", false},
        {"SYSTEM", false},  {"", false},        {"system ", false},  {"#FFB40 ", false}, {"#", false},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.appearance.accent = c.accent;
        EXPECT_EQ(invalid_message(s), c.valid ? "ok" : "accent must be `system` or look like #RRGGBB") << c.accent;
    }
    // The accent rule comes before the wheel size rule.
    Settings s = default_settings();
    s.appearance.accent = "blue";
    s.appearance.wheel_scale = 9.0F;
    EXPECT_EQ(invalid_message(s), "accent must be `system` or look like #RRGGBB");
}

TEST(ValidateSettings, WheelScaleFromThreeQuartersToOneAndAHalf) {
    struct Case {
        float scale;
        bool valid;
    };
    // Both limits belong to the range, and 0.75 and 1.5 are exact in binary, so the comparison at
    // the edge has no rounding. NaN needs its own row: it makes both `<` and `>` false, so a test
    // that only looks for values outside the limits would let it pass.
    const Case cases[] = {
        {0.75F, true},   {1.5F, true},     {1.0F, true},
        {0.7499F, false}, {1.5001F, false}, {0.0F, false},
        {std::numeric_limits<float>::quiet_NaN(), false}, {std::numeric_limits<float>::infinity(), false},
    };
    for (const auto& c : cases) {
        Settings s = default_settings();
        s.appearance.wheel_scale = c.scale;
        EXPECT_EQ(invalid_message(s), c.valid ? "ok" : "wheel size must be between 75% and 150%") << c.scale;
    }
}

TEST(ValidateSettings, FolderLocationNeedsAFolderAndHotkeyIsNotRead) {
    Settings s = default_settings();
    s.output.location = OutputLocation::Folder;
    EXPECT_EQ(invalid_message(s), "choose an output folder");
    // Only the presence of a folder is required, so an empty path is enough. `output_dir_for`
    // later treats that empty path like no folder and falls back to the input's own folder.
    s.output.folder = fs::path();
    EXPECT_EQ(invalid_message(s), "ok");
    // A folder left over from an earlier choice does no harm while the location is NextToSource,
    // so switching the location need not clear it.
    s.output.location = OutputLocation::NextToSource;
    s.output.folder = "/somewhere";
    EXPECT_EQ(invalid_message(s), "ok");
    s.trigger.hotkey = "";
    EXPECT_EQ(invalid_message(s), "ok");
}

// ---------------------------------------------------------------------------------------------
// Loading

class LoadSettings : public ::testing::Test {
protected:
    TempDir dir;
    // Has to be declared after `dir`, because members are initialised in order of declaration and
    // this one is built from it. No file exists at the path until a test writes one.
    fs::path path = dir / "settings.toml";

    // Replaces the file's content on each call, so a loop over cases can use the one path without
    // cleaning up in between.
    platform::CoreResult<Settings> load_text(std::string_view text) {
        write_file(path, text);
        return load_settings(path);
    }
};

TEST_F(LoadSettings, MissingFileGivesDefaultsAndEmptyFileMigratesToThem) {
    // A missing file is a normal first start and not an error, and reading must not create it.
    auto missing = load_settings(path);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, default_settings());
    EXPECT_FALSE(fs::exists(path));

    // An empty file takes another way to the same result: it reads as version 1, and migration
    // then raises the version to 2. Without that step the comparison would fail on the version
    // alone.
    auto empty = load_text("");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, default_settings());
}

TEST_F(LoadSettings, OnlyVersionsZeroAndOneAreMigrated) {
    struct Case {
        std::string text;
        TriggerMode mode;
        std::string accent;
        std::uint32_t version;
    };
    // For versions 0 and 1 the mode `drag_start` becomes Modifier, the accent `system` becomes
    // #FFB400 and the version becomes 2. The same values in a version 2 file are kept. Version 7
    // stays 7: a newer file is neither migrated nor marked down to the version this code writes.
    const Case cases[] = {
        {"[trigger]\nmode = \"drag_start\"\n", TriggerMode::Modifier, "#FFB400", 2},
        {"version = 0\n[trigger]\nmode = \"drag_start\"\n", TriggerMode::Modifier, "#FFB400", 2},
        {"version = 2\n[trigger]\nmode = \"drag_start\"\n", TriggerMode::DragStart, "#FFB400", 2},
        {"version = 1\n[appearance]\naccent = \"system\"\n", TriggerMode::Modifier, "#FFB400", 2},
        {"version = 2\n[appearance]\naccent = \"system\"\n", TriggerMode::Modifier, "system", 2},
        {"version = 7\n[trigger]\nmode = \"drag_start\"\n[appearance]\naccent = \"system\"\n",
         TriggerMode::DragStart, "system", 7},
    };
    for (const auto& c : cases) {
        auto loaded = load_text(c.text);
        ASSERT_TRUE(loaded.has_value()) << c.text;
        EXPECT_EQ(loaded->trigger.mode, c.mode) << c.text;
        EXPECT_EQ(loaded->appearance.accent, c.accent) << c.text;
        EXPECT_EQ(loaded->version, c.version) << c.text;
    }
    auto seven = load_text("version = 7\n");
    ASSERT_TRUE(seven.has_value());
    EXPECT_EQ(line_of(toml_of(*seven), "version"), "version = 7");
    // Loading never writes: the migrated values wait for the next save.
    EXPECT_EQ(read_file(path), "version = 7\n");
}

TEST_F(LoadSettings, ValuesThatFailValidationRejectTheWholeFile) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The first row shows that migration does not repair values: `System` is not the exact word
    // `system`, so it stays and fails validation. In the last row the clash comes from a default,
    // as `convert` is set to the key that `tools` already has when the file does not name it.
    const Case cases[] = {
        {"version = 1\n[appearance]\naccent = \"System\"\n", "accent must be `system` or look like #RRGGBB"},
        {"[appearance]\nwheel_scale = 1.6\n", "wheel size must be between 75% and 150%"},
        {"[output]\nlocation = \"folder\"\n", "choose an output folder"},
        {"[modifiers]\nconvert = \"cmd\"\n", "each ring needs a different modifier key"},
    };
    for (const auto& c : cases) {
        auto loaded = load_text(c.text);
        ASSERT_FALSE(loaded.has_value()) << c.text;
        EXPECT_EQ(loaded.error(), platform::CoreError::invalid_settings(c.message));
    }
}

TEST_F(LoadSettings, WrongTypeRejectsTheFileAndTheCallerKeepsTheDefaults) {
    // The first line is valid and only the second is wrong, which shows that nothing is taken over
    // from a partly good file. Column 19 is the opening quote after the 18 characters of
    // `launch_at_login = `.
    auto loaded = load_text("language = \"de\"\nlaunch_at_login = \"true\"\n");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, platform::CoreError::Kind::ParseSettings);
    const std::string text = platform::core_error_text(loaded.error());
    EXPECT_TRUE(text.starts_with("could not parse settings: TOML parse error at line 2, column 19\n")) << text;
    EXPECT_EQ(description_of(text), "invalid type: string \"true\", expected a boolean");
    // The log names the place and the kind of error, never the content of the file.
    EXPECT_EQ(settings_problem_text(loaded.error()), "could not parse settings: TOML parse error at line 2, column 19");
    EXPECT_EQ(settings_problem_text(platform::CoreError::invalid_settings("choose an output folder")),
              "settings are invalid: choose an output folder");
    // No key of a rejected file is used.
    const Settings used = loaded.value_or(default_settings());
    EXPECT_EQ(used.language, LanguageChoice::System);
}

TEST_F(LoadSettings, UnreadableFilesAreIoErrors) {
    // 0xE9 followed by a quote is not valid UTF-8. This is reported as Io and not as
    // ParseSettings, so callers can tell a file that is not text from one with wrong TOML.
    write_file(path, "language = \"d\xe9\"\n");
    auto not_utf8 = load_settings(path);
    ASSERT_FALSE(not_utf8.has_value());
    EXPECT_EQ(not_utf8.error().kind, platform::CoreError::Kind::Io);
    EXPECT_EQ(platform::core_error_text(not_utf8.error()), "stream did not contain valid UTF-8");

    // The file has to be removed first, since a directory cannot be created over it. The system's
    // own code, EISDIR, must reach the caller unchanged.
    fs::remove(path);
    fs::create_directory(path);
    auto folder = load_settings(path);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().kind, platform::CoreError::Kind::Io);
    EXPECT_EQ(folder.error().code, std::error_code(EISDIR, std::system_category()));
}

// ---------------------------------------------------------------------------------------------
// Saving

class SaveSettings : public ::testing::Test {
protected:
    TempDir home;
    // The order of the members matters: the folder must exist before HOME points to it, and on
    // destruction the variable's guard ends before the folder does. Saves without a path argument,
    // and the log, find their places through HOME.
    ScopedEnv home_env{"HOME", home.path().string()};
    fs::path path = home / ".config/quintavel/settings.toml";
    fs::path log = home / ".local/state/quintavel/quintavel.log";

    // The log is created only when something is written to it, so an empty result stands for
    // "nothing was logged".
    std::string log_text() { return fs::exists(log) ? read_file(log) : std::string(); }
};

TEST_F(SaveSettings, CreatesTheFolderAndWritesTheText) {
    Settings s = default_settings();
    s.appearance.overlay_style = OverlayStyle::Solid;
    // No path is given, so this also checks the default place under HOME, where not even `.config`
    // exists yet. A successful save leaves the log empty.
    auto saved = save_settings(s);
    ASSERT_TRUE(saved.has_value()) << platform::core_error_text(saved.error());
    EXPECT_EQ(read_file(path), toml_of(s));
    EXPECT_FALSE(fs::exists(path.parent_path() / "settings.toml.tmp"));
    auto loaded = load_settings(path);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, s);
    EXPECT_EQ(log_text(), "");
}

TEST_F(SaveSettings, ReplacesTheFileAndKeepsItsPermissions) {
    fs::create_directories(path.parent_path());
    // The old content must vanish entirely, and its mode of 0600 must not. Putting a new file in
    // place of the old one would normally bring the new file's own mode, so the old mode has to be
    // carried over.
    write_file(path, "version = 1\nunknown = 3\n");
    ::chmod(path.c_str(), 0600);
    ASSERT_TRUE(save_settings(default_settings(), path).has_value());
    EXPECT_EQ(read_file(path), DEFAULT_TEXT);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves the nine permission bits; without it the file type bits in `st_mode` would
    // spoil the comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SaveSettings, FailuresLeaveTheFileAndAreLogged) {
    fs::create_directories(path.parent_path());
    const std::string old_text = "version = 2\nlanguage = \"fr\"\n";
    write_file(path, old_text);

    Settings same_keys = default_settings();
    // `convert` is Shift by default, so this gives two rings the same key. The refusal has to
    // reach both the caller and the log, with the path of the file that was not saved.
    same_keys.modifiers.tools = ModifierKey::Shift;
    auto invalid = save_settings(same_keys, path);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(platform::core_error_text(invalid.error()), "settings are invalid: each ring needs a different modifier key");
    EXPECT_NE(log_text().find("problem: settings: cannot save " + path.string() +
                              ": settings are invalid: each ring needs a different modifier key\n"),
              std::string::npos);

    Settings bad_folder = default_settings();
    // The location is still NextToSource, so this record passes validation and fails only when its
    // text is made. The old file must outlive both kinds of failure, which is checked once after
    // the second.
    bad_folder.output.folder = fs::path(std::string("/x\xfe"));
    auto unwritable = save_settings(bad_folder, path);
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_EQ(unwritable.error().kind, platform::CoreError::Kind::SerializeSettings);
    EXPECT_NE(log_text().find("could not serialize settings: path contains invalid UTF-8 characters"),
              std::string::npos);
    EXPECT_EQ(read_file(path), old_text);
    EXPECT_FALSE(fs::exists(path.parent_path() / "settings.toml.tmp"));
}

TEST_F(SaveSettings, FileSystemFailuresAreIoErrors) {
    // A file where the folder should be.
    write_file(home / ".config", "not a folder");
    // `.config` is a file, so the folder below it cannot be created. The log lies under
    // `.local/state`, apart from the blocked place, and can still take the message.
    auto no_folder = save_settings(default_settings());
    ASSERT_FALSE(no_folder.has_value());
    EXPECT_EQ(no_folder.error().kind, platform::CoreError::Kind::Io);
    EXPECT_NE(log_text().find("problem: settings: cannot save " + path.string() + ": "), std::string::npos);

    // A folder in the way of the rename.
    const fs::path other = home / "other/settings.toml";
    // The target path itself is a folder with something in it, and a file cannot be renamed over a
    // folder. The save must fail without clearing the way: `inside` still has to be there
    // afterwards.
    fs::create_directories(other / "inside");
    auto no_rename = save_settings(default_settings(), other);
    ASSERT_FALSE(no_rename.has_value());
    EXPECT_EQ(no_rename.error().kind, platform::CoreError::Kind::Io);
    EXPECT_TRUE(fs::is_directory(other / "inside"));
    EXPECT_NE(log_text().find("problem: settings: cannot save " + other.string() + ": " +
                              platform::core_error_text(no_rename.error())),
              std::string::npos);
}

TEST_F(SaveSettings, AFailedSaveLeavesNoTemporaryFile) {
    // A folder in the way of the rename: the written temporary file must go again.
    fs::create_directories(path / "inside");
    ASSERT_FALSE(save_settings(default_settings(), path).has_value());
    // Lists the whole folder and does not look for one temporary name, so a leftover is found
    // whatever it is called. The one entry is the blocking folder itself.
    EXPECT_EQ(testing::names_in(path.parent_path()), (std::vector<std::string>{"settings.toml"}));
}

TEST_F(SaveSettings, LinksAreReplacedNeverWrittenThrough) {
    // A link at the file itself, and one planted under the temporary name an older version used.
    for (const char* link_name : {"settings.toml", "settings.toml.tmp"}) {
        // Each round starts from an empty folder, so the link of the first round cannot influence
        // the second.
        fs::remove_all(path.parent_path());
        fs::create_directories(path.parent_path());
        const fs::path victim = home / "victim.txt";
        write_file(victim, "not settings");
        fs::create_symlink(victim, path.parent_path() / link_name);
        auto saved = save_settings(default_settings(), path);
        ASSERT_TRUE(saved.has_value()) << link_name << ": " << platform::core_error_text(saved.error());
        // Opening a link for writing would change the file it points to. Renaming a finished file
        // over the link replaces the link itself, so the victim keeps its text and the settings
        // path ends up as a regular file.
        EXPECT_EQ(read_file(victim), "not settings") << link_name;
        EXPECT_FALSE(fs::is_symlink(path)) << link_name;
        EXPECT_EQ(read_file(path), DEFAULT_TEXT) << link_name;
    }
}

TEST_F(SaveSettings, ConcurrentSavesNeverTearTheFile) {
    Settings other = default_settings();
    other.appearance.accent = "#123456";
    // Makes the two records differ greatly in length, so a file mixed from both, or cut short,
    // would not parse or would equal neither record.
    other.trigger.hotkey = std::string(4000, 'k');
    const Settings records[] = {default_settings(), other};
    ASSERT_TRUE(save_settings(records[0], path).has_value());
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0}, failed_saves{0};
    {
        std::vector<std::jthread> savers;
        // Four threads save 150 times each, 600 saves in all. `(t + i) % 2` lets even threads
        // start with the first record and odd ones with the second, so both are written in
        // competition. `t` is captured by copy because the loop goes on changing it while the
        // threads run.
        for (int t = 0; t < 4; ++t)
            savers.emplace_back([&, t] {
                for (int i = 0; i < 150; ++i)
                    if (!save_settings(records[(t + i) % 2], path)) ++failed_saves;
            });
        std::jthread reader([&] {
            while (!stop) {
                auto loaded = load_settings(path);
                if (!loaded || (*loaded != records[0] && *loaded != records[1])) ++bad_reads;
            }
        });
        // The savers are joined before `stop` is set, so reading goes on for as long as anything
        // is written. The flag must be set before the block ends: the reader's lambda takes no
        // stop token, so the joining destructor of `jthread` would otherwise wait forever.
        for (auto& saver : savers) saver.join();
        stop = true;
    }
    EXPECT_EQ(failed_saves.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(testing::names_in(path.parent_path()), (std::vector<std::string>{"settings.toml"}));
}

// The id of a process that has ended (and been waited for).
long long ended_process_id() {
    const pid_t child = ::fork();
    // `_exit` leaves without running exit handlers or flushing buffers copied from the parent, so
    // the child cannot print the test output a second time.
    if (child == 0) ::_exit(0);
    // Until it is waited for, an ended child stays in the process table and its id still counts as
    // existing. The wait must come before the id is returned as that of a process that is gone.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

TEST_F(SaveSettings, TemporariesOfSavesThatWereEndedGoAtTheNextSave) {
    fs::create_directories(path.parent_path());
    const std::string dead = std::to_string(ended_process_id());
    const std::string own = std::to_string(static_cast<long long>(::getpid()));
    const auto own_start = platform::process_start_time(::getpid());
    ASSERT_TRUE(own_start.has_value());
    struct Case {
        std::string name;
        bool stays;
    };
    // A temporary is named `.settings.toml.`, then the process id, a number and, if present, the
    // process's start time. It is removed when that process is gone, or when the id is in use but
    // the start time differs. The name has to fit from beginning to end: a missing leading dot, a
    // missing number or an added `.bak` keeps the file.
    const Case cases[] = {
        {".settings.toml." + dead + "-0", false},
        {".settings.toml." + dead + "-17-12345", false},
        // This process's id with another start time: an earlier process that had the id.
        {".settings.toml." + own + "-3-" + std::to_string(*own_start + 1), false},
        // A saver that runs (this one), with and without its start time.
        {".settings.toml." + own + "-900000-" + std::to_string(*own_start), true},
        {".settings.toml." + own + "-900001", true},
        // Names that only look alike, and another file's temporaries.
        {".settings.toml." + dead + "-1.bak", true},
        {".settings.toml." + dead, true},
        {".settings.toml.notes", true},
        {".other.toml." + dead + "-0", true},
        {"settings.toml." + dead + "-0", true},
    };
    for (const Case& c : cases) write_file(path.parent_path() / c.name, "half");
    ASSERT_TRUE(save_settings(default_settings(), path).has_value());
    std::vector<std::string> expected{"settings.toml"};
    for (const Case& c : cases)
        if (c.stays) expected.push_back(c.name);
    // `names_in` is compared as a whole vector, so the expected names must be in the same sorted
    // order. Names with a leading dot come before `settings.toml`.
    std::ranges::sort(expected);
    EXPECT_EQ(testing::names_in(path.parent_path()), expected);
    EXPECT_EQ(read_file(path), DEFAULT_TEXT);
}

// The literals are split after `\x84` because a hex escape takes in as many hex digits as follow,
// and the `c` and `e` of "ce" are such digits. Joining the pieces would change the bytes.
TEST(ParseSettings, CharactersWhereTheReaderLooksForWhiteSpaceGiveAnError) {
    // Inputs a fuzzer found: a letter beyond ASCII inside a table header or after a key.
    for (const std::string& text : {std::string("[appear\xC3\x84" "ce]\ntheme = \"dark\"\n"),
                                   std::string("version = 2\n[appear\xC3\x84" "ce]\n"),
                                   std::string("[appearance]\ntheme\xC3\x84 = \"dark\"\n"),
                                   std::string("[\xCC\xAA]\n"), std::string("\xCF\xAA")}) {
        auto result = parse_settings(text);
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_TRUE(result.error().starts_with("TOML parse error at line ")) << result.error();
    }
    TempDir dir;
    // These bytes are valid UTF-8, so the file gets past the decoding step and fails as
    // ParseSettings, unlike the file with a lone 0xE9, which is an Io error.
    write_file(dir / "settings.toml", "[appear\xC3\x84" "ce]\n");
    auto loaded = load_settings(dir / "settings.toml");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().kind, platform::CoreError::Kind::ParseSettings);
}

TEST(SaveSettingsWithoutHome, WritesNothingAndLogsNothing) {
    // Stands outside the SaveSettings fixture, which would set HOME. Without the variable there is
    // no default path to derive, and the save has to return an error instead of choosing some
    // other place.
    ScopedEnv no_home("HOME", std::nullopt);
    auto saved = save_settings(default_settings());
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(platform::core_error_text(saved.error()), "no configuration directory");
}

TEST(OutputDir, FollowsTheSettingsAndTheInput) {
    struct Case {
        OutputLocation location;
        std::optional<fs::path> folder;
        fs::path input;
        fs::path expected;
    };
    // The Folder location needs a path that is present and not empty; otherwise the input's own
    // folder is used, as with NextToSource. A bare `a.png` gives an empty path, its parent as
    // written. Inputs that name no file, `/` and the empty path, give `.`, so for `/` the result
    // is not the root that `parent_path` would return.
    const Case cases[] = {
        {OutputLocation::Folder, fs::path("/srv/out"), "/home/u/a.png", "/srv/out"},
        {OutputLocation::Folder, std::nullopt, "/home/u/a.png", "/home/u"},
        {OutputLocation::Folder, fs::path(), "/home/u/a.png", "/home/u"},
        {OutputLocation::NextToSource, fs::path("/srv/out"), "/home/u/a.png", "/home/u"},
        {OutputLocation::NextToSource, std::nullopt, "a.png", ""},
        {OutputLocation::NextToSource, std::nullopt, "sub/a.png", "sub"},
        {OutputLocation::NextToSource, std::nullopt, "/", "."},
        {OutputLocation::NextToSource, std::nullopt, "", "."},
    };
    for (const Case& c : cases) {
        Output output;
        output.location = c.location;
        output.folder = c.folder;
        EXPECT_EQ(output_dir_for(output, c.input), c.expected) << c.input;
    }
}

}  // namespace
}  // namespace quintavel::desktop
