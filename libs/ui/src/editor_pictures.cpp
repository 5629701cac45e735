// The pictures of the editors as textures of the window's renderer.
#include <GL/gl.h>
#include <imgui_internal.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "editor_pictures_data.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/ui/context_values.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::ui {

namespace {

// The textures made so far in one GUI context, by tool and theme; they live as long as the window.
struct EditorTextures {
    std::map<std::pair<std::string, bool>, ImTextureID> made;
};

// An OpenGL texture of the RGBA pixels with linear filtering; the texture binding is kept.
ImTextureID make_texture(const codec::RgbaPicture& picture) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(picture.width),
                 static_cast<GLsizei>(picture.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    return static_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

}  // namespace

std::optional<std::span<const std::uint8_t>> editor_picture_jpeg(std::string_view tool, bool dark) {
    for (const auto& picture : detail::EDITOR_PICTURES) {
        if (picture.name != tool) continue;
        const detail::StoredBytes& bytes = dark ? picture.dark : picture.light;
        return std::span<const std::uint8_t>(bytes.data, bytes.size);
    }
    return std::nullopt;
}

std::optional<ImTextureID> editor_icon(std::string_view tool, bool dark) {
    const auto jpeg = editor_picture_jpeg(tool, dark);
    if (!jpeg) return std::nullopt;
    // Without a renderer (a GUI context of the tests) there is nothing to make a texture in.
    if (ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().BackendRendererName == nullptr) return std::nullopt;
    auto& textures = context_value<EditorTextures>().made;
    auto key = std::make_pair(std::string(tool), dark);
    if (auto found = textures.find(key); found != textures.end()) return found->second;
    auto decoded = codec::decode_picture_bytes(*jpeg, "jpg");
    if (!decoded) return std::nullopt;  // tried again on the next call
    const ImTextureID texture = make_texture(codec::to_rgba8(decoded->picture));
    textures.emplace(std::move(key), texture);
    return texture;
}

}  // namespace quintavel::ui
