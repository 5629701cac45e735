/*
 * Checks the texts and icons looked up by operation id, language or setting. A few are compared
 * word for word, while loops over engine::OPERATIONS make an operation without a title, a known
 * icon or, for editors, names and help fail here. The totals are fixed numbers, so adding an
 * editor or a glyph means changing them too. For the icon font, a small reader in this file
 * collects the characters the font maps, and the icon table is held against that set.
 */
#include "quintavel/ui/texts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::ui {
namespace {

using desktop::LanguageChoice;

TEST(Texts, EditorTextsMatchWholeEditorIdsOnly) {
    const auto speed = editor_texts(UiLanguage::English, "edit.speed");
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->name, "Speed");
    EXPECT_EQ(speed->description, "Make a slower or faster copy, from 0.25× to 4×.");
    EXPECT_EQ(editor_texts(UiLanguage::English, "edit.redact_pdf")->name, "Redact PDF");
    // Ids of other groups, the bare beginning of "edit.trim_video", a capital letter and the empty
    // id must all miss: neither prefixes nor case are forgiven.
    for (std::string_view id : {"tool.rotate_cw", "act.zip", "edit.trim", "Edit.crop", ""})
        EXPECT_FALSE(editor_texts(UiLanguage::English, id)) << id;
}

TEST(Texts, EveryEditorOfTheCatalogueHasTextsInEveryLanguage) {
    std::size_t editors = 0;
    for (const auto& op : engine::OPERATIONS) {
        if (!op.id.starts_with("edit.")) continue;
        ++editors;
        // Languages are visited by number, which relies on the enumerators running from 0 to
        // UI_LANGUAGE_COUNT - 1.
        for (std::size_t language = 0; language < desktop::UI_LANGUAGE_COUNT; ++language) {
            const auto texts = editor_texts(static_cast<UiLanguage>(language), op.id);
            ASSERT_TRUE(texts) << op.id;
            EXPECT_FALSE(texts->name.empty());
            EXPECT_FALSE(texts->description.empty());
        }
    }
    // Without the total, a filter that matched nothing would let the loop pass unnoticed.
    EXPECT_EQ(editors, 29U);
}

TEST(Texts, EveryEditorHasItsHelpStepsAndTwoFeatures) {
    // Keyed by the editor's own name, not by the operation id. Editors that are not listed here
    // must have four steps.
    const std::map<std::string, std::size_t> steps = {
        {"resize", 2}, {"resize_video", 2}, {"mute", 2}, {"subtitles", 2}, {"fade", 2}, {"bitrate", 2},
        {"redact_pdf", 2}, {"split", 3}, {"frames", 3}, {"join", 3}, {"merge_pdf", 3},
    };
    std::size_t editors = 0;
    for (const engine::Operation& operation : engine::OPERATIONS) {
        // Chosen by kind here and by id prefix in the test above; both must arrive at the same 29
        // editors.
        const engine::EditorSpec* editor = operation.kind.editor();
        if (editor == nullptr) continue;
        ++editors;
        const auto found = steps.find(std::string(editor->editor));
        const std::size_t expected = found == steps.end() ? 4 : found->second;
        for (std::size_t l = 0; l < desktop::UI_LANGUAGE_COUNT; ++l) {
            const auto language = static_cast<UiLanguage>(l);
            EXPECT_EQ(editor_steps(language, operation.id).size(), expected) << operation.id << " " << l;
            const auto features = editor_features(language, operation.id);
            // Fatal, because both elements are indexed next.
            ASSERT_EQ(features.size(), 2U) << operation.id << " " << l;
            EXPECT_FALSE(features[0].empty());
            EXPECT_FALSE(features[1].empty());
        }
    }
    EXPECT_EQ(editors, 29U);
}

TEST(Texts, HelpTipsMatchWholeEditorIdsOnly) {
    // The bare "crop" shows that the "edit." prefix is required, and "edit.Crop" that case
    // matters.
    for (const char* id : {"tool.rotate", "act.zip", "edit.Crop", "crop", ""}) {
        EXPECT_TRUE(editor_features(UiLanguage::English, id).empty()) << id;
        EXPECT_TRUE(editor_steps(UiLanguage::English, id).empty()) << id;
    }
}

