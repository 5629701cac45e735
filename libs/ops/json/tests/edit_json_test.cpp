// Edits read from JSON: the request, the value readers, the records, the marks, the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "quintavel/ops/edit_json.hpp"

namespace quintavel::ops {
namespace {

using json = nlohmann::json;

// The error text of a request given as JSON text; "" when it reads.
std::string error_of(const std::string& text) {
    // json::parse throws on malformed text, so a case must hold well-formed JSON; what is tested
    // is the reader behind it.
    auto edit = edit_from_json(json::parse(text));
    return edit ? std::string() : edit.error();
}

// Reads a request that should succeed and hands back its record. The check is an EXPECT because
// ASSERT needs a function that returns void; a failed read is reported and the calling test goes
// on.
template <class R>
R read_ok(const std::string& text) {
    auto edit = edit_from_json(json::parse(text));
    EXPECT_TRUE(edit.has_value()) << text << " -> " << (edit ? "" : edit.error());
    // A failed read and a record of another type both fall back to a default R, so std::get cannot
    // throw.
    if (!edit || !std::holds_alternative<R>(*edit)) return R{};
    return std::get<R>(*edit);
}

// A request and the whole message it must give, path included.
struct Case {
    const char* request;
    const char* error;
};

// Compares complete texts, not fragments, so a change of wording or punctuation in the reader
// shows up here. A mismatch does not stop the remaining cases, and the request is printed with it.
void expect_errors(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(error_of(c.request), c.error) << c.request;
}

// The one message for a request that has no usable name, whatever the reason.
const std::string NAME_IT = "`edit` must name the edit, e.g. \"video_trim\"";

// Two stages are kept apart: first the request must be an object with a string under "edit", then
// that string must be a known name. Only after both are the other members looked at.
TEST(EditFromJson, TheRequestMustNameAnEdit) {
    // Pins the text itself: 6 characters for the quoted word at the start, 12 for the quoted name
    // at the end and 26 between them make 44.
    EXPECT_EQ(NAME_IT.size(), 44u);
    // Eight shapes fail in the first stage: values that are no object, objects without the tag,
    // and tags that are no string. A bare "video_trim" is not taken as a short form of the
    // request, and a name inside a list is not unpacked.
    for (const char* text : {R"({})", R"([])", R"("video_trim")", R"({"edit": 4})", R"({"edit": null})",
                             R"(null)", R"({"edit": ["video_trim"]})", R"({"from": 1})"}) {
        EXPECT_EQ(error_of(text), NAME_IT) << text;
    }
    // Here the tag is a string, so the name is looked up exactly as it came. Case is not folded,
    // blanks are not trimmed, and the empty string counts as a name that does not exist, not as a
    // missing one. The last two rows pass the lookup and fail on a member of a record that has no
    // fields.
    expect_errors({
        {R"({"edit": "Video_Trim"})", "no edit `Video_Trim`"},
        {R"({"edit": " video_trim"})", "no edit ` video_trim`"},
        {R"({"edit": ""})", "no edit ``"},
        // "edit" is never a field, whatever the record.
        {R"({"edit": "video_mute", "x": 1})", "x: unknown field `x`, there are no fields"},
        {R"({"edit": "video_join", "edit2": 1})", "edit2: unknown field `edit2`, there are no fields"},
    });
}

// Ties three orders together: position i in EDIT_CATALOGUE, alternative i of the variant and
// default_edit(i) must be the same edit. An edit inserted in only one of them shifts the rest and
// fails here. It also means that no edit has a field that must be given at the top level.
TEST(EditFromJson, EveryNameAloneGivesItsDefaultRecord) {
    for (std::size_t i = 0; i < EDIT_COUNT; ++i) {
        const std::string name(EDIT_CATALOGUE[i].name);
        // A single key and value pair in double braces makes an object, here {"edit": name}.
        auto edit = edit_from_json(json{{"edit", name}});
        // Fatal, because the lines below dereference the result.
        ASSERT_TRUE(edit.has_value()) << name << ": " << edit.error();
        EXPECT_EQ(edit->index(), i) << name;
        EXPECT_TRUE(*edit == *default_edit(i)) << name;
        // The way back: the record must give the name it was read from.
        EXPECT_EQ(edit_name(*edit), name);
    }
    // The loop compares with default_edit and would follow any change of a default. These lines
    // state some of the values themselves.
    const auto trim = read_ok<VideoTrim>(R"({"edit": "video_trim"})");
    EXPECT_EQ(trim.from, 0);
    EXPECT_FALSE(trim.to.has_value());
    EXPECT_TRUE(trim.exact);
    EXPECT_TRUE(trim.keep_audio);
    // One field is given and the others keep their defaults, so a partial request overlays the
    // default record.
    const auto collage = read_ok<ImageCollage>(R"({"edit": "image_collage", "width": 100})");
    EXPECT_EQ(collage.ratio, "1:1") << "absent fields come from the default record";
    EXPECT_EQ(collage.background, "#ffffff");
    EXPECT_EQ(collage.width, 100u);
}

// The wording depends on how many fields the record has: one is named alone, two are joined by
// "or", more follow "one of". The names come in the order of the record, not sorted, so moving a
// field changes the message. The path before the colon is the unknown key itself.
TEST(EditFromJson, UnknownFieldsListTheRecordsFields) {
    // No row gets a guess at what was meant: "fade" is close to both fade_in and fade_out, and
    // "start" is no second name for "from". A field of another edit does not help either: "pages"
    // belongs to pdf_pages and is unknown to pdf_merge.
    expect_errors({
        {R"({"edit": "video_trim", "zoom": 1})", "zoom: unknown field `zoom`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {R"({"edit": "audio_bitrate", "zoom": 1})", "zoom: unknown field `zoom`, expected `kbps`"},
        {R"({"edit": "audio_fade", "zoom": 1})", "zoom: unknown field `zoom`, expected `fade_in` or `fade_out`"},
        {R"({"edit": "audio_fade", "fade": 1})", "fade: unknown field `fade`, expected `fade_in` or `fade_out`"},
        {R"({"edit": "video_trim", "start": 1})", "start: unknown field `start`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {R"({"edit": "pdf_merge", "pages": ""})", "pages: unknown field `pages`, expected `same_width`"},
        {R"({"edit": "pdf_pages", "x": 1})", "x: unknown field `x`, expected one of `pages`, `remove`, `rotate`, `same_width`"},
        {R"({"edit": "pdf_split", "x": 1})", "x: unknown field `x`, expected `ranges` or `every`"},
        {R"({"edit": "pdf_redact", "x": 1})", "x: unknown field `x`, expected one of `areas`, `color`, `dpi`"},
        {R"({"edit": "image_crop", "From": 1})", "From: unknown field `From`, expected one of `area`, `turn`, `flip_h`, `flip_v`, `size`"},
        {R"({"edit": "image_resize", "x": 1})", "x: unknown field `x`, expected one of `width`, `height`, `percent`"},
        {R"({"edit": "image_annotate", "x": 1})", "x: unknown field `x`, expected `marks`"},
        {R"({"edit": "metadata", "x": 1})", "x: unknown field `x`, expected one of `remove_all`, `remove_camera`, `remove`, `set`"},
        {R"({"edit": "image_collage", "x": 1})", "x: unknown field `x`, expected one of `layout`, `columns`, `ratio`, `width`, `whole`, `spacing`, `corners`, `background`"},
        {R"({"edit": "image_adjust", "x": 1})", "x: unknown field `x`, expected one of `exposure`, `brightness`, `contrast`, `highlights`, `shadows`, `whites`, `blacks`, `gamma`, `temperature`, `tint`, `saturation`, `vibrance`, `hue`, `clarity`, `sharpness`, `noise_reduction`, `grain`, `dehaze`"},
        {R"({"edit": "image_redact", "x": 1})", "x: unknown field `x`, expected one of `areas`, `blur`, `color`"},
        {R"({"edit": "compress", "x": 1})", "x: unknown field `x`, expected one of `strong`, `target_percent`, `target_mb`, `max_side`, `half`, `video_height`"},
        // The key is shown as it came, unescaped.
        {R"({"edit": "audio_bitrate", "a`b\"c": 1})", "a`b\"c: unknown field `a`b\"c`, expected `kbps`"},
    });
}

// The read stops at the first error, so the order of reading decides which of several errors is
// seen. The parsed object is held sorted by key and the order of the text is lost: with "from" bad
// and "aaa" unknown, "aaa" is reported both times. The same holds inside the records of a list,
// where "from" comes before "y". List items keep their own order, so item 1 is reported and the
// null in item 2 is never reached.
TEST(EditFromJson, TheMemberWhoseKeySortsFirstIsReported) {
    // Whatever the order in the text, members are read in byte order of their keys.
    expect_errors({
        {R"({"edit": "video_trim", "from": "x", "aaa": 1})", "aaa: unknown field `aaa`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {R"({"edit": "video_trim", "aaa": 1, "from": "x"})", "aaa: unknown field `aaa`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {R"({"edit": "video_redact", "areas": [{"y": -1, "from": "x"}]})", "areas[0].from: invalid type: string \"x\", expected f64"},
        {R"({"edit": "video_redact", "areas": [{"from": "x", "y": -1}]})", "areas[0].from: invalid type: string \"x\", expected f64"},
        // Upper case sorts before lower case, "Z" before "a".
        {R"({"edit": "video_trim", "to": "x", "Zoom": 1})", "Zoom: unknown field `Zoom`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        // The first failing item of a list ends the read.
        {R"({"edit": "video_split", "at": [1, "a", null]})", "at[1]: invalid type: string \"a\", expected f64"},
    });
}

// Two kinds of failure are told apart. "invalid type" means the JSON value is of the wrong sort,
// such as a string for a number; "invalid value" means an integer that does not fit. Floating
// point numbers that do not fit count as the wrong type: -1 gives "invalid value" but -1.0 gives
// "invalid type".
TEST(ValueReaders, PlainValues) {
    // The integers sit at the edges of their types: 4294967296 is one more than the largest u32,
    // and the two longest are the ends of the 64-bit range, which must still print without loss.
    // 1e16 is whole but too large, and is shown in the message's own float format. Nothing is
    // converted on the way: "300" is no number, 0 is no boolean and "3-4" is no list.
    expect_errors({
        // u32
        {R"({"edit": "pdf_redact", "dpi": 300.5})", "dpi: invalid type: floating point `300.5`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": -1.0})", "dpi: invalid type: floating point `-1.0`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": 4294967296.0})", "dpi: invalid type: floating point `4294967296.0`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": 1e16})", "dpi: invalid type: floating point `1e+16`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": -1})", "dpi: invalid value: integer `-1`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": 4294967296})", "dpi: invalid value: integer `4294967296`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": 18446744073709551615})", "dpi: invalid value: integer `18446744073709551615`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": -9223372036854775808})", "dpi: invalid value: integer `-9223372036854775808`, expected u32"},
        {R"({"edit": "pdf_redact", "dpi": "300"})", "dpi: invalid type: string \"300\", expected u32"},
        {R"({"edit": "audio_bitrate", "kbps": null})", "kbps: invalid type: null, expected u32"},
        {R"({"edit": "audio_bitrate", "kbps": true})", "kbps: invalid type: boolean `true`, expected u32"},
        {R"({"edit": "audio_bitrate", "kbps": [128]})", "kbps: invalid type: sequence, expected u32"},
        {R"({"edit": "audio_bitrate", "kbps": {}})", "kbps: invalid type: map, expected u32"},
        // optional u32: null is none, the rest as u32
        {R"({"edit": "video_resize", "width": 1.5})", "width: invalid type: floating point `1.5`, expected u32"},
        // usize
        {R"({"edit": "pdf_split", "every": -2})", "every: invalid value: integer `-2`, expected usize"},
        {R"({"edit": "pdf_split", "every": 2.5})", "every: invalid type: floating point `2.5`, expected usize"},
        {R"({"edit": "pdf_split", "every": -2.0})", "every: invalid type: floating point `-2.0`, expected usize"},
        {R"({"edit": "pdf_split", "every": 1e20})", "every: invalid type: floating point `1e+20`, expected usize"},
        {R"({"edit": "pdf_split", "every": "2"})", "every: invalid type: string \"2\", expected usize"},
        // booleans are never numbers
        {R"({"edit": "video_trim", "exact": 0})", "exact: invalid type: integer `0`, expected a boolean"},
        {R"({"edit": "video_trim", "exact": null})", "exact: invalid type: null, expected a boolean"},
        {R"({"edit": "video_trim", "exact": "true"})", "exact: invalid type: string \"true\", expected a boolean"},
        // f64 and f32
        {R"({"edit": "video_trim", "from": "1:30"})", "from: invalid type: string \"1:30\", expected f64"},
        {R"({"edit": "video_trim", "from": null})", "from: invalid type: null, expected f64"},
        {R"({"edit": "video_trim", "to": false})", "to: invalid type: boolean `false`, expected f64"},
        {R"({"edit": "audio_channels", "left": "1"})", "left: invalid type: string \"1\", expected f32"},
        // texts and paths
        {R"({"edit": "pdf_pages", "pages": 3})", "pages: invalid type: integer `3`, expected a string"},
        {R"({"edit": "video_subtitles", "file": 1})", "file: invalid type: integer `1`, expected a string"},
        {R"({"edit": "image_frame", "image": 1})", "image: invalid type: integer `1`, expected path string"},
        {R"({"edit": "image_frame", "color": false})", "color: invalid type: boolean `false`, expected a string"},
        // lists
        {R"({"edit": "audio_bleep", "at": "3-4"})", "at: invalid type: string \"3-4\", expected a sequence"},
        {R"({"edit": "video_frames", "at": 1.5})", "at: invalid type: floating point `1.5`, expected a sequence"},
        {R"({"edit": "video_split", "at": null})", "at: invalid type: null, expected a sequence"},
    });
    // The ends of the u32 range and a value between them. 4294967295 is the last that fits; its
    // successor is refused in the table above. 0 passes because only the type is checked here.
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": 300})").dpi, 300u);
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": 4294967295})").dpi, 4294967295u);
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": 0})").dpi, 0u);
    // A whole number written with a fraction or an exponent is still an integer, as JSON Schema
    // counts it: clients that hold every number as a float write 300.0.
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": 300.0})").dpi, 300u);
    // The parser holds a number with an exponent as a float, so 3e2 arrives as 300.0 and takes the
    // same path as the line above.
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": 3e2})").dpi, 300u);
    // The largest u32 is exact in a double, so the upper limit is the same for both ways of
    // writing it.
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": 4294967295.0})").dpi, 4294967295u);
    // Negative zero compares equal to 0, so it is not refused as a negative number.
    EXPECT_EQ(read_ok<PdfRedact>(R"({"edit": "pdf_redact", "dpi": -0.0})").dpi, 0u);
    // An optional field takes whole floats just as a plain one does.
    EXPECT_EQ(read_ok<VideoResize>(R"({"edit": "video_resize", "width": 1280.0})").width, 1280u);
    EXPECT_EQ(read_ok<PdfSplit>(R"({"edit": "pdf_split", "every": 2.0})").every, 2u);
    EXPECT_EQ(read_ok<PdfSplit>(R"({"edit": "pdf_split", "every": 1e2})").every, 100u);
    // For an optional field null means no value. The same null is an error for "kbps" above, which
    // is not optional.
    EXPECT_FALSE(read_ok<PdfSplit>(R"({"edit": "pdf_split", "every": null})").every.has_value());
    // The largest 64-bit value has to stay an integer all the way. As a double it would round up
    // to 18446744073709551616, which no longer fits.
    EXPECT_EQ(read_ok<PdfSplit>(R"({"edit": "pdf_split", "every": 18446744073709551615})").every,
              18446744073709551615ull);
    // Null is accepted for "to" but refused for "from" in the table above, since only "to" is
    // optional.
    EXPECT_FALSE(read_ok<VideoTrim>(R"({"edit": "video_trim", "to": null})").to.has_value());
    // A floating point field takes an integer too; the strictness between number types goes one
    // way.
    EXPECT_EQ(read_ok<VideoTrim>(R"({"edit": "video_trim", "from": 5})").from, 5.0);
    EXPECT_EQ(read_ok<VideoTrim>(R"({"edit": "video_trim", "from": -5})").from, -5.0);
    // f32: a magnitude past its range becomes infinite, a small one rounds.
    EXPECT_EQ(read_ok<AudioChannels>(R"({"edit": "audio_channels", "left": 1e300})").left,
              std::numeric_limits<float>::infinity());
    // The sign survives the overflow: -1e39 lies past the lowest float, about -3.4e38.
    EXPECT_EQ(read_ok<AudioChannels>(R"({"edit": "audio_channels", "left": -1e39})").left,
              -std::numeric_limits<float>::infinity());
    // The decimal text is slightly above the largest float, 3.40282347e38, but by less than half a
    // step, so it rounds back to that float and not to infinity.
    EXPECT_EQ(read_ok<AudioChannels>(R"({"edit": "audio_channels", "left": 3.4028235e38})").left,
              std::numeric_limits<float>::max());
    // The value passes through a double and must still end at the same float as the literal 0.1f.
    EXPECT_EQ(read_ok<AudioChannels>(R"({"edit": "audio_channels", "left": 0.1})").left, 0.1f);
    // A large integer is rounded, not refused. Both sides become 18446744073709551616, the nearest
    // float.
    EXPECT_EQ(read_ok<AudioChannels>(R"({"edit": "audio_channels", "right": 18446744073709551615})").right,
              18446744073709551615.0f);
    // Reading sets no ranges.
    EXPECT_EQ(read_ok<VideoSpeed>(R"({"edit": "video_speed", "factor": 9})").factor, 9.0);
}

