/*
 * Turns the settings record into TOML text and back, and keeps it in a file. Loading reads the
 * bytes, checks that they are UTF-8, parses them over a record of defaults, migrates old formats
 * and then validates, so callers receive either a complete valid record or one error. Saving runs
 * the other way: validate, convert to text, write to a private temporary beside the target and
 * rename it into place. The enumeration text tables serve both directions, and the same validation
 * guards both ends. The only changing state shared between calls is an atomic counter that keeps
 * temporary names apart.
 */
#include "quintavel/desktop/settings.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <toml++/toml.h>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Enumeration texts

namespace {

// The enumerator's number is the index into the table, so each table must list its texts in the
// order of the enumerators, starting at 0. A value outside the table gives an empty view instead
// of reading past the end; a negative one becomes a huge index and takes the same way out.
template <class E, std::size_t N>
std::string_view text_of(const std::array<std::string_view, N>& texts, E value) {
    auto index = static_cast<std::size_t>(value);
    return index < N ? texts[index] : std::string_view{};
}

// The reverse of text_of: the position of the matching text is cast back to the enumerator. The
// comparison is exact, so case and surrounding spaces count, and a text that is not in the table
// gives nullopt, which read_enum reports as an unknown variant.
template <class E, std::size_t N>
std::optional<E> value_of(const std::array<std::string_view, N>& texts, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (texts[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace

// These wrappers tie each enumeration to its table. The views point into the tables, so nothing is
// allocated here.
std::string_view language_choice_text(LanguageChoice value) { return text_of(LANGUAGE_CHOICE_TEXTS, value); }
std::string_view trigger_mode_text(TriggerMode value) { return text_of(TRIGGER_MODE_TEXTS, value); }
std::string_view screen_edge_text(ScreenEdge value) { return text_of(SCREEN_EDGE_TEXTS, value); }
std::string_view modifier_key_text(ModifierKey value) { return text_of(MODIFIER_KEY_TEXTS, value); }
std::string_view output_location_text(OutputLocation value) { return text_of(OUTPUT_LOCATION_TEXTS, value); }
std::string_view theme_text(Theme value) { return text_of(THEME_TEXTS, value); }
std::string_view overlay_style_text(OverlayStyle value) { return text_of(OVERLAY_STYLE_TEXTS, value); }

std::optional<LanguageChoice> parse_language_choice(std::string_view text) {
    return value_of<LanguageChoice>(LANGUAGE_CHOICE_TEXTS, text);
}
std::optional<TriggerMode> parse_trigger_mode(std::string_view text) {
    return value_of<TriggerMode>(TRIGGER_MODE_TEXTS, text);
}
std::optional<ScreenEdge> parse_screen_edge(std::string_view text) {
    return value_of<ScreenEdge>(SCREEN_EDGE_TEXTS, text);
}
std::optional<ModifierKey> parse_modifier_key(std::string_view text) {
    return value_of<ModifierKey>(MODIFIER_KEY_TEXTS, text);
}
std::optional<OutputLocation> parse_output_location(std::string_view text) {
    return value_of<OutputLocation>(OUTPUT_LOCATION_TEXTS, text);
}
std::optional<Theme> parse_theme(std::string_view text) { return value_of<Theme>(THEME_TEXTS, text); }
std::optional<OverlayStyle> parse_overlay_style(std::string_view text) {
    // "card" is accepted as another spelling of Solid and is tested before the table. Writing goes
    // through overlay_style_text, which takes the text from the table, so a file that said "card"
    // gets the table's text for Solid on the next save.
    if (text == "card") return OverlayStyle::Solid;
    return value_of<OverlayStyle>(OVERLAY_STYLE_TEXTS, text);
}

// ---------------------------------------------------------------------------------------------
// Defaults and validation

Trigger default_trigger() { return Trigger{}; }

Appearance default_appearance() { return Appearance{}; }

// Also the starting point of parse_settings: a key that is absent from the file keeps the value it
// gets here.
Settings default_settings() {
    Settings settings;
    settings.trigger = default_trigger();
    settings.appearance = default_appearance();
    return settings;
}

namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Accepts the word "system" or exactly seven characters such as "#FFB400": the mark and six
// hexadecimal digits in either case. The size is tested first, so accent[0] is never read from an
// empty text.
bool is_valid_accent(std::string_view accent) {
    if (accent == "system") return true;
    if (accent.size() != 7 || accent[0] != '#') return false;
    return std::all_of(accent.begin() + 1, accent.end(), is_hex_digit);
}

}  // namespace

// Checks the rules that span fields or limit a range, which the reader does not test. The first
// broken rule decides the message. Both load_settings and save_steps call it, so a rule added here
// also makes existing files that break it fail to load.
platform::CoreResult<void> validate_settings(const Settings& settings) {
    const Modifiers& keys = settings.modifiers;
    // Three comparisons cover every pair of the three keys, so two rings can never answer to the
    // same modifier.
    if (keys.convert == keys.tools || keys.convert == keys.actions || keys.tools == keys.actions) {
        return std::unexpected(platform::CoreError::invalid_settings("each ring needs a different modifier key"));
    }
    if (!is_valid_accent(settings.appearance.accent)) {
        return std::unexpected(platform::CoreError::invalid_settings("accent must be `system` or look like #RRGGBB"));
    }
    // Written so that not-a-number fails as well.
    const float scale = settings.appearance.wheel_scale;
    // Both limits are allowed and are exact in binary, so 0.75 and 1.5 read from a file pass
    // without rounding trouble. The negated form matters: comparisons with not-a-number are false,
    // so testing for "below or above" would let it through.
    if (!(scale >= 0.75F && scale <= 1.5F)) {
        return std::unexpected(platform::CoreError::invalid_settings("wheel size must be between 75% and 150%"));
    }
    // A folder that is set while another location is chosen is fine and is kept; only the Folder
    // location cannot do without one.
    if (settings.output.location == OutputLocation::Folder && !settings.output.folder) {
        return std::unexpected(platform::CoreError::invalid_settings("choose an output folder"));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// The text of a double as it reads in messages: shortest round-trip digits, no exponent, and a
// decimal point on whole numbers ("1.0").
std::string float_text(double value) {
    // These two are handled first because they have no digits to which a decimal point could be
    // added.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Without an exponent the largest doubles need 309 digits and the smallest well over 300
    // places after the point, so a small buffer would make to_chars fail.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc{}) return "NaN";
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    // The bytes are taken as unsigned so that those of multi-byte UTF-8 characters, 0x80 and up,
    // do not turn negative and pass for control characters. They are copied unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char code[16];
                    std::snprintf(code, sizeof code, "\\u{%x}", static_cast<unsigned>(c));
                    out += code;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// How a value that stands in the file is named in "invalid type" messages.
std::string found_text(const toml::node& node) {
    // The type is tested before each as_ call, so the pointers that are followed here are never
    // null.
    switch (node.type()) {
        case toml::node_type::string: return "string " + debug_quoted(node.as_string()->get());
        case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
        case toml::node_type::floating_point:
            return "floating point `" + float_text(node.as_floating_point()->get()) + "`";
        case toml::node_type::boolean: return std::string("boolean `") + (node.as_boolean()->get() ? "true" : "false") + "`";
        case toml::node_type::array: return "sequence";
        default: return "map";  // tables and dates and times
    }
}

// The short type names for read_enum's "expected table, found ..." message. They differ from those
// of found_text, for instance "float" against "floating point", so the two functions cannot stand
// in for each other.
std::string_view kind_name(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "string";
        case toml::node_type::integer: return "integer";
        case toml::node_type::floating_point: return "float";
        case toml::node_type::boolean: return "boolean";
        case toml::node_type::array: return "array";
        case toml::node_type::table: return "table";
        default: return "datetime";
    }
}

// For lists that do not match a table. Two texts read "`a` or `b`"; any other count reads "one of
// `a`, `b`, `c`".
std::string expected_list(std::initializer_list<std::string_view> texts) {
    auto tick = [](std::string_view t) { return "`" + std::string(t) + "`"; };
    if (texts.size() == 2) return tick(*texts.begin()) + " or " + tick(*(texts.begin() + 1));
    std::string out = "one of ";
    bool first = true;
    for (auto t : texts) {
        if (!first) out += ", ";
        out += tick(t);
        first = false;
    }
    return out;
}

// The same wording built from a text table, so the message follows the table when an enumerator is
// added. N is known at compile time and picks between the "or" form and the "one of" form.
template <std::size_t N>
std::string expected_list(const std::array<std::string_view, N>& texts) {
    std::string out = N == 2 ? std::string() : std::string("one of ");
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) out += N == 2 ? " or " : ", ";
        out += "`" + std::string(texts[i]) + "`";
    }
    return out;
}

// Columns count code points, not bytes. Measuring the line in bytes would put too many marks under
// a line with accented letters.
std::size_t utf8_length(std::string_view text) { return platform::code_point_count(text); }

// The reader's message: the position, the line of the file with a mark under the place, and
// the description of the problem.
std::string parse_error_text(std::string_view text, std::size_t line, std::size_t column, std::size_t length,
                             std::string_view message) {
    // Lines and columns count from 1; a position of 0 means none is known and is moved to the
    // start, which also keeps the subtraction of 1 below from wrapping around.
    if (line == 0) line = 1;
    if (column == 0) column = 1;
    std::string_view content;
    {
        // Steps over line - 1 line feeds to reach the wanted line. When the text has fewer lines,
        // start becomes size + 1, which ends the loop and leaves content empty. A start equal to
        // size is still valid: it is the empty line after a final line feed.
        std::size_t start = 0;
        for (std::size_t n = 1; n < line && start <= text.size(); ++n) {
            auto nl = text.find('\n', start);
            start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        }
        if (start <= text.size()) {
            auto nl = text.find('\n', start);
            content = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            // In files with CRLF line ends the carriage return would otherwise end up in the
            // quoted line and count as a character.
            if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
        }
    }
    const std::string line_number = std::to_string(line);
    const std::string margin(line_number.size() + 1, ' ');
    // The number of characters from the column to the end of the line, or 0 when the column lies
    // past it. With 10 characters and column 8, rest is 3, so a longer length is cut to 3 marks;
    // at least one mark is always drawn.
    const std::size_t rest = utf8_length(content) >= column - 1 ? utf8_length(content) - (column - 1) : 0;
    length = std::max<std::size_t>(1, std::min(length, rest));

    std::string out = "TOML parse error at line " + line_number + ", column " + std::to_string(column) + "\n";
    out += margin + "|\n";
    out += line_number + " | " + std::string(content) + "\n";
    // The quoted line has one space after its bar, so column spaces after this bar, not column -
    // 1, put the first mark under the right character.
    out += margin + "|" + std::string(column, ' ') + std::string(length, '^') + "\n";
    out += message;
    out += "\n";
    return out;
}

// Turns the reader's own description of a syntax error into the system's words where they
// differ: a key or table defined twice reads "duplicate key `NAME`".
std::string syntax_message(std::string_view description) {
    // This depends on the wording of the toml++ description. If a library update changes that
    // phrase, the description passes through unchanged and only the friendlier text is lost.
    if (description.find("cannot redefine existing") != std::string_view::npos) {
        auto open = description.find('\'');
        // The name is taken from between the first two single quotes. When there is no opening
        // quote, npos is carried over into close, so the test below covers both a missing opening
        // and a missing closing quote.
        auto close = open == std::string_view::npos ? open : description.find('\'', open + 1);
        if (close != std::string_view::npos) {
            return "duplicate key `" + std::string(description.substr(open + 1, close - open - 1)) + "`";
        }
        return "duplicate key";
    }
    return std::string(description);
}

// Converts the document into a record, key by key in the order of the file; the first failure
// is kept in `error` and ends the walk.
class SettingsReader {
public:
    // Only a view is kept, so the text must outlive the reader. It is needed for quoting the
    // faulty line in messages.
    explicit SettingsReader(std::string_view text) : text_(text) {}

    // Set by fail and empty until then. Every read function that returns false has gone through
    // fail, which is why parse_settings may dereference it after a failed read_root.
    std::optional<std::string> error;

    // Values go straight into the record as they are read, so after a failure it is partly filled
    // and must be thrown away. Unknown keys match no branch, leave ok true and are skipped; they
    // are therefore also absent from the text written by the next save.
    bool read_root(const toml::table& root, Settings& out) {
        // The defaults may carry a newer version number. Without this line an old file that has no
        // version key would keep that number and escape migrate_settings.
        out.version = 1;  // a file without a version is of the first format
        for (auto [key, node] : in_file_order(root)) {
            bool ok = true;
            if (key == "version") ok = read_version(*node, out.version);
            else if (key == "language") ok = read_enum(*node, out.language, parse_language_choice, expected_list(LANGUAGE_CHOICE_TEXTS));
            else if (key == "launch_at_login") ok = read_bool(*node, out.launch_at_login);
            else if (key == "trigger") ok = read_table(*node, "Trigger", [&](auto& t) { return read_trigger(t, out.trigger); });
            else if (key == "modifiers") ok = read_table(*node, "Modifiers", [&](auto& t) { return read_modifiers(t, out.modifiers); });
            else if (key == "output") ok = read_table(*node, "Output", [&](auto& t) { return read_output(t, out.output); });
            else if (key == "appearance") ok = read_table(*node, "Appearance", [&](auto& t) { return read_appearance(t, out.appearance); });
            else if (key == "check_updates") ok = read_bool(*node, out.check_updates);
            else if (key == "auto_install_updates") ok = read_bool(*node, out.auto_install_updates);
            if (!ok) return false;
        }
        return true;
    }

private:
    std::string_view text_;

    using Entry = std::pair<std::string_view, const toml::node*>;

    // A toml++ table iterates in the order of its sorted keys, not as written. Sorting by source
    // position makes the first failure reported the one nearest the top of the file. The entries
    // hold views and pointers into the table, so they are valid only while it lives.
    static std::vector<Entry> in_file_order(const toml::table& table) {
        std::vector<std::pair<toml::source_position, Entry>> entries;
        for (auto&& [key, node] : table) entries.push_back({key.source().begin, {key.str(), &node}});
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            if (a.first.line != b.first.line) return a.first.line < b.first.line;
            return a.first.column < b.first.column;
        });
        std::vector<Entry> out;
        out.reserve(entries.size());
        for (auto& e : entries) out.push_back(e.second);
        return out;
    }

    bool fail(const toml::node& at, std::string message) {
        // The end column is exclusive: a value from column 19 to column 23 gets 4 marks. A region
        // without a usable extent keeps a single mark.
        const auto& where = at.source();
        std::size_t length = 1;
        if (where.end.line == where.begin.line && where.end.column > where.begin.column) {
            length = where.end.column - where.begin.column;
        } else if (where.end.line > where.begin.line) {
            // parse_error_text quotes only the first line of the value and cuts this huge length
            // to what is left of that line.
            length = std::numeric_limits<std::size_t>::max();  // to the end of the line
        }
        // Always returning false lets callers write "return fail(...)" and stop in one step.
        error = parse_error_text(text_, where.begin.line, where.begin.column, length, message);
        return false;
    }

    // For a value of the wrong TOML type, for example "invalid type: integer `5`, expected a
    // boolean".
    bool invalid_type(const toml::node& node, std::string_view what) {
        return fail(node, "invalid type: " + found_text(node) + ", expected " + std::string(what));
    }

    bool read_bool(const toml::node& node, bool& out) {
        if (auto v = node.as_boolean()) {
            out = v->get();
            return true;
        }
        return invalid_type(node, "a boolean");
    }

    bool read_string(const toml::node& node, std::string& out) {
        if (auto v = node.as_string()) {
            out = v->get();
            return true;
        }
        return invalid_type(node, "a string");
    }

    // The string becomes the path as it stands: no expansion and no check that the folder exists.
    // An empty string still makes the optional hold a value.
    bool read_path(const toml::node& node, std::optional<fs::path>& out) {
        if (auto v = node.as_string()) {
            out = fs::path(v->get());
            return true;
        }
        return invalid_type(node, "path string");
    }

    bool read_version(const toml::node& node, std::uint32_t& out) {
        if (auto v = node.as_integer()) {
            const std::int64_t n = v->get();
            // TOML integers are signed 64-bit, so the range is tested before the cast. Otherwise
            // 4294967296 would wrap to 0 and pass for an old format.
            if (n < 0 || n > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
                return fail(node, "invalid value: " + found_text(node) + ", expected u32");
            }
            out = static_cast<std::uint32_t>(n);
            return true;
        }
        return invalid_type(node, "u32");
    }

    // Whole numbers are accepted too, so "wheel_scale = 1" works like 1.0. Only the type is judged
    // here; the range, and not-a-number, are left to validate_settings.
    bool read_scale(const toml::node& node, float& out) {
        if (auto v = node.as_floating_point()) {
            out = static_cast<float>(v->get());
            return true;
        }
        if (auto v = node.as_integer()) {
            out = static_cast<float>(v->get());
            return true;
        }
        return invalid_type(node, "f32");
    }

    // An enumerated value: its text as a string, or (a form nothing writes) a table whose one
    // key is the text and whose value is empty.
    template <class E, class Parse>
    bool read_enum(const toml::node& node, E& out, Parse parse, const std::string& expected) {
        const toml::node* at = &node;
        std::string text;
        if (auto s = node.as_string()) {
            text = s->get();
        } else if (auto t = node.as_table()) {
            // The table form must have exactly one key, because that key is the value. These
            // checks come before begin() is dereferenced, which would be invalid on an empty
            // table.
            if (t->empty()) return fail(node, "wanted exactly 1 element, found 0 elements");
            if (t->size() > 1) return fail(node, "wanted exactly 1 element, more than 1 element");
            const auto entry = *t->begin();
            const toml::key& key = entry.first;
            const toml::node& value = entry.second;
            // A non-empty table or array gets its own message with the mark on the inner value; an
            // empty one of either kind is accepted.
            if (auto inner = value.as_table(); inner && !inner->empty()) return fail(value, "expected empty table");
            if (auto inner = value.as_array(); inner && !inner->empty()) return fail(value, "expected empty array");
            if (!value.is_table() && !value.is_array()) {
                return fail(value, "expected table, found " + std::string(kind_name(value)));
            }
            text = key.str();
        } else {
            return fail(node, "wanted string or table");
        }
        // Both forms meet here. The caller's parse function decides what is known, and out is left
        // untouched when the text is not.
        if (auto value = parse(text)) {
            out = *value;
            return true;
        }
        return fail(*at, "unknown variant `" + text + "`, expected " + expected);
    }

    // Checks that the value is a table before handing it to body. The name appears only in the
    // message, as in "expected struct Trigger".
    template <class Body>
    bool read_table(const toml::node& node, std::string_view name, Body body) {
        if (auto t = node.as_table()) return body(*t);
        return invalid_type(node, "struct " + std::string(name));
    }

    bool read_trigger(const toml::table& table, Trigger& out) {
        for (auto [key, node] : in_file_order(table)) {
            bool ok = true;
            if (key == "mode") ok = read_enum(*node, out.mode, parse_trigger_mode, expected_list(TRIGGER_MODE_TEXTS));
            else if (key == "edge") ok = read_enum(*node, out.edge, parse_screen_edge, expected_list(SCREEN_EDGE_TEXTS));
            else if (key == "hotkey") ok = read_string(*node, out.hotkey);
            else if (key == "pin_to_pointer") ok = read_bool(*node, out.pin_to_pointer);
            if (!ok) return false;
        }
        return true;
    }

    // Whether the three keys differ is not tested here, since a file may set only some of them;
    // validate_settings compares them once defaults and file values are joined.
    bool read_modifiers(const toml::table& table, Modifiers& out) {
        const std::string expected = expected_list(MODIFIER_KEY_TEXTS);
        for (auto [key, node] : in_file_order(table)) {
            bool ok = true;
            if (key == "convert") ok = read_enum(*node, out.convert, parse_modifier_key, expected);
            else if (key == "tools") ok = read_enum(*node, out.tools, parse_modifier_key, expected);
            else if (key == "actions") ok = read_enum(*node, out.actions, parse_modifier_key, expected);
            if (!ok) return false;
        }
        return true;
    }

    bool read_output(const toml::table& table, Output& out) {
        for (auto [key, node] : in_file_order(table)) {
            bool ok = true;
            if (key == "location") ok = read_enum(*node, out.location, parse_output_location, expected_list(OUTPUT_LOCATION_TEXTS));
            else if (key == "folder") ok = read_path(*node, out.folder);
            if (!ok) return false;
        }
        return true;
    }

    // The list for overlay_style is spelled out by hand because parse_overlay_style takes "card"
    // in addition to the table. A new style must be added to that list as well, or the message
    // will not mention it.
    bool read_appearance(const toml::table& table, Appearance& out) {
        for (auto [key, node] : in_file_order(table)) {
            bool ok = true;
            if (key == "theme") ok = read_enum(*node, out.theme, parse_theme, expected_list(THEME_TEXTS));
            else if (key == "overlay_style") ok = read_enum(*node, out.overlay_style, parse_overlay_style, expected_list({"floating", "card", "solid"}));
            else if (key == "accent") ok = read_string(*node, out.accent);
            else if (key == "wheel_scale") ok = read_scale(*node, out.wheel_scale);
            else if (key == "reduce_motion") ok = read_bool(*node, out.reduce_motion);
            if (!ok) return false;
        }
        return true;
    }
};

}  // namespace

