// Option values, the parsed command line and the option checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "args.hpp"
#include "cli_run.hpp"

namespace quintavel::cli {
namespace {

using test::run;
using test::usage_outcome;

// On a refusal this records a failure with the parser's message and returns default arguments, so
// the calling test carries on without reading a value that isn't there.
CliArgs parse_ok(std::vector<std::string> args) {
    auto parsed = parse_cli_args(args);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    return parsed ? *parsed : CliArgs{};
}

// Besides returning the message, this checks that each refusal has the kind "usage" and the code
// 2. An unexpected success gives an empty string, so a caller's comparison with a real message
// fails as well.
std::string parse_error(std::vector<std::string> args) {
    auto parsed = parse_cli_args(args);
    EXPECT_FALSE(parsed.has_value());
    if (parsed) return "";
    EXPECT_EQ(parsed.error().kind, "usage");
    EXPECT_EQ(parsed.error().code, 2);
    return parsed.error().message;
}

TEST(ValueParsers, WholeNumbers) {
    EXPECT_EQ(parse_whole_number("4"), 4u);
    EXPECT_EQ(parse_whole_number("+4"), 4u);
    // The largest 64-bit value, 2^64 - 1, must still parse. The list below has the next number up,
    // which must be refused and not wrap round to 0.
    EXPECT_EQ(parse_whole_number("18446744073709551615"), 18446744073709551615ull);
    // Zero is refused even with a sign, so a caller that gets a value can rely on it being at
    // least 1. Spaces are not trimmed, and exponents and hex are not read.
    for (const char* bad : {"0", "+0", "-1", " 4", "4 ", "", "+", "4x", "18446744073709551616", "1e3", "0x10"}) {
        EXPECT_FALSE(parse_whole_number(bad).has_value()) << bad;
    }
}

TEST(ValueParsers, PixelSizes) {
    // Both ends of the range are tested: 16 passes and 15 fails, 4294967295 (2^32 - 1) passes and
    // 4294967296 fails. The suffix must be a lower-case "px" directly after the digits.
    EXPECT_EQ(parse_pixel_size("--max-side", "16"), 16u);
    EXPECT_EQ(parse_pixel_size("--max-side", "1080px"), 1080u);
    EXPECT_EQ(parse_pixel_size("--height", "+720"), 720u);
    EXPECT_EQ(parse_pixel_size("--height", "4294967295"), 4294967295u);
    for (const char* bad : {"15", "720PX", "720 px", " 720", "4294967296", "px", "", "-720", "72.0"}) {
        auto r = parse_pixel_size("--height", bad);
        ASSERT_FALSE(r.has_value()) << bad;
        // The option's name is passed in only to be quoted here. The wording is the same for each
        // refusal, so a number that is too large also gets "16 or more".
        EXPECT_EQ(r.error().message, std::string("`--height` takes a number of pixels (16 or more), not `") + bad + "`");
    }
}

TEST(ValueParsers, Targets) {
    struct Case {
        const char* text;
        Target target;
    };
    // Units step by 1000, not 1024: 500KB is 0.5 megabytes and 1.5 GB is 1500. Letter case and the
    // final B don't matter, and spaces are ignored even inside the unit, as in " 2 M B ".
    const std::vector<Case> good{
        {"50%", Target::share(50)},        {"99.9%", Target::share(99.9)},
        {"2MB", Target::megabytes(2)},     {"2mb", Target::megabytes(2)},
        {"2m", Target::megabytes(2)},      {"500KB", Target::megabytes(0.5)},
        {"800k", Target::megabytes(0.8)},  {"1.5 GB", Target::megabytes(1500)},
        {"1.5g", Target::megabytes(1500)}, {" 2 M B ", Target::megabytes(2)},
        {"1e1mb", Target::megabytes(10)},  {".5mb", Target::megabytes(0.5)},
    };
    for (const auto& c : good) {
        auto r = parse_target(c.text);
        ASSERT_TRUE(r.has_value()) << c.text;
        EXPECT_EQ(r->kind, c.target.kind) << c.text;
        // Compared with a small tolerance, since a value such as 0.8 has no exact binary form and
        // may differ in its last bits depending on how it was computed.
        EXPECT_DOUBLE_EQ(r->value, c.target.value) << c.text;
    }
    // A share must lie strictly between 0 and 100 percent, and a size must be above zero and have
    // a unit, so a bare "500" fails. Binary units fail too, as do infinity, NaN and 1e400, which
    // is beyond the range of a double.
    for (const char* bad : {"100%", "0%", "-5%", "0MB", "2", "500", "2 MiB", "k", "mb", "%", "", "infmb", "nan%",
                            "1e400mb", "2kib", "0x10mb", "5 %x"}) {
        auto r = parse_target(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().message,
                  std::string("`--target` takes a share such as `50%` or a size such as `2MB`, not `") + bad + "`");
    }
}

TEST(ValueParsers, SizeParts) {
    // The last argument is the whole text the user typed. It plays no part in the number and is
    // there for the error message, which quotes "10.5x20" and not just the faulty "10.5".
    EXPECT_EQ(parse_size_part("--size", " 1080 ", "1080 x 1350"), 1080u);
    // Unlike the whole-number parser, this one lets 0 through, so a caller that needs a real size
    // has to check for it.
    EXPECT_EQ(parse_size_part("--size", "0", "0x0"), 0u);
    auto r = parse_size_part("--size", "10.5", "10.5x20");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "`--size` takes a size such as 1080x1350, not `10.5x20`");
}

TEST(ValueParsers, Decimals) {
    EXPECT_EQ(parse_decimal("1.5"), 1.5);
    EXPECT_EQ(parse_decimal("-2"), -2.0);
    EXPECT_EQ(parse_decimal("+.5"), 0.5);
    EXPECT_EQ(parse_decimal("1."), 1.0);
    EXPECT_EQ(parse_decimal("1e2"), 100.0);
    // Infinity and NaN count as decimals here. A caller that needs a finite number must refuse
    // them itself, as the target parser does with "infmb" and "nan%".
    EXPECT_TRUE(std::isinf(*parse_decimal("-Infinity")));
    // NaN is unequal to everything, itself included, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(*parse_decimal("NaN")));
    // At least one digit is needed, an exponent needs digits of its own, and the whole text must
    // be used up: "inf1" fails although it starts with a valid word.
    for (const char* bad : {"", ".", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "inf1", "--1"}) {
        EXPECT_FALSE(parse_decimal(bad).has_value()) << bad;
    }
}

TEST(ValueParsers, CanonicalExtensions) {
    EXPECT_EQ(canonical_extension("jpeg"), "jpg");
    EXPECT_EQ(canonical_extension("jpe"), "jpg");
    EXPECT_EQ(canonical_extension("tif"), "tiff");
    EXPECT_EQ(canonical_extension("htm"), "html");
    EXPECT_EQ(canonical_extension("aif"), "aiff");
    EXPECT_EQ(canonical_extension("markdown"), "md");
    // The lookup is case-sensitive and hands back what it doesn't know unchanged, so text must be
    // put in lower case before it gets here.
    EXPECT_EQ(canonical_extension("JPEG"), "JPEG");
    EXPECT_EQ(canonical_extension("png"), "png");
}

TEST(ParsedLine, GeneralOptionsFillTheirFields) {
    CliArgs a = parse_ok({"--json", "convert", "a.png", "b.png", "--to", "..PNG", "-o", "out", "-r", "-j", "+4",
                          "--fail-fast", "-q"});
    // `--json` stands before the command word and still counts, so general options may come on
    // either side of it.
    EXPECT_EQ(a.command, CliCommand::convert);
    EXPECT_EQ(a.files, (std::vector<std::string>{"a.png", "b.png"}));
    // `..PNG` loses all its leading dots and is put in lower case.
    EXPECT_EQ(a.to, "png");
    EXPECT_EQ(a.out, "out");
    EXPECT_TRUE(a.recursive && a.fail_fast && a.json && a.quiet);
    EXPECT_EQ(a.jobs, 4u);

    // Inline values, an empty inline value, and the later value of a repeated option.
    CliArgs b = parse_ok({"strip", "--out=first", "--out=", "x.jpg", "--jobs=2", "--jobs", "3"});
    // `--out=` replaces the earlier "first" with an empty string. The option then counts as given
    // but empty, which is not the same as being left out.
    EXPECT_EQ(b.out, "");
    EXPECT_EQ(b.jobs, 3u);
    CliArgs c = parse_ok({"convert", "--to=.WebP", "x.png", "--output", "a=b"});
    EXPECT_EQ(c.to, "webp");
    // Only an equals sign in the option's own argument splits it; one in a separate value is kept.
    EXPECT_EQ(c.out, "a=b");
    // Switches drop an inline value.
    EXPECT_TRUE(parse_ok({"strip", "x", "--fail-fast=no"}).fail_fast);
}

TEST(ParsedLine, CompressOptions) {
    CliArgs a = parse_ok({"compress", "a.jpg", "--strong", "--target", "1.5 GB", "--max-side", "1080px", "--height", "720"});
    EXPECT_TRUE(a.strong);
    EXPECT_EQ(a.target, Target::megabytes(1500));
    EXPECT_EQ(a.picture_size, 1080u);
    EXPECT_EQ(a.height, 720u);
    // `--half` is stored as a special value in the same field as `--max-side`. One field can't
    // hold both, and giving the two together is refused in the combination checks below.
    EXPECT_EQ(parse_ok({"compress", "a.jpg", "--half"}).picture_size, PICTURE_SIZE_HALF);
    // A repeated `--max-side` is no conflict: the later value wins.
    EXPECT_EQ(parse_ok({"compress", "a.jpg", "--max-side", "800", "--max-side", "900"}).picture_size, 900u);
}

TEST(ParsedLine, WordsAndEditOptions) {
    CliArgs run_args = parse_ok({"run", "img.png", "a.heic"});
    // The argument after `run` is taken as its word even though it looks like a file name; files
    // start with the one after it.
    EXPECT_EQ(run_args.word, "img.png");
    EXPECT_EQ(run_args.files, (std::vector<std::string>{"a.heic"}));

    CliArgs trim = parse_ok({"video", "trim", "clip.mp4", "--from", "1:30", "--to=2:00.5", "--fast", "--no-audio=x"});
    EXPECT_EQ(trim.word, "trim");
    EXPECT_EQ(trim.files, (std::vector<std::string>{"clip.mp4"}));
    // Edit options are kept as text in the order they were typed. A switch has no value, and the
    // "x" of `--no-audio=x` is dropped, so an absent value is what tells a switch from an option
    // with an empty one.
    EXPECT_EQ(trim.edit_options, (std::vector<EditOptionArg>{{"--from", "1:30"},
                                                             {"--to", "2:00.5"},
                                                             {"--fast", std::nullopt},
                                                             {"--no-audio", std::nullopt}}));
    EXPECT_FALSE(trim.to.has_value()) << "`--to` of video trim is the edit's, not the conversion target";

    // A value is the next argument even when it begins with a dash.
    CliArgs normalize = parse_ok({"audio", "normalize", "a.wav", "--lufs", "-14"});
    // The value stays the text "-14"; it is not turned into a number at this stage.
    EXPECT_EQ(normalize.edit_options, (std::vector<EditOptionArg>{{"--lufs", "-14"}}));

    // metadata's `--remove` is its own field list, not the PDF option.
    CliArgs meta = parse_ok({"metadata", "a.jpg", "--remove", "exif/Model", "--set", "file/Title=Trip", "--remove-all"});
    // No edit word was typed here: `metadata` fills in "change" itself, so a.jpg is read as a file
    // and not as the word.
    EXPECT_EQ(meta.word, "change");
    EXPECT_FALSE(meta.remove.has_value());
    EXPECT_EQ(meta.edit_options, (std::vector<EditOptionArg>{{"--remove", "exif/Model"},
                                                             {"--set", "file/Title=Trip"},
                                                             {"--remove-all", std::nullopt}}));

    // video resize's --height is the edit's, not compress's.
    CliArgs resize = parse_ok({"video", "resize", "a.mp4", "--height", "10"});
    // Zero is what the field holds when compress's own `--height` was not given. The 10 would be
    // too small for that option, whose minimum is 16, yet it passes here because it goes to the
    // edit as plain text.
    EXPECT_EQ(resize.height, 0u);
    EXPECT_EQ(resize.edit_options, (std::vector<EditOptionArg>{{"--height", "10"}}));
}

TEST(ParsedLine, PdfPageEditsAreBuilt) {
    CliArgs pages = parse_ok({"pdf", "pages", "a.pdf", "--pages", "3,1-2", "--remove", "4", "--rotate", "2:90",
                              "--same-width"});
    // Stops the test if no edit was built, because the next line reads the optional without
    // checking it.
    ASSERT_TRUE(pages.edit.has_value());
    // Page lists and rotations stay as typed, so "3,1-2" keeps its order and is not expanded into
    // page numbers here.
    EXPECT_EQ(std::get<ops::PdfPages>(*pages.edit), (ops::PdfPages{"3,1-2", "4", "2:90", true}));
    // `organize` builds the same type as `pages`, and does so even with no options at all.
    EXPECT_TRUE(std::holds_alternative<ops::PdfPages>(*parse_ok({"pdf", "organize", "a.pdf"}).edit));

    CliArgs split = parse_ok({"pdf", "split", "a.pdf", "--ranges", "1-3", "--every", "2"});
    ASSERT_TRUE(split.edit.has_value());
    // `--ranges` and `--every` may be given together; both reach the edit, the second as a number.
    EXPECT_EQ(std::get<ops::PdfSplit>(*split.edit), (ops::PdfSplit{"1-3", 2}));

    CliArgs merge = parse_ok({"merge", "a.pdf", "b.pdf", "--same-width"});
    ASSERT_TRUE(merge.edit.has_value());
    EXPECT_EQ(std::get<ops::PdfMerge>(*merge.edit), (ops::PdfMerge{true}));
    // `merge` and `pdf merge` build the same edit, and a single file is enough for the parser.
    EXPECT_EQ(std::get<ops::PdfMerge>(*parse_ok({"pdf", "merge", "a.pdf"}).edit), (ops::PdfMerge{false}));

    // With --params the edit's parameters come from the file later.
    CliArgs params = parse_ok({"pdf", "split", "a.pdf", "--params", "p.json"});
    EXPECT_EQ(params.params, "p.json");
    // The edit's type is fixed by the word on the command line, so whatever reads the file later
    // already knows which parameters to expect.
    EXPECT_TRUE(std::holds_alternative<ops::PdfSplit>(*params.edit));
}

TEST(ParsedLine, CommandsThatNeedNoFilesPass) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"ops", "--json"}, {"inspect", "--json"}, {"tools"}, {"notices", "-q"}, {"mcp", "--open-editor"},
             {"image", "annotate", "pic.png", "--params", "marks.json"}}) {
        // `image annotate` is in this list because it is refused without `--params`; giving the
        // file is what lets it pass.
        EXPECT_TRUE(parse_cli_args(args).has_value()) << args.front();
    }
    EXPECT_TRUE(parse_ok({"mcp", "--open-editor"}).open_editor);
}

