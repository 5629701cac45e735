/*
 * Checks how the interface language is chosen: by an explicit choice, or from the locale variables
 * when the choice is System. Language tags are parsed on their own first, then the full resolution
 * is tested under controlled environment variables. Resolving also sets the value that
 * current_ui_language() returns, so those tests read it after each call they check.
 */
#include "quintavel/desktop/ui_language.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quintavel/testing.hpp"

namespace quintavel::desktop {
namespace {

using testing::ScopedEnv;
using L = UiLanguage;

TEST(UiLanguage, CodesFollowTheLanguageChoiceOrder) {
    for (std::size_t i = 0; i < UI_LANGUAGE_COUNT; ++i) {
        const auto language = static_cast<UiLanguage>(i);
        // The choice texts are shifted by one: language 0 belongs to entry 1. A new language must
        // take the same relative place in both lists.
        EXPECT_EQ(ui_language_code(language), LANGUAGE_CHOICE_TEXTS[i + 1]);
        EXPECT_EQ(parse_language_tag(ui_language_code(language)), language);
    }
}

TEST(UiLanguage, ParseLanguageTag) {
    struct Case {
        const char* tag;
        std::optional<UiLanguage> language;
    };
    // Case, encoding and most regions do not matter, but Chinese tags for TW, HK, MO or Hant give
    // no language. The code must match whole, so "eng" is not English.
    const Case cases[] = {
        {"zh_CN.UTF-8", L::Chinese}, {"zh-Hans-CN", L::Chinese}, {"ZH", L::Chinese},
        {"zh_TW.UTF-8", std::nullopt}, {"zh-HK", std::nullopt}, {"zh-Hant-TW", std::nullopt},
        {"zh_MO", std::nullopt},      {"pt-BR", L::Portuguese},  {"tr@latin", L::Turkish},
        {"de_DE.UTF-8", L::German},   {"Ru", L::Russian},        {"tg_TJ", L::Tajik},
        {"eng", std::nullopt},        {"e", std::nullopt},       {"", std::nullopt},
        {"nb-NO", std::nullopt},      {"C", std::nullopt},       {"en-GB", L::English},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_language_tag(c.tag), c.language) << c.tag;
}

TEST(UiLanguage, ChosenLanguageWinsOverTheSystem) {
    ScopedEnv language("LANGUAGE", "fr");
    ScopedEnv all("LC_ALL", "ru_RU.UTF-8");
    EXPECT_EQ(resolve_ui_language(LanguageChoice::De), L::German);
    EXPECT_EQ(current_ui_language(), L::German);
    EXPECT_EQ(resolve_ui_language(LanguageChoice::En), L::English);
    EXPECT_EQ(resolve_ui_language(LanguageChoice::Zh), L::Chinese);
    EXPECT_EQ(current_ui_language(), L::Chinese);
}

TEST(UiLanguage, SystemLanguageFromTheEnvironment) {
    struct Case {
        std::optional<std::string> language, lc_all, lc_messages, lang;
        UiLanguage expected;
    };
    const std::nullopt_t unset = std::nullopt;
    // LC_ALL comes before LC_MESSAGES and LANG, and an empty value counts as unset. LANGUAGE wins
    // over them unless the locale is C or POSIX; its entries are tried in order, so "C:zh_TW:ja"
    // gives Japanese. English is the last resort.
    const Case cases[] = {
        {unset, "", unset, "fr_FR.UTF-8", L::French},
        {"de", unset, unset, "C.UTF-8", L::English},
        {"de", "POSIX", unset, "es_ES", L::English},
        {"xx:es:de", unset, unset, "ru_RU.UTF-8", L::Spanish},
        {"it", unset, unset, unset, L::Italian},
        {"C:zh_TW:ja", unset, unset, unset, L::Japanese},
        {"::", unset, "tr_TR", "de_DE", L::Turkish},
        {unset, "pt_BR.UTF-8", "ja_JP", "de_DE", L::Portuguese},
        {"xx", unset, unset, "nb_NO.UTF-8", L::English},
        {std::string("d\xff"), unset, unset, "es", L::Spanish},
        {unset, unset, unset, unset, L::English},
    };
    for (const auto& c : cases) {
        // All four variables are set or cleared in every case, so the settings of the machine
        // running the test cannot affect the result.
        ScopedEnv language("LANGUAGE", c.language);
        ScopedEnv all("LC_ALL", c.lc_all);
        ScopedEnv messages("LC_MESSAGES", c.lc_messages);
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(resolve_ui_language(LanguageChoice::System), c.expected)
            << c.language.value_or("-") << " / " << c.lc_all.value_or("-") << " / " << c.lc_messages.value_or("-")
            << " / " << c.lang.value_or("-");
        EXPECT_EQ(current_ui_language(), c.expected);
    }
}

}  // namespace
}  // namespace quintavel::desktop
