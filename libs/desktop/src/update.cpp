/*
 * Finds, verifies, downloads and installs new releases of the app. check_for_update fetches a
 * signed manifest with curl, verifies it, caches its text in the state folder and tells whether
 * its version is newer; pending_update answers later from that cache and verifies it again.
 * download_update fetches a release's asset into a new temporary folder and compares its SHA-256,
 * then install_update hashes the file once more, unpacks it beside the bundle and swaps the two by
 * renaming. Time stamps in the state folder space the checks out through update_check_due. Failed
 * writes of state and stamps are ignored.
 */
#include "quintavel/desktop/update.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>

#include "quintavel/desktop/desktop.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/brand.hpp"
#include "quintavel/platform/folders.hpp"
#include "quintavel/platform/log.hpp"
#include "quintavel/update_config.hpp"
#include "quintavel/archive/archive.hpp"
#include "quintavel/archive/archive_entry_io.hpp"

namespace quintavel::desktop {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// 1 MiB, the bound for the fetched manifest and also for its cached copy when pending_update reads
// it.
constexpr std::uint64_t MANIFEST_MAX_BYTES = 1'048'576;
constexpr unsigned MANIFEST_SECONDS = 20;
// 300 MiB, the bound for the download and for the same file when install_update reads it back.
constexpr std::uint64_t DOWNLOAD_MAX_BYTES = 314'572'800;
constexpr unsigned DOWNLOAD_SECONDS = 1'800;
// In seconds: a day after a successful check, and below it an hour after any attempt.
constexpr std::uint64_t CHECK_EVERY = 86'400;
constexpr std::uint64_t RETRY_EVERY = 3'600;
// download_update names its folders with this prefix and clear_update_download finds them by it,
// so a change here leaves older folders behind.
constexpr std::string_view DOWNLOAD_PREFIX = "quintavel-update-";

// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A decimal u64 with an optional leading "+".
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    // from_chars takes no plus sign and, for an unsigned type, no minus. Just one plus is removed,
    // so "++1" still fails.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters such as "12a"; a value beyond 64 bits comes back
    // as an error code.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Parses JSON, refusing an object that names a key twice.
std::optional<Json> parse_strict_json(std::string_view text) {
    // A stack with one key set for each object still open. The same key may therefore appear in a
    // nested or neighbouring object, but not twice in one.
    std::vector<std::set<std::string>> open_objects;
    bool duplicate = false;
    Json::parser_callback_t check = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) open_objects.emplace_back();
        else if (event == Json::parse_event_t::object_end && !open_objects.empty()) open_objects.pop_back();
        else if (event == Json::parse_event_t::key && !open_objects.empty()) {
            if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
        }
        // The callback returns true even for a duplicate, because false would merely drop that
        // element; the flag refuses the whole text after the parse.
        return true;
    };
    try {
        Json value = Json::parse(text.begin(), text.end(), check);
        if (duplicate) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> string_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<Release> release_from_json(const Json& json, const std::string& default_page) {
    if (!json.is_object()) return std::nullopt;
    Release release;
    auto version = string_member(json, "version");
    if (!version) return std::nullopt;
    release.version = *version;
    // A missing page falls back to the default, but a page of another type refuses the whole
    // release.
    if (auto page = json.find("page"); page != json.end()) {
        if (!page->is_string()) return std::nullopt;
        release.page = page->get<std::string>();
    } else {
        release.page = default_page;
    }
    auto files = json.find("files");
    if (files == json.end() || !files->is_object()) return std::nullopt;
    // One malformed entry refuses the release, even if it belongs to another platform. What the
    // URL and hash look like is checked later, in checked_asset, and just for the platform asked
    // for.
    for (const auto& [platform, asset] : files->items()) {
        if (!asset.is_object()) return std::nullopt;
        auto url = string_member(asset, "url");
        auto sha = string_member(asset, "sha256");
        if (!url || !sha) return std::nullopt;
        release.files[platform] = UpdateAsset{*url, *sha};
    }
    return release;
}

std::optional<UpdateAsset> checked_asset(const std::map<std::string, UpdateAsset>& files, std::string_view key) {
    auto it = files.find(std::string(key));
    if (it == files.end()) return std::nullopt;
    const UpdateAsset& asset = it->second;
    // 64 hex digits are the 32 bytes of a SHA-256. Capital digits pass too, so later comparisons
    // lower the case first.
    if (!asset.url.starts_with("https://") || asset.sha256.size() != 64) return std::nullopt;
    for (char c : asset.sha256)
        if (!is_hex(c)) return std::nullopt;
    return asset;
}

// Splits a pre-release text into its head and its trailing number.
std::pair<std::string_view, std::uint64_t> split_pre(std::string_view pre) {
    // Walks back over the digits at the end: "rc.12" becomes the head "rc." and the number 12. A
    // text without such digits gets the number 0.
    std::size_t digits = pre.size();
    while (digits > 0 && pre[digits - 1] >= '0' && pre[digits - 1] <= '9') --digits;
    std::uint64_t number = 0;
    const std::string_view tail = pre.substr(digits);
    if (!tail.empty()) {
        auto [end, ec] = std::from_chars(tail.data(), tail.data() + tail.size(), number);
        if (ec != std::errc() || end != tail.data() + tail.size()) number = 0;
    }
    return {pre.substr(0, digits), number};
}

// -1, 0, 1 as A is older than, equal to or newer than B.
int compare_versions(const Version& a, const Version& b) {
    for (auto [x, y] : {std::pair{a.major, b.major}, std::pair{a.minor, b.minor}, std::pair{a.patch, b.patch}})
        if (x != y) return x < y ? -1 : 1;
    if (!a.pre && !b.pre) return 0;
    // A version without a pre-release part is newer than the same numbers with one: 1.2.0 comes
    // after 1.2.0-rc.1.
    if (!a.pre) return 1;
    if (!b.pre) return -1;
    auto [head_a, number_a] = split_pre(*a.pre);
    auto [head_b, number_b] = split_pre(*b.pre);
    // Heads are compared as text and numbers by value. "rc.10" is thus newer than "rc.9", which a
    // plain text comparison would turn round.
    if (int c = head_a.compare(head_b); c != 0) return c < 0 ? -1 : 1;
    if (number_a != number_b) return number_a < number_b ? -1 : 1;
    return 0;
}

std::optional<std::string> read_text_file(const fs::path& path, std::uint64_t max_bytes) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    platform::UniqueFd owned(fd);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // A file over the limit gives nullopt, not a shortened text. The test follows each block,
        // so memory use can pass the limit by up to one buffer.
        if (bytes.size() > max_bytes) return std::nullopt;
    }
}