// The result has defaults filled in but is neither migrated nor validated; load_settings does both
// afterwards. The error text holds several lines, which settings_problem_text can shorten.
std::expected<Settings, std::string> parse_settings(std::string_view text) {
    toml::table document;
    try {
        document = toml::parse(text);
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        return std::unexpected(parse_error_text(text, where.line, where.column, 1, syntax_message(e.description())));
    } catch (const std::exception& e) {
        return std::unexpected(parse_error_text(text, 1, 1, 1, e.what()));
    }
    Settings settings = default_settings();
    SettingsReader reader(text);
    if (!reader.read_root(document, settings)) return std::unexpected(std::move(*reader.error));
    return settings;
}

// Changes the record in place and has no effect on the file until something saves it. It sees
// values after defaults are filled in, so a version 1 file that never named an accent is changed
// as well if the default is "system".
void migrate_settings(Settings& settings) {
    // Anything above 1 is left alone, including versions higher than SETTINGS_VERSION. This is
    // what lets a user of a newer format pick DragStart or "system" and keep it.
    if (settings.version > 1) return;
    if (settings.trigger.mode == TriggerMode::DragStart) settings.trigger.mode = TriggerMode::Modifier;
    if (settings.appearance.accent == "system") settings.appearance.accent = "#FFB400";
    settings.version = SETTINGS_VERSION;
}

