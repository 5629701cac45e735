// The video editors as the factory makes them: trim, crop, redact, mute, resize, speed, subtitles,
// split, frames and join. Each starts its preview's jobs when made; a null editor means
// it cannot be made here.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_trim_video_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_crop_video_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_redact_video_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_mute_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_resize_video_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_speed_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_split_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_frames_editor(std::filesystem::path input, const tools::Converters& converters);
// The subtitle file and the video, in that order (either may be an empty path).
std::unique_ptr<Editor> make_subtitles_editor(std::filesystem::path subtitles, std::filesystem::path video,
                                              const tools::Converters& converters);
std::unique_ptr<Editor> make_join_editor(std::vector<std::filesystem::path> inputs, const tools::Converters& converters);

}  // namespace quintavel::editors
