// The rings of the wheel for the dragged files; filled in with the rings module.
#include "quintavel/ui/rings.hpp"

namespace quintavel::ui {

void build_rings(OverlayState& state, std::vector<std::filesystem::path> files) { state.files = std::move(files); }

bool tool_applies(std::span<const std::filesystem::path>, const core::Converters&, const core::Operation&) {
    return false;
}

std::vector<std::string_view> extension_list_of_kinds(std::span<const core::FileKind>) { return {}; }

void sector_label_and_icon(OverlayState& state) {
    state.sector_views.clear();
    state.hovered.reset();
}

}  // namespace quintavel::ui
