// The editor factory.
#include "quintavel/editors/factory.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/resize.hpp"
#include "quintavel/editors/video_editors.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// A name here also needs an entry in MAKERS, and the other way round: is_editor_name() looks only
// at this list, while make_editor() needs both. The size in the type has to be raised with each
// new name.
constexpr std::array<std::string_view, 29> EDITOR_NAMES = {
    "crop",      "join",       "mute",       "fade",       "photo",      "speed",        "split",
    "bleep",     "redact",     "frames",     "resize",     "collage",    "bitrate",      "annotate",
    "channels",  "compress",   "metadata",   "normalize",  "merge_pdf",  "subtitles",    "background",
    "trim_video", "crop_video", "visualizer", "trim_audio", "redact_pdf", "redact_video", "organize_pdf",
    "resize_video",
};

bool is_subtitle_file(const fs::path& path) {
    std::string extension = path.extension().string();
    // The dot is removed before comparing: "Talk.SRT" gives ".SRT", then "SRT", then "srt". A file
    // called just ".srt" has no extension for the library and does not count as subtitles.
    if (!extension.empty()) extension.erase(0, 1);
    // Only the letters A to Z are lowered, by hand, so the result does not depend on the locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "srt" || extension == "vtt" || extension == "ass" || extension == "ssa";
}

}  // namespace

bool is_editor_name(std::string_view tool) {
    // The shortest names have 4 letters and the longest, such as "organize_pdf", have 12, so other
    // lengths are turned away without a search. A longer or shorter new name would need these
    // bounds moved.
    if (tool.size() < 4 || tool.size() > 12) return false;
    return std::ranges::find(EDITOR_NAMES, tool) != EDITOR_NAMES.end();
}

EditorInputs editor_inputs(std::string_view tool) {
    if (tool == "join" || tool == "collage" || tool == "merge_pdf" || tool == "compress" || tool == "metadata")
        return EditorInputs::All;
    if (tool == "subtitles") return EditorInputs::SubtitlesAndVideo;
    // Any other name, even an unknown one, lands here. This function does not check names;
    // make_editor() does that before it routes.
    return EditorInputs::First;
}

std::vector<fs::path> route_editor_inputs(std::string_view tool, std::vector<fs::path> inputs) {
    // The result's length is what the makers rely on: exactly one path for First, exactly two for
    // SubtitlesAndVideo, and for All the list as it came, which may be empty.
    switch (editor_inputs(tool)) {
        case EditorInputs::All:
            return inputs;
        case EditorInputs::SubtitlesAndVideo: {
            // The first file of each kind wins and later ones are dropped. The inputs a.mp4,
            // b.srt, c.mp4 become b.srt, a.mp4, whatever order they came in.
            std::optional<fs::path> subtitles;
            std::optional<fs::path> video;
            for (auto& input : inputs) {
                if (is_subtitle_file(input)) {
                    if (!subtitles) subtitles = std::move(input);
                } else if (!video) {
                    // Whatever is not a subtitle file is taken as the video; its own extension is
                    // not looked at.
                    video = std::move(input);
                }
            }
            // Both places are filled even when a file is missing, with an empty path, so the maker
            // can take the first as subtitles and the second as video by position.
            return {subtitles.value_or(fs::path()), video.value_or(fs::path())};
        }
        case EditorInputs::First:
            break;
    }
    // An empty path stands in for a missing input, so that calling front() in the makers stays
    // valid.
    if (inputs.empty()) return {fs::path()};
    return {std::move(inputs.front())};
}

