// The configuration files of AI apps: reading them (JSON with the lenient reading that many apps
// accept, or TOML), putting the MCP server entry "quintavel" in and taking it out again, and
// replacing a file so that no half-written file is ever visible and the previous one survives as
// a backup. The files belong to other programs: other entries, other keys, their order and
// comments are kept, and a JSON file with comments is never rewritten.
//
// Every write goes to a fresh temporary beside the file (created exclusively, never through a
// link) that gets the file's mode and owner, is synced and then renamed over it. A file that is a
// symbolic link is updated at its target, and the link stays. A file whose owner made it
// read-only is left as it is, and anything that is not a regular file (a pipe, a device) is
// refused before a byte of it is read. Parse errors name their kind and position only, never
// the file's bytes, which may hold other servers' tokens.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quintavel::desktop {

// The name of our server entry in every configuration.
inline constexpr std::string_view SERVER_ENTRY_NAME = "quintavel";

// What an entry starts: the path of `quintavel-cli` and its arguments (always ["mcp"]).
struct McpCommand {
    std::string command;
    std::vector<std::string> args;
    bool operator==(const McpCommand&) const = default;
};

// A JSON configuration: the file, the keys leading from the root object to the servers object,
// and the entry (an object) to put there under "quintavel".
struct JsonTarget {
    std::filesystem::path path;
    std::vector<std::string> key_path;
    nlohmann::ordered_json entry;
};

// The result of writing an entry (errors are texts).
struct ConnectOutcome {
    enum class Kind {
        Written,      // the file was replaced; `backup` names the previous content's copy, if one was made
        Unchanged,    // the file already held an equal entry; nothing was written
        HasComments,  // the entry is missing but a rewrite would lose comments; nothing was written
    };
    Kind kind = Kind::Unchanged;
    std::filesystem::path path;
    std::optional<std::filesystem::path> backup;
};

// The whole file as text. A missing file reads as the empty text; any other failure, including
// content that is not UTF-8 and a path that is not a regular file ("PATH: not a regular file"),
// gives "PATH: REASON".
std::expected<std::string, std::string> read_config_text(const std::filesystem::path& path);

// JSON with one leading byte order mark dropped, "//" and "/* */" comments and trailing commas
// allowed. Nesting deeper than 256 arrays and objects is not valid ("nested too deeply"), nor is
// a number beyond the range of a double ("number out of range"). The error names the kind and
// the line and column (in the text given), nothing else.
std::expected<nlohmann::ordered_json, std::string> parse_json_lenient(std::string_view text);

// True when the text is not blank and only the lenient reading accepts it (it has comments or
// trailing commas that a rewrite would lose).
bool has_comments(std::string_view text);

// Puts the entry under the target's key path, keeping every other member and its place, and
// every number as it was written. A file that already holds an equal entry stays as it is
// (Unchanged); a file with comments that lacks it is left alone (HasComments); a read-only one
// gives "PATH: the file is read-only; add it by hand".
std::expected<ConnectOutcome, std::string> write_json_entry(const JsonTarget& target);

// Puts "command" and "args" into the table `mcp_servers.quintavel` of a TOML file, as a table
// section of its own; the table's other keys stay, also when it was an inline table or dotted
// keys (they move into the section as written). Everything else of the file is kept byte for
// byte, with one exception: an inline `mcp_servers = {…}` becomes a `[mcp_servers]` section
// holding the same entries. A layout this cannot express (an array of tables where our table
// goes) gives "PATH: the entry cannot be added to this file's layout; add it by hand".
std::expected<ConnectOutcome, std::string> write_toml_entry(const std::filesystem::path& path,
                                                            const McpCommand& command);

// Replaces the file with the text: the folder is made when missing; the previous content (when
// `read_length` is not 0 and the file exists) is first copied to a backup
// "NAME.quintavel-backup-SECONDS" (a taken name gets "-1", "-2", ...), then the text goes to
// ".NAME.quintavel-new" beside the file (a name another writer is using gets "-1", ...; one left
// over from an unfinished run is removed first) and is renamed over it. The result is Written.
// A target that is not a regular file, or is read-only ("PATH: the file is read-only"), is
// refused.
std::expected<ConnectOutcome, std::string> replace_config_file(const std::filesystem::path& path,
                                                               std::size_t read_length, std::string_view text);

// Take our entry out when its "command" is exactly `command.command`; other copies' entries stay.
// With `delete_when_empty`, a file left with nothing in it is deleted (a link is kept and what it
// points to emptied instead). A read-only file gives "PATH: the file is read-only; take
// `quintavel` out by hand"; one that cannot be read as JSON or TOML is not changed, and named
// ("PATH is not valid JSON (REASON); take `quintavel` out by hand") when its text holds our
// entry's name. The result tells whether the file was changed or deleted.
std::expected<bool, std::string> remove_json_entry(const std::filesystem::path& path,
                                                   const std::vector<std::string>& key_path,
                                                   const McpCommand& command, bool delete_when_empty);
std::expected<bool, std::string> remove_toml_entry(const std::filesystem::path& path, const McpCommand& command,
                                                   bool delete_when_empty);

// True when the file holds nothing but our entry (a JSON key path given, else TOML). The command
// is not compared; a file that cannot be read or parsed gives false.
bool holds_only_our_entry(const std::filesystem::path& path, const std::optional<std::vector<std::string>>& key_path);

// True when the file's "quintavel" entry has exactly this "command".
bool json_entry_has_command(const std::filesystem::path& path, const std::vector<std::string>& key_path,
                            std::string_view command);
bool toml_entry_has_command(const std::filesystem::path& path, std::string_view command);

// The start of the names of NAME's temporaries and of its backups.
std::string temporary_name(std::string_view name);
std::string backup_prefix(std::string_view name);

}  // namespace quintavel::desktop
