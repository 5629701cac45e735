// Reading edits from JSON. Every value reader takes the JSON value, the reader state (the path
// of the value being read and the first failure) and the field to fill; it gives false after
// recording a failure. Records are described once, as tables of (JSON name, member) pairs in
// their declared order, and read by one generic walker in the object and the positional form.
#include "quintavel/ops/edit_json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "quintavel/platform/utf8.hpp"

namespace quintavel::ops {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Reader state and messages
// ---------------------------------------------------------------------------------------------

// The path of the value being read and the first failure of the whole read, with its path.
class Reader {
public:
    std::vector<PathSegment> path;
    std::optional<std::string> message;
    FieldPath failed_at;

    // Records the failure at the current path, unless one is recorded already; always false.
    bool fail(std::string text) {
        if (!message) {
            message = std::move(text);
            failed_at.segments = path;
        }
        return false;
    }
};

// Adds one segment to the path for as long as it lives.
class Step {
public:
    Step(Reader& reader, std::size_t index) : reader_(reader) {
        reader_.path.push_back(PathSegment{PathSegment::Kind::Index, index, {}});
    }
    Step(Reader& reader, PathSegment::Kind kind, std::string_view name) : reader_(reader) {
        reader_.path.push_back(PathSegment{kind, 0, std::string(name)});
    }
    ~Step() { reader_.path.pop_back(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    Reader& reader_;
};

std::string ticked(std::string_view text) {
    std::string s;
    s.reserve(text.size() + 2);
    s += '`';
    s += text;
    s += '`';
    return s;
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + json_kind_name(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& value, std::string_view expected) {
    return "invalid value: " + json_kind_name(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
template <std::size_t N>
std::string name_list(const std::array<std::string_view, N>& names) {
    if constexpr (N == 1) {
        return ticked(names[0]);
    } else if constexpr (N == 2) {
        return ticked(names[0]) + " or " + ticked(names[1]);
    } else {
        std::string list = "one of ";
        for (std::size_t i = 0; i < N; ++i) {
            if (i > 0) list += ", ";
            list += ticked(names[i]);
        }
        return list;
    }
}

template <std::size_t N>
std::string unknown_field(std::string_view key, const std::array<std::string_view, N>& names) {
    if constexpr (N == 0) {
        return "unknown field " + ticked(key) + ", there are no fields";
    } else {
        return "unknown field " + ticked(key) + ", expected " + name_list(names);
    }
}

template <std::size_t N>
std::optional<std::size_t> match_name(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return i;
    }
    return std::nullopt;
}

// A whole number that is not negative; nlohmann keeps "-0" as a signed 0, which counts here.
std::optional<std::uint64_t> non_negative_whole(const json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= 0) return static_cast<std::uint64_t>(n);
    }
    return std::nullopt;
}

// A whole number that is not negative and below `bound`, also when it is written with a fraction
// or an exponent (10.0, 1e2): JSON Schema's "integer", which the edit schemas promise, takes any
// number whose value is whole.
std::optional<std::uint64_t> whole_number_below(const json& value, double bound) {
    if (auto n = non_negative_whole(value)) return n;
    if (!value.is_number_float()) return std::nullopt;
    const double x = value.get<double>();
    if (!(x >= 0 && x < bound) || std::trunc(x) != x) return std::nullopt;
    return static_cast<std::uint64_t>(x);
}

double number_as_double(const json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return value.get<double>();
}

// The nearest 32-bit value; a magnitude past the largest one (by more than half a step) is
// infinite.
float to_f32(double x) {
    constexpr double largest = std::numeric_limits<float>::max();
    constexpr double overflow = largest + 0x1p103;  // half a step above the largest float
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    const double magnitude = std::fabs(x);
    if (magnitude >= overflow) {
        return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    if (magnitude > largest) return x > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return static_cast<float>(x);
}

// ---------------------------------------------------------------------------------------------
// Plain values
// ---------------------------------------------------------------------------------------------

bool read(const json& value, Reader& reader, bool& out) {
    if (!value.is_boolean()) return reader.fail(invalid_type(value, "a boolean"));
    out = value.get<bool>();
    return true;
}

bool read(const json& value, Reader& reader, double& out) {
    if (!value.is_number()) return reader.fail(invalid_type(value, "f64"));
    out = number_as_double(value);
    return true;
}

bool read(const json& value, Reader& reader, float& out) {
    if (!value.is_number()) return reader.fail(invalid_type(value, "f32"));
    out = to_f32(number_as_double(value));
    return true;
}

bool read(const json& value, Reader& reader, std::uint32_t& out) {
    if (auto n = whole_number_below(value, 0x1p32); n && *n <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(*n);
        return true;
    }
    if (value.is_number_integer()) return reader.fail(invalid_value(value, "u32"));
    return reader.fail(invalid_type(value, "u32"));
}

bool read(const json& value, Reader& reader, std::uint64_t& out) {
    if (auto n = whole_number_below(value, 0x1p64)) {
        out = *n;
        return true;
    }
    if (value.is_number_integer()) return reader.fail(invalid_value(value, "usize"));
    return reader.fail(invalid_type(value, "usize"));
}

bool read(const json& value, Reader& reader, std::string& out) {
    if (!value.is_string()) return reader.fail(invalid_type(value, "a string"));
    out = value.get_ref<const std::string&>();
    return true;
}

bool read(const json& value, Reader& reader, fs::path& out) {
    if (!value.is_string()) return reader.fail(invalid_type(value, "path string"));
    out = fs::path(value.get_ref<const std::string&>());
    return true;
}

template <class T>
bool read(const json& value, Reader& reader, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    T inner{};
    if (!read(value, reader, inner)) return false;
    out = std::move(inner);
    return true;
}

template <class T>
bool read(const json& value, Reader& reader, std::vector<T>& out) {
    if (!value.is_array()) return reader.fail(invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        Step step(reader, i);
        T item{};
        if (!read(value[i], reader, item)) return false;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
}

bool read(const json& value, Reader& reader, std::map<std::string, std::string>& out) {
    if (!value.is_object()) return reader.fail(invalid_type(value, "a map"));
    std::map<std::string, std::string> entries;
    for (auto it = value.begin(); it != value.end(); ++it) {
        Step step(reader, PathSegment::Kind::Key, it.key());
        std::string text;
        if (!read(it.value(), reader, text)) return false;
        entries.emplace(it.key(), std::move(text));
    }
    out = std::move(entries);
    return true;
}

// A point of an area's free outline: exactly two numbers. Inside a mark the same point has no
// path of its own and says "2 elements in sequence" when it is too long.
enum class PointPlace : std::uint8_t { Area, Mark };

bool read_point(const json& value, Reader& reader, Point& out, PointPlace place) {
    constexpr std::string_view pair = "a tuple of size 2";
    if (!value.is_array()) return reader.fail(invalid_type(value, pair));
    const std::size_t count = value.size();
    float* coordinates[2] = {&out.x, &out.y};
    for (std::size_t i = 0; i < 2; ++i) {
        if (i >= count) return reader.fail(invalid_length(count, pair));
        Step step(reader, i);
        if (!read(value[i], reader, *coordinates[i])) return false;
    }
    if (count > 2) {
        return reader.fail(
            invalid_length(count, place == PointPlace::Area ? "fewer elements in array" : "2 elements in sequence"));
    }
    return true;
}

bool read(const json& value, Reader& reader, Point& out) { return read_point(value, reader, out, PointPlace::Area); }

// ---------------------------------------------------------------------------------------------
// Enums: a text, or an object with one member whose value is null
// ---------------------------------------------------------------------------------------------

template <class E, std::size_t N>
bool read_enum(const json& value, Reader& reader, E& out, const std::array<std::string_view, N>& names) {
    const std::string* name = nullptr;
    const json* content = nullptr;
    if (value.is_string()) {
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        if (value.size() != 1) return reader.fail("invalid value: map, expected map with a single key");
        name = &value.begin().key();
        content = &value.begin().value();
    } else {
        return reader.fail(invalid_type(value, "string or map"));
    }
    auto index = match_name(names, *name);
    if (!index) return reader.fail("unknown variant " + ticked(*name) + ", expected " + name_list(names));
    if (content != nullptr && !content->is_null()) {
        Step step(reader, PathSegment::Kind::Variant, *name);
        return reader.fail(invalid_type(*content, "unit"));
    }
    out = static_cast<E>(*index);
    return true;
}

constexpr std::array<std::string_view, 3> SHAPE_NAMES = {"landscape", "portrait", "square"};
constexpr std::array<std::string_view, 3> OUTLINE_NAMES = {"rect", "ellipse", "free"};
constexpr std::array<std::string_view, 4> LAYOUT_NAMES = {"grid", "row", "column", "featured"};
constexpr std::array<std::string_view, 10> MARK_NAMES = {"arrow", "rectangle", "ellipse", "pen", "highlight",
                                                         "text", "callout", "number", "magnifier", "picture"};
static_assert(std::size(MARK_SHAPE_NAMES) == MARK_NAMES.size());

bool read(const json& value, Reader& reader, Shape& out) { return read_enum(value, reader, out, SHAPE_NAMES); }
bool read(const json& value, Reader& reader, Outline& out) { return read_enum(value, reader, out, OUTLINE_NAMES); }
bool read(const json& value, Reader& reader, CollageLayout& out) {
    return read_enum(value, reader, out, LAYOUT_NAMES);
}

// ---------------------------------------------------------------------------------------------
// Record tables
// ---------------------------------------------------------------------------------------------

template <class R, class T>
struct Field {
    std::string_view name;
    T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view name, T R::*member) {
    return {name, member};
}

// Record<R>: `type` (its name in "struct R"), `required` (every field must be given), `fields`.
template <class R>
struct Record;

template <>
struct Record<Area> {
    static constexpr std::string_view type = "Area";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("x", &Area::x), field("y", &Area::y), field("w", &Area::w),
                                                   field("h", &Area::h));
};
template <>
struct Record<Size> {
    static constexpr std::string_view type = "Size";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("w", &Size::w), field("h", &Size::h));
};
template <>
struct Record<Span> {
    static constexpr std::string_view type = "Span";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("from", &Span::from), field("to", &Span::to));
};
template <>
struct Record<TimedArea> {
    static constexpr std::string_view type = "TimedArea";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("x", &TimedArea::x), field("y", &TimedArea::y), field("w", &TimedArea::w),
                        field("h", &TimedArea::h), field("from", &TimedArea::from), field("to", &TimedArea::to));
};
template <>
struct Record<PageArea> {
    static constexpr std::string_view type = "PageArea";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("x", &PageArea::x), field("y", &PageArea::y), field("w", &PageArea::w),
                        field("h", &PageArea::h), field("pages", &PageArea::pages));
};
template <>
struct Record<ShapedArea> {
    static constexpr std::string_view type = "ShapedArea";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("x", &ShapedArea::x), field("y", &ShapedArea::y), field("w", &ShapedArea::w),
                        field("h", &ShapedArea::h), field("outline", &ShapedArea::outline),
                        field("points", &ShapedArea::points));
};

