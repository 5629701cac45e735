// Every parameter of every record, declared once: its JSON key, the member it fills, its text in
// the JSON Schema, the command-line options that set it and the range the edit accepts. The
// JSON reader, the JSON Schema and the edit sub-commands' options are all made from these
// tables; the defaults are the records' own (params.hpp).
//
// Params<R> of a record R holds:
//   type      its name ("struct R" in messages, "title" and "$defs" in the schema),
//   text      its description in the schema,
//   required  every field must be given (no field has a default),
//   fields    one Param per field, in the declared order of the record.
// Names<E> of a name list E holds its type, text and names (each with its own text or none), in
// the order of E's values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "quintavel/ops/params.hpp"

namespace quintavel::ops {

// How the value of a command-line option is read and what JSON it becomes.
enum class OptionValueKind : std::uint8_t {
    // The flag alone decides the value: `--mono` (SetsTrue) and `--stereo` (SetsFalse) fill the
    // same key `mono`, and this kind is the only thing that tells them apart.
    SetsTrue,
    // For a field whose key says the opposite of its flag: `--fast` fills `exact`, `--no-audio`
    // fills `keep_audio`, `--change-pitch` fills `keep_pitch`. Giving such an option SetsTrue
    // would silently turn its meaning round.
    SetsFalse,
    // For fields counted in seconds, such as `from`, `to` and `fade_in`; a plain quantity such as
    // a speed factor or a loudness uses NumberValue instead.
    TimeValue,
    NumberValue,
    // For counts, pixels and degrees (`parts`, `width`, `turn`), while NumberValue is for
    // quantities that may have a fraction (`factor`, `percent`). The range of both is held as
    // doubles, so the kind is what marks a field as whole.
    WholeValue,
    // Moments, as `--at` of VideoSplit and VideoFrames takes them. `--at` of AudioBleep is a
    // SectionList, so a flag's kind has to be looked up in the options of its own record, never by
    // the flag's spelling.
    TimeList,
    PixelArea,
    SizeValue,
    SectionList,
    // Text taken from one argument: colours, ratios and file paths, and also `--shape` and
    // `--layout`, whose choices are in the name lists. The kind itself says nothing about which
    // texts are accepted.
    TextValue,
    // The three area lists share the flag `--area` and the key `areas` but differ in what goes
    // with the box: a stretch of time (VideoRedact), an outline (ImageRedact) or pages
    // (PdfRedact).
    TimedAreaList,
    ShapedAreaList,
    PageAreaList,
    NameList,
    NameValue,
};

// One option of an edit sub-command: its flag as typed, the JSON key it fills and its value kind.
struct EditOption {
    // An empty flag marks a free slot in Param::options; option_count and edit_options both skip
    // it. The view owns nothing, so the text must live as long as the tables do, as the string
    // literals used here do.
    std::string_view flag;
    // Param::option copies this from the field's own key, so the two cannot drift apart. The flag
    // may differ from it: `--area` fills `areas`, `--shorten-pauses` fills `shorten_pauses`.
    std::string_view key;
    // In a free slot this is zero, which equals SetsTrue, so the kind cannot show whether a slot
    // is used; test the flag.
    OptionValueKind kind;
};

// The values an edit accepts, both ends included.
struct ParamRange {
    // Doubles serve whole-number fields too; whole_text writes such an end without decimals. `low`
    // must not be above `high`: in_range would then refuse every value.
    double low = 0;
    double high = 0;
};

// Whether VALUE lies in RANGE (never when it is not a number).
constexpr bool in_range(double value, ParamRange range) { return value >= range.low && value <= range.high; }

// An end of a range of whole numbers as messages write it: "8", "-30".
inline std::string whole_text(double end) { return std::to_string(static_cast<long long>(end)); }

// One field of a record. At most two command-line options set it (a switch and its opposite).
template <class R, class T>
struct Param {
    using Record = R;
    using Value = T;

    // Usually spelled as the member is, but not where C++ forbids the name: the key `auto` fills
    // the member `auto_`.
    std::string_view key;
    // A pointer to member, so one constexpr table can read or fill the field in whichever record
    // object it is applied to (`record.*member`). It has no default, so a Param must be made with
    // one.
    T R::*member;
    // Empty means the field has no description of its own, as with the members of the mark kinds.
    std::string_view text = {};
    // Filled from the front by option(), so a lone option is in slot 0 and slot 1 stays free.
    std::array<EditOption, 2> options = {};
    // No value means that the table declares no range, which is not the same as every value being
    // valid: `turn` has none, yet takes only four values.
    std::optional<ParamRange> range = {};

