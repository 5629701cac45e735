// Named textures of an editor window. Editors ask the window's store (GL in a real window, an
// in-memory fake in the tests) and never call the renderer themselves.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "quintavel/codec/picture.hpp"

namespace quintavel::editors {

class TextureStore {
public:
    virtual ~TextureStore() = default;
    // The texture of the name, when one was made.
    virtual std::optional<ImTextureID> find(std::string_view name) const = 0;
    // Makes (or replaces) the texture of the name from RGBA pixels and gives it.
    virtual ImTextureID put(std::string_view name, const codec::RgbaPicture& picture) = 0;
    // Releases the texture of the name, if any.
    virtual void drop(std::string_view name) = 0;
};

// OpenGL textures of the current context, linear filtering; released with the store.
std::unique_ptr<TextureStore> make_gl_texture_store();

// Keeps the pictures in memory and hands out made-up ids; for the tests.
class FakeTextureStore : public TextureStore {
public:
    struct Entry {
        ImTextureID id = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<ImTextureID> find(std::string_view name) const override;
    ImTextureID put(std::string_view name, const codec::RgbaPicture& picture) override;
    void drop(std::string_view name) override;

    std::map<std::string, Entry, std::less<>> entries;
    std::size_t uploads = 0;
};

// The store of the window drawn on this thread; the window sets it while it lives. Null when
// none is set (editors then draw without pictures).
TextureStore* texture_store();
void set_texture_store(TextureStore* store);

}  // namespace quintavel::editors