// The ten kinds of mark: every member is required.
template <>
struct Record<MarkArrow> {
    static constexpr std::string_view type = "MarkArrow";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("from", &MarkArrow::from), field("to", &MarkArrow::to));
};
template <>
struct Record<MarkRectangle> {
    static constexpr std::string_view type = "MarkRectangle";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("a", &MarkRectangle::a), field("b", &MarkRectangle::b));
};
template <>
struct Record<MarkEllipse> {
    static constexpr std::string_view type = "MarkEllipse";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("a", &MarkEllipse::a), field("b", &MarkEllipse::b));
};
template <>
struct Record<MarkPen> {
    static constexpr std::string_view type = "MarkPen";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("points", &MarkPen::points));
};
template <>
struct Record<MarkHighlight> {
    static constexpr std::string_view type = "MarkHighlight";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("points", &MarkHighlight::points));
};
template <>
struct Record<MarkText> {
    static constexpr std::string_view type = "MarkText";
    static constexpr bool required = true;
    static constexpr auto fields =
        std::make_tuple(field("at", &MarkText::at), field("text", &MarkText::text), field("size", &MarkText::size));
};
template <>
struct Record<MarkCallout> {
    static constexpr std::string_view type = "MarkCallout";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("at", &MarkCallout::at), field("tip", &MarkCallout::tip),
                                                   field("text", &MarkCallout::text), field("size", &MarkCallout::size));
};
template <>
struct Record<MarkNumber> {
    static constexpr std::string_view type = "MarkNumber";
    static constexpr bool required = true;
    static constexpr auto fields =
        std::make_tuple(field("at", &MarkNumber::at), field("n", &MarkNumber::n), field("size", &MarkNumber::size));
};
template <>
struct Record<MarkMagnifier> {
    static constexpr std::string_view type = "MarkMagnifier";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("center", &MarkMagnifier::center),
                                                   field("radius", &MarkMagnifier::radius),
                                                   field("zoom", &MarkMagnifier::zoom));
};
template <>
struct Record<MarkPicture> {
    static constexpr std::string_view type = "MarkPicture";
    static constexpr bool required = true;
    static constexpr auto fields = std::make_tuple(field("a", &MarkPicture::a), field("b", &MarkPicture::b),
                                                   field("path", &MarkPicture::path));
};

