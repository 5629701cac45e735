// Reading edits from JSON. Every value reader takes the JSON value, the reader state (the path
// of the value being read and the first failure) and the field to fill; it gives false after
// recording a failure. Records are described once, in the parameter tables (param_table.hpp:
// JSON key and member of each field, in their declared order), and read by one generic walker in
// the object and the positional form.
#include "quintavel/ops/edit_json.hpp"

#include "quintavel/ops/param_table.hpp"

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
    // Grown and shrunk by Step objects alone, so while a value is being read it holds the segments
    // from the outermost value down to that one.
    std::vector<PathSegment> path;
    std::optional<std::string> message;
    // Has a meaning only once `message` is set; the two are written together in fail().
    FieldPath failed_at;

    // Records the failure at the current path, unless one is recorded already; always false.
    bool fail(std::string text) {
        // The first failure wins. The path is copied at this moment because the Steps of the
        // callers pop their segments as soon as they return, so by the time the whole read has
        // ended `path` is empty again.
        if (!message) {
            message = std::move(text);
            failed_at.segments = path;
        }
        // The constant false lets a reader record and leave in one statement, `return
        // reader.fail(...)`, and makes its callers stop in turn.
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
    // Removes the last segment without looking at it. That is this object's own segment because
    // Steps are local variables, which are destroyed in the reverse order of their making.
    ~Step() { reader_.path.pop_back(); }
    // A copy would pop a second segment on destruction and leave the path short by one.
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

// For a value of the wrong JSON kind: a text where a number belongs gives "invalid type: string
// \"a\", expected u32".
std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + json_kind_name(value) + ", expected " + std::string(expected);
}

// For a value of the right kind that does not fit: -1 for a u32 gives "invalid value: integer
// `-1`, expected u32".
std::string invalid_value(const json& value, std::string_view expected) {
    return "invalid value: " + json_kind_name(value) + ", expected " + std::string(expected);
}

// `count` is the number of items the JSON array holds, not the number that was wanted.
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

// A record without fields is answered here, since name_list would give a bare "one of " for an
// empty array.
template <std::size_t N>
std::string unknown_field(std::string_view key, const std::array<std::string_view, N>& names) {
    if constexpr (N == 0) {
        return "unknown field " + ticked(key) + ", there are no fields";
    } else {
        return "unknown field " + ticked(key) + ", expected " + name_list(names);
    }
}

// Compares byte for byte, case included. Callers use the position as an enum value, a variant
// alternative or a field number, so the order of a name array is part of its meaning.
template <std::size_t N>
std::optional<std::size_t> match_name(const std::array<std::string_view, N>& names, std::string_view key) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return i;
    }
    return std::nullopt;
}

// A whole number that is not negative; nlohmann keeps "-0" as a signed 0, which counts here.
std::optional<std::uint64_t> non_negative_whole(const json& value) {
    // The unsigned test has to come first: is_number_integer() is true for unsigned numbers as
    // well, and a value above 2^63 - 1 would not survive the conversion to int64_t.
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
    // A number written without fraction or exponent returns here whatever its size; `bound`
    // applies to the floating-point form alone, and a caller with a narrower type must check the
    // result again.
    if (auto n = non_negative_whole(value)) return n;
    if (!value.is_number_float()) return std::nullopt;
    const double x = value.get<double>();
    // NaN fails both comparisons and is refused by the negation. The bound also keeps the cast
    // below defined, as converting a double that does not fit the target is undefined. So 100.0
    // gives 100, -0.0 gives 0, and 10.5 gives nothing.
    if (!(x >= 0 && x < bound) || std::trunc(x) != x) return std::nullopt;
    return static_cast<std::uint64_t>(x);
}

// Whole numbers are accepted wherever a floating-point field is read, and beyond 2^53 they are
// rounded to the nearest double.
double number_as_double(const json& value) {
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return value.get<double>();
}