// Every failure is dropped here: without a state folder or a successful write, callers carry on as
// if nothing had been saved.
void write_state(std::string_view name, std::string_view text) {
    auto path = state_file(name);
    if (!path) return;
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    (void)platform::write_file_atomically(*path, text, platform::named_temp_path(path->parent_path(), "state"));
}

bool ensure_sodium() {
    // sodium_init returns 1 when it has run already, which counts as ready; only a negative result
    // is a failure. The static makes one call do for all threads.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

UpdateKeys build_update_keys() {
    UpdateKeys keys;
    // std::copy does not check the room at its target, so the sizes must agree first.
    if (auto bytes = decode_hex(QUINTAVEL_UPDATE_PUBLIC_KEY); bytes && bytes->size() == keys.public_key.size())
        std::copy(bytes->begin(), bytes->end(), keys.public_key.begin());
    keys.context = QUINTAVEL_UPDATE_CONTEXT;
    keys.default_page = QUINTAVEL_UPDATE_DOWNLOAD_PAGE;
    return keys;
}

std::optional<std::vector<unsigned char>> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // from_chars would read "4g" as 4 and stop there, so both characters are checked
        // beforehand.
        if (!is_hex(text[i]) || !is_hex(text[i + 1])) return std::nullopt;
        unsigned value = 0;
        std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        bytes.push_back(static_cast<unsigned char>(value));
    }
    return bytes;
}

