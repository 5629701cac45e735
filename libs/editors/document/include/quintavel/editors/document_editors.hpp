// The PDF and file editors as the factory makes them: redact PDF, organize PDF, merge PDFs,
// metadata and compress. Each starts its reading jobs when made; a null editor means it cannot be
// made here.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

std::unique_ptr<Editor> make_redact_pdf_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_organize_pdf_editor(std::filesystem::path input, const tools::Converters& converters);
std::unique_ptr<Editor> make_merge_pdf_editor(std::vector<std::filesystem::path> inputs,
                                              const tools::Converters& converters);
std::unique_ptr<Editor> make_metadata_editor(std::vector<std::filesystem::path> inputs,
                                             const tools::Converters& converters);
std::unique_ptr<Editor> make_compress_editor(std::vector<std::filesystem::path> inputs,
                                             const tools::Converters& converters);

}  // namespace quintavel::editors