// The nearest 32-bit value; a magnitude past the largest one (by more than half a step) is
// infinite.
float to_f32(double x) {
    constexpr double largest = std::numeric_limits<float>::max();
    // The largest float is 2^128 - 2^104 and the step there is 2^104, so the halfway point is
    // 2^128 - 2^103, which a double holds exactly. A value right on it becomes infinite, as
    // rounding to even would have it.
    constexpr double overflow = largest + 0x1p103;  // half a step above the largest float
    if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
    const double magnitude = std::fabs(x);
    if (magnitude >= overflow) {
        return x > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    // Values between the largest float and the halfway point round down to the largest float. They
    // are handled by hand because a cast from a double outside the range of float is undefined.
    if (magnitude > largest) return x > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return static_cast<float>(x);
}

// ---------------------------------------------------------------------------------------------
// Plain values
// ---------------------------------------------------------------------------------------------

bool read(const json& value, Reader& reader, bool& out) {
    // No conversion takes place: 0, 1 and "true" are refused like any other kind.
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
    // The second test is for numbers written whole, which whole_number_below passes on unbounded:
    // 4294967296 is stopped here, while 4294967296.0 has already been refused there.
    if (auto n = whole_number_below(value, 0x1p32); n && *n <= std::numeric_limits<std::uint32_t>::max()) {
        out = static_cast<std::uint32_t>(*n);
        return true;
    }
    // Separates the two messages: -1 or 4294967296 is an integer that does not fit ("invalid
    // value"), whereas 1.5 or a text is the wrong kind ("invalid type").
    if (value.is_number_integer()) return reader.fail(invalid_value(value, "u32"));
    return reader.fail(invalid_type(value, "u32"));
}

bool read(const json& value, Reader& reader, std::uint64_t& out) {
    // 2^64 is exact as a double, and any double below it fits the field. An integer can fail here
    // only by being negative.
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

// The text becomes a path as it is; whether it leads anywhere is not asked while reading.
bool read(const json& value, Reader& reader, fs::path& out) {
    if (!value.is_string()) return reader.fail(invalid_type(value, "path string"));
    out = fs::path(value.get_ref<const std::string&>());
    return true;
}

// An explicit null empties the field, while an absent key never reaches this reader and leaves the
// field's default in place. A value of the wrong kind gets the message of the inner type, which
// does not mention null.
template <class T>
bool read(const json& value, Reader& reader, std::optional<T>& out) {
    if (value.is_null()) {
        out.reset();
        return true;
    }
    T inner{};
    // The overload for T may be declared further down: the call is resolved when the template is
    // instantiated, and Reader's own namespace is then searched for `read`. The same holds for the
    // items of the vector reader.
    if (!read(value, reader, inner)) return false;
    out = std::move(inner);
    return true;
}

// The items are gathered aside and moved in at the end, so a failure at item 3 leaves the field as
// it was. The list read replaces the default list; nothing is appended to it.
template <class T>
bool read(const json& value, Reader& reader, std::vector<T>& out) {
    if (!value.is_array()) return reader.fail(invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Lives for one round of the loop, so whatever fails inside the item is reported under its
        // index.
        Step step(reader, i);
        T item{};
        if (!read(value[i], reader, item)) return false;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
}

// Each value must be a text: a number or null under a key fails with that key in the path. As with
// lists, the field is replaced only after the last entry has been read.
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
    // Lets one loop fill both members. They are written directly, so a failed read can leave `out`
    // half filled, and the callers must drop it.
    float* coordinates[2] = {&out.x, &out.y};
    for (std::size_t i = 0; i < 2; ++i) {
        // Made outside the Step, so a missing coordinate is reported at the point itself: [1]
        // reads x and then gives "invalid length 1, expected a tuple of size 2".
        if (i >= count) return reader.fail(invalid_length(count, pair));
        Step step(reader, i);
        if (!read(value[i], reader, *coordinates[i])) return false;
    }
    // Checked after both coordinates, so in ["a", 2, 3] the text at index 0 is reported and not
    // the length.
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
    // `name` points into the JSON value. `content` stays null for the plain text form, which has
    // nothing further to check.
    const std::string* name = nullptr;
    const json* content = nullptr;
    if (value.is_string()) {
        name = &value.get_ref<const std::string&>();
    } else if (value.is_object()) {
        // Refuses the empty object too, so begin() below has a member to point at.
        if (value.size() != 1) return reader.fail("invalid value: map, expected map with a single key");
        name = &value.begin().key();
        content = &value.begin().value();
    } else {
        return reader.fail(invalid_type(value, "string or map"));
    }
    auto index = match_name(names, *name);
    // The name is judged before the content: {"nothing": 5} is reported as an unknown variant, not
    // for its 5.
    if (!index) return reader.fail("unknown variant " + ticked(*name) + ", expected " + name_list(names));
    if (content != nullptr && !content->is_null()) {
        // The variant's name becomes a path segment and prints like a key, so the failure reads as
        // the field's path, a dot and the variant name.
        Step step(reader, PathSegment::Kind::Variant, *name);
        return reader.fail(invalid_type(*content, "unit"));
    }
    // Holds because the position in `names` is the enumerator's value; the name arrays must follow
    // the order of their enums.
    out = static_cast<E>(*index);
    return true;
}

constexpr auto SHAPE_NAMES = name_texts<Shape>();
constexpr auto OUTLINE_NAMES = name_texts<Outline>();
constexpr auto LAYOUT_NAMES = name_texts<CollageLayout>();
constexpr auto MARK_NAMES = std::to_array(MARK_SHAPE_NAMES);
// Compares the counts alone. The order matters as much, since a position in MARK_NAMES selects the
// alternative of MarkShape that is read.
static_assert(MARK_NAMES.size() == std::variant_size_v<MarkShape>);

bool read(const json& value, Reader& reader, Shape& out) { return read_enum(value, reader, out, SHAPE_NAMES); }
bool read(const json& value, Reader& reader, Outline& out) { return read_enum(value, reader, out, OUTLINE_NAMES); }
bool read(const json& value, Reader& reader, CollageLayout& out) {
    return read_enum(value, reader, out, LAYOUT_NAMES);
}

// ---------------------------------------------------------------------------------------------
// Record tables
// ---------------------------------------------------------------------------------------------

// Params<R> (param_table.hpp): `type` (its name in "struct R"), `required` (every field must be
// given), `fields` (the JSON key and the member of each field).
template <class R>
using Record = Params<R>;

template <class R>
constexpr auto field_names() {
    return param_keys<R>();
}

// The table is a constant, so its type carries a const (and decltype may add a reference);
// std::tuple_size_v is asked about the bare tuple.
template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;
// The readers note the fields they have met as bits of one 64-bit number, which limits a record to
// 64 fields; a larger shift would be undefined.
static_assert(field_count<ImageAdjust> == 18 && field_count<ImageAdjust> <= 64);

// The whole record before reading: the record's own defaults.
template <class R>
R record_default() {
    // The empty braces also zero members that have no initializer of their own.
    return R{};
}

// Reads the value into field `index` of the record with `read_value(value, reader, member)`.
template <class R, class ReadValue>
bool read_field(std::size_t index, const json& value, Reader& reader, R& out, ReadValue&& read_value) {
    // Turns a run-time index into a member chosen at compile time: the fold visits the fields from
    // left to right, counting in `at`, and calls the reader for the one that matches. For index 2
    // the first two are skipped, the third is read and the rest are skipped. An index past the end
    // would give false with no message, so callers pass a checked one.
    bool ok = false;
    std::size_t at = 0;
    std::apply(
        [&](const auto&... f) {
            ((at++ == index ? (void)(ok = read_value(value, reader, out.*(f.member))) : (void)0), ...);
        },
        Record<R>::fields);
    return ok;
}

// An overload set cannot be passed as an argument; this object stands for all the `read` functions
// and picks one by the member's type.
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
            // Opened before the key is looked up, so an unknown key is part of its own path: "foo:
            // unknown field `foo`, expected ...".
            Step step(reader, PathSegment::Kind::Key, key);
            auto index = match_name(names, key);
            if (!index) return reader.fail(unknown_field(key, names));
            if (!read_field(*index, it.value(), reader, out, ReadPlain{})) return false;
            met |= std::uint64_t{1} << *index;
        }
        // Runs after the members, so a wrong member is reported before a missing one, and the
        // first missing field in declared order is named. The Steps are gone by then, which puts
        // the failure at the record. Without `required`, absent fields keep what `out` held on
        // entry.
        if constexpr (Record<R>::required) {
            for (std::size_t i = 0; i < count; ++i) {
                if ((met & (std::uint64_t{1} << i)) == 0) return reader.fail("missing field " + ticked(names[i]));
            }
        }
        return true;
    }
    // Reached for nested records only, because edit_from_json insists on an object for the request
    // itself.
    if (value.is_array()) {
        const std::size_t given = value.size();
        for (std::size_t i = 0; i < given && i < count; ++i) {
            Step step(reader, i);
            if (!read_field(i, value[i], reader, out, ReadPlain{})) return false;
        }
        // The given items have been read by now, so a wrong item is reported before the short
        // length. Without `required` a short list is accepted, and the remaining fields keep their
        // defaults.
        if (Record<R>::required && given < count) {
            return reader.fail(invalid_length(given, "struct " + std::string(Record<R>::type) + " with " +
                                                         std::to_string(count) + " elements"));
        }
        // Surplus items are counted but never read: their kind does not matter, and the message
        // gives the full length.
        if (given > count) return reader.fail(invalid_length(given, "fewer elements in array"));
        return true;
    }
    return reader.fail(invalid_type(value, "struct " + std::string(Record<R>::type)));
}

