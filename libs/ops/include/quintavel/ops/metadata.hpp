// Names of metadata fields as users give them to the metadata edit and `inspect` lists them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/metadata/metadata_entry.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

// One name per entry, in the same order: the group's name, "/", the key (exif/Model). A name
// already given to earlier entries gets "#" and its position among them (exif/Model#2, #3...).
std::vector<std::string> metadata_field_names(std::span<const metadata::MetadataEntry> entries);

// The metadata edit's change of the entry list, in this order: remove_all keeps only a photo's
// orientation, remove_camera drops the camera's fields, every name of `remove` and every key of
// `set` must name a remaining field, every key of `set` an editable one; then the values are set
// and the named fields dropped. The first failure is a parameter error.
EditResult<metadata::FileMetadata> change_metadata(const MetadataChange& params, metadata::FileMetadata metadata);

// Write a copy of INPUT with these metadata as STEM (edited).EXT or STEM (no metadata).EXT in
// the output folder (EXT the input's extension in lower case, a counter when the name is taken).
EditResult<std::filesystem::path> write_metadata_result(const std::filesystem::path& input,
                                                        const std::filesystem::path& output_dir,
                                                        const metadata::FileMetadata& metadata,
                                                        const tools::Converters& converters);
EditResult<std::filesystem::path> write_stripped_result(const std::filesystem::path& input,
                                                        const std::filesystem::path& output_dir,
                                                        const metadata::FileMetadata& metadata,
                                                        const tools::Converters& converters);

}  // namespace quintavel::ops
