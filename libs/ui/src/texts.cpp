/*
 * Supplies texts and icons to the rest of the UI from constant tables and looks them up by
 * language, operation id, name or icon number. A language passes through language_index, which
 * turns it into a row number shared by the per-language tables here, so those tables must keep one
 * common order. Operation ids and icon names are found by linear search, and a miss ends in an
 * empty optional, a question mark or a fallback icon. Update notices are the one text built at run
 * time, by putting the version into a template.
 */
#include "quintavel/ui/texts.hpp"

#include <array>

#include "messages/tables.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::ui {

namespace {

// Rows are picked by language_index, so the order must follow the UiLanguage values. A missing
// entry would still compile and leave a null pointer, which editor_texts dereferences without a
// check.
constexpr std::array<const detail::EditorTextTable*, desktop::UI_LANGUAGE_COUNT> EDITOR_TABLES = {
    &detail::EDITOR_TEXTS_EN, &detail::EDITOR_TEXTS_RU, &detail::EDITOR_TEXTS_TG, &detail::EDITOR_TEXTS_ES,
    &detail::EDITOR_TEXTS_DE, &detail::EDITOR_TEXTS_FR, &detail::EDITOR_TEXTS_IT, &detail::EDITOR_TEXTS_PT,
    &detail::EDITOR_TEXTS_TR, &detail::EDITOR_TEXTS_JA, &detail::EDITOR_TEXTS_ZH,
};

// Links an operation id to its catalogue message. Different ids may share one message, as
// edit.crop and edit.crop_video do, but an id repeated in the table would be reached only at its
// first row.
struct TitleRow {
    std::string_view id;
    MessageId message;
};

// The title messages of the Tools and Actions rows (the Convert rows carry labels).
constexpr TitleRow TITLES[] = {
    {"tool.rotate_cw", MessageId::RotateRight},     {"edit.normalize", MessageId::Normalize},
    {"act.copy_path", MessageId::CopyPath},         {"act.reveal", MessageId::ShowFile},
    {"act.terminal", MessageId::Terminal},          {"act.copy_to", MessageId::CopyTo},
    {"act.move_to", MessageId::MoveTo},             {"tool.pdf_grayscale", MessageId::Grayscale},
    {"tool.denoise", MessageId::ReduceNoise},       {"tool.split_pdf", MessageId::SplitPages},
    {"edit.merge_pdf", MessageId::Merge},           {"act.zip", MessageId::Zip},
    {"act.extract", MessageId::Extract},            {"edit.crop", MessageId::Crop},
    {"edit.crop_video", MessageId::Crop},           {"edit.redact", MessageId::Redact},
    {"edit.redact_pdf", MessageId::Redact},         {"edit.redact_video", MessageId::Redact},
    {"edit.annotate", MessageId::Annotate},         {"edit.background", MessageId::Background},
    {"edit.collage", MessageId::Collage},           {"edit.photo", MessageId::EditPhoto},
    {"edit.trim_video", MessageId::Trim},           {"edit.trim_audio", MessageId::Trim},
    {"edit.speed", MessageId::Speed},               {"edit.split", MessageId::Split},
    {"edit.frames", MessageId::Frames},             {"edit.join", MessageId::Join},
    {"edit.resize", MessageId::Resize},             {"edit.resize_video", MessageId::Resize},
    {"edit.mute", MessageId::RemoveSound},          {"edit.subtitles", MessageId::Subtitles},
    {"edit.fade", MessageId::Fade},                 {"edit.bitrate", MessageId::Bitrate},
    {"edit.bleep", MessageId::BleepOnWheel},        {"edit.channels", MessageId::Channels},
    {"edit.visualizer", MessageId::Visualizer},     {"edit.organize_pdf", MessageId::Organize},
    {"edit.compress", MessageId::CompressOnWheel},  {"edit.metadata", MessageId::MetadataOnWheel},
};

// The glyph is stored twice, as a number and as UTF-8, so that icon_text can return a view of a
// literal without encoding anything. Change both together.
struct IconRow {
    char32_t codepoint;
    std::string_view name;  // the name operation rows use, empty for icons only the windows draw
    std::string_view utf8;
};

// A row's position is its Icon value: icon_by_name casts the index to Icon, and the two getters
// cast back. Inserting or moving a row therefore needs the same change in the enum. The last row
// also serves for values past the end.
constexpr std::array<IconRow, ICON_COUNT> ICONS = {{
    {0xEA52, "image", "\uEA52"},       {0xF4FB, "video", "\uF4FB"},       {0xEC90, "audio", "\uEC90"},
    {0xE6E9, "document", "\uE6E9"},    {0xF1F1, "table", "\uF1F1"},       {0xF0C7, "slides", "\uF0C7"},
    {0xE51C, "subtitles", "\uE51C"},   {0xE11D, "minimize", "\uE11D"},    {0xEF67, "scaling", "\uEF67"},
    {0xE143, "rotate", "\uE143"},      {0xE145, "rotate-left", "\uE145"}, {0xE8D9, "flip", "\uE8D9"},
    {0xE49A, "grayscale", "\uE49A"},   {0xE5E9, "crop", "\uE5E9"},        {0xE86D, "eraser", "\uE86D"},
    {0xF113, "volume-off", "\uF113"},  {0xF109, "audio-lines", "\uF109"}, {0xE897, "speed", "\uE897"},
    {0xE3C2, "camera", "\uE3C2"},      {0xE617, "cut", "\uE617"},         {0xF0F7, "denoise", "\uF0F7"},
    {0xF107, "mono", "\uF107"},        {0xF121, "split", "\uF121"},       {0xEC3E, "merge", "\uEC3E"},
    {0xE4C0, "link", "\uE4C0"},        {0xE90B, "folder-open", "\uE90B"}, {0xF5CD, "terminal", "\uF5CD"},
    {0xE5D7, "copy", "\uE5D7"},        {0xE8F1, "folder-input", "\uE8F1"}, {0xE91D, "zip", "\uE91D"},
    {0xE087, "extract", "\uE087"},     {0xE460, "", "\uE460"},            {0xF561, "", "\uF561"},
    {0xE8DB, "", "\uE8DB"},            {0xEE8D, "", "\uEE8D"},            {0xED5B, "", "\uED5B"},
    {0xEED7, "", "\uEED7"},            {0xECAC, "", "\uECAC"},            {0xE00D, "", "\uE00D"},
    {0xE66D, "", "\uE66D"},            {0xF42F, "", "\uF42F"},            {0xE1AD, "", "\uE1AD"},
    {0xF133, "", "\uF133"},            {0xE494, "", "\uE494"},            {0xED67, "annotate", "\uED67"},
    {0xEA27, "", "\uEA27"},            {0xF60F, "", "\uF60F"},            {0xECDA, "", "\uECDA"},
    {0xE581, "", "\uE581"},            {0xE1A5, "", "\uE1A5"},            {0xE131, "", "\uE131"},
    {0xEE11, "", "\uEE11"},            {0xEFBD, "", "\uEFBD"},            {0xE883, "", "\uE883"},
    {0xE9FF, "", "\uE9FF"},            {0xEF1F, "", "\uEF1F"},            {0xE60D, "", "\uE60D"},
    {0xE233, "blur", "\uE233"},        {0xEA54, "", "\uEA54"},            {0xEB4E, "", "\uEB4E"},
    {0xE803, "photo", "\uE803"},       {0xE9C1, "collage", "\uE9C1"},     {0xEF8F, "", "\uEF8F"},
    {0xE57B, "", "\uE57B"},            {0xEAE9, "background", "\uEAE9"},  {0xEFD7, "", "\uEFD7"},
    {0xE6E9, "", "\uE6E9"},
}};

// The first two texts hold the {v} placeholder that update_notices fills; the button text is
// passed on without a version.
struct NoticeTexts {
    std::string_view available;
    std::string_view updated;
    std::string_view button;
};

// Same language order as the other tables. The placeholder may stand anywhere in the sentence,
// even at the start as in the Turkish row.
constexpr std::array<NoticeTexts, desktop::UI_LANGUAGE_COUNT> NOTICES = {{
    {"Version {v} is available: open Quintavel Settings to update.", "Quintavel has been updated to version {v}.",
     "Update"},
    {"Доступна версия {v}: откройте настройки Quintavel, чтобы обновить.", "Quintavel обновлён до версии {v}.",
     "Обновить"},
    {"Версияи {v} ҳаст: барои нав кардан танзимоти Quintavel-ро кушоед.", "Quintavel то версияи {v} нав шуд.",
     "Нав кардан"},
    {"Ya está disponible la versión {v}: abra los ajustes de Quintavel para actualizar.",
     "Quintavel se ha actualizado a la versión {v}.", "Actualizar"},
    {"Version {v} ist verfügbar: Öffnen Sie die Einstellungen von Quintavel zum Aktualisieren.",
     "Quintavel wurde auf Version {v} aktualisiert.", "Aktualisieren"},
    {"La version {v} est disponible : ouvrez les réglages d’Quintavel pour mettre à jour.",
     "Quintavel a été mis à jour vers la version {v}.", "Mettre à jour"},
    {"È disponibile la versione {v}: apri le impostazioni di Quintavel per aggiornare.",
     "Quintavel è stato aggiornato alla versione {v}.", "Aggiorna"},
    {"A versão {v} está disponível: abra as configurações do Quintavel para atualizar.",
     "O Quintavel foi atualizado para a versão {v}.", "Atualizar"},
    {"{v} sürümü hazır: güncellemek için Quintavel ayarlarını açın.", "Quintavel {v} sürümüne güncellendi.",
     "Güncelle"},
    {"バージョン {v} が利用できます。Quintavel の設定を開いてアップデートしてください。",
     "Quintavel をバージョン {v} にアップデートしました。", "アップデート"},
    {"版本 {v} 已可用：请打开 Quintavel 设置进行更新。", "Quintavel 已更新到版本 {v}。", "更新"},
}};

// Same language order again. Unlike the notices, these labels are returned exactly as written
// here, with no placeholder or key name handling.
constexpr std::array<MenuLabels, desktop::UI_LANGUAGE_COUNT> MENU_LABELS = {{
    {"Settings…", "Quit Quintavel"},
    {"Настройки…", "Завершить Quintavel"},
    {"Танзимот…", "Баромадан аз Quintavel"},
    {"Ajustes…", "Salir de Quintavel"},
    {"Einstellungen…", "Quintavel beenden"},
    {"Paramètres…", "Quitter Quintavel"},
    {"Impostazioni…", "Esci da Quintavel"},
    {"Configurações…", "Encerrar o Quintavel"},
    {"Ayarlar…", "Quintavel'ten Çık"},
    {"設定…", "Quintavelを終了"},
    {"设置…", "退出 Quintavel"},
}};

// Copies the text and replaces every {v}. For "Version {v} is" and "1.2", the first pass finds 8,
// appends "Version " and "1.2" and moves on to 11; the second finds nothing, appends " is" and
// stops.
std::string fill_version(std::string_view text, std::string_view version) {
    std::string out;
    std::size_t at = 0;
    while (true) {
        const auto found = text.find("{v}", at);
        // When nothing is found, found is npos and the length becomes huge; substr cuts it to what
        // is left. The start is at most the text's size, so substr does not throw, even on an
        // empty text.
        out.append(text.substr(at, found - at));
        if (found == std::string_view::npos) break;
        out.append(version);
        // Skips the three characters of the placeholder. The search goes on in the template and
        // not in the output, so a version that itself held {v} would not be expanded again.
        at = found + 3;
    }
    return out;
}

// A value outside the enum's range falls back to row 0, English. A negative one turns into a huge
// number in the cast and takes the same way out.
std::size_t language_index(UiLanguage language) {
    const auto index = static_cast<std::size_t>(language);
    return index < desktop::UI_LANGUAGE_COUNT ? index : 0;
}

}  // namespace

