/*
 * Turns subtitle bytes into timed cues and writes those cues as SRT, WebVTT or plain text.
 * convert_subtitles decodes the bytes to UTF-8, lets read_cues split the text into blocks, renders
 * each cue through render_cue_text and, for input taken as Latin-1, encodes the finished output
 * back. parse_subtitles shares read_cues but takes text that is already decoded and resolves named
 * WebVTT references itself. Decoding has to come first because the text helpers read UTF-8. No
 * state outlives a call: the latin1 and webvtt flags carry what was learned about the input to the
 * later steps.
 */
#include "quintavel/subtitles/subtitles.hpp"

#include <charconv>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/utf8.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::subtitles {

namespace {

constexpr std::string_view NO_SUBTITLES = "no subtitles found in this file";

using platform::append_utf8;

// Subtitle text is valid UTF-8 by the time it is read here.
char32_t next_char(std::string_view text, std::size_t& i) { return platform::next_code_point(text, i); }

std::string_view trim_start(std::string_view text) { return platform::trim_start_unicode(text); }

std::string_view trim(std::string_view text) { return platform::trim_unicode(text); }

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

// The first white-space separated word.
std::string_view first_word(std::string_view text) {
    text = trim_start(text);
    std::size_t i = 0;
    while (i < text.size()) {
        // The character is read through a copy of the index, so i still points before the white
        // space when the loop stops and the word excludes it.
        std::size_t next = i;
        if (platform::is_unicode_white_space(next_char(text, next))) break;
        i = next;
    }
    return text.substr(0, i);
}

// One left-to-right pass into a second string, so inserted text is not searched again. FROM must
// not be empty: an empty match would leave start where it was and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (text.find(from) == std::string::npos) return;
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string::npos; start = at + from.size()) {
        out.append(text, start, at - start);
        out += to;
    }
    out.append(text, start);
    text = std::move(out);
}

// MIN and MAX bound the length in bytes, and only ASCII digits pass. Callers run this before
// digits_value, which reports no errors of its own.
bool all_digits(std::string_view text, std::size_t min, std::size_t max) {
    if (text.size() < min || text.size() > max) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The result of from_chars is ignored, so TEXT must already have passed all_digits. Its callers
// allow nine digits at most, which fits easily in 64 bits.
std::uint64_t digits_value(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// An exact, case-sensitive match at byte AT, which must not lie past the end of TEXT, or substr
// throws.
bool basic_tag_at(std::string_view text, std::size_t at) {
    for (std::string_view tag : BASIC_CUE_TAGS)
        if (text.substr(at).starts_with(tag)) return true;
    return false;
}

struct Decoded {
    std::string text;
    bool latin1 = false;
};

Decoded decode_subtitle_bytes(std::span<const std::uint8_t> bytes) {
    Decoded out;
    // UTF-16 is recognised by its byte-order mark alone. Neither FF nor FE can occur in valid
    // UTF-8, so testing this first takes no UTF-8 input away from the check below.
    if (bytes.size() >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        std::vector<char16_t> units;
        units.reserve(bytes.size() / 2);
        // Starts after the mark and needs two bytes for each unit, so an odd last byte is dropped.
        for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
            units.push_back(little ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                                   : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]));
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t u = units[i];
            // A high surrogate counts only with a low one right behind it. D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600, and the extra increment skips the second half.
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                append_utf8(out.text, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
                ++i;
            } else if (u >= 0xD800 && u <= 0xDFFF) {
                // A lone surrogate has no valid UTF-8 form; replacing it keeps the text valid for
                // the later steps.
                append_utf8(out.text, 0xFFFD);
            } else {
                append_utf8(out.text, u);
            }
        }
        return out;
    }
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (platform::is_valid_utf8(raw)) {
        out.text = std::string(raw);
        return out;
    }
    // Latin-1 is the fallback, and it cannot fail: each byte is the code point of the same value.
    // Bytes from 0x80 up take two bytes in UTF-8, hence the extra room reserved.
    out.latin1 = true;
    out.text.reserve(bytes.size() + bytes.size() / 4);
    for (std::uint8_t b : bytes) append_utf8(out.text, b);
    return out;
}

std::string to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = next_char(text, i);
        out += c <= 0xFF ? static_cast<char>(c) : '?';
    }
    return out;
}

}  // namespace

