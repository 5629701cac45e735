/*
 * Converts one office document to a PDF, passing bytes in memory from step to step. The input's
 * extension picks the format, the whole file is read, and the converter gets both together with
 * the built-in fonts; the PDF is then written under a temporary name and renamed. The helpers hand
 * failures back as text, and the first one ends the run with that text on `err` and status 1.
 * Remarks about a finished PDF go to `out` as `no-font:` and `left-out:` lines, so they appear
 * only once the output file is in place.
 */
#include "office_worker.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "office_fonts.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/office.hpp"
#include "quintavel/office/office_pdf.hpp"
#include "quintavel/platform/ascii.hpp"

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view DEBUG_VARIABLE = "QUINTAVEL_OFFICE_DEBUG";

std::string system_text(int err) { return std::generic_category().message(err); }

// The format by the input's extension, or the failure text.
std::expected<office::OfficeFormat, std::string> office_format(const std::string& input) {
    // Only the last path component counts, so a dot in a folder name is not taken for an
    // extension. A file named just ".docx" has none either: its leading dot makes the whole name
    // the stem.
    const fs::path name = fs::path(input).filename();
    const std::string extension = name.extension().native();
    // The extension includes its dot, so "report." gives "." with size 1 and is refused here as
    // well.
    if (extension.size() < 2 || !platform::is_valid_utf8(extension))
        return std::unexpected(std::string("unsupported file format: no file extension"));
    const std::string written = extension.substr(1);
    const std::string lower = platform::ascii_lowercase(written);
    if (lower == "docx") return office::OfficeFormat::Docx;
    if (lower == "pptx") return office::OfficeFormat::Pptx;
    if (lower == "xlsx") return office::OfficeFormat::Xlsx;
    // Shows the extension as it was typed: "a.ODT" is reported as "ODT", although the comparison
    // ignores case.
    return std::unexpected("unsupported file format: " + written);
}

std::expected<std::vector<std::uint8_t>, std::string> read_input(const std::string& input) {
    const int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected("I/O error: " + system_text(errno));
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    // Opening a directory for reading succeeds, so it has to be turned away by its type.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::unexpected("I/O error: " + system_text(EISDIR));
    }
    // The size is only a hint for the allocation: a pipe reports 0 and a file can grow meanwhile,
    // so the loop reads until the end of the file.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Kept before close(), which may overwrite errno.
            const int err = errno;
            ::close(fd);
            return std::unexpected("I/O error: " + system_text(err));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

// Writes the PDF to a hidden file beside OUTPUT and renames it into place, so a worker stopped
// half-way never leaves a partial PDF under OUTPUT. The system's error text on failure.
std::expected<void, std::string> write_output(const std::string& output, std::string_view pdf) {
    const fs::path temp = tools::office_worker_temp_path(output);
    // O_TRUNC drops what an earlier, interrupted run left under this name; O_NOFOLLOW makes the
    // open fail on a symbolic link instead of writing to its target.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(system_text(errno));
    std::size_t done = 0;
    while (done < pdf.size()) {
        // One write may take only part of the data, so each round continues at `done`.
        const ssize_t n = ::write(fd, pdf.data() + done, pdf.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            return std::unexpected(system_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so this result is checked before the
    // rename puts the file under its final name.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(system_text(err));
    }
    // Replaces an existing output in one step; readers see the old file or the complete new one.
    if (::rename(temp.c_str(), output.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(system_text(err));
    }
    return {};
}

std::uint8_t fail(std::ostream& err, std::string_view message) {
    err << message << '\n';
    err.flush();
    return 1;
}

}  // namespace

std::uint8_t run_office_worker(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    // 1. Two arguments at least.
    if (args.size() < 2) {
        err << "usage: --office-worker <input> <output> [characters]\n";
        err.flush();
        return 2;
    }
    const std::string& input = args[0];
    const std::string& output = args[1];
    // 2. The characters to check.
    const std::string characters = args.size() >= 3 ? platform::utf8_lossy(args[2]) : std::string();

    // 3-4. Format and bytes.
    auto format = office_format(input);
    if (!format) return fail(err, format.error());
    auto bytes = read_input(input);
    if (!bytes) return fail(err, bytes.error());

    // 5. The conversion with the built-in fonts (and system fonts for characters none of them has).
    const auto fonts = office_fonts();
    office::OfficeConvertOptions options;
    options.fonts.assign(fonts.begin(), fonts.end());
    options.default_family = "Noto Sans";
    auto converted = office::convert_office_bytes(*format, *bytes, options);
    // The input is not used after the conversion, so its memory is given up before the PDF is
    // written.
    bytes->clear();
    bytes->shrink_to_fit();
    if (!converted) return fail(err, converted.error());

    // 6. The converter's warnings.
    const bool debug = std::getenv(std::string(DEBUG_VARIABLE).c_str()) != nullptr;
    std::uint64_t left_out = 0;
    // Unsupported elements are only counted, while a skipped part fails the whole run before an
    // output exists. Three unsupported elements and one fallback still make a PDF, followed by
    // "left-out: 3".
    for (const office::OfficeWarning& warning : converted->warnings) {
        if (debug) err << "DEBUG " << office::office_warning_text(warning) << '\n';
        switch (warning.kind) {
            case office::OfficeWarning::Kind::UnsupportedElement: ++left_out; break;
            case office::OfficeWarning::Kind::PartialRendering:
            case office::OfficeWarning::Kind::Fallback: break;
            case office::OfficeWarning::Kind::Skipped: return fail(err, warning.reason);
        }
    }
    if (debug) err.flush();

    // 7. The PDF.
    if (auto written = write_output(output, converted->pdf); !written) return fail(err, written.error());

    // 8-9. The font check (characters no font at all has) and the report.
    if (!characters.empty()) {
        office::OfficeFonts database(fonts);
        // Missing characters are reported but leave the status at 0, since the PDF has already
        // been written.
        const std::string missing = office::office_missing_characters(database, characters);
        if (!missing.empty()) out << "no-font: " << missing << '\n';
    }
    if (left_out > 0) out << "left-out: " << left_out << '\n';
    out.flush();
    return 0;
}

}  // namespace quintavel::cli
