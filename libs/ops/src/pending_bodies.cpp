// Edits whose work is not built yet: each refuses with a clear message. A body moves to its own
// module (pdf, picture, av, ...) when it is built, and its placeholder here goes away.
#include "bodies.hpp"

namespace quintavel::ops {

namespace {
EditError not_available() { return EditError::failed("this edit is not available yet"); }
}  // namespace

EditResult<Path> run_pdf_redact(const PdfRedact&, const Path&, const Path&, const core::Converters&,
                                const core::CancelFlag&) {
    return std::unexpected(not_available());
}

EditResult<Path> run_image_collage(const ImageCollage&, Paths, const Path&, const core::Converters&) {
    return std::unexpected(not_available());
}
EditResult<Path> run_image_redact(const ImageRedact&, const Path&, const Path&, const core::Converters&) {
    return std::unexpected(not_available());
}
EditResult<Path> run_image_annotate(const ImageAnnotate&, const Path&, const Path&, const core::Converters&,
                                    std::span<const platform::FontFace>) {
    return std::unexpected(not_available());
}

}  // namespace quintavel::ops
