// Metadata of any file: pictures and PDFs in-process, sound and video through FFmpeg.
#pragma once

#include <filesystem>

#include "quintavel/metadata/metadata.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::tools {

// The metadata of a file, chosen by its lower-case extension: jpg/jpeg/png/webp as pictures,
// tif/tiff/heic/heif/avif as EXIF containers (read only), pdf as PDF, anything else as sound or
// video through FFmpeg.
platform::CoreResult<metadata::FileMetadata> read_metadata(const Converters& converters, const std::filesystem::path& path);

// Writes a copy of INPUT to OUTPUT whose metadata is exactly `metadata.entries` (see
// `apply_file_metadata_change`); sound and video through FFmpeg.
platform::CoreResult<void> apply_metadata_change(const metadata::FileMetadata& metadata, const Converters& converters,
                                       const std::filesystem::path& input, const std::filesystem::path& output);

}  // namespace quintavel::tools
