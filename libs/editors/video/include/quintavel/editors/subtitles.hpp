// The editor of the tool `subtitles`: burns a subtitle file into a video's picture. SRT and VTT
// cues are shown over the frame at the chosen letter size; ASS and SSA files carry their own
// styles and are taken whole, without a preview of the text or a letter size.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/video_preview.hpp"
#include "quintavel/subtitles/subtitles.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The letter size at creation, its range, and the picture height it is measured against.
inline constexpr std::uint32_t DEFAULT_LETTER_SIZE = 24;
inline constexpr std::uint32_t MIN_LETTER_SIZE = 8;
inline constexpr std::uint32_t MAX_LETTER_SIZE = 72;
inline constexpr float LETTER_SIZE_PICTURE_HEIGHT = 288.0F;

// A subtitle file that loaded: its cues in file order (none for a styled file) and whether it
// is an ASS or SSA file, used whole.
struct LoadedSubtitles {
    std::filesystem::path path;
    std::vector<subtitles::SubtitleCue> cues;
    bool styled = false;
};

// Reads a subtitle file: message 27 when it cannot be read, 200 when it is not UTF-8; ASS and
// SSA files are styled with no cues, any other file gives the cues of its text (maybe none).
std::expected<LoadedSubtitles, MessageId> load_subtitle_file(const std::filesystem::path& path);

// The subtitle files (by kind or by the extensions srt, vtt, ass and ssa) and the other paths,
// each list in the input order.
std::pair<std::vector<std::filesystem::path>, std::vector<std::filesystem::path>> split_subtitle_inputs(
    std::vector<std::filesystem::path> paths);

// The cue shown at the position (seconds): the first with start <= t < end, t the position in
// whole milliseconds (fractions dropped, negative times 0); null when none.
const subtitles::SubtitleCue* cue_at(std::span<const subtitles::SubtitleCue> cues, double position);
// The size of the cue text in points on a picture shown `picture_height` points high.
float cue_font_size(std::uint32_t letter_size, float picture_height);
// The cue text as it is painted over the frame: without markup tags.
std::string cue_display_text(const subtitles::SubtitleCue& cue);
// Paints cue text over the picture rectangle (min, max): each line centred, the last line's
// bottom 6% of the picture's height above its bottom edge, four times in black shifted by one
// point diagonally and once in white, clipped to the picture. Gives the font size used.
float paint_cue_text(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view text, std::uint32_t letter_size);

// The file dialog's arguments: one filter "Subtitles" with srt, vtt, ass and ssa.
std::vector<std::string> subtitle_dialog_args();
// Asks for one subtitle file; none when cancelled. Blocks, so it runs on a job thread.
using SubtitleChooser = std::function<std::optional<std::filesystem::path>()>;
std::optional<std::filesystem::path> choose_subtitle_file();

class SubtitlesEditor : public Editor {
public:
    // Loads the subtitle file at once (an empty path loads nothing).
    SubtitlesEditor(const std::filesystem::path& subtitles, VideoPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::BurnInSubtitles; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    bool previews_settled() const override { return video_preview_settled(preview_); }
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // Loads a file as a pick in the window does: success replaces the subtitles and clears the
    // message; failure drops them and keeps the message.
    void load(const std::filesystem::path& path);
    // Opens the file dialog on a job thread (the "Choose a file…" button); the pick is loaded
    // when it arrives. A cancelled dialog changes nothing.
    void choose();
    void set_chooser(SubtitleChooser chooser) { chooser_ = std::move(chooser); }

    const std::optional<LoadedSubtitles>& subtitle() const { return subtitle_; }
    std::optional<MessageId> message() const { return message_; }
    std::uint32_t letter_size = DEFAULT_LETTER_SIZE;
    VideoPreview& preview() { return preview_; }

private:
    // A pick from the dialog: none when cancelled, else the load's outcome.
    using Pick = std::optional<std::expected<LoadedSubtitles, MessageId>>;
    void take_pick();
    void take(std::expected<LoadedSubtitles, MessageId> loaded);
    void paint_cue(const PictureView& view) const;

    VideoPreview preview_;
    tools::Converters converters_;
    std::optional<LoadedSubtitles> subtitle_;
    std::optional<MessageId> message_;
    SubtitleChooser chooser_ = choose_subtitle_file;
    JobSlot<Pick> pick_job_;
};

}  // namespace quintavel::editors
