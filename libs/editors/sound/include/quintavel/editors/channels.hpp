// The editor of the tool `channels`: a mono or stereo result with a volume for each input side,
// the waveform of every output channel as it will be, and listening to each output channel alone
// or to the whole output before applying.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The playback segments of the channel rows and of "Play Output".
inline constexpr std::uint32_t LEFT_SEGMENT = 2;  // also the mono row's
inline constexpr std::uint32_t RIGHT_SEGMENT = 3;
inline constexpr std::uint32_t OUTPUT_SEGMENT = 4;

// What one playback mixes, copied when it starts.
struct ChannelMix {
    float left_gain = 1.0F;
    float right_gain = 1.0F;
    bool stereo = true;
    // 0: the left output in both ears; 1: the right output in both ears; 2: the output as it is.
    std::uint32_t mode = 2;
};

// Mixes interleaved stereo samples in place: each side times its gain, both sides their mean for
// a mono result, then the side the mode asks for. A trailing odd sample stays as it is.
void mix_chunk(const ChannelMix& mix, std::span<float> samples);

// The peaks of one output channel (the mode as in `ChannelMix`) from the preview's waveform;
// empty while the waveform is not there or has fewer than two channels.
std::vector<tools::PeakPair> output_peaks(const AudioPreview& preview, const ChannelMix& mix);

class ChannelsEditor : public Editor {
public:
    // Starts probing the file and reading its waveform in the background.
    ChannelsEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With a preview made elsewhere.
    ChannelsEditor(AudioPreview preview, const tools::Converters& converters);

    MessageId title_id() const override { return MessageId::ConvertAudioChannels; }
    std::pair<float, float> window_size() const override { return {600.0F, 560.0F}; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // The current choices with the mode of one output channel.
    ChannelMix mix(std::uint32_t mode) const { return ChannelMix{left_gain, right_gain, stereo, mode}; }

    AudioPreview& preview() { return preview_; }
    const AudioPreview& preview() const { return preview_; }

    // 1 unchanged, 0 silent, 2 twice.
    float left_gain = 1.0F;
    float right_gain = 1.0F;
    // False for a mono result.
    bool stereo = true;

private:
    // One output channel: its letter, its play button and its waveform card.
    void channel_row(const char* letter, std::uint32_t mode, std::uint32_t segment, const EditorContext& context);
    void play_output_button(const EditorContext& context);
    // Plays the segment from the position (from the start at the end) with the mode's mix, or
    // stops it while it plays.
    void toggle(SoundDevice* device, std::uint32_t segment, std::uint32_t mode);
    void stop();

    AudioPreview preview_;
    tools::Converters converters_;
};

}  // namespace quintavel::editors
