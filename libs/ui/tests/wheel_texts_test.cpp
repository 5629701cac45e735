// The wheel's own texts come from the catalogue, word for word in every language.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/wheel_frame.hpp"

namespace quintavel::ui {
namespace {


// True when the text is the stored text of a named message (not a copy of it).
bool is_catalogue_text(UiLanguage language, std::string_view text) {
    // Compares addresses, not characters, so an equal string stored elsewhere does not count. Only
    // the start of the text is compared; its length and wording are left to the caller's own
    // check.
    for (const NamedMessage& named : NAMED_MESSAGES)
        if (catalogue_message(language, named.id).data() == text.data()) return true;
    return false;
}

// Runs each text function in every language and checks the result twice: its words against the
// literals below, then its address against the catalogue. A translation changed in the catalogue
// therefore has to be changed here too.
TEST(WheelTexts, EveryLanguageShowsTheCataloguesText) {
    struct Case {
        const char* what;
        // A plain function pointer, which only lambdas without captures convert to; that is why
        // each tab has its own row with the index written into the lambda.
        std::string_view (*shown)(UiLanguage);
        // A row with too few texts still compiles and leaves empty views at its end, so a new
        // language needs its text at the same position in every row.
        std::array<std::string_view, desktop::UI_LANGUAGE_COUNT> expected;  // in the order of `UiLanguage`
    };
    const Case cases[] = {
        {"failure_title_text", [](UiLanguage l) { return failure_title_text(l); },
         {"Couldn't convert", "Не удалось", "Нашуд", "No se pudo convertir", "Fehlgeschlagen",
          "Échec de la conversion", "Conversione non riuscita", "Falha na conversão", "Dönüştürülemedi",
          "変換できませんでした", "转换失败"}},
        {"dismiss_hint_text", [](UiLanguage l) { return dismiss_hint_text(l); },
         {"Click or press Esc", "Щелчок или Esc", "Клик ё Esc", "Clic o Esc", "Klicken oder Esc", "Cliquez ou Échap",
          "Clic o Esc", "Clique ou Esc", "Tıklayın veya Esc'ye basın", "クリックまたは Esc で閉じる", "单击或按 Esc"}},
        {"no_files_text", [](UiLanguage l) { return no_files_text(l); },
         {"Drop a file", "Перетащите файл", "Файлро ин ҷо партоед", "Suelte un archivo", "Datei ablegen",
          "Déposez un fichier", "Rilascia un file", "Solte um arquivo", "Bir dosya bırakın", "ファイルをドロップ", "拖放文件到这里"}},
        {"tab 0", [](UiLanguage l) { return tab_title(l, 0); },
         {"Convert", "Конвертация", "Табдил", "Convertir", "Konvertieren", "Convertir", "Converti", "Converter",
          "Dönüştür", "変換", "转换"}},
        {"tab 1", [](UiLanguage l) { return tab_title(l, 1); },
         {"Tools", "Инструменты", "Асбобҳо", "Herramientas", "Werkzeuge", "Outils", "Strumenti", "Ferramentas",
          "Araçlar", "ツール", "工具"}},
        {"tab 2", [](UiLanguage l) { return tab_title(l, 2); },
         {"Actions", "Действия", "Амалҳо", "Acciones", "Aktionen", "Actions", "Azioni", "Ações", "Eylemler", "アクション",
          "操作"}},
    };
    for (const Case& c : cases) {
        // The index picks both the language and its expected text: at i = 4 the "tab 1" row
        // expects "Werkzeuge".
        for (std::size_t i = 0; i < desktop::UI_LANGUAGES.size(); ++i) {
            const std::string_view shown = c.shown(desktop::UI_LANGUAGES[i]);
            // A mismatch does not end the loop, so one run reports every wrong text.
            EXPECT_EQ(shown, c.expected[i]) << c.what << " in language " << i;
            // Catches a function that returns the right words from a literal of its own, which the
            // comparison above lets through.
            EXPECT_TRUE(is_catalogue_text(desktop::UI_LANGUAGES[i], shown)) << c.what << " in language " << i;
        }
    }
}

}  // namespace
}  // namespace quintavel::ui
