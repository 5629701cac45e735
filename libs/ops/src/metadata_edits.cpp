// The metadata and strip_metadata edits: read a file's metadata, change the list of fields, and
// write a copy of the file whose metadata is exactly that list.
#include <algorithm>
#include <set>

#include "bodies.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/tools/media_metadata.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/ops/metadata.hpp"

namespace quintavel::ops {

namespace {

namespace fs = std::filesystem;

// Shared by both edits, which differ only in the suffix. The copy is written to a temporary file
// first and gets its final name as the last step, so a half-written file never appears under that
// name.
EditResult<Path> write_result(const Path& input, const Path& output_dir, std::string_view suffix,
                              const metadata::FileMetadata& metadata, const tools::Converters& converters) {
    const std::string extension = platform::extension_lowercase(input);
    platform::TempPaths temps;
    // The temporary file sits in the output folder itself and carries the input's extension, which
    // the published name then reuses.
    auto temp = platform::create_temp_file_in(output_dir, extension);
    if (!temp) return std::unexpected(EditError::failed(platform::core_error_text(temp.error())));
    temps.push(*temp);
    if (auto written = tools::apply_metadata_change(metadata, converters, input, *temp); !written)
        return std::unexpected(edit_error_from_core(written.error()));
    auto made = platform::publish_unique_file(*temp, output_dir, platform::output_stem(input), suffix, extension);
    if (!made) return std::unexpected(EditError::failed(platform::core_error_text(made.error())));
    // Only after publishing is the path taken off `temps`. Releasing earlier would leave a failed
    // publish with a file that nothing tracks.
    temps.release(*temp);
    return *made;
}

}  // namespace

EditResult<Path> write_metadata_result(const Path& input, const Path& output_dir, const metadata::FileMetadata& metadata,
                                       const tools::Converters& converters) {
    return write_result(input, output_dir, " (edited)", metadata, converters);
}

EditResult<Path> write_stripped_result(const Path& input, const Path& output_dir, const metadata::FileMetadata& metadata,
                                       const tools::Converters& converters) {
    return write_result(input, output_dir, " (no metadata)", metadata, converters);
}

// The order matters. Bulk removals come first, so `remove` and `set` can name only fields that
// survive them: setting a camera field together with `remove_camera` is refused as unknown. All
// names are checked before the first value changes.
EditResult<metadata::FileMetadata> change_metadata(const MetadataChange& params, metadata::FileMetadata metadata) {
    if (params.remove_all) metadata::keep_only_orientation(metadata.entries);
    if (params.remove_camera) metadata::remove_camera_fields(metadata.entries);
    // Taken once, after the bulk removals. The entries keep their number and order until `kept` is
    // built, so a position in `names` is also the position in `entries`. Repeated fields keep
    // their numbers too: removing the first of two does not rename the second.
    const std::vector<std::string> names = metadata_field_names(metadata.entries);
    auto index_of = [&](const std::string& name) -> std::optional<std::size_t> {
        const auto it = std::ranges::find(names, name);
        if (it == names.end()) return std::nullopt;
        return static_cast<std::size_t>(it - names.begin());
    };
    for (const std::string& name : params.remove) {
        if (!index_of(name)) return std::unexpected(param_error("remove", "this file has no field `" + name + "`"));
    }
    for (const auto& [name, value] : params.set) {
        if (!index_of(name)) return std::unexpected(param_error("set", "this file has no field `" + name + "`"));
    }
    for (const auto& [name, value] : params.set) {
        // The loop above has found every name in `set`, so the lookup cannot come back empty.
        const std::size_t i = *index_of(name);
        // Applies even when the same field is also listed in `remove`.
        if (!metadata.entries[i].editable)
            return std::unexpected(param_error("set", "`" + name + "` cannot be changed, only removed"));
        metadata.entries[i].value = value;
    }
    // Names listed twice collapse here. A field that is both set and removed ends up removed,
    // since this filter runs last.
    const std::set<std::string> removed(params.remove.begin(), params.remove.end());
    std::vector<metadata::MetadataEntry> kept;
    kept.reserve(metadata.entries.size());
    for (std::size_t i = 0; i < metadata.entries.size(); ++i) {
        if (!removed.contains(names[i])) kept.push_back(std::move(metadata.entries[i]));
    }
    metadata.entries = std::move(kept);
    return metadata;
}

// Reads, changes and writes in that order; a refused change returns before anything is created in
// the output folder.
EditResult<Path> run_metadata_change(const MetadataChange& params, const Path& input, const Path& output_dir,
                                     const tools::Converters& converters) {
    auto metadata = tools::read_metadata(converters, input);
    if (!metadata) return std::unexpected(edit_error_from_core(metadata.error()));
    auto changed = change_metadata(params, std::move(*metadata));
    if (!changed) return std::unexpected(changed.error());
    return write_metadata_result(input, output_dir, *changed, converters);
}

// Uses the same `keep_only_orientation` step as `remove_all`, so the orientation stays in the
// copy. The edit has no parameters to read.
EditResult<Path> run_strip_metadata(const StripMetadata&, const Path& input, const Path& output_dir,
                                    const tools::Converters& converters) {
    auto metadata = tools::read_metadata(converters, input);
    if (!metadata) return std::unexpected(edit_error_from_core(metadata.error()));
    metadata::keep_only_orientation(metadata->entries);
    return write_stripped_result(input, output_dir, *metadata, converters);
}

}  // namespace quintavel::ops
