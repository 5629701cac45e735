// The join editor.
#include "quintavel/editors/join.hpp"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>

#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/editors/video_editors.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Used both as the card's padding and in the width and height computed for its content, so the
// three stay in step.
constexpr float CARD_MARGIN = 10.0F;
constexpr float CARD_ROUNDING = 10.0F;
constexpr float CARD_GAP = 6.0F;
// The row of a card: 40 points, more when a probe error stands under the name.
constexpr float ROW_HEIGHT = 40.0F;
constexpr float NOTE_FONT_SIZE = 12.0F;

// The info has two layers: empty while the probe runs, and an error when it failed. Both give null
// here. The pointer leads into the clip and holds only while the clip stays in place with its info
// unchanged.
const JoinEntry* entry_of(const JoinClip& clip) {
    return clip.info && *clip.info ? &**clip.info : nullptr;
}

}  // namespace

JoinEditor::JoinEditor(std::vector<fs::path> paths, const tools::Converters& converters, ClipProbeStart start_probe,
                       JobMode jobs)
    : converters_(converters) {
    if (!start_probe) {
        // The default probe keeps its own copy of the converters and does not refer back to the
        // editor.
        start_probe = [converters = converters_, jobs](const fs::path& path) {
            return start_join_entry_job(jobs, converters, path);
        };
    }
    clips_.reserve(paths.size());
    for (fs::path& path : paths) {
        JoinClip clip;
        // The probe must be given the path before the next line moves it into the clip. Probes
        // start here, without waiting for the first drawing.
        clip.channel = start_probe(path);
        clip.path = std::move(path);
        clips_.push_back(std::move(clip));
    }
}

// Stores a finished probe and, in the same call, makes the texture if the entry has a picture. A
// failed probe keeps its error in the info and gets no thumbnail. Once a thumbnail exists neither
// step runs again.
void JoinEditor::poll_clip(TextureStore* store, JoinClip& clip, std::size_t index) {
    if (!clip.thumbnail && (clip.channel.waiting() || clip.channel.outcome)) {
        if (JoinEntryMessage* answer = poll_job_slot(clip.channel)) {
            clip.info = std::move(*answer);
            drop_job_slot(clip.channel);
        }
    }
    if (!clip.thumbnail) {
        if (const JoinEntry* entry = entry_of(clip); entry && entry->picture) {
            // The name uses the clip's position at this moment; the handle is kept in the clip, so
            // a later move carries the thumbnail along.
            clip.thumbnail = texture_from_rgba(store, "join" + std::to_string(index), *entry->picture);
        }
    }
}

void JoinEditor::poll_clips(TextureStore* store) {
    for (std::size_t i = 0; i < clips_.size(); ++i) poll_clip(store, clips_[i], i);
}

// Needs at least two clips, and one that is still being probed, failed its probe or has no video
// holds back the whole join.
bool JoinEditor::is_ready() const {
    if (clips_.size() < 2) return false;
    return std::ranges::all_of(clips_, [](const JoinClip& clip) {
        const JoinEntry* entry = entry_of(clip);
        return entry != nullptr && entry->info.has_video;
    });
}

// An empty move or an index outside the list changes nothing. Whole clips are swapped, so a probe
// that is still running and its later answer stay with their path.
void JoinEditor::move_clip(ListMove move) {
    if (!move || move->first >= clips_.size() || move->second >= clips_.size()) return;
    std::swap(clips_[move->first], clips_[move->second]);
}

// The list order is the playback order. Paths are copied, since the clips are still needed for
// drawing.
std::vector<fs::path> JoinEditor::ordered_inputs() const {
    std::vector<fs::path> inputs;
    inputs.reserve(clips_.size());
    for (const JoinClip& clip : clips_) inputs.push_back(clip.path);
    return inputs;
}

std::expected<std::unique_ptr<EditJob>, std::string> JoinEditor::build_job(const EditorContext& context) {
    // The join operation is passed without settings; the order of the inputs carries the user's
    // choice.
    return make_edit_job(context, ops::VideoJoin{}, ordered_inputs(), converters_, {});
}

void JoinEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    muted_text(palette, ui::mac_key_names(ui::catalogue_message(context.lang, MessageId::PlaybackOrder)));

    // The closing note is laid out with its font directly, wrapped at the available width.
    const std::string_view note = ui::mac_key_names(ui::catalogue_message(context.lang, MessageId::FirstClipSetsSize));
    // At least one point, so a very narrow window still gives a usable wrap width. The same width,
    // font and size serve for measuring here and for painting below, which keeps the reserved
    // height right.
    const float wrap = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    const float note_height = ui::wrapped_text_size(ui::FontFamily::Proportional, NOTE_FONT_SIZE, note, wrap).y;
    // Leaves room for the note under the list: 600 points available, a note of 30 and a spacing of
    // 8 give a list of 562. The list does not shrink below 64.
    const float list_height = std::max(ImGui::GetContentRegionAvail().y - note_height - ImGui::GetStyle().ItemSpacing.y,
                                       64.0F);

    ListMove move;
    if (ImGui::BeginChild("join-list", ImVec2(0.0F, list_height), false)) {
        for (std::size_t i = 0; i < clips_.size(); ++i) {
            JoinClip& clip = clips_[i];
            poll_clip(context.services.textures, clip, i);

            JoinRowFile file;
            if (clip.thumbnail) {
                file.thumbnail = ListThumbnail{clip.thumbnail->id(), clip.thumbnail->width(), clip.thumbnail->height()};
            }
            // Set only when an answer has arrived and is an error; a probe that is still running
            // shows no error.
            if (clip.info && !*clip.info) file.probe_error = clip.info->error();

            // 6 points between the cards, in place of the usual item spacing (set before a card:
            // the cursor may not be moved past the list's last item).
            if (i > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + CARD_GAP);
            ImGui::PushID(static_cast<int>(i));
            ImGui::PushStyleColor(ImGuiCol_ChildBg, ui::to_imgui_vec(palette.card));
            ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, CARD_ROUNDING);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(CARD_MARGIN, CARD_MARGIN));
            // The card grows with a probe error wrapped under the name.
            const float row_width = ImGui::GetContentRegionAvail().x - 2.0F * CARD_MARGIN;
            // Without an error the card is 40 + 2 * 10 = 60 points high; a row text of 58 points
            // makes it 78.
            const float card_height = std::max(ROW_HEIGHT, join_row_text_height(file, row_width)) + 2.0F * CARD_MARGIN;
            // ImGui ignores the window padding of a child without a border unless this flag is
            // set. Turning off scrolling in the card lets the mouse wheel reach the list around
            // it.
            if (ImGui::BeginChild("join-card", ImVec2(0.0F, card_height), ImGuiChildFlags_AlwaysUseWindowPadding,
                                  ImGuiWindowFlags_NoScrollbar |
                                      ImGuiWindowFlags_NoScrollWithMouse)) {
                // A press in the row is only noted in the move; the clips keep their order until
                // the loop is done.
                join_list_row(i, clips_.size(), clip.path.string(), palette, context.lang, move, file);
            }
            ImGui::EndChild();
            // Must match the two style variables and the one colour pushed above.
            ImGui::PopStyleVar(2);
            ImGui::PopStyleColor();
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    // At most one move a frame, after the whole list was drawn.
    move_clip(move);

    // Painting into the draw list does not advance the cursor, so the dummy item after it claims
    // the note's space in the layout.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::paint_wrapped_text(ImGui::GetWindowDrawList(), ui::FontFamily::Proportional, NOTE_FONT_SIZE, at,
                           ui::to_imgui(palette.text_muted), note, wrap);
    ImGui::Dummy(ImVec2(wrap, note_height));
}

std::unique_ptr<Editor> make_join_editor(std::vector<fs::path> inputs, const tools::Converters& converters) {
    return std::make_unique<JoinEditor>(std::move(inputs), converters);
}

}  // namespace quintavel::editors
