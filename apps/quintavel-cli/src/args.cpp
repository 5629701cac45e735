/*
 * Turns the argument list into a CliArgs in two passes, reporting the first problem as a returned
 * CliError. The first pass, `walk`, goes left to right and sorts arguments into a command word,
 * options and positional arguments, with one ArgCursor shared by all readers so that an option can
 * use up the argument after it. The second, `check_cli_args`, needs the whole line: it takes the
 * edit word out of `files`, builds the edit and refuses options that do not fit the command. A run
 * that resolves to help returns between the two, so the second pass never judges it. The value
 * parsers below work on text alone and serve both passes.
 */
#include "args.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "edit_options.hpp"
#include "edits.hpp"
#include "quintavel/platform/ascii.hpp"

namespace quintavel::cli {

namespace {

std::string ticked(std::string_view text) {
    std::string s = "`";
    s += text;
    s += '`';
    return s;
}

// Compares with fixed characters, so the answer does not depend on the locale and a byte above 127
// is never a blank.
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The result is a view into the caller's text, so it must not outlive that text. Text made only of
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
    while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional "+" and at least one decimal digit, nothing else, no larger than `max`.
std::optional<std::uint64_t> parse_digits(std::string_view s, std::uint64_t max) {
    // Only one sign is dropped: "+" alone is then empty and refused, and "++5" fails at the second
    // sign.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value` can neither wrap nor pass `max`. With max
        // 4294967295 and value 429496729, a next digit 5 gives a bound of 429496729 and is
        // accepted, while 6 gives 429496728 and is refused. `max` must be at least 9, or the
        // subtraction itself could wrap.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string does_not_apply(std::string_view what, CliCommand command) {
    return ticked(what) + " does not apply to " + ticked(command_name(command));
}

std::string needs_at_least_one_file(CliCommand command) {
    return ticked(command_name(command)) + " needs at least one file";
}

// What `run`, `pdf`, `video`, `audio` and `image` need as their first positional argument.
std::string_view word_wanted(CliCommand command) {
    switch (command) {
        case CliCommand::run: return "an operation id";
        case CliCommand::pdf: return "an edit: pages, split, merge or redact";
        case CliCommand::video: return "an edit: trim, crop, speed, split, frames, join, redact, resize, mute or subtitles";
        case CliCommand::audio: return "an edit: trim, normalize, bleep, channels, visualize, fade or bitrate";
        case CliCommand::image: return "an edit: crop, adjust, frame, collage, redact, annotate or resize";
        // An empty view for the other commands; `check_cli_args` asks only for `run` and the
        // commands that take an edit word.
        default: return {};
    }
}

// Tests whether an option was given, not what it holds: `--pages=` with an empty value still
// counts.
bool any_pdf_option(const CliArgs& a) {
    return a.pages || a.remove || a.rotate || a.same_width || a.ranges || a.every;
}

constexpr std::string_view NOT_BOTH = "give the parameters as options or in `--params`, not both";

// The state of the walk that does not end up in CliArgs.
struct WalkState {
    // Needed because CliArgs::command starts as `help`, so its value alone cannot tell "nothing
    // chosen yet" from a chosen `help`.
    bool command_chosen = false;
    bool help = false;
    // `--half` and `--max-side` both write `picture_size`, the later one replacing the earlier.
    // This flag and the next remember that both were seen, so that `parse_cli_args` can refuse the
    // pair.
    bool half = false;
    bool max_side = false;
};

// Reads one general option. Gives an error for an unknown name, a missing value or a value that
// does not parse.
std::optional<CliError> read_general_option(std::string_view name, std::optional<std::string> inline_value,
                                            ArgCursor& cursor, CliArgs& args, WalkState& state) {
    // Called only in the branches that need a value, because the call may move the cursor past the
    // next argument. A switch must not call it, or it would swallow a file name.
    auto value = [&]() { return take_option_value(inline_value, cursor, name); };

    if (name == "-o" || name == "--out" || name == "--output") {
        auto v = value();
        if (!v) return v.error();
        args.out = std::move(*v);
    } else if (name == "-r" || name == "--recursive") {
        args.recursive = true;
    } else if (name == "-j" || name == "--jobs") {
        auto v = value();
        if (!v) return v.error();
        auto n = parse_whole_number(*v);
        if (!n) return usage("`--jobs` takes a number, not " + ticked(*v));
        args.jobs = *n;
    } else if (name == "--fail-fast") {
        args.fail_fast = true;
    } else if (name == "--json") {
        args.json = true;
    } else if (name == "-q" || name == "--quiet") {
        args.quiet = true;
    } else if (name == "-h" || name == "--help") {
        state.help = true;
    } else if (name == "-V" || name == "--version") {
        // Counts as the command only when none came before: `convert -V` stays a `convert`. Once
        // it has counted, later words are positional arguments and no longer commands.
        if (!state.command_chosen) {
            args.command = CliCommand::version;
            state.command_chosen = true;
        }
    } else if (name == "--to") {
        auto v = value();
        if (!v) return v.error();
        // A view into `*v`, which has to stay alive until the loop below has copied the letters.
        // `--to .PNG` stores "png".
        std::string_view ext = *v;
        while (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
        std::string to;
        to.reserve(ext.size());
        for (char c : ext) to += platform::ascii_lower(c);
        args.to = std::move(to);
    } else if (name == "--strong") {
        args.strong = true;
    } else if (name == "--target") {
        auto v = value();
        if (!v) return v.error();
        auto target = parse_target(*v);
        if (!target) return target.error();
        args.target = *target;
    } else if (name == "--max-side") {
        auto v = value();
        if (!v) return v.error();
        auto px = parse_pixel_size(name, *v);
        if (!px) return px.error();
        args.picture_size = *px;
        state.max_side = true;
    } else if (name == "--half") {
        args.picture_size = PICTURE_SIZE_HALF;
        state.half = true;
    } else if (name == "--height") {
        auto v = value();
        if (!v) return v.error();
        auto px = parse_pixel_size(name, *v);
        if (!px) return px.error();
        args.height = *px;
    } else if (name == "--pages") {
        auto v = value();
        if (!v) return v.error();
        args.pages = std::move(*v);
    } else if (name == "--remove") {
        auto v = value();
        if (!v) return v.error();
        args.remove = std::move(*v);
    } else if (name == "--rotate") {
        auto v = value();
        if (!v) return v.error();
        args.rotate = std::move(*v);
    } else if (name == "--same-width") {
        args.same_width = true;
    } else if (name == "--ranges") {
        auto v = value();
        if (!v) return v.error();
        args.ranges = std::move(*v);
    } else if (name == "--every") {
        auto v = value();
        if (!v) return v.error();
        auto n = parse_whole_number(*v);
        if (!n) return usage("`--every` takes a number of pages, not " + ticked(*v));
        args.every = *n;
    } else if (name == "--params") {
        auto v = value();
        if (!v) return v.error();
        args.params = std::move(*v);
    } else if (name == "--open-editor") {
        args.open_editor = true;
    } else {
        // `name` has already lost any "=value" part, so `--foo=1` is reported as `--foo`.
        return usage("unknown option " + ticked(name) + "; see `quintavel-cli --help`");
    }
    return std::nullopt;
}

// The row of the edit sub-command whose options come first, when there is one by now.
const EditSubcommand* current_edit_row(const CliArgs& args, const WalkState& state) {
    if (!state.command_chosen) return nullptr;
    // `metadata` has no edit word on the command line; "change" is its fixed row, and
    // `check_cli_args` sets the same word later.
    if (args.command == CliCommand::metadata) return find_edit_subcommand("metadata", "change");
    if (takes_edit_word(args.command) && !args.files.empty()) {
        // During the walk the edit word is still the first entry of `files`. Options written
        // before that word therefore find no row and are read as general options.
        return find_edit_subcommand(command_name(args.command), args.files.front());
    }
    return nullptr;
}

// The walk over the arguments, left to right.
std::optional<CliError> walk(std::span<const std::string> list, CliArgs& args, WalkState& state) {
    ArgCursor cursor{list, 0};
    bool after_double_dash = false;
    while (!cursor.done()) {
        // A reference into the caller's list, not a copy. `name` below views the same string, and
        // stays valid when the cursor moves on to fetch a value.
        const std::string& arg = cursor.take();
        if (after_double_dash) {
            // Happens even when no command has been chosen: `-- convert` leaves the command as
            // `help`, and `parse_cli_args` then reads "convert" as the help topic.
            args.files.push_back(arg);
            continue;
        }
        // A lone "-" is a positional argument. Something like "-5" is read as an option here,
        // unless the option before it has taken it as its value.
        if (arg.size() > 1 && arg.front() == '-') {
            if (arg == "--") {
                after_double_dash = true;
                continue;
            }
            std::string_view name = arg;
            std::optional<std::string> inline_value;
            if (arg.starts_with("--")) {
                // Only long options are split, and at the first "=": `--pages=a=b` gives `--pages`
                // and "a=b". A short option keeps its whole text as its name, so `-o=x` is not
                // read as `-o`.
                std::size_t eq = arg.find('=', 2);
                if (eq != std::string::npos) {
                    name = std::string_view(arg).substr(0, eq);
                    inline_value = arg.substr(eq + 1);
                }
            }
            // The sub-command's table is asked before the general options, so a name found in both
            // belongs to the edit. A name the table lacks falls through, which keeps `-o` or
            // `--json` usable after an edit word.
            if (const EditSubcommand* row = current_edit_row(args, state)) {
                if (const EditOption* option = find_edit_option(*row, name)) {
                    EditOptionArg recorded{std::string(name), std::nullopt};
                    if (takes_value(option->kind)) {
                        auto v = take_option_value(std::move(inline_value), cursor, name);
                        if (!v) return v.error();
                        recorded.value = std::move(*v);
                    }
                    args.edit_options.push_back(std::move(recorded));
                    continue;
                }
            }
            // `inline_value` is still whole here: the branch above moves it only on a path that
            // returns or continues.
            if (auto error = read_general_option(name, std::move(inline_value), cursor, args, state)) return error;
            continue;
        }
        if (!state.command_chosen) {
            auto command = parse_command_word(arg);
            if (!command) return usage("unknown command " + ticked(arg) + "; see `quintavel-cli --help`");
            args.command = *command;
            state.command_chosen = true;
            continue;
        }
        args.files.push_back(arg);
    }
    return std::nullopt;
}

// Check 3: the PDF page edits, built from the PDF options.
std::optional<CliError> check_pdf_page_edit(CliArgs& args) {
    // `merge` and `pdf merge` build the same edit. `merge` has no word, so its `word` is left
    // empty and the `is_merge` tests keep it away from the other branches. `pdf redact` does not
    // come here; the caller handles it with the table edits.
    const bool is_merge = args.command == CliCommand::merge;
    const std::string word = is_merge ? std::string() : args.word.value_or("");
    if (!is_merge && (word == "pages" || word == "organize")) {
        if (args.ranges || args.every) return usage("`--ranges` and `--every` are for `pdf split`");
        // An option that was not given and one given with empty text end up the same in the edit.
        args.edit = ops::PdfPages{args.pages.value_or(""), args.remove.value_or(""), args.rotate.value_or(""),
                                  args.same_width};
    } else if (!is_merge && word == "split") {
        if (args.pages || args.remove || args.rotate || args.same_width) {
            return usage("`pdf split` takes `--ranges` or `--every`");
        }
        args.edit = ops::PdfSplit{args.ranges.value_or(""), args.every};
    } else if (is_merge || word == "merge") {
        if (args.pages || args.remove || args.rotate || args.ranges || args.every) {
            return usage("merging takes only `--same-width`");
        }
        args.edit = ops::PdfMerge{args.same_width};
    } else {
        return usage("no PDF edit " + ticked(word) + ": pages, split, merge or redact");
    }
    if (args.params && any_pdf_option(args)) {
        // The edit was already built above, so it is dropped to leave none behind after a refusal.
        // With `--params` and no PDF options the edit stays, holding empty values, and still tells
        // which edit was asked for.
        args.edit.reset();
        return usage(std::string(NOT_BOTH));
    }
    return std::nullopt;
}

}  // namespace

std::expected<std::string, CliError> take_option_value(std::optional<std::string> inline_value, ArgCursor& args,
                                                       std::string_view option_name) {
    // An inline value wins even when empty: `--pages=` gives empty text and does not use up the
    // next argument.
    if (inline_value) return std::move(*inline_value);
    // Copies the argument and moves the cursor past it, so `walk` will not see it again. `-o
    // --json` therefore takes "--json" as the output.
    if (!args.done()) return args.take();
    return std::unexpected(usage(ticked(option_name) + " needs a value"));
}

std::optional<std::uint64_t> parse_whole_number(std::string_view value) {
    auto n = parse_digits(value, std::numeric_limits<std::uint64_t>::max());
    // Callers can store the result without a check of their own: `--jobs` and `--every` are at
    // least 1 when set.
    if (!n || *n == 0) return std::nullopt;
    return n;
}

std::expected<std::uint32_t, CliError> parse_pixel_size(std::string_view option_name, std::string_view value) {
    std::string_view digits = value;
    // The ending must be lower case and directly after the digits: "1080px" gives 1080, while
    // "1080PX" and "1080 px" are refused.
    if (digits.ends_with("px")) digits.remove_suffix(2);
    auto n = parse_digits(digits, std::numeric_limits<std::uint32_t>::max());
    // The floor of 16 also keeps a real size apart from PICTURE_SIZE_NONE (0) and
    // PICTURE_SIZE_HALF (1), which share the `picture_size` field with it.
    if (!n || *n < 16) {
        return std::unexpected(
            usage(ticked(option_name) + " takes a number of pixels (16 or more), not " + ticked(value)));
    }
    // Loses nothing, since `parse_digits` was given the 32-bit maximum as its limit.
    return static_cast<std::uint32_t>(*n);
}

std::expected<Target, CliError> parse_target(std::string_view value) {
    auto refused = [&]() {
        return std::unexpected(
            usage("`--target` takes a share such as `50%` or a size such as `2MB`, not " + ticked(value)));
    };
    std::string text;
    for (char c : trim(value)) {
        // Inner spaces go and letters become lower case, so "1.5 GB" is read as "1.5gb". Other
        // blanks inside the text stay and make `parse_decimal` refuse it.
        if (c != ' ') text += platform::ascii_lower(c);
    }
    std::string_view t = text;
    if (t.ends_with('%')) {
        t.remove_suffix(1);
        auto share = parse_decimal(t);
        // `parse_decimal` accepts inf and nan, and nan would slip through both comparisons, so the
        // finite test is needed. Both 0% and 100% are refused.
        if (!share || !std::isfinite(*share) || *share <= 0 || *share >= 100) return refused();
        return Target::share(*share);
    }
    struct Unit {
        std::string_view ending;
        double megabytes;
    };
    // Factors to megabytes of 1,000,000 bytes: "500kb" gives 0.5 and "1.5gb" gives 1500. A number
    // without a unit, such as "2", matches no row and is refused at the end.
    constexpr Unit UNITS[] = {{"kb", 0.001}, {"k", 0.001}, {"gb", 1000}, {"g", 1000}, {"mb", 1}, {"m", 1}};
    for (const Unit& unit : UNITS) {
        if (unit.ending.size() == 2 && t.size() < 2) continue;
        if (!t.ends_with(unit.ending)) continue;
        auto number = parse_decimal(t.substr(0, t.size() - unit.ending.size()));
        if (!number || !std::isfinite(*number) || *number <= 0) return refused();
        double mb = *number * unit.megabytes;
        // The product is tested again because scaling can leave the range of a double: "1e308gb"
        // becomes infinity and "1e-323kb" becomes 0.
        if (!std::isfinite(mb) || mb <= 0) return refused();
        return Target::megabytes(mb);
    }
    return refused();
}

std::expected<std::uint32_t, CliError> parse_size_part(std::string_view option_name, std::string_view part,
                                                       std::string_view whole_value) {
    // Unlike `parse_pixel_size`, this lets 0 through and takes no "px". The error quotes the whole
    // WxH value, not just the half that failed.
    auto n = parse_digits(trim(part), std::numeric_limits<std::uint32_t>::max());
    if (!n) {
        return std::unexpected(
            usage(ticked(option_name) + " takes a size such as 1080x1350, not " + ticked(whole_value)));
    }
    return static_cast<std::uint32_t>(*n);
}

std::optional<double> parse_decimal(std::string_view text) {
    // The sign is skipped only for the checks; `strtod` later reads `text` with its sign.
    std::string_view rest = text;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    if (platform::ascii_iequal(rest, "inf") || platform::ascii_iequal(rest, "infinity") ||
        platform::ascii_iequal(rest, "nan")) {
        const bool negative = !text.empty() && text.front() == '-';
        if (platform::ascii_iequal(rest, "nan")) return std::numeric_limits<double>::quiet_NaN();
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    // digits [. digits] or . digits, then an optional exponent.
    std::size_t i = 0;
    // Counts the digits on both sides of the dot together, so "5." and ".5" pass while "." and
    // empty text do not.
    std::size_t mantissa_digits = 0;
    while (i < rest.size() && is_digit(rest[i])) ++i, ++mantissa_digits;
    if (i < rest.size() && rest[i] == '.') {
        ++i;
        while (i < rest.size() && is_digit(rest[i])) ++i, ++mantissa_digits;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
        ++i;
        if (i < rest.size() && (rest[i] == '+' || rest[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < rest.size() && is_digit(rest[i])) ++i, ++exponent_digits;
        // Refuses "1e" and "1e+", where `strtod` alone would read the 1 and stop.
        if (exponent_digits == 0) return std::nullopt;
    }
    // Anything left over refuses the text, such as "1.5x". It also keeps out forms that `strtod`
    // would accept, such as "0x10" or a leading blank.
    if (i != rest.size()) return std::nullopt;
    // The grammar is checked; strtod does the rounding (overflow gives infinity, underflow 0).
    std::string copy(text);
    errno = 0;
    char* end = nullptr;
    // Works on a copy because a string_view need not end in a null character, which `strtod`
    // requires.
    double value = std::strtod(copy.c_str(), &end);
    // `strtod` follows the C locale settings and may stop at the dot where another decimal mark is
    // set; the text is then refused instead of being cut to its whole part.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

// Compares exactly, so the extension must come without a dot and in lower case: "JPEG" is returned
// as it is.
std::string canonical_extension(std::string_view extension) {
    if (extension == "jpeg" || extension == "jpe") return "jpg";
    if (extension == "tif") return "tiff";
    if (extension == "htm") return "html";
    if (extension == "aif") return "aiff";
    if (extension == "markdown") return "md";
    return std::string(extension);
}

// Changes `args` and must run once per command line: a second call would take the first input file
// for the edit word.
std::optional<CliError> check_cli_args(CliArgs& args) {
    const CliCommand command = args.command;

    // 1. The word of run, pdf, video, audio and image.
    if (command == CliCommand::run || takes_edit_word(command)) {
        if (args.files.empty()) return usage(ticked(command_name(command)) + " needs " + std::string(word_wanted(command)));
        // Copied before the erase, which destroys the entry. After `pdf split a.pdf` the word is
        // "split" and `files` holds only "a.pdf", so the file checks further down count inputs
        // alone.
        args.word = args.files.front();
        args.files.erase(args.files.begin());
    } else if (command == CliCommand::metadata) {
        args.word = "change";
    }
    const std::string word = args.word.value_or("");

    // 2. The edits whose options come from the sub-command tables.
    const bool table_edit = (command == CliCommand::pdf && word == "redact") || command == CliCommand::video ||
                            command == CliCommand::audio || command == CliCommand::image ||
                            command == CliCommand::metadata;
    if (table_edit) {
        // Comes before the clash check below, so `image annotate` with options but no `--params`
        // is told about the JSON file.
        if (command == CliCommand::image && word == "annotate" && !args.params) {
            return usage(
                "`image annotate` takes its marks as JSON: --params marks.json (see `quintavel-cli help image`)");
        }
        if (args.params && !args.edit_options.empty()) return usage(std::string(NOT_BOTH));
        // With `--params` the option list is empty here, so the edit is built from the command and
        // word alone.
        auto edit = edit_options_to_params(command_name(command), word, args.edit_options);
        if (!edit) return usage(std::move(edit.error()));
        args.edit = std::move(*edit);
    } else if (command == CliCommand::pdf || command == CliCommand::merge) {
        // 3. The PDF page edits.
        if (auto error = check_pdf_page_edit(args)) return error;
    } else {
        // 4. Every other command takes neither PDF options nor `--params`.
        if (any_pdf_option(args) || args.params) {
            return usage("the PDF options and `--params` do not apply to " + ticked(command_name(command)));
        }
    }

    // 5. and 6. Options that belong to one command only.
    if (args.open_editor && command != CliCommand::mcp) return usage(does_not_apply("--open-editor", command));
    if (args.to && command != CliCommand::convert) return usage(does_not_apply("--to", command));

    // 7. compress needs files and nothing more.
    if (command == CliCommand::compress) {
        if (args.files.empty()) return usage(needs_at_least_one_file(command));
        // Leaves before check 8, which refuses the very options that `compress` accepts.
        return std::nullopt;
    }

    // 8. The compress options.
    if (args.strong || args.target.kind != Target::Kind::none || args.picture_size != PICTURE_SIZE_NONE ||
        args.height != 0) {
        return usage(does_not_apply("--strong, --target, --max-side, --half and --height", command));
    }

    // 9. The commands that make no files need none.
    if (!is_file_making(command)) {
        // `--json` and `-q` are not in this list, so they pass for every command.
        if (args.out || args.recursive || args.jobs || args.fail_fast) {
            return usage(does_not_apply("-o, -r, -j and --fail-fast", command));
        }
        return std::nullopt;
    }

    // 10. and 11. The file-making commands: convert needs a target, all need files.
    if (command == CliCommand::convert && !args.to) return usage("`convert` needs `--to EXT`, for example `--to png`");
    // The edit word has already left `files`, so `pdf split` without an input ends here.
    if (args.files.empty()) return usage(needs_at_least_one_file(command));
    return std::nullopt;
}

std::expected<CliArgs, CliError> parse_cli_args(std::span<const std::string> list) {
    CliArgs args;
    WalkState state;
    // An error in the walk wins over a help request: `--help` together with an unknown option is a
    // usage error.
    if (auto error = walk(list, args, state)) return std::unexpected(std::move(*error));

    if (state.half && state.max_side) return std::unexpected(usage("`--half` and `--max-side` do not go together"));

    // Covers an empty command line and one with only options, such as `--json` alone.
    if (!state.command_chosen) args.command = CliCommand::help;
    if (args.command == CliCommand::help) {
        // Only the first word is looked up: `help convert` sets the topic, plain `help` leaves it
        // unset.
        if (!args.files.empty()) {
            auto topic = parse_command_word(args.files.front());
            if (!topic) {
                return std::unexpected(
                    usage("no command " + ticked(args.files.front()) + "; see `quintavel-cli --help`"));
            }
            args.help_topic = *topic;
        }
        return args;
    }
    // `convert --help` and `--help convert` both become help on `convert`. Returning before
    // `check_cli_args` means that missing files or a missing `--to` do not stand in the way of the
    // help text.
    if (state.help) {
        args.help_topic = args.command;
        args.command = CliCommand::help;
        return args;
    }

    if (auto error = check_cli_args(args)) return std::unexpected(std::move(*error));
    return args;
}

}  // namespace quintavel::cli
