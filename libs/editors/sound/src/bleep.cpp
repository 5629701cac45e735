// The bleep editor: sections on the Bleep track, the waveform under it, and the preview buttons.
#include "quintavel/editors/bleep.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>
#include <numeric>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/audio_player.hpp"
#include "quintavel/editors/cursors.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/editors/timeline.hpp"
#include "quintavel/editors/timing.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// Keeps a list of time spans in seconds, edited by dragging on a track, and plays the file with a
// tone in place of the sound inside them. In each frame ui polls the preview, lets bleep_track
// apply the pointer and key input, and then shades the resulting spans on the waveform. The
// selection and the edge and move drags name a section by its index, so code that removes or
// reorders sections must also reset or remap them. Playback works on a copy of the list taken when
// it starts.
constexpr MessageId MSG_BLEEPS = MessageId::Bleeps;
constexpr MessageId MSG_BLEEP = MessageId::Bleep;
constexpr MessageId MSG_AUDIO = MessageId::Audio;
constexpr MessageId MSG_NOTE = MessageId::DragAcrossBleepTrack;
constexpr MessageId MSG_WITH_BLEEPS = MessageId::WithBleeps;
constexpr MessageId MSG_ORIGINAL = MessageId::Original;
constexpr MessageId MSG_PREVIEW = MessageId::Preview;

constexpr float TRACK_HEIGHT = 46.0F;
constexpr float LABEL_WIDTH = 64.0F;
constexpr float LABEL_HEIGHT = 24.0F;
// The track label's width and the item spacing after it: where the strips begin.
constexpr float STRIP_INDENT = 72.0F;
constexpr float STATUS_HEIGHT = 180.0F;
constexpr double LENGTH_TOLERANCE = 1e-9;

// The label of a track row: muted, centred in a 64 x 24 box that sits in the middle of the row.
void track_label(std::string_view text, const ui::Palette& palette, float row_height) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The box takes the full row height, so the strip placed beside it by SameLine starts at the
    // same top.
    ImGui::Dummy(ImVec2(LABEL_WIDTH, row_height));
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // In the 46-point track row the 24-point label box starts (46 - 24) / 2 = 11 points down.
    const float top = start.y + (row_height - LABEL_HEIGHT) * 0.5F;
    ImGui::GetWindowDrawList()->AddText(
        ImVec2(start.x + (LABEL_WIDTH - size.x) * 0.5F, top + (LABEL_HEIGHT - size.y) * 0.5F),
        ui::to_imgui(palette.text_muted), text.data(), text.data() + text.size());
    ImGui::SameLine();
}

// Both ends count as inside, unlike in bleep_chunk, where the end is left out.
bool in_span(const ops::Span& span, double t) { return span.from <= t && t <= span.to; }

}  // namespace

// Tests the edges of all sections before the body of any, so an edge stays within reach even where
// another section covers it. Among overlapping sections the one earlier in the list wins. The
// offset is filled in for a body hit only.
BleepHit hit_bleep_section(const WaveStrip& track, std::span<const ops::Span> sections, float x, double duration) {
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const float sx = time_to_x(track, sections[i].from, duration);
        const float ex = time_to_x(track, sections[i].to, duration);
        // The grab zone is a third of the drawn width on either side of an edge, from 3 to 14
        // points. A section 30 points wide gets zones of 10, leaving its middle 10 for moving; one
        // 6 points wide is raised to 3 and is nearly all edge.
        const float zone = std::clamp((ex - sx) / 3.0F, 3.0F, 14.0F);
        if (std::fabs(x - sx) < zone) return {BleepHit::Part::StartEdge, i, 0.0};
        if (std::fabs(x - ex) < zone) return {BleepHit::Part::EndEdge, i, 0.0};
    }
    const double t = x_to_time(track, x, duration);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The offset records how far into the section the pointer took hold, so a move does not
        // make its start jump to the pointer.
        if (in_span(sections[i], t)) return {BleepHit::Part::Body, i, t - sections[i].from};
    }
    return {};
}

