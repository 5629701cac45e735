// Loading a picture editor's input off the window's thread.
#include "quintavel/editors/picture_load.hpp"

#include <array>
#include <string_view>

#include "quintavel/desktop/desktop.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "quintavel/codec/codec.hpp"
#include "quintavel/imaging/resample.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::editors {

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    if (width == 0 || height == 0) return {0, 0};
    const double factor = std::min(double(box) / double(width), double(box) / double(height));
    auto side = [factor](std::uint32_t length) {
        const double scaled = std::round(double(length) * factor);
        return static_cast<std::uint32_t>(std::max(scaled, 1.0));
    };
    return {side(width), side(height)};
}

codec::RgbaPicture make_preview(const codec::Picture& picture) {
    const auto [width, height] = fit_size(picture.width, picture.height, PREVIEW_SIDE);
    if (width == 0) return {};
    // Shrinking widens the filter over every source pixel, which averages the area.
    return codec::to_rgba8(imaging::resample(picture, width, height, codec::ResampleFilter::Triangle));
}

FrameFallback ffmpeg_frame_fallback(tools::Converters converters, std::optional<platform::CancelFlag> cancel) {
    return [converters = std::move(converters), cancel = std::move(cancel)](const std::filesystem::path& path) {
        return tools::grab_frame(converters, path, FALLBACK_FRAME_SIDE, 0, cancel);
    };
}

std::expected<codec::Picture, std::string> load_picture_or_frame(const std::filesystem::path& path,
                                                                 const FrameFallback& fallback) {
    auto decoded = codec::decode_picture(path);
    if (decoded) return std::move(decoded->picture);
    // FFmpeg is only a second attempt (HEIC, AVIF, a video's first frame): when it cannot help
    // either, the user reads why the codec refused the file, not FFmpeg's words.
    std::string codec_text = codec::codec_error_text(decoded.error());
    try {
        auto frame = fallback(path);
        if (!frame) return std::unexpected(std::move(codec_text));
        const std::uint64_t bytes = std::uint64_t{frame->width} * frame->height * 4;
        if (frame->width == 0 || frame->height == 0 || frame->pixels.size() != bytes) {
            return std::unexpected(std::move(codec_text));
        }
        return codec::from_rgba8(std::move(*frame));
    } catch (const std::bad_alloc&) {
        // A frame too large to hold is no picture either.
        return std::unexpected(std::move(codec_text));
    }
}

PictureLoadMessage picture_load_job(const std::filesystem::path& path, const tools::Converters& converters,
                                    std::stop_token stop) {
    const StopFlag cancel(stop);
    return picture_load_job(path, ffmpeg_frame_fallback(converters, cancel.flag()));
}

PictureLoadMessage picture_load_job(const std::filesystem::path& path, const FrameFallback& fallback) {
    auto read = load_picture_or_frame(path, fallback);
    if (!read) return std::unexpected(std::move(read.error()));
    codec::Picture picture = std::move(*read);
    LoadedPicture loaded;
    loaded.preview = make_preview(picture);
    // The editors need the full picture's size only (Apply decodes the file again): its samples
    // are let go here, so the window does not hold a copy while the result is made.
    std::vector<std::uint8_t>().swap(picture.samples);
    loaded.full = std::make_shared<const codec::Picture>(std::move(picture));
    return loaded;
}

PictureLoad start_picture_load(JobMode mode, std::filesystem::path path, tools::Converters converters) {
    return start_text_job<LoadedPicture>(mode, [path = std::move(path), converters = std::move(converters)](
                                                   std::stop_token stop) { return picture_load_job(path, converters, stop); });
}

const PictureLoadMessage* poll_picture_load(PictureLoad& load) { return poll_job_slot(load); }

const LoadedPicture* loaded_picture(const PictureLoad& load) {
    return load.outcome && *load.outcome ? &**load.outcome : nullptr;
}

std::optional<std::string> picture_load_status(const PictureLoad& load, desktop::UiLanguage language) {
    if (!load.outcome) return std::string(ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::Loading)));
    if (load.outcome->has_value()) return std::nullopt;
    std::string text(ui::mac_key_names(ui::catalogue_message(language, ui::MessageId::CantOpenThisFile)));
    text += '\n';
    text += load.outcome->error();
    return text;
}

namespace {

constexpr std::array<std::string_view, 8> PICTURE_EXTENSIONS = {"png", "jpg", "jpeg", "webp", "bmp", "gif", "tif", "tiff"};

}  // namespace

std::vector<std::string> picture_dialog_args() {
    return {"--file-filter=" + desktop::file_dialog_filter("Images", PICTURE_EXTENSIONS)};
}

std::optional<std::filesystem::path> choose_picture_file() {
    auto chosen = desktop::choose_files(picture_dialog_args(), "editor");
    if (!chosen) return std::nullopt;
    return std::move(chosen->front());
}

}  // namespace quintavel::editors