// The 31 edit records.
template <>
struct Record<PdfPages> {
    static constexpr std::string_view type = "PdfPages";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("pages", &PdfPages::pages), field("remove", &PdfPages::remove),
                        field("rotate", &PdfPages::rotate), field("same_width", &PdfPages::same_width));
};
template <>
struct Record<PdfSplit> {
    static constexpr std::string_view type = "PdfSplit";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("ranges", &PdfSplit::ranges), field("every", &PdfSplit::every));
};
template <>
struct Record<PdfMerge> {
    static constexpr std::string_view type = "PdfMerge";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("same_width", &PdfMerge::same_width));
};
template <>
struct Record<PdfRedact> {
    static constexpr std::string_view type = "PdfRedact";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("areas", &PdfRedact::areas), field("color", &PdfRedact::color),
                                                   field("dpi", &PdfRedact::dpi));
};
template <>
struct Record<VideoTrim> {
    static constexpr std::string_view type = "VideoTrim";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("from", &VideoTrim::from), field("to", &VideoTrim::to), field("exact", &VideoTrim::exact),
                        field("keep_audio", &VideoTrim::keep_audio));
};
template <>
struct Record<VideoCrop> {
    static constexpr std::string_view type = "VideoCrop";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("area", &VideoCrop::area), field("turn", &VideoCrop::turn),
                                                   field("size", &VideoCrop::size));
};
template <>
struct Record<VideoSpeed> {
    static constexpr std::string_view type = "VideoSpeed";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("factor", &VideoSpeed::factor), field("keep_pitch", &VideoSpeed::keep_pitch));
};
template <>
struct Record<VideoSplit> {
    static constexpr std::string_view type = "VideoSplit";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("at", &VideoSplit::at), field("parts", &VideoSplit::parts));
};
template <>
struct Record<VideoFrames> {
    static constexpr std::string_view type = "VideoFrames";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("at", &VideoFrames::at), field("every", &VideoFrames::every));
};
template <>
struct Record<VideoJoin> {
    static constexpr std::string_view type = "VideoJoin";
    static constexpr bool required = false;
    static constexpr auto fields = std::tuple<>{};
};
template <>
struct Record<VideoRedact> {
    static constexpr std::string_view type = "VideoRedact";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("areas", &VideoRedact::areas),
                                                   field("blur", &VideoRedact::blur), field("color", &VideoRedact::color));
};
template <>
struct Record<VideoResize> {
    static constexpr std::string_view type = "VideoResize";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("width", &VideoResize::width), field("height", &VideoResize::height));
};
template <>
struct Record<VideoMute> {
    static constexpr std::string_view type = "VideoMute";
    static constexpr bool required = false;
    static constexpr auto fields = std::tuple<>{};
};
template <>
struct Record<VideoSubtitles> {
    static constexpr std::string_view type = "VideoSubtitles";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("file", &VideoSubtitles::file), field("size", &VideoSubtitles::size));
};
template <>
struct Record<AudioTrim> {
    static constexpr std::string_view type = "AudioTrim";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("from", &AudioTrim::from), field("to", &AudioTrim::to), field("auto", &AudioTrim::auto_),
                        field("shorten_pauses", &AudioTrim::shorten_pauses));
};
template <>
struct Record<AudioNormalize> {
    static constexpr std::string_view type = "AudioNormalize";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("lufs", &AudioNormalize::lufs),
                                                   field("lra", &AudioNormalize::lra), field("peak", &AudioNormalize::peak));
};
template <>
struct Record<AudioBleep> {
    static constexpr std::string_view type = "AudioBleep";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("at", &AudioBleep::at));
};
template <>
struct Record<AudioChannels> {
    static constexpr std::string_view type = "AudioChannels";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("mono", &AudioChannels::mono),
                                                   field("left", &AudioChannels::left), field("right", &AudioChannels::right));
};
template <>
struct Record<AudioVisualize> {
    static constexpr std::string_view type = "AudioVisualize";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("still", &AudioVisualize::still), field("shape", &AudioVisualize::shape),
                        field("color", &AudioVisualize::color));
};
template <>
struct Record<AudioFade> {
    static constexpr std::string_view type = "AudioFade";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("fade_in", &AudioFade::fade_in), field("fade_out", &AudioFade::fade_out));
};
template <>
struct Record<AudioBitrate> {
    static constexpr std::string_view type = "AudioBitrate";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("kbps", &AudioBitrate::kbps));
};
template <>
struct Record<ImageCrop> {
    static constexpr std::string_view type = "ImageCrop";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("area", &ImageCrop::area), field("turn", &ImageCrop::turn),
                        field("flip_h", &ImageCrop::flip_h), field("flip_v", &ImageCrop::flip_v),
                        field("size", &ImageCrop::size));
};
template <>
struct Record<ImageAdjust> {
    static constexpr std::string_view type = "ImageAdjust";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(
        field("exposure", &ImageAdjust::exposure), field("brightness", &ImageAdjust::brightness),
        field("contrast", &ImageAdjust::contrast), field("highlights", &ImageAdjust::highlights),
        field("shadows", &ImageAdjust::shadows), field("whites", &ImageAdjust::whites),
        field("blacks", &ImageAdjust::blacks), field("gamma", &ImageAdjust::gamma),
        field("temperature", &ImageAdjust::temperature), field("tint", &ImageAdjust::tint),
        field("saturation", &ImageAdjust::saturation), field("vibrance", &ImageAdjust::vibrance),
        field("hue", &ImageAdjust::hue), field("clarity", &ImageAdjust::clarity),
        field("sharpness", &ImageAdjust::sharpness), field("noise_reduction", &ImageAdjust::noise_reduction),
        field("grain", &ImageAdjust::grain), field("dehaze", &ImageAdjust::dehaze));
};
template <>
struct Record<ImageFrame> {
    static constexpr std::string_view type = "ImageFrame";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("gradient", &ImageFrame::gradient), field("color", &ImageFrame::color),
                        field("image", &ImageFrame::image), field("blur", &ImageFrame::blur),
                        field("padding", &ImageFrame::padding), field("corners", &ImageFrame::corners),
                        field("shadow", &ImageFrame::shadow), field("ratio", &ImageFrame::ratio));
};
template <>
struct Record<ImageCollage> {
    static constexpr std::string_view type = "ImageCollage";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("layout", &ImageCollage::layout), field("columns", &ImageCollage::columns),
                        field("ratio", &ImageCollage::ratio), field("width", &ImageCollage::width),
                        field("whole", &ImageCollage::whole), field("spacing", &ImageCollage::spacing),
                        field("corners", &ImageCollage::corners), field("background", &ImageCollage::background));
};
template <>
struct Record<ImageRedact> {
    static constexpr std::string_view type = "ImageRedact";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("areas", &ImageRedact::areas),
                                                   field("blur", &ImageRedact::blur), field("color", &ImageRedact::color));
};
template <>
struct Record<ImageAnnotate> {
    static constexpr std::string_view type = "ImageAnnotate";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("marks", &ImageAnnotate::marks));
};
template <>
struct Record<ImageResize> {
    static constexpr std::string_view type = "ImageResize";
    static constexpr bool required = false;
    static constexpr auto fields = std::make_tuple(field("width", &ImageResize::width),
                                                   field("height", &ImageResize::height),
                                                   field("percent", &ImageResize::percent));
};
template <>
struct Record<MetadataChange> {
    static constexpr std::string_view type = "MetadataChange";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("remove_all", &MetadataChange::remove_all),
                        field("remove_camera", &MetadataChange::remove_camera),
                        field("remove", &MetadataChange::remove), field("set", &MetadataChange::set));
};
template <>
struct Record<Compress> {
    static constexpr std::string_view type = "Compress";
    static constexpr bool required = false;
    static constexpr auto fields =
        std::make_tuple(field("strong", &Compress::strong), field("target_percent", &Compress::target_percent),
                        field("target_mb", &Compress::target_mb), field("max_side", &Compress::max_side),
                        field("half", &Compress::half), field("video_height", &Compress::video_height));
};
template <>
struct Record<StripMetadata> {
    static constexpr std::string_view type = "StripMetadata";
    static constexpr bool required = false;
    static constexpr auto fields = std::tuple<>{};
};

