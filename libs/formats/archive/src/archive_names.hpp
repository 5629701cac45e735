// Names inside archives: the ZIP format's old character set, names compared the way the file
// systems of other computers compare them, and free names for entries that would take the place of
// an earlier one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quintavel::archive::archive_names {

// The bytes read as code page 437 (the ZIP format's character set for names not marked UTF-8), as
// UTF-8. Bytes below 0x80 are ASCII.
std::string cp437_text(std::string_view bytes);

// The name of a ZIP entry as text: valid UTF-8 is kept (many programs write UTF-8 without marking
// it), anything else is read as code page 437.
std::string zip_name_text(std::string name);

// The text in Unicode normalisation form C ("e" + combining acute and "é" give the same bytes);
// text that is not valid UTF-8 is returned unchanged.
std::string nfc(std::string_view text);

// The names given to the entries of one archive, so that no entry takes the place of another:
// names are compared after normalisation (two names that differ only in how an accent is written
// name one file on most computers). A taken name gets the next free form, "notes 2.txt" after
// "notes.txt" and "docs 2" after "docs", as results are named.
class EntryNames {
public:
    struct Placed {
        std::string name;      // the path to write, "/"-separated, without "." parts
        bool renamed = false;  // the entry or one of its folders was given another name here
        std::string renamed_from;  // the name that was taken (the path as given)
        std::string renamed_to;    // the path it was given instead
    };

    // A new item NAME (one component) inside the folder PARENT (a path given by an earlier
    // claim, empty for the top): its own name, or the next free form when the name is taken.
    Placed claim(std::string_view parent, std::string_view name, bool folder);

    // An entry of an archive being unpacked, by its whole path: a folder named again is the same
    // folder (its entries go together), a file or a folder whose name another entry holds gets
    // the next free form. Empty parts and "." parts are left out.
    Placed place(std::string_view path, bool folder);

private:
    struct Taken {
        bool folder = false;
    };
    // By the normalised path written.
    std::unordered_map<std::string, Taken> taken_;
    // The folders met while unpacking: the normalised path as given, to the path written.
    std::unordered_map<std::string, std::string> folders_;
};

}  // namespace quintavel::archive::archive_names
