// The sound editors' preview without FFmpeg: the probe's and waveform's answers set by the test,
// and a GUI test whose playback goes to a fake output device.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "fake_sound_device.hpp"
#include "gui_fixture.hpp"
#include "probe_answers.hpp"
#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/sound_output.hpp"

namespace quintavel::editors::testing {

// A preview of the path whose probe and waveform have given those answers (an answer left out:
// that one is still waiting), with no jobs behind it.
inline AudioPreview answered_audio_preview(std::filesystem::path path, std::optional<ProbeMessage> probe,
                                           std::optional<WaveformMessage> waveform) {
    AudioPreview preview;
    preview.path = std::move(path);
    preview.probe.outcome = std::move(probe);
    preview.waveform.outcome = std::move(waveform);
    return preview;
}

// A GUI test whose sound plays on a fake 48 kHz stereo float device, lent to the editor.
class SoundGuiTest : public GuiTest {
protected:
    SoundGuiTest() : device_(OutputFormat{48000, 2, SampleKind::F32}) {}

    EditorContext context() { return EditorContext{palette_, settings_, UiLanguage::English, services_}; }

    FakeSoundDevice device_;
    EditorServices services_{.sound = &device_};
    desktop::Settings settings_;
};

}  // namespace quintavel::editors::testing
