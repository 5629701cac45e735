// UTF-8 text: decoding and encoding code points, checking and repairing text from outside,
// counting characters, and Unicode white space. One strictness everywhere: overlong forms,
// surrogates and code points above U+10FFFF are ill-formed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quintavel::platform {

// The code point that starts at s[i] and its byte count; the count is 0 when no well-formed
// sequence starts there.
std::pair<char32_t, std::size_t> decode_utf8_at(std::string_view s, std::size_t i);

// The code point at s[i], with `i` advanced past it. An ill-formed sequence gives U+FFFD and
// advances past its longest start that could begin a well-formed one (at least one byte), so that
// each broken sequence stands for one replacement character.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Appends the code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD (as next_code_point reads it).
std::string utf8_lossy(std::string_view text);

// The number of characters of well-formed text (bytes that are not continuation bytes).
std::size_t code_point_count(std::string_view text);

// The byte length of the first `chars` characters of well-formed text (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t chars);

// The byte length of the character that ends at `end` (well-formed text, end > 0).
std::size_t last_char_size(std::string_view text, std::size_t end);

// The characters with the Unicode White_Space property.
constexpr bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The text without leading, trailing or both Unicode white space; trimming stops at an ill-formed
// sequence.
std::string_view trim_start_unicode(std::string_view text);
std::string_view trim_end_unicode(std::string_view text);
std::string_view trim_unicode(std::string_view text);

}  // namespace quintavel::platform
