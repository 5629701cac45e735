/*
 * Chooses the language of the user interface and holds it for the whole process.
 * resolve_ui_language maps a fixed choice straight to a language or asks system_ui_language, which
 * reads the locale variables of the environment through parse_language_tag. The result is stored
 * in an atomic that current_ui_language reads, so until the first resolve readers get English.
 */
#include "quintavel/desktop/ui_language.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/ascii.hpp"

namespace quintavel::desktop {

namespace {

std::atomic<std::uint8_t> current_language{static_cast<std::uint8_t>(UiLanguage::English)};

bool is_separator(char c) { return c == '_' || c == '-' || c == '.' || c == '@'; }

// The variable's value when it is set, valid UTF-8 and not empty.
std::optional<std::string_view> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    // The view points into the environment's own storage, so it must not be kept across a change
    // of the variable.
    std::string_view text(value);
    if (!platform::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// "C", "POSIX" and "C.anything" are the untranslated locale.
bool is_plain_locale(std::string_view value) {
    return value == "C" || value == "POSIX" || value.starts_with("C.");
}

}  // namespace

std::string_view ui_language_code(UiLanguage language) {
    auto index = static_cast<std::size_t>(language);
    return index < UI_LANGUAGE_COUNT ? UI_LANGUAGE_CODES[index] : std::string_view{};
}

std::optional<UiLanguage> parse_language_tag(std::string_view tag) {
    std::size_t end = 0;
    while (end < tag.size() && !is_separator(tag[end])) ++end;
    const std::string_view primary = tag.substr(0, end);
    // Only two-letter codes can match: "de_DE" gives "de", while "deu" is refused.
    if (primary.size() != 2) return std::nullopt;
    for (std::size_t i = 0; i < UI_LANGUAGE_COUNT; ++i) {
        // The position in UI_LANGUAGE_CODES is taken as the enum value, so both must keep the same
        // order.
        if (!platform::ascii_iequal(primary, UI_LANGUAGE_CODES[i])) continue;
        const auto language = static_cast<UiLanguage>(i);
        if (language == UiLanguage::Chinese) {
            // Traditional Chinese is not offered.
            std::size_t start = end;
            while (start < tag.size()) {
                // start stands on a separator. For "zh_TW.UTF-8" it is 2 and next stops at 5,
                // which gives the subtag "TW" and a refusal.
                std::size_t next = start + 1;
                while (next < tag.size() && !is_separator(tag[next])) ++next;
                const std::string_view subtag = tag.substr(start + 1, next - start - 1);
                for (std::string_view refused : {"tw", "hk", "mo", "hant"}) {
                    if (platform::ascii_iequal(subtag, refused)) return std::nullopt;
                }
                start = next;
            }
        }
        return language;
    }
    return std::nullopt;
}

UiLanguage system_ui_language() {
    std::optional<std::string_view> locale;
    // The first usable variable decides, even when it names a language that is not offered.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if ((locale = env_text(name))) break;
    }
    // This comes before LANGUAGE is read, so LC_ALL=C gives English whatever LANGUAGE lists.
    if (locale && is_plain_locale(*locale)) return UiLanguage::English;

    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && platform::is_valid_utf8(list)) {
        std::string_view rest(list);
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && !is_plain_locale(entry)) {
                // An entry that is not offered is passed over and the next one in the list is
                // tried.
                if (auto language = parse_language_tag(entry)) return *language;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }

    if (locale) {
        if (auto language = parse_language_tag(*locale)) return *language;
    }
    return UiLanguage::English;
}

UiLanguage resolve_ui_language(LanguageChoice choice) {
    // Fixed choices are numbered one above their UiLanguage value: choice 1 becomes language 0.
    const UiLanguage language = choice == LanguageChoice::System
                                    ? system_ui_language()
                                    : static_cast<UiLanguage>(static_cast<std::uint8_t>(choice) - 1);
    current_language.store(static_cast<std::uint8_t>(language), std::memory_order_relaxed);
    return language;
}

UiLanguage current_ui_language() {
    return static_cast<UiLanguage>(current_language.load(std::memory_order_relaxed));
}

}  // namespace quintavel::desktop