// The text is one line with the signature in hex, then the JSON. Each step that fails gives
// nullopt, so a caller cannot tell a bad signature from bad JSON.
std::optional<Release> verify_manifest(std::string_view text, const UpdateKeys& keys) {
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) return std::nullopt;
    auto signature = decode_hex(trim(text.substr(0, line_end)));
    if (!signature || signature->size() != crypto_sign_BYTES) return std::nullopt;
    // White space at the end is cut before the check, so the signature must have been made over
    // the JSON without a final line feed. White space in front of the JSON stays part of the
    // signed text.
    const std::string_view json_text = trim_end(text.substr(line_end + 1));
    if (!ensure_sodium() || keys.context.size() != 8) return std::nullopt;
    // The signed message is the context followed directly by the JSON. The context's fixed length
    // of 8 keeps the border between the two unambiguous.
    std::string message = keys.context;
    message.append(json_text);
    if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), keys.public_key.data()) != 0)
        return std::nullopt;
    // Parsing comes after the signature check, so unsigned text does not reach the JSON parser.
    auto json = parse_strict_json(json_text);
    if (!json) return std::nullopt;
    auto release = release_from_json(*json, keys.default_page);
    // A version that cannot be parsed is refused here, since is_newer_version would otherwise just
    // report it as not newer.
    if (!release || !parse_version(release->version)) return std::nullopt;
    return release;
}

std::optional<UpdateAsset> macos_asset(const std::map<std::string, UpdateAsset>& files) {
    return checked_asset(files, "macos");
}

std::optional<UpdateAsset> update_asset(const std::map<std::string, UpdateAsset>& files) {
    return checked_asset(files, UPDATE_ASSET_KEY);
}

// "v1.2.3-rc.1" gives major 1, minor 2, patch 3 and pre "rc.1". White space around the text and
// one leading "v" are dropped.
std::optional<Version> parse_version(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    Version version;
    // The first dash ends the numbers, so a pre-release text may hold dashes and dots itself. It
    // must not be empty: "1.2.3-" is refused.
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        if (dash + 1 == text.size()) return std::nullopt;
        version.pre = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
        auto number = parse_u64(text.substr(0, dot));
        if (!number) return std::nullopt;
        *fields[i] = *number;
        text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    }
    return version;
}

bool is_newer_version_than(std::string_view text, std::string_view current) {
    auto candidate = parse_version(text);
    auto running = parse_version(current);
    // If either text is not a version the answer is false, so no update is offered on unreadable
    // input.
    return candidate && running && compare_versions(*candidate, *running) > 0;
}

bool is_newer_version(std::string_view text) { return is_newer_version_than(text, platform::VERSION); }

// State files live in the logs folder; without one, callers get nullopt and skip their reading or
// writing.
std::optional<fs::path> state_file(std::string_view name) {
    auto logs = platform::logs_dir();
    if (!logs) return std::nullopt;
    return *logs / std::string(name);
}

void write_stamp(const fs::path& path, std::chrono::system_clock::time_point time) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    // Whole seconds since the epoch, with earlier times written as 0 because stamp_older_than
    // reads an unsigned number.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
    (void)platform::write_file_atomically(path, std::to_string(seconds < 0 ? 0 : seconds),
                                platform::named_temp_path(path.parent_path(), "stamp"));
}

// A stamp that is missing, malformed or longer than 64 bytes counts as old, so damage leads to a
// new check and not to none at all.
bool stamp_older_than(const fs::path& path, std::chrono::system_clock::time_point now, std::uint64_t seconds) {
    auto text = read_text_file(path, 64);
    if (!text) return true;
    auto stamp = parse_u64(trim(*text));
    if (!stamp) return true;
    const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (now_seconds < 0) return true;
    const auto current = static_cast<std::uint64_t>(now_seconds);
    // A stamp from the future, as after the clock was set back, counts as old. Without this the
    // unsigned subtraction below would wrap round.
    if (*stamp > current) return true;
    // The exact age is enough: with stamp 1000, now 87400 and 86400 seconds asked for, the answer
    // is true.
    return current - *stamp >= seconds;
}

bool update_check_due() {
    auto at = state_file(".update.at");
    auto tried = state_file(".update.tried");
    // Without a state folder attempts could not be recorded, so no check is ever due.
    if (!at || !tried) return false;
    const auto now = std::chrono::system_clock::now();
    // ".update.at" is stamped after a verified manifest and ".update.tried" before every attempt.
    // After a failure the first one stays old, so the next try is due an hour later and not a day
    // later.
    return stamp_older_than(*at, now, CHECK_EVERY) && stamp_older_than(*tried, now, RETRY_EVERY);
}