TEST(Texts, HelpTipsReadAsWritten) {
    const auto features = editor_features(UiLanguage::English, "edit.crop");
    ASSERT_EQ(features.size(), 2U);
    EXPECT_EQ(features[0], "Exact pixels, preset and custom ratios");
    EXPECT_EQ(features[1], "Turn and flip while cropping");
    const auto steps = editor_steps(UiLanguage::English, "edit.crop");
    ASSERT_EQ(steps.size(), 4U);
    EXPECT_EQ(steps[3], "Press Apply: the cropped copy appears next to the original.");
    // Each language shows its own items.
    EXPECT_EQ(editor_features(UiLanguage::German, "edit.crop")[1], "Drehen und Spiegeln beim Zuschneiden");
    EXPECT_EQ(editor_steps(UiLanguage::French, "edit.resize").back(),
              "Appuyez sur Appliquer : la copie apparaît à côté de l’original.");
    EXPECT_EQ(editor_features(UiLanguage::Turkish, "edit.crop")[1], "Kırparken döndürme ve çevirme");
}

TEST(Texts, OperationTitles) {
    // A label is returned as it is. An id with neither a label nor a title of its own gives "?",
    // which the loop below uses to find rows without a title.
    EXPECT_EQ(op_title(UiLanguage::English, "img.png", "PNG"), "PNG");
    EXPECT_EQ(op_title(UiLanguage::English, "img.png", std::nullopt), "?");
    EXPECT_EQ(op_title(UiLanguage::German, "act.zip", std::nullopt), catalogue_message(UiLanguage::German, MessageId::Zip));
    // Titles are shorter than editor names: the variants for video, audio and PDF share one word,
    // although editor_texts calls "edit.redact_pdf" "Redact PDF".
    EXPECT_EQ(op_title(UiLanguage::English, "edit.trim_video", std::nullopt), "Trim");
    EXPECT_EQ(op_title(UiLanguage::English, "edit.trim_audio", std::nullopt), "Trim");
    for (std::string_view id : {"edit.redact", "edit.redact_pdf", "edit.redact_video"})
        EXPECT_EQ(op_title(UiLanguage::English, id, std::nullopt), "Redact");
    // Every Tools and Actions row of the catalogue has a title; the Convert rows carry labels.
    for (const auto& op : engine::OPERATIONS) {
        const auto title = op_title(UiLanguage::English, op.id, op.label);
        EXPECT_NE(title, "?") << op.id;
        EXPECT_FALSE(title.empty()) << op.id;
    }
}

TEST(Texts, IconsByName) {
    EXPECT_EQ(icon_by_name("rotate"), Icon::Rotate);
    // The numbers are fixed as well as the names, so inserting an icon before one of these shows
    // up here.
    EXPECT_EQ(static_cast<int>(icon_by_name("rotate")), 9);
    EXPECT_EQ(static_cast<int>(icon_by_name("eraser")), 14);
    for (std::string_view name : {"Photo", "photos", ""}) EXPECT_EQ(icon_by_name(name), Icon::Fallback) << name;
    // The fallback shares the glyph of the document icon, so an unknown name still draws
    // something.
    EXPECT_EQ(icon_codepoint(Icon::Fallback), icon_codepoint(Icon::Document));
    EXPECT_EQ(icon_codepoint(Icon::Image), U'\uEA52');
    EXPECT_EQ(icon_codepoint(Icon::Search), U'\uEFD7');
    EXPECT_EQ(icon_text(Icon::Check), "\uE460");
    // Every icon an operation row names is known.
    for (const auto& op : engine::OPERATIONS) EXPECT_NE(icon_by_name(op.icon), Icon::Fallback) << op.icon;
}

