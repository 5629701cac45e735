// Shared pieces of the PDF modules: library set-up and the text of library failures.
#pragma once

#include <qpdf/QPDF.hh>

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "quintavel/core/error.hpp"
#include "quintavel/core/pdf.hpp"

namespace quintavel::core::pdf_detail {

// A new object model that never writes warnings or messages anywhere.
std::unique_ptr<QPDF> quiet_qpdf();

// The library's own text of a failure: the detail of its parse errors (without the file name it
// would repeat), else what() of the exception.
std::string library_error_text(const std::exception& error);

// own_failure "PATH: TEXT".
CoreError path_failure(std::string_view path, std::string_view text);

// Serializes the model: streams as they are (no decoding, no new compression), no encryption,
// a file identifier computed from the content.
std::string serialize(QPDF& pdf);

// The path as messages show it.
std::string shown_path(const std::filesystem::path& path);

// The whole file; own_failure "PATH: SYSTEM ERROR" when it cannot be read.
CoreResult<std::shared_ptr<const std::string>> read_pdf_file(const std::filesystem::path& path,
                                                             const std::string& display);

// Writes the bytes to the path, created or truncated (0666 before the umask); the open file.
CoreResult<UniqueFd> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace quintavel::core::pdf_detail
