#include "quintavel/ui/catalogue.hpp"

#include <locale.h>
#include <wctype.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "messages/tables.hpp"
#include "quintavel/platform/utf8.hpp"

namespace quintavel::ui {

namespace {

constexpr std::array<const detail::MessageTable*, desktop::UI_LANGUAGE_COUNT> MESSAGE_TABLES = {
    &detail::MESSAGES_EN, &detail::MESSAGES_RU, &detail::MESSAGES_TG, &detail::MESSAGES_ES,
    &detail::MESSAGES_DE, &detail::MESSAGES_FR, &detail::MESSAGES_IT, &detail::MESSAGES_PT,
    &detail::MESSAGES_TR, &detail::MESSAGES_JA, &detail::MESSAGES_ZH,
};

// One UTF-8 character at `at`: its code point and byte length (a broken sequence counts as one
// byte that is not a letter).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
    const auto [cp, length] = platform::decode_utf8_at(text, at);
    if (length == 0) return {U'\uFFFD', 1};
    return {cp, length};
}

// ASCII letters and digits, and every character Unicode classes as alphabetic or numeric.
bool is_alphanumeric(char32_t cp) {
    if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (utf8 == static_cast<locale_t>(nullptr)) return cp != U'\uFFFD';
    return iswalnum_l(static_cast<wint_t>(cp), utf8) != 0;
}

// True when the key word `word` stands at `at` and no letter or digit follows it.
bool key_word_at(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size() || text.substr(at, word.size()) != word) return false;
    const std::size_t after = at + word.size();
    return after == text.size() || !is_alphanumeric(decode_at(text, after).first);
}

#ifdef __APPLE__
struct KeyNameCache {
    std::mutex mutex;
    // Keyed by the source text's address and length; the stored texts are never freed.
    std::map<std::pair<const char*, std::size_t>, std::unique_ptr<const std::string>> texts;
};

KeyNameCache& key_name_cache() {
    static auto* cache = new KeyNameCache;  // lives until the process ends, like its texts
    return *cache;
}
#endif

}  // namespace

namespace detail {

std::string rewrite_mac_key_names(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    bool word_start = true;
    std::size_t at = 0;
    while (at < text.size()) {
        if (word_start && (key_word_at(text, at, "Ctrl") || key_word_at(text, at, "Strg"))) {
            out += "\u2318 Command";
            at += 4;
            word_start = false;  // the last character written is a letter
            continue;
        }
        if (word_start && key_word_at(text, at, "Alt")) {
            out += "\u2303 Control";
            at += 3;
            word_start = false;
            continue;
        }
        const auto [cp, length] = decode_at(text, at);
        out.append(text.substr(at, length));
        word_start = !is_alphanumeric(cp);
        at += length;
    }
    return out;
}

}  // namespace detail

std::string_view catalogue_message(UiLanguage language, MessageId id) {
    const auto index = static_cast<std::size_t>(language);
    const std::size_t row = message_number(id);
    if (index >= MESSAGE_TABLES.size() || row >= MESSAGE_COUNT) return {};
    return (*MESSAGE_TABLES[index])[row];
}

std::string_view mac_key_names(std::string_view text) {
#ifdef __APPLE__
    if (text.find("Ctrl") == std::string_view::npos && text.find("Strg") == std::string_view::npos &&
        text.find("Alt") == std::string_view::npos)
        return text;
    auto& cache = key_name_cache();
    std::lock_guard lock(cache.mutex);
    auto& slot = cache.texts[{text.data(), text.size()}];
    if (!slot) slot = std::make_unique<const std::string>(detail::rewrite_mac_key_names(text));
    return *slot;
#else
    // The keys of a PC keyboard are labelled as the texts name them.
    return text;
#endif
}

std::string catalogue_message_with(UiLanguage language, MessageId id, std::string_view value) {
    const std::string_view text = mac_key_names(catalogue_message(language, id));
    std::string out;
    out.reserve(text.size() + value.size());
    std::size_t at = 0;
    while (true) {
        const auto found = text.find("{n}", at);
        out.append(text.substr(at, found - at));
        if (found == std::string_view::npos) break;
        out += value;
        at = found + 3;
    }
    return out;
}

std::string catalogue_message_n(UiLanguage language, MessageId id, std::uint64_t n) {
    return catalogue_message_with(language, id, std::to_string(n));
}

}  // namespace quintavel::ui
