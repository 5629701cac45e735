// The language of the interface: one of eleven, picked from the `language` setting or, when that
// is `system`, from the locale environment of the process.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "quintavel/desktop/settings.hpp"

namespace quintavel::desktop {

// The fixed order of every per-language table of the interface.
enum class UiLanguage : std::uint8_t {
    English,
    Russian,
    Tajik,
    Spanish,
    German,
    French,
    Italian,
    Portuguese,
    Turkish,
    Japanese,
    Chinese,  // simplified
};

inline constexpr std::size_t UI_LANGUAGE_COUNT = 11;
// Every language, in that order.
inline constexpr std::array<UiLanguage, UI_LANGUAGE_COUNT> UI_LANGUAGES = {
    UiLanguage::English, UiLanguage::Russian, UiLanguage::Tajik,   UiLanguage::Spanish,
    UiLanguage::German,  UiLanguage::French,  UiLanguage::Italian, UiLanguage::Portuguese,
    UiLanguage::Turkish, UiLanguage::Japanese, UiLanguage::Chinese,
};
inline constexpr std::array<std::string_view, UI_LANGUAGE_COUNT> UI_LANGUAGE_CODES = {
    "en", "ru", "tg", "es", "de", "fr", "it", "pt", "tr", "ja", "zh"};

// "en", "ru", ... "zh".
std::string_view ui_language_code(UiLanguage language);

// The language of a tag such as "pt-BR" or "fr_FR.UTF-8": its primary subtag (the text before the
// first "_", "-", "." or "@") compared with the codes without regard to ASCII case; none for any
// other tag, and for traditional Chinese ("zh-TW", "zh-HK", "zh-MO", "zh-Hant").
std::optional<UiLanguage> parse_language_tag(std::string_view tag);

// The language the environment asks for: LANGUAGE (a ":" list; first known entry), else the
// first set of LC_ALL, LC_MESSAGES, LANG; a "C" or "POSIX" locale means English; English when
// nothing is known.
UiLanguage system_ui_language();

// `System` gives `system_ui_language()`; any other choice its own language. The result is also
// kept as the process's current language.
UiLanguage resolve_ui_language(LanguageChoice choice);

// The last result of `resolve_ui_language` (English before the first call).
UiLanguage current_ui_language();

}  // namespace quintavel::desktop
