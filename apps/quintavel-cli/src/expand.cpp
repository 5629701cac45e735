#include "expand.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

namespace quintavel::cli {

namespace fs = std::filesystem;

namespace {

bool has_pattern_character(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder_not_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(path, ec));
}

// The path that names the same file however it was written, for spotting duplicates.
std::string identity_key(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    return ec ? path.native() : canonical.native();
}

// The path of an entry below `folder`, where the empty folder stands for the current folder
// and leaves no "./" in front of the name.
fs::path join_entry(const fs::path& folder, const std::string& name) { return folder.empty() ? fs::path(name) : folder / name; }

// The names in a folder (the empty path: the current folder), sorted byte by byte.
std::vector<std::string> sorted_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return names;
    while (auto entry = next_folder_entry(it)) names.push_back(entry->filename().native());
    std::ranges::sort(names);
    return names;
}

// The folder and every visible folder below it (links to folders not entered), depth first in
// name order: what a `**` component stands for.
void collect_folders(const fs::path& folder, std::vector<fs::path>& out) {
    out.push_back(folder);
    for (const std::string& name : sorted_names(folder)) {
        if (name.starts_with('.')) continue;
        fs::path child = join_entry(folder, name);
        if (is_folder_not_link(child)) collect_folders(child, out);
    }
}

// The paths a valid pattern matches, component by component: each folder's entries in name
// order, a leading "." only matched by a literal ".", nothing ever matching across "/", and
// only folders after a final "/".
std::vector<fs::path> match_pattern(std::string_view pattern) {
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= pattern.size()) {
        std::size_t slash = pattern.find('/', start);
        if (slash == std::string_view::npos) slash = pattern.size();
        if (slash > start) components.emplace_back(pattern.substr(start, slash - start));
        start = slash + 1;
    }

    // A pattern ending in "/" names folders only, as in the shell.
    const bool folders_only = pattern.ends_with('/');
    std::vector<fs::path> current{pattern.starts_with('/') ? fs::path("/") : fs::path()};
    for (std::size_t i = 0; i < components.size() && !current.empty(); ++i) {
        const std::string& component = components[i];
        const bool last = i + 1 == components.size() && !folders_only;
        std::vector<fs::path> next;
        if (component == "**") {
            for (const fs::path& folder : current) collect_folders(folder, next);
        } else if (!has_pattern_character(component)) {
            for (const fs::path& folder : current) {
                fs::path candidate = join_entry(folder, component);
                std::error_code ec;
                if (last ? fs::exists(fs::symlink_status(candidate, ec)) : is_folder(candidate))
                    next.push_back(std::move(candidate));
            }
        } else {
            for (const fs::path& folder : current) {
                for (const std::string& name : sorted_names(folder)) {
                    if (::fnmatch(component.c_str(), name.c_str(), FNM_PERIOD | FNM_NOESCAPE) != 0) continue;
                    fs::path candidate = join_entry(folder, name);
                    if (last || is_folder(candidate)) next.push_back(std::move(candidate));
                }
            }
        }
        current = std::move(next);
    }
    // A pattern that ends in `**` from the current folder also names the current folder.
    for (fs::path& path : current)
        if (path.empty()) path = ".";
    return current;
}

std::string fill(std::string_view template_text, std::string_view value) {
    std::string text(template_text);
    text.replace(text.find("{}"), 2, value);
    return text;
}

}  // namespace

std::string input_error_text(const InputError& error) {
    switch (error.kind) {
        case InputError::Kind::NoSuchFile: return fill("{}: no such file", error.argument);
        case InputError::Kind::NoMatch: return fill("{}: no file matches", error.argument);
        case InputError::Kind::IsFolder:
            return fill("{} is a folder; add -r to take the files inside it", error.argument);
        case InputError::Kind::BadPattern:
            return error.argument + ": not a valid pattern (" + error.detail + ")";
    }
    return error.argument;
}