template <class R>
constexpr auto field_names() {
    return std::apply(
        [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; }, Record<R>::fields);
}

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
static_assert(field_count<ImageAdjust> == 18 && field_count<ImageAdjust> <= 64);

// The whole record before reading: the shared default builders for the records that have one.
template <class R>
R record_default() {
    if constexpr (std::same_as<R, VideoRedact> || std::same_as<R, ImageRedact>) {
        return default_redact<R>();
    } else if constexpr (std::same_as<R, AudioVisualize>) {
        return default_audio_visualize();
    } else if constexpr (std::same_as<R, PdfRedact>) {
        return default_pdf_redact();
    } else if constexpr (std::same_as<R, ImageCollage>) {
        return default_image_collage();
    } else {
        return R{};
    }
}

// Reads the value into field `index` of the record with `read_value(value, reader, member)`.
template <class R, class ReadValue>
bool read_field(std::size_t index, const json& value, Reader& reader, R& out, ReadValue&& read_value) {
    bool ok = false;
    std::size_t at = 0;
    std::apply(
        [&](const auto&... f) {
            ((at++ == index ? (void)(ok = read_value(value, reader, out.*(f.member))) : (void)0), ...);
        },
        Record<R>::fields);
    return ok;
}

struct ReadPlain {
    template <class T>
    bool operator()(const json& value, Reader& reader, T& out) const {
        return read(value, reader, out);
    }
};

