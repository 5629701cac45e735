// The editor process's open dialog (used when `edit TOOL` comes without files).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quintavel/desktop/ui_language.hpp"
#include "quintavel/engine/catalogue.hpp"

namespace quintavel::app {

// The file dialog's arguments for choosing the editor's files: title and one filter named after
// the row, holding the extensions of its kinds; several files unless the editor takes one.
std::vector<std::string> open_dialog_args(const engine::Operation& row, desktop::UiLanguage lang);

}  // namespace quintavel::app
