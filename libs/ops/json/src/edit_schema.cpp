// The parameter documents of the edits. Every document is put together from one table of fields
// per record (its key, its form, its default written as JSON, its text) and a handful of fragment
// builders; the shared values under "$defs" are records and name lists of the same kind.
#include "quintavel/ops/edit_schema.hpp"

#include <array>
#include <span>
#include <utility>

#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

namespace {

using json = nlohmann::json;

enum class Kind : unsigned char { Bool, String, U32, Uint, F64, F32, Pair, Map, Ref };

// The form of one value: a kind, or a reference to a shared value; optionally a list of it or an
// optional value of it.
struct Form {
    Kind kind;
    std::string_view ref = {};
    bool list = false;
    bool optional = false;
};

constexpr Form BOOL{Kind::Bool};
constexpr Form STRING{Kind::String};
constexpr Form U32{Kind::U32};
constexpr Form F64{Kind::F64};
constexpr Form F32{Kind::F32};
constexpr Form PAIR{Kind::Pair};
constexpr Form PAIRS{Kind::Pair, {}, true};
constexpr Form TEXT_MAP{Kind::Map};
constexpr Form OPT_STRING{Kind::String, {}, false, true};
constexpr Form OPT_U32{Kind::U32, {}, false, true};
constexpr Form OPT_UINT{Kind::Uint, {}, false, true};
constexpr Form OPT_F64{Kind::F64, {}, false, true};
constexpr Form F64_LIST{Kind::F64, {}, true};
constexpr Form STRING_LIST{Kind::String, {}, true};
constexpr Form ref(std::string_view name) { return Form{Kind::Ref, name}; }
constexpr Form ref_list(std::string_view name) { return Form{Kind::Ref, name, true}; }
constexpr Form opt_ref(std::string_view name) { return Form{Kind::Ref, name, false, true}; }

// One field of a record. `default_json` is the default as JSON text; empty: no default (the field
// is required). `text` empty: no description.
struct Field {
    std::string_view key;
    Form form;
    std::string_view default_json;
    std::string_view text;
};

json value_schema(const Form& form, SchemaDefinitions& defs) {
    switch (form.kind) {
    case Kind::Bool: return json{{"type", "boolean"}};
    case Kind::String: return string_schema();
    case Kind::U32: return u32_schema();
    case Kind::Uint: return count_schema();
    case Kind::F64: return f64_schema();
    case Kind::F32: return f32_schema();
    case Kind::Pair: return f32_pair_schema();
    case Kind::Map: return string_map_schema();
    case Kind::Ref: return schema_reference(defs, form.ref);
    }
    return json::object();
}

json form_schema(const Form& form, SchemaDefinitions& defs) {
    json fragment = value_schema(form, defs);
    if (form.list) fragment = list_schema(std::move(fragment));
    if (form.optional) fragment = nullable_schema(std::move(fragment));
    return fragment;
}

// Adds the fields to the record's "properties" (and "required" for those without a default).
void add_fields(json& record, std::span<const Field> fields, SchemaDefinitions& defs) {
    for (const Field& field : fields) {
        json fragment = form_schema(field.form, defs);
        if (!field.text.empty()) fragment["description"] = field.text;
        if (!field.default_json.empty()) fragment["default"] = json::parse(field.default_json);
        record["properties"][std::string(field.key)] = std::move(fragment);
        if (field.default_json.empty()) record["required"].push_back(field.key);
    }
}

json record_schema(std::span<const Field> fields, std::string_view text, SchemaDefinitions& defs) {
    json record{{"type", "object"}, {"additionalProperties", false}};
    add_fields(record, fields, defs);
    record["description"] = text;
    return record;
}

// A name of a name list, with its own text or none.
struct Name {
    std::string_view name;
    std::string_view text = {};
};

json name_list_schema(std::span<const Name> names, std::string_view text) {
    json one_of = json::array();
    json plain = json::array();
    for (const Name& n : names)
        if (n.text.empty()) plain.push_back(n.name);
    if (!plain.empty()) one_of.push_back(json{{"type", "string"}, {"enum", plain}});
    for (const Name& n : names)
        if (!n.text.empty()) one_of.push_back(json{{"type", "string"}, {"const", n.name}, {"description", n.text}});
    return json{{"oneOf", std::move(one_of)}, {"description", text}};
}

// ---------------------------------------------------------------------------------------------
// Shared values
// ---------------------------------------------------------------------------------------------

constexpr Field SIZE_FIELDS[] = {
    {"w", U32, "", "Width in pixels."},
    {"h", U32, "", "Height in pixels."},
};
constexpr Field SPAN_FIELDS[] = {
    {"from", F64, "", "Start, in seconds."},
    {"to", F64, "", "End, in seconds."},
};
constexpr Field TIMED_AREA_FIELDS[] = {
    {"x", U32, "0", "Left edge, in pixels from the left."},
    {"y", U32, "0", "Top edge, in pixels from the top."},
    {"w", U32, "0", "Width in pixels."},
    {"h", U32, "0", "Height in pixels."},
    {"from", F64, "0.0", "From, in seconds."},
    {"to", OPT_F64, "null", "To, in seconds; the end when left out."},
};
constexpr Field PAGE_AREA_FIELDS[] = {
    {"x", F64, "0.0", "Left edge, in points from the left."},
    {"y", F64, "0.0", "Top edge, in points from the top."},
    {"w", F64, "0.0", "Width in points."},
    {"h", F64, "0.0", "Height in points."},
    {"pages", STRING, "\"\"", "The pages it applies to, e.g. `1,3-5`. Empty: every page."},
};
constexpr Field SHAPED_AREA_FIELDS[] = {
    {"x", U32, "0", "Left edge of the box, in pixels."},
    {"y", U32, "0", "Top edge of the box, in pixels."},
    {"w", U32, "0", "Width of the box in pixels."},
    {"h", U32, "0", "Height of the box in pixels."},
    {"outline", ref("Outline"), "\"rect\"",
     "What is covered inside the box: all of it, the ellipse in it, or a free outline."},
    {"points", PAIRS, "[]", "For `free`: the outline as points from 0 to 1 across the box, `[[u, v], ...]`."},
};
constexpr Field AREA_FIELDS[] = {
    {"x", U32, "", "Left edge, in pixels from the left."},
    {"y", U32, "", "Top edge, in pixels from the top."},
    {"w", U32, "", "Width in pixels."},
    {"h", U32, "", "Height in pixels."},
};
constexpr Name OUTLINE_NAMES[] = {{"rect"}, {"ellipse"}, {"free", "The closed outline in `points`."}};
constexpr Name SHAPE_NAMES[] = {
    {"landscape", "1920 \u00d7 1080."}, {"portrait", "1080 \u00d7 1920."}, {"square", "1080 \u00d7 1080."}};
constexpr Name COLLAGE_LAYOUT_NAMES[] = {
    {"grid"},
    {"row"},
    {"column"},
    {"featured", "The first picture large on the left, the others stacked on the right."}};

// The kinds of mark: their members (no texts, no defaults: all required) and their texts.
struct MarkKind {
    std::string_view shape;
    std::array<Field, 4> members;
    std::size_t count;
    std::string_view text;
};

constexpr MarkKind MARK_KINDS[] = {
    {"arrow", {{{"from", PAIR}, {"to", PAIR}}}, 2, {}},
    {"rectangle", {{{"a", PAIR}, {"b", PAIR}}}, 2, {}},
    {"ellipse", {{{"a", PAIR}, {"b", PAIR}}}, 2, {}},
    {"pen", {{{"points", PAIRS}}}, 1, "A freehand line through the points."},
    {"highlight", {{{"points", PAIRS}}}, 1, "A broad translucent stroke through the points."},
    {"text", {{{"at", PAIR}, {"text", STRING}, {"size", F32}}}, 3,
     "Text whose top-left corner is `at`; `size` is the font size in pixels."},
    {"callout", {{{"at", PAIR}, {"tip", PAIR}, {"text", STRING}, {"size", F32}}}, 4,
     "Text in a bubble at `at`, its tail pointing to `tip`."},
    {"number", {{{"at", PAIR}, {"n", U32}, {"size", F32}}}, 3, "A numbered disc centred on `at`."},
    {"magnifier", {{{"center", PAIR}, {"radius", F32}, {"zoom", F32}}}, 3,
     "A circle showing the picture under it enlarged `zoom` times."},
    {"picture", {{{"a", PAIR}, {"b", PAIR}, {"path", STRING}}}, 3, "Another picture placed in the box from `a` to `b`."},
};

constexpr Field MARK_FIELDS[] = {
    {"color", STRING, "\"#ef4444\"", "`#rrggbb` or `#rrggbbaa`."},
    {"width", F32, "6.0", "Line width in pixels."},
};

// Removes every "additionalProperties" and "unevaluatedProperties" that is false, in the schema
// and in the schemas it combines.
void allow_unknown_members(json& schema) {
    if (!schema.is_object()) return;
    for (const char* key : {"additionalProperties", "unevaluatedProperties"}) {
        auto it = schema.find(key);
        if (it != schema.end() && *it == false) schema.erase(it);
    }
    for (const char* key : {"allOf", "anyOf", "oneOf"}) {
        auto it = schema.find(key);
        if (it != schema.end() && it->is_array())
            for (json& item : *it) allow_unknown_members(item);
    }
    for (const char* key : {"if", "then", "else"}) {
        auto it = schema.find(key);
        if (it != schema.end()) allow_unknown_members(*it);
    }
}

json mark_schema(SchemaDefinitions& defs) {
    json kinds = json::array();
    for (const MarkKind& kind : MARK_KINDS) {
        json object{{"type", "object"}, {"additionalProperties", false}};
        add_fields(object, std::span(kind.members.data(), kind.count), defs);
        object["type"] = "object";
        object["properties"]["shape"] = json{{"type", "string"}, {"const", kind.shape}};
        object["required"].insert(object["required"].begin(), "shape");
        if (!kind.text.empty()) object["description"] = kind.text;
        kinds.push_back(std::move(object));
    }
    json shape{{"oneOf", std::move(kinds)}, {"description", "The kind of mark and its own fields."}};
    allow_unknown_members(shape);
    json mark{{"type", "object"}};
    for (auto& [key, value] : shape.items())
        if (!mark.contains(key)) mark[key] = std::move(value);
    add_fields(mark, MARK_FIELDS, defs);
    mark["description"] =
        "A mark, its colour and its line width in pixels. (Unknown fields are refused by the shape,\n"
        "which gets every field but these two.)";
    return mark;
}

json shared_definition(std::string_view name, SchemaDefinitions& defs) {
    if (name == "Size") return record_schema(SIZE_FIELDS, "A width and a height in pixels.", defs);
    if (name == "Span") return record_schema(SPAN_FIELDS, "A stretch of time, in seconds.", defs);
    if (name == "TimedArea")
        return record_schema(TIMED_AREA_FIELDS, "An area of the picture for a stretch of time.", defs);
    if (name == "PageArea")
        return record_schema(PAGE_AREA_FIELDS,
                             "An area of the pages, in points from the top left corner of the page as it is "
                             "shown (72 points\nare an inch; `inspect` gives each page's size).",
                             defs);
    if (name == "ShapedArea")
        return record_schema(SHAPED_AREA_FIELDS, "An area to cover: its box in pixels and the outline inside it.",
                             defs);
    if (name == "Area")
        return record_schema(AREA_FIELDS, "A rectangle of a picture, in pixels from the top left corner.", defs);
    if (name == "Outline") return name_list_schema(OUTLINE_NAMES, "The outline of a redacted area inside its box.");
    if (name == "Shape") return name_list_schema(SHAPE_NAMES, "The picture of a visualization.");
    if (name == "CollageLayout")
        return name_list_schema(COLLAGE_LAYOUT_NAMES, "How the pictures of a collage are laid out.");
    if (name == "Mark") return mark_schema(defs);
    return json::object();
}

// ---------------------------------------------------------------------------------------------
// The edits
// ---------------------------------------------------------------------------------------------

constexpr Field PDF_PAGES[] = {
    {"pages", STRING, "\"\"",
     "The pages of the result, in order, e.g. `3,1-2,5-` or `1,2@90,2`. Empty: every page as it is."},
    {"remove", STRING, "\"\"", "Pages of the input to leave out, e.g. `4,7-9`. Applied after `pages`."},
    {"rotate", STRING, "\"\"", "Turn pages of the input clockwise, e.g. `2:90,5:180`: every copy of that page."},
    {"same_width", BOOL, "false", "Scale pages wider than the narrowest down to its width."},
};
constexpr Field PDF_SPLIT[] = {
    {"ranges", STRING, "\"\"", "One part per entry, e.g. `1-3,4-9,10-`. Empty (and no `every`): one part per page."},
    {"every", OPT_UINT, "null", "Instead of `ranges`: a part every this many pages."},
};
constexpr Field PDF_MERGE[] = {
    {"same_width", BOOL, "false", "Scale pages wider than the narrowest down to its width."},
};
constexpr Field PDF_REDACT[] = {
    {"areas", ref_list("PageArea"), "[]", "The areas to remove."},
    {"color", STRING, "\"#000000\"", "The paint, `#rrggbb`."},
    {"dpi", U32, "200", "How sharp the pages that become pictures are, 72 to 600 dots per inch."},
};
constexpr Field VIDEO_TRIM[] = {
    {"from", F64, "0.0", "Start, in seconds."},
    {"to", OPT_F64, "null", "End, in seconds; the end of the video when left out."},
    {"exact", BOOL, "true",
     "Re-encode for a cut on the exact frame (MP4). `false` copies the streams: fast, but cut at\nthe nearest key "
     "frame, in the input's own format."},
    {"keep_audio", BOOL, "true", "Keep the sound (`false` leaves it out)."},
};
constexpr Field VIDEO_CROP[] = {
    {"area", ref("Area"), R"({"x":0,"y":0,"w":0,"h":0})",
     "The part to keep, in pixels; rounded down to even numbers, as H.264 needs."},
    {"turn", U32, "0", "Clockwise turn after cropping: 0, 90, 180 or 270."},
    {"size", opt_ref("Size"), "null",
     "Scale the result to this size at the end, e.g. 1080 \u00d7 1350 for an Instagram portrait post;\nrounded "
     "down to even numbers, as H.264 needs."},
};
constexpr Field VIDEO_SPEED[] = {
    {"factor", F64, "1.0", "0.25 to 4: 2 is twice as fast."},
    {"keep_pitch", BOOL, "true", "Keep the voices' pitch (`false`: they get higher or lower with the speed)."},
};
constexpr Field VIDEO_SPLIT[] = {
    {"at", F64_LIST, "[]", "Where to cut, in seconds."},
    {"parts", OPT_U32, "null", "Instead of `at`: this many clips of equal length (2 to 50)."},
};
constexpr Field VIDEO_FRAMES[] = {
    {"at", F64_LIST, "[]", "The moments, in seconds."},
    {"every", OPT_F64, "null", "Instead of `at`: one frame every this many seconds, from the start."},
};
constexpr Field VIDEO_REDACT[] = {
    {"areas", ref_list("TimedArea"), "[]", "The areas to cover, each with its stretch of time."},
    {"blur", BOOL, "false", "Blur the areas instead of filling them with `color`."},
    {"color", STRING, "\"#000000\"", "The fill, `#rrggbb`."},
};
constexpr Field VIDEO_RESIZE[] = {
    {"width", OPT_U32, "null", "The width in pixels. With `height` too: the result fits inside both."},
    {"height", OPT_U32, "null", "The height in pixels (1080, 720, 480...)."},
};
constexpr Field VIDEO_SUBTITLES[] = {
    {"file", STRING, "\"\"", "The subtitles: an SRT, VTT, ASS or SSA file in UTF-8."},
    {"size", OPT_U32, "null",
     "The size of the letters, 1 to 200 (of a picture 288 lines high, whatever its real size).\nAn ASS file's own "
     "size when left out."},
};
constexpr Field AUDIO_TRIM[] = {
    {"from", F64, "0.0", "Start, in seconds."},
    {"to", OPT_F64, "null", "End, in seconds; the end of the file when left out."},
    {"auto", BOOL, "false", "Instead of `from` and `to`: cut the silence at both ends (below -50 dB)."},
    {"shorten_pauses", BOOL, "false", "Shorten pauses inside to half a second."},
};
constexpr Field AUDIO_NORMALIZE[] = {
    {"lufs", F64, "-16.0", "Target loudness, -30 to -5 LUFS (-16: podcasts and online video; -14: music services)."},
    {"lra", F64, "11.0", "Loudness range allowed, 1 to 20 LU."},
    {"peak", F64, "-1.5", "Highest true peak, -9 to 0 dBTP."},
};
constexpr Field AUDIO_BLEEP[] = {
    {"at", ref_list("Span"), "[]", "The sections to replace with a beep."},
};
constexpr Field AUDIO_CHANNELS[] = {
    {"mono", BOOL, "false", "One channel (`true`) or two."},
    {"left", F32, "1.0", "Volume of the left channel, 0 to 2 (1: as it is)."},
    {"right", F32, "1.0", "Volume of the right channel, 0 to 2."},
};
constexpr Field AUDIO_VISUALIZE[] = {
    {"still", BOOL, "false", "A PNG instead of an MP4 with the sound."},
    {"shape", ref("Shape"), "\"landscape\"", {}},
    {"color", STRING, "\"#f97316\"", "The bars' colour, `#rrggbb`."},
};
constexpr Field AUDIO_FADE[] = {
    {"fade_in", F64, "0.0", "How long the fade in lasts, in seconds."},
    {"fade_out", F64, "0.0", "How long the fade out lasts, in seconds."},
};
constexpr Field AUDIO_BITRATE[] = {
    {"kbps", U32, "128", "Kilobits per second, 8 to 512 (64: speech; 128: music online; 320: the most MP3 holds)."},
};
constexpr Field IMAGE_CROP[] = {
    {"area", ref("Area"), R"({"x":0,"y":0,"w":0,"h":0})",
     "The part to keep, in pixels of the picture after `turn` and the flips."},
    {"turn", U32, "0", "Clockwise turn first: 0, 90, 180 or 270."},
    {"flip_h", BOOL, "false", "Mirror left to right (after the turn)."},
    {"flip_v", BOOL, "false", "Mirror top to bottom (after the turn)."},
    {"size", opt_ref("Size"), "null",
     "Resize the result to exactly this size, e.g. 1080 \u00d7 1350 for an Instagram portrait post."},
};
constexpr std::string_view PERCENT_100 = "-100 to 100.";
constexpr Field IMAGE_ADJUST[] = {
    {"exposure", F32, "0.0", "Stops, -3 to 3."},     {"brightness", F32, "0.0", PERCENT_100},
    {"contrast", F32, "0.0", PERCENT_100},           {"highlights", F32, "0.0", PERCENT_100},
    {"shadows", F32, "0.0", PERCENT_100},            {"whites", F32, "0.0", PERCENT_100},
    {"blacks", F32, "0.0", PERCENT_100},             {"gamma", F32, "0.0", PERCENT_100},
    {"temperature", F32, "0.0", PERCENT_100},        {"tint", F32, "0.0", PERCENT_100},
    {"saturation", F32, "0.0", PERCENT_100},         {"vibrance", F32, "0.0", PERCENT_100},
    {"hue", F32, "0.0", "Degrees, -180 to 180."},    {"clarity", F32, "0.0", PERCENT_100},
    {"sharpness", F32, "0.0", "0 to 100."},          {"noise_reduction", F32, "0.0", "0 to 100."},
    {"grain", F32, "0.0", "0 to 100."},              {"dehaze", F32, "0.0", PERCENT_100},
};
constexpr Field IMAGE_FRAME[] = {
    {"gradient", OPT_U32, "null", "One of the nine gradients, 1 to 9 (the default fill is gradient 1)."},
    {"color", OPT_STRING, "null", "A plain colour instead, `#rrggbb`."},
    {"image", OPT_STRING, "null", "Another picture instead, scaled to cover the canvas."},
    {"blur", F32, "3.0", "How much that picture is blurred, in percent of the longer side of the photo."},
    {"padding", F32, "8.0", "Space around the photo, in percent of its longer side."},
    {"corners", F32, "2.0", "Corner radius, in percent of the longer side."},
    {"shadow", F32, "2.0", "Shadow softness, in percent of the longer side (0: none)."},
    {"ratio", OPT_STRING, "null", "The canvas shape, width:height such as `4:5`; the photo plus padding when left out."},
};
constexpr Field IMAGE_COLLAGE[] = {
    {"layout", ref("CollageLayout"), "\"grid\"", "How the pictures are laid out."},
    {"columns", OPT_U32, "null", "Columns of the grid; 2, or 3 for more than four pictures, when left out."},
    {"ratio", STRING, "\"1:1\"", "The canvas shape, width:height: `1:1`, `4:5`, `3:2`, `16:9`, `9:16`..."},
    {"width", U32, "2048", "Width of the result in pixels."},
    {"whole", BOOL, "false", "Show each picture whole, with background around it, instead of filling its cell."},
    {"spacing", U32, "16", "Space between and around the pictures, in pixels."},
    {"corners", U32, "0", "Corner radius of each picture, in pixels."},
    {"background", STRING, "\"#ffffff\"", "`#rrggbb`."},
};
constexpr Field IMAGE_REDACT[] = {
    {"areas", ref_list("ShapedArea"), "[]", "The areas to cover."},
    {"blur", BOOL, "false", "Blur instead of filling with `color`."},
    {"color", STRING, "\"#000000\"", "`#rrggbb` or `#rrggbbaa`."},
};
constexpr Field IMAGE_ANNOTATE[] = {
    {"marks", ref_list("Mark"), "[]", "The marks, drawn in this order."},
};
constexpr Field IMAGE_RESIZE[] = {
    {"width", OPT_U32, "null", "The width in pixels. With `height` too: the result fits inside both."},
    {"height", OPT_U32, "null", "The height in pixels."},
    {"percent", OPT_F64, "null", "Instead of `width` and `height`: a share of the size, 1 to 1000 percent."},
};
constexpr Field METADATA[] = {
    {"remove_all", BOOL, "false", "Remove everything that can be removed (a photo keeps its orientation)."},
    {"remove_camera", BOOL, "false", "Remove the camera and its settings, the GPS position and the dates."},
    {"remove", STRING_LIST, "[]", "Fields to remove."},
    {"set", TEXT_MAP, "{}", "Fields to set, `{\"file/Title\": \"Holiday\"}`; only text fields can be set."},
};
constexpr Field COMPRESS[] = {
    {"strong", BOOL, "false", "Smaller files, lower quality (the default is balanced)."},
    {"target_percent", OPT_F64, "null", "What each result must fit, as a share of the original, 5 to 95 percent."},
    {"target_mb", OPT_F64, "null", "Or as a size in megabytes."},
    {"max_side", OPT_U32, "null", "Pictures: the longest side at most this many pixels."},
    {"half", BOOL, "false", "Pictures: half the width and height."},
    {"video_height", OPT_U32, "null", "Video: at most this many pixels high (1080, 720, 480...)."},
};

struct EditRecord {
    std::string_view name;
    std::string_view title;
    std::string_view text;
    std::span<const Field> fields;
};

const std::array<EditRecord, EDIT_COUNT> EDIT_RECORDS = {{
    {"pdf_pages", "PdfPages", "Reorder, remove, duplicate or turn the pages of one PDF.", PDF_PAGES},
    {"pdf_split", "PdfSplit", "Cut one PDF into several, one per range.", PDF_SPLIT},
    {"pdf_merge", "PdfMerge", "Join PDFs into one, in the order given; named after the first.", PDF_MERGE},
    {"pdf_redact", "PdfRedact",
     "Remove areas of pages for good. A page with an area becomes a picture of itself with the areas\npainted "
     "over, so its text can no longer be selected or searched; the other pages stay as they\nare. The bookmarks, "
     "attachments, form list and document information go too.",
     PDF_REDACT},
    {"video_trim", "VideoTrim", "Keep one section of a video.", VIDEO_TRIM},
    {"video_crop", "VideoCrop", "Crop a video to an area, then turn it, then optionally scale it to an exact size.",
     VIDEO_CROP},
    {"video_speed", "VideoSpeed", "Play faster or slower.", VIDEO_SPEED},
    {"video_split", "VideoSplit", "Cut a video into clips.", VIDEO_SPLIT},
    {"video_frames", "VideoFrames", "Save frames of a video as PNG pictures.", VIDEO_FRAMES},
    {"video_join", "VideoJoin",
     "Join videos one after another, in the order given; each is fitted to the first one's size.", {}},
    {"video_redact", "VideoRedact", "Cover areas of a video, each for a stretch of time.", VIDEO_REDACT},
    {"video_resize", "VideoResize",
     "Change a video's size, keeping its proportions; the numbers are rounded to even ones, as H.264\nneeds.",
     VIDEO_RESIZE},
    {"video_mute", "VideoMute",
     "A copy of a video without its sound; the picture is copied as it is, not encoded again.", {}},
    {"video_subtitles", "VideoSubtitles",
     "Draw subtitles into the picture, so they show in every player. Needs an `FFmpeg` with the\n`subtitles` "
     "filter (libass).",
     VIDEO_SUBTITLES},
    {"audio_trim", "AudioTrim", "Keep one section of a sound file.", AUDIO_TRIM},
    {"audio_normalize", "AudioNormalize", "Even out the loudness, to a target in LUFS.", AUDIO_NORMALIZE},
    {"audio_bleep", "AudioBleep", "Replace sections with a beep.", AUDIO_BLEEP},
    {"audio_channels", "AudioChannels", "Make a sound file mono or stereo, with a volume for each side.",
     AUDIO_CHANNELS},
    {"audio_visualize", "AudioVisualize",
     "The sound's waveform as bars: a video that lights them up as it plays, or a still picture.", AUDIO_VISUALIZE},
    {"audio_fade", "AudioFade", "Fade the sound in at the start, out at the end, or both.", AUDIO_FADE},
    {"audio_bitrate", "AudioBitrate",
     "Encode the sound again at a bitrate, in the same format. WAV, FLAC and AIFF have no bitrate.", AUDIO_BITRATE},
    {"image_crop", "ImageCrop", "Turn, mirror, then crop a picture; optionally resize the result exactly.",
     IMAGE_CROP},
    {"image_adjust", "ImageAdjust",
     "Light, colour and detail, as the Photo window's sliders. All 0 is the picture as it is.", IMAGE_ADJUST},
    {"image_frame", "ImageFrame", "The picture on a new canvas: a gradient, a colour or another picture behind it.",
     IMAGE_FRAME},
    {"image_collage", "ImageCollage", "Several pictures in one, in the order given (a JPEG named after the first).",
     IMAGE_COLLAGE},
    {"image_redact", "ImageRedact", "Cover areas of a picture, filled with a colour or blurred.", IMAGE_REDACT},
    {"image_annotate", "ImageAnnotate",
     "Draw marks on a picture: arrows, boxes, freehand lines, text, numbers, a magnifier, pictures.",
     IMAGE_ANNOTATE},
    {"image_resize", "ImageResize", "Change a picture's size, keeping its proportions.", IMAGE_RESIZE},
    {"metadata", "MetadataChange",
     "Change the metadata of a picture, video, sound file or PDF. Fields are named `group/key`, as\n`inspect` "
     "lists them (`exif/Model`, `gps/GPSLatitude`, `file/Title`); `group/key#2` is the\nsecond field of that name.",
     METADATA},
    {"compress", "Compress",
     "Make a file smaller: a preset, optionally a target size, optionally smaller pictures or video.\nA result "
     "that misses its target is still written and listed in `over_target` in the answer.",
     COMPRESS},
    {"strip_metadata", "StripMetadata", "No parameters: everything that can be removed is (a photo keeps its orientation).",
     {}},
}};

}  // namespace