namespace {

using Paths = std::vector<fs::path>;
using Made = std::unique_ptr<Editor>;
// Each editor's maker, given its routed inputs.
struct Maker {
    std::string_view tool;
    // A plain function pointer, which the lambdas below can turn into because they capture
    // nothing. The inputs come by value, so a maker may move paths out of them.
    Made (*make)(Paths inputs, const tools::Converters& converters);
};

// The table is searched by name, so the order of its entries does not matter. Makers for a single
// file take front() without asking whether there is one, and those for several files take the
// whole list. A maker has to match what editor_inputs() says of its name.
const Maker MAKERS[] = {
    {"resize", [](Paths inputs, const tools::Converters& c) -> Made {
         return std::make_unique<ResizeEditor>(std::move(inputs.front()), c);
     }},
    {"crop", [](Paths inputs, const tools::Converters& c) { return make_crop_editor(std::move(inputs.front()), c); }},
    {"redact", [](Paths inputs, const tools::Converters& c) { return make_redact_editor(std::move(inputs.front()), c); }},
    {"photo", [](Paths inputs, const tools::Converters& c) { return make_photo_editor(std::move(inputs.front()), c); }},
    {"background", [](Paths inputs, const tools::Converters& c) { return make_background_editor(std::move(inputs.front()), c); }},
    {"annotate", [](Paths inputs, const tools::Converters& c) { return make_annotate_editor(std::move(inputs.front()), c); }},
    {"redact_pdf", [](Paths inputs, const tools::Converters& c) { return make_redact_pdf_editor(std::move(inputs.front()), c); }},
    {"organize_pdf", [](Paths inputs, const tools::Converters& c) { return make_organize_pdf_editor(std::move(inputs.front()), c); }},
    {"fade", [](Paths inputs, const tools::Converters& c) { return make_fade_editor(std::move(inputs.front()), c); }},
    {"bitrate", [](Paths inputs, const tools::Converters& c) { return make_bitrate_editor(std::move(inputs.front()), c); }},
    {"channels", [](Paths inputs, const tools::Converters& c) { return make_channels_editor(std::move(inputs.front()), c); }},
    {"normalize", [](Paths inputs, const tools::Converters& c) { return make_normalize_editor(std::move(inputs.front()), c); }},
    {"trim_audio", [](Paths inputs, const tools::Converters& c) { return make_trim_audio_editor(std::move(inputs.front()), c); }},
    {"bleep", [](Paths inputs, const tools::Converters& c) { return make_bleep_editor(std::move(inputs.front()), c); }},
    {"visualizer", [](Paths inputs, const tools::Converters& c) { return make_visualizer_editor(std::move(inputs.front()), c); }},
    {"trim_video", [](Paths inputs, const tools::Converters& c) { return make_trim_video_editor(std::move(inputs.front()), c); }},
    {"crop_video", [](Paths inputs, const tools::Converters& c) { return make_crop_video_editor(std::move(inputs.front()), c); }},
    {"redact_video", [](Paths inputs, const tools::Converters& c) { return make_redact_video_editor(std::move(inputs.front()), c); }},
    {"mute", [](Paths inputs, const tools::Converters& c) { return make_mute_editor(std::move(inputs.front()), c); }},
    {"resize_video", [](Paths inputs, const tools::Converters& c) { return make_resize_video_editor(std::move(inputs.front()), c); }},
    {"speed", [](Paths inputs, const tools::Converters& c) { return make_speed_editor(std::move(inputs.front()), c); }},
    {"split", [](Paths inputs, const tools::Converters& c) { return make_split_editor(std::move(inputs.front()), c); }},
    {"frames", [](Paths inputs, const tools::Converters& c) { return make_frames_editor(std::move(inputs.front()), c); }},
    {"collage", [](Paths inputs, const tools::Converters& c) { return make_collage_editor(std::move(inputs), c); }},
    {"merge_pdf", [](Paths inputs, const tools::Converters& c) { return make_merge_pdf_editor(std::move(inputs), c); }},
    {"metadata", [](Paths inputs, const tools::Converters& c) { return make_metadata_editor(std::move(inputs), c); }},
    {"compress", [](Paths inputs, const tools::Converters& c) { return make_compress_editor(std::move(inputs), c); }},
    {"join", [](Paths inputs, const tools::Converters& c) { return make_join_editor(std::move(inputs), c); }},
    {"subtitles", [](Paths inputs, const tools::Converters& c) {
         // Two paths are certain here, because routing returns a pair for this tool; the order is
         // subtitles, then video.
         return make_subtitles_editor(std::move(inputs[0]), std::move(inputs[1]), c);
     }},
};

}  // namespace

std::expected<std::unique_ptr<Editor>, MakeEditorFailure> make_editor(std::string_view tool,
                                                                      std::vector<fs::path> inputs,
                                                                      const tools::Converters& converters) {
    // The name is checked before anything is routed or moved, so an unknown tool fails without
    // touching the paths.
    if (!is_editor_name(tool)) return std::unexpected(MakeEditorFailure::NoSuchEditor);
    for (const Maker& maker : MAKERS) {
        // The inputs are moved inside a loop, but the return leaves it at once, so this happens at
        // most once.
        if (maker.tool == tool) return maker.make(route_editor_inputs(tool, std::move(inputs)), converters);
    }
    // Reached only by a name that is in EDITOR_NAMES but has no maker; the caller gets the same
    // failure as for an unknown name.
    return std::unexpected(MakeEditorFailure::NoSuchEditor);
}

}  // namespace quintavel::editors
