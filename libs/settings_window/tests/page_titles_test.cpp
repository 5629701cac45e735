// The page titles come from the catalogue, word for word in every language.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "quintavel/settings_window/window.hpp"
#include "quintavel/ui/catalogue.hpp"

namespace quintavel::settings_window {
namespace {


// Compares the title of each settings page with a literal text in each interface language, then
// checks that the title is the catalogue's own stored text. The literals catch a changed
// translation or a page tied to the wrong message; the second check catches a title that reads the
// same but is kept elsewhere.
TEST(PageTitles, EveryLanguageShowsTheCataloguesText) {
    struct Case {
        SettingsPage page;
        // A row with too few texts still compiles and leaves empty views at its end, which then
        // fail against the titles shown.
        std::array<std::string_view, desktop::UI_LANGUAGE_COUNT> expected;  // in the order of `UiLanguage`
    };
    const Case cases[] = {
        {SettingsPage::General,
         {"General", "Основные", "Асосӣ", "General", "Allgemein", "Général", "Generali", "Geral", "Genel", "一般", "常规"}},
        {SettingsPage::Editors,
         {"Editors", "Редакторы", "Асбобҳои таҳрир", "Editores", "Editoren", "Éditeurs", "Editor", "Editores",
          "Düzenleyiciler", "エディター", "编辑器"}},
        {SettingsPage::Wheel,
         {"Wheel", "Колесо", "Чарх", "Rueda", "Rad", "Roue", "Ruota", "Roda", "Çark", "ホイール", "转盘"}},
        {SettingsPage::Appearance,
         {"Appearance", "Оформление", "Намуди зоҳирӣ", "Apariencia", "Darstellung", "Apparence", "Aspetto",
          "Aparência", "Görünüm", "外観", "外观"}},
        {SettingsPage::Saving,
         {"Saving", "Сохранение", "Нигоҳдорӣ", "Guardado", "Speichern", "Enregistrement", "Salvataggio", "Saída",
          "Kayıt", "保存", "保存"}},
        {SettingsPage::Converters,
         {"Converters", "Конвертеры", "Табдилдиҳандаҳо", "Conversores", "Konverter", "Convertisseurs",
          "Convertitori", "Conversores", "Dönüştürücüler", "コンバーター", "转换器"}},
        {SettingsPage::Help,
         {"Help", "Справка", "Маълумотнома", "Ayuda", "Hilfe", "Aide", "Aiuto", "Ajuda", "Yardım", "ヘルプ", "帮助"}},
        {SettingsPage::AiApps,
         {"AI apps", "ИИ-приложения", "Барномаҳои AI", "Apps de IA", "KI-Apps", "Apps d’IA", "App di IA",
          "Apps de IA", "Yapay zekâ uygulamaları", "AI アプリ", "AI 应用"}},
    };
    // A page added to `SETTINGS_PAGES` without a row here stops the test at this point.
    ASSERT_EQ(std::size(cases), SETTINGS_PAGES.size());
    for (const Case& c : cases) {
        for (std::size_t i = 0; i < desktop::UI_LANGUAGES.size(); ++i) {
            const std::string_view shown = page_title(c.page, desktop::UI_LANGUAGES[i]);
            EXPECT_EQ(shown, c.expected[i]) << static_cast<int>(c.page) << " in language " << i;
            // Compares addresses, not characters: `page_title` must return a view that starts
            // where a catalogue message starts, so a copy of the same words does not pass.
            bool stored = false;
            for (const ui::NamedMessage& named : ui::NAMED_MESSAGES)
                stored = stored || ui::catalogue_message(desktop::UI_LANGUAGES[i], named.id).data() == shown.data();
            EXPECT_TRUE(stored) << static_cast<int>(c.page) << " in language " << i << " is not a catalogue text";
        }
    }
}

}  // namespace
}  // namespace quintavel::settings_window