void bleep_chunk(std::span<float> samples, std::uint32_t rate, double start, std::span<const ops::Span> sections) {
    // A rate of 0 would make the frame times below meaningless, and without sections there is
    // nothing to replace.
    if (rate == 0 || sections.empty()) return;
    // Samples come in left and right pairs; a last unpaired sample is left as it is.
    const std::size_t frames = samples.size() / 2;
    for (std::size_t k = 0; k < frames; ++k) {
        // Time counts from the start of the file, not of the chunk, so the sine carries on without
        // a jump from one chunk to the next. At 48000 frames a second, frame 24000 of a chunk
        // starting at 2.0 s lies at 2.5 s.
        const double t = static_cast<double>(k) / rate + start;
        const bool inside =
            std::ranges::any_of(sections, [t](const ops::Span& span) { return span.from <= t && t < span.to; });
        if (!inside) continue;
        const float tone =
            static_cast<float>(std::sin(2.0 * std::numbers::pi * BLEEP_TONE_HZ * t)) * BLEEP_TONE_LEVEL;
        // The tone overwrites both channels rather than being mixed in, so nothing of the original
        // is heard inside a section.
        samples[2 * k] = tone;
        samples[2 * k + 1] = tone;
    }
}

ChunkCallback bleep_chunks(std::vector<ops::Span> sections) {
    // The callback owns its list, so it neither depends on the editor's vector staying in place
    // nor sees later edits.
    return [sections = std::move(sections)](std::span<float> samples, std::uint32_t rate, double time) {
        bleep_chunk(samples, rate, time, sections);
    };
}

BleepEditor::BleepEditor(std::filesystem::path input, const tools::Converters& converters_in, JobMode jobs)
    : preview(new_audio_preview(std::move(input), converters_in, jobs)), converters(converters_in) {}

BleepEditor::BleepEditor(AudioPreview preview_in, const tools::Converters& converters_in)
    : preview(std::move(preview_in)), converters(converters_in) {}

bool BleepEditor::is_ready() const {
    const auto& probe = preview.probe.outcome;
    // Besides a successful probe and a sound to work on, at least one section is needed.
    return probe && probe->has_value() && preview.has_sound() && !sections.empty();
}

void BleepEditor::stop_playback() {
    drop_audio_player(preview.player);
    preview.segment = 0;
}

void BleepEditor::reset() {
    // The selection and the drag go together with the list, as their indexes would otherwise point
    // into an empty one.
    sections.clear();
    selected.reset();
    drag = NoSectionDrag{};
    stop_playback();
}

void BleepEditor::fill_demo_input() {
    if (sections.empty()) sections.push_back({0.6, 1.0});
}

ops::AudioBleep BleepEditor::bleep_params() const {
    ops::AudioBleep params;
    params.at = sections;
    return params;
}

std::expected<std::unique_ptr<EditJob>, std::string> BleepEditor::build_job(const EditorContext& context) {
    return make_edit_job(context, ops::Edit(bleep_params()), {preview.path}, converters, {});
}