// The row found in EDITOR_IDS is used as the row in the language's table, so each table must list
// its texts in the order of EDITOR_IDS. An unknown id gives no value.
std::optional<EditorTexts> editor_texts(UiLanguage language, std::string_view id) {
    for (std::size_t row = 0; row < detail::EDITOR_IDS.size(); ++row) {
        if (detail::EDITOR_IDS[row] != id) continue;
        const auto& texts = (*EDITOR_TABLES[language_index(language)])[row];
        return EditorTexts{texts.name, texts.description};
    }
    return std::nullopt;
}

// A given label wins even when it is empty, and the view returned points into the caller's
// characters, which must outlive it. Without a label the id is looked up in TITLES.
std::string_view op_title(UiLanguage language, std::string_view id, std::optional<std::string_view> label) {
    if (label) return *label;
    for (const auto& row : TITLES) {
        if (row.id == id) return mac_key_names(catalogue_message(language, row.message));
    }
    return "?";
}

// The empty name is turned away first, because it would otherwise match the first nameless row,
// index 31, and return that row's icon.
Icon icon_by_name(std::string_view name) {
    if (name.empty()) return Icon::Fallback;
    for (std::size_t i = 0; i < ICONS.size(); ++i) {
        if (ICONS[i].name == name) return static_cast<Icon>(i);
    }
    return Icon::Fallback;
}