// Works from the right: the first comma or point splits off the fraction, then colons split the
// rest. "1:02,3" gives 300 ms from "3" and 62 s from "1:02", so 62300. A second comma or point
// ends up in the fraction and fails the digit check.
std::optional<std::uint64_t> parse_cue_time(std::string_view t) {
    const std::size_t point = t.find_first_of(",.");
    if (point == std::string_view::npos) return std::nullopt;
    const std::string_view fraction = t.substr(point + 1);
    if (!all_digits(fraction, 1, 3)) return std::nullopt;
    // Indexed by the number of fraction digits, so "5" is 500 ms, "12" is 120 and "045" is 45.
    // Entry 0 is not reached, because an empty fraction was refused above.
    static constexpr std::uint64_t SCALE[] = {0, 100, 10, 1};
    const std::uint64_t ms = digits_value(fraction) * SCALE[fraction.size()];
    std::string_view whole = t.substr(0, point);
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t colon = whole.find(':');
        // Without a colon the index is npos and substr takes all that is left, which is the last
        // piece. Empty pieces are kept so that the digit check refuses them.
        pieces.push_back(whole.substr(0, colon));
        if (colon == std::string_view::npos) break;
        whole.remove_prefix(colon + 1);
    }
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    // Nine digits a piece keeps the sum below within 64 bits: 999999999 hours is about 3.6e15 ms.
    // Minutes and seconds above 59 are accepted and counted in full.
    for (std::string_view piece : pieces)
        if (!all_digits(piece, 1, 9)) return std::nullopt;
    const std::uint64_t hours = pieces.size() == 3 ? digits_value(pieces[0]) : 0;
    const std::uint64_t minutes = digits_value(pieces[pieces.size() - 2]);
    const std::uint64_t seconds = digits_value(pieces.back());
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
}

// 3723045 with a comma gives "01:02:03,045". The widths are minimums, so larger hour counts just
// take more digits; even the largest 64-bit value needs 13 for the hours, well within the buffer.
std::string cue_time_text(std::uint64_t ms, char separator) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu%c%03llu",
                                static_cast<unsigned long long>(ms / 3600000),
                                static_cast<unsigned long long>(ms / 60000 % 60),
                                static_cast<unsigned long long>(ms / 1000 % 60), separator,
                                static_cast<unsigned long long>(ms % 1000));
    return std::string(buffer, static_cast<std::size_t>(n));
}

// Jumps from one opener to the next and copies the text between them. An opener is then plain
// text, the start of a piece to drop or keep, or unclosed, which ends the scan.
std::string clean_cue_text(std::string_view text, bool keep_basic) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find_first_of("<{", i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const bool brace = text[open] == '{';
        const char c = open + 1 < text.size() ? text[open + 1] : '\0';
        const bool has_c = open + 1 < text.size();
        const char closer = brace ? '}' : '>';
        const std::size_t close = text.find(closer, open + 1);
        if (!brace) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            bool opens = has_c && (c == '/' || letter);
            // A digit after "<" marks a WebVTT inline time such as "<00:00:01.500>" only if a
            // colon comes before the closer; otherwise "<2 and 3>" would be lost as a tag.
            if (!opens && has_c && c >= '0' && c <= '9' && close != std::string_view::npos)
                opens = text.substr(open, close - open).find(':') != std::string_view::npos;
            if (!opens) {
                // Only the "<" is copied and the scan resumes right behind it, so in "a < <i>b"
                // the real tag is still found.
                out += '<';
                i = open + 1;
                continue;
            }
        }
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        const std::string_view piece = text.substr(open, close - open + 1);
        if (brace) {
            // Only groups that begin with a backslash are override blocks; others, such as
            // "{note}", are words of the subtitle and stay.
            if (!piece.starts_with("{\\")) out.append(piece);
        } else if (keep_basic) {
            // The whole piece must equal a basic tag, so "<I>" and "<i class=x>" are dropped even
            // when basic tags are kept.
            for (std::string_view tag : BASIC_CUE_TAGS)
                if (piece == tag) out.append(piece);
        }
        i = close + 1;
    }
    return out;
}