// Tidies the list once a drag is over: sections that are too short go, the rest are ordered by
// their start, and the selection is carried along. Indexes taken before this call may be wrong
// after it.
void BleepEditor::end_drag() {
    drag = NoSectionDrag{};
    const std::size_t before = sections.size();
    // A section an edge drag left at the shortest length keeps it, whatever the rounding of its
    // end (2.0 + 0.05 - 2.0 is a hair below 0.05).
    std::erase_if(sections,
                  [](const ops::Span& span) { return span.to - span.from < MIN_BLEEP_LENGTH - LENGTH_TOLERANCE; });
    // Erasing shifts the later indexes, so the selection is dropped rather than left on a
    // different section.
    if (sections.size() != before) selected.reset();
    // The selection follows its section to its place in the order.
    const std::optional<std::size_t> chosen = selected;
    // Indexes are sorted instead of the spans, which shows where each one went. Starts of 3.0 and
    // 1.0 give the order 1, 0, so a selection of 0 becomes 1.
    std::vector<std::size_t> order(sections.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sections with equal starts keep their order, and strong_order ranks all doubles
    // consistently, as a sort requires.
    std::ranges::stable_sort(order, [this](std::size_t a, std::size_t b) {
        return std::strong_order(sections[a].from, sections[b].from) < 0;
    });
    std::vector<ops::Span> sorted;
    sorted.reserve(sections.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        sorted.push_back(sections[order[k]]);
        // Compares with the copy, because selected itself changes in this loop and could match a
        // second time.
        if (chosen && order[k] == *chosen) selected = k;
    }
    sections = std::move(sorted);
}

// Handles one frame of the track in a fixed order: the cursor shape, the start of a drag, its
// movement, its end, then clicks and keys. Painting comes last, so the sections appear as this
// frame's input left them.
void BleepEditor::bleep_track(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const double length = duration();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    const CardResponse card = sense_card("bleep-track", ImVec2(width, TRACK_HEIGHT));
    track_ = WaveStrip{card.min.x, card.min.y, card.max.x, card.max.y};
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(card.min, card.max, ui::to_imgui(palette.card), 8.0F);

    if (card.hovered && card.pointer) {
        // Uses the same hit test as the press below, so the cursor announces what a drag from here
        // would do.
        switch (hit_bleep_section(track_, sections, card.pointer->x, length).part) {
            case BleepHit::Part::Nothing: context.services.request_cursor(Cursor::Crosshair); break;
            case BleepHit::Part::StartEdge:
            case BleepHit::Part::EndEdge: context.services.request_cursor(Cursor::ResizeEW); break;
            case BleepHit::Part::Body: context.services.request_cursor(Cursor::Grab); break;
        }
    }

    if (card.drag_started) {
        // The drag begins where the button went down, not where the move was first noticed.
        const float x = card.press_origin.x;
        const BleepHit hit = hit_bleep_section(track_, sections, x, length);
        switch (hit.part) {
            case BleepHit::Part::Nothing: {
                const double t = x_to_time(track_, x, length);
                // A new section starts with no length and grows as the pointer moves away;
                // end_drag removes it if it stays too short.
                sections.push_back({t, t});
                drag = CreateSectionDrag{t};
                selected = sections.size() - 1;
                break;
            }
            case BleepHit::Part::StartEdge:
            case BleepHit::Part::EndEdge:
                drag = EdgeSectionDrag{hit.section,
                                       hit.part == BleepHit::Part::StartEdge ? SectionEdge::Start : SectionEdge::End};
                selected = hit.section;
                break;
            case BleepHit::Part::Body:
                drag = MoveSectionDrag{hit.section, hit.offset};
                selected = hit.section;
                break;
        }
        // What is playing uses the sections as they were when it began, so it stops as soon as a
        // drag sets out to change them.
        stop_playback();
    }

    if (card.dragged && card.pointer) {
        // The three kinds of drag each work from the pointer's present time. Their size checks
        // keep an outdated index from reaching past the list.
        const double e = x_to_time(track_, card.pointer->x, length);
        if (const auto* create = std::get_if<CreateSectionDrag>(&drag); create && selected &&
                                                                         *selected < sections.size()) {
            // Taking the smaller and larger time allows a drag to either side: an anchor at 2.0
            // with the pointer at 1.5 gives 1.5 to 2.0.
            sections[*selected] = {std::min(create->anchor, e), std::max(create->anchor, e)};
        } else if (const auto* edge = std::get_if<EdgeSectionDrag>(&drag); edge && edge->section < sections.size()) {
            ops::Span& span = sections[edge->section];
            if (edge->edge == SectionEdge::Start) {
                // The other end stays put and the start stops at the shortest length before it:
                // with an end at 2.0 and the pointer at 2.5, the start becomes 1.95. The limit at
                // 0 is applied last and wins.
                span.from = std::max(0.0, std::min(e, span.to - MIN_BLEEP_LENGTH));
            } else {
                // Here the file's end is applied last, so it wins over the shortest length.
                span.to = std::min(std::max(e, span.from + MIN_BLEEP_LENGTH), length);
            }
        } else if (const auto* move = std::get_if<MoveSectionDrag>(&drag); move && move->section < sections.size()) {
            ops::Span& span = sections[move->section];
            const double size = span.to - span.from;
            // Moving keeps the length and holds the section within the file. In a 10 s file, a 2 s
            // section held 0.5 s from its start with the pointer at 9.5 would start at 9.0, but is
            // held at 8.0. One longer than the file starts at 0.
            span.from = std::min(std::max(length - size, 0.0), std::max(0.0, e - move->offset));
            span.to = span.from + size;
        }
    }

    // Comes after the movement above, so the section has its final place before short ones are
    // dropped and the list is sorted.
    if (card.drag_stopped) end_drag();

    if (card.clicked && card.pointer) {
        const BleepHit hit = hit_bleep_section(track_, sections, card.pointer->x, length);
        // A click on an edge zone selects the section just as one on its body does; a click on
        // empty track clears the selection.
        if (hit.part == BleepHit::Part::Nothing) {
            selected.reset();
        } else {
            selected = hit.section;
        }
    }

    if (card.hovered && card.pointer && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
        const double t = x_to_time(track_, card.pointer->x, length);
        // Removes every section that covers this time, overlapping ones included. The edge zones
        // play no part, so a click just outside a section does not remove it.
        std::erase_if(sections, [t](const ops::Span& span) { return in_span(span, t); });
        selected.reset();
        drag = NoSectionDrag{};
    }

    const ImGuiIO& io = ImGui::GetIO();
    // The false turns key repeat off, so holding the key down deletes one section only.
    const bool delete_pressed = ImGui::IsKeyPressed(ImGuiKey_Delete, false) ||
                                ImGui::IsKeyPressed(ImGuiKey_Backspace, false);
    // While a text field takes the typing, Delete and Backspace belong to it and must not remove a
    // section.
    if (selected && !io.WantTextInput && delete_pressed) {
        if (*selected < sections.size()) sections.erase(sections.begin() + static_cast<std::ptrdiff_t>(*selected));
        selected.reset();
        drag = NoSectionDrag{};
    }

    const std::string label = message(context.lang, MSG_BLEEP);
    const ImU32 white = ui::to_imgui(ui::WHITE);
    const float mid = (track_.top + track_.bottom) * 0.5F;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const float sx = time_to_x(track_, sections[i].from, length);
        const float ex = time_to_x(track_, sections[i].to, length);
        // With nothing selected the comparison is false for each index, so all sections get the
        // fainter fill.
        const ui::Color fill = selected == i ? palette.accent : ui::faded(palette.accent, 0.7F);
        painter->AddRectFilled(ImVec2(sx, track_.top + 4.0F), ImVec2(ex, track_.bottom - 4.0F), ui::to_imgui(fill),
                               6.0F);
        // Two upright lines, 6 points in from either end, mark the grips.
        for (const float x : {sx + 6.0F, ex - 6.0F}) {
            painter->AddLine(ImVec2(x, mid - 9.0F), ImVec2(x, mid + 9.0F), white, 2.0F);
        }
        // The name is written only where the section is drawn wider than 60 points.
        if (ex - sx > 60.0F) {
            ui::ScopedFont font(ui::FontFamily::Proportional, 13.0F);
            const ImVec2 size = ImGui::CalcTextSize(label.c_str());
            painter->AddText(ImVec2((sx + ex - size.x) * 0.5F, mid - size.y * 0.5F), white, label.c_str());
        }
    }
}