// A shared record may be written as an object or as an array of its members in record order. Span,
// Size and Area need every member; TimedArea and PageArea fill the absent ones with defaults, so
// {} and a short array are valid for them. No record takes an array longer than its member count.
TEST(ValueReaders, SharedRecordsInBothForms) {
    // The path shows where the error lies. An unknown or bad member is reported at its own key,
    // such as "at[0].foo", a missing one at the record, "at[0]". The members present are read
    // first, so {"from": 1, "foo": 2} complains of "foo" and not of the absent "to". Arrays work
    // the same way: ["a", 2, 3] fails on item 0 before its length is looked at. Of several absent
    // members the first in record order is named, as "from" for {}.
    expect_errors({
        // Span: both members required
        {R"({"edit": "audio_bleep", "at": [{"from": 1, "foo": 2}]})", "at[0].foo: unknown field `foo`, expected `from` or `to`"},
        {R"({"edit": "audio_bleep", "at": [{"from": 1}]})", "at[0]: missing field `to`"},
        {R"({"edit": "audio_bleep", "at": [{}]})", "at[0]: missing field `from`"},
        {R"({"edit": "audio_bleep", "at": [[1]]})", "at[0]: invalid length 1, expected struct Span with 2 elements"},
        {R"({"edit": "audio_bleep", "at": [[]]})", "at[0]: invalid length 0, expected struct Span with 2 elements"},
        {R"({"edit": "audio_bleep", "at": [[1, 2, 3]]})", "at[0]: invalid length 3, expected fewer elements in array"},
        {R"({"edit": "audio_bleep", "at": [[1, 2], ["a", 2, 3]]})", "at[1][0]: invalid type: string \"a\", expected f64"},
        {R"({"edit": "audio_bleep", "at": [5]})", "at[0]: invalid type: integer `5`, expected struct Span"},
        {R"({"edit": "audio_bleep", "at": [[1, 2], {"from": 1, "to": null}]})", "at[1].to: invalid type: null, expected f64"},
        // TimedArea
        {R"({"edit": "video_redact", "areas": [{"x": -1}]})", "areas[0].x: invalid value: integer `-1`, expected u32"},
        {R"({"edit": "video_redact", "areas": [{"x": 4294967296}]})", "areas[0].x: invalid value: integer `4294967296`, expected u32"},
        {R"({"edit": "video_redact", "areas": [{}, {"w": 1.5}]})", "areas[1].w: invalid type: floating point `1.5`, expected u32"},
        {R"({"edit": "video_redact", "areas": [[1, 2, 3, 4, 5, 6, 7]]})", "areas[0]: invalid length 7, expected fewer elements in array"},
        {R"({"edit": "video_redact", "areas": ["a"]})", "areas[0]: invalid type: string \"a\", expected struct TimedArea"},
        // Size and Area
        {R"({"edit": "video_crop", "size": [1080]})", "size: invalid length 1, expected struct Size with 2 elements"},
        {R"({"edit": "video_crop", "size": {"w": 1}})", "size: missing field `h`"},
        {R"({"edit": "video_crop", "size": "1080x1350"})", "size: invalid type: string \"1080x1350\", expected struct Size"},
        {R"({"edit": "image_crop", "area": [1, 2, 3]})", "area: invalid length 3, expected struct Area with 4 elements"},
        {R"({"edit": "image_crop", "area": {"h": 1, "w": 1}})", "area: missing field `x`"},
        {R"({"edit": "image_crop", "area": {"x": 1, "y": 2, "w": 3, "h": 4, "z": 5}})", "area.z: unknown field `z`, expected one of `x`, `y`, `w`, `h`"},
        {R"({"edit": "image_crop", "area": null})", "area: invalid type: null, expected struct Area"},
        {R"({"edit": "image_crop", "area": {"y": 1.5, "x": 1}})", "area.y: invalid type: floating point `1.5`, expected u32"},
        // PageArea
        {R"({"edit": "pdf_redact", "areas": [{"pages": 1}]})", "areas[0].pages: invalid type: integer `1`, expected a string"},
        {R"({"edit": "pdf_redact", "areas": [{"x": "1"}]})", "areas[0].x: invalid type: string \"1\", expected f64"},
        {R"({"edit": "pdf_redact", "areas": [[1, 2, 3, 4, "", 6]]})", "areas[0]: invalid length 6, expected fewer elements in array"},
        {R"({"edit": "pdf_redact", "areas": [true]})", "areas[0]: invalid type: boolean `true`, expected struct PageArea"},
        {R"({"edit": "pdf_redact", "areas": {}})", "areas: invalid type: map, expected a sequence"},
    });
    // Both forms may be mixed in one list. The second item gives "to" first and still becomes {3,
    // 4}, since an object is matched by key and an array by position.
    const auto bleep = read_ok<AudioBleep>(R"({"edit": "audio_bleep", "at": [[1, 2], {"to": 4, "from": 3}]})");
    EXPECT_EQ(bleep.at, (std::vector<Span>{{1, 2}, {3, 4}}));
    // Three ways to leave members out: a short array sets just x and y, an empty object sets
    // nothing, and a full array may still give null for its optional sixth member.
    const auto redact = read_ok<VideoRedact>(R"({"edit": "video_redact", "areas": [[10, 20], {}, [1, 2, 3, 4, 5, null]]})");
    // Fatal, because the lines below index the list.
    ASSERT_EQ(redact.areas.size(), 3u);
    EXPECT_EQ(redact.areas[0], (TimedArea{10, 20, 0, 0, 0, std::nullopt}));
    EXPECT_EQ(redact.areas[1], TimedArea{});
    EXPECT_EQ(redact.areas[2], (TimedArea{1, 2, 3, 4, 5, std::nullopt}));
    // An optional record takes null. The area of image_crop is not optional and refuses it in the
    // table above.
    EXPECT_FALSE(read_ok<VideoCrop>(R"({"edit": "video_crop", "size": null})").size.has_value());
    // An empty list is a valid value, not a missing one.
    EXPECT_TRUE(read_ok<AudioBleep>(R"({"edit": "audio_bleep", "at": []})").at.empty());
}

