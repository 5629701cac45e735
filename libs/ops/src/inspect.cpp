// The facts of one file for `inspect`.
#include "quintavel/ops/inspect.hpp"

#include <system_error>

#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/media.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/tools/media_metadata.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/ops/metadata.hpp"

namespace quintavel::ops {

namespace fs = std::filesystem;

// Metadata that cannot be read gives an empty list, not an error, so the caller cannot tell it
// from a file that has none.
std::vector<MetadataField> metadata_fields_of(const fs::path& path, const tools::Converters& converters) {
    auto metadata = tools::read_metadata(converters, path);
    if (!metadata) return {};
    const std::vector<std::string> names = metadata_field_names(metadata->entries);
    std::vector<MetadataField> fields;
    fields.reserve(names.size());
    // `metadata_field_names` returns one name per entry in the same order, which lets one index
    // serve both lists.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const metadata::MetadataEntry& entry = metadata->entries[i];
        fields.push_back({names[i], entry.value, entry.editable});
    }
    return fields;
}

// The kind and byte count are filled for every file; the other facts depend on the kind. An
// unreadable size, a failed media probe or a failed PDF read ends the inspection with an error,
// while an unreadable picture size or unreadable metadata merely leaves its fact out.
EditResult<FileFacts> inspect_file(const fs::path& path, const tools::Converters& converters) {
    FileFacts facts;
    const platform::FileKind kind = platform::file_kind(path);
    facts.kind = platform::file_kind_name(kind);

    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (ec) return std::unexpected(EditError::failed(ec.message()));
    facts.bytes = static_cast<std::uint64_t>(bytes);

    switch (kind) {
        case platform::FileKind::Image:
            // The size as shown (the EXIF orientation applied), which is what every edit works on.
            // A picture that does not read has none.
            if (auto size = codec::read_shown_picture_size(path)) facts.size = *size;
            break;
        case platform::FileKind::Video:
        case platform::FileKind::Audio:
            // Without ffmpeg the duration, size and sound facts keep their initial values and the
            // inspection still succeeds. With it, a failed probe is an error.
            if (converters.ffmpeg) {
                auto info = tools::probe_media(converters, path);
                if (!info) return std::unexpected(edit_error_from_core(std::move(info.error())));
                facts.duration = info->duration;
                facts.size = info->size;
                facts.has_audio = info->has_audio;
            }
            break;
        case platform::FileKind::Pdf: {
            auto sizes = pdf::pdf_page_sizes(path);
            if (!sizes) return std::unexpected(edit_error_from_core(std::move(sizes.error())));
            // The page count is taken from the list of sizes, so `pages` and `page_sizes` agree.
            facts.pages = sizes->size();
            for (const pdf::PdfPageSize& page : *sizes) facts.page_sizes.emplace_back(page.width, page.height);
            break;
        }
        default: break;
    }

    // Runs for every kind, including those the switch passes over.
    facts.fields = metadata_fields_of(path, converters);
    return facts;
}

}  // namespace quintavel::ops
