// The editor of the tool `bitrate`: one sound file encoded again at a chosen bitrate in its own
// format, with the waveform, playback and an estimate of the result's size. Formats without a
// bitrate setting are refused before Apply.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The bitrates offered, in kilobits a second, in the order of their chips.
inline constexpr std::array<std::uint32_t, 7> BITRATE_CHOICES = {64, 96, 128, 160, 192, 256, 320};
inline constexpr std::uint32_t START_BITRATE = 128;

// Whether the file's format (its extension, in any case) is encoded with a bitrate or quality.
bool file_takes_bitrate(const std::filesystem::path& path);
// The size of `seconds` of sound at `kbps`: whole bytes, 0 for negative or undefined values, the
// largest count for more than 64 bits hold.
std::uint64_t estimated_bytes(std::uint32_t kbps, double seconds);
// The estimate as shown under the chips ("About 2.9 MB").
std::string bitrate_estimate_text(UiLanguage lang, std::uint32_t kbps, double seconds);

class BitrateEditor : public Editor {
public:
    // Starts probing the file and reading its waveform in the background.
    BitrateEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere.
    BitrateEditor(AudioPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::ChangeBitrate; }
    std::pair<float, float> window_size() const override { return {600.0F, 500.0F}; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    AudioPreview& preview() { return preview_; }
    const AudioPreview& preview() const { return preview_; }

    std::uint32_t kbps = START_BITRATE;

private:
    AudioPreview preview_;
    tools::Converters converters_;
};

}  // namespace quintavel::editors