// A command line and the exact message it must be refused with. Changing the wording of a message
// means changing its row too.
struct Refusal {
    std::vector<std::string> args;
    std::string message;
};

TEST(Checks, OptionValueMessages) {
    // The message names the long option even when the short one was typed: `-j -1` is reported as
    // `--jobs`. The value is quoted untouched, including the leading space of " 4".
    const std::vector<Refusal> cases{
        {{"convert", "--jobs", "0"}, "`--jobs` takes a number, not `0`"},
        {{"convert", "-j", "-1"}, "`--jobs` takes a number, not `-1`"},
        {{"convert", "--jobs", " 4"}, "`--jobs` takes a number, not ` 4`"},
        {{"convert", "--jobs=many"}, "`--jobs` takes a number, not `many`"},
        {{"pdf", "split", "a.pdf", "--every", "0"}, "`--every` takes a number of pages, not `0`"},
        {{"compress", "a.jpg", "--max-side", "15"}, "`--max-side` takes a number of pixels (16 or more), not `15`"},
        {{"compress", "a.mp4", "--height", "720PX"}, "`--height` takes a number of pixels (16 or more), not `720PX`"},
        {{"compress", "a.jpg", "--target", "100%"}, "`--target` takes a share such as `50%` or a size such as `2MB`, not `100%`"},
        {{"compress", "a.jpg", "--target", "500"}, "`--target` takes a share such as `50%` or a size such as `2MB`, not `500`"},
        {{"compress", "a.jpg", "--target", "k"}, "`--target` takes a share such as `50%` or a size such as `2MB`, not `k`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(parse_error(c.args), c.message);
        // The same arguments go through the whole command as well, which shows that the parser's
        // message is what the user gets, in the form of a usage error.
        EXPECT_EQ(run(c.args), usage_outcome(c.message));
    }
}

TEST(Checks, CombinationsInTheirOrder) {
    // An unknown edit is answered with a list separated by commas alone, while a missing edit gets
    // a list ending in "or". The two texts are built differently, so this constant serves only the
    // first kind.
    const std::string VIDEO_WORDS = "trim, crop, speed, split, frames, join, redact, resize, mute, subtitles";
    // The numbered groups follow the order in which the checks run, and rows with several faults
    // show which one wins. `strip --to png -q --strong` breaks rules 6 and 8 and must report
    // `--to`; `pdf a.pdf` complains about the edit word, not about missing files. Moving a check
    // in the parser changes these answers even if each check stays the same.
    const std::vector<Refusal> cases{
        // Before everything, help included.
        {{"compress", "a.jpg", "--half", "--max-side", "800"}, "`--half` and `--max-side` do not go together"},
        {{"--max-side", "800", "--half", "--help"}, "`--half` and `--max-side` do not go together"},
        // 1. the word.
        {{"run"}, "`run` needs an operation id"},
        {{"pdf"}, "`pdf` needs an edit: pages, split, merge or redact"},
        {{"video", "-o", "x"}, "`video` needs an edit: " + std::string("trim, crop, speed, split, frames, join, redact, resize, mute or subtitles")},
        {{"audio"}, "`audio` needs an edit: trim, normalize, bleep, channels, visualize, fade or bitrate"},
        {{"image"}, "`image` needs an edit: crop, adjust, frame, collage, redact, annotate or resize"},
        // 2. the table edits.
        {{"image", "annotate", "pic.png"},
         "`image annotate` takes its marks as JSON: --params marks.json (see `quintavel-cli help image`)"},
        {{"video", "trim", "clip.mp4", "--from", "3", "--params", "p.json"},
         "give the parameters as options or in `--params`, not both"},
        {{"metadata", "a.jpg", "--remove-all", "--params", "p.json"},
         "give the parameters as options or in `--params`, not both"},
        {{"video", "blur", "a.mp4"}, "no video edit `blur`: " + VIDEO_WORDS},
        {{"image", "rotate", "a.png"}, "no image edit `rotate`: crop, adjust, frame, collage, redact, annotate, resize"},
        {{"audio", "Trim", "a.wav"}, "no audio edit `Trim`: trim, normalize, bleep, channels, visualize, fade, bitrate"},
        // 3. the PDF page edits; the edit word comes before the check for files.
        {{"pdf", "pages", "a.pdf", "--every", "2"}, "`--ranges` and `--every` are for `pdf split`"},
        {{"pdf", "organize", "a.pdf", "--ranges", "1-2"}, "`--ranges` and `--every` are for `pdf split`"},
        {{"pdf", "split", "a.pdf", "--same-width"}, "`pdf split` takes `--ranges` or `--every`"},
        {{"pdf", "split", "a.pdf", "--pages", "1"}, "`pdf split` takes `--ranges` or `--every`"},
        {{"pdf", "merge", "a.pdf", "--rotate", "1:90"}, "merging takes only `--same-width`"},
        {{"merge", "a.pdf", "--every", "2"}, "merging takes only `--same-width`"},
        {{"pdf", "a.pdf"}, "no PDF edit `a.pdf`: pages, split, merge or redact"},
        {{"pdf", "pages", "a.pdf", "--pages", "1", "--params", "p.json"},
         "give the parameters as options or in `--params`, not both"},
        {{"merge", "a.pdf", "--same-width", "--params", "p.json"},
         "give the parameters as options or in `--params`, not both"},
        // 4. PDF options and --params elsewhere.
        {{"convert", "a.png", "--to", "jpg", "--pages", "1"}, "the PDF options and `--params` do not apply to `convert`"},
        {{"strip", "a.jpg", "--params", "p.json"}, "the PDF options and `--params` do not apply to `strip`"},
        {{"ops", "--same-width"}, "the PDF options and `--params` do not apply to `ops`"},
        {{"version", "--every", "2"}, "the PDF options and `--params` do not apply to `version`"},
        // 5. --open-editor.
        {{"inspect", "--open-editor"}, "`--open-editor` does not apply to `inspect`"},
        {{"convert", "a.png", "--open-editor"}, "`--open-editor` does not apply to `convert`"},
        // 6. --to, before anything else of the command.
        {{"strip", "a.jpg", "--to", "png"}, "`--to` does not apply to `strip`"},
        {{"strip", "--to", "png", "-q", "--strong"}, "`--to` does not apply to `strip`"},
        {{"compress", "--to", "png"}, "`--to` does not apply to `compress`"},
        // 7. compress without files.
        {{"compress"}, "`compress` needs at least one file"},
        {{"compress", "--strong", "-o", "out"}, "`compress` needs at least one file"},
        // 8. the compress options elsewhere.
        {{"convert", "a.png", "--to", "jpg", "--strong"},
         "`--strong, --target, --max-side, --half and --height` does not apply to `convert`"},
        {{"strip", "a.jpg", "--half"}, "`--strong, --target, --max-side, --half and --height` does not apply to `strip`"},
        {{"video", "trim", "a.mp4", "--target", "50%"},
         "`--strong, --target, --max-side, --half and --height` does not apply to `video`"},
        {{"tools", "--height", "720"}, "`--strong, --target, --max-side, --half and --height` does not apply to `tools`"},
        // 9. the commands that make no files.
        {{"inspect", "a.pdf", "-r"}, "`-o, -r, -j and --fail-fast` does not apply to `inspect`"},
        {{"notices", "-o", "x"}, "`-o, -r, -j and --fail-fast` does not apply to `notices`"},
        // 10. convert without --to.
        {{"convert", "a.png"}, "`convert` needs `--to EXT`, for example `--to png`"},
        // 11. files.
        {{"convert", "--to", "png"}, "`convert` needs at least one file"},
        {{"strip"}, "`strip` needs at least one file"},
        {{"zip", "-o", "x"}, "`zip` needs at least one file"},
        {{"extract"}, "`extract` needs at least one file"},
        {{"run", "img.png"}, "`run` needs at least one file"},
        {{"merge"}, "`merge` needs at least one file"},
        {{"pdf", "split"}, "`pdf` needs at least one file"},
        {{"pdf", "redact"}, "`pdf` needs at least one file"},
        {{"video", "trim", "--from", "2"}, "`video` needs at least one file"},
        {{"metadata", "--remove-all"}, "`metadata` needs at least one file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Only the parser is tested here; the full command is run for the option value messages
        // above.
        EXPECT_EQ(parse_error(c.args), c.message);
    }
}

TEST(Checks, AcceptedCombinations) {
    // These lines guard against checks that are too strict. `--mono` with `--stereo` and a speed
    // factor of 9 pass, so acceptance here says nothing about whether the edit itself will take
    // such values.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"pdf", "split", "a.pdf", "--ranges", "1-3", "--every", "2"},
             {"pdf", "redact", "a.pdf", "--area", "1,2,3,4@1", "--area", "5,6,7,8", "--dpi", "150"},
             {"pdf", "pages", "a.pdf", "--same-width"},
             {"compress", "a.jpg", "--target", "99.9%", "--max-side", "16", "-o", "out", "-j", "2"},
             {"compress", "a.mp4", "--height", "1080", "--strong"},
             {"video", "speed", "a.mp4", "--factor", "9"},
             {"video", "join", "a.mp4", "b.mp4"},
             {"image", "adjust", "a.jpg", "--noise-reduction", "20", "--dehaze=-5"},
             {"audio", "channels", "a.wav", "--mono", "--stereo", "--left", "0.5"},
             {"zip", "folder", "--json"},
         }) {
        auto parsed = parse_cli_args(args);
        // The failure text reads args[1], so each row needs at least two words; a command standing
        // alone belongs in the test for commands without files.
        EXPECT_TRUE(parsed.has_value()) << args[0] << " " << args[1] << ": " << (parsed ? "" : parsed.error().message);
    }
}

}  // namespace
}  // namespace quintavel::cli
