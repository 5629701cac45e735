// The picture editors as the factory makes them: crop, redact, photo, collage, background,
// annotate and resize. Each starts its loading jobs when made; a null editor means it cannot be made here.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_crop_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_redact_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_photo_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_collage_editor(std::vector<std::filesystem::path> inputs,
                                            const tools::Converters& converters);
std::unique_ptr<Editor> make_background_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_annotate_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_resize_editor(std::filesystem::path input, const tools::Converters& converters);

}  // namespace quintavel::editors
