// The editors' help tips, read from the language tables (messages/help_tips/).
#include <algorithm>
#include <array>
#include <cstddef>

#include "messages/tables.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::ui {

namespace {

// The table of each interface language, in `UiLanguage` order.
constexpr std::array<const detail::HelpTipsTable*, desktop::UI_LANGUAGE_COUNT> HELP_TABLES = {
    &detail::HELP_TIPS_EN, &detail::HELP_TIPS_RU, &detail::HELP_TIPS_TG, &detail::HELP_TIPS_ES,
    &detail::HELP_TIPS_DE, &detail::HELP_TIPS_FR, &detail::HELP_TIPS_IT, &detail::HELP_TIPS_PT,
    &detail::HELP_TIPS_TR, &detail::HELP_TIPS_JA, &detail::HELP_TIPS_ZH};

// The enum value is the index, so HELP_TABLES must follow the enum's order; a value past the end
// makes at() throw. An unknown id gives null.
const detail::HelpTipsRow* find_tips(UiLanguage language, std::string_view id) {
    const detail::HelpTipsTable& table = *HELP_TABLES.at(static_cast<std::size_t>(language));
    const auto found = std::ranges::find(table, id, &detail::HelpTipsRow::id);
    return found == table.end() ? nullptr : &*found;
}

}  // namespace

// The span points into a static table, so it stays valid; an unknown id gives an empty one.
std::span<const std::string_view> editor_features(UiLanguage language, std::string_view id) {
    const detail::HelpTipsRow* tips = find_tips(language, id);
    if (tips == nullptr) return {};
    return tips->features;
}

std::span<const std::string_view> editor_steps(UiLanguage language, std::string_view id) {
    const detail::HelpTipsRow* tips = find_tips(language, id);
    if (tips == nullptr) return {};
    // The filled steps must come first in the row: {"a", "b", "", ""} gives the first two, but a
    // gap in the middle would cut off the last step.
    const auto count = static_cast<std::size_t>(std::ranges::count_if(tips->steps, [](std::string_view s) { return !s.empty(); }));
    return std::span(tips->steps).first(count);
}

}  // namespace quintavel::ui