namespace {

// The character reference at the start of TEXT ("&amp;", "&#60;", "&#x3C;" and the other names
// WebVTT writers use): its UTF-8 text and its length; none when it is no reference.
std::optional<std::pair<std::string, std::size_t>> character_reference(std::string_view text) {
    static constexpr std::pair<std::string_view, std::string_view> NAMED[] = {
        {"&amp;", "&"},          {"&lt;", "<"},           {"&gt;", ">"},
        {"&nbsp;", "\u00A0"},  {"&lrm;", "\u200E"},  {"&rlm;", "\u200F"},
    };
    for (const auto& [name, value] : NAMED)
        if (text.starts_with(name)) return std::pair{std::string(value), name.size()};
    if (!text.starts_with("&#")) return std::nullopt;
    const bool hex = text.size() > 2 && (text[2] == 'x' || text[2] == 'X');
    const std::size_t digits = hex ? 3 : 2;
    const std::size_t semicolon = text.find(';', digits);
    // Takes one to eight digits: "&#60;" has its semicolon at index 4 and digits from 2, so two.
    // Eight hexadecimal digits are the most that fit in 32 bits.
    if (semicolon == std::string_view::npos || semicolon == digits || semicolon - digits > 8) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data() + digits, text.data() + semicolon, value, hex ? 16 : 10);
    // Parsing must stop exactly at the semicolon, or "&#12x;" would pass as 12.
    if (ec != std::errc{} || end != text.data() + semicolon) return std::nullopt;
    // Nothing, surrogates and numbers past Unicode read as the replacement character.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) value = 0xFFFD;
    std::string out;
    append_utf8(out, static_cast<char32_t>(value));
    return std::pair{std::move(out), semicolon + 1};
}

// A cue's text for TARGET. Tags go first (the basic ones stay for SRT and WebVTT), and only then
// are WebVTT character references read, so an escaped "<" is text and never becomes markup.
std::string render_cue_text(std::string_view raw, bool webvtt_input, SubtitleTarget target) {
    const bool keep_basic = target != SubtitleTarget::PlainText;
    const std::string cleaned = clean_cue_text(raw, keep_basic);
    std::string out;
    out.reserve(cleaned.size());
    // Escapes for WebVTT output only. Resolved references go through here as well, so a "<" read
    // from "&lt;" is written as "&lt;" again.
    auto put_text = [&](std::string_view text) {
        if (target != SubtitleTarget::WebVtt) {
            out += text;
            return;
        }
        for (char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else
                out += c;
        }
    };
    for (std::size_t i = 0; i < cleaned.size();) {
        // Kept tags bypass put_text, which would escape them into visible text. The match
        // guarantees that a ">" follows, so close is a valid index.
        if (keep_basic && cleaned[i] == '<' && basic_tag_at(cleaned, i)) {
            const std::size_t close = cleaned.find('>', i);
            out.append(cleaned, i, close - i + 1);
            i = close + 1;
            continue;
        }
        // In SRT an ampersand is literal, so "R&amp;D" from an SRT file is not resolved and
        // becomes "R&amp;amp;D" in WebVTT.
        if (webvtt_input && cleaned[i] == '&') {
            if (auto reference = character_reference(std::string_view(cleaned).substr(i))) {
                put_text(reference->first);
                i += reference->second;
                continue;
            }
        }
        // Going byte by byte does not harm multi-byte characters, since "&" and "<" never occur
        // inside a UTF-8 sequence.
        put_text(std::string_view(cleaned).substr(i, 1));
        ++i;
    }
    return out;
}

// The flag travels with the cues because their texts still hold unread references, and only the
// flag tells whether to resolve them.
struct ReadCues {
    std::vector<SubtitleCue> cues;  // texts as the file writes them, references unread
    bool webvtt = false;
};