// An enum is written as its name, or as an object with that name as the single key and null as its
// value. Names are matched exactly, and a number is no substitute, unlike the "shape" of a mark,
// which also takes an index.
TEST(ValueReaders, Enums) {
    // The checks run in order: the number of keys, then the name, then the value under it.
    // {"Square": 1} is therefore reported for its name and not for the 1. Once the name is known
    // it joins the path, as in "shape.square"; before that the error belongs to the field. In the
    // last row 4 is the position of the outline in an area written as an array.
    expect_errors({
        {R"({"edit": "audio_visualize", "shape": {}})", "shape: invalid value: map, expected map with a single key"},
        {R"({"edit": "audio_visualize", "shape": {"square": null, "portrait": null}})", "shape: invalid value: map, expected map with a single key"},
        {R"({"edit": "audio_visualize", "shape": {"square": 1}})", "shape.square: invalid type: integer `1`, expected unit"},
        {R"({"edit": "audio_visualize", "shape": {"square": {}}})", "shape.square: invalid type: map, expected unit"},
        {R"({"edit": "audio_visualize", "shape": {"Square": 1}})", "shape: unknown variant `Square`, expected one of `landscape`, `portrait`, `square`"},
        {R"({"edit": "audio_visualize", "shape": "Square"})", "shape: unknown variant `Square`, expected one of `landscape`, `portrait`, `square`"},
        {R"({"edit": "audio_visualize", "shape": 2})", "shape: invalid type: integer `2`, expected string or map"},
        {R"({"edit": "audio_visualize", "shape": null})", "shape: invalid type: null, expected string or map"},
        {R"({"edit": "audio_visualize", "shape": ["square"]})", "shape: invalid type: sequence, expected string or map"},
        {R"({"edit": "image_collage", "layout": "mosaic"})", "layout: unknown variant `mosaic`, expected one of `grid`, `row`, `column`, `featured`"},
        {R"({"edit": "image_collage", "layout": {"grid": true}})", "layout.grid: invalid type: boolean `true`, expected unit"},
        {R"({"edit": "image_redact", "areas": [{"outline": "circle"}]})", "areas[0].outline: unknown variant `circle`, expected one of `rect`, `ellipse`, `free`"},
        {R"({"edit": "image_redact", "areas": [{"outline": null}]})", "areas[0].outline: invalid type: null, expected string or map"},
        {R"({"edit": "image_redact", "areas": [[0, 0, 1, 1, {"free": 0}]]})", "areas[0][4].free: invalid type: integer `0`, expected unit"},
    });
    // The two written forms have to give plain enumerators of the same kind, with no trace of the
    // form used.
    EXPECT_EQ(read_ok<AudioVisualize>(R"({"edit": "audio_visualize", "shape": "square"})").shape, Shape::Square);
    EXPECT_EQ(read_ok<AudioVisualize>(R"({"edit": "audio_visualize", "shape": {"portrait": null}})").shape,
              Shape::Portrait);
    EXPECT_EQ(read_ok<ImageCollage>(R"({"edit": "image_collage", "layout": "column"})").layout, CollageLayout::Column);
    // The object form again, now inside a record inside a list, with the other members of the area
    // left at their defaults.
    const auto areas = read_ok<ImageRedact>(R"({"edit": "image_redact", "areas": [{"outline": {"ellipse": null}}]})");
    ASSERT_EQ(areas.areas.size(), 1u);
    EXPECT_EQ(areas.areas[0].outline, Outline::Ellipse);
}

