// The small shared pieces of the media editors: the one time text of the editors, a typed time
// field, the position/duration readout, which end of a start/end range the pointer holds, the
// pointer position, and RGBA pictures as textures owned by their handles. All of it runs on the
// UI thread and never blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "quintavel/codec/picture.hpp"
#include "quintavel/editors/textures.hpp"
#include "quintavel/ui/palette.hpp"

namespace quintavel::editors {

// "M:SS.CC" below one hour, "H:MM:SS.CC" from one hour on; negative and undefined values are 0;
// hundredths rounded half away from zero (3599.995 s gives "1:00:00.00").
std::string format_time(double seconds);

// The field's answer: `changed` says whether `value` means anything.
struct TimeFieldResult {
    bool changed = false;
    double value = 0.0;
};

// A single-line field 86 points wide for a time in seconds. While it has the keyboard focus it
// shows what is typed (kept under its id); when focus leaves, the text is read as colon-separated
// parts (a comma counts as a point) and the total is clamped to 0..max_seconds.
TimeFieldResult time_field(std::string_view id_salt, double value, double max_seconds);

// The reading of a time field's text: parts cut at every colon, each a plain non-negative decimal
// (a comma reads as a point), total = total x 60 + part. None when a part does not read.
std::optional<double> parse_time_text(std::string_view text);

// "position / duration" in the muted text colour.
void time_readout(double position, double duration, const ui::Palette& palette);

// Which end of a start/end range the pointer holds.
enum class TrimHandle : std::uint8_t { Start = 0, End = 1, None = 2 };

// For a time line drawn from screen x `left` to `right`: the end within 20 points of the pointer
// (the nearer when both are, a tie going to the start).
TrimHandle hit_trim_handle(float left, float right, float pointer_x, double start, double end, double duration);

// The pointer's latest position in the window; none while it has none.
std::optional<ImVec2> pointer_pos();

// A new texture of the picture (linear filtering, clamped edges, not premultiplied) in the
// window's store, owned by the handle and its copies; null without a store.
TextureHandle texture_from_rgba(TextureStore* store, std::string_view name, const codec::RgbaPicture& picture);

// Loads the picture into the slot: a new texture when the slot is empty, else the slot's texture
// gets the new pixels in place.
void update_texture(TextureStore* store, std::optional<TextureHandle>& slot, std::string_view name,
                    const codec::RgbaPicture& picture);

// Frees every texture of the list (as far as no other handle holds it) and empties the list.
void drop_textures(std::vector<TextureHandle>& textures);

// Labelled-cell shims: a prepared label, or a prepared single-line text field, placed into a
// child area of the given size.
void label_cell(ImVec2 size, std::string_view text);
bool text_field_cell(ImVec2 size, const char* id, std::string& text);

}  // namespace quintavel::editors
