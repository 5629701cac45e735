// Input expansion: the file arguments of a command (paths, folders, file-name patterns) turned
// into the ordered list of input files, without duplicates.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "exit.hpp"

namespace quintavel::cli {

// What a folder among the arguments stands for.
enum class ExpandRule : std::uint8_t {
    Files,        // refused (every command without -r, and ops and inspect)
    Recursive,    // the files inside it, at any depth (-r)
    KeepFolders,  // the folder itself, as one input (zip)
};

// Whether a file named again among the arguments is taken again.
enum class Repeats : std::uint8_t {
    Drop,  // the first occurrence wins (every command but a PDF merge)
    Keep,  // each argument adds its files, so a PDF merge can join a file with itself
};

// Why an argument could not be expanded. Each names the argument as written.
struct InputError {
    enum class Kind : std::uint8_t {
        NoSuchFile,  // "{}: no such file"                                    no_input, 3
        NoMatch,     // "{}: no file matches"                                 no_input, 3
        IsFolder,    // "{} is a folder; add -r to take the files inside it"  usage, 2
        BadPattern,  // "{}: not a valid pattern ({})"                         usage, 2
    };

    Kind kind = Kind::NoSuchFile;
    std::string argument;
    std::string detail;  // BadPattern: what is wrong with the pattern

    bool operator==(const InputError&) const = default;
};

// The message of the error.
std::string input_error_text(const InputError& error);

// The error as the command's error: its message, kind and exit code.
CliError input_cli_error(const InputError& error);

// The input paths of the arguments, in order: a path that exists is taken as it is (a folder by
// the rule); otherwise an argument holding `*`, `?` or `[` is a file-name pattern. The first
// occurrence of a file wins (files compared by their canonical path) unless repeats are kept;
// one argument never gives a file twice. Paths keep the form in which they were found.
std::expected<std::vector<std::filesystem::path>, InputError> expand_inputs(std::span<const std::string> arguments,
                                                                          ExpandRule rule,
                                                                          Repeats repeats = Repeats::Drop);

// The visible files under a folder at any depth, sorted by path, each sub-folder's files at the
// sub-folder's place. Hidden entries, links to folders, broken links and devices are left out;
// unreadable folders give nothing.
std::vector<std::filesystem::path> list_folder_files(const std::filesystem::path& folder);

// One step over a folder listing: the next entry's path (folder joined with the entry's name),
// passing over entries that cannot be read. None at the end.
std::optional<std::filesystem::path> next_folder_entry(std::filesystem::directory_iterator& it);

// The next entry whose name does not begin with ".".
std::optional<std::filesystem::path> next_visible_entry(std::filesystem::directory_iterator& it);

// What is wrong with a file-name pattern, or none when it is valid.
std::optional<std::string> pattern_problem(std::string_view pattern);

}  // namespace quintavel::cli