// An area nests three levels: a list of areas, a list of points in each and two numbers in each
// point. The path must lead through all of them, by key or by index according to how the area was
// written.
TEST(ValueReaders, ShapedAreasAndTheirPoints) {
    // A point is an array of exactly two numbers. Too few and too many give different messages,
    // because a short one is noticed when the next number is absent and a long one only after both
    // were read. So ["a", 2, 3] fails on its first item and not on its length. In "areas[0][5][0]"
    // the 5 is the member points of an area written as an array, and the 0 is its first point.
    expect_errors({
        {R"({"edit": "image_redact", "areas": "x"})", "areas: invalid type: string \"x\", expected a sequence"},
        {R"({"edit": "image_redact", "areas": [3]})", "areas[0]: invalid type: integer `3`, expected struct ShapedArea"},
        {R"({"edit": "image_redact", "areas": [{"r": 3}]})", "areas[0].r: unknown field `r`, expected one of `x`, `y`, `w`, `h`, `outline`, `points`"},
        {R"({"edit": "image_redact", "areas": [{"points": {}}]})", "areas[0].points: invalid type: map, expected a sequence"},
        {R"({"edit": "image_redact", "areas": [{"points": [5]}]})", "areas[0].points[0]: invalid type: integer `5`, expected a tuple of size 2"},
        {R"({"edit": "image_redact", "areas": [{"points": [[]]}]})", "areas[0].points[0]: invalid length 0, expected a tuple of size 2"},
        {R"({"edit": "image_redact", "areas": [{"points": [[0.5]]}]})", "areas[0].points[0]: invalid length 1, expected a tuple of size 2"},
        {R"({"edit": "image_redact", "areas": [{"points": [[1, 2, 3]]}]})", "areas[0].points[0]: invalid length 3, expected fewer elements in array"},
        {R"({"edit": "image_redact", "areas": [{"points": [[0, 0], [1, "b"]]}]})", "areas[0].points[1][1]: invalid type: string \"b\", expected f32"},
        {R"({"edit": "image_redact", "areas": [{"points": [["a", 2, 3]]}]})", "areas[0].points[0][0]: invalid type: string \"a\", expected f32"},
        {R"({"edit": "image_redact", "areas": [[1, 2, 3, 4, "free", [[1, 2, 3]]]]})", "areas[0][5][0]: invalid length 3, expected fewer elements in array"},
        {R"({"edit": "image_redact", "areas": [[1, 2, 3, 4, "rect", [], 7]]})", "areas[0]: invalid length 7, expected fewer elements in array"},
    });
    // Four numbers are a complete area: the outline falls back to a rectangle and the points stay
    // empty.
    const auto plain = read_ok<ImageRedact>(R"({"edit": "image_redact", "areas": [[10, 20, 30, 40]]})");
    ASSERT_EQ(plain.areas.size(), 1u);
    EXPECT_EQ(plain.areas[0], (ShapedArea{10, 20, 30, 40, Outline::Rect, {}}));
    // No range is checked here: a free outline without points reads.
    const auto free = read_ok<ImageRedact>(R"({"edit": "image_redact", "areas": [{"outline": "free"}]})");
    // at() throws when the read failed and left no area, where an index would be undefined.
    EXPECT_EQ(free.areas.at(0).outline, Outline::Free);
    EXPECT_TRUE(free.areas.at(0).points.empty());
}