ReadCues read_cues(std::string_view input) {
    while (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
    std::string text(input);
    // CRLF pairs must go before single CRs. The other way round each pair would become two LFs,
    // and the empty line between them would end the block.
    replace_all(text, "\r\n", "\n");
    for (char& ch : text)
        if (ch == '\r') ch = '\n';
    const bool webvtt = trim_start(text).starts_with("WEBVTT");

    std::vector<SubtitleCue> cues;
    // The lines are views into text, which must therefore stay unchanged from here on. Cue texts
    // are copied out of it before the function returns.
    std::vector<std::string_view> block;
    // The first line with an arrow is the timing line; lines before it, such as a number or an
    // identifier, are ignored. The header and an empty block have no arrow and make no cue. The
    // caller clears the block.
    auto finish_block = [&] {
        std::size_t timing = 0;
        while (timing < block.size() && block[timing].find("-->") == std::string_view::npos) ++timing;
        if (timing == block.size()) return;
        const std::string_view line = block[timing];
        const std::size_t arrow = line.find("-->");
        const auto start = parse_cue_time(trim(line.substr(0, arrow)));
        // The start must fill everything left of the arrow, while the end is only the first word
        // after it, so WebVTT settings such as "align:start" are skipped.
        const auto end = parse_cue_time(first_word(line.substr(arrow + 3)));
        if (!start || !end) return;
        std::string cue_text;
        for (std::size_t k = timing + 1; k < block.size(); ++k) {
            if (k > timing + 1) cue_text += '\n';
            cue_text += block[k];
        }
        // Blank lines never enter a block, so this drops a cue whose timing line has no text below
        // it.
        if (is_blank(cue_text)) return;
        cues.push_back(SubtitleCue{std::move(cue_text), *start, *end});
    };
    std::string_view rest = text;
    for (;;) {
        const std::size_t lf = rest.find('\n');
        const std::string_view line = rest.substr(0, lf);
        if (is_blank(line)) {
            finish_block();
            block.clear();
        } else {
            block.push_back(line);
        }
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    // The last block may end without a blank line. If it was already finished, the block is empty
    // and this call adds nothing.
    finish_block();
    return ReadCues{std::move(cues), webvtt};
}

}  // namespace

std::vector<SubtitleCue> parse_subtitles(std::string_view input) {
    ReadCues read = read_cues(input);
    if (read.webvtt) {
        for (SubtitleCue& cue : read.cues) {
            std::string& cue_text = cue.text;
            replace_all(cue_text, "&lt;", "<");
            replace_all(cue_text, "&gt;", ">");
            replace_all(cue_text, "&nbsp;", "\u00A0");
            replace_all(cue_text, "&lrm;", "\u200E");
            replace_all(cue_text, "&rlm;", "\u200F");
            // "&amp;" must come last: "&amp;lt;" then ends as the text "&lt;". Replaced first, it
            // would make a new "&lt;" that the other steps turn into "<".
            replace_all(cue_text, "&amp;", "&");
        }
    }
    // A member is not moved implicitly on return; without std::move the vector would be copied.
    return std::move(read.cues);
}

std::expected<std::string, std::string> convert_subtitles(std::span<const std::uint8_t> bytes, SubtitleTarget target) {
    const Decoded decoded = decode_subtitle_bytes(bytes);
    const ReadCues read = read_cues(decoded.text);
    const std::vector<SubtitleCue>& cues = read.cues;
    if (cues.empty()) return std::unexpected(std::string(NO_SUBTITLES));
    std::string out;
    switch (target) {
        case SubtitleTarget::Srt: {
            // Counted afresh from 1, since read_cues does not keep the numbers of the file.
            std::size_t number = 0;
            for (const SubtitleCue& cue : cues) {
                out += std::to_string(++number);
                out += '\n';
                out += cue_time_text(cue.start_ms, ',');
                out += " --> ";
                out += cue_time_text(cue.end_ms, ',');
                out += '\n';
                out += render_cue_text(cue.text, read.webvtt, target);
                out += "\n\n";
            }
            break;
        }
        case SubtitleTarget::WebVtt: {
            out += "WEBVTT\n\n";
            for (const SubtitleCue& cue : cues) {
                out += cue_time_text(cue.start_ms, '.');
                out += " --> ";
                out += cue_time_text(cue.end_ms, '.');
                out += '\n';
                out += render_cue_text(cue.text, read.webvtt, target);
                out += "\n\n";
            }
            break;
        }
        case SubtitleTarget::PlainText: {
            // Declared outside the cue loop so that a line repeated by the next cue is dropped
            // too. Only neighbours are compared: A, B, A keeps all three.
            std::string last;
            bool any = false;
            for (const SubtitleCue& cue : cues) {
                const std::string cleaned = render_cue_text(cue.text, read.webvtt, target);
                std::string_view rest = cleaned;
                for (;;) {
                    const std::size_t lf = rest.find('\n');
                    const std::string_view line = trim(rest.substr(0, lf));
                    if (!line.empty() && !(any && line == last)) {
                        out += line;
                        out += '\n';
                        // Copied, because the view points into cleaned, which is gone when the
                        // next cue is handled.
                        last = std::string(line);
                        any = true;
                    }
                    if (lf == std::string_view::npos) break;
                    rest.remove_prefix(lf + 1);
                }
            }
            break;
        }
    }
    // Runs on the finished output, so a character above U+00FF that came from a reference becomes
    // "?".
    if (decoded.latin1) return to_latin1(out);
    return out;
}

}  // namespace quintavel::subtitles
