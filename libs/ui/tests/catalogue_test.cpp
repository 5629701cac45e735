#include "quintavel/ui/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quintavel::ui {
namespace {

constexpr UiLanguage ALL_LANGUAGES[] = {
    UiLanguage::English, UiLanguage::Russian,    UiLanguage::Tajik,   UiLanguage::Spanish,
    UiLanguage::German,  UiLanguage::French,     UiLanguage::Italian, UiLanguage::Portuguese,
    UiLanguage::Turkish, UiLanguage::Japanese,   UiLanguage::Chinese,
};

// Every "{word}" of the text, sorted.
std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> found;
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        const auto end = text.find('}', at);
        if (end == std::string_view::npos) break;
        const auto inside = text.substr(at + 1, end - at - 1);
        if (!inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            found.emplace_back(text.substr(at, end - at + 1));
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Catalogue, EveryShownMessageExistsInEveryLanguageWithTheSamePlaceholders) {
    std::size_t shown = 0;
    for (MessageId id = 0; id < MESSAGE_COUNT; ++id) {
        const auto english = catalogue_message(UiLanguage::English, id);
        if (english.empty()) continue;  // a row no window shows
        ++shown;
        for (UiLanguage language : ALL_LANGUAGES) {
            const auto text = catalogue_message(language, id);
            EXPECT_FALSE(text.empty()) << "message " << id << " in language " << int(language);
            EXPECT_EQ(placeholders(text), placeholders(english)) << "message " << id << " in language " << int(language);
        }
    }
    // Ids 0 to 443 (but for 302 and 303) and the AI-apps title 501.
    EXPECT_EQ(shown, 443U);
    EXPECT_EQ(catalogue_message(UiLanguage::English, 501), "Connect Quintavel to AI apps (MCP)");
    EXPECT_EQ(catalogue_message(UiLanguage::English, 0), "Convert");
    EXPECT_EQ(catalogue_message(UiLanguage::English, 539), "");
    EXPECT_EQ(catalogue_message(UiLanguage::English, 540), "");
}

TEST(Catalogue, MacKeyNamesAreRewrittenAsWholeWordsOnly) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    static constexpr Case CASES[] = {
        {"Ctrl+Alt+T", "⌘ Command+⌃ Control+T"},
        {"Strg-Taste", "⌘ Command-Taste"},
        {"Alt'a", "⌃ Control'a"},
        {"Ctrl-ро", "⌘ Command-ро"},
        {"Shift", "Shift"},
        {"Alternative", "Alternative"},
        {"Ctrls", "Ctrls"},
        {"AltGr", "AltGr"},
        {"xCtrl", "xCtrl"},
        {"ЖCtrl", "ЖCtrl"},          // a Cyrillic letter before the word
        {"Ctrlж", "Ctrlж"},          // and after it
        {"«Alt»", "«⌃ Control»"},    // punctuation around it
        {"中Alt", "中Alt"},
        {"Ctrl", "⌘ Command"},
        {"Drag a file, then tap Shift (or Ctrl, Alt): the wheel opens under the pointer with the file in the middle.",
         "Drag a file, then tap Shift (or ⌘ Command, ⌃ Control): the wheel opens under the pointer with the file in "
         "the middle."},
    };
    for (const auto& c : CASES) EXPECT_EQ(detail::rewrite_mac_key_names(c.text), c.shown) << c.text;
}

#ifdef __APPLE__
TEST(Catalogue, KeyNamesKeepTheSourceOrTheirCachedCopy) {
    static constexpr std::string_view plain = "Convert the file";
    EXPECT_EQ(mac_key_names(plain).data(), plain.data());
    static constexpr std::string_view empty;
    EXPECT_EQ(mac_key_names(empty).data(), empty.data());

    static constexpr std::string_view keys = "Press Ctrl";
    const auto first = mac_key_names(keys);
    EXPECT_NE(first.data(), keys.data());
    EXPECT_EQ(mac_key_names(keys).data(), first.data());

    // "Alt" inside a word: an equal new text, kept for later calls.
    static constexpr std::string_view inside = "Alternative";
    const auto copy = mac_key_names(inside);
    EXPECT_EQ(copy, inside);
    EXPECT_NE(copy.data(), inside.data());
    EXPECT_EQ(mac_key_names(inside).data(), copy.data());
}

TEST(Catalogue, MessageRowsOfTheShippedLanguagesShowTheirKeys) {
    const auto english = mac_key_names(catalogue_message(UiLanguage::English, 381));
    EXPECT_EQ(english, "Drag a file, then tap Shift (or ⌘ Command, ⌃ Control): the wheel opens under the pointer with "
                       "the file in the middle.");
    // Whatever the translation says, no key word survives as a whole word.
    for (UiLanguage language : ALL_LANGUAGES) {
        const auto shown = std::string(mac_key_names(catalogue_message(language, 381)));
        EXPECT_EQ(shown.find("Ctrl,"), std::string::npos);
        EXPECT_EQ(shown.find("Strg,"), std::string::npos);
    }
}
#else
// A PC keyboard is labelled "Ctrl" ("Strg") and "Alt": every text is shown as stored, itself.
TEST(Catalogue, KeyNamesStayAsStoredOnLinux) {
    static constexpr std::string_view texts[] = {"Convert the file", "", "Press Ctrl", "Strg-Taste", "Ctrl+Alt+T",
                                                 "Alternative"};
    for (const auto text : texts) EXPECT_EQ(mac_key_names(text).data(), text.data()) << text;

    EXPECT_EQ(mac_key_names(catalogue_message(UiLanguage::English, 381)),
              "Drag a file, then tap Shift (or Ctrl, Alt): the wheel opens under the pointer with the file in the "
              "middle.");
    EXPECT_NE(mac_key_names(catalogue_message(UiLanguage::German, 381)).find("(oder Strg, Alt)"), std::string::npos);
    for (UiLanguage language : ALL_LANGUAGES) {
        for (MessageId id = 0; id < MESSAGE_COUNT; ++id) {
            const auto shown = mac_key_names(catalogue_message(language, id));
            EXPECT_EQ(shown.find("\u2318"), std::string_view::npos) << "message " << id;
            EXPECT_EQ(shown.find("\u2303"), std::string_view::npos) << "message " << id;
        }
        EXPECT_EQ(catalogue_message_n(language, 381, 1), catalogue_message(language, 381));
    }
}
#endif

TEST(Catalogue, NumbersFillEveryPlaceholder) {
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, 309, 25),
              "Problems recorded in the last 7 days: 25. A report is ready to send.");
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, 169, 0), "Box 0");
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, 238, 18446744073709551615ULL), "Pages: 18446744073709551615");
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, 0, 5), "Convert");
    // A value text goes in as it is, even one that looks like a placeholder itself.
    EXPECT_EQ(catalogue_message_with(UiLanguage::English, 129, "0:01.50"), "0:01.50 selected");
    EXPECT_EQ(catalogue_message_with(UiLanguage::English, 169, "{n}"), "Box {n}");
    for (UiLanguage language : ALL_LANGUAGES) {
        const auto text = catalogue_message_n(language, 161, 7);
        EXPECT_EQ(text.find("{n}"), std::string::npos);
        EXPECT_NE(text.find('7'), std::string::npos);
    }
}

}  // namespace
}  // namespace quintavel::ui
