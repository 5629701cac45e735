// Names of metadata fields as users give them to the metadata edit and `inspect` lists them.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "quintavel/core/metadata_entry.hpp"

namespace quintavel::ops {

// One name per entry, in the same order: the group's name, "/", the key (exif/Model). A name
// already given to earlier entries gets "#" and its position among them (exif/Model#2, #3...).
std::vector<std::string> metadata_field_names(std::span<const core::MetadataEntry> entries);

}  // namespace quintavel::ops
