// The rings of the wheel for the dragged files.
#include "quintavel/ui/rings.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quintavel/engine/engine.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::ui {

namespace {

using platform::FileKind;
using engine::Operation;

// The extensions of each kind, in the order file_kind knows them.
struct KindExtensions {
    FileKind kind;
    // A view into one of the constant arrays below, which last for the whole run.
    std::span<const std::string_view> extensions;
};
constexpr std::string_view IMAGE_EXTENSIONS[] = {"png", "jpg", "jpeg", "webp", "avif", "bmp", "tif", "tiff", "gif", "ico"};
constexpr std::string_view VIDEO_EXTENSIONS[] = {"mp4", "m4v", "mkv", "webm", "mov", "avi",
                                                 "flv", "wmv", "mpg", "mpeg", "ts", "3gp"};
constexpr std::string_view AUDIO_EXTENSIONS[] = {"mp3", "wav", "flac", "ogg", "oga", "opus",
                                                 "m4a", "aac", "wma", "aif", "aiff"};
constexpr std::string_view PDF_EXTENSIONS[] = {"pdf"};
constexpr std::string_view DOCUMENT_EXTENSIONS[] = {"doc", "docx", "odt", "rtf", "txt", "md"};
constexpr std::string_view SPREADSHEET_EXTENSIONS[] = {"xls", "xlsx", "xlsm", "ods", "csv", "tsv"};
constexpr std::string_view PRESENTATION_EXTENSIONS[] = {"ppt", "pptx", "odp"};
constexpr std::string_view SUBTITLE_EXTENSIONS[] = {"srt", "vtt"};
constexpr std::string_view ARCHIVE_EXTENSIONS[] = {"zip", "tar", "gz", "tgz"};

// The count is written out, so a new kind needs it raised as well. The order of the entries does
// not affect extension_list_of_kinds, which follows the order of its argument.
constexpr std::array<KindExtensions, 9> KIND_EXTENSIONS{{
    {FileKind::Image, IMAGE_EXTENSIONS},
    {FileKind::Video, VIDEO_EXTENSIONS},
    {FileKind::Audio, AUDIO_EXTENSIONS},
    {FileKind::Pdf, PDF_EXTENSIONS},
    {FileKind::Document, DOCUMENT_EXTENSIONS},
    {FileKind::Spreadsheet, SPREADSHEET_EXTENSIONS},
    {FileKind::Presentation, PRESENTATION_EXTENSIONS},
    {FileKind::Subtitle, SUBTITLE_EXTENSIONS},
    {FileKind::Archive, ARCHIVE_EXTENSIONS},
}};

// Whether the row takes that many files at once.
bool file_count_fits(const Operation& row, std::size_t count) {
    // A job that joins its inputs needs at least two files; other jobs take whatever number is
    // dragged.
    if (const engine::JobSpec* job = row.kind.job()) return !job->joins_inputs || count >= 2;
    if (const engine::EditorSpec* editor = row.kind.editor()) {
        switch (editor->files) {
        case engine::FileCountRule::One: return count == 1;
        case engine::FileCountRule::TwoOrMore: return count >= 2;
        case engine::FileCountRule::Any: return true;
        }
    }
    // Rows that are neither job nor editor have no limit on the number of files.
    return true;
}

// A file already in the row's target format (the usual alternative spellings included).
bool already_in_format(std::string_view extension, std::string_view target) {
    // Expects a lowercase extension without a dot, as the targets are written. The alternatives
    // work one way: target "jpg" matches a "jpeg" file, but target "jpeg" would not match "jpg".
    if (extension == target) return true;
    return (target == "jpg" && extension == "jpeg") || (target == "tiff" && extension == "tif") ||
           (target == "aiff" && extension == "aif");
}

}  // namespace

// The row has to suit all the files: the first one that fails rules it out for the whole
// selection. An empty list passes, so build_rings checks for that case itself.
bool tool_applies(std::span<const std::filesystem::path> files, const tools::Converters& converters,
                  const engine::Operation& row) {
    const engine::JobSpec* job = row.kind.job();
    // A job with a suffix is not a plain conversion, so it stays on offer for files already in its
    // target format.
    const bool plain_conversion = job != nullptr && job->extension.has_value() && job->suffix.empty();
    for (const auto& file : files) {
        if (!row.accepts_kind(platform::file_kind(file))) return false;
        // With a.png and b.jpg dragged, a plain conversion to "jpg" is refused because of b.jpg
        // alone.
        if (plain_conversion && already_in_format(platform::extension_lowercase(file), *job->extension)) return false;
        // A row that the converters cannot run is still offered if the built-in route for this
        // very file runs in process, which is why the question is asked per file.
        if (!engine::tools_can_run(row, converters) && !engine::in_process(engine::builtin_route(row, file, converters)))
            return false;
    }
    return true;
}

