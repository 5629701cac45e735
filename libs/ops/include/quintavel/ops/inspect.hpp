// What can be told about one file without changing it: kind, size, picture or video size,
// duration, sound, PDF pages and the metadata fields under the names the metadata edit takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quintavel/tools/converters.hpp"
#include "quintavel/ops/edit.hpp"

namespace quintavel::ops {

struct MetadataField {
    std::string name;  // as metadata_field_names makes it: exif/Model, exif/Model#2
    std::string value;
    bool editable = false;  // a text field that the metadata edit's `set` may change

    bool operator==(const MetadataField&) const = default;
};

struct FileFacts {
    std::string_view kind;  // the file kind's name: "image", "video", ...
    std::uint64_t bytes = 0;
    std::optional<std::size_t> pages;                                // PDF
    std::vector<std::pair<float, float>> page_sizes;                 // PDF: points, as shown
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;     // picture as shown (EXIF orientation applied); video stream
    std::optional<double> duration;                                  // video and sound: seconds
    std::optional<bool> has_audio;                                   // video and sound
    std::vector<MetadataField> fields;

    bool operator==(const FileFacts&) const = default;
};

// Gathers the facts; never writes anything. Fails only when the file's size cannot be read, the
// media probe fails while FFmpeg is there, or the PDF cannot be opened; every other missing fact
// stays empty.
EditResult<FileFacts> inspect_file(const std::filesystem::path& path, const tools::Converters& converters);

// The metadata fields of a file, in the reader's order; empty when the reader finds none or
// cannot read the file.
std::vector<MetadataField> metadata_fields_of(const std::filesystem::path& path, const tools::Converters& converters);

}  // namespace quintavel::ops
