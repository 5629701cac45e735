// The sound editors as the factory makes them: fade, bitrate, channels, normalize, trim audio, bleep
// and visualizer. Each starts its preview's probe and waveform jobs when made; a null editor means
// it cannot be made here.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_fade_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_bitrate_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_channels_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_normalize_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_trim_audio_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_bleep_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_visualizer_editor(std::filesystem::path input, const tools::Converters& converters);

}  // namespace quintavel::editors