// A mark is one flat object in which "shape" chooses the other members. It may be a name or an
// unsigned index into the list of shapes, so 3 is a pen. An index is taken more strictly than a
// plain number field: 3.0 is refused although it is whole, and -1 is a wrong type while 10 is a
// value out of range. A mark has no array form.
TEST(ValueReaders, Marks) {
    // Errors in the members of the shape stop at the mark: the path is "marks[0]" with no key
    // after it, while "color" and "width" have their own. An unknown member is answered with the
    // fields of the chosen shape only, so "color" and "width" are not offered. The tag itself has
    // no key in the path either, as the rows with a bad "shape" show.
    expect_errors({
        {R"({"edit": "image_annotate", "marks": {}})", "marks: invalid type: map, expected a sequence"},
        {R"({"edit": "image_annotate", "marks": [[]]})", "marks[0]: invalid type: sequence, expected struct Mark"},
        {R"({"edit": "image_annotate", "marks": [{}]})", "marks[0]: missing field `shape`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": 10}]})", "marks[0]: invalid value: integer `10`, expected variant index 0 <= i < 10"},
        {R"({"edit": "image_annotate", "marks": [{"shape": 3.0}]})", "marks[0]: invalid type: floating point `3.0`, expected variant identifier"},
        {R"({"edit": "image_annotate", "marks": [{"shape": -1}]})", "marks[0]: invalid type: integer `-1`, expected variant identifier"},
        {R"({"edit": "image_annotate", "marks": [{"shape": null}]})", "marks[0]: invalid type: null, expected variant identifier"},
        {R"({"edit": "image_annotate", "marks": [{"shape": {"arrow": null}}]})", "marks[0]: invalid type: map, expected variant identifier"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "Arrow"}]})", "marks[0]: unknown variant `Arrow`, expected one of `arrow`, `rectangle`, `ellipse`, `pen`, `highlight`, `text`, `callout`, `number`, `magnifier`, `picture`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": 3}]})", "marks[0]: missing field `points`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "rectangle", "a": [0, 0], "b": [1, 1], "points": []}]})", "marks[0]: unknown field `points`, expected `a` or `b`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "arrow", "a": 1}]})", "marks[0]: unknown field `a`, expected `from` or `to`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "pen", "a": 1}]})", "marks[0]: unknown field `a`, expected `points`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "text", "z": 1}]})", "marks[0]: unknown field `z`, expected one of `at`, `text`, `size`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "callout", "z": 1}]})", "marks[0]: unknown field `z`, expected one of `at`, `tip`, `text`, `size`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "number", "z": 1}]})", "marks[0]: unknown field `z`, expected one of `at`, `n`, `size`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "magnifier", "z": 1}]})", "marks[0]: unknown field `z`, expected one of `center`, `radius`, `zoom`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "picture", "z": 1}]})", "marks[0]: unknown field `z`, expected one of `a`, `b`, `path`"},
        // Present members are read before absent ones are looked for.
        {R"({"edit": "image_annotate", "marks": [{"shape": "callout", "tip": "x"}]})", "marks[0]: invalid type: string \"x\", expected a tuple of size 2"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "callout"}]})", "marks[0]: missing field `at`"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "callout", "at": [0, 0], "text": "t", "size": 1}]})", "marks[0]: missing field `tip`"},
        // color and width are read during the walk, the shape part after it.
        {R"({"edit": "image_annotate", "marks": [{"shape": "nope", "width": "6"}]})", "marks[0].width: invalid type: string \"6\", expected f32"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "nope", "color": 1}]})", "marks[0].color: invalid type: integer `1`, expected a string"},
        // The tag is checked before the members, even a bad member that sorts first.
        {R"({"edit": "image_annotate", "marks": [{"a": "bad", "shape": "nope"}]})", "marks[0]: unknown variant `nope`, expected one of `arrow`, `rectangle`, `ellipse`, `pen`, `highlight`, `text`, `callout`, `number`, `magnifier`, `picture`"},
        // Points inside a mark: no segments of their own, their own length message.
        {R"({"edit": "image_annotate", "marks": [{"shape": "arrow", "from": [1, 2, 3], "to": [0, 0]}]})", "marks[0]: invalid length 3, expected 2 elements in sequence"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "arrow", "from": [1], "to": [0, 0]}]})", "marks[0]: invalid length 1, expected a tuple of size 2"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "arrow", "from": [], "to": [0, 0]}]})", "marks[0]: invalid length 0, expected a tuple of size 2"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "pen", "points": [[0, 0], [1, "y"]]}]})", "marks[0]: invalid type: string \"y\", expected f32"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "pen", "points": 5}]})", "marks[0]: invalid type: integer `5`, expected a sequence"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "pen", "points": [5]}]})", "marks[0]: invalid type: integer `5`, expected a tuple of size 2"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "number", "at": [0, 0], "n": -1, "size": 1}]})", "marks[0]: invalid value: integer `-1`, expected u32"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "number", "at": [0, 0], "n": 4294967296, "size": 1}]})", "marks[0]: invalid value: integer `4294967296`, expected u32"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "number", "at": [0, 0], "n": 1.5, "size": 1}]})", "marks[0]: invalid type: floating point `1.5`, expected u32"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "text", "at": [0, 0], "text": 5, "size": 1}]})", "marks[0]: invalid type: integer `5`, expected a string"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "magnifier", "center": [0, 0], "radius": "r", "zoom": 1}]})", "marks[0]: invalid type: string \"r\", expected f32"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "picture", "a": [0, 0], "b": [1, 1], "path": 1}]})", "marks[0]: invalid type: integer `1`, expected path string"},
        {R"({"edit": "image_annotate", "marks": [{"shape": "arrow", "from": [0, 0], "to": [1, 1]}, {"shape": "zz"}]})", "marks[1]: unknown variant `zz`, expected one of `arrow`, `rectangle`, `ellipse`, `pen`, `highlight`, `text`, `callout`, `number`, `magnifier`, `picture`"},
    });
    // Only the shape and its points are given, so the mark takes the default color "#ef4444" and
    // the default width 6.
    const auto arrow = read_ok<ImageAnnotate>(R"({"edit": "image_annotate", "marks": [{"shape": "arrow", "from": [0, 0], "to": [10, 5]}]})");
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(arrow.marks.size(), 1u);
    EXPECT_EQ(arrow.marks[0], (Mark{MarkArrow{{0, 0}, {10, 5}}, "#ef4444", 6}));
    // Ranges are the edit's business: an empty pen, a negative width, a size of 0 all read.
    const auto odd = read_ok<ImageAnnotate>(
        R"({"edit": "image_annotate", "marks": [{"shape": 3, "points": [], "width": -2},
            {"shape": "text", "at": [1, 2], "text": "", "size": 0, "color": "bad"}]})");
    ASSERT_EQ(odd.marks.size(), 2u);
    // The index 3 selects the pen, and the negative width is kept as it came.
    EXPECT_EQ(odd.marks[0], (Mark{MarkPen{}, "#ef4444", -2}));
    // "bad" is stored as the color without being parsed. Only the width was left out, so it alone
    // has its default.
    EXPECT_EQ(odd.marks[1], (Mark{MarkText{{1, 2}, "", 0}, "bad", 6}));
    // An edit without marks reads as well; the list may be empty.
    EXPECT_TRUE(read_ok<ImageAnnotate>(R"({"edit": "image_annotate", "marks": []})").marks.empty());
}