// These one-line overloads are what the list, optional and field readers find for a nested record;
// a new record type used as a field needs one as well.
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
    // Both pointers lead into the mark's JSON object and are good only while that object lives
    // unchanged, which holds for the length of the Mark reader's call.
    const std::string* key;
    const json* value;
};

// The members of a shape kind, read without paths of their own: a point says "2 elements in
// sequence" when it is too long.
struct ReadMarkMember {
    bool operator()(const json& value, Reader& reader, Point& out) const {
        return read_point(value, reader, out, PointPlace::Mark);
    }
    // Preferred to the template below for lists of points. Through the template they would go to
    // the general list reader, and an overlong point would get the wording used for areas.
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
    // A reader of its own catches the failure. Its message is passed on and its path is dropped,
    // so the caller can record the failure at the mark.
    Reader scratch;
    std::uint64_t met = 0;
    for (const SetAside& member : members) {
        auto index = match_name(names, *member.key);
        if (!index) return std::unexpected(unknown_field(*member.key, names));
        if (!read_field(*index, *member.value, scratch, shape, ReadMarkMember{})) {
            // A message is present here, since the index is a valid one and the value readers
            // record a failure before giving false.
            return std::unexpected(std::move(*scratch.message));
        }
        met |= std::uint64_t{1} << *index;
    }
    // Shape members have no defaults to fall back on: each field must be given, whatever the
    // table's `required` says.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if ((met & (std::uint64_t{1} << i)) == 0) return std::unexpected("missing field " + ticked(names[i]));
    }
    return MarkShape(std::in_place_type<S>, std::move(shape));
}