    // The same field, also set by the command-line option FLAG.
    constexpr Param option(std::string_view flag, OptionValueKind kind) const {
        // Works on a copy, since the tables are constexpr and the calls are chained on
        // temporaries. The caller must use the returned field; the one it was called on stays as
        // it was.
        Param p = *this;
        for (EditOption& o : p.options) {
            // The first free slot takes the option and the loop stops there; without the break,
            // one call would fill both slots with the same flag. For `mono`, `--mono` goes to slot
            // 0 and then `--stereo` to slot 1. With both slots taken, the loop finds none and the
            // field comes back unchanged, with no compile error.
            if (o.flag.empty()) {
                o = EditOption{flag, key, kind};
                break;
            }
        }
        return p;
    }
    // The same field, accepted from LOW to HIGH when the edit runs.
    constexpr Param within(double low, double high) const {
        // Touches only the range, as option() touches only the options, so the two can be chained
        // in either order. A second call replaces the first range. The numbers are written again
        // in the field's text for readers, and nothing ties the two together, so change both at
        // once.
        Param p = *this;
        p.range = ParamRange{low, high};
        return p;
    }
    // Gives 0, 1 or 2. It must be constexpr: edit_options adds these counts up at compile time to
    // size its array, and uses the same empty-flag test when filling it.
    constexpr std::size_t option_count() const {
        std::size_t n = 0;
        for (const EditOption& o : options) n += o.flag.empty() ? 0 : 1;
        return n;
    }
};

// Lets the compiler deduce record and type from the member pointer, so a table row names only key,
// member and text. R is the class that declares the member: for an inherited one, C++ gives
// `&Derived::x` the base's pointer type.
template <class R, class T>
constexpr Param<R, T> param(std::string_view key, T R::*member, std::string_view text = {}) {
    // Fills the aggregate by position, so key, member and text must stay the first three members
    // of Param in this order. The options stay free and the range unset until option() and
    // within() are called.
    return Param<R, T>{key, member, text};
}

// Declared but not defined, so using a record that has no table stops the build instead of giving
// an empty list of fields.
template <class R>
struct Params;

// One value of a name list: the name as written in JSON and, where the name does not explain
// itself, its description.
struct NameEntry {
    std::string_view name;
    std::string_view text = {};
};

// Undefined for the same reason as Params: a name list without a table must not compile.
template <class E>
struct Names;

namespace param_table_detail {
using K = OptionValueKind;
// Only the words are shared. Each field using this text also sets its own within(-100, 100), so a
// changed limit has to be changed in both places.
inline constexpr std::string_view PERCENT_100 = "-100 to 100.";
// Goes with within(0, 100) on the fields that use it, for effects that have no negative direction.
inline constexpr std::string_view ZERO_TO_100 = "0 to 100.";
}  // namespace param_table_detail

// ---------------------------------------------------------------------------------------------
// Name lists
// ---------------------------------------------------------------------------------------------

template <>
struct Names<Outline> {
    static constexpr std::string_view type = "Outline";
    static constexpr std::string_view text = "The outline of a redacted area inside its box.";
    // The outer two pairs of braces are std::array and the plain array inside it; each inner pair
    // is one NameEntry, with an empty text when only the name is given. The position is the link
    // to the enum value, so a new value needs its entry at the same place. Raise the count with
    // it: too many entries fail to compile, but too few leave empty names at the end.
    static constexpr std::array<NameEntry, 3> names = {{{"rect"}, {"ellipse"}, {"free", "The closed outline in `points`."}}};
};
template <>
struct Names<Shape> {
    static constexpr std::string_view type = "Shape";
    static constexpr std::string_view text = "The picture of a visualization.";
    static constexpr std::array<NameEntry, 3> names = {
        {{"landscape", "1920 \u00d7 1080."}, {"portrait", "1080 \u00d7 1920."}, {"square", "1080 \u00d7 1080."}}};
};
template <>
struct Names<CollageLayout> {
    static constexpr std::string_view type = "CollageLayout";
    static constexpr std::string_view text = "How the pictures of a collage are laid out.";
    // Same rule as for the other name lists: the order is that of the enum's values, since
    // name_texts hands out the names by position only.
    static constexpr std::array<NameEntry, 4> names = {
        {{"grid"},
         {"row"},
         {"column"},
         {"featured", "The first picture large on the left, the others stacked on the right."}}};
};

// ---------------------------------------------------------------------------------------------
// Shared values
// ---------------------------------------------------------------------------------------------

template <>
struct Params<Area> {
    static constexpr std::string_view type = "Area";
    static constexpr std::string_view text = "A rectangle of a picture, in pixels from the top left corner.";
    // The flag covers the record as a whole; there is no way to mark single fields. It suits Area
    // because a rectangle with a side missing has no sensible default.
    static constexpr bool required = true;
    // The tuple's order is the order of everything made from it: param_keys<Area>() gives x, y, w,
    // h. A tuple rather than an array is needed because each Param type carries the type of its
    // member.
    static constexpr auto fields = std::make_tuple(
        param("x", &Area::x, "Left edge, in pixels from the left."),
        param("y", &Area::y, "Top edge, in pixels from the top."), param("w", &Area::w, "Width in pixels."),
        param("h", &Area::h, "Height in pixels."));
};
template <>
struct Params<Size> {
    static constexpr std::string_view type = "Size";
    static constexpr std::string_view text = "A width and a height in pixels.";
    static constexpr bool required = true;
    static constexpr auto fields =
        std::make_tuple(param("w", &Size::w, "Width in pixels."), param("h", &Size::h, "Height in pixels."));
};
template <>
struct Params<Span> {
    static constexpr std::string_view type = "Span";
    static constexpr std::string_view text = "A stretch of time, in seconds.";
    // Both ends are needed here, unlike in TimedArea, where `to` may be left out and then means
    // the end.
    static constexpr bool required = true;
    static constexpr auto fields =
        std::make_tuple(param("from", &Span::from, "Start, in seconds."), param("to", &Span::to, "End, in seconds."));
};
template <>
struct Params<TimedArea> {
    static constexpr std::string_view type = "TimedArea";
    static constexpr std::string_view text = "An area of the picture for a stretch of time.";
    // False because `to` may be left out, and the flag cannot be set per field. As a result the
    // table does not demand x, y, w and h either, though Area does.
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(
        param("x", &TimedArea::x, "Left edge, in pixels from the left."),
        param("y", &TimedArea::y, "Top edge, in pixels from the top."), param("w", &TimedArea::w, "Width in pixels."),
        param("h", &TimedArea::h, "Height in pixels."), param("from", &TimedArea::from, "From, in seconds."),
        param("to", &TimedArea::to, "To, in seconds; the end when left out."));
};
template <>
struct Params<PageArea> {
    static constexpr std::string_view type = "PageArea";
    // Neighbouring string literals are joined with nothing between them, so the space before a
    // closing quote is part of the text. The \n is a line break inside the description and stands
    // in place of a space.
    static constexpr std::string_view text =
        "An area of the pages, in points from the top left corner of the page as it is shown (72 points\nare an "
        "inch; `inspect` gives each page's size).";
    static constexpr bool required = false;
    // Edges are measured on the page as displayed: with 72 points to the inch, x = 36 is half an
    // inch from the left. An empty `pages` means every page, whereas parse_page_list turns an
    // empty text into an empty list, so that meaning has to be added by whoever reads the field.
    static constexpr auto fields = std::make_tuple(
        param("x", &PageArea::x, "Left edge, in points from the left."),
        param("y", &PageArea::y, "Top edge, in points from the top."), param("w", &PageArea::w, "Width in points."),
        param("h", &PageArea::h, "Height in points."),
        param("pages", &PageArea::pages, "The pages it applies to, e.g. `1,3-5`. Empty: every page."));
};
template <>
struct Params<ShapedArea> {
    static constexpr std::string_view type = "ShapedArea";
    static constexpr std::string_view text = "An area to cover: its box in pixels and the outline inside it.";
    static constexpr bool required = false;
    // The points are relative to the box, not to the picture: in a box with x = 100 and w = 200, u
    // = 0.5 lies at pixel 200. Moving or resizing the box therefore carries the outline along.
    // They matter only when `outline` is `free`.
    static constexpr auto fields = std::make_tuple(
        param("x", &ShapedArea::x, "Left edge of the box, in pixels."),
        param("y", &ShapedArea::y, "Top edge of the box, in pixels."),
        param("w", &ShapedArea::w, "Width of the box in pixels."),
        param("h", &ShapedArea::h, "Height of the box in pixels."),
        param("outline", &ShapedArea::outline,
              "What is covered inside the box: all of it, the ellipse in it, or a free outline."),
        param("points", &ShapedArea::points,
              "For `free`: the outline as points from 0 to 1 across the box, `[[u, v], ...]`."));
};

// The kinds of mark: every member is required and has no text of its own.
template <>
struct Params<MarkArrow> {
    static constexpr std::string_view type = "MarkArrow";
    // Left empty on purpose, not omitted: every table must have the same four members, because
    // generic code reads them by name.
    static constexpr std::string_view text = {};
    static constexpr bool required = true;
    // Without a third argument param() leaves the field's text empty. These keys also occur in
    // Span with another meaning, which causes no clash, as keys are looked up within one record.
    static constexpr auto fields = std::make_tuple(param("from", &MarkArrow::from), param("to", &MarkArrow::to));
};
template <>
struct Params<MarkRectangle> {
    static constexpr std::string_view type = "MarkRectangle";
    static constexpr std::string_view text = {};
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(param("a", &MarkRectangle::a), param("b", &MarkRectangle::b));
};
template <>
struct Params<MarkEllipse> {
    static constexpr std::string_view type = "MarkEllipse";
    static constexpr std::string_view text = {};
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(param("a", &MarkEllipse::a), param("b", &MarkEllipse::b));
};
template <>
struct Params<MarkPen> {
    static constexpr std::string_view type = "MarkPen";
    static constexpr std::string_view text = "A freehand line through the points.";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(param("points", &MarkPen::points));
};
template <>
struct Params<MarkHighlight> {
    static constexpr std::string_view type = "MarkHighlight";
    static constexpr std::string_view text = "A broad translucent stroke through the points.";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(param("points", &MarkHighlight::points));
};
template <>
struct Params<MarkText> {
    static constexpr std::string_view type = "MarkText";
    static constexpr std::string_view text = "Text whose top-left corner is `at`; `size` is the font size in pixels.";
    static constexpr bool required = true;
    // The member `text` of the mark and the static `text` of this table are different things:
    // `&MarkText::text` names the record's member, while the line above describes the whole mark.
    static constexpr auto fields =
        std::make_tuple(param("at", &MarkText::at), param("text", &MarkText::text), param("size", &MarkText::size));
};
template <>
struct Params<MarkCallout> {
    static constexpr std::string_view type = "MarkCallout";
    static constexpr std::string_view text = "Text in a bubble at `at`, its tail pointing to `tip`.";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(param("at", &MarkCallout::at), param("tip", &MarkCallout::tip),
                                                   param("text", &MarkCallout::text), param("size", &MarkCallout::size));
};
template <>
struct Params<MarkNumber> {
    static constexpr std::string_view type = "MarkNumber";
    static constexpr std::string_view text = "A numbered disc centred on `at`.";
    static constexpr bool required = true;
    static constexpr auto fields =
        std::make_tuple(param("at", &MarkNumber::at), param("n", &MarkNumber::n), param("size", &MarkNumber::size));
};
template <>
struct Params<MarkMagnifier> {
    static constexpr std::string_view type = "MarkMagnifier";
    static constexpr std::string_view text = "A circle showing the picture under it enlarged `zoom` times.";
    static constexpr bool required = true;
    // `radius` and `zoom` have no range here, and neither does any other field of a mark, so
    // param_range gives nothing for them.
    static constexpr auto fields = std::make_tuple(param("center", &MarkMagnifier::center),
                                                   param("radius", &MarkMagnifier::radius),
                                                   param("zoom", &MarkMagnifier::zoom));
};
template <>
struct Params<MarkPicture> {
    static constexpr std::string_view type = "MarkPicture";
    static constexpr std::string_view text = "Another picture placed in the box from `a` to `b`.";
    static constexpr bool required = true;
    static constexpr auto fields =
        std::make_tuple(param("a", &MarkPicture::a), param("b", &MarkPicture::b), param("path", &MarkPicture::path));
};

// A mark's own members besides its shape (which names the kind and brings the kind's members).
template <>
struct Params<Mark> {
    static constexpr std::string_view type = "Mark";
    static constexpr std::string_view text =
        "A mark, its colour and its line width in pixels. (Unknown fields are refused by the shape,\nwhich gets "
        "every field but these two.)";
    // An extra member that the other tables do not have. The shape is not among `fields`, so
    // param_keys<Mark>() lists only `color` and `width`; code that handles a mark has to deal with
    // the shape separately and take its description from here.
    static constexpr std::string_view shape_text = "The kind of mark and its own fields.";
    // Colour and width may be left out, while the kinds of mark are marked as required. So a
    // rectangle needs both `a` and `b` but can do without a colour.
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(param("color", &Mark::color, "`#rrggbb` or `#rrggbbaa`."),
                                                   param("width", &Mark::width, "Line width in pixels."));
};

// ---------------------------------------------------------------------------------------------
// PDF edits
// ---------------------------------------------------------------------------------------------

template <>
struct Params<PdfPages> {
    static constexpr std::string_view type = "PdfPages";
    static constexpr std::string_view text = "Reorder, remove, duplicate or turn the pages of one PDF.";
    static constexpr bool required = false;
    // `pages` and `remove` choose what is in the result, while `rotate` goes by input page and
    // adds to the turns already given. With pages `1,2@90,2` and rotate `2:90`, the first copy of
    // page 2 ends at 180 degrees, the second at 90, and page 1 stays at 0. No field has an option,
    // so edit_options gives an empty array for this record.
    static constexpr auto fields = std::make_tuple(
        param("pages", &PdfPages::pages,
              "The pages of the result, in order, e.g. `3,1-2,5-` or `1,2@90,2`. Empty: every page as it is."),
        param("remove", &PdfPages::remove, "Pages of the input to leave out, e.g. `4,7-9`. Applied after `pages`."),
        param("rotate", &PdfPages::rotate,
              "Turn pages of the input clockwise, e.g. `2:90,5:180`: every copy of that page."),
        param("same_width", &PdfPages::same_width, "Scale pages wider than the narrowest down to its width."));
};
template <>
struct Params<PdfSplit> {
    static constexpr std::string_view type = "PdfSplit";
    static constexpr std::string_view text = "Cut one PDF into several, one per range.";
    static constexpr bool required = false;
    // For a PDF of 12 pages, `1-3,4-9,10-` gives three parts of 3, 6 and 3 pages, the open range
    // running to the last page. `every` stands in for `ranges`, and only when both are missing is
    // there one part per page.
    static constexpr auto fields = std::make_tuple(
        param("ranges", &PdfSplit::ranges,
              "One part per entry, e.g. `1-3,4-9,10-`. Empty (and no `every`): one part per page."),
        param("every", &PdfSplit::every, "Instead of `ranges`: a part every this many pages."));
};
template <>
struct Params<PdfMerge> {
    static constexpr std::string_view type = "PdfMerge";
    static constexpr std::string_view text = "Join PDFs into one, in the order given; named after the first.";
    static constexpr bool required = false;
    // make_tuple is used even for a single field, because param_count and the functions at the end
    // of the file need a tuple.
    static constexpr auto fields = std::make_tuple(
        param("same_width", &PdfMerge::same_width, "Scale pages wider than the narrowest down to its width."));
};
template <>
struct Params<PdfRedact> {
    static constexpr std::string_view type = "PdfRedact";
    static constexpr std::string_view text =
        "Remove areas of pages for good. A page with an area becomes a picture of itself with the areas\npainted "
        "over, so its text can no longer be selected or searched; the other pages stay as they\nare. The bookmarks, "
        "attachments, form list and document information go too.";
    static constexpr bool required = false;
    // The option is `--area` in the singular, though it fills the list `areas`. Of these fields
    // only `dpi` has a range: 72 and 600 are themselves accepted, 71 and 601 are not.
    static constexpr auto fields = std::make_tuple(
        param("areas", &PdfRedact::areas, "The areas to remove.").option("--area", param_table_detail::K::PageAreaList),
        param("color", &PdfRedact::color, "The paint, `#rrggbb`.").option("--color", param_table_detail::K::TextValue),
        param("dpi", &PdfRedact::dpi, "How sharp the pages that become pictures are, 72 to 600 dots per inch.")
            .option("--dpi", param_table_detail::K::WholeValue)
            .within(72, 600));
};

// ---------------------------------------------------------------------------------------------
// Video edits
// ---------------------------------------------------------------------------------------------

template <>
struct Params<VideoTrim> {
    static constexpr std::string_view type = "VideoTrim";
    static constexpr std::string_view text = "Keep one section of a video.";
    static constexpr bool required = false;
    // Both switches state the opposite of their field, hence SetsFalse: `--fast` gives up the
    // exact cut and `--no-audio` drops the sound. In JSON the same choices are written as `exact:
    // false` and `keep_audio: false`.
    static constexpr auto fields = std::make_tuple(
        param("from", &VideoTrim::from, "Start, in seconds.").option("--from", param_table_detail::K::TimeValue),
        param("to", &VideoTrim::to, "End, in seconds; the end of the video when left out.")
            .option("--to", param_table_detail::K::TimeValue),
        param("exact", &VideoTrim::exact,
              "Re-encode for a cut on the exact frame (MP4). `false` copies the streams: fast, but cut at\nthe nearest "
              "key frame, in the input's own format.")
            .option("--fast", param_table_detail::K::SetsFalse),
        param("keep_audio", &VideoTrim::keep_audio, "Keep the sound (`false` leaves it out).")
            .option("--no-audio", param_table_detail::K::SetsFalse));
};
template <>
struct Params<VideoCrop> {
    static constexpr std::string_view type = "VideoCrop";
    static constexpr std::string_view text =
        "Crop a video to an area, then turn it, then optionally scale it to an exact size.";
    static constexpr bool required = false;
    // `turn` has no within(): a range cannot express four separate values, and 0 to 270 would let
    // 45 through. Its check therefore cannot come from this table. Rounding down to even numbers
    // makes a width of 101 pixels 100.
    static constexpr auto fields = std::make_tuple(
        param("area", &VideoCrop::area, "The part to keep, in pixels; rounded down to even numbers, as H.264 needs.")
            .option("--area", param_table_detail::K::PixelArea),
        param("turn", &VideoCrop::turn, "Clockwise turn after cropping: 0, 90, 180 or 270.")
            .option("--turn", param_table_detail::K::WholeValue),
        param("size", &VideoCrop::size,
              "Scale the result to this size at the end, e.g. 1080 \u00d7 1350 for an Instagram portrait "
              "post;\nrounded down to even numbers, as H.264 needs.")
            .option("--size", param_table_detail::K::SizeValue));
};
template <>
struct Params<VideoSpeed> {
    static constexpr std::string_view type = "VideoSpeed";
    static constexpr std::string_view text = "Play faster or slower.";
    static constexpr bool required = false;
    // Both ends count, so exactly 0.25 and exactly 4 are accepted. The factor divides the playing
    // time: at 2, a minute lasts 30 seconds.
    static constexpr auto fields = std::make_tuple(
        param("factor", &VideoSpeed::factor, "0.25 to 4: 2 is twice as fast.")
            .option("--factor", param_table_detail::K::NumberValue)
            .within(0.25, 4),
        param("keep_pitch", &VideoSpeed::keep_pitch,
              "Keep the voices' pitch (`false`: they get higher or lower with the speed).")
            .option("--change-pitch", param_table_detail::K::SetsFalse));
};
template <>
struct Params<VideoSplit> {
    static constexpr std::string_view type = "VideoSplit";
    static constexpr std::string_view text = "Cut a video into clips.";
    static constexpr bool required = false;
    // `at` and `parts` are two ways to say the same thing, but the table has no means to state
    // that one excludes the other; it only limits `parts` to 2 to 50. A single part would cut
    // nothing.
    static constexpr auto fields = std::make_tuple(
        param("at", &VideoSplit::at, "Where to cut, in seconds.").option("--at", param_table_detail::K::TimeList),
        param("parts", &VideoSplit::parts, "Instead of `at`: this many clips of equal length (2 to 50).")
            .option("--parts", param_table_detail::K::WholeValue)
            .within(2, 50));
};
template <>
struct Params<VideoFrames> {
    static constexpr std::string_view type = "VideoFrames";
    static constexpr std::string_view text = "Save frames of a video as PNG pictures.";
    static constexpr bool required = false;
    // `at` takes a list of moments and `every` a single interval, so they need different kinds
    // although both are in seconds. Neither has a range here.
    static constexpr auto fields = std::make_tuple(
        param("at", &VideoFrames::at, "The moments, in seconds.").option("--at", param_table_detail::K::TimeList),
        param("every", &VideoFrames::every, "Instead of `at`: one frame every this many seconds, from the start.")
            .option("--every", param_table_detail::K::TimeValue));
};
template <>
struct Params<VideoJoin> {
    static constexpr std::string_view type = "VideoJoin";
    static constexpr std::string_view text =
        "Join videos one after another, in the order given; each is fitted to the first one's size.";
    static constexpr bool required = false;
    // A record without fields still needs a tuple: param_count is then 0, and param_keys and
    // edit_options return arrays of length 0 instead of failing to compile.
    static constexpr auto fields = std::tuple<>{};
};
template <>
struct Params<VideoRedact> {
    static constexpr std::string_view type = "VideoRedact";
    static constexpr std::string_view text = "Cover areas of a video, each for a stretch of time.";
    static constexpr bool required = false;
    // `color` matters only while `blur` is off, as blurring takes the place of the fill.
    static constexpr auto fields = std::make_tuple(
        param("areas", &VideoRedact::areas, "The areas to cover, each with its stretch of time.")
            .option("--area", param_table_detail::K::TimedAreaList),
        param("blur", &VideoRedact::blur, "Blur the areas instead of filling them with `color`.")
            .option("--blur", param_table_detail::K::SetsTrue),
        param("color", &VideoRedact::color, "The fill, `#rrggbb`.").option("--color", param_table_detail::K::TextValue));
};
template <>
struct Params<VideoResize> {
    static constexpr std::string_view type = "VideoResize";
    static constexpr std::string_view text =
        "Change a video's size, keeping its proportions; the numbers are rounded to even ones, as H.264\nneeds.";
    static constexpr bool required = false;
    // With both sides given the proportions still hold: a 1920 by 1080 video limited to 1280 by
    // 480 is bound by its height and comes out near 853 by 480 before the rounding to even
    // numbers.
    static constexpr auto fields = std::make_tuple(
        param("width", &VideoResize::width, "The width in pixels. With `height` too: the result fits inside both.")
            .option("--width", param_table_detail::K::WholeValue),
        param("height", &VideoResize::height, "The height in pixels (1080, 720, 480...).")
            .option("--height", param_table_detail::K::WholeValue));
};
template <>
struct Params<VideoMute> {
    static constexpr std::string_view type = "VideoMute";
    static constexpr std::string_view text =
        "A copy of a video without its sound; the picture is copied as it is, not encoded again.";
    static constexpr bool required = false;
    static constexpr auto fields = std::tuple<>{};
};
template <>
struct Params<VideoSubtitles> {
    static constexpr std::string_view type = "VideoSubtitles";
    static constexpr std::string_view text =
        "Draw subtitles into the picture, so they show in every player. Needs an `FFmpeg` with the\n`subtitles` "
        "filter (libass).";
    static constexpr bool required = false;
    // The size is relative to a height of 288 lines, so letters keep their share of the picture at
    // any resolution: size 24 is a twelfth of the height, about 90 pixels in a video 1080 high.
    // Leaving it out differs from giving a default, since an ASS file then keeps its own size.
    static constexpr auto fields = std::make_tuple(
        param("file", &VideoSubtitles::file, "The subtitles: an SRT, VTT, ASS or SSA file in UTF-8.")
            .option("--file", param_table_detail::K::TextValue),
        param("size", &VideoSubtitles::size,
              "The size of the letters, 1 to 200 (of a picture 288 lines high, whatever its real size).\nAn ASS "
              "file's own size when left out.")
            .option("--size", param_table_detail::K::WholeValue)
            .within(1, 200));
};

// ---------------------------------------------------------------------------------------------
// Audio edits
// ---------------------------------------------------------------------------------------------

template <>
struct Params<AudioTrim> {
    static constexpr std::string_view type = "AudioTrim";
    static constexpr std::string_view text = "Keep one section of a sound file.";
    static constexpr bool required = false;
    // The member is `auto_` because `auto` is a C++ keyword; JSON and the command line use the
    // plain word. `auto` replaces `from` and `to`, while `shorten_pauses` concerns the silence
    // inside the section.
    static constexpr auto fields = std::make_tuple(
        param("from", &AudioTrim::from, "Start, in seconds.").option("--from", param_table_detail::K::TimeValue),
        param("to", &AudioTrim::to, "End, in seconds; the end of the file when left out.")
            .option("--to", param_table_detail::K::TimeValue),
        param("auto", &AudioTrim::auto_, "Instead of `from` and `to`: cut the silence at both ends (below -50 dB).")
            .option("--auto", param_table_detail::K::SetsTrue),
        param("shorten_pauses", &AudioTrim::shorten_pauses, "Shorten pauses inside to half a second.")
            .option("--shorten-pauses", param_table_detail::K::SetsTrue));
};
template <>
struct Params<AudioNormalize> {
    static constexpr std::string_view type = "AudioNormalize";
    static constexpr std::string_view text = "Even out the loudness, to a target in LUFS.";
    static constexpr bool required = false;
    // With negative limits the lower number still comes first: within(-30, -5), not (-5, -30),
    // which would refuse everything. So -16 is accepted, while a loudness typed without its minus
    // sign, 16, is refused.
    static constexpr auto fields = std::make_tuple(
        param("lufs", &AudioNormalize::lufs,
              "Target loudness, -30 to -5 LUFS (-16: podcasts and online video; -14: music services).")
            .option("--lufs", param_table_detail::K::NumberValue)
            .within(-30, -5),
        param("lra", &AudioNormalize::lra, "Loudness range allowed, 1 to 20 LU.")
            .option("--lra", param_table_detail::K::NumberValue)
            .within(1, 20),
        param("peak", &AudioNormalize::peak, "Highest true peak, -9 to 0 dBTP.")
            .option("--peak", param_table_detail::K::NumberValue)
            .within(-9, 0));
};
template <>
struct Params<AudioBleep> {
    static constexpr std::string_view type = "AudioBleep";
    static constexpr std::string_view text = "Replace sections with a beep.";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(
        param("at", &AudioBleep::at, "The sections to replace with a beep.")
            .option("--at", param_table_detail::K::SectionList));
};
template <>
struct Params<AudioChannels> {
    static constexpr std::string_view type = "AudioChannels";
    static constexpr std::string_view text = "Make a sound file mono or stereo, with a volume for each side.";
    static constexpr bool required = false;
    // `mono` is the one field here with two options, both filling the same key with opposite
    // values. edit_options<AudioChannels>() therefore has four entries for three fields: `--mono`,
    // `--stereo`, `--left`, `--right`.
    static constexpr auto fields = std::make_tuple(
        param("mono", &AudioChannels::mono, "One channel (`true`) or two.")
            .option("--mono", param_table_detail::K::SetsTrue)
            .option("--stereo", param_table_detail::K::SetsFalse),
        param("left", &AudioChannels::left, "Volume of the left channel, 0 to 2 (1: as it is).")
            .option("--left", param_table_detail::K::NumberValue)
            .within(0, 2),
        param("right", &AudioChannels::right, "Volume of the right channel, 0 to 2.")
            .option("--right", param_table_detail::K::NumberValue)
            .within(0, 2));
};
template <>
struct Params<AudioVisualize> {
    static constexpr std::string_view type = "AudioVisualize";
    static constexpr std::string_view text =
        "The sound's waveform as bars: a video that lights them up as it plays, or a still picture.";
    static constexpr bool required = false;
    // `shape` is given no text, so its Param::text is empty; the sizes behind the names are
    // described in Names<Shape>.
    static constexpr auto fields = std::make_tuple(
        param("still", &AudioVisualize::still, "A PNG instead of an MP4 with the sound.")
            .option("--still", param_table_detail::K::SetsTrue),
        param("shape", &AudioVisualize::shape).option("--shape", param_table_detail::K::TextValue),
        param("color", &AudioVisualize::color, "The bars' colour, `#rrggbb`.")
            .option("--color", param_table_detail::K::TextValue));
};
template <>
struct Params<AudioFade> {
    static constexpr std::string_view type = "AudioFade";
    static constexpr std::string_view text = "Fade the sound in at the start, out at the end, or both.";
    static constexpr bool required = false;
    // Neither fade has a range in the table, so param_range returns nothing for both.
    static constexpr auto fields = std::make_tuple(
        param("fade_in", &AudioFade::fade_in, "How long the fade in lasts, in seconds.")
            .option("--fade-in", param_table_detail::K::TimeValue),
        param("fade_out", &AudioFade::fade_out, "How long the fade out lasts, in seconds.")
            .option("--fade-out", param_table_detail::K::TimeValue));
};
template <>
struct Params<AudioBitrate> {
    static constexpr std::string_view type = "AudioBitrate";
    static constexpr std::string_view text =
        "Encode the sound again at a bitrate, in the same format. WAV, FLAC and AIFF have no bitrate.";
    static constexpr bool required = false;
    // One range serves all formats, so it is wider than some of them: 400 lies inside it, although
    // an MP3 holds at most 320. A limit of a single format cannot be expressed here.
    static constexpr auto fields = std::make_tuple(
        param("kbps", &AudioBitrate::kbps,
              "Kilobits per second, 8 to 512 (64: speech; 128: music online; 320: the most MP3 holds).")
            .option("--kbps", param_table_detail::K::WholeValue)
            .within(8, 512));
};

// ---------------------------------------------------------------------------------------------
// Picture edits
// ---------------------------------------------------------------------------------------------

template <>
struct Params<ImageCrop> {
    static constexpr std::string_view type = "ImageCrop";
    static constexpr std::string_view text = "Turn, mirror, then crop a picture; optionally resize the result exactly.";
    static constexpr bool required = false;
    // The fields are listed in the order area, turn, flips, but the turn comes first when the edit
    // runs. A 4000 by 3000 picture turned by 90 degrees is 3000 by 4000, so `area` must fit that
    // shape, not the original one. `size` comes last and sets both sides exactly, whatever the
    // proportions of the area.
    static constexpr auto fields = std::make_tuple(
        param("area", &ImageCrop::area, "The part to keep, in pixels of the picture after `turn` and the flips.")
            .option("--area", param_table_detail::K::PixelArea),
        param("turn", &ImageCrop::turn, "Clockwise turn first: 0, 90, 180 or 270.")
            .option("--turn", param_table_detail::K::WholeValue),
        param("flip_h", &ImageCrop::flip_h, "Mirror left to right (after the turn).")
            .option("--flip-h", param_table_detail::K::SetsTrue),
        param("flip_v", &ImageCrop::flip_v, "Mirror top to bottom (after the turn).")
            .option("--flip-v", param_table_detail::K::SetsTrue),
        param("size", &ImageCrop::size,
              "Resize the result to exactly this size, e.g. 1080 \u00d7 1350 for an Instagram portrait post.")
            .option("--size", param_table_detail::K::SizeValue));
};
template <>
struct Params<ImageAdjust> {
    static constexpr std::string_view type = "ImageAdjust";
    static constexpr std::string_view text =
        "Light, colour and detail, as the Photo window's sliders. All 0 is the picture as it is.";
    static constexpr bool required = false;
    // Short names for this long table only. They must stand before `fields`, because the
    // initializer of a static member sees only what the class has declared so far. Code that reads
    // the tables does not need them.
    static constexpr auto NUMBER = param_table_detail::K::NumberValue;
    static constexpr auto P100 = param_table_detail::PERCENT_100;
    // The description of a field and its within() have to agree: `P100` goes with -100 to 100,
    // ZERO_TO_100 with 0 to 100, while `exposure` (stops) and `hue` (degrees) have limits and
    // texts of their own. 0 lies in every range, as it must, since all 0 leaves the picture
    // unchanged.
    static constexpr auto fields = std::make_tuple(
        param("exposure", &ImageAdjust::exposure, "Stops, -3 to 3.").option("--exposure", NUMBER).within(-3, 3),
        param("brightness", &ImageAdjust::brightness, P100).option("--brightness", NUMBER).within(-100, 100),
        param("contrast", &ImageAdjust::contrast, P100).option("--contrast", NUMBER).within(-100, 100),
        param("highlights", &ImageAdjust::highlights, P100).option("--highlights", NUMBER).within(-100, 100),
        param("shadows", &ImageAdjust::shadows, P100).option("--shadows", NUMBER).within(-100, 100),
        param("whites", &ImageAdjust::whites, P100).option("--whites", NUMBER).within(-100, 100),
        param("blacks", &ImageAdjust::blacks, P100).option("--blacks", NUMBER).within(-100, 100),
        param("gamma", &ImageAdjust::gamma, P100).option("--gamma", NUMBER).within(-100, 100),
        param("temperature", &ImageAdjust::temperature, P100).option("--temperature", NUMBER).within(-100, 100),
        param("tint", &ImageAdjust::tint, P100).option("--tint", NUMBER).within(-100, 100),
        param("saturation", &ImageAdjust::saturation, P100).option("--saturation", NUMBER).within(-100, 100),
        param("vibrance", &ImageAdjust::vibrance, P100).option("--vibrance", NUMBER).within(-100, 100),
        param("hue", &ImageAdjust::hue, "Degrees, -180 to 180.").option("--hue", NUMBER).within(-180, 180),
        param("clarity", &ImageAdjust::clarity, P100).option("--clarity", NUMBER).within(-100, 100),
        param("sharpness", &ImageAdjust::sharpness, param_table_detail::ZERO_TO_100)
            .option("--sharpness", NUMBER)
            .within(0, 100),
        param("noise_reduction", &ImageAdjust::noise_reduction, param_table_detail::ZERO_TO_100)
            .option("--noise-reduction", NUMBER)
            .within(0, 100),
        param("grain", &ImageAdjust::grain, param_table_detail::ZERO_TO_100).option("--grain", NUMBER).within(0, 100),
        param("dehaze", &ImageAdjust::dehaze, P100).option("--dehaze", NUMBER).within(-100, 100));
};
template <>
struct Params<ImageFrame> {
    static constexpr std::string_view type = "ImageFrame";
    static constexpr std::string_view text =
        "The picture on a new canvas: a gradient, a colour or another picture behind it.";
    static constexpr bool required = false;
    // `gradient`, `color` and `image` are alternatives for the fill, and `blur` concerns only
    // `image`. The measures are percentages of the photo's longer side, so a frame looks the same
    // at any resolution: 5 percent padding on a 4000 by 3000 photo is 200 pixels. Only `gradient`
    // has a range, as it picks one of nine.
    static constexpr auto fields = std::make_tuple(
        param("gradient", &ImageFrame::gradient, "One of the nine gradients, 1 to 9 (the default fill is gradient 1).")
            .option("--gradient", param_table_detail::K::WholeValue)
            .within(1, 9),
        param("color", &ImageFrame::color, "A plain colour instead, `#rrggbb`.")
            .option("--color", param_table_detail::K::TextValue),
        param("image", &ImageFrame::image, "Another picture instead, scaled to cover the canvas.")
            .option("--image", param_table_detail::K::TextValue),
        param("blur", &ImageFrame::blur,
              "How much that picture is blurred, in percent of the longer side of the photo.")
            .option("--blur", param_table_detail::K::NumberValue),
        param("padding", &ImageFrame::padding, "Space around the photo, in percent of its longer side.")
            .option("--padding", param_table_detail::K::NumberValue),
        param("corners", &ImageFrame::corners, "Corner radius, in percent of the longer side.")
            .option("--corners", param_table_detail::K::NumberValue),
        param("shadow", &ImageFrame::shadow, "Shadow softness, in percent of the longer side (0: none).")
            .option("--shadow", param_table_detail::K::NumberValue),
        param("ratio", &ImageFrame::ratio,
              "The canvas shape, width:height such as `4:5`; the photo plus padding when left out.")
            .option("--ratio", param_table_detail::K::TextValue));
};
template <>
struct Params<ImageCollage> {
    static constexpr std::string_view type = "ImageCollage";
    static constexpr std::string_view text =
        "Several pictures in one, in the order given (a JPEG named after the first).";
    static constexpr bool required = false;
    // `spacing` and `corners` are in whole pixels of the result, unlike `corners` of ImageFrame,
    // which is a percentage; the same flag `--corners` thus has another kind there. When `columns`
    // is left out, four pictures get 2 columns and five get 3.
    static constexpr auto fields = std::make_tuple(
        param("layout", &ImageCollage::layout, "How the pictures are laid out.")
            .option("--layout", param_table_detail::K::TextValue),
        param("columns", &ImageCollage::columns,
              "Columns of the grid; 2, or 3 for more than four pictures, when left out.")
            .option("--columns", param_table_detail::K::WholeValue),
        param("ratio", &ImageCollage::ratio,
              "The canvas shape, width:height: `1:1`, `4:5`, `3:2`, `16:9`, `9:16`...")
            .option("--ratio", param_table_detail::K::TextValue),
        param("width", &ImageCollage::width, "Width of the result in pixels.")
            .option("--width", param_table_detail::K::WholeValue),
        param("whole", &ImageCollage::whole,
              "Show each picture whole, with background around it, instead of filling its cell.")
            .option("--whole", param_table_detail::K::SetsTrue),
        param("spacing", &ImageCollage::spacing, "Space between and around the pictures, in pixels.")
            .option("--spacing", param_table_detail::K::WholeValue),
        param("corners", &ImageCollage::corners, "Corner radius of each picture, in pixels.")
            .option("--corners", param_table_detail::K::WholeValue),
        param("background", &ImageCollage::background, "`#rrggbb`.")
            .option("--background", param_table_detail::K::TextValue));
};
template <>
struct Params<ImageRedact> {
    static constexpr std::string_view type = "ImageRedact";
    static constexpr std::string_view text = "Cover areas of a picture, filled with a colour or blurred.";
    static constexpr bool required = false;
    // Unlike in the PDF and video edits, the colour here may carry an alpha value, so `#rrggbbaa`
    // is accepted as well.
    static constexpr auto fields = std::make_tuple(
        param("areas", &ImageRedact::areas, "The areas to cover.")
            .option("--area", param_table_detail::K::ShapedAreaList),
        param("blur", &ImageRedact::blur, "Blur instead of filling with `color`.")
            .option("--blur", param_table_detail::K::SetsTrue),
        param("color", &ImageRedact::color, "`#rrggbb` or `#rrggbbaa`.")
            .option("--color", param_table_detail::K::TextValue));
};
template <>
struct Params<ImageAnnotate> {
    static constexpr std::string_view type = "ImageAnnotate";
    static constexpr std::string_view text =
        "Draw marks on a picture: arrows, boxes, freehand lines, text, numbers, a magnifier, pictures.";
    static constexpr bool required = false;
    // The order of the list is the drawing order, so a later mark lies over an earlier one. The
    // field has no command-line option: marks are nested records and come in through JSON.
    static constexpr auto fields = std::make_tuple(param("marks", &ImageAnnotate::marks, "The marks, drawn in this order."));
};
template <>
struct Params<ImageResize> {
    static constexpr std::string_view type = "ImageResize";
    static constexpr std::string_view text = "Change a picture's size, keeping its proportions.";
    static constexpr bool required = false;
    // For a 4000 by 3000 picture, width 1000 and height 1000 together give 1000 by 750, the
    // largest size that fits both, and 50 percent gives 2000 by 1500. Percentages above 100 are in
    // range, so this edit can also enlarge.
    static constexpr auto fields = std::make_tuple(
        param("width", &ImageResize::width, "The width in pixels. With `height` too: the result fits inside both.")
            .option("--width", param_table_detail::K::WholeValue),
        param("height", &ImageResize::height, "The height in pixels.")
            .option("--height", param_table_detail::K::WholeValue),
        param("percent", &ImageResize::percent,
              "Instead of `width` and `height`: a share of the size, 1 to 1000 percent.")
            .option("--percent", param_table_detail::K::NumberValue)
            .within(1, 1000));
};

// ---------------------------------------------------------------------------------------------
// Other edits
// ---------------------------------------------------------------------------------------------

template <>
struct Params<MetadataChange> {
    static constexpr std::string_view type = "MetadataChange";
    static constexpr std::string_view text =
        "Change the metadata of a picture, video, sound file or PDF. Fields are named `group/key`, as\n`inspect` "
        "lists them (`exif/Model`, `gps/GPSLatitude`, `file/Title`); `group/key#2` is the\nsecond field of that "
        "name.";
    static constexpr bool required = false;
    // The switches act before the names are looked up, so naming a field in `remove` that
    // `remove_camera` has already dropped is an error, not a harmless repeat. Values are set
    // before the named fields are dropped, so a field named in both `set` and `remove` ends up
    // removed.
    static constexpr auto fields = std::make_tuple(
        param("remove_all", &MetadataChange::remove_all,
              "Remove everything that can be removed (a photo keeps its orientation).")
            .option("--remove-all", param_table_detail::K::SetsTrue),
        param("remove_camera", &MetadataChange::remove_camera,
              "Remove the camera and its settings, the GPS position and the dates.")
            .option("--remove-camera", param_table_detail::K::SetsTrue),
        param("remove", &MetadataChange::remove, "Fields to remove.")
            .option("--remove", param_table_detail::K::NameList),
        param("set", &MetadataChange::set,
              "Fields to set, `{\"file/Title\": \"Holiday\"}`; only text fields can be set.")
            .option("--set", param_table_detail::K::NameValue));
};
template <>
struct Params<Compress> {
    static constexpr std::string_view type = "Compress";
    static constexpr std::string_view text =
        "Make a file smaller: a preset, optionally a target size, optionally smaller pictures or video.\nA result "
        "that misses its target is still written and listed in `over_target` in the answer.";
    static constexpr bool required = false;
    // None of these fields has an option, so edit_options<Compress>() is empty; `target_percent`
    // shows that a range does not depend on one. At 50 percent, a file of 10 MB has to fit into 5
    // MB. A target is a goal, not a condition: missing it does not fail the edit.
    static constexpr auto fields = std::make_tuple(
        param("strong", &Compress::strong, "Smaller files, lower quality (the default is balanced)."),
        param("target_percent", &Compress::target_percent,
              "What each result must fit, as a share of the original, 5 to 95 percent.")
            .within(5, 95),
        param("target_mb", &Compress::target_mb, "Or as a size in megabytes."),
        param("max_side", &Compress::max_side, "Pictures: the longest side at most this many pixels."),
        param("half", &Compress::half, "Pictures: half the width and height."),
        param("video_height", &Compress::video_height, "Video: at most this many pixels high (1080, 720, 480...)."));
};
template <>
struct Params<StripMetadata> {
    static constexpr std::string_view type = "StripMetadata";
    static constexpr std::string_view text =
        "No parameters: everything that can be removed is (a photo keeps its orientation).";
    static constexpr bool required = false;
    static constexpr auto fields = std::tuple<>{};
};

// ---------------------------------------------------------------------------------------------
// Made from the tables
// ---------------------------------------------------------------------------------------------

template <class R>
inline constexpr std::size_t param_count = std::tuple_size_v<std::remove_cvref_t<decltype(Params<R>::fields)>>;

// The JSON keys of R's fields, in order.
template <class R>
constexpr std::array<std::string_view, param_count<R>> param_keys() {
    // std::apply unpacks the tuple into one lambda call, which puts the keys in a row: PdfSplit
    // gives `ranges`, `every`. The element type and length are spelled out because they could not
    // be deduced for a record without fields.
    return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                      Params<R>::fields);
}

