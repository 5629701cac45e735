// The collage's pictures and the photo and background editors' re-renders, off the window's thread.
#include "quintavel/editors/picture_jobs.hpp"

#include <new>

#include "quintavel/imaging/resample.hpp"

namespace quintavel::editors {

namespace {

// Loads the collage's pictures and renders the photo and background previews in background jobs.
// Collage files are read one by one, with an FFmpeg frame as the fallback, and shrunk to a box.
// The two editors instead work from a reduced copy of their picture, held as a shared constant,
// and each change of the settings starts a render from that copy. A failed collage load answers
// with text, a failed render with an empty picture.
codec::RgbaPicture fit_rgba(const codec::Picture& picture, std::uint32_t box) {
    const auto [width, height] = fit_size(picture.width, picture.height, box);
    // A size of zero means there is nothing to scale, so the resampler is not called and the
    // result is an empty picture.
    if (width == 0) return {};
    return codec::to_rgba8(imaging::resample(picture, width, height, codec::ResampleFilter::Triangle));
}

}  // namespace

// This overload passes no stop flag to the fallback, so it suits callers that do not cancel.
CollagePictureResult load_collage_picture(const std::filesystem::path& path, const tools::Converters& converters) {
    return load_collage_picture(path, ffmpeg_frame_fallback(converters));
}

CollagePictureResult load_collage_picture(const std::filesystem::path& path, const FrameFallback& fallback) {
    auto read = load_picture_or_frame(path, fallback);
    // The path goes in front of the error because the collage reports a single text for the whole
    // list.
    if (!read) return std::unexpected(path.string() + ": " + read.error());
    return CollagePicture{path, fit_rgba(*read, COLLAGE_SIDE)};
}

// All or nothing: the first file that fails ends the load with its text, and the pictures read
// before it are discarded. On success they stand in the order of the paths.
CollageMessage collage_load_job(const std::vector<std::filesystem::path>& paths, const CollageLoader& load,
                                std::stop_token stop) {
    std::vector<CollagePicture> pictures;
    pictures.reserve(paths.size());
    for (const std::filesystem::path& path : paths) {
        // Checked before each file; a stop during a file has to come through the loader itself.
        if (stop.stop_requested()) return std::unexpected(platform::core_error_text(platform::CoreError::cancelled()));
        auto loaded = load(path);
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        pictures.push_back(std::move(*loaded));
    }
    return pictures;
}

CollageMessage collage_load_job(const std::vector<std::filesystem::path>& paths, const tools::Converters& converters,
                                std::stop_token stop) {
    // The flag reaches the fallback, so a stop can also end a frame grab under way. Both locals
    // are used by reference, which holds because the loop below finishes before this function
    // returns.
    const StopFlag cancel(stop);
    const FrameFallback fallback = ffmpeg_frame_fallback(converters, cancel.flag());
    return collage_load_job(
        paths, [&fallback](const std::filesystem::path& path) { return load_collage_picture(path, fallback); }, stop);
}

CollageSlot start_collage_load_job(JobMode mode, std::vector<std::filesystem::path> paths, tools::Converters converters) {
    return start_text_job<std::vector<CollagePicture>>(
        mode, [paths = std::move(paths), converters = std::move(converters)](std::stop_token stop) {
            return collage_load_job(paths, converters, stop);
        });
}

// The result is shared and constant, so the editor and a running render can read the same pixels
// without a copy or a lock.
SharedPicture make_working_copy(const codec::RgbaPicture& preview, std::uint32_t box) {
    const auto [width, height] = fit_size(preview.width, preview.height, box);
    return std::make_shared<const codec::RgbaPicture>(
        imaging::resample_rgba(preview, width, height, codec::ResampleFilter::Triangle));
}

SharedPicture photo_working_copy(const codec::RgbaPicture& preview) {
    return make_working_copy(preview, PHOTO_WORKING_SIDE);
}

SharedPicture background_working_copy(const codec::RgbaPicture& preview) {
    return make_working_copy(preview, BACKGROUND_WORKING_SIDE);
}

// Starts from the untouched working copy on each call, so adjustments do not pile up from one
// render to the next.
codec::RgbaPicture adjusted_preview_job(const codec::RgbaPicture& working, const imaging::Adjustments& adjustments) {
    return imaging::adjust_picture(working, adjustments);
}

RenderSlot start_adjusted_preview_job(JobMode mode, SharedPicture working, imaging::Adjustments adjustments) {
    // The body owns its reference to the working copy and lets go of it before the picture is sent.
    return start_job<codec::RgbaPicture>(
        mode, [working = std::move(working), adjustments] { return adjusted_preview_job(*working, adjustments); },
        [](const std::string&) { return codec::RgbaPicture{}; });
}

codec::RgbaPicture framed_preview_job(const codec::RgbaPicture& working, const imaging::FrameStyle& style) {
    return imaging::frame_picture(working, style);
}

// The job holds its own reference to the working copy, so the editor may replace its copy while a
// render runs.
RenderSlot start_framed_preview_job(JobMode mode, SharedPicture working, imaging::FrameStyle style) {
    return start_job<codec::RgbaPicture>(
        mode, [working = std::move(working), style = std::move(style)] { return framed_preview_job(*working, style); },
        [](const std::string&) { return codec::RgbaPicture{}; });
}

// Only the mode is fixed here. The working copy and the settings come with each call, so every
// render uses the values current at its start.
PhotoRender photo_render(JobMode mode) {
    return PhotoRender([mode](SharedPicture working, const imaging::Adjustments& adjustments) {
        return start_adjusted_preview_job(mode, std::move(working), adjustments);
    });
}

// The counterpart of photo_render for framing; the style is copied into each job, so later edits
// do not reach a render under way.
BackgroundRender background_render(JobMode mode) {
    return BackgroundRender([mode](SharedPicture working, const imaging::FrameStyle& style) {
        return start_framed_preview_job(mode, std::move(working), style);
    });
}

}  // namespace quintavel::editors
