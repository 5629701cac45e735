// Edits whose work is not built yet: each refuses with a clear message. A body moves to its own
// module (pdf, picture, av, ...) when it is built, and its placeholder here goes away.
#include "bodies.hpp"

namespace quintavel::ops {

namespace {
EditError not_available() { return EditError::failed("this edit is not available yet"); }
}  // namespace

EditResult<Path> run_metadata_change(const MetadataChange&, const Path&, const Path&, const core::Converters&) {
    return std::unexpected(not_available());
}
EditResult<Path> run_compress(const Compress&, const Path&, const Path&, const core::Converters&,
                              const core::CancelFlag&, const core::ProgressFn&) {
    return std::unexpected(not_available());
}
EditResult<Path> run_strip_metadata(const StripMetadata&, const Path&, const Path&, const core::Converters&) {
    return std::unexpected(not_available());
}

}  // namespace quintavel::ops