std::optional<std::string> curl_fetch(std::string_view url, std::uint64_t max_bytes, unsigned seconds) {
    if (!url.starts_with("https://")) return std::nullopt;
    auto curl = find_program("curl");
    if (!curl) return std::nullopt;
    // -f turns an HTTP error into a failing exit status, so an error page is not taken for the
    // content. The two protocol options hold the request and its redirects to HTTPS.
    platform::Command command{*curl,
                    {"-fsSL", "--proto", "=https", "--proto-redir", "=https", "-m", std::to_string(seconds),
                     "--max-filesize", std::to_string(max_bytes), std::string(url)},
                    platform::Stdio::Null,
                    platform::Stdio::Piped,
                    platform::Stdio::Null};
    auto child = platform::spawn(command);
    if (!child) return std::nullopt;
    platform::UniqueFd out = child->take_stdout();
    std::string bytes;
    char buffer[65536];
    bool too_big = false;
    for (;;) {
        ssize_t n = ::read(out.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // Counted here as well, since a server need not announce the size beforehand.
        if (bytes.size() > max_bytes) {
            // The child is killed because it could otherwise block on a full pipe while wait()
            // below waits for it.
            too_big = true;
            (void)child->kill();
            break;
        }
    }
    // The end of the output alone does not show a complete transfer. The exit status does, and a
    // partial body is dropped.
    auto status = child->wait();
    if (too_big || !status || !status->success()) return std::nullopt;
    return bytes;
}

UpdateCheck check_for_update(std::string_view manifest_url, const UpdateKeys& keys) {
    const auto now = std::chrono::system_clock::now();
    // Stamped before the fetch, so an attempt that fails or is cut short also counts towards the
    // hourly limit.
    if (auto tried = state_file(".update.tried")) write_stamp(*tried, now);
    auto bytes = curl_fetch(manifest_url, MANIFEST_MAX_BYTES, MANIFEST_SECONDS);
    if (!bytes || !platform::is_valid_utf8(*bytes)) return UpdateCheckFailed{};
    auto release = verify_manifest(*bytes, keys);
    if (!release) return UpdateCheckFailed{};
    // The whole text is kept, signature line included, because pending_update verifies it again.
    // This happens for a release that is not newer too; a failed check leaves the former copy
    // alone.
    write_state(".update", *bytes);
    if (auto at = state_file(".update.at")) write_stamp(*at, now);
    if (is_newer_version(release->version)) return *release;
    return NoNewerRelease{};
}

UpdateCheck check_for_update() { return check_for_update(QUINTAVEL_UPDATE_MANIFEST_URL); }

std::optional<Release> pending_update(const UpdateKeys& keys) {
    auto path = state_file(".update");
    if (!path) return std::nullopt;
    auto text = read_text_file(*path, MANIFEST_MAX_BYTES);
    if (!text || !platform::is_valid_utf8(*text)) return std::nullopt;
    auto release = verify_manifest(*text, keys);
    // Once the running version has caught up with the cached one this gives nullopt, so the cached
    // file need not be removed after an install.
    if (!release || !is_newer_version(release->version)) return std::nullopt;
    return release;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    (void)ensure_sodium();
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        // High half first, in lower case: the byte 0xAF becomes "af".
        text.push_back(HEX[b >> 4]);
        text.push_back(HEX[b & 15]);
    }
    return text;
}

std::string update_file_name(std::string_view url) {
    const std::size_t slash = url.rfind('/');
    // Takes what follows the last slash and keeps letters, digits, "-", "." and "_".
    // "a/App-1.2.tar.gz?x=1" becomes "App-1.2.tar.gzx1", and a name left without any dot gets the
    // fixed name below.
    const std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
    std::string name;
    for (char c : last) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (keep) name.push_back(c);
    }
    // A name made of dots alone would be "." or "..": treat it as having no name.
    if (name.find('.') == std::string::npos || name.find_first_not_of('.') == std::string::npos)
        return "QuintavelUpdate";
    return name;
}

