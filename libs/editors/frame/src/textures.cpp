// The texture stores of the editor windows.
#include "quintavel/editors/textures.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quintavel::editors {

namespace {

// Keeps two separate groups of GL textures: named ones reached through find, put and drop, and
// anonymous ones handed out by create and given back by release. The GL calls, the destructor's
// included, need the window's GL context to be current.
class GlTextureStore : public TextureStore {
public:
    GlTextureStore() = default;
    GlTextureStore(const GlTextureStore&) = delete;
    GlTextureStore& operator=(const GlTextureStore&) = delete;
    ~GlTextureStore() override {
        for (auto& [name, texture] : textures_) glDeleteTextures(1, &texture);
        for (const GLuint texture : made_) glDeleteTextures(1, &texture);
    }

    std::optional<ImTextureID> find(std::string_view name) const override {
        const auto found = textures_.find(name);
        if (found == textures_.end()) return std::nullopt;
        return id_of(found->second);
    }

    // A name already stored keeps its GL texture, so the id returned earlier stays valid and just
    // shows the new picture.
    ImTextureID put(std::string_view name, const codec::RgbaPicture& picture) override {
        auto found = textures_.find(name);
        GLuint texture = 0;
        if (found != textures_.end()) {
            texture = found->second;
        } else {
            glGenTextures(1, &texture);
            textures_.emplace(std::string(name), texture);
        }
        upload(texture, picture);
        return id_of(texture);
    }

    void drop(std::string_view name) override {
        const auto found = textures_.find(name);
        if (found == textures_.end()) return;
        glDeleteTextures(1, &found->second);
        textures_.erase(found);
    }

    // Each call makes a texture of its own, even for a repeated name, and notes it in `made_` so
    // that release can recognise it.
    ImTextureID create(std::string_view /*name*/, const codec::RgbaPicture& picture) override {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        made_.push_back(texture);
        upload(texture, picture);
        return id_of(texture);
    }

    void replace(ImTextureID id, const codec::RgbaPicture& picture) override { upload(gl_of(id), picture); }

    // Ids not in `made_` are ignored: a second release does nothing, and a texture made by put
    // goes only through drop.
    void release(ImTextureID id) override {
        const GLuint texture = gl_of(id);
        const auto found = std::find(made_.begin(), made_.end(), texture);
        if (found == made_.end()) return;
        glDeleteTextures(1, &texture);
        made_.erase(found);
    }

private:
    // Sets the texture's whole content. The picture may differ in size from the last one, as
    // glTexImage2D defines the level anew.
    static void upload(GLuint texture, const codec::RgbaPicture& picture) {
        // The binding found here is put back at the end, so that an upload in the middle of other
        // GL work does not change its texture.
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps; without
        // this line the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // RGBA rows are width * 4 bytes, so they meet this alignment without padding: 3 pixels
        // make 12 bytes.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(picture.width),
                     static_cast<GLsizei>(picture.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.pixels.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    }
    // The id is the GL name itself, so gl_of needs no table to get back to it.
    static ImTextureID id_of(GLuint texture) {
        return static_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
    }
    static GLuint gl_of(ImTextureID id) { return static_cast<GLuint>(id); }
    // std::less<> allows lookups by string_view without building a string.
    std::map<std::string, GLuint, std::less<>> textures_;
    std::vector<GLuint> made_;
};

}  // namespace

std::unique_ptr<TextureStore> make_gl_texture_store() { return std::make_unique<GlTextureStore>(); }

std::optional<ImTextureID> FakeTextureStore::find(std::string_view name) const {
    const auto found = entries.find(name);
    if (found == entries.end()) return std::nullopt;
    return found->second.id;
}

// Unlike the GL store, a repeated name gets a new id here.
ImTextureID FakeTextureStore::put(std::string_view name, const codec::RgbaPicture& picture) {
    ++uploads;
    // put and create share this counter, so their ids never coincide; the first is 1.
    const auto id = static_cast<ImTextureID>(static_cast<std::uintptr_t>(uploads));
    entries.insert_or_assign(std::string(name), Entry{id, picture.width, picture.height});
    return id;
}

void FakeTextureStore::drop(std::string_view name) {
    if (const auto found = entries.find(name); found != entries.end()) entries.erase(found);
}

ImTextureID FakeTextureStore::create(std::string_view name, const codec::RgbaPicture& picture) {
    ++uploads;
    const auto id = static_cast<ImTextureID>(static_cast<std::uintptr_t>(uploads));
    made.insert_or_assign(id, Made{std::string(name), picture.width, picture.height, 0});
    return id;
}

// Counts in the entry's `replacements`, not in `uploads`; unknown ids are ignored.
void FakeTextureStore::replace(ImTextureID id, const codec::RgbaPicture& picture) {
    if (const auto found = made.find(id); found != made.end()) {
        found->second.width = picture.width;
        found->second.height = picture.height;
        ++found->second.replacements;
    }
}

// Only ids still held count, so a double release shows as one.
void FakeTextureStore::release(ImTextureID id) {
    if (made.erase(id) > 0) ++released;
}

Texture::Texture(TextureStore& store, ImTextureID id, std::uint32_t width, std::uint32_t height)
    : store_(&store), store_alive_(store.liveness()), id_(id), width_(width), height_(height) {}

// The store may be destroyed first; `store_` is followed only while its liveness token still
// exists.
Texture::~Texture() {
    if (!store_alive_.expired()) store_->release(id_);
}

void Texture::replace(const codec::RgbaPicture& picture) {
    if (store_alive_.expired()) return;
    store_->replace(id_, picture);
    width_ = picture.width;
    height_ = picture.height;
}

}  // namespace quintavel::editors
