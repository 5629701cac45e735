/*
 * Checks the table of interface texts: that the languages agree row by row on which texts exist
 * and which placeholders they hold, that named ids line up with their rows, and that numbers and
 * values are filled in. English is the reference, and a row without English text is passed over in
 * the other languages too. Key names are tested in two layers. The word rewriting itself is tested
 * on every platform, while mac_key_names has one set of tests for Apple builds, where texts change
 * and are cached, and another for other builds, where the stored text must come back untouched.
 */
#include "quintavel/ui/catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quintavel::ui {
namespace {

// The language loops below cover just what is listed here, so a language added to UiLanguage goes
// untested until it is added to this list as well.
constexpr UiLanguage ALL_LANGUAGES[] = {
    UiLanguage::English, UiLanguage::Russian,    UiLanguage::Tajik,   UiLanguage::Spanish,
    UiLanguage::German,  UiLanguage::French,     UiLanguage::Italian, UiLanguage::Portuguese,
    UiLanguage::Turkish, UiLanguage::Japanese,   UiLanguage::Chinese,
};

// Every "{word}" of the text, sorted.
std::vector<std::string> placeholders(std::string_view text) {
    std::vector<std::string> found;
    // The search resumes one character after the opening brace, not after the closing one, so a
    // stray brace cannot hide a real placeholder. In "{A{n}" the first try takes "A{n" and rejects
    // it, and the next starts at the second brace and finds "{n}".
    for (std::size_t at = text.find('{'); at != std::string_view::npos; at = text.find('{', at + 1)) {
        const auto end = text.find('}', at);
        // With no closing brace after this point, no later opening brace can be closed either.
        if (end == std::string_view::npos) break;
        const auto inside = text.substr(at + 1, end - at - 1);
        // The empty check is needed because all_of is true for an empty range, which would let
        // "{}" count as a placeholder.
        if (!inside.empty() && std::all_of(inside.begin(), inside.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            found.emplace_back(text.substr(at, end - at + 1));
    }
    // Sorting lets a translation put its placeholders in another order. Repeats are kept, so a
    // text that uses "{n}" twice does not match one that uses it once.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(Catalogue, EveryShownMessageExistsInEveryLanguageWithTheSamePlaceholders) {
    // The expected total follows from the ids: 0 to 469 is 470 rows, less 302 and 303 is 468, and
    // 501 makes 469. Adding or removing an English text changes it.
    std::size_t shown = 0;
    for (std::uint16_t row = 0; row < MESSAGE_COUNT; ++row) {
        const MessageId id{row};
        const auto english = catalogue_message(UiLanguage::English, id);
        if (english.empty()) continue;  // a row no window shows
        ++shown;
        for (UiLanguage language : ALL_LANGUAGES) {
            const auto text = catalogue_message(language, id);
            EXPECT_FALSE(text.empty()) << "message " << row << " in language " << int(language);
            EXPECT_EQ(placeholders(text), placeholders(english)) << "message " << row << " in language " << int(language);
        }
    }
    // Ids 0 to 469 (but for 302 and 303) and the AI-apps title 501.
    EXPECT_EQ(shown, 469U);
    EXPECT_EQ(catalogue_message(UiLanguage::English, MessageId::ConnectQuintavelAIApps), "Connect Quintavel to AI apps (MCP)");
    EXPECT_EQ(catalogue_message(UiLanguage::English, MessageId::Convert), "Convert");
    // An id without a text gives an empty string rather than an error, which is what the loop
    // above relies on to skip rows.
    EXPECT_EQ(catalogue_message(UiLanguage::English, MessageId{539}), "");
    EXPECT_EQ(catalogue_message(UiLanguage::English, MessageId{540}), "");
}

TEST(Catalogue, EveryNameNamesOneShownMessageInEveryLanguage) {
    std::set<std::uint16_t> rows;
    std::set<std::string_view> names;
    std::uint16_t previous = 0;
    for (const NamedMessage& named : NAMED_MESSAGES) {
        const std::uint16_t row = message_number(named.id);
        EXPECT_LT(row, MESSAGE_COUNT) << named.name;
        EXPECT_TRUE(rows.insert(row).second) << named.name << ": a second name for message " << row;
        EXPECT_TRUE(names.insert(named.name).second) << named.name;
        // Rows must rise strictly. Row 0 is let through because previous also starts at 0, and a
        // second row 0 would still be caught by the insert into rows.
        EXPECT_TRUE(row == 0 || row > previous) << named.name << " is out of row order";
        previous = row;
        for (UiLanguage language : ALL_LANGUAGES)
            EXPECT_FALSE(catalogue_message(language, named.id).empty())
                << named.name << " (message " << row << ") in language " << int(language);
    }
    EXPECT_EQ(rows.size(), std::size(NAMED_MESSAGES));
}

TEST(Catalogue, NamesReadAsWhatTheMessagesShow) {
    struct Case {
        MessageId id;
        std::uint16_t row;
        std::string_view english;
    };
    // Rows 9, 25 and 407 all read "Show", so the text alone could not tell a swapped id. That is
    // why each case gives the row number too.
    static constexpr Case CASES[] = {
        {MessageId::Convert, 0, "Convert"},
        {MessageId::ShowFile, 9, "Show"},
        {MessageId::Apply, 22, "Apply"},
        {MessageId::SavedAsN, 24, "Saved as {n}"},
        {MessageId::Show, 25, "Show"},
        {MessageId::CantOpenThisFile, 27, "Can't open this file"},
        {MessageId::PagesN, 238, "Pages: {n}"},
        {MessageId::ShowNotices, 407, "Show"},
        {MessageId::EditorHowItWorks, 444, "How it works"},
        {MessageId::GotIt, 453, "Got it"},
        {MessageId::ConnectQuintavelAIApps, 501, "Connect Quintavel to AI apps (MCP)"},
    };
    for (const Case& c : CASES) {
        EXPECT_EQ(message_number(c.id), c.row);
        EXPECT_EQ(catalogue_message(UiLanguage::English, c.id), c.english) << c.row;
    }
}

TEST(Catalogue, MacKeyNamesAreRewrittenAsWholeWordsOnly) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    // Ctrl and Strg become the Command key and Alt becomes Control, but only where no letter
    // touches the word on either side. Letters outside ASCII count as well, so a check of single
    // ASCII bytes would wrongly rewrite the Cyrillic and Chinese cases. Digits are not covered
    // here.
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
    // Comparing data() tests identity, not content: a text without a key word must come back as
    // the same characters in memory, with no copy made.
    EXPECT_EQ(mac_key_names(plain).data(), plain.data());
    static constexpr std::string_view empty;
    EXPECT_EQ(mac_key_names(empty).data(), empty.data());

    static constexpr std::string_view keys = "Press Ctrl";
    const auto first = mac_key_names(keys);
    EXPECT_NE(first.data(), keys.data());
    // The second call must return the very same copy, so a view handed out earlier still points at
    // live text.
    EXPECT_EQ(mac_key_names(keys).data(), first.data());

    // "Alt" inside a word: an equal new text, kept for later calls.
    static constexpr std::string_view inside = "Alternative";
    const auto copy = mac_key_names(inside);
    EXPECT_EQ(copy, inside);
    EXPECT_NE(copy.data(), inside.data());
    EXPECT_EQ(mac_key_names(inside).data(), copy.data());
}

TEST(Catalogue, MessageRowsOfTheShippedLanguagesShowTheirKeys) {
    const auto english = mac_key_names(catalogue_message(UiLanguage::English, MessageId::DragFileThenTap));
    EXPECT_EQ(english, "Drag a file, then tap Shift (or ⌘ Command, ⌃ Control): the wheel opens under the pointer with "
                       "the file in the middle.");
    // Whatever the translation says, no key word survives as a whole word.
    for (UiLanguage language : ALL_LANGUAGES) {
        // The searches include the comma because this message lists its keys that way, as in
        // "Ctrl, Alt" and the German "Strg, Alt".
        const auto shown = std::string(mac_key_names(catalogue_message(language, MessageId::DragFileThenTap)));
        EXPECT_EQ(shown.find("Ctrl,"), std::string::npos);
        EXPECT_EQ(shown.find("Strg,"), std::string::npos);
    }
}
#else
// A PC keyboard is labelled "Ctrl" ("Strg") and "Alt": every text is shown as stored, itself.
TEST(Catalogue, KeyNamesStayAsStoredOnLinux) {
    static constexpr std::string_view texts[] = {"Convert the file", "", "Press Ctrl", "Strg-Taste", "Ctrl+Alt+T",
                                                 "Alternative"};
    // Pointer equality is stricter than equal text: it also rules out a needless copy, even for
    // the empty string.
    for (const auto text : texts) EXPECT_EQ(mac_key_names(text).data(), text.data()) << text;

    EXPECT_EQ(mac_key_names(catalogue_message(UiLanguage::English, MessageId::DragFileThenTap)),
              "Drag a file, then tap Shift (or Ctrl, Alt): the wheel opens under the pointer with the file in the "
              "middle.");
    EXPECT_NE(mac_key_names(catalogue_message(UiLanguage::German, MessageId::DragFileThenTap)).find("(oder Strg, Alt)"), std::string::npos);
    for (UiLanguage language : ALL_LANGUAGES) {
        for (std::uint16_t row = 0; row < MESSAGE_COUNT; ++row) {
            const auto shown = mac_key_names(catalogue_message(language, MessageId{row}));
            EXPECT_EQ(shown.find("\u2318"), std::string_view::npos) << "message " << row;
            EXPECT_EQ(shown.find("\u2303"), std::string_view::npos) << "message " << row;
        }
        // This message has no number to fill, so the filling call must give back the same text as
        // the plain lookup.
        EXPECT_EQ(catalogue_message_n(language, MessageId::DragFileThenTap, 1), catalogue_message(language, MessageId::DragFileThenTap));
    }
}
#endif

TEST(Catalogue, NumbersFillEveryPlaceholder) {
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, MessageId::ProblemsRecordedLast7, 25),
              "Problems recorded in the last 7 days: 25. A report is ready to send.");
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, MessageId::BoxN, 0), "Box 0");
    // This is the largest unsigned 64-bit value, which a signed or narrower conversion on the way
    // would print wrongly.
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, MessageId::PagesN, 18446744073709551615ULL), "Pages: 18446744073709551615");
    EXPECT_EQ(catalogue_message_n(UiLanguage::English, MessageId::Convert, 5), "Convert");
    // A value text goes in as it is, even one that looks like a placeholder itself.
    EXPECT_EQ(catalogue_message_with(UiLanguage::English, MessageId::NSelected, "0:01.50"), "0:01.50 selected");
    // The inserted value must not be scanned again, or a value that contains "{n}" would be
    // replaced by itself over and over.
    EXPECT_EQ(catalogue_message_with(UiLanguage::English, MessageId::BoxN, "{n}"), "Box {n}");
    for (UiLanguage language : ALL_LANGUAGES) {
        const auto text = catalogue_message_n(language, MessageId::NSplitPoints, 7);
        // The wording differs by language, so the test only asks that the placeholder is gone and
        // the digit is there.
        EXPECT_EQ(text.find("{n}"), std::string::npos);
        EXPECT_NE(text.find('7'), std::string::npos);
    }
}

}  // namespace
}  // namespace quintavel::ui
