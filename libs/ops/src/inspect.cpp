// The facts of one file for `inspect`.
#include "quintavel/ops/inspect.hpp"

#include <system_error>

#include "quintavel/codec/codec.hpp"
#include "quintavel/core/kinds.hpp"
#include "quintavel/core/media.hpp"
#include "quintavel/core/pdf.hpp"
#include "quintavel/ops/metadata.hpp"

namespace quintavel::ops {

namespace fs = std::filesystem;

// METADATA READER HOOK: the one place where inspect asks for a file's metadata. It answers no
// fields until the metadata reader is linked in; then it becomes read_metadata (a failure gives
// no fields) named with metadata_field_names, one MetadataField per entry in the reader's order.
std::vector<MetadataField> metadata_fields_of(const fs::path&, const core::Converters&) { return {}; }

EditResult<FileFacts> inspect_file(const fs::path& path, const core::Converters& converters) {
    FileFacts facts;
    const core::FileKind kind = core::file_kind(path);
    facts.kind = core::file_kind_name(kind);

    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (ec) return std::unexpected(EditError::failed(ec.message()));
    facts.bytes = static_cast<std::uint64_t>(bytes);

    switch (kind) {
        case core::FileKind::Image:
            // The stored size: the orientation is not applied. A picture that does not read has none.
            if (auto size = codec::read_picture_size(path)) facts.size = *size;
            break;
        case core::FileKind::Video:
        case core::FileKind::Audio:
            if (converters.ffmpeg) {
                auto info = core::probe_media(converters, path);
                if (!info) return std::unexpected(edit_error_from_core(std::move(info.error())));
                facts.duration = info->duration;
                facts.size = info->size;
                facts.has_audio = info->has_audio;
            }
            break;
        case core::FileKind::Pdf: {
            auto sizes = core::pdf_page_sizes(path);
            if (!sizes) return std::unexpected(edit_error_from_core(std::move(sizes.error())));
            facts.pages = sizes->size();
            for (const core::PdfPageSize& page : *sizes) facts.page_sizes.emplace_back(page.width, page.height);
            break;
        }
        default: break;
    }

    facts.fields = metadata_fields_of(path, converters);
    return facts;
}

}  // namespace quintavel::ops