CliError input_cli_error(const InputError& error) {
    const bool missing = error.kind == InputError::Kind::NoSuchFile || error.kind == InputError::Kind::NoMatch;
    return CliError{input_error_text(error), nullptr, std::string(missing ? KIND_NO_INPUT : KIND_USAGE),
                    missing ? EXIT_NO_INPUT : EXIT_USAGE};
}

std::optional<std::string> pattern_problem(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '[') continue;
        std::size_t j = i + 1;
        if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) ++j;
        // A "]" right after the opening (and its negation) belongs to the class.
        if (j < pattern.size() && pattern[j] == ']') ++j;
        while (j < pattern.size() && pattern[j] != ']' && pattern[j] != '/') ++j;
        if (j >= pattern.size() || pattern[j] != ']') return "a character class is not closed with `]`";
        i = j;
    }
    return std::nullopt;
}

std::optional<fs::path> next_folder_entry(fs::directory_iterator& it) {
    const fs::directory_iterator end;
    if (it == end) return std::nullopt;
    fs::path path = it->path();
    std::error_code ec;
    it.increment(ec);
    // A listing that breaks off ends here; what was read so far still counts.
    if (ec) it = end;
    return path;
}

std::optional<fs::path> next_visible_entry(fs::directory_iterator& it) {
    while (auto path = next_folder_entry(it)) {
        if (!path->filename().native().starts_with('.')) return path;
    }
    return std::nullopt;
}

std::vector<fs::path> list_folder_files(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (!ec) {
        while (auto entry = next_visible_entry(it)) entries.push_back(std::move(*entry));
    }
    // Entries of one folder differ only in their last component, so comparing paths compares
    // the names byte by byte.
    std::ranges::sort(entries);

    std::vector<fs::path> files;
    for (fs::path& entry : entries) {
        if (is_folder_not_link(entry)) {
            for (fs::path& file : list_folder_files(entry)) files.push_back(std::move(file));
        } else if (is_plain_file(entry)) {
            files.push_back(std::move(entry));
        }
    }
    return files;
}

std::expected<std::vector<fs::path>, InputError> expand_inputs(std::span<const std::string> arguments,
                                                             ExpandRule rule, Repeats repeats) {
    std::vector<fs::path> inputs;
    std::set<std::string> taken;
    auto add = [&](fs::path path) {
        if (taken.insert(identity_key(path)).second) inputs.push_back(std::move(path));
    };

    for (const std::string& argument : arguments) {
        if (repeats == Repeats::Keep) taken.clear();
        std::vector<fs::path> candidates;
        std::error_code ec;
        const fs::file_status status = fs::status(fs::path(argument), ec);
        if (fs::exists(status)) {
            candidates.emplace_back(argument);
        } else if (!has_pattern_character(argument)) {
            return std::unexpected(InputError{InputError::Kind::NoSuchFile, argument, {}});
        } else {
            if (auto problem = pattern_problem(argument))
                return std::unexpected(InputError{InputError::Kind::BadPattern, argument, *problem});
            for (fs::path& match : match_pattern(argument)) {
                if (is_plain_file(match) || (rule != ExpandRule::Files && is_folder(match)))
                    candidates.push_back(std::move(match));
            }
            if (candidates.empty()) return std::unexpected(InputError{InputError::Kind::NoMatch, argument, {}});
        }

        // A file named once, where repeats are kept, has nothing to be compared with.
        if (repeats == Repeats::Keep && fs::exists(status) && !fs::is_directory(status)) {
            inputs.push_back(std::move(candidates.front()));
            continue;
        }
        for (fs::path& candidate : candidates) {
            if (!is_folder(candidate)) {
                add(std::move(candidate));
                continue;
            }
            switch (rule) {
                case ExpandRule::Files:
                    return std::unexpected(InputError{InputError::Kind::IsFolder, argument, {}});
                case ExpandRule::Recursive:
                    for (fs::path& file : list_folder_files(candidate)) add(std::move(file));
                    break;
                case ExpandRule::KeepFolders:
                    add(std::move(candidate));
                    break;
            }
        }
    }
    return inputs;
}

}  // namespace quintavel::cli
