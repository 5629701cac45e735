// The bitrate editor: a bitrate chosen from chips, with the waveform, playback and a size estimate.
#include "quintavel/editors/bitrate.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "quintavel/editors/audio_editors.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/ops/av_edits.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// Draws the waveform with a play row and bitrate chips, and turns the chosen kbps into an edit job
// and a size estimate. Each ui call polls the preview first, because the waveform, the play head
// and the estimate read what it holds. One extension test decides both whether the chips appear
// and whether the editor is ready, so a file whose format takes no bitrate can still be listened
// to here.
constexpr MessageId MSG_BITRATE = MessageId::BitrateLabel;
constexpr MessageId MSG_NO_BITRATE = MessageId::FormatHasNoBitrate;
constexpr MessageId MSG_ABOUT = MessageId::AboutN;

}  // namespace

bool file_takes_bitrate(const std::filesystem::path& path) {
    return ops::takes_audio_bitrate(platform::extension_lowercase(path));
}

std::uint64_t estimated_bytes(std::uint32_t kbps, double seconds) {
    // One kbps is 1000 bits, so 125 bytes, a second: 128 kbps over 60 s gives 128 * 60 * 125 =
    // 960000 bytes.
    const double bytes = static_cast<double>(kbps) * seconds * 125.0;
    // The negated test also sends NaN to 0, since NaN fails each comparison and must not reach the
    // integer cast.
    if (!(bytes > 0.0)) return 0;
    // 2^64 as a double: anything from there on does not fit.
    constexpr double LIMIT = 18446744073709551616.0;
    // Casting a double too large for the integer is undefined, so such values, infinity included,
    // become the largest count.
    if (bytes >= LIMIT) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(bytes);
}

std::string bitrate_estimate_text(UiLanguage lang, std::uint32_t kbps, double seconds) {
    return std::string(
        ui::mac_key_names(ui::catalogue_message_with(lang, MSG_ABOUT, format_size(estimated_bytes(kbps, seconds)))));
}

BitrateEditor::BitrateEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs)
    : BitrateEditor(new_audio_preview(std::move(input), converters, jobs), converters) {}

BitrateEditor::BitrateEditor(AudioPreview preview, const tools::Converters& converters)
    : preview_(std::move(preview)), converters_(converters) {}

bool BitrateEditor::is_ready() const {
    // Two levels are checked: an outcome must have arrived, and it must hold a value.
    const bool probed = preview_.probe.outcome && preview_.probe.outcome->has_value();
    return probed && file_takes_bitrate(preview_.path);
}

void BitrateEditor::reset() { kbps = START_BITRATE; }

std::expected<std::unique_ptr<EditJob>, std::string> BitrateEditor::build_job(const EditorContext& context) {
    ops::AudioBitrate params;
    params.kbps = kbps;
    return make_edit_job(context, ops::Edit(params), {preview_.path}, converters_, {});
}

void BitrateEditor::ui(const EditorContext& context) {
    poll_audio_preview(preview_, context.services);
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    // Keeps 150 points free for the rows below, but never makes the waveform lower than 110.
    const float height = std::max(ImGui::GetContentRegionAvail().y - 150.0F, 110.0F);
    if (audio_status_message(preview_, palette, lang, height)) return;

    const auto [card, strip] = waveform_card(palette.card, height);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    paint_waveform(painter, strip, merged_peaks(preview_), palette.accent);
    paint_play_head(painter, strip, palette.text, preview_.position, preview_.duration());
    seek_on_waveform(preview_, card, strip.left, strip.right);

    (void)playback_row(preview_, context);
    ImGui::Dummy(ImVec2(0.0F, 6.0F));

    if (!file_takes_bitrate(preview_.path)) {
        muted_text(palette, message(lang, MSG_NO_BITRATE), true);
        return;
    }
    labelled_row(message(lang, MSG_BITRATE), palette, [&] {
        ImGui::PushID("bitrate-chips");
        for (const std::uint32_t choice : BITRATE_CHOICES) {
            // A click changes kbps in the middle of the loop: chips further right already compare
            // with the new choice, those before it follow in the next frame.
            if (ui::chip_button(std::to_string(choice), choice == kbps, palette).clicked) kbps = choice;
            ImGui::SameLine();
        }
        ImGui::PopID();
        // The SameLine after the last chip keeps the unit on the chips' row; half the spare row
        // height centres it there.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - ImGui::GetTextLineHeight()) * 0.5F);
        muted_text(palette, "kbps");
    });
    muted_text(palette, bitrate_estimate_text(lang, kbps, preview_.duration()));
}

std::unique_ptr<Editor> make_bitrate_editor(std::filesystem::path input, const tools::Converters& converters) {
    return std::make_unique<BitrateEditor>(std::move(input), converters);
}

}  // namespace quintavel::editors