// A record in the object form (members in key order) or the positional form (items in field order).
template <class R>
bool read_record(const json& value, Reader& reader, R& out) {
    static constexpr auto names = field_names<R>();
    constexpr std::size_t count = names.size();
    if (value.is_object()) {
        std::uint64_t met = 0;
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            Step step(reader, PathSegment::Kind::Key, key);
            auto index = match_name(names, key);
            if (!index) return reader.fail(unknown_field(key, names));
            if (!read_field(*index, it.value(), reader, out, ReadPlain{})) return false;
            met |= std::uint64_t{1} << *index;
        }
        if constexpr (Record<R>::required) {
            for (std::size_t i = 0; i < count; ++i) {
                if ((met & (std::uint64_t{1} << i)) == 0) return reader.fail("missing field " + ticked(names[i]));
            }
        }
        return true;
    }
    if (value.is_array()) {
        const std::size_t given = value.size();
        for (std::size_t i = 0; i < given && i < count; ++i) {
            Step step(reader, i);
            if (!read_field(i, value[i], reader, out, ReadPlain{})) return false;
        }
        if (Record<R>::required && given < count) {
            return reader.fail(invalid_length(given, "struct " + std::string(Record<R>::type) + " with " +
                                                         std::to_string(count) + " elements"));
        }
        if (given > count) return reader.fail(invalid_length(given, "fewer elements in array"));
        return true;
    }
    return reader.fail(invalid_type(value, "struct " + std::string(Record<R>::type)));
}

