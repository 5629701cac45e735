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

constexpr std::array<std::string_view, 29> EDITOR_NAMES = {
    "crop",      "join",       "mute",       "fade",       "photo",      "speed",        "split",
    "bleep",     "redact",     "frames",     "resize",     "collage",    "bitrate",      "annotate",
    "channels",  "compress",   "metadata",   "normalize",  "merge_pdf",  "subtitles",    "background",
    "trim_video", "crop_video", "visualizer", "trim_audio", "redact_pdf", "redact_video", "organize_pdf",
    "resize_video",
};

bool is_subtitle_file(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "srt" || extension == "vtt" || extension == "ass" || extension == "ssa";
}

}  // namespace

bool is_editor_name(std::string_view tool) {
    if (tool.size() < 4 || tool.size() > 12) return false;
    return std::ranges::find(EDITOR_NAMES, tool) != EDITOR_NAMES.end();
}

EditorInputs editor_inputs(std::string_view tool) {
    if (tool == "join" || tool == "collage" || tool == "merge_pdf" || tool == "compress" || tool == "metadata")
        return EditorInputs::All;
    if (tool == "subtitles") return EditorInputs::SubtitlesAndVideo;
    return EditorInputs::First;
}

std::vector<fs::path> route_editor_inputs(std::string_view tool, std::vector<fs::path> inputs) {
    switch (editor_inputs(tool)) {
        case EditorInputs::All:
            return inputs;
        case EditorInputs::SubtitlesAndVideo: {
            std::optional<fs::path> subtitles;
            std::optional<fs::path> video;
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
    if (inputs.empty()) return {fs::path()};
    return {std::move(inputs.front())};
}

std::expected<std::unique_ptr<Editor>, MakeEditorFailure> make_editor(std::string_view tool,
                                                                      std::vector<fs::path> inputs,
                                                                      const core::Converters& converters) {
    if (!is_editor_name(tool)) return std::unexpected(MakeEditorFailure::NoSuchEditor);
    std::vector<fs::path> routed = route_editor_inputs(tool, std::move(inputs));
    if (tool == "resize") return std::make_unique<ResizeEditor>(std::move(routed.front()), converters);
    std::unique_ptr<Editor> made;
    if (tool == "crop") made = make_crop_editor(std::move(routed.front()), converters);
    if (tool == "redact") made = make_redact_editor(std::move(routed.front()), converters);
    if (tool == "photo") made = make_photo_editor(std::move(routed.front()), converters);
    if (tool == "collage") made = make_collage_editor(std::move(routed), converters);
    if (tool == "background") made = make_background_editor(std::move(routed.front()), converters);
    if (tool == "annotate") made = make_annotate_editor(std::move(routed.front()), converters);
    if (tool == "redact_pdf") made = make_redact_pdf_editor(std::move(routed.front()), converters);
    if (tool == "organize_pdf") made = make_organize_pdf_editor(std::move(routed.front()), converters);
    if (tool == "merge_pdf") made = make_merge_pdf_editor(std::move(routed), converters);
    if (tool == "metadata") made = make_metadata_editor(std::move(routed), converters);
    if (tool == "compress") made = make_compress_editor(std::move(routed), converters);
    if (tool == "fade") made = make_fade_editor(std::move(routed.front()), converters);
    if (tool == "bitrate") made = make_bitrate_editor(std::move(routed.front()), converters);
    if (tool == "channels") made = make_channels_editor(std::move(routed.front()), converters);
    if (tool == "normalize") made = make_normalize_editor(std::move(routed.front()), converters);
    if (tool == "trim_audio") made = make_trim_audio_editor(std::move(routed.front()), converters);
    if (tool == "bleep") made = make_bleep_editor(std::move(routed.front()), converters);
    if (tool == "visualizer") made = make_visualizer_editor(std::move(routed.front()), converters);
    if (tool == "trim_video") made = make_trim_video_editor(std::move(routed.front()), converters);
    if (tool == "crop_video") made = make_crop_video_editor(std::move(routed.front()), converters);
    if (tool == "redact_video") made = make_redact_video_editor(std::move(routed.front()), converters);
    if (tool == "mute") made = make_mute_editor(std::move(routed.front()), converters);
    if (tool == "resize_video") made = make_resize_video_editor(std::move(routed.front()), converters);
    if (tool == "speed") made = make_speed_editor(std::move(routed.front()), converters);
    if (tool == "split") made = make_split_editor(std::move(routed.front()), converters);
    if (tool == "frames") made = make_frames_editor(std::move(routed.front()), converters);
    if (tool == "subtitles") made = make_subtitles_editor(std::move(routed[0]), std::move(routed[1]), converters);
    if (tool == "join") made = make_join_editor(std::move(routed), converters);
    if (made) return made;
    return std::unexpected(MakeEditorFailure::NotAvailableYet);
}

}  // namespace quintavel::editors
