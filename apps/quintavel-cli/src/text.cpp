/*
 * Walks a byte string one UTF-8 sequence at a time, either to accept or refuse the whole of it, or
 * to copy it with the broken parts replaced. Both functions step with the same helper, so a string
 * passes the check exactly when the lossy copy leaves it unchanged.
 */
#include "text.hpp"

#include <cstddef>
#include <cstdint>

namespace quintavel::cli {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 when it is invalid. `bad_len` receives the
// number of bytes that form the maximal invalid prefix (at least 1) when it is invalid.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad_len) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    bad_len = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // These limits hold for the second byte only. E0 80 fails here because 80 is below A0, which
    // keeps out an overlong form.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    std::size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) break;
        std::uint8_t b = byte(i + k);
        std::uint8_t min = (k == 1) ? lo : 0x80;
        std::uint8_t max = (k == 1) ? hi : 0xBF;
        if (b < min || b > max) break;
    }
    if (k == need + 1) return need + 1;
    // The lead and the continuation bytes that matched: E2 82 41 stops at k = 2, so the lossy copy
    // writes one replacement and resumes at 41, keeping the letter.
    bad_len = k;
    return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 0;
        std::size_t n = sequence_at(bytes, i, bad);
        if (n == 0) {
            out += REPLACEMENT;
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace quintavel::cli
