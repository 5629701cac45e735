// Sector labels: upper-casing and line breaking, measured with a fixed advance per character.
#include <gtest/gtest.h>

#include "quintavel/ui/wheel.hpp"

namespace quintavel::ui {
namespace {

using desktop::UiLanguage;

// Every character (code point) is 0.6 of the font size wide.
class FixedAdvance final : public TextMeasurer {
public:
    explicit FixedAdvance(float pixels_per_point = 1.0F) : ppp_(pixels_per_point) {}
    float text_width(FontFamily, float size, std::string_view text) const override {
        float chars = 0;
        for (const char c : text)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
        return chars * size * 0.6F;
    }
    float pixels_per_point() const override { return ppp_; }

private:
    float ppp_;
};

TEST(WheelLabels, UpperCase) {
    struct Case {
        const char* label;
        UiLanguage language;
        const char* want;
    };
    const Case cases[] = {
        {"Arrière-plan", UiLanguage::French, "ARRIÈRE-PLAN"},
        {"birleştir", UiLanguage::Turkish, "BİRLEŞTİR"},
        {"birleştir", UiLanguage::English, "BIRLEŞTIR"},
        {"Объединить", UiLanguage::Russian, "ОБЪЕДИНИТЬ"},
        {"转换", UiLanguage::Chinese, "转换"},
        {"webp", UiLanguage::English, "WEBP"},
    };
    for (const auto& c : cases) EXPECT_EQ(upper_label(c.label, c.language), c.want) << c.label;
}

TEST(WheelLabels, LineBreaking) {
    struct Case {
        const char* label;
        UiLanguage language;
        float one_line;
        float two_lines;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // Fits at 10.5 (11 pixels at 1:1): one line (3 × 6.6).
        {"png", UiLanguage::English, 20.0F, 20.0F, {"PNG"}},
        // Table words that fit nowhere: cut at the syllable mark nearest the middle.
        {"Zuschneiden", UiLanguage::German, 10.0F, 10.0F, {"ZUSCHNEI-", "DEN"}},
        {"Ein-/Ausblenden", UiLanguage::German, 10.0F, 10.0F, {"EIN-/AUS-", "BLENDEN"}},
        {"Arrière-plan", UiLanguage::French, 10.0F, 10.0F, {"ARRIÈRE-", "PLAN"}},
        {"Sous-titres", UiLanguage::French, 10.0F, 10.0F, {"SOUS-", "TITRES"}},
        // Turkish compares in its dotted form; tie between the marks after 3 and 6 of 9: the first.
        {"birleştir", UiLanguage::Turkish, 10.0F, 10.0F, {"BİR-", "LEŞTİR"}},
        {"birleştir", UiLanguage::English, 10.0F, 10.0F, {"BIRLE-", "ŞTIR"}},
        // Not in the table: halves, the extra character first, hyphen between letters only.
        {"Abcdefg", UiLanguage::English, 10.0F, 10.0F, {"ABCD-", "EFG"}},
        {"图片转换器", UiLanguage::Chinese, 10.0F, 10.0F, {"图片转", "换器"}},
        {"abc123", UiLanguage::English, 10.0F, 10.0F, {"ABC", "123"}},
        {"x", UiLanguage::English, 1.0F, 1.0F, {"X"}},
        // Two words break at the blank nearest the middle of the bytes.
        {"Audio visualizer", UiLanguage::English, 50.0F, 60.0F, {"AUDIO", "VISUALIZER"}},
        {"a bb ccc dddd", UiLanguage::English, 10.0F, 10.0F, {"A BB CCC", "DDDD"}},
        {"ab c d", UiLanguage::English, 10.0F, 10.0F, {"AB", "C D"}},  // a tie: the first blank
        // One word a little too wide at 8 stays one line (8 × 0.6 × 11 = 52.8 ≤ 50 + 4).
        {"Compression", UiLanguage::English, 50.0F, 50.0F, {"COMPRESSION"}},
    };
    const FixedAdvance measurer;
    for (const auto& c : cases) {
        const LabelLayout layout = label_layout(c.label, c.language, c.one_line, c.two_lines, 1.0F, measurer);
        EXPECT_EQ(layout.lines, c.want) << c.label;
    }
}

TEST(WheelLabels, FontSizeSteps) {
    struct Case {
        const char* label;
        float one_line;
        float two_lines;
        float scale;
        float ppp;
        float want;
    };
    const Case cases[] = {
        {"Png", 100.0F, 0.0F, 1.0F, 1.0F, 11.0F},             // 10.5 rounds to 11 pixels at 1:1
        {"Png", 100.0F, 0.0F, 1.0F, 2.0F, 10.5F},             // and to 21 pixels at 2:1
        {"Png", 100.0F, 0.0F, 0.85F, 2.0F, 9.0F},             // 8.925 → 18 pixels
        // "VISUALIZER" is 10 characters: 6.0 per point of size.
        {"Audio visualizer", 50.0F, 60.5F, 1.0F, 2.0F, 10.0F},
        {"Audio visualizer", 50.0F, 57.5F, 1.0F, 2.0F, 9.5F},
        {"Audio visualizer", 50.0F, 54.5F, 1.0F, 2.0F, 9.0F},
        {"Audio visualizer", 50.0F, 51.5F, 1.0F, 2.0F, 8.5F},
        {"Audio visualizer", 50.0F, 20.0F, 1.0F, 2.0F, 8.0F},  // nothing fits: 8
        {"Compression", 50.0F, 0.0F, 1.0F, 2.0F, 8.0F},
    };
    for (const auto& c : cases) {
        const FixedAdvance measurer(c.ppp);
        const LabelLayout layout = label_layout(c.label, UiLanguage::English, c.one_line, c.two_lines, c.scale, measurer);
        EXPECT_FLOAT_EQ(layout.font_size, c.want) << c.label << " " << c.two_lines;
    }
    EXPECT_FLOAT_EQ(round_font_size(0.1F, 1.0F), 1.0F);
    EXPECT_FLOAT_EQ(round_font_size(17.0F * 0.85F, 2.0F), 14.5F);
}

}  // namespace
}  // namespace quintavel::ui
