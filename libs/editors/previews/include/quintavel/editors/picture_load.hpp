// The picture editors' loading of their input: a background job decodes the file (FFmpeg's first
// frame when the picture codec cannot read it) and answers with the full picture and a preview
// copy whose longer side is 1600 pixels, or with the error text. The window never decodes.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/codec/picture.hpp"
#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/editors/jobs.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The longer side of a loaded picture's preview, in pixels.
inline constexpr std::uint32_t PREVIEW_SIDE = 1600;

struct LoadedPicture {
    // The size and layout as decoded (upright); its samples are not kept. Its size is the size of
    // every area and crop the editors make.
    std::shared_ptr<const codec::Picture> full;
    // The picture scaled to fit PREVIEW_SIDE x PREVIEW_SIDE, as RGBA: what textures are made of.
    codec::RgbaPicture preview;
};

// The load job's one message.
using PictureLoadMessage = std::expected<LoadedPicture, std::string>;

// The loading state a picture editor holds: waiting, then the picture or the error text.
using PictureLoad = JobSlot<PictureLoadMessage>;

// The size of a width x height picture scaled to fit box x box: factor min(box / width,
// box / height), each side rounded half away from zero and at least 1 (smaller pictures grow).
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box);

// The picture scaled to fit PREVIEW_SIDE x PREVIEW_SIDE, as RGBA.
codec::RgbaPicture make_preview(const codec::Picture& picture);

// The largest side of the frame FFmpeg hands over when the codec cannot read a file: in practice
// the frame keeps its size.
inline constexpr std::uint32_t FALLBACK_FRAME_SIDE = 32768;

// Where a picture comes from when the codec cannot read the file: FFmpeg's frame at 0 s unless a
// test says otherwise; a set cancel flag ends FFmpeg.
using FrameFallback = std::function<platform::CoreResult<codec::RgbaPicture>(const std::filesystem::path&)>;
FrameFallback ffmpeg_frame_fallback(tools::Converters converters,
                                    std::optional<platform::CancelFlag> cancel = std::nullopt);

// The file decoded (upright); when that fails, the fallback's frame; when that fails too, or its
// frame is malformed or too large to hold, the decoder's error text.
std::expected<codec::Picture, std::string> load_picture_or_frame(const std::filesystem::path& path,
                                                                 const FrameFallback& fallback);

// The job's body: decode the file; when that fails, FFmpeg's frame at 0 s (ended by a stop);
// when that fails too, the decoder's error text.
PictureLoadMessage picture_load_job(const std::filesystem::path& path, const tools::Converters& converters,
                                    std::stop_token stop = {});
PictureLoadMessage picture_load_job(const std::filesystem::path& path, const FrameFallback& fallback);

// Starts the load job in the mode with its own copies of the path and the converters.
PictureLoad start_picture_load(JobMode mode, std::filesystem::path path, tools::Converters converters);

// Once per frame: the outcome when it has arrived (now or earlier), else null (asking for a new
// frame after 50 ms while the job still runs).
const PictureLoadMessage* poll_picture_load(PictureLoad& load);

// The picture once it has loaded, else null (while loading and after a failure).
const LoadedPicture* loaded_picture(const PictureLoad& load);

// What to show instead of the picture: "Loading…" while nothing has arrived, "Can't open this
// file", a line feed and the error text after a failure, none when the picture is there.
std::optional<std::string> picture_load_status(const PictureLoad& load, desktop::UiLanguage language);

// The file dialog for a picture to place in an edit (a backdrop, a picture mark): one file,
// filtered to the pictures the editors read. None when cancelled or when no dialog could be shown.
std::optional<std::filesystem::path> choose_picture_file();
// Its arguments after "--file-selection".
std::vector<std::string> picture_dialog_args();

}  // namespace quintavel::editors
