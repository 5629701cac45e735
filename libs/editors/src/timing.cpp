// The time texts, time widgets and picture textures of the media editors.
#include "quintavel/editors/timing.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

// Formats as m:ss.cc, or h:mm:ss.cc from one hour up. Rounding to whole hundredths happens before
// the split, so 59.999 becomes 6000 hundredths and reads 1:00.00, not 0:60.00. NaN and negative
// times read as zero.
std::string format_time(double seconds) {
    const double s = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    const double hundredths = std::round(s * 100.0);
    // The largest 64-bit integer isn't exact in a double and rounds up to 2^64, so the comparison
    // must include equality: casting that value would be undefined.
    constexpr double LIMIT = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    const std::uint64_t c =
        hundredths >= LIMIT ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(hundredths);
    const std::uint64_t h = c / 360000;
    const std::uint64_t m = (c / 6000) % 60;
    const std::uint64_t sec = (c / 100) % 60;
    const std::uint64_t cc = c % 100;
    char text[64];
    // An hour is 360000 hundredths. 3661.5 seconds is 366150 and reads 1:01:01.50.
    if (c < 360000) {
        std::snprintf(text, sizeof text, "%llu:%02llu.%02llu", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(sec), static_cast<unsigned long long>(cc));
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%02llu", static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(sec),
                      static_cast<unsigned long long>(cc));
    }
    return text;
}

void time_readout(double position, double duration, const ui::Palette& palette) {
    const std::string text = format_time(position) + " / " + format_time(duration);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(palette.text_muted));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// Gives a null handle when no texture store is set, so callers have to test the result.
TextureHandle texture_from_rgba(std::string_view name, const codec::RgbaPicture& picture) {
    TextureStore* store = texture_store();
    if (store == nullptr) return nullptr;
    const ImTextureID id = store->create(name, picture);
    return std::make_shared<Texture>(*store, id, picture.width, picture.height);
}

// An existing texture has its pixels replaced in place, so other holders of the handle see the new
// picture. When no texture can be made the slot is left as it was.
void update_texture(std::optional<TextureHandle>& slot, std::string_view name, const codec::RgbaPicture& picture) {
    if (slot && *slot) {
        (*slot)->replace(picture);
        return;
    }
    if (TextureHandle made = texture_from_rgba(name, picture)) slot = std::move(made);
}

void drop_textures(std::vector<TextureHandle>& textures) {
    // Clearing releases these handles, but a texture shared elsewhere lives until its last handle
    // goes. Shrinking then asks for the vector's own memory back.
    textures.clear();
    textures.shrink_to_fit();
}

}  // namespace quintavel::editors
