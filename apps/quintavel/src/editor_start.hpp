// The editor process's open dialog (used when `edit TOOL` comes without files).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/engine/catalogue.hpp"

namespace quintavel::app {

// The arguments of `zenity` for choosing the editor's files: title and one filter named after
// the row, holding the extensions of its kinds; several files unless the editor takes one.
std::vector<std::string> open_dialog_args(const core::Operation& row, core::UiLanguage lang);

// The chosen paths; none when the dialog was cancelled or could not be shown (logged).
std::optional<std::vector<std::string>> choose_files(const core::Operation& row, core::UiLanguage lang);

}  // namespace quintavel::app
