// The stored JPEG files of the editor pictures (the generated editor_pictures_data.cpp holds them).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quintavel::ui::detail {

struct StoredBytes {
    const unsigned char* data;
    std::size_t size;
};
struct EditorPictureData {
    std::string_view name;
    StoredBytes light;
    StoredBytes dark;
};
extern const std::array<EditorPictureData, 22> EDITOR_PICTURES;

}  // namespace quintavel::ui::detail
