// Office conversion: through LibreOffice (any office format to any other), and DOCX, XLSX and PPTX
// to PDF through the office worker, the command-line program's hidden mode that carries its own
// office-document-to-PDF converter and fonts. The worker runs as a process of its own under a time
// limit; its report lines become notes about the result (missing fonts, parts left out).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/platform/warnings.hpp"

namespace quintavel::tools {

// ---- LibreOffice ------------------------------------------------------------------------------

// The profile folder as a file URL for LibreOffice's -env:UserInstallation: "file://" before an
// absolute path ("file:///" otherwise), every byte other than ASCII letters, digits and
// "-._~/:" written as %XX.
std::string libreoffice_profile_url(const std::filesystem::path& profile);

// The arguments LibreOffice gets for one conversion, in order.
std::vector<std::string> libreoffice_args(const std::filesystem::path& profile, std::string_view spec,
                                          const std::filesystem::path& out_folder,
                                          const std::filesystem::path& input);

// Runs LibreOffice (headless) once on `input` and gives the file it made in WORK/out, named after
// the input with the extension of the conversion spec (the filter when given, else `extension`).
// Every run has a private profile, a new folder made with mkdtemp in the system's temporary folder
// and removed afterwards, so no profile is shared with the user's LibreOffice or another run.
// Paths must be absolute. Cancelling kills LibreOffice: Cancelled.
platform::CoreResult<std::filesystem::path> convert_with_libreoffice(const std::filesystem::path& program,
                                                           const std::filesystem::path& input,
                                                           const std::filesystem::path& work,
                                                           std::string_view extension,
                                                           std::optional<std::string_view> filter,
                                                           const platform::CancelFlag& cancel);

// ---- The office worker's caller ---------------------------------------------------------------

// What the pre-scan of a package's text parts saw.
struct OfficeTextScan {
    bool has_text = false;
    std::optional<char32_t> han;
    std::optional<char32_t> kana;
    std::optional<char32_t> hangul;

    bool operator==(const OfficeTextScan&) const = default;
};

// Feeds every character of the UTF-8 text (invalid sequences count as U+FFFD) into the scan.
void scan_office_text(OfficeTextScan& scan, std::string_view text);

// Whether the package entry NAME is a text part of a document with the lower-cased extension.
bool is_office_text_part(std::string_view name, std::string_view extension);

// The next name of [*it, end) that is a text part for the extension (it is left after it), or none.
template <class It>
std::optional<std::string> find_office_text_part(It& it, It end, std::string_view extension) {
    while (it != end) {
        std::string name(*it);
        ++it;
        if (is_office_text_part(name, extension)) return name;
    }
    return std::nullopt;
}

// What the pre-scan of a whole package found: its text, and the first damaged text part.
struct OfficePackageScan {
    OfficeTextScan text;
    std::optional<std::string> damaged_part;
};

// Bytes of one text part the pre-scan reads at most (32 MiB and one byte).
inline constexpr std::uint64_t OFFICE_SCAN_PART_LIMIT = (std::uint64_t{32} << 20) + 1;

// Scans the text parts of the package at `input` (the extension chooses them); none when the file
// does not open as a ZIP package.
std::optional<OfficePackageScan> scan_office_package(const std::filesystem::path& input);

// 120 s plus 2 s per whole MiB of input, at most 600 s; 120 s when the size is unknown.
std::chrono::seconds office_time_limit(std::optional<std::uint64_t> size);

// The notes of the worker's standard output: "no-font: " lines with Han, kana or Hangul
// characters, and "left-out: N" lines.
std::vector<platform::OfficeNote> parse_office_notes(std::string_view stdout_tail);

// The reason of a worker that exited with `status` (none: ended by a signal) after writing
// `stderr_tail`.
std::string office_failure_reason(std::optional<int> status, std::string_view stderr_tail);

// The worker's arguments (after the program): `mode_args` (what starts the program as the worker,
// `Converters::cli_worker_args`), input, output and, when the scan found any, the sample
// characters Han, kana, Hangul.
std::vector<std::string> office_worker_args(std::span<const std::string> mode_args, const std::filesystem::path& input,
                                            const std::filesystem::path& output, const OfficeTextScan& scan);

// The in-process PDF writer that documents and spreadsheets fall back to (the engine gives the
// built-in layout): writes the PDF of INPUT at OUTPUT, or gives its error text.
using BuiltinPdf = std::function<std::expected<void, std::string>(const std::filesystem::path& input,
                                                                  const std::filesystem::path& output)>;

// Converts the DOCX, XLSX or PPTX at `input` to the PDF at `output` through the office worker
// (`converters.cli`); when the worker is missing or fails, documents and spreadsheets fall back to
// `builtin` (presentations cannot; without `builtin` the worker's failure stands). Gives the
// worker's notes (none when the fallback made the PDF). Nothing half-written is left at `output`
// after a failure.
platform::CoreResult<std::vector<platform::OfficeNote>> convert_office_to_pdf(const std::filesystem::path& input,
                                                          const std::filesystem::path& output,
                                                          const Converters& converters, const platform::CancelFlag& cancel,
                                                          const BuiltinPdf& builtin);

// The hidden file the worker writes before renaming it onto OUTPUT: "." + OUTPUT's name +
// ".part", beside it. The caller removes it after a killed or failed worker.
std::filesystem::path office_worker_temp_path(const std::filesystem::path& output);

namespace detail {
// Tests shorten the time limit (0 restores office_time_limit) to check the kill without waiting.
void set_office_time_limit_override(std::chrono::milliseconds limit);
}  // namespace detail

}  // namespace quintavel::tools
