// The editor factory.
#include "quintavel/editors/factory.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/picture_editors.hpp"
#include "quintavel/editors/resize.hpp"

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
    if (made) return made;
    return std::unexpected(MakeEditorFailure::NotAvailableYet);
}

}  // namespace quintavel::editors
