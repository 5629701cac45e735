// SRT and WebVTT: cue times, markup cleaning, reading blocks, and the three outputs with their
// encodings.
#include "quintavel/subtitles/subtitles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quintavel::subtitles;

namespace {

// The span borrows the memory of TEXT and must not outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A failed conversion is reported but does not stop the test; the empty string then fails the
// caller's comparison. The message is evaluated only on failure, which matters because error() may
// not be called on a result that holds a value.
std::string convert(std::string_view text, SubtitleTarget target) {
    auto converted = convert_subtitles(bytes_of(text), target);
    EXPECT_TRUE(converted.has_value()) << converted.error();
    return converted.value_or("");
}

TEST(CueTime, AcceptsWhatSubtitleFilesWrite) {
    // The accepted rows vary the separator, the number of pieces and the fraction length; the
    // rejected ones each break one rule of the parser.
    const struct {
        std::string_view text;
        std::optional<std::uint64_t> ms;
    } cases[] = {
        {"00:01.5", 1500},
        {"1:02,3", 62300},
        {"00:00:01,000", 1000},
        {"01:02:03.045", 3723045},
        {"00:90:75.12", 90 * 60000 + 75000 + 120},  // minutes and seconds count in full
        {"00:00:01", std::nullopt},                // no fraction
        {"00:00:01.0000", std::nullopt},           // four digits
        {"1:2:3:4,000", std::nullopt},
        {"5,000", std::nullopt},  // one piece
        {"00:0a:01,000", std::nullopt},
        {"0000000000:00:01,000", std::nullopt},  // ten digits
        {":00:01,000", std::nullopt},
        {"00:00:01,", std::nullopt},
    };
    // The input is streamed into the message, since the line number alone would not tell which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(parse_cue_time(c.text), c.ms) << c.text;
}

TEST(CueTime, WritesHoursUnwrapped) {
    EXPECT_EQ(cue_time_text(1000, ','), "00:00:01,000");
    EXPECT_EQ(cue_time_text(2500, '.'), "00:00:02.500");
    // 100 hours plus 61001 ms, which is one minute, one second and one millisecond, shows that the
    // hours go past 24 and past two digits.
    EXPECT_EQ(cue_time_text(100ULL * 3600000 + 61001, '.'), "100:01:01.001");
}

// Each input runs in both modes. The rows that come back unchanged matter as much as the others:
// they guard ordinary "<" and "{" in the text from being taken for markup.
TEST(CleanCueText, DropsMarkupAndKeepsBasicTags) {
    const struct {
        std::string_view text;
        std::string_view kept;   // keep_basic
        std::string_view plain;  // without the basic tags
    } cases[] = {
        {"<i>Hi</i>", "<i>Hi</i>", "Hi"},
        {"<font color=\"red\">Red</font>", "Red", "Red"},
        {"{\\an8}Top", "Top", "Top"},
        {"{note} stays", "{note} stays", "{note} stays"},
        {"a < b", "a < b", "a < b"},
        {"<00:00:01.500>word", "word", "word"},
        {"1 <2 and 3>", "1 <2 and 3>", "1 <2 and 3>"},  // digit without ":" before ">": not a tag
        {"<I>loud</I>", "loud", "loud"},                  // the basic tags are lower case
        {"<i class=x>y</i>", "y</i>", "y"},
        {"open <b", "open <b", "open <b"},  // no closer: copied from the opener on
        {"{\\pos(1,2)", "{\\pos(1,2)", "{\\pos(1,2)"},
        {"end <", "end <", "end <"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_cue_text(c.text, true), c.kept) << c.text;
        EXPECT_EQ(clean_cue_text(c.text, false), c.plain) << c.text;
    }
}

TEST(ParseSubtitles, ReadsBlocksAndSkipsUnusableOnes) {
    // Mixes CRLF, LF and lone CR endings in one file. The byte-order mark is a literal of its own
    // because a hexadecimal escape would otherwise swallow the "7" after it. The line of blanks
    // and a tab must end its block, and the last cue has no number at all.
    const std::string srt =
        "\xEF\xBB\xBF"
        "7\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nthere\r\n\r\n\r\n"
        "9\n00:00:03,000 --> 00:00:04,000\n   \n"       // text only blanks: left out
        "10\n00:00:05 --> 00:00:06,000\nno fraction\n\n"  // bad start time
        "11\n00:00:07,000 -->\nnothing after the arrow\n\n"
        "12\r00:00:08,000 --> 00:00:09,000\rCR only\r \t \r"
        "00:00:10,000 --> 00:00:11,000 align:start\nafter a blank line\n";
    const std::vector<SubtitleCue> cues = parse_subtitles(srt);
    // Three of the six blocks survive, and neither their numbers nor the "align:start" setting
    // reach the cues.
    const std::vector<SubtitleCue> expected = {
        {"Hello\nthere", 1000, 2500},
        {"CR only", 8000, 9000},
        {"after a blank line", 10000, 11000},
    };
    EXPECT_EQ(cues, expected);
}

TEST(ParseSubtitles, DecodesWebVttEntitiesOnlyInWebVtt) {
    const auto vtt = parse_subtitles(
        "WEBVTT\n\nNOTE a note --> with an arrow? no\n\nid\n00:01.000 --> 00:02.000\n&amp;lt; &lt;b&gt; &nbsp;&lrm;&rlm;\n");
    // The NOTE block's arrow stands between no cue times: the block is left out.
    ASSERT_EQ(vtt.size(), 1u);
    // "&amp;lt;" must come out as "&lt;", not as "<", which holds only while "&amp;" is replaced
    // after the other names.
    EXPECT_EQ(vtt[0].text, "&lt; <b> \u00A0\u200E\u200F");
    // The same kind of reference without the WEBVTT header is plain text and stays as written.
    const auto srt = parse_subtitles("1\n00:00:01,000 --> 00:00:02,000\nR&amp;D\n");
    ASSERT_EQ(srt.size(), 1u);
    EXPECT_EQ(srt[0].text, "R&amp;D");
}

TEST(ConvertSubtitles, SrtToWebVttAndBack) {
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,500\nHello\n";
    // Each cue closes with an empty line, the last one included, so the output ends in two LFs
    // even though the input ended in one.
    EXPECT_EQ(convert(srt, SubtitleTarget::WebVtt), "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\n\n");
    EXPECT_EQ(convert(srt, SubtitleTarget::Srt), "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n");
    // Numbers with gaps and WebVTT identifiers are not kept: the output counts from 1.
    const std::string vtt = "WEBVTT\n\nfirst\n00:05.000 --> 00:06.000\nA\n\n00:07.000 --> 00:08.000\nB\n";
    EXPECT_EQ(convert(vtt, SubtitleTarget::Srt),
              "1\n00:00:05,000 --> 00:00:06,000\nA\n\n2\n00:00:07,000 --> 00:00:08,000\nB\n\n");
    EXPECT_EQ(convert("3\n00:00:01,000 --> 00:00:02,000\nx\n\n8\n00:00:03,000 --> 00:00:04,000\ny\n",
                      SubtitleTarget::Srt),
              "1\n00:00:01,000 --> 00:00:02,000\nx\n\n2\n00:00:03,000 --> 00:00:04,000\ny\n\n");
}

TEST(ConvertSubtitles, EscapesForWebVttAndKeepsAmpersandsRight) {
    // The numeric row covers decimal and hexadecimal forms, zero becoming U+FFFD, and an unknown
    // name passing through untouched.
    const struct {
        std::string_view input;
        SubtitleTarget target;
        std::string_view text;  // the cue text in the output
    } cases[] = {
        {"1\n00:00:01,000 --> 00:00:02,000\na < b\n", SubtitleTarget::WebVtt, "a &lt; b"},
        {"1\n00:00:01,000 --> 00:00:02,000\nR&D\n", SubtitleTarget::WebVtt, "R&amp;D"},
        {"1\n00:00:01,000 --> 00:00:02,000\n<i>Hi</i> > x\n", SubtitleTarget::WebVtt, "<i>Hi</i> > x"},
        {"1\n00:00:01,000 --> 00:00:02,000\nR&amp;D\n", SubtitleTarget::WebVtt, "R&amp;amp;D"},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\nR&amp;D\n", SubtitleTarget::WebVtt, "R&amp;D"},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\nR&amp;D\n", SubtitleTarget::Srt, "R&D"},
        {"1\n00:00:01,000 --> 00:00:02,000\n<font color=red>{\\an8}<u>x</u></font>\n", SubtitleTarget::Srt,
         "<u>x</u>"},
        // WebVTT references are read after the tags are gone: an escaped tag is text, never markup.
        {"WEBVTT\n\n00:01.000 --> 00:02.000\n&lt;b&gt;x&lt;/b&gt; &lt;html&gt;\n", SubtitleTarget::Srt,
         "<b>x</b> <html>"},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\n&lt;b&gt;x &amp;lt;\n", SubtitleTarget::WebVtt, "&lt;b>x &amp;lt;"},
        {"WEBVTT\n\n00:01.000 --> 00:02.000\n<i>&#60;&#x3e;&#8364;&#0;&bogus;</i>\n", SubtitleTarget::Srt,
         "<i><>\u20AC\uFFFD&bogus;</i>"},
    };
    for (const auto& c : cases) {
        const std::string out = convert(c.input, c.target);
        // The first "000" followed by LF is the end of the timing line, so the cue text starts
        // four bytes on; the last two bytes are the closing LFs. This works only for a single cue
        // whose end time is a whole second.
        const std::size_t start = out.find("000\n") + 4;
        EXPECT_EQ(out.substr(start, out.size() - start - 2), c.text) << c.input;
    }
    // Tested apart from the table because plain text has no timing line to search for. The real
    // tag goes, while the escaped one remains as words.
    EXPECT_EQ(convert("WEBVTT\n\n00:01.000 --> 00:02.000\n<b>x</b> &lt;html&gt;\n", SubtitleTarget::PlainText),
              "x <html>\n");
}