// The names of a name list, in the order of its values.
template <class E>
constexpr auto name_texts() {
    // Taken from the table at compile time, so the array's length follows the name list; this is
    // also why the return type is auto.
    constexpr std::size_t n = Names<E>::names.size();
    std::array<std::string_view, n> names{};
    // Keeps only the names and leaves out the texts. Index i here is index i in the table, which
    // is what lets a position be turned into a value of E and back.
    for (std::size_t i = 0; i < n; ++i) names[i] = Names<E>::names[i].name;
    return names;
}

// The command-line options of R's fields, in field order.
template <class R>
constexpr auto edit_options() {
    // First pass: only counts, since an array needs its length at compile time. The leading 0 is
    // needed for records without fields, because a fold with + over nothing does not compile.
    constexpr std::size_t n =
        std::apply([](const auto&... f) { return (std::size_t{0} + ... + f.option_count()); }, Params<R>::fields);
    std::array<EditOption, n> options{};
    // Shared by all fields: it lives outside the lambdas and is captured by reference, so each
    // field goes on writing where the previous one stopped.
    std::size_t at = 0;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    // Second pass. A loop is a statement and cannot stand in a fold, so it is
                    // wrapped in a lambda that is called at once; the comma fold runs these from
                    // left to right, which keeps the field order. The empty-flag test must match
                    // option_count, or the writes would not fit the counted length. VideoTrim
                    // gives `--from`, `--to`, `--fast`, `--no-audio`.
                    for (const EditOption& o : f.options)
                        if (!o.flag.empty()) options[at++] = o;
                }(),
                ...);
        },
        Params<R>::fields);
    return options;
}