// An out-of-range icon yields the last row instead of reading past the table.
char32_t icon_codepoint(Icon icon) {
    const auto index = static_cast<std::size_t>(icon);
    return ICONS[index < ICONS.size() ? index : ICONS.size() - 1].codepoint;
}

// Follows the same range rule as icon_codepoint, so both describe the same glyph. The view refers
// to static storage.
std::string_view icon_text(Icon icon) {
    const auto index = static_cast<std::size_t>(icon);
    return ICONS[index < ICONS.size() ? index : ICONS.size() - 1].utf8;
}

// Key names are replaced in the template before the version goes in, so the version text reaches
// the notice unchanged.
UpdateNotices update_notices(desktop::LanguageChoice language, std::string_view version) {
    const auto& texts = NOTICES[language_index(desktop::resolve_ui_language(language))];
    return UpdateNotices{fill_version(mac_key_names(texts.available), version),
                         fill_version(mac_key_names(texts.updated), version), mac_key_names(texts.button)};
}

MenuLabels menu_labels(desktop::LanguageChoice language) {
    return MENU_LABELS[language_index(desktop::resolve_ui_language(language))];
}

}  // namespace quintavel::ui

namespace quintavel::ui::detail {
// The explicit extern matters: a const object at namespace scope otherwise has internal linkage.
// The array has no bound here, so its length has to come from ICON_FONT_SIZE.
extern const unsigned char ICON_FONT_DATA[];
extern const std::size_t ICON_FONT_SIZE;
}  // namespace quintavel::ui::detail

// Returns a view of the embedded bytes, not a copy. Font data may contain zero bytes, so use the
// view's size and never treat it as a C string.
std::string_view quintavel::ui::icon_font_bytes() {
    return {reinterpret_cast<const char*>(detail::ICON_FONT_DATA), detail::ICON_FONT_SIZE};
}
