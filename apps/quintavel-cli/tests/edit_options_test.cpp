// The edit sub-commands: option values, the request they build, --params files, and the built
// program end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "cli_run.hpp"
#include "edit_options.hpp"
#include "params_file.hpp"
#include "quintavel/ops/edit_schema.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::cli {
namespace {

using json = nlohmann::json;
using K = OptionValueKind;

// Follows an edit from typed words to the runner. read_option_value turns one option's text into
// JSON according to its kind, edit_options_to_params gathers those values into one edit record,
// and edit_from_params_text builds the record from a JSON file instead. Most tests call these
// functions directly with tables of cases; the last two need QUINTAVEL_CLI_BINARY and run the
// built program. Many messages are compared word for word, including lists of words and fields in
// their order, so a renamed, added or moved sub-command or field changes the expected texts here.
struct ValueCase {
    K kind;
    const char* value;
    const char* json_text;  // nullptr: the value does not read
};

// A case with the text "null" is not the same as one with nullptr: the first reads successfully as
// JSON null, the second is refused. Numbers such as `nan` and `1e999` take the first way, and it
// is the edit's reader that turns them down later, with the name of the field.
TEST(OptionValues, EachKindReadsItsSyntax) {
    // In a time, each colon multiplies what stands before it by 60: `1.5:30` is 1.5 * 60 + 30 =
    // 120, and `1:-30` is 60 - 30 = 30. `1e308:0:0` overflows to infinity on the way and is
    // refused. Whole numbers end at 4294967295, the largest 32-bit value. A minus sign is accepted
    // in a single time (`-5`) but not at the start of a section (`-3-4`), where the dash parts the
    // two ends. NAME=VALUE splits at the first equals sign, so `=a=b` has an empty name and the
    // value `a=b`.
    const ValueCase cases[] = {
        // times
        {K::TimeValue, "90", "90.0"},
        {K::TimeValue, "1:30", "90.0"},
        {K::TimeValue, "0:01:30.5", "90.5"},
        {K::TimeValue, "1.5:30", "120.0"},
        {K::TimeValue, "1 : 30", "90.0"},
        {K::TimeValue, " 2:00.5 ", "120.5"},
        {K::TimeValue, "-5", "-5.0"},
        {K::TimeValue, "1:-30", "30.0"},
        {K::TimeValue, "1:2:3:4", nullptr},
        {K::TimeValue, "1:", nullptr},
        {K::TimeValue, ":30", nullptr},
        {K::TimeValue, "", nullptr},
        {K::TimeValue, "inf", nullptr},
        {K::TimeValue, "nan", nullptr},
        {K::TimeValue, "1e308:0:0", nullptr},
        {K::TimeValue, "1m30", nullptr},
        // whole numbers: not trimmed
        {K::WholeValue, "+12", "12"},
        {K::WholeValue, "0", "0"},
        {K::WholeValue, "4294967295", "4294967295"},
        {K::WholeValue, "4294967296", nullptr},
        {K::WholeValue, "99999999999999999999999", nullptr},
        {K::WholeValue, "-1", nullptr},
        {K::WholeValue, " 12", nullptr},
        {K::WholeValue, "1 2", nullptr},
        {K::WholeValue, "12.0", nullptr},
        {K::WholeValue, "", nullptr},
        {K::WholeValue, "+", nullptr},
        // decimal numbers: not trimmed; infinite and not-a-number become null
        {K::NumberValue, "1e2", "100.0"},
        {K::NumberValue, "-0.5", "-0.5"},
        {K::NumberValue, "nan", "null"},
        {K::NumberValue, "-inf", "null"},
        {K::NumberValue, "1e999", "null"},
        {K::NumberValue, " 1", nullptr},
        {K::NumberValue, "1,5", nullptr},
        {K::NumberValue, "", nullptr},
        // time lists
        {K::TimeList, "10, 1:00,90.5", "[10.0, 60.0, 90.5]"},
        {K::TimeList, "", nullptr},
        {K::TimeList, "10,", nullptr},
        // pixel areas
        {K::PixelArea, "10,20,300,200", R"({"x": 10, "y": 20, "w": 300, "h": 200})"},
        {K::PixelArea, "10, 20, 300, 200", R"({"x": 10, "y": 20, "w": 300, "h": 200})"},
        {K::PixelArea, "10,20,300", nullptr},
        {K::PixelArea, "10,20,300,200,5", nullptr},
        {K::PixelArea, "10.5,20,300,200", nullptr},
        {K::PixelArea, "-1,20,300,200", nullptr},
        // sizes
        {K::SizeValue, "1080x1350", R"({"w": 1080, "h": 1350})"},
        {K::SizeValue, "1080X1350", R"({"w": 1080, "h": 1350})"},
        {K::SizeValue, " 1080 x 1350 ", R"({"w": 1080, "h": 1350})"},
        {K::SizeValue, "0x0", R"({"w": 0, "h": 0})"},
        {K::SizeValue, "1080*1350", nullptr},
        {K::SizeValue, "1080x", nullptr},
        {K::SizeValue, "1080x1350x2", nullptr},
        // sections
        {K::SectionList, "3.2-3.9,1:05-1:07", R"([{"from": 3.2, "to": 3.9}, {"from": 65.0, "to": 67.0}])"},
        {K::SectionList, "3", nullptr},
        {K::SectionList, "-3-4", nullptr},
        {K::SectionList, "3-", nullptr},
        // timed areas
        {K::TimedAreaList, "0,0,100,50@1:00-1:30", R"({"x": 0, "y": 0, "w": 100, "h": 50, "from": 60.0, "to": 90.0})"},
        {K::TimedAreaList, "0,0,100,50", R"({"x": 0, "y": 0, "w": 100, "h": 50})"},
        {K::TimedAreaList, "0,0,100,50@1:00", nullptr},
        {K::TimedAreaList, "0,0,100@1-2", nullptr},
        // shaped areas
        {K::ShapedAreaList, "0,0,10,10@rect", R"({"x": 0, "y": 0, "w": 10, "h": 10})"},
        {K::ShapedAreaList, "0,0,10,10@ ellipse ", R"({"x": 0, "y": 0, "w": 10, "h": 10, "outline": "ellipse"})"},
        {K::ShapedAreaList, "0,0,10,10@0.1,0.2;0.5,0.9;0.9,0.2",
         R"({"x": 0, "y": 0, "w": 10, "h": 10, "outline": "free", "points": [[0.1, 0.2], [0.5, 0.9], [0.9, 0.2]]})"},
        {K::ShapedAreaList, "0,0,10,10@", nullptr},
        {K::ShapedAreaList, "0,0,10,10@0.1;0.5,0.9", nullptr},
        {K::ShapedAreaList, "0,0,10,10@Ellipse", nullptr},
        // page areas: numbers may be fractional, pages as given
        {K::PageAreaList, "72,72,144,36@1-3", R"({"x": 72.0, "y": 72.0, "w": 144.0, "h": 36.0, "pages": "1-3"})"},
        {K::PageAreaList, "72.5,72,144,36", R"({"x": 72.5, "y": 72.0, "w": 144.0, "h": 36.0, "pages": ""})"},
        {K::PageAreaList, "72,72,144@1", nullptr},
        {K::PageAreaList, "a,72,144,36", nullptr},
        // texts never fail
        {K::TextValue, " as given ", R"(" as given ")"},
        {K::NameList, "exif/Model", R"("exif/Model")"},
        {K::NameValue, "file/Title=Summer trip", R"({"name": "file/Title", "value": "Summer trip"})"},
        {K::NameValue, "=a=b", R"({"name": "", "value": "a=b"})"},
        {K::NameValue, "file/Title", nullptr},
    };
    for (const ValueCase& c : cases) {
        auto read = read_option_value(c.kind, c.value);
        if (c.json_text == nullptr) {
            EXPECT_FALSE(read.has_value()) << c.value << " -> " << (read ? read->dump() : "");
        } else {
            // ASSERT, because the next line dereferences the result; a refused case above needs no
            // value and lets the loop go on.
            ASSERT_TRUE(read.has_value()) << c.value;
            // JSON numbers compare by value, so an integer 12 equals a float 12.0 here. The type
            // checks after the loop are what tells the two apart.
            EXPECT_EQ(*read, json::parse(c.json_text)) << c.value << " -> " << read->dump();
        }
    }
    // Whole numbers are JSON integers, the others JSON floats: the readers of the edit tell them apart.
    EXPECT_TRUE(read_option_value(K::WholeValue, "12")->is_number_unsigned());
    EXPECT_TRUE((*read_option_value(K::PixelArea, "1,2,3,4"))["x"].is_number_unsigned());
    EXPECT_TRUE(read_option_value(K::NumberValue, "12")->is_number_float());
    EXPECT_TRUE(read_option_value(K::TimeValue, "12")->is_number_float());
}

// An option with a value. The value may be an empty string, which still differs from the missing
// value that `flag` gives.
EditOptionArg opt(std::string flag, std::string value) { return {std::move(flag), std::move(value)}; }
// An option that stands alone: nullopt says that no value came with it.
EditOptionArg flag(std::string name) { return {std::move(name), std::nullopt}; }

// Builds the edit from the options and hands back its record as R. When the options are refused,
// or the edit holds another type, a default R comes back, so std::get is reached only with the
// right alternative. The comparison in the calling test then works on that default record.
template <class R>
R built(std::string_view group, std::string_view word, std::vector<EditOptionArg> options) {
    auto edit = edit_options_to_params(group, word, options);
    // EXPECT and not ASSERT, since the function returns a value. The refusal's own text is put in
    // the failure message, and error() is asked for only when there is no edit.
    EXPECT_TRUE(edit.has_value()) << group << " " << word << ": " << (edit ? "" : edit.error());
    if (!edit || !std::holds_alternative<R>(*edit)) return R{};
    return std::get<R>(*edit);
}

TEST(EditOptionsToParams, OptionsBecomeTheEditsRecord) {
    const auto trim = built<ops::VideoTrim>("video", "trim", {opt("--from", "1:30"), opt("--to", "2:00.5")});
    // 1:30 is 90 seconds and 2:00.5 is 120.5; the two booleans are `exact` and `keep_audio`, true
    // by default. The outer parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(trim, (ops::VideoTrim{90, 120.5, true, true}));
    const auto fast = built<ops::VideoTrim>("video", "trim", {opt("--from", "1:30"), flag("--fast"), flag("--no-audio")});
    // `--fast` clears `exact` and `--no-audio` clears `keep_audio`: both flags work by setting a
    // field to false. Without `--to` the end stays unset.
    EXPECT_EQ(fast, (ops::VideoTrim{90, std::nullopt, false, false}));

    // The last of a single-value option counts.
    EXPECT_FALSE((built<ops::AudioChannels>("audio", "channels", {flag("--mono"), flag("--stereo")}).mono));
    EXPECT_TRUE((built<ops::AudioChannels>("audio", "channels", {flag("--stereo"), flag("--mono")}).mono));
    EXPECT_EQ((built<ops::VideoSpeed>("video", "speed", {opt("--factor", "2"), opt("--factor", "9")}).factor), 9.0);

    // Each use of a list option adds an item.
    const auto redact = built<ops::ImageRedact>("image", "redact",
                                                {opt("--area", "10,10,50,50"), opt("--area", "0,0,20,20@ellipse")});
    // The size is asserted before the elements are read, as indexing a vector past its end is
    // undefined.
    ASSERT_EQ(redact.areas.size(), 2u);
    // Without an `@` part the outline is the rectangle and the list of points is empty.
    EXPECT_EQ(redact.areas[0], (ops::ShapedArea{10, 10, 50, 50, ops::Outline::Rect, {}}));
    EXPECT_EQ(redact.areas[1], (ops::ShapedArea{0, 0, 20, 20, ops::Outline::Ellipse, {}}));

    const auto change = built<ops::MetadataChange>(
        "metadata", "change",
        {opt("--set", "file/Title=Holiday"), opt("--set", "file/Title=Trip"), opt("--remove", "exif/Model"),
         flag("--remove-camera")});
    // The items of `--set` land in a map by name, so the later `Trip` replaces `Holiday` although
    // the option may be repeated; `--remove` fills a plain list.
    EXPECT_EQ(change.set, (std::map<std::string, std::string>{{"file/Title", "Trip"}}));
    EXPECT_EQ(change.remove, (std::vector<std::string>{"exif/Model"}));
    EXPECT_TRUE(change.remove_camera);
    EXPECT_FALSE(change.remove_all);

    const auto pdf = built<ops::PdfRedact>("pdf", "redact",
                                           {opt("--area", "72,72,144,36@1-3"), opt("--area", "0,0,10.5,10"),
                                            opt("--dpi", "300"), opt("--color", "#ff0000")});
    // The first area keeps its page range as text. The second has none and gets the empty string.
    EXPECT_EQ(pdf, (ops::PdfRedact{{{72, 72, 144, 36, "1-3"}, {0, 0, 10.5, 10, ""}}, "#ff0000", 300}));

    const auto video_redact =
        built<ops::VideoRedact>("video", "redact", {opt("--area", "0,0,100,50@1:00-1:30"), flag("--blur")});
    // 1:00-1:30 becomes 60 to 90 seconds. The colour was not given and keeps its default beside
    // the blur.
    EXPECT_EQ(video_redact, (ops::VideoRedact{{{0, 0, 100, 50, 60, 90}}, true, "#000000"}));

    const auto bleep = built<ops::AudioBleep>("audio", "bleep", {opt("--at", "3.2-3.9,1:05-1:07")});
    // One use can carry several sections separated by commas: 1:05 is 65 and 1:07 is 67 seconds.
    EXPECT_EQ(bleep.at, (std::vector<ops::Span>{{3.2, 3.9}, {65, 67}}));

    const auto crop = built<ops::ImageCrop>("image", "crop",
                                            {opt("--area", "10, 20, 300, 200"), opt("--turn", "90"), flag("--flip-v"),
                                             opt("--size", "1080x1350")});
    // `--flip-v` sets the second of the two flip booleans and leaves the first false; spaces after
    // the commas of the area do no harm.
    EXPECT_EQ(crop, (ops::ImageCrop{{10, 20, 300, 200}, 90, false, true, ops::Size{1080, 1350}}));

    // The same flag means different things in different rows.
    EXPECT_EQ((built<ops::VideoSubtitles>("video", "subtitles", {opt("--size", "24"), opt("--file", "a.srt")})),
              (ops::VideoSubtitles{"a.srt", 24}));
    // `--corners` is a whole number for a collage; for a frame, below, it may have a fraction.
    EXPECT_EQ((built<ops::ImageCollage>("image", "collage", {opt("--corners", "12"), opt("--layout", "row")})).corners,
              12u);
    // The fields without an option here are written out with their default values, so a changed
    // default of the frame edit needs this expectation changed as well. 2.5 is exact in binary,
    // which lets the float be compared for equality.
    EXPECT_EQ((built<ops::ImageFrame>("image", "frame", {opt("--corners", "2.5"), opt("--image", "b.png")})),
              (ops::ImageFrame{std::nullopt, std::nullopt, std::filesystem::path("b.png"), 3, 8, 2.5f, 2, std::nullopt}));
    // The designated initializers leave the other fields at their defaults, so this also shows
    // that the two options touch nothing else.
    EXPECT_EQ((built<ops::ImageAdjust>("image", "adjust", {opt("--noise-reduction", "0.5"), opt("--hue", "-30")})),
              (ops::ImageAdjust{.hue = -30, .noise_reduction = 0.5f}));
    // No `--from` means a start of 0, no `--to` an unset end; the two flags fill the two booleans.
    EXPECT_EQ((built<ops::AudioTrim>("audio", "trim", {flag("--auto"), flag("--shorten-pauses")})),
              (ops::AudioTrim{0, std::nullopt, true, true}));
    // `--at` fills the list of times and `--every` the interval, 1:00 being 60 seconds. Both may
    // be given, and the options reader does not choose between them.
    EXPECT_EQ((built<ops::VideoFrames>("video", "frames", {opt("--at", "1,2.5"), opt("--every", "1:00")})),
              (ops::VideoFrames{{1, 2.5}, 60}));

    // Ranges are the edit's own business.
    EXPECT_EQ((built<ops::VideoSpeed>("video", "speed", {opt("--factor", "9")}).factor), 9.0);
    // No options: the edit's defaults.
    EXPECT_EQ((built<ops::VideoJoin>("video", "join", {})), ops::VideoJoin{});
    EXPECT_EQ((built<ops::AudioVisualize>("audio", "visualize", {})), ops::default_audio_visualize());
}

// Every option of every sub-command fills a field of its edit's JSON Schema, and the JSON its
// value kind makes is of that field's type.
TEST(EditOptionsToParams, EveryOptionFillsAFieldOfTheEditsSchema) {
    // Finds the JSON type of a schema field, following a reference into the document's `$defs`
    // where there is one. A definition with `oneOf` counts as a string, which is how a choice
    // among named variants is written; other definitions count as objects.
    auto type_of = [](const json& document, const json& field) -> std::string {
        const json* f = &field;
        // In a field with alternatives the first one counts, so the schema has to list the value's
        // own type before null.
        if (f->contains("anyOf")) f = &(*f)["anyOf"][0];
        if (f->contains("$ref")) {
            // Cuts off the eight characters of `#/$defs/`, so that `#/$defs/Size` gives `Size`,
            // the key to look up.
            const std::string name = (*f)["$ref"].get<std::string>().substr(std::string("#/$defs/").size());
            const json& definition = document["$defs"][name];
            return definition.contains("oneOf") ? "string" : "object";
        }
        const json& type = (*f)["type"];
        // A type may also be a list, such as number and null; again the first entry is the one
        // compared.
        return type.is_array() ? type[0].get<std::string>() : type.get<std::string>();
    };
    // The JSON type that the field must have once the options are gathered, which is not always
    // the type of a single read value. One `--remove` reads as a string, but its uses collect into
    // an array; one `--set` reads as a name and a value, but the pairs collect into an object
    // keyed by name.
    auto kind_type = [](K kind) -> std::string {
        switch (kind) {
            case K::SetsTrue:
            case K::SetsFalse: return "boolean";
            case K::TimeValue:
            case K::NumberValue: return "number";
            case K::WholeValue: return "integer";
            case K::TextValue: return "string";
            case K::PixelArea:
            case K::SizeValue:
            case K::NameValue: return "object";
            case K::TimeList:
            case K::SectionList:
            case K::TimedAreaList:
            case K::ShapedAreaList:
            case K::PageAreaList:
            case K::NameList: return "array";
        }
        // Reached only for a kind without a case above. The empty string equals no schema type, so
        // an option of such a kind fails the comparison.
        return {};
    };
    std::size_t options = 0;
    for (const char* group : {"pdf", "video", "audio", "image", "metadata"}) {
        for (const EditSubcommand& row : edit_subcommand_table(group)) {
            auto document = ops::edit_params_schema(row.edit);
            ASSERT_TRUE(document.has_value()) << row.edit;
            for (const EditOption& option : row.options) {
                ++options;
                const std::string key(option.key);
                // Checked before the lookup, since operator[] does not report an absent key.
                ASSERT_TRUE((*document)["properties"].contains(key)) << group << " " << row.word << " " << option.flag;
                EXPECT_EQ(kind_type(option.kind), type_of(*document, (*document)["properties"][key]))
                    << group << " " << row.word << " " << option.flag;
            }
        }
    }
    // The total keeps the loops from passing with empty or shortened tables. Adding or removing an
    // option means changing this number.
    EXPECT_EQ(options, 90u);
}

TEST(EditOptionsToParams, Refusals) {
    // The words in the order the message lists them.
    const std::string video_words = "trim, crop, speed, split, frames, join, redact, resize, mute, subtitles";
    struct Case {
        const char* group;
        const char* word;
        std::vector<EditOptionArg> options;
        std::string error;
    };
    // The refusals come from three steps. First the sub-command word must be in its group, matched
    // with its case, so `Trim` is unknown. Then the option must belong to that sub-command and its
    // value must read as its kind. Last, the edit's own reader sees the gathered JSON: `--left
    // nan` passes the second step as null and is refused here as a null where a number is
    // expected.
    const std::vector<Case> cases = {
        {"video", "blur", {}, "no video edit `blur`: " + video_words},
        {"image", "rotate", {}, "no image edit `rotate`: crop, adjust, frame, collage, redact, annotate, resize"},
        {"audio", "Trim", {}, "no audio edit `Trim`: trim, normalize, bleep, channels, visualize, fade, bitrate"},
        {"pdf", "pages", {}, "no pdf edit `pages`: redact"},
        {"video", "trim", {opt("--area", "1,2,3,4")}, "`--area` does not apply to `video trim`"},
        {"image", "crop", {opt("--area", "10.5,20,300,200")}, "`--area` takes an area X,Y,W,H in pixels, not `10.5,20,300,200`"},
        {"video", "trim", {opt("--from", "1:2:3:4")}, "`--from` takes a time such as 90 or 1:30, not `1:2:3:4`"},
        {"video", "speed", {opt("--factor", "fast")}, "`--factor` takes a number, not `fast`"},
        {"video", "resize", {opt("--width", "-1")}, "`--width` takes a whole number, not `-1`"},
        {"video", "split", {opt("--at", "1,,2")}, "`--at` takes times separated by commas, not `1,,2`"},
        {"video", "redact", {opt("--area", "1,2,3,4@5")}, "`--area` takes an area X,Y,W,H or X,Y,W,H@FROM-TO, not `1,2,3,4@5`"},
        {"audio", "bleep", {opt("--at", "3")}, "`--at` takes sections such as 3.2-3.9,1:05-1:07, not `3`"},
        {"image", "crop", {opt("--size", "1080*1350")}, "`--size` takes a size such as 1080x1350, not `1080*1350`"},
        {"image", "redact", {opt("--area", "0,0,10,10@")}, "`--area` takes an area X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;U,V, not `0,0,10,10@`"},
        {"pdf", "redact", {opt("--area", "1,2,3")}, "`--area` takes an area X,Y,W,H or X,Y,W,H@PAGES, not `1,2,3`"},
        {"metadata", "change", {opt("--set", "Title")}, "`--set` takes NAME=VALUE, not `Title`"},
        // The edit's reader has the last word, after the command's words.
        {"audio", "visualize", {opt("--shape", "round")}, "`audio visualize`: shape: unknown variant `round`, expected one of `landscape`, `portrait`, `square`"},
        {"image", "collage", {opt("--layout", "Grid")}, "`image collage`: layout: unknown variant `Grid`, expected one of `grid`, `row`, `column`, `featured`"},
        {"audio", "channels", {opt("--left", "nan")}, "`audio channels`: left: invalid type: null, expected f32"},
        {"image", "redact", {opt("--area", "0,0,10,10@inf,1")}, "`image redact`: areas[0].points[0][0]: invalid type: null, expected f32"},
    };
    for (const Case& c : cases) {
        auto edit = edit_options_to_params(c.group, c.word, c.options);
        // The error is read on the next line, which needs a result without a value; the failure
        // message names the refusal that was expected.
        ASSERT_FALSE(edit.has_value()) << c.error;
        EXPECT_EQ(edit.error(), c.error);
    }
}

TEST(ParamsFile, TheFileReplacesTheParametersOfTheCommandsEdit) {
    // The edit the command asked for. It decides which parameters the file may hold and which name
    // its `edit` key must carry.
    const ops::Edit trim = ops::VideoTrim{};
    struct Case {
        const char* text;
        std::string error;  // "" when it reads
    };
    // The name in `edit` is compared before the fields are read, so a file with both a wrong name
    // and an unknown field is refused for the name. An `edit` that is not a string is passed over,
    // and a bare null reads like a file without parameters. In `{"from": 1,}` the error is at
    // column 12, the closing brace, because a key must follow the comma in column 11.
    const std::vector<Case> cases = {
        {R"({"zoom": 1})", "p.json: zoom: unknown field `zoom`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {R"({"edit": "audio_trim"})", "p.json: these are parameters for `audio_trim`, not `video_trim`"},
        {R"({"edit": "audio_trim", "zoom": 1})", "p.json: these are parameters for `audio_trim`, not `video_trim`"},
        {R"([1])", "p.json: the parameters must be a JSON object"},
        {R"("video_trim")", "p.json: the parameters must be a JSON object"},
        // The JSON reader's own words follow the path.
        {R"({"from": 1,})", "p.json: parse error at line 1, column 12: *"},
        {"", "p.json: parse error at line 1, column 1: *"},
        {R"({"from": 1, "to": 2.5, "exact": false})", ""},
        {R"({"edit": "video_trim", "from": 1})", ""},
        {R"({"edit": 7, "from": 1})", ""},
        {"null", ""},
    };
    for (const Case& c : cases) {
        auto edit = edit_from_params_text("p.json", c.text, trim);
        if (c.error.empty()) {
            EXPECT_TRUE(edit.has_value()) << c.text << ": " << (edit ? "" : edit.error().message);
        } else {
            ASSERT_FALSE(edit.has_value()) << c.text;
            // A star at the end of an expected text means that only the part before it is
            // compared: the path and the position are fixed, while the rest is the JSON library's
            // wording.
            if (c.error.ends_with('*')) {
                EXPECT_TRUE(edit.error().message.starts_with(c.error.substr(0, c.error.size() - 1))) << edit.error().message;
            } else {
                EXPECT_EQ(edit.error().message, c.error) << c.text;
            }
            EXPECT_EQ(edit.error().kind, "usage");
            // A bad file counts as a usage error, the same as a bad option, whichever of the
            // checks refused it.
            EXPECT_EQ(edit.error().code, EXIT_USAGE);
        }
    }
    auto read = edit_from_params_text("p.json", R"({"to": 2.5, "from": 1, "exact": false})", trim);
    ASSERT_TRUE(read.has_value());
    // The order of keys in the file does not matter, and `keep_audio`, which it leaves out, is
    // true by default.
    EXPECT_EQ(std::get<ops::VideoTrim>(*read), (ops::VideoTrim{1, 2.5, false, true}));
    // The file's parameters replace the command's, defaults and all.
    auto pages = edit_from_params_text("p.json", R"({"remove": "2"})", ops::PdfPages{"3", "", "", true});
    ASSERT_TRUE(pages.has_value());
    // Neither the "3" nor the true of the command's record survives; fields that the file leaves
    // out go back to their defaults and are not merged.
    EXPECT_EQ(std::get<ops::PdfPages>(*pages), (ops::PdfPages{"", "2", "", false}));
}

TEST(ParamsFile, WholeNumbersWrittenAsFloatsAreIntegers) {
    // Python's json module and models write 10.0 and 1e2 for integers.
    const ops::Edit split = ops::PdfSplit{};
    // The three spellings all stand for 10: 10.0 has no fraction, and 1e1 is 1 * 10.
    for (const char* text : {R"({"every": 10.0})", R"({"every": 1e1})", R"({"every": 10})"}) {
        auto edit = edit_from_params_text("p.json", text, split);
        // The streamed text is evaluated only when the assertion fails, so error() is not asked of
        // a result that holds a value.
        ASSERT_TRUE(edit.has_value()) << text << ": " << edit.error().message;
        EXPECT_EQ(std::get<ops::PdfSplit>(*edit).every, 10u) << text;
    }
    auto fraction = edit_from_params_text("p.json", R"({"every": 10.5})", split);
    ASSERT_FALSE(fraction.has_value());
    // A number with a real fraction is not rounded but reaches the edit's reader as it is, which
    // names the field and the type it wanted.
    EXPECT_EQ(fraction.error().message, "p.json: every: invalid type: floating point `10.5`, expected usize");
}

#ifdef QUINTAVEL_CLI_BINARY
// The built program, in a folder where the named inputs do not exist: every refusal comes before
// any input is looked at.
TEST(EditCommandsEndToEnd, RefusalsNeedNoInputFile) {
    quintavel::testing::TempDir dir;
    const std::string params = (dir / "p.json").string();
    const std::string other = (dir / "other.json").string();
    quintavel::testing::write_file(params, R"({"zoom":1})");
    quintavel::testing::write_file(other, R"({"edit": "audio_trim"})");
    const std::string marks = (dir / "marks.json").string();
    // Ten variants have the indexes 0 to 9, so 10 is the first number out of range.
    quintavel::testing::write_file(marks, R"({"marks": [{"shape": 10}]})");
    // This path and the picture's below are never created. If a command looked at its inputs
    // first, it would report a missing file instead of the expected refusal.
    const std::string missing = (dir / "a.mp4").string();
    const std::string picture = (dir / "a.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The rows also cover the joined form `--shape=round`, a parameter file that does not exist,
    // and `metadata`, which takes its file directly with no sub-command word. `run` refuses
    // `edit.resize` because that edit needs parameters, and points to the command that takes them.
    const std::vector<Case> cases = {
        {{"video", "trim", missing, "--params", params},
         params + ": zoom: unknown field `zoom`, expected one of `from`, `to`, `exact`, `keep_audio`"},
        {{"video", "blur", missing},
         "no video edit `blur`: trim, crop, speed, split, frames, join, redact, resize, mute, subtitles"},
        {{"image", "crop", picture, "--area", "10.5,20,300,200"},
         "`--area` takes an area X,Y,W,H in pixels, not `10.5,20,300,200`"},
        {{"video", "trim", missing, "--params", other}, other + ": these are parameters for `audio_trim`, not `video_trim`"},
        {{"audio", "visualize", missing, "--shape=round"},
         "`audio visualize`: shape: unknown variant `round`, expected one of `landscape`, `portrait`, `square`"},
        {{"video", "trim", missing, "--params", (dir / "none.json").string()},
         (dir / "none.json").string() + ": No such file or directory"},
        {{"image", "annotate", picture, "--params", marks},
         marks + ": marks[0]: invalid value: integer `10`, expected variant index 0 <= i < 10"},
        {{"metadata", picture, "--set", "Title"}, "`--set` takes NAME=VALUE, not `Title`"},
        {{"run", "edit.resize", picture},
         "`edit.resize` takes parameters: quintavel-cli image resize FILE ... (see `quintavel-cli help image`)"},
    };
    for (const Case& c : cases) {
        const test::Outcome outcome = test::run_binary(c.args);
        EXPECT_EQ(outcome.status, 2) << c.err;
        EXPECT_EQ(outcome.out, "");
        // The whole of standard error is compared: the prefix and one message, with no progress or
        // summary, so nothing had started.
        EXPECT_EQ(outcome.err, "quintavel-cli: " + c.err + "\n");
    }
}

// A good edit from options or from a file reaches the runner, whose answer is the edit's own.
TEST(EditCommandsEndToEnd, TheEditReachesTheRunner) {
    quintavel::testing::TempDir dir;
    const std::string picture = (dir / "a.png").string();
    const std::string params = (dir / "p.json").string();
    // The file exists, so the command gets past its input check, but it cannot be decoded; the
    // failure has to come from the work on the file.
    quintavel::testing::write_file(picture, "not really a picture");
    quintavel::testing::write_file(params, R"({"area": [0, 0, 1, 1]})");
    // The same crop is asked for in two ways, by an option and by a parameter file. The file gives
    // the area as a list of four numbers, and this form is accepted as well.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"image", "crop", picture, "--area", "0,0,1,1", "--json"},
          std::vector<std::string>{"image", "crop", picture, "--params", params, "--json"}}) {
        const test::Outcome outcome = test::run_binary(args);
        // Anything but the usage status shows that the parameters were accepted; the exact status
        // is left open.
        EXPECT_NE(outcome.status, 2) << outcome.err;
        const json report = json::parse(outcome.out);
        EXPECT_EQ(report["failed"], 1) << outcome.out;
        // The size is asserted first, so that the entry read below is known to be there. One input
        // gives one entry, even though it failed.
        ASSERT_EQ(report["results"].size(), 1u) << outcome.out;
        EXPECT_EQ(report["results"][0]["input"], picture);
    }
}
#endif

}  // namespace
}  // namespace quintavel::cli