// The code points the cmap of the embedded font maps to a glyph (format 4 subtables only).
std::set<char32_t> mapped_codepoints(std::string_view font) {
    // Font files store numbers with the high byte first. The casts to an unsigned byte matter
    // where char is signed: 0xE4 would otherwise widen to a negative number and spoil the result.
    auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>((std::uint8_t(font[at]) << 8) | std::uint8_t(font[at + 1])); };
    auto u32 = [&](std::size_t at) { return (u16(at) << 16) | u16(at + 2); };
    std::set<char32_t> found;
    const std::size_t tables = u16(4);
    for (std::size_t i = 0; i < tables; ++i) {
        // The table records follow a header of 12 bytes and take 16 bytes each, with the tag at
        // the start and the table's offset 8 bytes in.
        const std::size_t record = 12 + 16 * i;
        if (font.substr(record, 4) != "cmap") continue;
        const std::size_t cmap = u32(record + 8);
        for (std::size_t s = 0; s < u16(cmap + 2); ++s) {
            // Each encoding record is 8 bytes long, and the offset in its second half counts from
            // the start of the cmap table, not of the file.
            const std::size_t sub = cmap + u32(cmap + 4 + 8 * s + 4);
            if (u16(sub) != 4) continue;
            // The field holds twice the number of segments.
            const std::size_t segments = u16(sub + 6) / 2;
            // Four parallel arrays of 16-bit values, with 2 bytes of padding after the end codes.
            // With 3 segments they begin at 14, 22, 28 and 34 bytes into the subtable.
            const std::size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                              offsets = deltas + 2 * segments;
            for (std::size_t g = 0; g < segments; ++g) {
                // The end code is inclusive. 0xFFFF belongs to the segment that closes the table
                // and is no character; as c has 32 bits, stepping past it would not wrap to 0.
                for (std::uint32_t c = u16(starts + 2 * g); c <= u16(ends + 2 * g) && c != 0xFFFF; ++c) {
                    std::uint32_t glyph;
                    // With no range offset the delta is added modulo 65,536: 0xE460 with a delta
                    // of 0x1BA1 makes 0x10001, which is glyph 1.
                    if (u16(offsets + 2 * g) == 0) glyph = (c + u16(deltas + 2 * g)) & 0xFFFF;
                    else glyph = u16(offsets + 2 * g + u16(offsets + 2 * g) + 2 * (c - u16(starts + 2 * g)));
                    // Glyph 0 is the sign for a missing character, so a code mapped to it does not
                    // count as present.
                    if (glyph != 0) found.insert(c);
                }
            }
        }
    }
    return found;
}

TEST(Texts, TheEmbeddedIconFontHasEveryIcon) {
    const auto font = icon_font_bytes();
    // Checked before parsing, because the reader goes straight to fixed offsets.
    ASSERT_GT(font.size(), 1000U);
    const auto mapped = mapped_codepoints(font);
    for (std::size_t i = 0; i < ICON_COUNT; ++i) {
        EXPECT_TRUE(mapped.contains(icon_codepoint(static_cast<Icon>(i)))) << "icon " << i;
    }
    // The exact total also catches a font that carries glyphs nobody accounted for.
    EXPECT_EQ(mapped.size(), 66U);
}

TEST(Texts, UpdateNoticesFillTheVersion) {
    const auto english = update_notices(LanguageChoice::En, "1.2.0");
    EXPECT_EQ(english.available, "Version 1.2.0 is available: open Quintavel Settings to update.");
    EXPECT_EQ(english.updated, "Quintavel has been updated to version 1.2.0.");
    EXPECT_EQ(english.button, "Update");
    EXPECT_TRUE(update_notices(LanguageChoice::Tr, "1.2.0").available.starts_with("1.2.0 sürümü"));
    // A version that looks like the placeholder must come out unchanged, without being filled in
    // again.
    EXPECT_EQ(update_notices(LanguageChoice::En, "{v}").updated, "Quintavel has been updated to version {v}.");
    for (auto choice = 1; choice <= 11; ++choice) {
        const auto notices = update_notices(static_cast<LanguageChoice>(choice), "9.9.9");
        // Searched for rather than compared, since the place of the version depends on the
        // language: Turkish puts it first, English in the middle.
        EXPECT_NE(notices.available.find("9.9.9"), std::string::npos);
        EXPECT_NE(notices.updated.find("9.9.9"), std::string::npos);
        EXPECT_FALSE(notices.button.empty());
    }
}

TEST(Texts, MenuLabelsFollowTheSetting) {
    EXPECT_EQ(menu_labels(LanguageChoice::De).settings, "Einstellungen…");
    EXPECT_EQ(menu_labels(LanguageChoice::De).quit, "Quintavel beenden");
    EXPECT_EQ(menu_labels(LanguageChoice::En).settings, "Settings\u2026");
    // The value is copied to a string because setting the variable may invalidate the pointer
    // getenv returned. Whether it was set at all is kept too, so the end can restore or remove it.
    const char* saved = std::getenv("LANGUAGE");
    std::string saved_text = saved ? saved : "";
    ::setenv("LANGUAGE", "ja", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::unsetenv("LANG");
    // The System choice has no language of its own and takes it from the environment, here
    // Japanese.
    EXPECT_EQ(menu_labels(LanguageChoice::System).quit, "Quintavelを終了");
    if (saved) ::setenv("LANGUAGE", saved_text.c_str(), 1);
    else ::unsetenv("LANGUAGE");
}

}  // namespace
}  // namespace quintavel::ui
