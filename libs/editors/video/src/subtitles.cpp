// The subtitles editor.
#include "quintavel/editors/subtitles.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Loads a subtitle file, previews its cues over the current video picture and turns the choice
// into a VideoSubtitles edit. A path goes through load_subtitle_file, and the file or error
// message it gives lands in the editor through take, whether it came from the constructor or from
// a pick job. Each ui call polls the preview and the pick first, then draws the picture, the cue
// on top of it and the rows below. Styled files (ass and ssa) are checked but not parsed, so they
// have no cues to paint, no letter size slider and no size in the edit.
constexpr std::array<std::string_view, 4> SUBTITLE_EXTENSIONS = {"srt", "vtt", "ass", "ssa"};
constexpr MessageId CANNOT_OPEN = MessageId::CantOpenThisFile;
constexpr MessageId NOT_UTF8 = MessageId::FileNotUtf8;

std::string message_text(UiLanguage language, MessageId id) {
    return std::string(ui::mac_key_names(ui::catalogue_message(language, id)));
}

bool is_styled_extension(const std::string& extension) { return extension == "ass" || extension == "ssa"; }

// The extension list is a second chance for paths that file_kind does not class as subtitles.
bool is_subtitle_path(const fs::path& path) {
    if (platform::file_kind(path) == platform::FileKind::Subtitle) return true;
    const std::string extension = platform::extension_lowercase(path);
    return std::ranges::find(SUBTITLE_EXTENSIONS, extension) != SUBTITLE_EXTENSIONS.end();
}