namespace {

}  // namespace

platform::CoreResult<Settings> load_settings(const fs::path& path) {
    auto data = platform::detail::whole_file(path);
    if (!data) {
        // Only a missing file counts as a first start with defaults. Other failures, such as a
        // denied permission, are reported, so that unreadable settings are not mistaken for absent
        // ones.
        if (data.error() == ENOENT) return default_settings();
        return std::unexpected(platform::CoreError::io_errno(data.error()));
    }
    if (!platform::is_valid_utf8(*data)) return std::unexpected(platform::CoreError::io("stream did not contain valid UTF-8"));
    auto parsed = parse_settings(*data);
    if (!parsed) return std::unexpected(platform::CoreError::parse_settings(std::move(parsed.error())));
    Settings settings = std::move(*parsed);
    // Migration comes before validation, so the rules are applied to the values that will be used
    // and not to the old ones.
    migrate_settings(settings);
    if (auto valid = validate_settings(settings); !valid) return std::unexpected(valid.error());
    return settings;
}

std::string settings_problem_text(const platform::CoreError& error) {
    if (error.kind != platform::CoreError::Kind::ParseSettings) return platform::core_error_text(error);
    // Without a line feed this is npos, and substr then keeps the whole text.
    const auto end = error.text.find('\n');
    return platform::core_error_text(platform::CoreError::parse_settings(error.text.substr(0, end)));
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A TOML string that reads back to exactly `text` (which must be valid UTF-8): a basic string
// when nothing needs escaping, a literal string for quotes and backslashes, else an escaped
// basic string.
std::string toml_string(std::string_view text) {
    bool special = false;  // a double quote or a backslash
    bool control = false;  // a line break or another control character
    bool single = false;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') special = true;
        else if (c == '\'') single = true;
        else if (is_control(c)) control = true;
    }
    // A lone single quote needs no escaping in a basic string, so "it's" takes this way out.
    if (!special && !control) return "\"" + std::string(text) + "\"";
    // Literal strings have no escapes at all, so they can hold backslashes and double quotes but
    // neither a single quote nor a control character. The text a\b becomes 'a\b', while a text
    // with both a backslash and a single quote goes on to the escaped form.
    if (!control && !single) return "'" + std::string(text) + "'";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (is_control(c)) {
                    char code[8];
                    std::snprintf(code, sizeof code, "\\u%04X", static_cast<unsigned>(c));
                    out += code;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// The fewest decimal digits that read back to the same 32-bit float, without exponent, with
// ".0" on whole numbers.
std::string toml_float(float value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[128];
    // The float overload is what keeps this short: 1.1F gives "1.1", whereas widened to double it
    // would print many more digits. read_scale narrows the value again and gets the same float.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text = ec == std::errc{} ? std::string(buffer, end) : std::string("0");
    // Without a decimal point TOML would read the value as an integer.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

// The value is inserted as it is, so it must already be TOML; texts go through toml_string first.
void key_line(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
}

void header_line(std::string& out, std::string_view name) {
    out += "\n[";
    out += name;
    out += "]\n";
}

}  // namespace

platform::CoreResult<std::string> settings_to_toml(const Settings& settings) {
    const auto& s = settings;
    // toml_string relies on valid UTF-8, and load_settings refuses a file that is not. Checking
    // first means such a record is never turned into a file that cannot be read back. Paths need
    // the same test because a file name may hold arbitrary bytes.
    if (!platform::is_valid_utf8(s.trigger.hotkey) || !platform::is_valid_utf8(s.appearance.accent)) {
        return std::unexpected(platform::CoreError::serialize_settings("string contains invalid UTF-8 characters"));
    }
    if (s.output.folder && !platform::is_valid_utf8(s.output.folder->native())) {
        return std::unexpected(platform::CoreError::serialize_settings("path contains invalid UTF-8 characters"));
    }
    auto text = [](std::string_view t) { return toml_string(t); };

    std::string out;
    // The plain keys must come before the first header: in TOML a key after "[trigger]" belongs to
    // that table, and read_root would no longer find it.
    key_line(out, "version", std::to_string(s.version));
    key_line(out, "language", text(language_choice_text(s.language)));
    key_line(out, "launch_at_login", bool_text(s.launch_at_login));
    key_line(out, "check_updates", bool_text(s.check_updates));
    key_line(out, "auto_install_updates", bool_text(s.auto_install_updates));

    header_line(out, "trigger");
    key_line(out, "mode", text(trigger_mode_text(s.trigger.mode)));
    key_line(out, "edge", text(screen_edge_text(s.trigger.edge)));
    key_line(out, "hotkey", text(s.trigger.hotkey));
    key_line(out, "pin_to_pointer", bool_text(s.trigger.pin_to_pointer));

    header_line(out, "modifiers");
    key_line(out, "convert", text(modifier_key_text(s.modifiers.convert)));
    key_line(out, "tools", text(modifier_key_text(s.modifiers.tools)));
    key_line(out, "actions", text(modifier_key_text(s.modifiers.actions)));

    header_line(out, "output");
    key_line(out, "location", text(output_location_text(s.output.location)));
    // TOML has no null, so an unset folder is left out, and reading then keeps the default for it.
    if (s.output.folder) key_line(out, "folder", text(s.output.folder->native()));

    header_line(out, "appearance");
    key_line(out, "theme", text(theme_text(s.appearance.theme)));
    key_line(out, "overlay_style", text(overlay_style_text(s.appearance.overlay_style)));
    key_line(out, "accent", text(s.appearance.accent));
    key_line(out, "wheel_scale", toml_float(s.appearance.wheel_scale));
    key_line(out, "reduce_motion", bool_text(s.appearance.reduce_motion));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Saving

namespace {

// Temporary names tried before giving up; a name is only taken by a leftover of an earlier
// process that had the same process id.
constexpr int SAVE_TEMP_ATTEMPTS = 16;
// Separates saves within one process, also from different threads. Only the uniqueness of each
// number matters, so relaxed ordering is enough.
std::atomic<std::uint64_t> save_temp_counter{0};

// "-" and this process's start time, or nothing where it cannot be read: it tells a later
// process that was given the same id from this one.
const std::string& own_start_text() {
    // Worked out once on first use and then kept, so all temporaries of this process carry the
    // same ending.
    static const std::string text = [] {
        const auto start = platform::process_start_time(static_cast<long long>(::getpid()));
        return start ? "-" + std::to_string(*start) : std::string();
    }();
    return text;
}

// The process that made a temporary of ours for the file NAME (".NAME.PID-COUNTER[-START]");
// none for any other name.
std::optional<platform::TempNameOwner> save_temp_owner(std::string_view entry, std::string_view name) {
    // For the file settings.toml, the entry ".settings.toml.4021-3-98765" gives process 4021 and
    // start time 98765. The counter 3 must be there but is dropped. Without the last part the
    // owner has no start time.
    const std::string prefix = "." + std::string(name) + ".";
    if (!entry.starts_with(prefix)) return std::nullopt;
    entry.remove_prefix(prefix.size());
    // Reads one decimal number from the front of entry and removes it, so successive calls walk
    // through the name. A missing number or one too large for 64 bits gives nullopt.
    auto number = [&entry]() -> std::optional<std::uint64_t> {
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), value);
        if (error != std::errc() || end == entry.data() || entry.front() == '+') return std::nullopt;
        entry.remove_prefix(static_cast<std::size_t>(end - entry.data()));
        return value;
    };
    const auto pid = number();
    // The limit keeps the number within what a process id can hold, and 0 is refused because it
    // names no single process.
    if (!pid || *pid == 0 || *pid > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) || !entry.starts_with('-'))
        return std::nullopt;
    entry.remove_prefix(1);
    if (!number()) return std::nullopt;
    platform::TempNameOwner owner{static_cast<long long>(*pid), std::nullopt};
    if (entry.starts_with('-')) {
        entry.remove_prefix(1);
        owner.start_time = number();
        if (!owner.start_time) return std::nullopt;
    }
    // Anything left over means the name has another form, so the file is not ours and must not be
    // deleted.
    if (!entry.empty()) return std::nullopt;
    return owner;
}

// Removes the temporaries beside PATH that savers left when they were ended between writing and
// renaming; those of processes that still run stay. Errors are ignored.
void remove_dead_save_temps(const fs::path& path) {
    // A bare file name has an empty parent path, which cannot be listed as a directory, so the
    // current directory is named outright.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // The error code is tested before each step: a folder that cannot be opened or read further
    // ends the sweep quietly, and the save goes on.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto owner = save_temp_owner(it->path().filename().native(), name);
        if (owner && platform::temp_owner_gone(*owner)) ::unlink(it->path().c_str());
    }
}