// The array as a constant with static storage, so views and spans of it stay valid for the whole
// program, unlike those of a temporary returned by edit_options.
template <class R>
inline constexpr auto EDIT_OPTIONS = edit_options<R>();

// The range of the field MEMBER of R, as its table declares it.
template <class R, class T>
constexpr std::optional<ParamRange> param_range(T R::*member) {
    // Starts without a value and stays so when no field matches, or when the field that matches
    // has no within(); the caller cannot tell these two cases apart.
    std::optional<ParamRange> range;
    std::apply(
        [&](const auto&... f) {
            (
                [&] {
                    // Pointers to members of different types cannot be compared, so a plain `if`
                    // would not compile for a record such as VideoSpeed, which mixes types. The
                    // branch is dropped at compile time for fields of another type. `f.member`
                    // must stay without extra parentheses: with them decltype would give a const
                    // reference, and no field would ever match.
                    if constexpr (std::is_same_v<decltype(f.member), T R::*>) {
                        // Among fields of the same type the pointer value picks the right one. For
                        // example, param_range(&PdfRedact::dpi) gives 72 to 600, which in_range
                        // then applies with both ends included. The fold has no early exit; the
                        // remaining fields are simply compared as well.
                        if (f.member == member) range = f.range;
                    }
                }(),
                ...);
        },
        Params<R>::fields);
    return range;
}

}  // namespace quintavel::ops