// "remove" is a list of texts and "set" a map from text to text. One text is not accepted in place
// of a list, nor a list in place of a map. Keys of the map go into the path as they are, so
// "exif/Artist" keeps its slash and is not split.
TEST(ValueReaders, MetadataTextsAndMap) {
    // The map is read in key order too: with "b" good and "a" null the error is at "set.a",
    // although "b" comes first in the text.
    expect_errors({
        {R"({"edit": "metadata", "remove": "exif/Model"})", "remove: invalid type: string \"exif/Model\", expected a sequence"},
        {R"({"edit": "metadata", "remove": ["a", 1]})", "remove[1]: invalid type: integer `1`, expected a string"},
        {R"({"edit": "metadata", "set": ["a"]})", "set: invalid type: sequence, expected a map"},
        {R"({"edit": "metadata", "set": {"Title": 5}})", "set.Title: invalid type: integer `5`, expected a string"},
        {R"({"edit": "metadata", "set": {"b": "x", "a": null}})", "set.a: invalid type: null, expected a string"},
        {R"({"edit": "metadata", "set": {"file/Title": "x", "exif/Artist": 1}})", "set.exif/Artist: invalid type: integer `1`, expected a string"},
    });
    // The keys come out in byte order, whatever the order of the request, and a key comes before
    // the longer ones it begins: "a", "ab", "b".
    const auto change = read_ok<MetadataChange>(R"({"edit": "metadata", "set": {"b": "2", "a": "1", "ab": "3"}})");
    std::vector<std::string> keys;
    for (const auto& [key, value] : change.set) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab", "b"}));
}