std::optional<std::string> read_whole_file(const fs::path& path) {
    std::error_code error;
    // A directory is refused here because some standard libraries open one as a stream without an
    // error. The error_code overload keeps is_directory from throwing; if the query fails, the
    // open below decides.
    if (path.empty() || fs::is_directory(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    // An empty file sets the fail bit on bytes, not on in, so it comes back as an empty string and
    // not as nullopt.
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

}  // namespace

std::expected<LoadedSubtitles, MessageId> load_subtitle_file(const fs::path& path) {
    const std::optional<std::string> text = read_whole_file(path);
    if (!text) return std::unexpected(CANNOT_OPEN);
    // Checked before the extension is looked at, so a styled file that is not UTF-8 is refused
    // too, although its text is not kept.
    if (!platform::is_valid_utf8(*text)) return std::unexpected(NOT_UTF8);
    LoadedSubtitles loaded;
    loaded.path = path;
    loaded.styled = is_styled_extension(platform::extension_lowercase(path));
    if (!loaded.styled) loaded.cues = subtitles::parse_subtitles(*text);
    return loaded;
}

// The first list gets the subtitles and the second everything else, both in the order given. The
// paths are moved, not copied.
std::pair<std::vector<fs::path>, std::vector<fs::path>> split_subtitle_inputs(std::vector<fs::path> paths) {
    std::pair<std::vector<fs::path>, std::vector<fs::path>> split;
    for (fs::path& path : paths) (is_subtitle_path(path) ? split.first : split.second).push_back(std::move(path));
    return split;
}

// A cue covers its start but not its end: one from 1000 to 2000 ms is found at 1.9999 s (1999 ms)
// and no longer at 2.0 s. Where cues overlap, the first in the list wins. The pointer goes into
// the caller's cues and is valid as long as they are; null means no cue at this position.
const subtitles::SubtitleCue* cue_at(std::span<const subtitles::SubtitleCue> cues, double position) {
    const double ms = std::floor(position * 1000.0);
    // Converting NaN or a negative number to an unsigned integer is undefined, so both become 0
    // first.
    const std::uint64_t t = std::isnan(ms) || ms <= 0.0 ? 0 : static_cast<std::uint64_t>(ms);
    for (const subtitles::SubtitleCue& cue : cues)
        if (cue.start_ms <= t && t < cue.end_ms) return &cue;
    return nullptr;
}

// Scales the letters with the picture: one LETTER_SIZE_PICTURE_HEIGHT tall gets letter_size
// itself, one half as tall gets half of it. This keeps the preview in proportion at whatever size
// the frame is drawn.
float cue_font_size(std::uint32_t letter_size, float picture_height) {
    return static_cast<float>(letter_size) * picture_height / LETTER_SIZE_PICTURE_HEIGHT;
}

std::string cue_display_text(const subtitles::SubtitleCue& cue) { return subtitles::clean_cue_text(cue.text, false); }

// Paints the lines as a block that grows upwards from near the bottom edge, each line centred by
// its own width. The font size is returned even when nothing is painted.
float paint_cue_text(ImDrawList& painter, ImVec2 min, ImVec2 max, std::string_view text, std::uint32_t letter_size) {
    const float picture_height = max.y - min.y;
    const float size = cue_font_size(letter_size, picture_height);
    // Written as a negated comparison so that a NaN size stops here as well as zero and negative
    // ones.
    if (text.empty() || !(size > 0.0F)) return size;
    ImFont* font = ui::font_for(ui::FontFamily::Proportional, size);

    std::vector<std::string_view> lines;
    // Empty lines are kept and take up height: "a\n\nb" gives three lines, and a final newline
    // gives an empty last one.
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    const float anchor_x = (min.x + max.x) * 0.5F;
    // The block ends 6% of the height above the bottom. With a picture 500 high and two lines of
    // 20, the anchor is 30 above the bottom edge and the first line starts 70 above it.
    const float anchor_y = max.y - 0.06F * picture_height;
    const float line_height = font->CalcTextSizeA(size, FLT_MAX, 0.0F, "A").y;
    float top = anchor_y - line_height * static_cast<float>(lines.size());

    // Long lines and tall blocks are cut at the picture's edges; true also keeps the clip
    // rectangle that is already in force.
    painter.PushClipRect(min, max, true);
    // Four black copies, shifted by one unit along the diagonals, make the outline. They are drawn
    // before the white text, which would otherwise be covered.
    const std::array<ImVec2, 4> OUTLINE = {ImVec2(-1, -1), ImVec2(1, -1), ImVec2(-1, 1), ImVec2(1, 1)};
    for (const std::string_view line : lines) {
        // The views are not null-terminated at the line's end, so both ends go to the measuring
        // and drawing calls.
        const char* begin = line.data();
        const char* end = line.data() + line.size();
        const float width = font->CalcTextSizeA(size, FLT_MAX, 0.0F, begin, end).x;
        const ImVec2 at(anchor_x - width * 0.5F, top);
        for (const ImVec2 shift : OUTLINE)
            painter.AddText(font, size, ImVec2(at.x + shift.x, at.y + shift.y), IM_COL32(0, 0, 0, 255), begin, end);
        painter.AddText(font, size, at, IM_COL32(255, 255, 255, 255), begin, end);
        top += line_height;
    }
    painter.PopClipRect();
    return size;
}

std::vector<std::string> subtitle_dialog_args() {
    return {"--file-filter=" + desktop::file_dialog_filter("Subtitles", SUBTITLE_EXTENSIONS)};
}

// A failed dialog and an empty choice both come back as nullopt; of several files, the first is
// taken.
std::optional<fs::path> choose_subtitle_file() {
    auto chosen = desktop::choose_files(subtitle_dialog_args(), "editor");
    if (!chosen || chosen->empty()) return std::nullopt;
    return std::move(chosen->front());
}

SubtitlesEditor::SubtitlesEditor(const fs::path& subtitles, VideoPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {
    // Loads at once, without a job. An empty path leaves the editor with neither a file nor a
    // message.
    if (!subtitles.empty()) load(subtitles);
}

// Keeps the rule that a file and an error message are not held together. A failed load also drops
// the file that was there before.
void SubtitlesEditor::take(std::expected<LoadedSubtitles, MessageId> loaded) {
    if (loaded) {
        subtitle_ = std::move(*loaded);
        message_.reset();
    } else {
        subtitle_.reset();
        message_ = loaded.error();
    }
}

void SubtitlesEditor::load(const fs::path& path) { take(load_subtitle_file(path)); }

void SubtitlesEditor::choose() {
    // A second press must not replace a pick whose dialog is still open.
    if (pick_job_.waiting()) return;
    pick_job_ = start_job<Pick>(
        preview_.jobs,
        [chooser = chooser_]() -> Pick {
            const std::optional<fs::path> chosen = chooser ? chooser() : std::nullopt;
            if (!chosen) return std::nullopt;
            return load_subtitle_file(*chosen);
        },
        [](std::string) -> Pick { return std::nullopt; });
    // Takes the result in the same call if the job is already done; otherwise the poll in ui picks
    // it up.
    take_pick();
}

void SubtitlesEditor::take_pick() {
    std::optional<Pick> arrived = take_job_outcome(pick_job_);
    // The outer optional says whether the job has delivered, the inner one whether a file was
    // chosen. A cancelled dialog fails the second test and leaves the current file and message
    // alone.
    if (arrived && *arrived) take(std::move(**arrived));
}

bool SubtitlesEditor::is_ready() const {
    const tools::MediaInfo* info = probed_info(preview_);
    return subtitle_.has_value() && info != nullptr && info->has_video;
}

// The preview is left as it is, its position included.
void SubtitlesEditor::reset() {
    subtitle_.reset();
    message_.reset();
    letter_size = DEFAULT_LETTER_SIZE;
}

std::expected<std::unique_ptr<EditJob>, std::string> SubtitlesEditor::build_job(const EditorContext& context) {
    ops::VideoSubtitles params;
    if (subtitle_) {
        const std::string file = subtitle_->path.native();
        // The edit gets the path only as valid UTF-8; with any other bytes the file parameter
        // keeps its default.
        if (platform::is_valid_utf8(file)) params.file = file;
    }
    if (!subtitle_ || !subtitle_->styled) params.size = letter_size;
    return make_edit_job(context, ops::Edit(params), {preview_.path}, converters_, {});
}

void SubtitlesEditor::paint_cue(const PictureView& view) const {
    // Styled files leave here too, because their cue list was never filled.
    if (!subtitle_ || subtitle_->cues.empty()) return;
    const subtitles::SubtitleCue* cue = cue_at(subtitle_->cues, preview_.position);
    if (cue == nullptr) return;
    (void)paint_cue_text(*ImGui::GetWindowDrawList(), view.min, view.max, cue_display_text(*cue), letter_size);
}

void SubtitlesEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_video_preview(preview_, context.services);
    // Comes before any drawing, so a file that has just arrived shows in this same frame.
    take_pick();
    const std::optional<PictureView> view =
        frame_or_status(preview_, palette, context.lang, video_frame_height(210.0F));
    // Without a picture none of the rows below are drawn, the file row included.
    if (!view) return;
    // Must follow the frame and come before the rows: the draw list paints in order, so the text
    // lands on top of the picture.
    paint_cue(*view);
    gap_after_item(4.0F);

    labelled_row(message_text(context.lang, MessageId::SubtitlesFile), palette, [&] {
        const float top = ImGui::GetCursorPosY();
        // The draw list works in screen coordinates and the cursor in window ones, so the row's
        // top is noted in both before the cursor moves.
        const float row_top = ImGui::GetCursorScreenPos().y;
        ImGui::SetCursorPosY(top + std::max(0.0F, (OPTION_ROW_HEIGHT - 30.0F) * 0.5F));
        ImGui::BeginDisabled(pick_job_.waiting());
        if (ui::plain_button(message_text(context.lang, MessageId::ChooseAFile)).clicked) choose();
        ImGui::EndDisabled();
        if (subtitle_) {
            // The file's name, centred on the row.
            ImGui::SameLine();
            const std::string name = subtitle_->path.filename().string();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const ImVec2 size = ImGui::CalcTextSize(name.c_str());
            ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, row_top + (OPTION_ROW_HEIGHT - size.y) * 0.5F),
                                                ImGui::GetColorU32(ImGuiCol_Text), name.c_str());
            // Text added straight to the draw list does not move the layout on, so an empty item
            // reserves its width.
            ImGui::Dummy(ImVec2(size.x, 1.0F));
        }
    });
    // The slider is also there before a file is chosen, which matches build_job setting the size
    // in that case.
    if (!subtitle_ || !subtitle_->styled) {
        labelled_row(message_text(context.lang, MessageId::LetterSize), palette, [&] {
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - 28.0F) * 0.5F);
            // The slider works on a float copy. Its value is rounded and then clamped, so 23.6
            // becomes 24 if that is within the limits.
            float value = static_cast<float>(letter_size);
            if (slider_row("letter-size", value, static_cast<float>(MIN_LETTER_SIZE),
                           static_cast<float>(MAX_LETTER_SIZE), 1.0F, std::to_string(letter_size))
                    .changed)
                letter_size = static_cast<std::uint32_t>(
                    std::clamp(std::lround(value), static_cast<long>(MIN_LETTER_SIZE), static_cast<long>(MAX_LETTER_SIZE)));
        });
    }
    muted_text(palette, message_text(context.lang, message_.value_or(MessageId::SubtitleFileNote)), true);
    transport_row(preview_, context, true);
}

std::unique_ptr<Editor> make_subtitles_editor(fs::path subtitles, fs::path video, const tools::Converters& converters) {
    return std::make_unique<SubtitlesEditor>(subtitles, new_video_preview(std::move(video), converters), converters);
}

}  // namespace quintavel::editors