using ShapeReader = std::expected<MarkShape, std::string> (*)(std::span<const SetAside>);

// One instantiation for each alternative, in the variant's order, so the number found for a name
// is also the number of its reader.
template <std::size_t... I>
constexpr std::array<ShapeReader, sizeof...(I)> shape_readers(std::index_sequence<I...>) {
    return {&read_shape_members<std::variant_alternative_t<I, MarkShape>>...};
}
constexpr auto SHAPE_READERS = shape_readers(std::make_index_sequence<std::variant_size_v<MarkShape>>{});

// The kind named by "shape", then its members; the error carries no path of its own.
std::expected<MarkShape, std::string> decode_mark_shape(std::span<const SetAside> members) {
    std::optional<std::size_t> variant;
    // Members come in key order and "shape" may follow some of them, so they wait here until the
    // kind is known. This is also why an unknown kind is reported before a wrong member.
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
                // The message spells the limit out while the test takes it from MARK_NAMES, so a
                // change in the number of kinds has to reach this text too.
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
    // Marks have no positional form, unlike the plain records.
    if (!value.is_object()) return reader.fail(invalid_type(value, "struct Mark"));
    std::optional<std::string> color;
    std::optional<float> width;
    std::vector<SetAside> shape_members;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string& key = it.key();
        // The two members common to all marks are read at once, with paths of their own. As a
        // result a wrong "color" or "width" is reported before any trouble with the shape, even
        // when the shape's key sorts first.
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
            // Unknown keys are set aside as well; they are refused later, when the chosen shape
            // finds no field of that name.
            shape_members.push_back(SetAside{&key, &it.value()});
        }
    }
    auto shape = decode_mark_shape(shape_members);
    // Recorded at the mark's own path: the message may name the member, but the path does not.
    if (!shape) return reader.fail(std::move(shape.error()));
    out.shape = std::move(*shape);
    // Supplies the values for an absent colour or width. A null does not count as absent here: it
    // is refused as the wrong kind.
    const Mark defaults;
    out.color = color ? std::move(*color) : defaults.color;
    out.width = width.value_or(defaults.width);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------------------------

