// The channels editor: mono or stereo with per-side volumes, each output channel shown and heard.
#include "quintavel/editors/channels.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/texts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// Lets the user choose mono or stereo output and a volume per side, then see and hear the result
// before a job is built. The same choices feed three paths: mix_chunk changes interleaved samples
// during playback, output_peaks changes the drawn peaks, and build_job copies them into the
// operation's parameters. Each frame ui polls the preview first, draws the channel rows, then the
// option rows, and finally stops playback if a choice changed. The player, its segment and the
// position live in preview_, which the channel rows and the output button share.
constexpr MessageId MSG_PLAY_PAUSE = MessageId::PlayPause;
constexpr MessageId MSG_OUTPUT_PREVIEW = MessageId::OutputChannelPreview;
constexpr MessageId MSG_OUTPUT = MessageId::Output;
constexpr MessageId MSG_MONO = MessageId::Mono;
constexpr MessageId MSG_STEREO = MessageId::Stereo;
constexpr MessageId MSG_LEFT_VOLUME = MessageId::LeftVolume;
constexpr MessageId MSG_RIGHT_VOLUME = MessageId::RightVolume;
constexpr MessageId MSG_PREVIEW = MessageId::Preview;
constexpr MessageId MSG_PLAY_OUTPUT = MessageId::PlayOutput;

// The mode decides what is heard, not what is saved: the first two put one side on both outputs,
// and the third leaves the mixed pair as it is.
constexpr std::uint32_t LEFT_MODE = 0;
constexpr std::uint32_t RIGHT_MODE = 1;
constexpr std::uint32_t OUTPUT_MODE = 2;

constexpr float ROW_HEIGHT = 74.0F;
constexpr float BADGE_WIDTH = 30.0F;

std::string percent_text(float gain) {
    char text[48];
    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(gain) * 100.0);
    return text;
}

bool gain_slider(const char* id, float& gain) {
    // Moves the cursor down by half the spare height, which centres a slider 28 units high in the
    // option row.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - 28.0F) * 0.5F);
    // The percentage is formatted before the slider runs, so during a drag it shows the value from
    // the start of the frame. The top of the range, 2.0, reads as 200%.
    return slider_row(id, gain, 0.0F, 2.0F, 0.0F, percent_text(gain)).changed;
}

}  // namespace

void mix_chunk(const ChannelMix& mix, std::span<float> samples) {
    // Samples are interleaved left, right. Testing i + 1 avoids an unsigned underflow on an empty
    // span and leaves an unpaired last sample untouched.
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        float left = samples[i] * mix.left_gain;
        float right = samples[i + 1] * mix.right_gain;
        if (!mix.stereo) {
            // The volumes are applied before the fold to mono, so they set each side's share.
            // Samples 0.8 and 0.4 with gains 1.0 and 0.5 become 0.8 and 0.2, and both outputs get
            // 0.5.
            const float mean = (left + right) * 0.5F;
            left = mean;
            right = mean;
        }
        // After a mono fold both sides are equal, so the mode only makes a difference in stereo.
        switch (mix.mode) {
            case LEFT_MODE: right = left; break;
            case RIGHT_MODE: left = right; break;
            default: break;
        }
        samples[i] = left;
        samples[i + 1] = right;
    }
}

// Applies the gains and the mono fold of mix_chunk to peak pairs instead of samples, so the
// drawing follows the same choices as the sound.
std::vector<tools::PeakPair> output_peaks(const AudioPreview& preview, const ChannelMix& mix) {
    std::vector<tools::PeakPair> peaks;
    const auto& waveform = preview.waveform.outcome;
    // The list stays empty both while there is no outcome yet and when the outcome holds no value.
    if (!waveform || !waveform->has_value()) return peaks;
    const auto& left = (*waveform)->channels[0];
    const auto& right = (*waveform)->channels[1];
    // The shorter side sets the count, so indexing both lists stays in range.
    const std::size_t n = std::min(left.size(), right.size());
    peaks.reserve(n);
    const double lg = mix.left_gain;
    const double rg = mix.right_gain;
    for (std::size_t i = 0; i < n; ++i) {
        const auto [lmin, lmax] = left[i];
        const auto [rmin, rmax] = right[i];
        if (!mix.stereo) {
            // The two sides' extremes are averaged separately. With unit gains, (-0.6, 0.6) and
            // (-0.2, 0.4) give (-0.4, 0.5). This is an outer bound: the sides may peak at
            // different moments, so the real mono signal can be smaller than drawn.
            peaks.emplace_back(static_cast<float>((rmin * rg + lmin * lg) * 0.5),
                               static_cast<float>((rmax * rg + lmax * lg) * 0.5));
        } else if (mix.mode == RIGHT_MODE) {
            peaks.emplace_back(rmin * mix.right_gain, rmax * mix.right_gain);
        } else {
            peaks.emplace_back(lmin * mix.left_gain, lmax * mix.left_gain);
        }
    }
    return peaks;
}

