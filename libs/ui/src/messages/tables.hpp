#pragma once
// The static text tables of the windows: one table of messages, one of editor names and one of
// the editors' help tips per UI language (help_tips/), in the language order of UiLanguage (en,
// ru, tg, es, de, fr, it, pt, tr, ja, zh).

#include <array>
#include <cstddef>
#include <string_view>

namespace quintavel::ui::detail {

inline constexpr std::size_t MESSAGE_COUNT = 540;
using MessageTable = std::array<std::string_view, MESSAGE_COUNT>;

struct EditorTextRow {
    std::string_view name;
    std::string_view description;
};

// The editor ids, in the row order of every EditorTextTable.
inline constexpr std::array<std::string_view, 29> EDITOR_IDS = {
    "edit.compress",
    "edit.metadata",
    "edit.crop",
    "edit.photo",
    "edit.annotate",
    "edit.redact",
    "edit.background",
    "edit.collage",
    "edit.resize",
    "edit.trim_video",
    "edit.crop_video",
    "edit.speed",
    "edit.split",
    "edit.frames",
    "edit.redact_video",
    "edit.join",
    "edit.resize_video",
    "edit.mute",
    "edit.subtitles",
    "edit.normalize",
    "edit.trim_audio",
    "edit.bleep",
    "edit.channels",
    "edit.visualizer",
    "edit.fade",
    "edit.bitrate",
    "edit.organize_pdf",
    "edit.merge_pdf",
    "edit.redact_pdf",
};
using EditorTextTable = std::array<EditorTextRow, EDITOR_IDS.size()>;

// An editor's help panel: two features and two to four steps (the rest empty).
struct HelpTipsRow {
    std::string_view id;
    std::array<std::string_view, 2> features;
    std::array<std::string_view, 4> steps;
};
using HelpTipsTable = std::array<HelpTipsRow, EDITOR_IDS.size()>;

extern const MessageTable MESSAGES_EN;
extern const EditorTextTable EDITOR_TEXTS_EN;
extern const HelpTipsTable HELP_TIPS_EN;
extern const MessageTable MESSAGES_RU;
extern const EditorTextTable EDITOR_TEXTS_RU;
extern const HelpTipsTable HELP_TIPS_RU;
extern const MessageTable MESSAGES_TG;
extern const EditorTextTable EDITOR_TEXTS_TG;
extern const HelpTipsTable HELP_TIPS_TG;
extern const MessageTable MESSAGES_ES;
extern const EditorTextTable EDITOR_TEXTS_ES;
extern const HelpTipsTable HELP_TIPS_ES;
extern const MessageTable MESSAGES_DE;
extern const EditorTextTable EDITOR_TEXTS_DE;
extern const HelpTipsTable HELP_TIPS_DE;
extern const MessageTable MESSAGES_FR;
extern const EditorTextTable EDITOR_TEXTS_FR;
extern const HelpTipsTable HELP_TIPS_FR;
extern const MessageTable MESSAGES_IT;
extern const EditorTextTable EDITOR_TEXTS_IT;
extern const HelpTipsTable HELP_TIPS_IT;
extern const MessageTable MESSAGES_PT;
extern const EditorTextTable EDITOR_TEXTS_PT;
extern const HelpTipsTable HELP_TIPS_PT;
extern const MessageTable MESSAGES_TR;
extern const EditorTextTable EDITOR_TEXTS_TR;
extern const HelpTipsTable HELP_TIPS_TR;
extern const MessageTable MESSAGES_JA;
extern const EditorTextTable EDITOR_TEXTS_JA;
extern const HelpTipsTable HELP_TIPS_JA;
extern const MessageTable MESSAGES_ZH;
extern const EditorTextTable EDITOR_TEXTS_ZH;
extern const HelpTipsTable HELP_TIPS_ZH;

}  // namespace quintavel::ui::detail
