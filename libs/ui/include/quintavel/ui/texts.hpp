// Short texts and pictograms of the windows, the wheel and the status-bar menu: editor names and
// descriptions, the editors' help tips, operation titles, the icons of the embedded icon font, update notices and menu
// labels, each in the interface language.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/desktop/ui_language.hpp"

namespace quintavel::ui {

using desktop::UiLanguage;

struct EditorTexts {
    std::string_view name;
    std::string_view description;  // one sentence ending with a full stop
};

// The name and description of one of the 29 editors ("edit.crop"); none for any other id.
std::optional<EditorTexts> editor_texts(UiLanguage language, std::string_view id);

// The two features an editor's help panel shows with check marks ("edit.crop"); empty for any
// other id.
std::span<const std::string_view> editor_features(UiLanguage language, std::string_view id);
// The two to four steps of an editor's help panel; empty for any other id.
std::span<const std::string_view> editor_steps(UiLanguage language, std::string_view id);

// The short title of an operation row: its own label when it has one, else the title message of
// the Tools and Actions rows (through `mac_key_names`), else "?".
std::string_view op_title(UiLanguage language, std::string_view id, std::optional<std::string_view> label);

// The pictograms of the embedded icon font, drawn as one private-use character of the font.
enum class Icon : std::uint8_t {
    Image, Video, Audio, Document, Table, Slides, Subtitles, Minimize, Scaling, Rotate,
    RotateLeft, Flip, Grayscale, Crop, Eraser, VolumeOff, AudioLines, Speed, Camera, Cut,
    Denoise, Mono, Split, Merge, Link, FolderOpen, Terminal, Copy, FolderInput, Zip,
    Extract, Check, Warning, FlipVertical, Play, Pause, SkipBack, SkipForward, Add, Delete,
    Text, Arrow, Rectangle, Ellipse, Annotate, Highlighter, ZoomIn, Number, Callout, Undo,
    Redo, Person, ScanText, Eye, Headphones, Grip, Pointer, Blur, ImageAdd, Line,
    Photo, Collage, Rows, Columns, Background, Search, Fallback,
};
inline constexpr std::size_t ICON_COUNT = 67;

// The icon named by an operation row ("rotate", "eraser"); `Icon::Fallback` for any other name.
Icon icon_by_name(std::string_view name);
// The icon's private-use code point in the icon font.
char32_t icon_codepoint(Icon icon);
// The icon's character as UTF-8 (three bytes).
std::string_view icon_text(Icon icon);

// The bytes of the embedded icon font.
std::string_view icon_font_bytes();

struct UpdateNotices {
    std::string available;  // a newer version can be installed
    std::string updated;    // the app now runs a new version
    std::string_view button;
};
// The two update notices with the version in place of "{v}", in the language of the setting.
UpdateNotices update_notices(desktop::LanguageChoice language, std::string_view version);

struct MenuLabels {
    std::string_view settings;
    std::string_view quit;
};
// The entries of the status-bar item's menu, in the language of the setting.
MenuLabels menu_labels(desktop::LanguageChoice language);

}  // namespace quintavel::ui
