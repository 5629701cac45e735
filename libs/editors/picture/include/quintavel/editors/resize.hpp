// The editor of the tool `resize`: a new width in pixels (typed, by a scale chip, or through the
// height), the height following the picture's aspect ratio; Apply saves a resized copy.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/picture_load.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

inline constexpr std::uint32_t MAX_RESIZE_WIDTH = 16384;

// The width a scale chip stands for: width x percent / 100 rounded, within 1..16384.
std::uint32_t scaled_width(std::uint32_t width, std::uint32_t percent);
// The height shown for a target width, and the target width of a typed height (both rounded,
// within 1..16384).
std::uint32_t height_for_width(std::uint32_t width, std::uint32_t height, std::uint32_t target_width);
std::uint32_t width_for_height(std::uint32_t width, std::uint32_t height, std::uint32_t target_height);

class ResizeEditor : public Editor {
public:
    // Starts loading the picture in the background.
    ResizeEditor(std::filesystem::path input, const tools::Converters& converters, JobMode jobs = JobMode::Threads);
    // With the picture's outcome already there.
    ResizeEditor(std::filesystem::path input, const tools::Converters& converters, PictureLoadMessage loaded);

    MessageId title_id() const override { return MessageId::ResizeImage; }
    void ui(const EditorContext& context) override;
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;

    std::uint32_t target_width() const { return target_width_; }
    void set_target_width(std::uint32_t width) { target_width_ = width; }
    // Takes the loader's answer when it has come; true once the picture (or its error) is there.
    bool poll_picture();
    // The loaded picture or its error text; null while loading.
    const PictureLoadMessage* picture() const { return load_.outcome ? &*load_.outcome : nullptr; }

private:
    std::filesystem::path input_;
    tools::Converters converters_;
    PictureLoad load_;
    std::uint32_t target_width_ = 0;
    bool texture_made_ = false;
};

}  // namespace quintavel::editors
