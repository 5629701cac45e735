/*
 * Checks, decodes, repairs, measures and trims UTF-8 text held as raw bytes. Validation, lossy
 * copying and decoding share one sequence check, so they agree on what is well formed; the first
 * two skip ASCII runs before they call it. Counting and prefix cutting look only at continuation
 * bits, so their results are code points just for well-formed text. The trimming functions return
 * views into the caller's bytes, which must outlive them.
 */
#include "quintavel/platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quintavel::platform {

namespace {

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence at s[i], or 0; `valid_prefix` gets how many bytes of an
// ill-formed one (at least 1) could start a well-formed sequence.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& valid_prefix) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    valid_prefix = 1;
    // The caller must ensure i < s.size(); only the bytes after the lead are bounds-checked, in
    // the loop below.
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t len = 0;
    // These bounds apply to the second byte alone; later bytes take the full range 80 to BF.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c == 0xE0) {
        len = 3;
        // E0 80 to E0 9F would spell values below U+0800, which fit in two bytes.
        lo = 0xA0;
    } else if (c >= 0xE1 && c <= 0xEC) {
        len = 3;
    } else if (c == 0xED) {
        len = 3;
        // ED A0 and above would spell the surrogates U+D800 to U+DFFF.
        hi = 0x9F;
    } else if (c >= 0xEE && c <= 0xEF) {
        len = 3;
    } else if (c == 0xF0) {
        len = 4;
        // F0 80 to F0 8F would spell values below U+10000.
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        len = 4;
    } else if (c == 0xF4) {
        len = 4;
        // F4 90 and above would pass U+10FFFF.
        hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const bool ok = i + k < s.size() && byte(i + k) >= (k == 1 ? lo : 0x80) && byte(i + k) <= (k == 1 ? hi : 0xBF);
        if (!ok) {
            // In E2 82 28 the third byte fails at k = 2, so E2 82 counts as one bad unit and 28 is
            // read afresh.
            valid_prefix = k;
            return 0;
        }
    }
    return len;
}

// How many bytes from `i` on are plain ASCII, looked at eight at a time: most text this program
// checks (paths, tool listings, caches) is ASCII throughout.
std::size_t ascii_run(std::string_view s, std::size_t i) {
    const std::size_t start = i;
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        // Copying avoids an unaligned read through a cast pointer.
        std::memcpy(&word, s.data() + i, sizeof word);
        // One high bit set anywhere ends the fast loop; the byte loop then finds the exact place.
        if ((word & 0x8080808080808080ULL) != 0) break;
        i += 8;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i - start;
}

// Needs a length that sequence_length accepted, as it checks nothing: E2 82 AC goes 2, 0x82,
// 0x20AC.
char32_t decode_known(std::string_view s, std::size_t i, std::size_t len) {
    const auto c = static_cast<unsigned char>(s[i]);
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return cp;
}

}  // namespace

// Callers must test the length, not the code point: a NUL byte gives {0, 1}, while the end and
// ill-formed input give {0, 0}.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view s, std::size_t i) {
    if (i >= s.size()) return {0, 0};
    std::size_t prefix = 1;
    const std::size_t len = sequence_length(s, i, prefix);
    if (len == 0) return {0, 0};
    return {decode_known(s, i, len), len};
}

// Needs i < s.size(). It moves i on by at least one byte even over bad input, so a loop over the
// text ends.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    std::size_t prefix = 1;
    const std::size_t len = sequence_length(s, i, prefix);
    if (len == 0) {
        i += prefix;
        return 0xFFFD;
    }
    const char32_t cp = decode_known(s, i, len);
    i += len;
    return cp;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        i += ascii_run(text, i);
        // The run may have reached the end, where sequence_length must not be called.
        if (i == text.size()) break;
        std::size_t prefix = 1;
        const std::size_t n = sequence_length(text, i, prefix);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t ascii = ascii_run(text, i);
        out.append(text.substr(i, ascii));
        i += ascii;
        if (i == text.size()) break;
        std::size_t prefix = 1;
        const std::size_t n = sequence_length(text, i, prefix);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += prefix;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if (!is_continuation(static_cast<unsigned char>(c))) ++n;
    return n;
}

// With characters of 2, 3 and 1 bytes and chars = 2, the third lead byte at index 5 is the cut.
// Shorter text is returned whole.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(static_cast<unsigned char>(text[i]))) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return text.size();
}

// Needs end > 0. It steps back over at most three continuation bytes and does not check the
// result.
std::size_t last_char_size(std::string_view text, std::size_t end) {
    std::size_t n = 1;
    while (n < end && n < 4 && is_continuation(static_cast<unsigned char>(text[end - n]))) ++n;
    return n;
}

std::string_view trim_start_unicode(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto [cp, n] = decode_utf8_at(text, i);
        if (n == 0 || !is_unicode_white_space(cp)) break;
        i += n;
    }
    return text.substr(i);
}

std::string_view trim_end_unicode(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t start = end - last_char_size(text, end);
        auto [cp, n] = decode_utf8_at(text, start);
        // The decoded length must reach exactly to the end: a space followed by a stray 80 gives 1
        // against 2, so trimming stops there.
        if (n != end - start || !is_unicode_white_space(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) { return trim_end_unicode(trim_start_unicode(text)); }

}  // namespace quintavel::platform