bool read(const json& value, Reader& reader, Area& out) { return read_record(value, reader, out); }
bool read(const json& value, Reader& reader, Size& out) { return read_record(value, reader, out); }
bool read(const json& value, Reader& reader, Span& out) { return read_record(value, reader, out); }
bool read(const json& value, Reader& reader, TimedArea& out) { return read_record(value, reader, out); }
bool read(const json& value, Reader& reader, PageArea& out) { return read_record(value, reader, out); }
bool read(const json& value, Reader& reader, ShapedArea& out) { return read_record(value, reader, out); }

// ---------------------------------------------------------------------------------------------
// Annotation marks
// ---------------------------------------------------------------------------------------------

// A member of a mark set aside for its shape part: the key and the value in the mark's object.
struct SetAside {
    const std::string* key;
    const json* value;
};

// The members of a shape kind, read without paths of their own: a point says "2 elements in
// sequence" when it is too long.
struct ReadMarkMember {
    bool operator()(const json& value, Reader& reader, Point& out) const {
        return read_point(value, reader, out, PointPlace::Mark);
    }
    bool operator()(const json& value, Reader& reader, std::vector<Point>& out) const {
        if (!value.is_array()) return reader.fail(invalid_type(value, "a sequence"));
        std::vector<Point> points(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!read_point(value[i], reader, points[i], PointPlace::Mark)) return false;
        }
        out = std::move(points);
        return true;
    }
    template <class T>
    bool operator()(const json& value, Reader& reader, T& out) const {
        return read(value, reader, out);
    }
};

