// The picture editors' preview jobs besides the input's load: the collage's pictures, the photo
// editor's adjusted preview and the background editor's framed preview, the working copies those
// two re-render, and the driver that keeps one re-render running with only the latest values.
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
#include "quintavel/editors/jobs.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/imaging/adjust.hpp"
#include "quintavel/imaging/frame.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// The box each collage picture is scaled to fit.
inline constexpr std::uint32_t COLLAGE_SIDE = 600;
// The boxes of the working copies the photo and background editors re-render.
inline constexpr std::uint32_t PHOTO_WORKING_SIDE = 900;
inline constexpr std::uint32_t BACKGROUND_WORKING_SIDE = 720;

// A picture shared read-only between an editor and its re-render job.
using SharedPicture = std::shared_ptr<const codec::RgbaPicture>;

struct CollagePicture {
    std::filesystem::path path;
    codec::RgbaPicture picture;
};
using CollagePictureResult = std::expected<CollagePicture, std::string>;
using CollageMessage = std::expected<std::vector<CollagePicture>, std::string>;
using CollageSlot = JobSlot<CollageMessage>;

// One collage input: decoded (FFmpeg's frame at 0 s when the codec cannot read it), scaled to fit
// COLLAGE_SIDE, as RGBA; "{}: {}" with the path and the decoder's text when neither reads it.
CollagePictureResult load_collage_picture(const std::filesystem::path& path, const tools::Converters& converters);
CollagePictureResult load_collage_picture(const std::filesystem::path& path, const FrameFallback& fallback);

// How the collage job loads one input; `load_collage_picture` unless a test says otherwise.
using CollageLoader = std::function<CollagePictureResult(const std::filesystem::path&)>;
// Every input in order; the first failure's text ends the job (later inputs are not read, the
// pictures made so far are dropped), and so does a stop.
CollageMessage collage_load_job(const std::vector<std::filesystem::path>& paths, const CollageLoader& load,
                                std::stop_token stop = {});
CollageMessage collage_load_job(const std::vector<std::filesystem::path>& paths, const tools::Converters& converters,
                                std::stop_token stop = {});
CollageSlot start_collage_load_job(JobMode mode, std::vector<std::filesystem::path> paths, tools::Converters converters);

// The picture scaled to fit box x box (see `fit_size`), as a shared RGBA picture.
SharedPicture make_working_copy(const codec::RgbaPicture& preview, std::uint32_t box);
// The photo editor's working copy (PHOTO_WORKING_SIDE) and the background editor's
// (BACKGROUND_WORKING_SIDE), made from the loaded preview.
SharedPicture photo_working_copy(const codec::RgbaPicture& preview);
SharedPicture background_working_copy(const codec::RgbaPicture& preview);

// A re-render's one message. The jobs cannot fail; only a job whose thread could not start
// answers with an empty picture.
using RenderSlot = JobSlot<codec::RgbaPicture>;

// The working copy adjusted with the editor's eighteen values.
codec::RgbaPicture adjusted_preview_job(const codec::RgbaPicture& working, const imaging::Adjustments& adjustments);
RenderSlot start_adjusted_preview_job(JobMode mode, SharedPicture working, imaging::Adjustments adjustments);

// The working copy on its canvas in the editor's style.
codec::RgbaPicture framed_preview_job(const codec::RgbaPicture& working, const imaging::FrameStyle& style);
RenderSlot start_framed_preview_job(JobMode mode, SharedPicture working, imaging::FrameStyle style);

// The re-render of the photo and background editors: at most one job at a time; changes made
// while it runs only mark the preview stale, and the next job starts once the running one's
// picture has been taken, with the values of that moment.
template <class Values>
class PreviewRender {
public:
    using Starter = std::function<RenderSlot(SharedPicture, const Values&)>;

    explicit PreviewRender(Starter start) : start_(std::move(start)) {}

    // The working copy is made once: a later one is ignored, so a running job never sees it change.
    void set_working_copy(SharedPicture working) {
        if (!working_) working_ = std::move(working);
    }
    const SharedPicture& working_copy() const { return working_; }

    // Every change of the editor's values.
    void mark_stale() { stale_ = true; }
    bool stale() const { return stale_; }
    bool running() const { return slot_.waiting(); }

    // Once per frame: first the finished re-render's picture (taken out; the slot is empty
    // again), then, when the preview is stale, none runs and a working copy exists, a new job
    // with `current`.
    std::optional<codec::RgbaPicture> update(const Values& current) {
        std::optional<codec::RgbaPicture> finished = take_job_outcome(slot_);
        if (finished && (finished->width == 0 || finished->height == 0)) finished.reset();
        if (stale_ && !slot_.waiting() && working_) {
            stale_ = false;
            slot_ = start_(working_, current);
        }
        return finished;
    }

private:
    Starter start_;
    SharedPicture working_;
    RenderSlot slot_;
    // Set when the editor is made, so the first preview renders as soon as the working copy exists.
    bool stale_ = true;
};

using PhotoRender = PreviewRender<imaging::Adjustments>;
using BackgroundRender = PreviewRender<imaging::FrameStyle>;

// The drivers with the real jobs, started in the mode.
PhotoRender photo_render(JobMode mode = JobMode::Threads);
BackgroundRender background_render(JobMode mode = JobMode::Threads);

}  // namespace quintavel::editors
