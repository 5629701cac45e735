/*
 * Turns the raw names found in archives into UTF-8 text and gives entries paths that do not
 * collide within one archive. The normalised form made by nfc serves as a lookup key here, while
 * the paths handed back keep the spelling they came with. EntryNames::claim takes one name in
 * taken_; place walks a whole path, calls claim for each component it has not met as a folder, and
 * remembers folders in folders_. Both maps only grow, so one object serves one archive, and the
 * first caller keeps the plain name.
 */
#include "archive_names.hpp"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>

#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/utf8.hpp"

namespace quintavel::archive::archive_names {

namespace {

// Code page 437 from 0x80 to 0xFF.
constexpr char16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The cast matters where char is signed: byte 0xC3 would be negative there and pass the test.
// Empty text counts as ASCII.
bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string join(std::string_view parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    std::string path(parent);
    path.push_back('/');
    path.append(name);
    return path;
}

// The candidate n of a name: "notes.txt", "notes 2.txt"; a folder or a name without an
// extension (or only a leading dot) "docs 2".
std::string candidate(std::string_view name, bool folder, unsigned n) {
    // The last dot splits the name, so "a.tar.gz" is numbered between "a.tar" and "gz". A leading
    // dot alone is no extension: ".profile" is numbered as a whole.
    const std::size_t dot = name.rfind('.');
    if (folder || dot == std::string_view::npos || dot == 0) return platform::unique_file_name(name, "", "", n);
    return platform::unique_file_name(name.substr(0, dot), "", name.substr(dot + 1), n);
}

}  // namespace

std::string cp437_text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The table starts at 0x80, hence the subtraction: byte 0x9A reads entry 26, U+00DC. Every
        // byte has a character, so the conversion cannot fail.
        if (byte < 0x80) out.push_back(c);
        else platform::append_utf8(out, CP437_HIGH[byte - 0x80]);
    }
    return out;
}

std::string zip_name_text(std::string name) {
    // UTF-8 has to be tried first, since the code page accepts any bytes and would leave nothing
    // to fall back from.
    if (platform::is_valid_utf8(name)) return name;
    return cp437_text(name);
}

std::string nfc(std::string_view text) {
    // ASCII is already in form C. Here and at each later failure the text comes back as it was, so
    // callers still have a usable key.
    if (is_ascii(text) || !platform::is_valid_utf8(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
    if (U_FAILURE(status)) return std::string(text);
    // ICU counts in int32_t; a quarter of its range leaves room for the threefold buffer below.
    const auto size = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 4));
    // UTF-16 never needs more units than UTF-8 needs bytes; the extra one is for the terminator.
    std::vector<UChar> wide(static_cast<std::size_t>(size) + 1);
    int32_t wide_size = 0;
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_size, text.data(), size, &status);
    if (U_FAILURE(status)) return std::string(text);
    // Composition never makes text longer; decomposed forms in between may be, so room is asked.
    std::vector<UChar> normal(static_cast<std::size_t>(wide_size) * 3 + 16);
    const int32_t normal_size = unorm2_normalize(normalizer, wide.data(), wide_size, normal.data(),
                                                 static_cast<int32_t>(normal.size()), &status);
    if (U_FAILURE(status)) return std::string(text);
    std::string out(static_cast<std::size_t>(normal_size) * 3 + 4, '\0');
    int32_t out_size = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_size, normal.data(), normal_size, &status);
    if (U_FAILURE(status)) return std::string(text);
    // The unused zero bytes must go, or they would become part of the key.
    out.resize(static_cast<std::size_t>(out_size));
    return out;
}

EntryNames::Placed EntryNames::claim(std::string_view parent, std::string_view name, bool folder) {
    for (unsigned n = 1; n <= platform::UNIQUE_NAME_LIMIT; ++n) {
        std::string path = join(parent, candidate(name, folder, n));
        // Testing and taking are one step. Files and folders share the map, so a file "docs" also
        // blocks a folder "docs".
        auto [at, fresh] = taken_.try_emplace(nfc(path), Taken{folder});
        if (!fresh) continue;
        if (n == 1) return Placed{std::move(path), false, {}, {}};
        return Placed{path, true, join(parent, name), path};
    }
    // Every form taken: the name itself, which the writer then refuses as existing.
    return Placed{join(parent, name), false, {}, {}};
}

EntryNames::Placed EntryNames::place(std::string_view path, bool folder) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // Without a further slash find gives npos, which min turns into the end of the path.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    Placed placed;
    std::string given;   // the path as given so far
    std::string actual;  // the path written so far
    for (std::size_t i = 0; i < parts.size(); ++i) {
        given = join(given, parts[i]);
        const bool last = i + 1 == parts.size();
        const bool is_folder = !last || folder;
        const std::string key = nfc(given);
        if (is_folder) {
            // A folder met before leads straight to its written path and reports no second
            // renaming.
            if (auto known = folders_.find(key); known != folders_.end()) {
                actual = known->second;
                continue;
            }
        }
        Placed step = claim(actual, parts[i], is_folder);
        // Only the first renaming on the path is reported, with the path as given: after a file
        // "docs", "docs/a.txt" becomes "docs 2/a.txt" and the report is "docs" to "docs 2".
        if (step.renamed && !placed.renamed) {
            placed.renamed = true;
            placed.renamed_from = given;
            placed.renamed_to = step.name;
        }
        actual = std::move(step.name);
        if (is_folder) folders_.emplace(key, actual);
    }
    placed.name = std::move(actual);
    return placed;
}

}  // namespace quintavel::archive::archive_names
