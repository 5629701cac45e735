// The in-process document conversion: read, write the target's bytes, store them.
#include "quintavel/engine/document_convert.hpp"

#include <future>
#include <system_error>

#include "quintavel/document/document.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/platform/progress.hpp"
#include "quintavel/sheet/sheet.hpp"

namespace quintavel::engine {

// Errors come back as text. Notes reach `warnings` only on success, since every earlier return
// drops them. A null `cancel` means the job cannot be cancelled.
document::DocumentResult<void> convert_document(const std::filesystem::path& input, const std::filesystem::path& output,
                                      document::DocumentTarget target, const platform::CancelFlag* cancel,
                                      std::vector<std::string>* warnings) {
    auto cancelled = [cancel] { return cancel != nullptr && cancel->is_cancelled(); };
    const std::string extension = platform::extension_lowercase(input);
    // The PDF layout's faces are looked up (fontconfig's matcher, started four times) while the
    // input is read.
    std::future<document::DocumentResult<pdf::PdfFaces>> faces;
    if (target == document::DocumentTarget::Pdf) {
        try {
            // The future of an async launch waits for its thread when destroyed, so an early
            // return below still waits for the lookup to end.
            faces = std::async(std::launch::async, [] { return pdf::load_system_faces(); });
        } catch (const std::system_error&) {
            // When no thread can be started, the lookup runs inside faces.get() instead, on the
            // thread that calls it.
            faces = std::async(std::launch::deferred, [] { return pdf::load_system_faces(); });
        }
    }
    document::Document document;
    std::vector<std::string> notes;
    // The file kind is checked first: a spreadsheet is turned into a document, so both branches
    // feed the same writers.
    if (platform::file_kind(input) == platform::FileKind::Spreadsheet) {
        auto sheets = sheet::read_workbook(input, &notes);
        if (!sheets) return std::unexpected(sheets.error());
        document = sheet::sheet_document(*sheets);
    } else {
        auto read = document::read_document(input, extension, &notes);
        if (!read) return std::unexpected(read.error());
        document = std::move(*read);
    }
    // write_document gets no cancel flag, so for targets other than PDF the flag is only looked at
    // here and after the bytes are made.
    if (cancelled()) return std::unexpected(std::string(pdf::LAYOUT_CANCELLED));
    // get() empties the future, so the loader may be called only once; it is passed only for the
    // PDF target, where `faces` was set.
    auto bytes = target == document::DocumentTarget::Pdf ? pdf::write_document_pdf(document, [&] { return faces.get(); }, cancel, &notes)
                                               : document::write_document(document, target, document::document_title(input));
    if (!bytes) return std::unexpected(bytes.error());
    // Last look at the flag before the output is touched.
    if (cancelled()) return std::unexpected(std::string(pdf::LAYOUT_CANCELLED));
    if (auto written = platform::write_text_file(output, *bytes); !written) return std::unexpected(platform::core_error_text(written.error()));
    // The warnings go to the caller when it asks for them.
    if (warnings != nullptr) {
        // Appended, so entries the caller already had stay in place.
        for (std::string& note : notes) warnings->push_back(std::move(note));
    }
    return {};
}

}  // namespace quintavel::engine
