// The editor of the tool `collage`: two or more pictures laid out on one canvas (grid, row,
// column or featured), with the canvas ratio, output width, fit, spacing, corners, background
// colour and order; a small preview is rebuilt after every change, and Apply writes the collage.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/picture_jobs.hpp"
#include "quintavel/imaging/collage.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// The width of the collage preview in pixels.
inline constexpr std::uint32_t COLLAGE_PREVIEW_WIDTH = 720;

// The preview's height for a canvas ratio: ratio height x 720 / ratio width, whole-number
// arithmetic, at least 1.
std::uint32_t collage_preview_height(std::uint32_t ratio_width, std::uint32_t ratio_height);
// A length of the output (spacing, corners) at the preview's scale: value x 720 / width, rounded
// to the nearest whole pixel.
std::uint32_t collage_preview_length(std::uint32_t value, std::uint32_t output_width);
// The columns the editor starts with: 3 for more than four pictures, else 2.
std::uint32_t collage_start_columns(std::size_t inputs);

class CollageEditor : public Editor {
public:
    // Starts loading the pictures in the background, in the mode.
    CollageEditor(std::vector<std::filesystem::path> inputs, const tools::Converters& converters,
                  JobMode jobs = JobMode::Threads);
    // With the loading's outcome already there.
    CollageEditor(std::vector<std::filesystem::path> inputs, const tools::Converters& converters,
                  CollageMessage loaded);

    MessageId title_id() const override { return MessageId::CreateACollage; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::CreateCollage; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // Takes the loader's answer when it has come; the loaded pictures, null while loading or
    // after a failure.
    const std::vector<CollagePicture>* poll_pictures();

    // The edit's values and inputs as they stand.
    ops::ImageCollage collage_params() const;
    std::vector<std::filesystem::path> ordered_inputs() const;
    // The spec of the 720-pixel preview.
    imaging::CollageSpec preview_spec() const;

    // The choices, for the tests and the demonstration.
    ops::CollageLayout layout = ops::CollageLayout::Grid;
    std::uint32_t columns = 2;
    std::pair<std::uint32_t, std::uint32_t> ratio = {1, 1};
    std::uint32_t width = 2048;
    std::uint32_t spacing = 16;
    std::uint32_t corners = 0;
    ui::Color background = ui::WHITE;
    bool whole = false;
    // Picture indexes in the order they are laid out.
    std::vector<std::size_t> order;

    // Moves the picture at the position one place up (towards the start) or down.
    void move_up(std::size_t position);
    void move_down(std::size_t position);

private:
    void draw_options(const EditorContext& context, bool& changed);

    std::vector<std::filesystem::path> inputs_;
    tools::Converters converters_;
    CollageSlot load_;
    bool preview_made_ = false;
};

}  // namespace quintavel::editors