// "  world  " is trimmed before the comparison, so the "world" of the second cue counts as a
// repeat although it belongs to another cue.
TEST(ConvertSubtitles, PlainTextSkipsRepeatedAndEmptyLines) {
    const std::string srt =
        "1\n00:00:01,000 --> 00:00:02,000\n<i>Hello</i>\n  world  \n\n"
        "2\n00:00:03,000 --> 00:00:04,000\nworld\n\n"
        "3\n00:00:05,000 --> 00:00:06,000\n{\\an8}Bye\n";
    EXPECT_EQ(convert(srt, SubtitleTarget::PlainText), "Hello\nworld\nBye\n");
}

// The UTF-16 literals are built with explicit lengths, because their zero bytes would end an
// ordinary C string early.
TEST(ConvertSubtitles, KeepsOrChangesTheEncoding) {
    // UTF-16 little-endian with a byte-order mark, and big-endian with an unpaired surrogate.
    const std::string utf16le = std::string("\xFF\xFE", 2) +
                                std::string("1\0\n\0" "0\0" "0\0:\0" "0\0" "1\0.\0" "5\0 \0-\0-\0>\0 \0" "0\0" "0\0:\0"
                                            "0\0" "2\0.\0" "0\0\n\0\xE9\0\n\0",
                                            46);
    // UTF-16 input is written as UTF-8, so U+00E9 leaves as the two bytes C3 A9.
    EXPECT_EQ(convert(utf16le, SubtitleTarget::Srt), "1\n00:00:01,500 --> 00:00:02,000\n\xC3\xA9\n\n");
    std::string utf16be("\xFE\xFF", 2);
    // Big-endian puts the high byte first, so each ASCII character gets a zero byte before it.
    for (char c : std::string_view("00:01.0 --> 00:02.0\n")) utf16be += std::string{'\0', c};
    // D800 is followed by "x", not by a low surrogate, so it alone turns into U+FFFD and the "x"
    // must survive.
    utf16be += std::string("\xD8\x00", 2) + std::string("\0x", 2) + "\x01";  // odd final byte ignored
    EXPECT_EQ(convert(utf16be, SubtitleTarget::PlainText), "\xEF\xBF\xBDx\n");
    // A UTF-8 byte-order mark does not come back.
    EXPECT_EQ(convert("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xC3\xA9\n", SubtitleTarget::PlainText),
              "\xC3\xA9t\xC3\xA9\n");
    // Latin-1 stays Latin-1; what Latin-1 cannot hold becomes "?".
    EXPECT_EQ(convert("1\n00:00:01,000 --> 00:00:02,000\n\xE9t\xE9\n", SubtitleTarget::PlainText), "\xE9t\xE9\n");
    // The byte E9 before "&" is not valid UTF-8, so the file is read as Latin-1. U+00A0 fits back
    // into one byte, A0, but U+200E does not and becomes "?".
    EXPECT_EQ(convert("WEBVTT\n\n00:01.000 --> 00:02.000\ncaf\xE9&nbsp;&lrm;\n", SubtitleTarget::PlainText),
              "caf\xE9\xA0?\n");
}

TEST(ConvertSubtitles, FailsWithoutCues) {
    // Four ways to end up with no cue: empty input, a header alone, blocks without an arrow, and
    // times without a fraction.
    for (std::string_view text :
         {std::string_view(""), std::string_view("WEBVTT\n\n"),
          std::string_view("[Script Info]\nTitle: x\n\n[V4+ Styles]\nStyle: Default,Arial,20\n"),
          std::string_view("1\n00:00:01 --> 00:00:02\nno fractions\n")}) {
        auto converted = convert_subtitles(bytes_of(text), SubtitleTarget::WebVtt);
        // ASSERT rather than EXPECT, because the next line calls error(), which is allowed only on
        // a failed result.
        ASSERT_FALSE(converted.has_value()) << text;
        EXPECT_EQ(converted.error(), "no subtitles found in this file");
    }
}

}  // namespace