void BleepEditor::toggle_playback(SoundDevice* device, std::uint32_t segment) {
    // Pressing the button of the segment now playing stops it; pressing the other one goes on to
    // start that segment instead.
    if (preview.player && preview.segment == segment) {
        stop_playback();
        return;
    }
    const double length = duration();
    // Playback continues from the play head, but starts over when that is within 0.05 s of the
    // end: in a 10 s file, 9.97 leads back to 0. An unknown length also starts at 0.
    const double from = !(length > 0.0) || preview.position >= length - 0.05 ? 0.0 : preview.position;
    // The sections are copied here, so changes made later are heard the next time playback is
    // started.
    ChunkCallback on_chunk = segment == BLEEPED_SEGMENT ? bleep_chunks(sections) : unchanged_chunks();
    (void)play_segment(preview, device, segment, false, std::move(on_chunk), from, length);
}

namespace {

constexpr float PLAY_GLYPH_SIZE = 16.0F;
constexpr float PLAY_BUTTON_PADDING = 12.0F;
constexpr float PLAY_BUTTON_HEIGHT = 30.0F;

float play_button_width(std::string_view text) {
    // The glyph is measured in the icon font inside its own scope, so the text after it is
    // measured in the surrounding font. Using the play glyph in both states keeps the button's
    // width steady when it switches to pause.
    const float glyph = [] {
        ui::ScopedFont icons(ui::FontFamily::Icons, PLAY_GLYPH_SIZE);
        return ImGui::CalcTextSize(std::string(ui::icon_text(ui::Icon::Play)).c_str()).x;
    }();
    return PLAY_BUTTON_PADDING * 2.0F + glyph + 8.0F + ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// A button showing the play glyph (the pause glyph while `playing`), then its text 8 points on.
bool play_button(const char* id, bool playing, std::string_view text, float width, const ui::Palette& palette) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // The ids passed in begin with ##, so ImGui shows no label of its own and the glyph and text
    // are painted on top.
    const bool clicked = ImGui::Button(id, ImVec2(width, PLAY_BUTTON_HEIGHT));
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const std::string glyph(ui::icon_text(playing ? ui::Icon::Pause : ui::Icon::Play));
    float glyph_width = 0.0F;
    {
        ui::ScopedFont icons(ui::FontFamily::Icons, PLAY_GLYPH_SIZE);
        glyph_width = ImGui::CalcTextSize(glyph.c_str()).x;
    }
    const float mid = min.y + PLAY_BUTTON_HEIGHT * 0.5F;
    ui::paint_icon(painter, playing ? ui::Icon::Pause : ui::Icon::Play, palette.text,
                   min.x + PLAY_BUTTON_PADDING + glyph_width * 0.5F, mid, PLAY_GLYPH_SIZE);
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    painter->AddText(ImVec2(min.x + PLAY_BUTTON_PADDING + glyph_width + 8.0F, mid - size.y * 0.5F),
                     ui::to_imgui(palette.text), text.data(), text.data() + text.size());
    return clicked;
}

}  // namespace