// The text has the fewest digits that still read back to the same double. From 1e-5 up to just
// below 1e16 it is written plainly, and a whole number gets ".0" so that it is seen to be a float.
// Outside that range an exponent is used, with a plus sign when positive, no padding zeros and no
// forced ".0".
TEST(Messages, FloatsAreWrittenShortestWithTheirOwnExponentRule) {
    struct Row {
        double value;
        const char* text;
    };
    // The pairs around the limits matter most: 1e-5 is plain and 1e-6 is not, 1e15 is plain and
    // 1e16 is not. 9999999999999998.0 is the last double before 1e16. The largest double and the
    // smallest positive one, 5e-324, cover the ends, and 0.30000000000000004 needs all 17 digits
    // to differ from 0.3.
    const Row rows[] = {
        {300.0, "300.0"},   {0.0, "0.0"},         {-1.5, "-1.5"},
        {0.25, "0.25"},     {3.0, "3.0"},         {0.1, "0.1"},
        {1e-5, "0.00001"},  {1e-6, "1e-6"},       {1.5e-7, "1.5e-7"},
        {1e16, "1e+16"},    {2.5e20, "2.5e+20"},  {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"}, {123456.789, "123456.789"},
        {-1e16, "-1e+16"},  {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"}, {0.30000000000000004, "0.30000000000000004"},
        {1e100, "1e+100"},  {12345678901234567890.0, "1.2345678901234567e+19"},
    };
    for (const Row& row : rows) EXPECT_EQ(format_json_float(row.value), row.text) << row.text;
}

// These are the phrases that follow "invalid type:" in the messages. Scalars show their value in
// backquotes, strings are quoted and escaped, and lists and objects give just their sort, so a
// large value cannot flood the message.
TEST(Messages, KindNames) {
    struct Row {
        const char* json_text;
        const char* kind;
    };
    const Row rows[] = {
        {"null", "null"},
        {"true", "boolean `true`"},
        {"false", "boolean `false`"},
        {"5", "integer `5`"},
        {"-5", "integer `-5`"},
        {"5.0", "floating point `5.0`"},
        {"5e0", "floating point `5.0`"},
        {"[1]", "sequence"},
        {"{}", "map"},
        {R"("plain")", "string \"plain\""},
        {R"("a\"b\\c")", "string \"a\\\"b\\\\c\""},
        {R"("t\tr\rn\n")", "string \"t\\tr\\rn\\n\""},
        {R"("nul\u0000")", "string \"nul\\0\""},
        {R"("bell\u0007del\u007f")", "string \"bell\\u{7}del\\u{7f}\""},
        {R"("caf\u00e9 \u65e5\u672c")", "string \"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\""},
        {R"("zw\u200bsp")", "string \"zw\\u{200b}sp\""},
        {R"("it's")", "string \"it's\""},
    };
    for (const Row& row : rows) EXPECT_EQ(json_kind_name(json::parse(row.json_text)), row.kind) << row.json_text;
}

// A segment is a kind, a number and a text. Index segments print the number in brackets; Key and
// Variant segments print the text, so the other part is just a filler in these rows.
TEST(Messages, PathsPrintKeysWithDotsAndIndexesInBrackets) {
    using K = PathSegment::Kind;
    // An error at the root has no segments and still needs something to stand before the colon.
    EXPECT_EQ(FieldPath{}.print(), ".");
    // A dot comes before a key that follows something, and an index attaches directly: "areas",
    // then "[0]", then ".x".
    EXPECT_EQ((FieldPath{{{K::Key, 0, "areas"}, {K::Index, 0, ""}, {K::Key, 0, "x"}}}).print(), "areas[0].x");
    // A variant prints like a key, which gives the paths "shape.square" and the like in the enum
    // messages.
    EXPECT_EQ((FieldPath{{{K::Key, 0, "shape"}, {K::Variant, 0, "landscape"}}}).print(), "shape.landscape");
    // Indexes in a row have nothing between them. This is the path of a point in an area written
    // as an array.
    EXPECT_EQ((FieldPath{{{K::Key, 0, "areas"}, {K::Index, 1, ""}, {K::Index, 5, ""}, {K::Index, 0, ""}}}).print(),
              "areas[1][5][0]");
    // An index may also come first, and then nothing stands before it.
    EXPECT_EQ((FieldPath{{{K::Index, 2, ""}, {K::Key, 0, "to"}}}).print(), "[2].to");
}

// ---------------------------------------------------------------------------------------------
// One request per edit with every field set
// ---------------------------------------------------------------------------------------------

std::vector<Edit> every_field_set() {
    // One record for each edit, in the order of EDIT_CATALOGUE, since the test below compares by
    // position. The values are given by position within each record, so a new field in the middle
    // of a record shifts those after it. The fields of ImageAdjust run from 1 to 18 so that two
    // swapped fields are noticed, and ImageAnnotate has one mark of each of the ten shapes.
    return {
        PdfPages{"3,1-2", "2", "1:90", true},
        PdfSplit{"1-3,4-", 2},
        PdfMerge{true},
        PdfRedact{{{72, 72.5, 144, 36, "1-3"}, {1, 2, 3, 4, ""}}, "#ff0000", 300},
        VideoTrim{1.5, 90, false, false},
        VideoCrop{{10, 20, 300, 200}, 90, Size{1080, 1350}},
        VideoSpeed{2, false},
        VideoSplit{{10, 20.5}, 3},
        VideoFrames{{1.5}, 10},
        VideoJoin{},
        VideoRedact{{{1, 2, 3, 4, 5, 6}, {10, 20, 0, 0, 0, std::nullopt}}, true, "#00ff00"},
        VideoResize{1280, 720},
        VideoMute{},
        VideoSubtitles{"/tmp/subs.srt", 24},
        AudioTrim{3, 4.25, true, true},
        AudioNormalize{-14, 7, -1},
        AudioBleep{{{3.2, 3.9}, {65, 67}}},
        AudioChannels{true, 0.5f, 0.25f},
        AudioVisualize{true, Shape::Square, "#123456"},
        AudioFade{2, 3.5},
        AudioBitrate{96},
        ImageCrop{{10, 20, 300, 200}, 270, true, true, Size{100, 50}},
        ImageAdjust{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
        ImageFrame{4, "#abcdef", std::filesystem::path("/tmp/back.png"), 5, 10, 4, 0, "4:5"},
        ImageCollage{CollageLayout::Featured, 3, "16:9", 4096, true, 8, 12, "#000000"},
        ImageRedact{{{1, 2, 3, 4, Outline::Free, {{0.1f, 0.2f}, {0.5f, 0.9f}, {0.9f, 0.2f}}},
                     {5, 6, 7, 8, Outline::Ellipse, {}}},
                    true,
                    "#ff000080"},
        ImageAnnotate{{
            Mark{MarkArrow{{0, 0}, {10, 5}}, "#ef4444", 6},
            Mark{MarkRectangle{{1, 2}, {3, 4}}, "#00ff00", 2},
            Mark{MarkEllipse{{5, 6}, {7, 8}}, "#ef4444", 6},
            Mark{MarkPen{{{1, 1}, {2, 2}}}, "#ef4444", 6},
            Mark{MarkHighlight{}, "#ef4444", 6},
            Mark{MarkText{{9, 9}, "Hello", 24}, "#ef4444", 6},
            Mark{MarkCallout{{1, 1}, {2, 2}, "tip", 12}, "#ef4444", 6},
            Mark{MarkNumber{{3, 3}, 7, 18}, "#ef4444", 6},
            Mark{MarkMagnifier{{50, 50}, 20, 2.5f}, "#ef4444", 6},
            Mark{MarkPicture{{0, 0}, {64, 64}, "/tmp/logo.png"}, "#ef4444", 6},
        }},
        ImageResize{800, 600, 50.0},
        MetadataChange{true, true, {"exif/Model", "gps/GPSLatitude"}, {{"file/Author", "Ann"}, {"file/Title", "Trip"}}},
        Compress{true, 50.0, 2.5, 1600, true, 720},
        StripMetadata{},
    };
}

// Loads the sample named after the edit, such as video_trim.json, from the directory that the
// build passes in as QUINTAVEL_EDIT_SAMPLES. A new edit needs its own file there.
json sample_request(std::string_view name) {
    const std::filesystem::path file = std::filesystem::path(QUINTAVEL_EDIT_SAMPLES) / (std::string(name) + ".json");
    std::ifstream in(file);
    // Names the file when it cannot be opened. The empty text then makes json::parse throw, so the
    // test fails either way.
    EXPECT_TRUE(in.good()) << file;
    std::stringstream text;
    // Copies the whole file in one step, line ends included.
    text << in.rdbuf();
    return json::parse(text.str());
}

// Checks the samples from both sides: each file must read to the record written out above, and
// each of its members must make a difference. The first part finds a value that lands in the wrong
// field, the second a sample that would pass even if the reader ignored a member.
TEST(EditSamples, EveryFieldOfEveryEditReadsFromItsFile) {
    const std::vector<Edit> expected = every_field_set();
    // Fatal, because expected[i] is indexed by the catalogue below. A new edit without a record in
    // every_field_set stops here.
    ASSERT_EQ(expected.size(), EDIT_COUNT);
    for (std::size_t i = 0; i < EDIT_COUNT; ++i) {
        const std::string_view name = EDIT_CATALOGUE[i].name;
        const json request = sample_request(name);
        auto edit = edit_from_json(request);
        ASSERT_TRUE(edit.has_value()) << name << ": " << edit.error();
        EXPECT_EQ(edit->index(), i) << name;
        // Compares the complete record, so a field that the file leaves out is noticed as long as
        // the expected value is not its default.
        EXPECT_TRUE(*edit == expected[i]) << name;
        // Every member of the file reaches its field with a value other than the default: taking
        // it out changes the record.
        for (const auto& [key, value] : request.items()) {
            // Without its name the request would not read at all.
            if (key == "edit") continue;
            // The member is erased from a copy, because the loop is still walking the members of
            // the request.
            json without = request;
            without.erase(key);
            auto fewer = edit_from_json(without);
            // The shortened request must still read, so this also shows that no member besides
            // "edit" is required at the top level.
            ASSERT_TRUE(fewer.has_value()) << name << " without " << key;
            // With its member gone a field falls back to its default. For video_trim the record
            // above has exact as false; without the key it becomes true and the records differ.
            // Equal records would mean that the sample shows nothing about this member.
            EXPECT_FALSE(*fewer == *edit) << name << ": `" << key << "` is set to its default";
        }
    }
}

// "edit" need not come first: the record is chosen by looking the tag up before the other members
// are read. Here it stands third in one text and first in the other.
TEST(EditSamples, MembersOrderInTheTextDoesNotMatter) {
    const auto a = edit_from_json(json::parse(R"({"keep_audio": false, "to": 2, "edit": "video_trim", "from": 1})"));
    const auto b = edit_from_json(json::parse(R"({"edit": "video_trim", "from": 1, "to": 2, "keep_audio": false})"));
    // Both are dereferenced below, so a failed read has to end the test here.
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == *b);
}

}  // namespace
}  // namespace quintavel::ops
