// The in-process document conversion: read a document or spreadsheet, write the target's bytes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "quintavel/document/document.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::engine {

// Reads the input, writes the target's bytes to `output` in one write (created or replaced). A
// failure gives the reader's or writer's message, or the system's error text for the write; the
// output path is not touched unless every byte was produced (a failed write may leave a part,
// which the caller, who gives a temporary path, deletes).
// A set `cancel` stops the work between its steps and between the blocks and table rows of a PDF
// layout, with the error "cancelled". Warnings of the reading (text that is not UTF-8) and of the
// PDF layout (characters drawn as empty boxes) are added to `warnings` when it is given, once the
// output is written.
document::DocumentResult<void> convert_document(const std::filesystem::path& input, const std::filesystem::path& output,
                                      document::DocumentTarget target, const platform::CancelFlag* cancel = nullptr,
                                      std::vector<std::string>* warnings = nullptr);

}  // namespace quintavel::engine
