// The texts the editors show around their own content (the frame, the size and language chips,
// the list buttons, the help panel) come from the catalogue, word for word in every language.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/file_list.hpp"
#include "quintavel/editors/help_tips.hpp"
#include "quintavel/editors/window.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::editors {
namespace {


using Texts = std::array<std::string_view, desktop::UI_LANGUAGE_COUNT>;

// One text that is shown in the editors: a label for failure messages, the function that gives the
// text for a language, and what it must return. If a language were added without a string here,
// the array's last entry would be an empty view and the comparison would fail for it.
struct TextCase {
    const char* what;
    std::function<std::string_view(UiLanguage)> shown;
    Texts expected;  // in the order of `UiLanguage`
};

// A short name for the table below. Frame texts need to know which text is meant besides the
// language, so they are wrapped in lambdas, while functions that take the language alone go into
// the table as they are.
std::string_view frame(FrameText text, UiLanguage language) { return frame_text(text, language); }

// Each text is checked twice in every language: that it reads as expected, and that it is the
// catalogue's own stored string. The second check would catch a literal with the right words that
// sits in the code and would not follow a later change to the catalogue.
TEST(EditorTexts, EveryLanguageShowsTheCataloguesText) {
    // The success line is compared with its `{n}` still in place, because `frame_text` returns the
    // pattern and not the finished sentence.
    const TextCase cases[] = {
        {"help button", [](UiLanguage l) { return frame(FrameText::HelpButton, l); },
         {"How it works", "Как это работает", "Чӣ тавр кор мекунад", "Cómo funciona", "So funktioniert es",
          "Comment ça marche", "Come funziona", "Como funciona", "Nasıl çalışır", "使い方の概要", "工作原理"}},
        {"frame Reset", [](UiLanguage l) { return frame(FrameText::Reset, l); },
         {"Reset", "Сбросить", "Аз нав", "Restablecer", "Zurücksetzen", "Réinitialiser", "Ripristina", "Redefinir",
          "Sıfırla", "リセット", "重置"}},
        {"frame Cancel", [](UiLanguage l) { return frame(FrameText::Cancel, l); },
         {"Cancel", "Отмена", "Бекор", "Cancelar", "Abbrechen", "Annuler", "Annulla", "Cancelar", "İptal", "キャンセル",
          "取消"}},
        {"frame Show", [](UiLanguage l) { return frame(FrameText::Show, l); },
         {"Show", "Показать", "Нишон додан", "Mostrar", "Zeigen", "Afficher", "Mostra", "Mostrar", "Göster", "表示",
          "显示"}},
        {"success line", [](UiLanguage l) { return frame(FrameText::SavedAs, l); },
         {"Saved as {n}", "Сохранено: {n}", "Нигоҳ дошта шуд: {n}", "Guardado como {n}", "Gespeichert als {n}",
          "Enregistré sous {n}", "Salvato come {n}", "Salvo como {n}", "Kaydedildi: {n}", "{n} として保存しました",
          "已保存为 {n}"}},
        {"Move up", move_up_text,
         {"Move up", "Выше", "Боло", "Subir", "Nach oben", "Monter", "Sposta su", "Subir", "Yukarı taşı", "上へ移動",
          "上移"}},
        {"Move down", move_down_text,
         {"Move down", "Ниже", "Поён", "Bajar", "Nach unten", "Descendre", "Sposta giù", "Descer", "Aşağı taşı",
          "下へ移動", "下移"}},
        {"keep size chip", keep_size_text,
         {"Keep original dimensions", "Как в оригинале", "Мисли асл", "Mantener dimensiones originales",
          "Originalgröße behalten", "Garder les dimensions d’origine", "Mantieni dimensioni originali",
          "Manter dimensões originais", "Orijinal boyutları koru", "元のサイズのまま", "保持原始尺寸"}},
        {"half size chip", half_size_text,
         {"Half size", "Вдвое меньше", "Ду баробар хурдтар", "Mitad de tamaño", "Halbe Größe", "Demi-taille",
          "Metà delle dimensioni", "Metade do tamanho", "Yarı boyut", "半分のサイズ", "一半尺寸"}},
        {"system language chip", system_language_text,
         {"System default", "Как в системе", "Мисли система", "Según el sistema", "Systemstandard", "Selon le système",
          "Predefinito di sistema", "Padrão do sistema", "Sistem varsayılanı", "システムの既定", "跟随系统"}},
        {"reset chip", reset_text,
         {"Reset", "Сбросить", "Аз нав", "Restablecer", "Zurücksetzen", "Réinitialiser", "Ripristina", "Redefinir",
          "Sıfırla", "リセット", "重置"}},
        {"help steps heading", help_steps_heading,
         {"How to use it", "Как пользоваться", "Чӣ тавр истифода бурдан", "Cómo se usa", "So geht es", "Mode d’emploi",
          "Come si usa", "Como usar", "Nasıl kullanılır", "使い方", "使用方法"}},
        {"help close button", help_close_text,
         {"Got it", "Понятно", "Фаҳмидам", "Entendido", "Verstanden", "Compris", "Capito", "Entendi", "Anladım",
          "わかりました", "知道了"}},
    };
    for (const auto& c : cases) {
        // The index picks both the language and the expected string, so the strings in each row
        // must keep the order of `UI_LANGUAGES`.
        for (std::size_t i = 0; i < desktop::UI_LANGUAGES.size(); ++i) {
            const std::string_view shown = c.shown(desktop::UI_LANGUAGES[i]);
            EXPECT_EQ(shown, c.expected[i]) << c.what << " in language " << i;
            // The very text of the catalogue, not a copy of it.
            bool in_catalogue = false;
            // The shown text is looked for among all named messages of the same language. A match
            // under any id will do: this proves where the text is stored, and the comparison above
            // proves that it is the right one.
            for (const auto& named : ui::NAMED_MESSAGES) {
                const std::string_view stored = ui::catalogue_message(desktop::UI_LANGUAGES[i], named.id);
                // Compares the addresses, not the characters, so equal words in another buffer do
                // not count.
                in_catalogue = in_catalogue || stored.data() == shown.data();
            }
            EXPECT_TRUE(in_catalogue) << c.what << " in language " << i << " is not a catalogue text";
        }
    }
}

// The footer, the action's title and the catalogue message are compared in every language, so a
// change to the wording of just one of them fails here.
TEST(EditorTexts, ShowReadsTheSameWhereverAFileIsShown) {
    // The editor's footer link after saving and the wheel's action that shows a file in its folder.
    for (const UiLanguage language : desktop::UI_LANGUAGES) {
        const std::string_view footer = frame_text(FrameText::Show, language);
        EXPECT_EQ(footer, ui::op_title(language, "act.reveal", std::nullopt)) << static_cast<int>(language);
        EXPECT_EQ(footer, ui::catalogue_message(language, ui::MessageId::Show)) << static_cast<int>(language);
    }
    // Comparing the texts with each other would also pass if all of them were wrong in the same
    // way, so one language is pinned to its actual word.
    EXPECT_EQ(frame_text(FrameText::Show, UiLanguage::German), "Zeigen");
    EXPECT_EQ(ui::op_title(UiLanguage::German, "act.reveal", std::nullopt), "Zeigen");
}

}  // namespace
}  // namespace quintavel::editors