void BleepEditor::preview_row(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const float top = ImGui::GetCursorPosY();
    // The right edge is taken before the label moves the cursor.
    const float row_right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const std::string label = message(context.lang, MSG_PREVIEW);
    ImGui::SetCursorPosY(top + (PLAY_BUTTON_HEIGHT - ImGui::GetTextLineHeight()) * 0.5F);
    coloured_text(palette.text_muted, label);

    const std::string original = message(context.lang, MSG_ORIGINAL);
    const std::string bleeped = message(context.lang, MSG_WITH_BLEEPS);
    const float original_width = play_button_width(original);
    const float bleeped_width = play_button_width(bleeped);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SameLine();
    // Sets both buttons against the right edge: with the edge at 600, widths of 120 and 90 and a
    // spacing of 8, they begin at 382. In a narrow window they start after the label instead of
    // covering it.
    ImGui::SetCursorPos(ImVec2(std::max(ImGui::GetCursorPosX(), row_right - bleeped_width - spacing - original_width),
                               top));
    const bool original_playing = preview.player && preview.segment == ORIGINAL_SEGMENT;
    if (play_button("##play-original", original_playing, original, original_width, palette)) {
        toggle_playback(context.services.sound, ORIGINAL_SEGMENT);
    }
    ImGui::SameLine();
    // Read after the first button has acted, so a click there already counts for this button's
    // glyph in the same frame.
    const bool bleeped_playing = preview.player && preview.segment == BLEEPED_SEGMENT;
    if (play_button("##play-bleeped", bleeped_playing, bleeped, bleeped_width, palette)) {
        toggle_playback(context.services.sound, BLEEPED_SEGMENT);
    }
}

void BleepEditor::ui(const EditorContext& context) {
    poll_audio_preview(preview, context.services);
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;
    // Read after the poll, so a duration that arrives in this frame is used by everything drawn
    // below.
    const double length = duration();

    {
        ui::ScopedFont strong(ui::FontFamily::Bold, 16.0F);
        coloured_text(palette.text, message(lang, MSG_BLEEPS));
    }
    ImGui::SameLine();
    coloured_text(palette.text_muted, std::to_string(sections.size()));

    // Without a waveform to show, only the heading, the count and the status appear, and the track
    // takes no input.
    if (audio_status_message(preview, palette, lang, STATUS_HEIGHT)) return;

    track_label(message(lang, MSG_BLEEP), palette, TRACK_HEIGHT);
    bleep_track(context);

    // Leaves 200 points for the rows below, within 90 to 220: 350 available points give a height
    // of 150.
    const float card_height = std::clamp(ImGui::GetContentRegionAvail().y - 200.0F, 90.0F, 220.0F);
    track_label(message(lang, MSG_AUDIO), palette, card_height);
    const auto [card, strip] = waveform_card(palette.card, card_height);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    paint_waveform(*painter, strip, merged_peaks(preview), palette.accent);
    const ImU32 shade = ui::to_imgui(ui::faded(palette.accent, 0.15F));
    // Uses the spans as the track has just left them, so the shading follows a drag without a
    // frame's delay.
    for (const ops::Span& span : sections) {
        painter->AddRectFilled(ImVec2(time_to_x(strip, span.from, length), strip.top),
                               ImVec2(time_to_x(strip, span.to, length), strip.bottom), shade);
    }
    paint_play_head(*painter, strip, palette.text, preview.position, length);
    seek_on_waveform(preview, card, strip.left, strip.right);

    {
        ui::ScopedFont mono(ui::FontFamily::Monospace, 13.0F);
        const float row_left = ImGui::GetCursorPosX();
        const float row_right = row_left + ImGui::GetContentRegionAvail().x;
        ImGui::SetCursorPosX(row_left + STRIP_INDENT);
        coloured_text(palette.text_muted, format_time(0.0));
        const std::string end = format_time(length);
        ImGui::SameLine();
        // Aligns the end time to the right, but never over the start time when the row is narrow.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_right - ImGui::CalcTextSize(end.c_str()).x));
        coloured_text(palette.text_muted, end);
    }

    {
        ui::ScopedFont small(ui::FontFamily::Proportional, 12.0F);
        muted_text(palette, message(lang, MSG_NOTE), true);
    }
    ImGui::Separator();

    preview_row(context);
}

std::unique_ptr<Editor> make_bleep_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<BleepEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