void clear_update_download() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    for (const auto& entry : fs::directory_iterator(temp, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(DOWNLOAD_PREFIX)) continue;
        struct stat st;
        // Only real folders of this user; never through a link.
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // A folder that cannot be removed is skipped and the loop goes on with the next.
        std::error_code remove_ec;
        fs::remove_all(entry.path(), remove_ec);
    }
}

std::expected<DownloadedUpdate, DownloadFailure> download_update(const Release& release) {
    auto asset = update_asset(release.files);
    if (!asset) return std::unexpected(DownloadFailure{});
    auto bytes = curl_fetch(asset->url, DOWNLOAD_MAX_BYTES, DOWNLOAD_SECONDS);
    if (!bytes) return std::unexpected(DownloadFailure{});
    const std::string sha = sha256_hex(*bytes);
    // sha256_hex writes lower case, while the manifest may use capitals.
    const std::string wanted = platform::ascii_lowercase(asset->sha256);
    // The true flag marks a hash mismatch; the other failures return a plain DownloadFailure.
    if (sha != wanted) return std::unexpected(DownloadFailure{true});

    // Older downloads go only after the new bytes have passed, so a failed fetch keeps them. It
    // must also stay before mkdtemp, or it would delete the folder made below.
    clear_update_download();
    std::error_code ec;
    // mkdtemp writes the chosen name over the six X characters, so the string itself holds the
    // folder's path afterwards.
    std::string folder_template = (fs::temp_directory_path(ec) / (std::string(DOWNLOAD_PREFIX) + "XXXXXX")).string();
    if (ec || ::mkdtemp(folder_template.data()) == nullptr) return std::unexpected(DownloadFailure{});
    const fs::path folder = folder_template;
    const std::string name = update_file_name(asset->url);
    fs::path part = folder / name;
    // The bytes are written under this name first. "App.tar.gz" becomes "App.tar.part", and the
    // final name appears once the content is complete.
    part.replace_extension("part");
    const fs::path file = folder / name;
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        platform::UniqueFd owned(fd);
        std::string_view rest = *bytes;
        while (ok && !rest.empty()) {
            ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) ok = false;
            else rest.remove_prefix(static_cast<std::size_t>(n));
        }
        // Flushed before the rename, so that the final name does not come to stand for content
        // that has not reached the disk.
        ok = ok && ::fsync(fd) == 0;
    }
    // RENAME_NOREPLACE makes the rename fail if the final name already exists.
    ok = ok && ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0;
    if (!ok) {
        fs::remove_all(folder, ec);
        return std::unexpected(DownloadFailure{});
    }
    return DownloadedUpdate{folder, file, sha};
}

std::optional<fs::path> app_bundle_path_for(const fs::path& executable) {
    // macOS may run an app from a temporary read-only location under this path. The bundle found
    // there is not the installed one, so it cannot be updated in place.
    if (executable.native().find("/AppTranslocation/") != std::string::npos) return std::nullopt;
    // Goes up two levels: "/x/Q.app/bin/quintavel" gives "/x/Q.app".
    const fs::path bundle = executable.parent_path().parent_path();
    if (bundle.extension() != ".app") return std::nullopt;
    return bundle;
}

std::optional<fs::path> app_bundle_path() {
    auto exe = platform::current_exe_path();
    if (!exe) return std::nullopt;
    return app_bundle_path_for(*exe);
}