ChannelsEditor::ChannelsEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs)
    : ChannelsEditor(new_audio_preview(std::move(input), converters, jobs), converters) {}

ChannelsEditor::ChannelsEditor(AudioPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {}

// Depends on the sound alone, so a job can be built even with the default choices.
bool ChannelsEditor::is_ready() const { return preview_.has_sound(); }

void ChannelsEditor::reset() {
    left_gain = 1.0F;
    right_gain = 1.0F;
    stereo = true;
    stop();
    preview_.position = 0.0;
}

// The parameters hold mono, the inverse of the editor's stereo flag. The listening mode is not
// passed on, because it only affects the preview.
std::expected<std::unique_ptr<EditJob>, std::string> ChannelsEditor::build_job(const EditorContext& context) {
    ops::AudioChannels params;
    params.mono = !stereo;
    params.left = left_gain;
    params.right = right_gain;
    return make_edit_job(context, ops::Edit(params), {preview_.path}, converters_, {});
}

// Clears the player and the segment together, since the buttons test both to decide whether they
// are playing. The position is left alone, so the next start resumes there.
void ChannelsEditor::stop() {
    drop_audio_player(preview_.player);
    preview_.segment = 0;
}

void ChannelsEditor::toggle(SoundDevice* device, std::uint32_t segment, std::uint32_t mode) {
    // A second press on the playing segment acts as pause. A press for another segment goes on to
    // start that one.
    if (preview_.player && preview_.segment == segment) {
        stop();
        return;
    }
    const double duration = preview_.duration();
    // Within the last 0.05 seconds playback starts over. With a duration of 10, position 9.96
    // restarts at 0, while 9.9 resumes at 9.9.
    const double from = preview_.position >= duration - 0.05 ? 0.0 : preview_.position;
    // The callback captures this mix by value, so later slider moves don't reach a running
    // playback. That is why ui stops it after a change.
    const ChannelMix heard = mix(mode);
    (void)play_segment(
        preview_, device, segment, false,
        [heard](std::span<float> samples, std::uint32_t, double) { mix_chunk(heard, samples); }, from, duration);
}

void ChannelsEditor::channel_row(const char* letter, std::uint32_t mode, std::uint32_t segment,
                                 const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    // The letter scopes the widget ids, which would otherwise be the same in the L and R rows. It
    // needs the matching PopID at the end.
    ImGui::PushID(letter);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const float top = ImGui::GetCursorPosY();

    // The badge: the letter on a faint accent disc.
    const ImVec2 badge = ImGui::GetCursorScreenPos();
    // The badge is painted straight into the draw list, which takes no layout space, so this dummy
    // reserves its width for SameLine.
    ImGui::Dummy(ImVec2(BADGE_WIDTH, ROW_HEIGHT));
    const ImVec2 centre(badge.x + BADGE_WIDTH * 0.5F, badge.y + ROW_HEIGHT * 0.5F);
    painter.AddCircleFilled(centre, 15.0F, ui::to_imgui(ui::faded(palette.accent, 0.2F)));
    {
        ui::ScopedFont bold(ui::FontFamily::Bold, 14.0F);
        // Measured while the bold font is active, because centring needs the size in the font that
        // draws the letter.
        const ImVec2 size = ImGui::CalcTextSize(letter);
        painter.AddText(ImVec2(centre.x - size.x * 0.5F, centre.y - size.y * 0.5F), ui::to_imgui(palette.text),
                        letter);
    }

    ImGui::SameLine();
    const bool playing = preview_.player && preview_.segment == segment;
    // The offset is (74 - 36) / 2 = 19 units below the row's top. The card later returns to the
    // saved top.
    ImGui::SetCursorPosY(top + (ROW_HEIGHT - 36.0F) * 0.5F);
    if (icon_button(playing ? ui::Icon::Pause : ui::Icon::Play, message(context.lang, MSG_PLAY_PAUSE), false, palette)
            .clicked) {
        toggle(context.services.sound, segment, mode);
    }

    ImGui::SameLine();
    ImGui::SetCursorPosY(top);
    // Keeps the width positive when the window leaves no room.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
    const CardResponse card = sense_card("channel-card", ImVec2(width, ROW_HEIGHT));
    painter.AddRectFilled(card.min, card.max, ui::to_imgui(palette.card), 8.0F);
    const WaveStrip strip{card.min.x, card.min.y, card.max.x, card.max.y};
    // Peaks are mixed anew each frame. The rows come before the sliders in ui, so a volume change
    // appears here one frame later. The play head is painted afterwards to lie on top.
    paint_waveform(painter, strip, output_peaks(preview_, mix(mode)), palette.text_muted);
    paint_play_head(painter, strip, palette.accent, preview_.position, preview_.duration());
    seek_on_waveform(preview_, card, card.min.x, card.max.x);
    ImGui::PopID();
}

void ChannelsEditor::play_output_button(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    const bool playing = preview_.player && preview_.segment == OUTPUT_SEGMENT;
    const ui::Icon icon = playing ? ui::Icon::Pause : ui::Icon::Play;
    const std::string label = message(context.lang, MSG_PLAY_OUTPUT);
    const float text_size = ImGui::GetFontSize();
    // The lambda limits the icon font to this measurement, so the label below is measured in the
    // normal font.
    const ImVec2 glyph = [&] {
        ui::ScopedFont icons(ui::FontFamily::Icons, text_size);
        return ImGui::CalcTextSize(std::string(ui::icon_text(icon)).c_str());
    }();
    const ImVec2 text = ImGui::CalcTextSize(label.c_str());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const float content_height = std::max(glyph.y, text.y);
    // The width is glyph, gap of 8, text and padding on both sides: 14 + 8 + 80 + 2 * 4 = 110, for
    // example.
    const ImVec2 size(glyph.x + 8.0F + text.x + 2.0F * padding.x,
                      std::max(ImGui::GetFrameHeight(), content_height + 2.0F * padding.y));

    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0F, (OPTION_ROW_HEIGHT - size.y) * 0.5F));
    // The "##" prefix hides the button's own label. Icon and text need different fonts, so they
    // are painted over the button once it has drawn its background.
    const bool clicked = ImGui::Button("##play-output", size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const float middle = min.y + size.y * 0.5F;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ui::paint_icon(&painter, icon, palette.text, min.x + padding.x + glyph.x * 0.5F, middle, text_size);
    painter.AddText(ImVec2(min.x + padding.x + glyph.x + 8.0F, middle - text.y * 0.5F), ui::to_imgui(palette.text),
                    label.c_str());
    // Toggling waits until the drawing is done, so the icon matches the state read at the start.
    if (clicked) toggle(context.services.sound, OUTPUT_SEGMENT, OUTPUT_MODE);
}

