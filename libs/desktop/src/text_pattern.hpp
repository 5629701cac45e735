// Texts of the AI-app code made from patterns with "{}" places.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quintavel::desktop {

// PATTERN with each "{}" replaced by the next of PARTS.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts) {
    std::string out;
    auto part = parts.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.substr(i).starts_with("{}") && part != parts.end()) {
            out += *part++;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

}  // namespace quintavel::desktop
