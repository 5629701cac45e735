// The time texts, time widgets and picture textures of the media editors.
#include "quintavel/editors/timing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <system_error>
#include <tuple>

#include "quintavel/ui/context_values.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace {

// What the user is typing into a focused time field, kept by the GUI context by field id. An
// entry is removed when its field loses focus; one whose field was not drawn in the last frame is
// stale (the id may have been reused) and counts as absent.
struct TypedText {
    std::string text;
    // ImGui's frame count when the field was last active; time_field uses it to tell a live entry
    // from a stale one.
    int frame = 0;
};
struct TypedTexts {
    std::map<ImGuiID, TypedText> by_field;
};

// One part of a time text: a plain decimal, a comma reading as a point, not negative.
std::optional<double> read_part(std::string part) {
    std::ranges::replace(part, ',', '.');
    // from_chars does not take a leading plus, so a single one is removed here and a second one
    // makes the part invalid.
    if (!part.empty() && part.front() == '+') part.erase(0, 1);
    if (part.empty() || part.front() == '+') return std::nullopt;
    double value = 0.0;
    const char* first = part.data();
    const char* last = first + part.size();
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last) return std::nullopt;
    // from_chars also reads the word "nan", which a test for negative values alone would let
    // through.
    if (std::isnan(value) || value < 0.0) return std::nullopt;
    return value;
}

}  // namespace