template <class S>
std::expected<MarkShape, std::string> read_shape_members(std::span<const SetAside> members) {
    static constexpr auto names = field_names<S>();
    S shape{};
    Reader scratch;
    std::uint64_t met = 0;
    for (const SetAside& member : members) {
        auto index = match_name(names, *member.key);
        if (!index) return std::unexpected(unknown_field(*member.key, names));
        if (!read_field(*index, *member.value, scratch, shape, ReadMarkMember{})) {
            return std::unexpected(std::move(*scratch.message));
        }
        met |= std::uint64_t{1} << *index;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if ((met & (std::uint64_t{1} << i)) == 0) return std::unexpected("missing field " + ticked(names[i]));
    }
    return MarkShape(std::in_place_type<S>, std::move(shape));
}

using ShapeReader = std::expected<MarkShape, std::string> (*)(std::span<const SetAside>);

template <std::size_t... I>
constexpr std::array<ShapeReader, sizeof...(I)> shape_readers(std::index_sequence<I...>) {
    return {&read_shape_members<std::variant_alternative_t<I, MarkShape>>...};
}
constexpr auto SHAPE_READERS = shape_readers(std::make_index_sequence<std::variant_size_v<MarkShape>>{});

// The kind named by "shape", then its members; the error carries no path of its own.
std::expected<MarkShape, std::string> decode_mark_shape(std::span<const SetAside> members) {
    std::optional<std::size_t> variant;
    std::vector<SetAside> rest;
    rest.reserve(members.size());
    for (const SetAside& member : members) {
        if (*member.key != "shape") {
            rest.push_back(member);
            continue;
        }
        const json& tag = *member.value;
        if (tag.is_string()) {
            const std::string& name = tag.get_ref<const std::string&>();
            variant = match_name(MARK_NAMES, name);
            if (!variant) return std::unexpected("unknown variant " + ticked(name) + ", expected " + name_list(MARK_NAMES));
        } else if (auto n = non_negative_whole(tag)) {
            if (*n >= MARK_NAMES.size()) {
                return std::unexpected(invalid_value(tag, "variant index 0 <= i < 10"));
            }
            variant = static_cast<std::size_t>(*n);
        } else {
            return std::unexpected(invalid_type(tag, "variant identifier"));
        }
    }
    if (!variant) return std::unexpected(std::string("missing field `shape`"));
    return SHAPE_READERS[*variant](rest);
}

bool read(const json& value, Reader& reader, Mark& out) {
    if (!value.is_object()) return reader.fail(invalid_type(value, "struct Mark"));
    std::optional<std::string> color;
    std::optional<float> width;
    std::vector<SetAside> shape_members;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        if (key == "color") {
            Step step(reader, PathSegment::Kind::Key, key);
            std::string text;
            if (!read(it.value(), reader, text)) return false;
            color = std::move(text);
        } else if (key == "width") {
            Step step(reader, PathSegment::Kind::Key, key);
            float w = 0;
            if (!read(it.value(), reader, w)) return false;
            width = w;
        } else {
            shape_members.push_back(SetAside{&key, &it.value()});
        }
    }
    auto shape = decode_mark_shape(shape_members);
    if (!shape) return reader.fail(std::move(shape.error()));
    out.shape = std::move(*shape);
    out.color = color ? std::move(*color) : default_mark_color();
    out.width = width.value_or(6.0f);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------------------------

using EditReader = bool (*)(const json&, Reader&, Edit&);

template <class R>
bool read_edit(const json& params, Reader& reader, Edit& out) {
    R record = record_default<R>();
    if (!read_record(params, reader, record)) return false;
    out.emplace<R>(std::move(record));
    return true;
}

template <std::size_t... I>
constexpr std::array<EditReader, sizeof...(I)> edit_readers(std::index_sequence<I...>) {
    return {&read_edit<std::variant_alternative_t<I, Edit>>...};
}
constexpr auto EDIT_READERS = edit_readers(std::make_index_sequence<EDIT_COUNT>{});

template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> edit_names(std::index_sequence<I...>) {
    return {std::variant_alternative_t<I, Edit>::EDIT_NAME...};
}
constexpr auto EDIT_NAMES = edit_names(std::make_index_sequence<EDIT_COUNT>{});

