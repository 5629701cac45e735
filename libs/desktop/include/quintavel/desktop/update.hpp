// Updates: the signed release manifest and the version check, the state files that pace the
// checks, downloading the new version and putting it in place of the running one.
//
// The manifest's first line is an Ed25519 signature (128 hex digits) over an 8-byte context tag
// followed by the JSON release record that makes up the rest of the text. The key, the tag and
// the addresses are build settings (quintavel/update_config.hpp).
//
// On this system a release is a `.tar.gz` holding one folder NAME.app (the install folder with
// its `bin/quintavel`); it is unpacked beside the running install folder and swapped in.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quintavel::desktop {

struct UpdateAsset {
    std::string url;
    std::string sha256;
    bool operator==(const UpdateAsset&) const = default;
};

struct Release {
    std::string version;
    std::string page;
    std::map<std::string, UpdateAsset> files;
    bool operator==(const Release&) const = default;
};

struct Version {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::optional<std::string> pre;
    bool operator==(const Version&) const = default;
};

// What verifying needs: the public key, the context tag and the default page.
struct UpdateKeys {
    std::array<unsigned char, 32> public_key{};
    std::string context;  // 8 bytes
    std::string default_page;
};
// The build's own key, tag and page.
UpdateKeys build_update_keys();

// Hex text to bytes: an odd length or any character other than 0-9, a-f, A-F gives none.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view text);

// The release of a manifest whose signature holds, whose JSON is a release (duplicate keys
// refused, unknown keys ignored) and whose version parses; none otherwise.
std::optional<Release> verify_manifest(std::string_view text, const UpdateKeys& keys = build_update_keys());

// The entry "macos" of a release's files, when its url begins with "https://" and its sha256 is
// 64 hex digits. `update_asset` is the same for this system's entry ("linux-x86_64").
std::optional<UpdateAsset> macos_asset(const std::map<std::string, UpdateAsset>& files);
inline constexpr std::string_view UPDATE_ASSET_KEY = "linux-x86_64";
std::optional<UpdateAsset> update_asset(const std::map<std::string, UpdateAsset>& files);

std::optional<Version> parse_version(std::string_view text);
// True when `text` parses and is newer than `current` (the running version by default).
bool is_newer_version(std::string_view text);
bool is_newer_version_than(std::string_view text, std::string_view current);

// --- pacing --------------------------------------------------------------------------------

// logs_dir()/NAME; none without a home folder.
std::optional<std::filesystem::path> state_file(std::string_view name);
void write_stamp(const std::filesystem::path& path, std::chrono::system_clock::time_point time);
bool stamp_older_than(const std::filesystem::path& path, std::chrono::system_clock::time_point now,
                      std::uint64_t seconds);
// ".update.at" older than a day and ".update.tried" older than an hour.
bool update_check_due();

// --- fetching ------------------------------------------------------------------------------

// `curl` (found in PATH, started by its absolute path) fetches an https address; none on any
// failure or past `max_bytes`.
std::optional<std::string> curl_fetch(std::string_view url, std::uint64_t max_bytes, unsigned seconds);

struct NoNewerRelease {};
struct UpdateCheckFailed {};
using UpdateCheck = std::variant<UpdateCheckFailed, NoNewerRelease, Release>;

// Writes ".update.tried", fetches and verifies the manifest, keeps it in ".update" and stamps
// ".update.at"; the release when it is newer than the running version.
UpdateCheck check_for_update(std::string_view manifest_url, const UpdateKeys& keys = build_update_keys());
UpdateCheck check_for_update();
// The release kept in ".update" when it verifies and is newer.
std::optional<Release> pending_update(const UpdateKeys& keys = build_update_keys());

// --- downloading ---------------------------------------------------------------------------

// A downloaded update: the private folder it lives in (mode 0700, made with mkdtemp in the
// temporary folder) and the file.
struct DownloadedUpdate {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::string sha256;
};
struct DownloadFailure {
    bool checksum_mismatch = false;
};
// The download file name of an asset address: its last part, keeping ASCII letters, digits, "-",
// "." and "_"; "QuintavelUpdate" when that holds no ".".
std::string update_file_name(std::string_view url);
std::expected<DownloadedUpdate, DownloadFailure> download_update(const Release& release);
// Removes download folders this user left in the temporary folder ("quintavel-update-*").
void clear_update_download();

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// --- installing ----------------------------------------------------------------------------

// The install folder of an executable EXE: EXE's folder's folder, when it has the extension
// "app" and the path does not pass through "/AppTranslocation/".
std::optional<std::filesystem::path> app_bundle_path_for(const std::filesystem::path& executable);
std::optional<std::filesystem::path> app_bundle_path();
bool app_folder_writable(const std::filesystem::path& bundle);
bool app_folder_writable();
// Logs "update: installing NEW over CURRENT" and writes the new version to ".update.installing".
void note_installing(std::string_view version);

struct InstallOptions {
    std::filesystem::path bundle;  // the install folder to replace
    bool relaunch = true;          // end this process and start the new version afterwards
};
// Checks the SHA-256 of the exact bytes read from IMAGE again, unpacks them beside the bundle
// (no links, devices or set-id bits; nothing outside the new folder) and swaps the new folder in;
// the old one is put back when the swap fails. Every write is checked: a failed unpacking (a full
// disk) swaps nothing and keeps IMAGE. Errors: "not run from an app", "no folder", "the update
// changed after it was checked", "no app in the update archive", "no program in the update
// archive" (no bin/quintavel in it), or the system's text.
std::expected<void, std::string> install_update(const std::filesystem::path& image, std::string_view sha256,
                                                const InstallOptions& options);

}  // namespace quintavel::desktop