std::string format_time(double seconds) {
    const double s = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
    // Rounding to whole hundredths before splitting lets the carry reach every unit: 59.999
    // becomes 6000 hundredths and prints as 1:00.00, not 0:60.00. Likewise 3661.5 becomes 366150
    // and prints as 1:01:01.50.
    const double hundredths = std::round(s * 100.0);
    constexpr double LIMIT = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
    // As a double, the limit rounds up to 2^64, which the integer cannot hold. The comparison
    // therefore has to be >=, since converting an out-of-range double is undefined.
    const std::uint64_t c =
        hundredths >= LIMIT ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(hundredths);
    const std::uint64_t h = c / 360000;
    const std::uint64_t m = (c / 6000) % 60;
    const std::uint64_t sec = (c / 100) % 60;
    const std::uint64_t cc = c % 100;
    char text[64];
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

// Each colon multiplies what came before by 60, so "1:02:03.5" gives (1 * 60 + 2) * 60 + 3.5 =
// 3723.5. Parts are not held below 60: "90" is 90 seconds and "1:90" is 150. An empty or
// unreadable part refuses the whole text.
std::optional<double> parse_time_text(std::string_view text) {
    double total = 0.0;
    std::size_t from = 0;
    while (true) {
        const std::size_t colon = text.find(':', from);
        const std::string_view part =
            text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from);
        const std::optional<double> value = read_part(std::string(part));
        if (!value) return std::nullopt;
        total = total * 60.0 + *value;
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    return total;
}

// Shows the value while idle and the user's own text while focused, so that reformatting does not
// disturb typing. A change is reported once, in the frame the field loses focus, and only if the
// text parses; the result is clamped to 0..max_seconds.
TimeFieldResult time_field(std::string_view id_salt, double value, double max_seconds) {
    ImGui::PushID(id_salt.data(), id_salt.data() + id_salt.size());
    const ImGuiID id = ImGui::GetID("##time");
    const ImGuiID key = id;
    const int frame = ImGui::GetFrameCount();
    auto& texts = ui::context_value<TypedTexts>().by_field;
    auto stored = texts.find(key);
    // An entry written in frame 10 is still good in frame 11. In frame 12 it means the field was
    // skipped for a frame, so its text is dropped and the value is formatted afresh.
    if (stored != texts.end() && stored->second.frame < frame - 1) {
        texts.erase(stored);
        stored = texts.end();
    }
    std::string text = stored != texts.end() ? stored->second.text : format_time(value);
    ImGui::SetNextItemWidth(86.0F);
    ui::string_field("##time", text);
    const bool focused = ImGui::IsItemActive();
    const bool left = ImGui::IsItemDeactivated();
    ImGui::PopID();

    if (focused) {
        texts[key] = TypedText{std::move(text), frame};
        return {};
    }
    // The entry can go before parsing, because the local text already holds what was typed. An
    // unreadable text is thus forgotten, and the next frame shows the old value again.
    if (stored != texts.end()) texts.erase(stored);
    if (!left) return {};
    const std::optional<double> total = parse_time_text(text);
    if (!total) return {};
    const double clamped = std::clamp(*total, 0.0, std::max(max_seconds, 0.0));
    if (std::abs(clamped - value) <= 0.000001) return {};
    return {true, clamped};
}

void time_readout(double position, double duration, const ui::Palette& palette) {
    const std::string text = format_time(position) + " / " + format_time(duration);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_imgui(palette.text_muted));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

// Both handles can be grabbed within 20 pixels. When both are in reach the nearer wins and a tie
// goes to the start: with handles at 100 and 110, a pointer at 108 is 8 and 2 away and takes the
// end.
TrimHandle hit_trim_handle(float left, float right, float pointer_x, double start, double end, double duration) {
    const double width = static_cast<double>(right) - static_cast<double>(left);
    double xs = left;
    double xe = left;
    if (duration > 0.0) {
        xs = left + std::clamp(start / duration, 0.0, 1.0) * width;
        xe = left + std::clamp(end / duration, 0.0, 1.0) * width;
    }
    const double ds = std::abs(static_cast<double>(pointer_x) - xs);
    const double de = std::abs(static_cast<double>(pointer_x) - xe);
    if (ds < 20.0) return de < 20.0 && ds > de ? TrimHandle::End : TrimHandle::Start;
    return de < 20.0 ? TrimHandle::End : TrimHandle::None;
}

std::optional<ImVec2> pointer_pos() {
    if (ImGui::GetCurrentContext() == nullptr) return std::nullopt;
    const ImVec2 pos = ImGui::GetIO().MousePos;
    if (!ImGui::IsMousePosValid(&pos)) return std::nullopt;
    return pos;
}

TextureHandle texture_from_rgba(TextureStore* store, std::string_view name, const codec::RgbaPicture& picture) {
    if (store == nullptr) return nullptr;
    const ImTextureID id = store->create(name, picture);
    return std::make_shared<Texture>(*store, id, picture.width, picture.height);
}

// An existing texture is refilled in place, so other holders of the same handle see the new
// picture. Without a store an empty slot stays empty rather than holding a null handle.
void update_texture(TextureStore* store, std::optional<TextureHandle>& slot, std::string_view name,
                    const codec::RgbaPicture& picture) {
    if (slot && *slot) {
        (*slot)->replace(picture);
        return;
    }
    if (TextureHandle made = texture_from_rgba(store, name, picture)) slot = std::move(made);
}

void drop_textures(std::vector<TextureHandle>& textures) {
    textures.clear();
    textures.shrink_to_fit();
}

void label_cell(ImVec2 size, std::string_view text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + size.x, at.y + size.y);
    const float line = ImGui::GetTextLineHeight();
    ImGui::PushClipRect(at, end, true);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (size.y - line) / 2.0F),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size());
    ImGui::PopClipRect();
    // Text added to the draw list takes no room in the layout; the dummy item claims the cell.
    ImGui::Dummy(size);
}

bool text_field_cell(ImVec2 size, const char* id, std::string& text) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float field = ImGui::GetFrameHeight();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + std::max((size.y - field) / 2.0F, 0.0F)));
    ImGui::SetNextItemWidth(size.x);
    const bool changed = ui::string_field(id, text);
    // Going back to the corner and claiming the whole cell gives it the asked size whatever the
    // field's height. The dummy is then the last item, so ImGui's item queries after this call no
    // longer refer to the field, and the change has to come from the return value.
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(size);
    return changed;
}

}  // namespace quintavel::editors