// The shortest digits and the decimal exponent of a finite, non-zero magnitude: value = 0.DIGITS
// x 10^(exponent + 1), that is d.ddd x 10^exponent.
void shortest_digits(double magnitude, std::string& digits, int& exponent) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// Writes a character of a string as the kind name shows it.
void append_escaped(std::string& out, char32_t c, std::string_view raw) {
    switch (c) {
        case U'\t': out += "\\t"; return;
        case U'\r': out += "\\r"; return;
        case U'\n': out += "\\n"; return;
        case U'\0': out += "\\0"; return;
        case U'"': out += "\\\""; return;
        case U'\\': out += "\\\\"; return;
        default: break;
    }
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    const bool format = c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
                        (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
                        (c >= 0xFFF9 && c <= 0xFFFB);
    const bool combining = (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
                           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
                           (c >= 0xE0100 && c <= 0xE01EF);
    const bool unassigned = (c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000 || (c & 0xFFFE) == 0xFFFE ||
                            (c >= 0xE0000 && c <= 0xE00FF && c != 0xE0001 && !(c >= 0xE0020 && c <= 0xE007F));
    if (control || format || combining || unassigned) {
        char hex[16];
        auto [end, ec] = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
        (void)ec;
        out += "\\u{";
        out.append(hex, end);
        out += '}';
        return;
    }
    out += raw;
}

}  // namespace

std::string FieldPath::print() const {
    if (segments.empty()) return ".";
    std::string text;
    for (const PathSegment& segment : segments) {
        if (segment.kind == PathSegment::Kind::Index) {
            text += '[';
            text += std::to_string(segment.index);
            text += ']';
        } else {
            if (!text.empty()) text += '.';
            text += segment.name;
        }
    }
    return text;
}

std::string format_json_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude == 0) return text + "0.0";
    std::string digits;
    int exponent = 0;
    shortest_digits(magnitude, digits, exponent);
    const int count = static_cast<int>(digits.size());
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        const int point = exponent + 1;  // digits before the decimal point
        if (point <= 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-point), '0');
            text += digits;
        } else if (point >= count) {
            text += digits;
            text.append(static_cast<std::size_t>(point - count), '0');
            text += ".0";
        } else {
            text += digits.substr(0, static_cast<std::size_t>(point));
            text += '.';
            text += digits.substr(static_cast<std::size_t>(point));
        }
        return text;
    }
    text += digits[0];
    if (count > 1) {
        text += '.';
        text += digits.substr(1);
    }
    text += exponent < 0 ? "e-" : "e+";
    text += std::to_string(exponent < 0 ? -exponent : exponent);
    return text;
}

std::string json_kind_name(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + format_json_float(value.get<double>()) + "`";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::string: {
            const std::string& s = value.get_ref<const std::string&>();
            std::string text = "string \"";
            std::size_t i = 0;
            while (i < s.size()) {
                // Strings from the JSON reader are valid UTF-8; a stray byte is shown by its value.
                const auto [c, length] = platform::decode_utf8_at(s, i);
                if (length == 0) {
                    append_escaped(text, static_cast<unsigned char>(s[i]), {});
                    ++i;
                    continue;
                }
                append_escaped(text, c, std::string_view(s).substr(i, length));
                i += length;
            }
            text += '"';
            return text;
        }
        case json::value_t::binary:
        case json::value_t::discarded: break;
    }
    return "map";
}

std::expected<Edit, std::string> edit_from_json(json request) {
    if (!request.is_object()) return std::unexpected(std::string(EDIT_MUST_BE_NAMED));
    auto named = request.find("edit");
    if (named == request.end() || !named->is_string()) return std::unexpected(std::string(EDIT_MUST_BE_NAMED));
    const std::string name = named->get<std::string>();
    request.erase(named);
    auto index = match_name(EDIT_NAMES, name);
    if (!index) return std::unexpected("no edit " + ticked(name));
    Reader reader;
    Edit edit;
    if (!EDIT_READERS[*index](request, reader, edit)) {
        const std::string path = reader.failed_at.print();
        std::string message = reader.message.value_or("the parameters could not be read");
        if (path == ".") return std::unexpected(std::move(message));
        return std::unexpected(path + ": " + message);
    }
    return edit;
}

}  // namespace quintavel::ops