bool app_folder_writable(const fs::path& bundle) {
    const fs::path folder = bundle.parent_path();
    if (folder.empty()) return false;
    // The folder around the bundle is tested, since install_update creates and renames its folders
    // there. Making a real file also notices a read-only disk, which permission bits would not
    // show.
    const fs::path test = folder / ".quintavel-write-test";
    int fd = ::open(test.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(test.c_str());
    return true;
}

bool app_folder_writable() {
    auto bundle = app_bundle_path();
    return bundle && app_folder_writable(*bundle);
}

void note_installing(std::string_view version) {
    platform::log_line("update: installing " + std::string(version) + " over " + std::string(platform::VERSION));
    write_state(".update.installing", version);
}

namespace {

// Disk errors take the system's own text. The library's message is used for the rest and may be
// null, hence the fallback.
std::string archive_error(::archive* a) {
    if (const int err = archive_errno(a); archive::archive_io::is_disk_error(err))
        return std::error_code(err, std::system_category()).message();
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "the update archive is damaged";
}

// Unpacks the first top-level NAME.app folder of the archive in BYTES into TARGET (which must not
// exist): regular files and folders only, permissions without set-id bits, no name outside it.
std::expected<void, std::string> unpack_app(std::string_view bytes, const fs::path& target) {
    const archive::archive_io::Utf8Names utf8_names;
    // Both handles are freed by these destructors on every return below, early errors included.
    struct Reader {
        ::archive* a = archive_read_new();
        ~Reader() { archive_read_free(a); }
    } reader;
    struct Writer {
        ::archive* a = archive_write_disk_new();
        ~Writer() { archive_write_free(a); }
    } writer;
    archive_read_support_filter_all(reader.a);
    archive_read_support_format_tar(reader.a);
    archive_read_support_format_zip(reader.a);
    // ARCHIVE_EXTRACT_PERM applies the entry's permissions without the umask. The other flags
    // refuse "..", writing through symbolic links and replacing files.
    archive_write_disk_set_options(writer.a, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                 ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_memory(reader.a, bytes.data(), bytes.size()) != ARCHIVE_OK) return std::unexpected(archive_error(reader.a));
    std::optional<std::string> app;
    std::error_code ec;
    // create_directory returns false without an error when the folder is already there, which is
    // refused as well.
    if (!fs::create_directory(target, ec) || ec) return std::unexpected(ec ? ec.message() : "the new folder exists");
    ::chmod(target.c_str(), 0755);
    // The same room is left free on the app's disk as when any archive is unpacked.
    archive::UnpackSpaceGuard guard(target);
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.a, &entry);
        if (status == ARCHIVE_EOF) break;
        // Warnings are let through; results below ARCHIVE_WARN end the unpacking.
        if (status < ARCHIVE_WARN) return std::unexpected(archive_error(reader.a));
        auto read = archive::archive_io::entry_name(entry);
        if (!read) return std::unexpected("the update archive is damaged");
        std::string name = std::move(*read);
        while (name.starts_with("./")) name.erase(0, 2);
        const std::size_t slash = name.find('/');
        const std::string top = name.substr(0, slash);
        if (!app) {
            // Entries ahead of the first ".app" folder are passed over. From then on that name is
            // fixed, and a second app in the archive is ignored.
            if (fs::path(top).extension() != ".app" || top.empty()) continue;
            app = top;
        }
        if (top != *app) continue;
        // For "./Quintavel.app/bin/quintavel" the top is "Quintavel.app" and inner is
        // "bin/quintavel", so the file lands in "bin" under the target and the archive's own app
        // name is dropped.
        const std::string inner = slash == std::string::npos ? "" : name.substr(slash + 1);
        const auto type = archive_entry_filetype(entry);
        if (inner.empty() || (type != AE_IFREG && type != AE_IFDIR) || archive::archive_io::is_link(entry))
            continue;  // the folder itself, links, devices and pipes are never made
        // The name is joined to our own absolute folder: no part of it may leave that folder.
        for (const auto& part : fs::path(inner))
            if (part == ".." || part.native().starts_with('/')) return std::unexpected("the update archive is damaged");
        const fs::path out = target / inner;
        archive_entry_set_pathname(entry, out.c_str());
        // Strips the set-id and sticky bits: 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (auto room = guard.charge_entry(); !room) return std::unexpected(platform::core_error_text(room.error()));
        if (archive::archive_io::write_failed(archive_write_header(writer.a, entry), writer.a))
            return std::unexpected(archive_error(writer.a));
        if (type == AE_IFREG) {
            const void* block;
            size_t size;
            la_int64_t offset;
            for (;;) {
                int r = archive_read_data_block(reader.a, &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r < ARCHIVE_WARN) return std::unexpected(archive_error(reader.a));
                // Each block is charged before it is written, so lack of room is reported ahead of
                // the write and does not depend on the size the entry declares.
                if (auto room = guard.charge(size); !room) return std::unexpected(platform::core_error_text(room.error()));
                // A failed or short write comes back as a warning: only a clean result counts.
                if (archive_write_data_block(writer.a, block, size, offset) != ARCHIVE_OK)
                    return std::unexpected(archive_error(writer.a));
            }
        }
        // Finishing an entry can bring up errors of its own, such as permissions that could not be
        // set.
        if (archive::archive_io::write_failed(archive_write_finish_entry(writer.a), writer.a))
            return std::unexpected(archive_error(writer.a));
    }
    // Closing applies the folder attributes that the library had put off, so its result counts as
    // well.
    if (archive::archive_io::write_failed(archive_write_close(writer.a), writer.a)) return std::unexpected(archive_error(writer.a));
    if (!app) return std::unexpected("no app in the update archive");
    // An install without its program would leave nothing to start.
    struct stat program{};
    // lstat does not follow links, so just a regular file at this place passes.
    if (::lstat((target / "bin" / "quintavel").c_str(), &program) != 0 || !S_ISREG(program.st_mode))
        return std::unexpected("no program in the update archive");
    return {};
}