json u32_schema() { return json{{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}}; }
json count_schema() { return json{{"type", "integer"}, {"format", "uint"}, {"minimum", 0}}; }
json f64_schema() { return json{{"type", "number"}, {"format", "double"}}; }
json f32_schema() { return json{{"type", "number"}, {"format", "float"}}; }
json string_schema() { return json{{"type", "string"}}; }
json f32_pair_schema() {
    return json{{"type", "array"}, {"prefixItems", json::array({f32_schema(), f32_schema()})}, {"minItems", 2},
                {"maxItems", 2}};
}
json list_schema(json item) { return json{{"type", "array"}, {"items", std::move(item)}}; }
json string_map_schema() { return json{{"type", "object"}, {"additionalProperties", string_schema()}}; }

json nullable_schema(json fragment) {
    auto admits_null = [](const json& item) {
        auto type = item.find("type");
        if (type == item.end()) return false;
        if (type->is_string()) return *type == "null";
        if (type->is_array())
            for (const json& t : *type)
                if (t == "null") return true;
        return false;
    };
    if (fragment.is_object() && fragment.size() == 1 && fragment.contains("anyOf") && fragment["anyOf"].is_array())
        for (const json& item : fragment["anyOf"])
            if (item.is_object() && admits_null(item)) return fragment;
    for (const char* key : {"if", "allOf", "anyOf", "oneOf", "$ref"})
        if (fragment.contains(key))
            return json{{"anyOf", json::array({std::move(fragment), json{{"type", "null"}}})}};
    auto type = fragment.find("type");
    if (type != fragment.end()) {
        if (type->is_string() && *type != "null") {
            *type = json::array({*type, "null"});
        } else if (type->is_array()) {
            bool has_null = false;
            for (const json& t : *type) has_null = has_null || t == "null";
            if (!has_null) type->push_back("null");
        }
    }
    return fragment;
}

json schema_reference(SchemaDefinitions& definitions, std::string_view name) {
    std::string key(name);
    if (!definitions.contains(key)) {
        definitions.emplace(key, json::object());  // entered first, so a cycle cannot recurse
        json definition = shared_definition(name, definitions);
        definitions[key] = std::move(definition);
    }
    return json{{"$ref", "#/$defs/" + key}};
}

std::optional<json> edit_params_schema(std::string_view name) {
    for (const EditRecord& record : EDIT_RECORDS) {
        if (record.name != name) continue;
        SchemaDefinitions defs;
        json document{{"type", "object"}, {"additionalProperties", false}};
        add_fields(document, record.fields, defs);
        document["description"] = record.text;
        document["title"] = record.title;
        document["$schema"] = JSON_SCHEMA_DRAFT_2020_12;
        if (!defs.empty()) {
            json& out = document["$defs"];
            for (auto& [key, value] : defs) out[key] = std::move(value);
        }
        return document;
    }
    return std::nullopt;
}

}  // namespace quintavel::ops