// Rebuilds the wheel's state for a new set of files. An empty set clears the three rings but still
// refreshes the views.
void build_rings(OverlayState& state, std::vector<std::filesystem::path> files) {
    std::array<std::vector<Sector>, 3> rings;
    if (!files.empty()) {
        for (const Operation& row : engine::OPERATIONS) {
            const auto ring = static_cast<std::size_t>(row.ring);
            // Guards the index below: a row whose ring lies outside the three is left out of the
            // wheel.
            if (ring >= rings.size()) continue;
            if (!file_count_fits(row, files.size())) continue;
            if (!tool_applies(files, state.converters, row)) continue;
            // Stores the address of the table entry itself, so the loop must go by reference and
            // the operations table must outlive the state.
            rings[ring].push_back(&row);
        }
    }
    state.rings = std::move(rings);
    // Moved only now, since the filtering above still reads the files.
    state.files = std::move(files);
    // Opens on the first ring that has anything in it, or on ring 0 when all are empty.
    state.current_ring = 0;
    for (std::size_t ring = 0; ring < state.rings.size(); ++ring) {
        if (!state.rings[ring].empty()) {
            state.current_ring = ring;
            break;
        }
    }
    // Has to come last, as it builds the views from the rings and the current ring just set.
    sector_label_and_icon(state);
}

// The result follows the order of kinds, and a kind given twice adds its extensions twice. A kind
// without a table entry adds nothing.
std::vector<std::string_view> extension_list_of_kinds(std::span<const platform::FileKind> kinds) {
    std::vector<std::string_view> extensions;
    for (platform::FileKind kind : kinds) {
        for (const auto& entry : KIND_EXTENSIONS)
            if (entry.kind == kind) extensions.insert(extensions.end(), entry.extensions.begin(), entry.extensions.end());
    }
    return extensions;
}

// Makes one view per row of the current ring, in the same order, so an index into sector_views
// also fits that ring. Must run again whenever the ring or the language changes.
void sector_label_and_icon(OverlayState& state) {
    // Holds an out-of-range ring at the last one for the lookup; state.current_ring itself is not
    // corrected.
    const std::size_t ring = std::min<std::size_t>(state.current_ring, state.rings.size() - 1);
    std::vector<SectorView> views;
    views.reserve(state.rings[ring].size());
    for (const Sector row : state.rings[ring]) {
        SectorView view;
        view.label = std::string(op_title(state.ui_language, row->id, row->label));
        view.icon = icon_by_name(row->icon);
        view.state = SectorState::Idle;
        view.progress = 0;
        // The first ring shows labels without icons, although the icon is filled in for it too.
        view.show_icon = ring != 0;
        view.hidden = false;
        views.push_back(std::move(view));
    }
    state.sector_views = std::move(views);
    // A hover chosen among the old views may point at a different row, or at none, in the new
    // ones.
    state.hovered.reset();
}

// Works on a copy: backdrop, outline, sector, hub and shadow are replaced along with the two
// overlay flags, while accent, text and the remaining colours carry over. Dark or light comes from
// the given palette, not from the settings.
Palette overlay_palette(const Palette& palette, desktop::OverlayStyle style) {
    Palette result = palette;
    const bool dark = palette.dark;
    if (style == desktop::OverlayStyle::Floating) {
        // The floating style is see-through, with backdrop alpha at 150 or 156, and its sectors
        // are nearly solid at 247 or 248. The channels are premultiplied, so a change of alpha
        // means rescaling them too.
        result.backdrop_outline = dark ? Color{54, 54, 54, 54} : Color{0, 0, 0, 26};
        result.backdrop = dark ? Color{18, 18, 21, 150} : Color{147, 148, 150, 156};
        result.sector = dark ? Color{43, 43, 50, 247} : Color{246, 246, 248, 248};
        result.hub = dark ? Color{13, 13, 16, 172} : Color{175, 175, 177, 178};
        result.floating = true;
    } else {
        result.backdrop_outline = dark ? Color{60, 60, 60, 60} : Color{0, 0, 0, 28};
        result.backdrop = dark ? Color::rgb(0x1E, 0x1E, 0x22) : Color::rgb(0xE2, 0xE2, 0xE7);
        result.sector = dark ? Color::rgb(0x30, 0x30, 0x36) : Color::rgb(0xF9, 0xF9, 0xFB);
        result.hub = dark ? Color::rgb(0x16, 0x16, 0x1A) : Color::rgb(0xEE, 0xEE, 0xF2);
        result.floating = false;
    }
    // The shadow depends on dark or light alone and is the same in both styles.
    result.shadow = dark ? Color{0, 0, 0, 90} : Color{0, 0, 0, 46};
    result.in_overlay = true;
    return result;
}

}  // namespace quintavel::ui