void ChannelsEditor::ui(const EditorContext& context) {
    poll_audio_preview(preview_, context.services);
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    const std::string heading = message(lang, MSG_OUTPUT_PREVIEW);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui_vec(palette.text_muted));
    ImGui::TextUnformatted(heading.c_str());
    ImGui::PopStyleColor();

    if (audio_status_message(preview_, palette, lang, 180.0F)) return;

    if (stereo) {
        channel_row("L", LEFT_MODE, LEFT_SEGMENT, context);
        channel_row("R", RIGHT_MODE, RIGHT_SEGMENT, context);
    } else {
        // The mono row can reuse the left segment because the L and R rows are not shown with it,
        // and switching the output stops playback.
        channel_row("M", OUTPUT_MODE, LEFT_SEGMENT, context);
    }
    ImGui::Separator();

    // Values are saved before the controls run. Exact float comparison works below because an
    // untouched value keeps its bits.
    const bool was_stereo = stereo;
    const float was_left = left_gain;
    const float was_right = right_gain;
    labelled_row(message(lang, MSG_OUTPUT), palette, [&] {
        const std::array<std::pair<bool, std::string>, 2> outputs = {{
            {false, message(lang, MSG_MONO)},
            {true, message(lang, MSG_STEREO)},
        }};
        (void)segmented_control<bool>("channels-output", stereo, outputs, palette);
    });
    labelled_row(message(lang, MSG_LEFT_VOLUME), palette, [&] { (void)gain_slider("left-volume", left_gain); });
    labelled_row(message(lang, MSG_RIGHT_VOLUME), palette, [&] { (void)gain_slider("right-volume", right_gain); });
    labelled_row(message(lang, MSG_PREVIEW), palette, [&] { play_output_button(context); });

    // A running playback was mixed with the old choices.
    if (stereo != was_stereo || left_gain != was_left || right_gain != was_right) stop();
}

std::unique_ptr<Editor> make_channels_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<ChannelsEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