using EditReader = bool (*)(const json&, Reader&, Edit&);

// The record is filled aside, and `out` changes to the new alternative only when the whole record
// has been read.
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
// Indexed with a position from EDIT_NAMES. Both arrays are made from the alternatives of Edit in
// the same order, so a new edit enters both by joining the variant.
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
    // Without a precision, to_chars writes the fewest digits that read back as the same double, at
    // most 17, so with point and exponent they fit the buffer easily.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    (void)ec;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    // Digits are appended, so the caller passes an empty string. 150 is written as "1.5e+02" and
    // gives the digits "15" and the exponent 2.
    for (char c : text.substr(0, e)) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // The copy supplies the closing zero byte that atoi needs; atoi itself takes the plus sign and
    // the leading zero of "+02".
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
    // From here on, characters that would be invisible, change the text's direction or attach to
    // their neighbour are picked out, so that the message shows them by number.
    const bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
    const bool format = c == 0xAD || c == 0x061C || c == 0x180E || (c >= 0x200B && c <= 0x200F) ||
                        (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF ||
                        (c >= 0xFFF9 && c <= 0xFFFB);
    const bool combining = (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
                           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
                           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) ||
                           (c >= 0xE0100 && c <= 0xE01EF);
    // Private-use ranges count as unassigned too. The mask finds the last two code points of every
    // plane, such as U+FFFE and U+1FFFF, and the exceptions in the last test keep the tag
    // characters out.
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
            // The dot goes between segments, never in front, and an index brings none of its own.
            // A variant prints like a key.
            if (!text.empty()) text += '.';
            text += segment.name;
        }
    }
    return text;
}

std::string format_json_float(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // signbit also sees the sign of a negative zero, which a comparison with 0 would miss; it is
    // written "-0.0".
    std::string text = std::signbit(value) ? "-" : "";
    const double magnitude = std::fabs(value);
    // Zero has no leading digit to scale by, and shortest_digits expects a magnitude above it.
    if (magnitude == 0) return text + "0.0";
    std::string digits;
    int exponent = 0;
    shortest_digits(magnitude, digits, exponent);
    const int count = static_cast<int>(digits.size());
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        const int point = exponent + 1;  // digits before the decimal point
        // 0.00012 has the digits "12" and the exponent -4, so `point` is -3 and three zeros go
        // between "0." and the digits.
        if (point <= 0) {
            text += "0.";
            text.append(static_cast<std::size_t>(-point), '0');
            text += digits;
        } else if (point >= count) {
            text += digits;
            text.append(static_cast<std::size_t>(point - count), '0');
            text += ".0";
        } else {
            // 12.5 has the digits "125" and `point` 2, which puts the decimal point after "12".
            text += digits.substr(0, static_cast<std::size_t>(point));
            text += '.';
            text += digits.substr(static_cast<std::size_t>(point));
        }
        return text;
    }
    // One digit stands before the point, and a single digit gets no point at all: 1.5e20 gives
    // "1.5e+20" and 0.000001 gives "1e-6".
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
                    // A failed decoding has length 0, so the position must move by hand or the
                    // loop would never end.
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

// Taken by value because the member "edit" is removed from it before the rest is read.
std::expected<Edit, std::string> edit_from_json(json request) {
    if (!request.is_object()) return std::unexpected(std::string(EDIT_MUST_BE_NAMED));
    auto named = request.find("edit");
    if (named == request.end() || !named->is_string()) return std::unexpected(std::string(EDIT_MUST_BE_NAMED));
    // The name must be copied before the erase, which destroys the text that `named` points to.
    const std::string name = named->get<std::string>();
    // What remains are the parameters; left in place, "edit" would be looked up among the record's
    // fields.
    request.erase(named);
    auto index = match_name(EDIT_NAMES, name);
    if (!index) return std::unexpected("no edit " + ticked(name));
    Reader reader;
    Edit edit;
    if (!EDIT_READERS[*index](request, reader, edit)) {
        const std::string path = reader.failed_at.print();
        std::string message = reader.message.value_or("the parameters could not be read");
        // A failure that belongs to the request as a whole, such as a missing field of the edit
        // itself, has an empty path and goes out without a prefix.
        if (path == ".") return std::unexpected(std::move(message));
        return std::unexpected(path + ": " + message);
    }
    return edit;
}

}  // namespace quintavel::ops