void start_relaunch(const fs::path& bundle) {
    // The shell ends this process (its own recorded id, nothing found by name) and starts the new
    // version's daemon; both values are the script's arguments, never part of its text.
    platform::Command command{"/bin/sh",
                    {"-c", "sleep 1; kill \"$1\" 2>/dev/null; sleep 1; exec \"$0\" daemon",
                     (bundle / "bin" / "quintavel").string(), std::to_string(::getpid())},
                    platform::Stdio::Null, platform::Stdio::Null, platform::Stdio::Null};
    command.search_path = false;
    command.dies_with_parent = false;  // it outlives this process by design
    // If the shell cannot be started nothing is reported: the new bundle is already in place and
    // this process keeps running.
    if (auto child = platform::spawn(command)) child->disown();
}

}  // namespace

// Replaces the bundle with the one in the image file. The running bundle stays untouched until the
// new one is fully unpacked; then two renames swap them, and if the second fails the old one is
// moved back.
std::expected<void, std::string> install_update(const fs::path& image, std::string_view sha256,
                                                const InstallOptions& options) {
    const fs::path& bundle = options.bundle;
    if (bundle.empty() || bundle.extension() != ".app") return std::unexpected("not run from an app");
    const fs::path folder = bundle.parent_path();
    if (folder.empty()) return std::unexpected("no folder");
    // The very bytes that are unpacked are the ones checked, so a file swapped after the download
    // was checked is refused.
    auto bytes = read_text_file(image, DOWNLOAD_MAX_BYTES);
    const std::string wanted = platform::ascii_lowercase(sha256);
    // A file that is missing, is a link or exceeds the limit ends in the same message as a changed
    // one.
    if (!bytes || sha256_hex(*bytes) != wanted) return std::unexpected("the update changed after it was checked");

    // Both working folders lie beside the bundle, so the swap is plain renames within one folder
    // and copies no data.
    const fs::path fresh = folder / ".Quintavel.app.new";
    const fs::path old = folder / ".Quintavel.app.old";
    std::error_code ec;
    // unpack_app refuses a target that exists, so remains of an interrupted install must go first.
    fs::remove_all(fresh, ec);
    fs::remove_all(old, ec);
    std::expected<void, std::string> result = unpack_app(*bytes, fresh);
    if (result) {
        // The bundle is moved aside first because rename cannot replace a folder that has content.
        if (::rename(bundle.c_str(), old.c_str()) != 0) {
            result = std::unexpected(std::error_code(errno, std::system_category()).message());
        } else if (::rename(fresh.c_str(), bundle.c_str()) != 0) {
            // The message is taken from errno before the old bundle is moved back, since that call
            // may change it.
            result = std::unexpected(std::error_code(errno, std::system_category()).message());
            (void)::rename(old.c_str(), bundle.c_str());
        } else {
            fs::remove_all(old, ec);
        }
    }
    // After a successful swap nothing has this name any more; after a failure it clears the new
    // copy.
    fs::remove_all(fresh, ec);
    if (!result) return result;
    // The download is deleted after success only, so a failed install can be repeated with the
    // same file.
    fs::remove(image, ec);
    if (options.relaunch) start_relaunch(bundle);
    return {};
}

}  // namespace quintavel::desktop
