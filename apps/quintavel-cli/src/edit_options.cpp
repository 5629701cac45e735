/*
 * Turns the text options of an edit sub-command into a typed edit, in two stages. The first finds
 * the sub-command's row, reads each value by the kind its option declares and gathers the results
 * in one JSON object; the second hands that object to the JSON reader of the edits. The value
 * readers are built from small splitting and number helpers and give nothing on bad input, so that
 * the one place that knows the flag can word the error. The first failure ends the work.
 */
#include "edit_options.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "quintavel/ops/edit_json.hpp"

namespace quintavel::cli {

namespace {

using json = nlohmann::json;
using K = OptionValueKind;

std::string ticked(std::string_view text) {
    std::string s = "`";
    s += text;
    s += '`';
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Keeps empty parts and always gives at least one: "a,,b" gives "a", "" and "b", and an empty text
// gives one empty part. Callers can thus count parts exactly, and a trailing comma shows up as an
// empty part instead of vanishing. The parts are views into `text`, which has to outlive them.
std::vector<std::string_view> split_all(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

// An optional "+" and decimal digits only, at most 4294967295.
std::optional<std::uint32_t> parse_whole(std::string_view s) {
    // Only one sign is dropped, so "+5" reads as 5, while "++5" fails at the second sign and "+"
    // alone fails as empty.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit. The value before a step is then at most 4294967295, and ten
        // times that plus 9 fits easily in 64 bits, so a digit string of any length is refused
        // without wrapping round.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A decimal number as JSON: infinite and not-a-number become null.
json decimal_json(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

std::optional<json> parse_pair(std::string_view piece) {
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    auto u = parse_decimal(trimmed(piece.substr(0, comma)));
    auto v = parse_decimal(trimmed(piece.substr(comma + 1)));
    if (!u || !v) return std::nullopt;
    return json::array({decimal_json(*u), decimal_json(*v)});
}

// Reads X,Y,W,H with an optional outline after the first "@". "0,0,90,90@0,0;90,0;45,90" gives the
// area with outline "free" and the three points [0,0], [90,0] and [45,90].
std::optional<json> parse_shaped_area(std::string_view value) {
    const std::size_t at = value.find('@');
    auto area = parse_pixel_area(value.substr(0, at));
    if (!area) return std::nullopt;
    if (at == std::string_view::npos) return area;
    const std::string_view outline = trimmed(value.substr(at + 1));
    if (outline == "ellipse") {
        (*area)["outline"] = "ellipse";
    } else if (outline != "rect") {
        json points = json::array();
        for (std::string_view piece : split_all(outline, ';')) {
            auto pair = parse_pair(piece);
            if (!pair) return std::nullopt;
            points.push_back(std::move(*pair));
        }
        (*area)["outline"] = "free";
        (*area)["points"] = std::move(points);
    }
    return area;
}

// Unlike parse_pixel_area, takes decimal numbers, so "0.5,1,20,30" reads. The text after "@" is
// stored as it stands, untrimmed and unchecked here; without "@" the member is still present, as
// an empty string.
std::optional<json> parse_page_area(std::string_view value) {
    const std::size_t at = value.find('@');
    const std::vector<std::string_view> parts = split_all(value.substr(0, at), ',');
    if (parts.size() != 4) return std::nullopt;
    json area = json::object();
    constexpr const char* KEYS[] = {"x", "y", "w", "h"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto number = parse_decimal(trimmed(parts[i]));
        if (!number) return std::nullopt;
        area[KEYS[i]] = decimal_json(*number);
    }
    area["pages"] = at == std::string_view::npos ? std::string() : std::string(value.substr(at + 1));
    return area;
}

// Splits at the first x of either case, so "1080x1350" gives w 1080 and h 1350. A second x lands
// in the height and fails there, since parse_whole takes digits only.
std::optional<json> parse_size(std::string_view value) {
    const std::size_t x = value.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto w = parse_whole(trimmed(value.substr(0, x)));
    auto h = parse_whole(trimmed(value.substr(x + 1)));
    if (!w || !h) return std::nullopt;
    return json{{"w", *w}, {"h", *h}};
}

// Reads each comma-separated part with `read_part`; nothing when one part does not read.
template <class ReadPart>
std::optional<json> parse_list(std::string_view value, ReadPart read_part) {
    json items = json::array();
    for (std::string_view part : split_all(value, ',')) {
        auto item = read_part(trimmed(part));
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

std::optional<double> parse_time(std::string_view text) {
    const std::vector<std::string_view> parts = split_all(text, ':');
    if (parts.size() > 3) return std::nullopt;
    // Each further part makes the earlier ones sixty times larger: "0:01:30.5" runs through 0 and
    // 1 to 90.5. Parts are not held below 60, so "1:90" gives 150.
    double seconds = 0;
    for (std::string_view part : parts) {
        auto number = parse_decimal(trimmed(part));
        if (!number || !std::isfinite(*number)) return std::nullopt;
        seconds = seconds * 60 + *number;
    }
    // Finite parts can still overflow when multiplied by 60, so the sum needs a test of its own.
    if (!std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

std::optional<json> parse_section(std::string_view text) {
    // Each side is a full time, so "1:05-1:07" gives from 65 and to 67.
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    auto from = parse_time(text.substr(0, dash));
    auto to = parse_time(text.substr(dash + 1));
    if (!from || !to) return std::nullopt;
    return json{{"from", *from}, {"to", *to}};
}

std::optional<json> parse_pixel_area(std::string_view text) {
    const std::vector<std::string_view> parts = split_all(text, ',');
    if (parts.size() != 4) return std::nullopt;
    json area = json::object();
    constexpr const char* KEYS[] = {"x", "y", "w", "h"};
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = parse_whole(trimmed(parts[i]));
        if (!n) return std::nullopt;
        area[KEYS[i]] = *n;
    }
    return area;
}

std::string_view option_kind_description(OptionValueKind kind) {
    switch (kind) {
        case K::TimeValue: return "a time such as 90 or 1:30";
        case K::NumberValue: return "a number";
        case K::WholeValue: return "a whole number";
        case K::TimeList: return "times separated by commas";
        case K::PixelArea: return "an area X,Y,W,H in pixels";
        case K::TimedAreaList: return "an area X,Y,W,H or X,Y,W,H@FROM-TO";
        case K::SectionList: return "sections such as 3.2-3.9,1:05-1:07";
        case K::SizeValue: return "a size such as 1080x1350";
        case K::ShapedAreaList: return "an area X,Y,W,H, X,Y,W,H@ellipse or X,Y,W,H@U,V;U,V;U,V";
        case K::PageAreaList: return "an area X,Y,W,H or X,Y,W,H@PAGES";
        case K::NameValue: return "NAME=VALUE";
        // read_option_value accepts any value for these four kinds, so no message ever needs their
        // description.
        case K::SetsTrue:
        case K::SetsFalse:
        case K::TextValue:
        case K::NameList: break;
    }
    return {};
}

std::optional<json> read_option_value(OptionValueKind kind, std::string_view value) {
    switch (kind) {
        case K::SetsTrue: return json(true);
        case K::SetsFalse: return json(false);
        case K::TextValue:
        // One use of the flag is one name: commas are not split, and "a,b" stays a single item.
        // The list itself is built in edit_options_request.
        case K::NameList: return json(std::string(value));
        case K::NumberValue: {
            auto number = parse_decimal(value);
            if (!number) return std::nullopt;
            return decimal_json(*number);
        }
        case K::WholeValue: {
            auto n = parse_whole(value);
            if (!n) return std::nullopt;
            return json(*n);
        }
        case K::TimeValue: {
            auto seconds = parse_time(value);
            if (!seconds) return std::nullopt;
            return json(*seconds);
        }
        case K::TimeList:
            return parse_list(value, [](std::string_view part) -> std::optional<json> {
                auto seconds = parse_time(part);
                if (!seconds) return std::nullopt;
                return json(*seconds);
            });
        case K::PixelArea: return parse_pixel_area(value);
        case K::SizeValue: return parse_size(value);
        // Gives the whole array at once, so "3.2-3.9,1:05-1:07" becomes two objects, 3.2 to 3.9
        // and 65 to 67.
        case K::SectionList: return parse_list(value, [](std::string_view part) { return parse_section(part); });
        case K::TimedAreaList: {
            const std::size_t at = value.find('@');
            // Without "@" the position is npos and substr passes the whole value. With it,
            // "0,0,100,50@3-5" gives the four numbers plus from 3 and to 5 in the same object.
            auto area = parse_pixel_area(value.substr(0, at));
            if (!area) return std::nullopt;
            if (at != std::string_view::npos) {
                auto section = parse_section(value.substr(at + 1));
                if (!section) return std::nullopt;
                (*area)["from"] = (*section)["from"];
                (*area)["to"] = (*section)["to"];
            }
            return area;
        }
        case K::ShapedAreaList: return parse_shaped_area(value);
        case K::PageAreaList: return parse_page_area(value);
        case K::NameValue: {
            // The first "=" splits, so the value may contain more of them: "title=a=b" gives the
            // name "title" and the value "a=b".
            const std::size_t eq = value.find('=');
            if (eq == std::string_view::npos) return std::nullopt;
            return json{{"name", std::string(value.substr(0, eq))}, {"value", std::string(value.substr(eq + 1))}};
        }
    }
    return std::nullopt;
}

std::expected<json, std::string> edit_options_request(std::string_view group, std::string_view word,
                                                      std::span<const EditOptionArg> options) {
    auto row = edit_subcommand_or_error(group, word);
    if (!row) return std::unexpected(std::move(row.error()));
    json request = json::object();
    request["edit"] = std::string((*row)->edit);
    for (const EditOptionArg& given : options) {
        // Looked up in this sub-command's row only, so a flag that belongs to another edit is
        // refused here.
        const EditOption* option = find_edit_option(**row, given.flag);
        if (option == nullptr) {
            return std::unexpected(ticked(given.flag) + " does not apply to " + ticked(std::string(group) + " " +
                                                                                        std::string(word)));
        }
        // A flag without a value is read as empty text: the switches ignore it, while a whole
        // number refuses it with the "takes" message.
        const std::string value = given.value.value_or("");
        auto read = read_option_value(option->kind, value);
        if (!read) {
            return std::unexpected(ticked(given.flag) + " takes " + std::string(option_kind_description(option->kind)) +
                                   ", not " + ticked(value));
        }
        const std::string key(option->key);
        switch (option->kind) {
            case K::TimedAreaList:
            case K::ShapedAreaList:
            case K::PageAreaList:
            case K::NameList: {
                // Indexing creates the key as null on first use, and the test then makes it an
                // array. Later uses find the array and append, which keeps the items in
                // command-line order.
                json& list = request[key];
                if (!list.is_array()) list = json::array();
                list.push_back(std::move(*read));
                break;
            }
            case K::NameValue: {
                json& map = request[key];
                if (!map.is_object()) map = json::object();
                // A name given twice keeps its last value; different names under one flag gather
                // in the same object.
                map[(*read)["name"].get<std::string>()] = std::move((*read)["value"]);
                break;
            }
            // Replaces what an earlier use stored. TimeList and SectionList come through here as
            // well: their value is already a full array, so a second use takes the place of the
            // first and does not extend it.
            default: request[key] = std::move(*read); break;
        }
    }
    return request;
}

std::expected<ops::Edit, std::string> edit_options_to_params(std::string_view group, std::string_view word,
                                                             std::span<const EditOptionArg> options) {
    auto request = edit_options_request(group, word, options);
    if (!request) return std::unexpected(std::move(request.error()));
    // The request is not needed afterwards, so it is moved into the reader. Checks that go beyond
    // the form of a single value are left to that reader, and its message gets the sub-command's
    // name in front.
    auto edit = ops::edit_from_json(std::move(*request));
    if (!edit) return std::unexpected(ticked(std::string(group) + " " + std::string(word)) + ": " + edit.error());
    return std::move(*edit);
}

}  // namespace quintavel::cli
