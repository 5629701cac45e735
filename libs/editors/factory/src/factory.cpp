// The editor factory.
#include "quintavel/editors/factory.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/video_editors.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<fs::path>;
using Made = std::unique_ptr<Editor>;

// The makers of the families, given the routed inputs: the first one, all of them, or the
// subtitle file and the video.
template <Made (*make)(fs::path, const tools::Converters&)>
Made from_first(Paths inputs, const tools::Converters& converters) {
    // front() needs at least one path. Routing guarantees it for First rows by handing over a
    // single empty path when no input was given.
    return make(std::move(inputs.front()), converters);
}
// The paths keep the order they came in, and the list may be empty because routing adds nothing
// for All rows.
template <Made (*make)(Paths, const tools::Converters&)>
Made from_all(Paths inputs, const tools::Converters& converters) {
    return make(std::move(inputs), converters);
}
// Indexes 0 and 1 rely on routing, which returns exactly two paths for this kind, subtitles before
// video, with an empty path standing in for a missing one.
Made from_subtitles_and_video(Paths inputs, const tools::Converters& converters) {
    return make_subtitles_editor(std::move(inputs[0]), std::move(inputs[1]), converters);
}

// One row per editor: its tool name, the inputs it takes and its maker.
struct EditorRow {
    std::string_view tool;
    // Must agree with the maker beside it: this value decides how many paths routing returns, and
    // the maker takes that count without checking. An All row with from_first, for example, would
    // call front() on an empty list when no input was given.
    EditorInputs inputs;
    Made (*make)(Paths inputs, const tools::Converters& converters);
};

constexpr EditorRow EDITORS[] = {
    // Pictures.
    {"crop", EditorInputs::First, from_first<make_crop_editor>},
    {"redact", EditorInputs::First, from_first<make_redact_editor>},
    {"photo", EditorInputs::First, from_first<make_photo_editor>},
    {"collage", EditorInputs::All, from_all<make_collage_editor>},
    {"background", EditorInputs::First, from_first<make_background_editor>},
    {"annotate", EditorInputs::First, from_first<make_annotate_editor>},
    {"resize", EditorInputs::First, from_first<make_resize_editor>},
    // PDFs and files.
    {"redact_pdf", EditorInputs::First, from_first<make_redact_pdf_editor>},
    {"organize_pdf", EditorInputs::First, from_first<make_organize_pdf_editor>},
    {"merge_pdf", EditorInputs::All, from_all<make_merge_pdf_editor>},
    {"metadata", EditorInputs::All, from_all<make_metadata_editor>},
    {"compress", EditorInputs::All, from_all<make_compress_editor>},
    // Sound.
    {"fade", EditorInputs::First, from_first<make_fade_editor>},
    {"bitrate", EditorInputs::First, from_first<make_bitrate_editor>},
    {"channels", EditorInputs::First, from_first<make_channels_editor>},
    {"normalize", EditorInputs::First, from_first<make_normalize_editor>},
    {"trim_audio", EditorInputs::First, from_first<make_trim_audio_editor>},
    {"bleep", EditorInputs::First, from_first<make_bleep_editor>},
    {"visualizer", EditorInputs::First, from_first<make_visualizer_editor>},
    // Video.
    {"trim_video", EditorInputs::First, from_first<make_trim_video_editor>},
    {"crop_video", EditorInputs::First, from_first<make_crop_video_editor>},
    {"redact_video", EditorInputs::First, from_first<make_redact_video_editor>},
    {"mute", EditorInputs::First, from_first<make_mute_editor>},
    {"resize_video", EditorInputs::First, from_first<make_resize_video_editor>},
    {"speed", EditorInputs::First, from_first<make_speed_editor>},
    {"split", EditorInputs::First, from_first<make_split_editor>},
    {"frames", EditorInputs::First, from_first<make_frames_editor>},
    {"subtitles", EditorInputs::SubtitlesAndVideo, from_subtitles_and_video},
    {"join", EditorInputs::All, from_all<make_join_editor>},
};

// Compares each pair of rows once. The lookup stops at the first match, so a repeated name would
// leave the later row unreachable.
constexpr bool names_differ() {
    for (std::size_t i = 0; i < std::size(EDITORS); ++i)
        for (std::size_t j = i + 1; j < std::size(EDITORS); ++j)
            if (EDITORS[i].tool == EDITORS[j].tool) return false;
    return true;
}
// Checked at compile time, so adding or removing a row does not build until the count here is
// changed too.
static_assert(std::size(EDITORS) == 29 && names_differ(), "one row for each of the 29 editors");

const EditorRow* find_editor(std::string_view tool) {
    // The shortest names in the table have 4 characters (crop, fade, mute, join) and the longest
    // 12 (redact_video, organize_pdf, resize_video). A new name outside this range would never be
    // found until the bounds are widened, and the static_assert above would not notice.
    if (tool.size() < 4 || tool.size() > 12) return nullptr;
    const auto found = std::ranges::find(EDITORS, tool, &EditorRow::tool);
    // The result points into the constant table, so it stays valid for the whole run and nobody
    // frees it.
    return found == std::end(EDITORS) ? nullptr : &*found;
}

// Judges by the extension alone, without opening the file: "subs.SRT" gives ".SRT", then "SRT",
// then "srt". A file named just ".srt" has no extension by the path rules and does not count.
bool is_subtitle_file(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    // Lowers A to Z only, so the result does not depend on the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "srt" || extension == "vtt" || extension == "ass" || extension == "ssa";
}

}  // namespace

bool is_editor_name(std::string_view tool) { return find_editor(tool) != nullptr; }

EditorInputs editor_inputs(std::string_view tool) {
    const EditorRow* editor = find_editor(tool);
    // An unknown name answers First as well, so a caller who must tell the two apart asks
    // is_editor_name.
    return editor == nullptr ? EditorInputs::First : editor->inputs;
}

std::vector<fs::path> route_editor_inputs(std::string_view tool, std::vector<fs::path> inputs) {
    switch (editor_inputs(tool)) {
        case EditorInputs::All:
            return inputs;
        case EditorInputs::SubtitlesAndVideo: {
            std::optional<fs::path> subtitles;
            std::optional<fs::path> video;
            // The first file of each sort wins wherever it stands in the list, and later ones of
            // the same sort are dropped.
            for (auto& input : inputs) {
                if (is_subtitle_file(input)) {
                    if (!subtitles) subtitles = std::move(input);
                } else if (!video) {
                    video = std::move(input);
                }
            }
            return {subtitles.value_or(fs::path()), video.value_or(fs::path())};
        }
        case EditorInputs::First:
            break;
    }
    // Keeps the result at exactly one path, which from_first depends on.
    if (inputs.empty()) return {fs::path()};
    return {std::move(inputs.front())};
}

std::expected<std::unique_ptr<Editor>, MakeEditorFailure> make_editor(std::string_view tool,
                                                                      std::vector<fs::path> inputs,
                                                                      const tools::Converters& converters) {
    const EditorRow* editor = find_editor(tool);
    // Unknown names leave before any routing, since routing would treat them as First.
    if (editor == nullptr) return std::unexpected(MakeEditorFailure::NoSuchEditor);
    return editor->make(route_editor_inputs(tool, std::move(inputs)), converters);
}

}  // namespace quintavel::editors