// Creates a new temporary file of our own beside PATH: ".NAME.PID-COUNTER-START", exclusively and
// without following links, so two savers never share one and nothing planted is written through.
platform::CoreResult<fs::path> create_save_temp(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (int attempt = 1;; ++attempt) {
        // A new number is drawn on every round, so a name that was found taken is not tried again.
        const std::uint64_t n = save_temp_counter.fetch_add(1, std::memory_order_relaxed);
        fs::path temp = folder / ("." + path.filename().string() + "." +
                                  std::to_string(static_cast<long long>(::getpid())) + "-" + std::to_string(n) +
                                  own_start_text());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only the existence of the file is needed to claim the name, so the descriptor is closed
        // and the path handed on. From here the caller has to rename or delete the file.
        if (fd >= 0) {
            ::close(fd);
            return temp;
        }
        const int err = errno;
        // An interrupted open is tried again even when the attempts are used up; the limit applies
        // only to names that are already taken.
        if (err == EINTR) continue;
        if (err != EEXIST || attempt >= SAVE_TEMP_ATTEMPTS) return std::unexpected(platform::CoreError::io_errno(err));
    }
}

// The order keeps failures cheap: invalid settings touch nothing on disk, and the text is complete
// before a temporary exists, so a failed conversion leaves none behind.
platform::CoreResult<void> save_steps(const Settings& settings, const fs::path& path) {
    if (auto valid = validate_settings(settings); !valid) return valid;
    if (path.has_parent_path()) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (ec) return std::unexpected(platform::CoreError::io(ec));
    }
    auto text = settings_to_toml(settings);
    if (!text) return std::unexpected(std::move(text.error()));
    // The sweep runs on each save before the new temporary is made, so leftovers do not pile up
    // beside the settings file.
    remove_dead_save_temps(path);
    auto temporary = create_save_temp(path);
    if (!temporary) return std::unexpected(temporary.error());
    // The rename replaces whatever is at PATH, a link included; a failure leaves no temporary.
    auto written = platform::write_file_atomically(path, *text, *temporary);
    // The result of unlink is ignored so that the caller sees the error of the write itself.
    if (!written) ::unlink(temporary->c_str());
    return written;
}

}  // namespace

// Adds one log entry on failure and passes the result on unchanged, so the caller can still show
// the error.
platform::CoreResult<void> save_settings(const Settings& settings, const fs::path& path) {
    auto saved = save_steps(settings, path);
    if (!saved) {
        platform::log_problem("settings: cannot save " + path.string() + ": " + platform::core_error_text(saved.error()));
    }
    return saved;
}

// Saves to the platform's settings path. Failures of the save itself are logged by the overload it
// calls.
platform::CoreResult<void> save_settings(const Settings& settings) {
    auto path = platform::settings_path();
    if (!path) return std::unexpected(platform::CoreError::io("no configuration directory"));
    return save_settings(settings, *path);
}

// The stored folder is passed on only while the Folder location is chosen. With another location
// an empty optional is passed, so a folder remembered from before has no effect.
std::filesystem::path output_dir_for(const Output& output, const std::filesystem::path& input) {
    if (output.location == OutputLocation::Folder) return platform::output_dir_for(output.folder, input);
    return platform::output_dir_for(std::optional<std::filesystem::path>(), input);
}

}  // namespace quintavel::desktop
