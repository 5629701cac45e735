// The user's configuration: the `Settings` record, its defaults and validation, and the file
// `settings.toml` that holds it (reading, migration of older formats, writing and saving).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quintavel/platform/error.hpp"

namespace quintavel::desktop {

// The format version that this program writes.
inline constexpr std::uint32_t SETTINGS_VERSION = 2;

// Every enumeration below is numbered from 0 in the order given; each value has one text, the
// one the settings file uses (lower case, compared exactly).

// `System` lets the operating system pick; the others name a `UiLanguage` (value n is the
// language n - 1), so their order follows the order of `UiLanguage`.
enum class LanguageChoice : std::uint8_t { System, En, Ru, Tg, Es, De, Fr, It, Pt, Tr, Ja, Zh };
enum class TriggerMode : std::uint8_t { Modifier, DragStart, ScreenEdge, Manual };
enum class ScreenEdge : std::uint8_t { Top, Right, Bottom, Left };
// The Shift, Control, Option and Command keys.
enum class ModifierKey : std::uint8_t { Shift, Ctrl, Alt, Cmd };
enum class OutputLocation : std::uint8_t { NextToSource, Folder };
enum class Theme : std::uint8_t { System, Light, Dark };
enum class OverlayStyle : std::uint8_t { Floating, Solid };

inline constexpr std::array<std::string_view, 12> LANGUAGE_CHOICE_TEXTS = {
    "system", "en", "ru", "tg", "es", "de", "fr", "it", "pt", "tr", "ja", "zh"};
inline constexpr std::array<std::string_view, 4> TRIGGER_MODE_TEXTS = {"modifier", "drag_start",
                                                                       "screen_edge", "manual"};
inline constexpr std::array<std::string_view, 4> SCREEN_EDGE_TEXTS = {"top", "right", "bottom", "left"};
inline constexpr std::array<std::string_view, 4> MODIFIER_KEY_TEXTS = {"shift", "ctrl", "alt", "cmd"};
inline constexpr std::array<std::string_view, 2> OUTPUT_LOCATION_TEXTS = {"next_to_source", "folder"};
inline constexpr std::array<std::string_view, 3> THEME_TEXTS = {"system", "light", "dark"};
inline constexpr std::array<std::string_view, 2> OVERLAY_STYLE_TEXTS = {"floating", "solid"};

std::string_view language_choice_text(LanguageChoice value);
std::string_view trigger_mode_text(TriggerMode value);
std::string_view screen_edge_text(ScreenEdge value);
std::string_view modifier_key_text(ModifierKey value);
std::string_view output_location_text(OutputLocation value);
std::string_view theme_text(Theme value);
std::string_view overlay_style_text(OverlayStyle value);

// The value of an exact text; none for any other text. `parse_overlay_style` also takes "card"
// (the older name of `Solid`).
std::optional<LanguageChoice> parse_language_choice(std::string_view text);
std::optional<TriggerMode> parse_trigger_mode(std::string_view text);
std::optional<ScreenEdge> parse_screen_edge(std::string_view text);
std::optional<ModifierKey> parse_modifier_key(std::string_view text);
std::optional<OutputLocation> parse_output_location(std::string_view text);
std::optional<Theme> parse_theme(std::string_view text);
std::optional<OverlayStyle> parse_overlay_style(std::string_view text);

// How the wheel is called up during a drag (interpreted by the resident app).
struct Trigger {
    TriggerMode mode = TriggerMode::Modifier;
    ScreenEdge edge = ScreenEdge::Left;       // for TriggerMode::ScreenEdge
    std::string hotkey = "Ctrl+Alt+T";        // stored and shown unchanged, never parsed here
    bool pin_to_pointer = true;

    bool operator==(const Trigger&) const = default;
};

// The key that selects each ring of the wheel; the three must differ.
struct Modifiers {
    ModifierKey convert = ModifierKey::Shift;  // ring 0
    ModifierKey tools = ModifierKey::Cmd;      // ring 1
    ModifierKey actions = ModifierKey::Ctrl;   // ring 2

    bool operator==(const Modifiers&) const = default;
};

// Where results are written. A folder set while the location is `NextToSource` is kept but unused.
struct Output {
    OutputLocation location = OutputLocation::NextToSource;
    std::optional<std::filesystem::path> folder;

    bool operator==(const Output&) const = default;
};

// The result folder of an input under these settings: their folder when `location` is `folder`
// and a folder is set, otherwise the input's own folder (see the folder-taking form).
std::filesystem::path output_dir_for(const Output& output, const std::filesystem::path& input);

struct Appearance {
    Theme theme = Theme::System;
    OverlayStyle overlay_style = OverlayStyle::Floating;
    std::string accent = "#FFB400";  // "system" or "#RRGGBB"
    float wheel_scale = 0.85F;       // valid from 0.75 to 1.5
    bool reduce_motion = false;

    bool operator==(const Appearance&) const = default;
};

// The whole user configuration; a plain value, copied freely.
struct Settings {
    std::uint32_t version = SETTINGS_VERSION;
    LanguageChoice language = LanguageChoice::System;
    bool launch_at_login = true;
    Trigger trigger;
    Modifiers modifiers;
    Output output;
    Appearance appearance;
    bool check_updates = true;
    bool auto_install_updates = false;

    bool operator==(const Settings&) const = default;
};

Settings default_settings();
Trigger default_trigger();
Appearance default_appearance();

// Checks the record; the error is InvalidSettings with the message of the first rule that fails.
platform::CoreResult<void> validate_settings(const Settings& settings);

// Reads the text of a settings file. Missing keys take their defaults, except that a missing
// `version` reads as 1 so that the record is migrated on load; unknown keys are skipped. Any
// error (the reader's message, starting "TOML parse error at line L, column C") rejects the
// whole text. Neither migrates nor validates.
std::expected<Settings, std::string> parse_settings(std::string_view text);

// Brings a record of format 0 or 1 up to the current format; later formats are left alone.
void migrate_settings(Settings& settings);

// Reads, migrates and validates the settings file. A file that does not exist gives
// `default_settings()`. Errors: Io (unreadable, or not UTF-8), ParseSettings, InvalidSettings.
// Never writes anything.
platform::CoreResult<Settings> load_settings(const std::filesystem::path& path);

// The exact text of the settings file for the record (not validated). Fails with
// SerializeSettings when a text cannot be written as TOML (an output folder that is not UTF-8).
platform::CoreResult<std::string> settings_to_toml(const Settings& settings);

// The text of a settings error for the log: `core_error_text` without anything taken from the
// file, so a parse error keeps only its position ("could not parse settings: TOML parse error
// at line L, column C"); the other errors hold no file content and are unchanged.
std::string settings_problem_text(const platform::CoreError& error);

// Validates the record, creates the file's folder, removes the temporaries that savers which no
// longer run left beside it, writes the text to a new temporary file of its own beside the file
// (".settings.toml.PID-N-START", START the process's start time, created exclusively, so
// concurrent savers never share one), flushes it to the disk and renames it over the file (a link
// there is replaced, not followed). The first failure stops the save, removes the temporary file, leaves the old file as
// it was and is logged as "settings: cannot save PATH: ERROR".
platform::CoreResult<void> save_settings(const Settings& settings, const std::filesystem::path& path);
// The same at `settings_path()`; without a home folder nothing is written and the error is the
// I/O error "no configuration directory" (not logged).
platform::CoreResult<void> save_settings(const Settings& settings);

}  // namespace quintavel::desktop
