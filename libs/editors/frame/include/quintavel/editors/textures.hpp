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
    TextureStore() : alive_(std::make_shared<int>(0)) {}
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;
    virtual ~TextureStore() = default;
    // The texture of the name, when one was made.
    virtual std::optional<ImTextureID> find(std::string_view name) const = 0;
    // Makes (or replaces) the texture of the name from RGBA pixels and gives it.
    virtual ImTextureID put(std::string_view name, const codec::RgbaPicture& picture) = 0;
    // Releases the texture of the name, if any.
    virtual void drop(std::string_view name) = 0;

    // Textures without a place in the name table: each call makes a new one, owned by its
    // handles (see `TextureHandle`). The name only labels it.
    virtual ImTextureID create(std::string_view name, const codec::RgbaPicture& picture) = 0;
    // New pixels (and size) for a texture made by `create`; the id stays.
    virtual void replace(ImTextureID id, const codec::RgbaPicture& picture) = 0;
    // Frees a texture made by `create`.
    virtual void release(ImTextureID id) = 0;

    // Expires when the store is gone; handles that outlive it then free nothing.
    std::weak_ptr<int> liveness() const { return alive_; }

private:
    std::shared_ptr<int> alive_;
};

// One texture made by `create`; freed when the last copy of its handle goes (while its store
// still exists).
class Texture {
public:
    Texture(TextureStore& store, ImTextureID id, std::uint32_t width, std::uint32_t height);
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture();

    ImTextureID id() const { return id_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // New pixels through the store that made it; nothing when that store is gone.
    void replace(const codec::RgbaPicture& picture);

private:
    TextureStore* store_;
    std::weak_ptr<int> store_alive_;
    ImTextureID id_;
    std::uint32_t width_;
    std::uint32_t height_;
};

using TextureHandle = std::shared_ptr<Texture>;

// OpenGL textures of the current context, linear filtering; released with the store.
std::unique_ptr<TextureStore> make_gl_texture_store();

// Keeps the pictures in memory and hands out made-up ids; for the tests.
class FakeTextureStore : public TextureStore {
public:
    struct Entry {
        ImTextureID id{};
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    std::optional<ImTextureID> find(std::string_view name) const override;
    ImTextureID put(std::string_view name, const codec::RgbaPicture& picture) override;
    void drop(std::string_view name) override;
    ImTextureID create(std::string_view name, const codec::RgbaPicture& picture) override;
    void replace(ImTextureID id, const codec::RgbaPicture& picture) override;
    void release(ImTextureID id) override;

    std::map<std::string, Entry, std::less<>> entries;
    // Textures made by `create`, by id, with the name they were made under.
    struct Made {
        std::string name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::size_t replacements = 0;
    };
    std::map<ImTextureID, Made> made;
    std::size_t uploads = 0;
    std::size_t released = 0;
};

}  // namespace quintavel::editors
