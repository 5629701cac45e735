// Field names of metadata entries.
#include <unordered_map>

#include "quintavel/ops/metadata.hpp"

namespace quintavel::ops {

// Returns one name per entry, in entry order; callers index both lists together. The first use of
// a name stays bare and repeats are numbered from 2: `G/K`, `G/K#2`, `G/K#3`.
std::vector<std::string> metadata_field_names(std::span<const metadata::MetadataEntry> entries) {
    std::vector<std::string> names;
    names.reserve(entries.size());
    std::unordered_map<std::string, std::size_t> seen;
    for (const metadata::MetadataEntry& entry : entries) {
        std::string name = metadata::metadata_group_name(entry.group) + "/" + entry.key;
        const std::size_t count = ++seen[name];
        if (count > 1) name += "#" + std::to_string(count);
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace quintavel::ops
