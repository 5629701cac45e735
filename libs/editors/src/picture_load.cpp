// Loading a picture editor's input off the window's thread.
#include "quintavel/editors/picture_load.hpp"

#include <algorithm>
#include <cmath>

#include "quintavel/imaging/resample.hpp"
#include "quintavel/ops/pictures.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::editors {

// Scales both sides by one factor so the longer side meets the box, enlarging small pictures too:
// 96x64 in a box of 1600 takes min(16.67, 25) and gives 1600x1067. A picture with a zero side
// gives {0, 0}.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height, std::uint32_t box) {
    if (width == 0 || height == 0) return {0, 0};
    const double factor = std::min(double(box) / double(width), double(box) / double(height));
    auto side = [factor](std::uint32_t length) {
        const double scaled = std::round(double(length) * factor);
        // A very thin picture would round to nothing: 10000x1 in a box of 1600 scales its short
        // side to 0.16, which is held at 1.
        return static_cast<std::uint32_t>(std::max(scaled, 1.0));
    };
    return {side(width), side(height)};
}

codec::RgbaPicture make_preview(const codec::Picture& picture) {
    const auto [width, height] = fit_size(picture.width, picture.height, PREVIEW_SIDE);
    // Testing one side is enough, because fit_size returns zero for both sides or for neither.
    if (width == 0) return {};
    // Shrinking widens the filter over every source pixel, which averages the area.
    return codec::to_rgba8(imaging::resample(picture, width, height, codec::ResampleFilter::Triangle));
}

PictureLoadMessage picture_load_job(const std::filesystem::path& path, const core::Converters& converters) {
    // The codec first (upright), FFmpeg's frame at 0 s when it cannot; a failure keeps the
    // codec's words.
    auto read = ops::load_input_picture(path, converters);
    if (!read) return std::unexpected(ops::edit_error_text(read.error()));
    codec::Picture picture = std::move(*read);
    LoadedPicture loaded;
    // The preview is taken before the picture is moved into shared ownership; after the move there
    // would be nothing left to sample.
    loaded.preview = make_preview(picture);
    loaded.full = std::make_shared<const codec::Picture>(std::move(picture));
    return loaded;
}

// The path and converters are moved into the job, so it doesn't depend on the caller's objects
// staying alive.
PictureLoad start_picture_load(std::filesystem::path path, core::Converters converters) {
    return start_text_job<LoadedPicture>(
        [path = std::move(path), converters = std::move(converters)] { return picture_load_job(path, converters); });
}

const PictureLoadMessage* poll_picture_load(PictureLoad& load) { return poll_job_slot(load); }

// Returns no text once the picture has loaded. The slot is only read here, so poll_picture_load
// has to be called separately.
std::optional<std::string> picture_load_status(const PictureLoad& load, core::UiLanguage language) {
    if (!load.outcome) return std::string(ui::mac_key_names(ui::catalogue_message(language, 26)));
    if (load.outcome->has_value()) return std::nullopt;
    std::string text(ui::mac_key_names(ui::catalogue_message(language, 27)));
    text += '\n';
    text += load.outcome->error();
    return text;
}

}  // namespace quintavel::editors
