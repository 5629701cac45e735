// The update manifest, version order, pacing, download and install (with a fake curl on PATH and
// archives made here).
#include "quintavel/desktop/update.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>

#include "quintavel/testing.hpp"
#include "quintavel/archive/archive.hpp"
#include "quintavel/small_disk.hpp"

namespace fs = std::filesystem;
using namespace quintavel::desktop;
using quintavel::testing::read_file;
using quintavel::testing::ScopedEnv;
using quintavel::testing::TempDir;
using quintavel::testing::write_file;

namespace {

// A throwaway key pair, made for the test run.
struct Signer {
    unsigned char secret[crypto_sign_SECRETKEYBYTES];
    UpdateKeys keys;
    // `sodium_init` returns 1 when the library is already set up, so only a negative result is a
    // failure; each later `Signer` in the same process depends on that. It has to run before the
    // key pair is made.
    Signer() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        crypto_sign_keypair(keys.public_key.data(), secret);
        // Must equal the default context of `sign_hex`, or every manifest signed here would be
        // refused.
        keys.context = "TESTCTX1";
        // `JSON` below names no page, so the page expected in the verified release comes from this
        // value.
        keys.default_page = "https://example.test/download";
    }
    // Signs the context and the JSON joined without a separator and gives the 64-byte signature as
    // 128 lower-case hex digits. Passing another context makes a signature that is genuine but
    // belongs to a different message.
    std::string sign_hex(std::string_view json, std::string_view context = "TESTCTX1") const {
        std::string message(context);
        message.append(json);
        unsigned char signature[crypto_sign_BYTES];
        // The length pointer may be null because a detached signature has a fixed size,
        // `crypto_sign_BYTES`.
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret);
        static constexpr char HEX[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char b : signature) {
            // High half first: the byte 0x3f gives HEX[3] and HEX[15], so "3f".
            hex.push_back(HEX[b >> 4]);
            hex.push_back(HEX[b & 15]);
        }
        return hex;
    }
    // The manifest's form is the signature's hex, one line feed, then the JSON byte for byte as it
    // was signed.
    std::string manifest(std::string_view json) const { return sign_hex(json) + "\n" + std::string(json); }
};

// The right length for a SHA-256 in hex but the sum of no served file, which is enough where
// nothing is downloaded. It has to stand before `JSON`, since constants of one file are
// initialised in the order they are written.
const std::string SHA = std::string(64, 'a');
const std::string JSON = R"({"version":"1.2.0","files":{"linux-x86_64":{"url":"https://example.test/q.tar.gz","sha256":")" +
                         SHA + R"("},"macos":{"url":"https://example.test/q.dmg","sha256":")" + SHA + R"("}}})";

}  // namespace

TEST(UpdateVersions, OrderAgainstTheRunningVersion) {
    // Blanks around the version, a leading "v" and a leading "+" are accepted. The pre-release
    // 2.0.0-beta still counts as newer, because its three numbers are compared first.
    for (const char* newer : {"1.0.2", "v1.1.0", "2.0.0-beta", " 1.0.10 ", "+1.0.2"})
        EXPECT_TRUE(is_newer_version_than(newer, "1.0.1")) << newer;
    // Two reasons for a no are mixed here. "1.0.1", "1.0.0" and "1.0.1-rc1" parse but are equal or
    // older, a pre-release ranking below its final version. The others do not parse: too few or
    // too many parts, an upper-case V, a dash with nothing after it, an empty part, or a number
    // too large for 64 bits.
    for (const char* not_newer : {"1.0.1", "1.0.0", "1.0.1-rc1", "1.0", "1.0.1.0", "V1.1.0", "1.1.0-", "", "1..2",
                                  "1.0.99999999999999999999", "x.y.z"})
        EXPECT_FALSE(is_newer_version_than(not_newer, "1.0.1")) << not_newer;
    // As plain text "rc10" would sort before "rc2", so the digits at the end have to be compared
    // as numbers, 10 against 2.
    EXPECT_TRUE(is_newer_version_than("1.0.1-rc10", "1.0.1-rc2"));
    EXPECT_TRUE(is_newer_version_than("1.0.1-rc", "1.0.1-beta"));
    // Neither is newer than the other: a tag without a number ranks the same as one with the
    // number 0.
    EXPECT_FALSE(is_newer_version_than("1.0.1-beta0", "1.0.1-beta"));
    EXPECT_FALSE(is_newer_version_than("1.0.1-beta", "1.0.1-beta0"));
    EXPECT_TRUE(is_newer_version("99.0.0"));
    // The "v" is dropped and the tag is kept without its dash.
    EXPECT_EQ(parse_version("v2.3.4-rc1"), (Version{2, 3, 4, "rc1"}));
}

TEST(UpdateManifest, SignatureJsonAndAssets) {
    Signer signer;
    auto release = verify_manifest(signer.manifest(JSON), signer.keys);
    // This has to be an ASSERT, which leaves the test, because the lines below dereference
    // `release`.
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, "1.2.0");
    EXPECT_EQ(release->page, "https://example.test/download");
    ASSERT_TRUE(update_asset(release->files).has_value());
    ASSERT_TRUE(macos_asset(release->files).has_value());

    // Blanks after the JSON change nothing; before it they are part of what was signed.
    EXPECT_TRUE(verify_manifest(signer.manifest(JSON) + " \n\n", signer.keys).has_value());
    // The signed bytes begin at the brace; here the verified text would begin with a space, so the
    // signature no longer fits.
    EXPECT_FALSE(verify_manifest(signer.sign_hex(JSON) + "\n " + JSON, signer.keys).has_value());
    // Upper-case hex is accepted.
    std::string upper = signer.sign_hex(JSON);
    // The cast to unsigned char is needed because `toupper` is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(verify_manifest(upper + "\n" + JSON, signer.keys).has_value());

    // Turns 1.2.0 into 3.2.0. The JSON stays well formed and the version valid, so the signature
    // is the only ground for refusing it.
    std::string changed = JSON;
    changed[changed.find("1.2.0")] = '3';
    // The first five fail on the signature or its form. The other five are signed correctly, so
    // they show that a good signature alone is not enough and the content is checked as well. In
    // the 130-digit case the first 128 are a valid signature, so surplus digits must not be
    // ignored.
    const std::vector<std::string> refused{
        signer.sign_hex(JSON) + "\n" + changed,                      // one byte changed after signing
        signer.sign_hex(JSON).substr(0, 126) + "\n" + JSON,         // 126 digits
        signer.sign_hex(JSON) + "ab\n" + JSON,                      // 130 digits
        signer.sign_hex(JSON),                                      // no line feed
        signer.sign_hex(JSON, "OTHERCTX") + "\n" + JSON,            // another context tag
        signer.manifest(R"({"version":"1.2.0","version":"9.0.0","files":{}})"),  // duplicate key
        signer.manifest(R"({"version":"1.2","files":{}})"),         // version that does not parse
        signer.manifest(R"({"version":"1.2.0"})"),                  // no files
        signer.manifest(R"({"version":"1.2.0","files":{"macos":{"url":"https://x"}}})"),  // asset without sha256
        signer.manifest("not json"),
    };
    for (const auto& text : refused) EXPECT_FALSE(verify_manifest(text, signer.keys).has_value()) << text;
    // An extra key is ignored; the build's own key does not verify a test signature.
    EXPECT_TRUE(verify_manifest(signer.manifest(R"({"version":"1.2.0","notes":"x","files":{}})"), signer.keys));
    EXPECT_FALSE(verify_manifest(signer.manifest(JSON)).has_value());

    // Each entry has one fault: the macos address is not HTTPS though its checksum is well formed,
    // and the Linux checksum has 63 digits though its address is fine. An asset that fails either
    // check is treated as absent.
    std::map<std::string, UpdateAsset> files{{"macos", {"http://example.test/q.dmg", SHA}},
                                             {"linux-x86_64", {"https://example.test/q.tar.gz", SHA.substr(1)}}};
    EXPECT_FALSE(macos_asset(files).has_value());
    EXPECT_FALSE(update_asset(files).has_value());
}

TEST(UpdatePacing, StampsDecideWhenACheckIsDue) {
    TempDir home;
    // Declared after `home`, so HOME is put back before the folder is removed. The first check
    // below relies on this folder being empty: with no stamps at all, a check is due.
    ScopedEnv set_home("HOME", home.path().string());
    // `update_check_due` takes no time and so goes by its own clock, a little later than this one.
    // The stamps below therefore keep at least a minute away from the one-hour limit, and a slow
    // run does not change the answer.
    const auto now = std::chrono::system_clock::now();
    using std::chrono::hours;
    using std::chrono::minutes;
    EXPECT_TRUE(update_check_due());
    // Two days since the last good check would make one due, but an attempt 59 minutes ago holds
    // it back; at 61 minutes it no longer does.
    write_stamp(*state_file(".update.at"), now - hours(48));
    write_stamp(*state_file(".update.tried"), now - minutes(59));
    EXPECT_FALSE(update_check_due());
    write_stamp(*state_file(".update.tried"), now - minutes(61));
    EXPECT_TRUE(update_check_due());
    // The attempt is still 61 minutes old, so it is this stamp that blocks. Both stamps must be
    // old enough before a check is due.
    write_stamp(*state_file(".update.at"), now - hours(23));
    EXPECT_FALSE(update_check_due());
    // Text that is not a number, or a time in the future, does not block.
    write_file(*state_file(".update.at"), "soon");
    EXPECT_TRUE(stamp_older_than(*state_file(".update.at"), now, 60));
    write_stamp(*state_file(".update.at"), now + hours(1));
    EXPECT_TRUE(stamp_older_than(*state_file(".update.at"), now, 60));
    // Read as 12 despite the blanks and the plus sign. At second 20 its age is 8 seconds, under
    // 60, so it is not older. Unreadable text would have answered true, as "soon" did, so the
    // false shows that the number was read.
    write_file(*state_file(".update.at"), " +12 \n");
    EXPECT_FALSE(stamp_older_than(*state_file(".update.at"), std::chrono::system_clock::time_point(std::chrono::seconds(20)), 60));
}

namespace {

// A fake `curl` that writes the file named by the last part of the address from a folder, and
// records its arguments.
class FakeCurl {
public:
    // The fake's folder comes first in PATH so that it wins over a real curl; the system folders
    // stay because the script itself needs `basename` and `cat`.
    FakeCurl() : path_("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin") {
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "served");
        quintavel::testing::stand_in(dir_ / "bin" / "curl",
                                     "printf '%s\\n' \"$@\" > '" + (dir_ / "curl.args").string() +
                                         "'\nfor last; do :; done\nf='" + (dir_ / "served").string() +
                                         "/'$(basename \"$last\")\n[ -f \"$f\" ] || exit 22\ncat \"$f\"\n");
    }
    void serve(const std::string& name, const std::string& bytes) { write_file(dir_ / "served" / name, bytes); }
    // The arguments of the latest call only, since the script overwrites the file each time.
    std::string args() const { return read_file(dir_ / "curl.args"); }

private:
    // Must stay before `path_`, whose initialiser uses it.
    TempDir dir_;
    ScopedEnv path_;
};

}  // namespace

TEST(UpdateCheck, FetchVerifyKeepAndStamp) {
    TempDir home;
    ScopedEnv set_home("HOME", home.path().string());
    Signer signer;
    FakeCurl curl;
    curl.serve("latest.json", signer.manifest(JSON));
    auto found = check_for_update("https://example.test/latest.json", signer.keys);
    ASSERT_TRUE(std::holds_alternative<Release>(found));
    // Pins the whole command line: HTTPS only, also after a redirect, at most 20 seconds and 1 MiB
    // (1048576 bytes). The address has to come last, as the fake curl takes its file name from
    // there.
    EXPECT_EQ(curl.args(), "-fsSL\n--proto\n=https\n--proto-redir\n=https\n-m\n20\n--max-filesize\n1048576\n"
                           "https://example.test/latest.json\n");
    // The signed text is kept as it came, signature included, so `pending_update` can verify it
    // again with the keys.
    EXPECT_EQ(read_file(*state_file(".update")), signer.manifest(JSON));
    ASSERT_TRUE(pending_update(signer.keys).has_value());

    // A bad signature: only the ".update.tried" stamp changes.
    const std::string kept_at = read_file(*state_file(".update.at"));
    // Removed so that finding it afterwards proves the failed check wrote it, not the successful
    // one before.
    fs::remove(*state_file(".update.tried"));
    std::string bad = signer.manifest(JSON);
    // 7.2.0 would count as newer, so only the broken signature can make this check fail.
    bad[bad.find("1.2.0")] = '7';
    curl.serve("latest.json", bad);
    EXPECT_TRUE(std::holds_alternative<UpdateCheckFailed>(check_for_update("https://example.test/latest.json", signer.keys)));
    EXPECT_TRUE(fs::exists(*state_file(".update.tried")));
    EXPECT_EQ(read_file(*state_file(".update.at")), kept_at);
    EXPECT_EQ(read_file(*state_file(".update")), signer.manifest(JSON));

    // An older release is no update; a plain-HTTP address is never fetched.
    curl.serve("latest.json", signer.manifest(R"({"version":"1.0.0","files":{}})"));
    // Together with the 1.2.0 found above, this needs the running version to be at least 1.0.0 and
    // below 1.2.0.
    EXPECT_TRUE(std::holds_alternative<NoNewerRelease>(check_for_update("https://example.test/latest.json", signer.keys)));
    EXPECT_FALSE(curl_fetch("http://example.test/latest.json", 100, 5).has_value());
}

TEST(UpdateDownload, FileNamesFromTheAddress) {
    // The query is not cut off before the last slash is looked for, so the name here would be "b",
    // and the fixed name is used instead. In the next case "?" and "=" are dropped and the rest of
    // the query stays on the name.
    EXPECT_EQ(update_file_name("https://x.test/get/Quintavel-1.2.0.tar.gz?sig=a/b"), "QuintavelUpdate");
    EXPECT_EQ(update_file_name("https://x.test/get/Quintavel-1.2.0.tar.gz?v=2"), "Quintavel-1.2.0.tar.gzv2");
    EXPECT_EQ(update_file_name("https://x.test/download"), "QuintavelUpdate");
    // Used as it is, this name would lead out of the download folder.
    EXPECT_EQ(update_file_name("https://x.test/.."), "QuintavelUpdate");
}

namespace {

// A release archive: FOLDER/NAME.app/PROGRAM (bin/quintavel) holding TEXT, packed with tar.
std::string make_release_archive(const TempDir& scratch, const std::string& text, const std::string& app = "Quintavel.app",
                                 const std::string& program = "bin/quintavel") {
    const fs::path src = scratch / "src";
    // Without this, the tree of an earlier call would be packed too, and the archive meant to hold
    // no app would still contain one.
    fs::remove_all(src);
    fs::create_directories((src / app / program).parent_path());
    // The mode 04755 set next puts a setuid bit into the archive; the install test expects it to
    // be gone from the installed program.
    write_file(src / app / program, text);
    ::chmod((src / app / program).c_str(), 04755);
    const fs::path out = scratch / "release.tar.gz";
    // With -C and "." the entries are relative, such as ./Quintavel.app/bin/quintavel. Each call
    // overwrites the same release.tar.gz, which is why the bytes are returned rather than the
    // path.
    const std::string command = "tar -czf '" + out.string() + "' -C '" + src.string() + "' .";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("tar failed");
    return read_file(out);
}

}  // namespace

TEST(UpdateInstall, DownloadCheckedThenSwappedIn) {
    TempDir scratch;
    Signer signer;
    FakeCurl curl;
    const std::string archive = make_release_archive(scratch, "new version");
    curl.serve("q.tar.gz", archive);
    Release release{"1.2.0", "", {{"linux-x86_64", {"https://example.test/q.tar.gz", sha256_hex(archive)}}}};

    // The checksum compares without regard to letter case; a different one is a mismatch.
    std::string upper = sha256_hex(archive);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    release.files["linux-x86_64"].sha256 = upper;
    auto downloaded = download_update(release);
    ASSERT_TRUE(downloaded.has_value());
    // Only the owner may enter the download folder. The mask leaves out the special bits, so just
    // the nine permission bits are compared.
    EXPECT_EQ(fs::status(downloaded->folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(downloaded->file.filename(), "q.tar.gz");
    Release wrong = release;
    // Well-formed digits, so the refusal comes from comparing the downloaded bytes, and
    // `checksum_mismatch` tells it apart from a failed download.
    wrong.files["linux-x86_64"].sha256 = std::string(64, '0');
    auto mismatch = download_update(wrong);
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_TRUE(mismatch.error().checksum_mismatch);
    // Each download clears the ones before it.
    const fs::path first_folder = downloaded->folder;
    downloaded = download_update(release);
    ASSERT_TRUE(downloaded.has_value());
    EXPECT_FALSE(fs::exists(first_folder));

    const fs::path apps = scratch / "apps";
    const fs::path bundle = apps / "Quintavel.app";
    fs::create_directories(bundle / "bin");
    write_file(bundle / "bin" / "quintavel", "old version");
    EXPECT_EQ(app_bundle_path_for(bundle / "bin" / "quintavel"), bundle);
    EXPECT_EQ(app_bundle_path_for("/usr/bin/quintavel"), std::nullopt);
    // macOS may run a quarantined app from a temporary read-only copy under AppTranslocation.
    // Replacing that copy would not update the app the user has, so it gives no bundle even though
    // the path contains one.
    EXPECT_EQ(app_bundle_path_for("/private/var/AppTranslocation/X/Quintavel.app/bin/quintavel"), std::nullopt);
    EXPECT_TRUE(app_folder_writable(bundle));

    // The target is not an app folder. The refusal has to leave the download alone, since the
    // install below uses the same file.
    auto refused = install_update(downloaded->file, downloaded->sha256, {apps / "usr", false});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "not run from an app");

    ASSERT_TRUE(install_update(downloaded->file, downloaded->sha256, {bundle, false}).has_value());
    EXPECT_EQ(read_file(bundle / "bin" / "quintavel"), "new version");
    EXPECT_EQ(fs::status(bundle / "bin" / "quintavel").permissions() & fs::perms::set_uid, fs::perms::none);
    // Nothing but the bundle may remain beside it, neither an unpacked copy nor the old version
    // set aside.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(apps), {}), std::vector<fs::path>{bundle});
    // A successful install uses up the downloaded file, but its folder stays until
    // `clear_update_download`.
    EXPECT_FALSE(fs::exists(downloaded->file));
    clear_update_download();
    EXPECT_FALSE(fs::exists(downloaded->folder));
}

TEST(UpdateInstall, SwappedFileNoAppAndReadOnlyFolderLeaveTheOldInstall) {
    TempDir scratch;
    const fs::path apps = scratch / "apps";
    const fs::path bundle = apps / "Quintavel.app";
    fs::create_directories(bundle / "bin");
    write_file(bundle / "bin" / "quintavel", "old version");
    const fs::path image = scratch / "q.tar.gz";

    // Swapped after the check.
    const std::string good = make_release_archive(scratch, "new version");
    // `good` still holds the first archive's bytes although this call overwrote release.tar.gz.
    // The file and the given checksum now disagree, so `install_update` must hash the file itself
    // rather than rely on the earlier check.
    write_file(image, make_release_archive(scratch, "someone else's"));
    auto swapped = install_update(image, sha256_hex(good), {bundle, false});
    ASSERT_FALSE(swapped.has_value());
    EXPECT_EQ(swapped.error(), "the update changed after it was checked");

    // No app folder in the archive.
    const std::string no_app = make_release_archive(scratch, "x", "Other");
    // The checksum given below matches this archive, so the install gets past that check and fails
    // on what the archive contains.
    write_file(image, no_app);
    auto missing = install_update(image, sha256_hex(no_app), {bundle, false});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "no app in the update archive");
    EXPECT_TRUE(fs::exists(image));

    // An app folder without its program.
    const std::string no_program = make_release_archive(scratch, "x", "Quintavel.app", "lib/quintavel");
    write_file(image, no_program);
    auto empty = install_update(image, sha256_hex(no_program), {bundle, false});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error(), "no program in the update archive");
    EXPECT_TRUE(fs::exists(image));

    // A folder nobody may write to (made immutable, which holds for root too).
    write_file(image, good);
    // Where `chattr` fails, for want of rights or file system support, this block is skipped and
    // the test goes on without it.
    if (std::system(("chattr +i '" + apps.string() + "' 2>/dev/null").c_str()) == 0) {
        EXPECT_FALSE(app_folder_writable(bundle));
        auto blocked = install_update(image, sha256_hex(good), {bundle, false});
        // Has to come before the ASSERT: leaving the test with the folder still immutable would
        // keep the scratch folder from being removed.
        std::system(("chattr -i '" + apps.string() + "'").c_str());
        ASSERT_FALSE(blocked.has_value());
        EXPECT_FALSE(blocked.error().empty());
        EXPECT_TRUE(fs::exists(image));
    }
    // Checked once for all the refusals above: none of them may have changed the program or left
    // anything beside the bundle.
    EXPECT_EQ(read_file(bundle / "bin" / "quintavel"), "old version");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(apps), {}), std::vector<fs::path>{bundle});
}

TEST(UpdateInstall, AFullDiskKeepsTheOldProgramAndTheDownload) {
    // The install folder's disk holds 1 MiB; the new program is 2 MiB of bytes that do not compress.
    TempDir scratch;
    std::string program(2 << 20, '\0');
    // A xorshift generator with a fixed start gives the same bytes on each run. The start must not
    // be 0, as the state would then stay 0 and the program would compress to almost nothing.
    std::uint32_t state = 2463534242U;
    for (char& c : program) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    const std::string archive = make_release_archive(scratch, program);
    const fs::path image = scratch / "q.tar.gz";
    write_file(image, archive);
    const fs::path apps = scratch / "apps";
    fs::create_directories(apps);
    // The old install is made inside the callback so that it lies on the small disk, while the
    // image stays outside it. The callback reports by number; the message at the end gives the
    // meanings.
    const int status = quintavel::testing::with_small_disk(apps, 1 << 20, [&](quintavel::testing::SmallDisk kind) {
        const fs::path bundle = apps / "Quintavel.app";
        fs::create_directories(bundle / "bin");
        write_file(bundle / "bin" / "quintavel", "old version");
        // The room check is told of a huge disk, so the disk itself runs full (another program
        // may fill it).
        quintavel::archive::set_disk_space_probe([](const fs::path&) -> std::optional<quintavel::archive::DiskSpace> {
            return quintavel::archive::DiskSpace{std::uint64_t{1} << 50, std::uint64_t{1} << 49};
        });
        auto installed = install_update(image, sha256_hex(archive), {bundle, false});
        // Put back before the first return, so that no outcome leaves the false disk size in
        // place.
        quintavel::archive::set_disk_space_probe(nullptr);
        if (installed) return 1;
        if (installed.error() != quintavel::testing::full_disk_text(kind)) {
            std::fprintf(stderr, "error: %s\n", installed.error().c_str());
            return 2;
        }
        // The unpacking broke off partway, so this shows that the new files do not go over the old
        // ones until they are complete.
        if (read_file(bundle / "bin" / "quintavel") != "old version") return 3;
        if (std::vector<fs::path>(fs::directory_iterator(apps), {}) != std::vector<fs::path>{bundle}) return 4;
        return fs::exists(image) ? 0 : 5;
    });
    EXPECT_EQ(status, 0) << "1: installed anyway, 2: another error, 3: old program changed, 4: leftovers, "
                            "5: download deleted";
    EXPECT_EQ(read_file(image), archive);
}

namespace {

// A disk of 100 MiB with 5 MiB free: unpacking keeps 5 MiB (5% of it) free, so nothing fits.
std::optional<quintavel::archive::DiskSpace> nearly_full_disk(const fs::path&) {
    return quintavel::archive::DiskSpace{std::uint64_t{100} << 20, std::uint64_t{5} << 20};
}

}  // namespace

TEST(UpdateInstall, UnpackingLeavesTheDiskItsRoom) {
    TempDir scratch;
    // 64 KiB of one letter packs very small, yet it is refused: 5 MiB free less the 5 MiB to be
    // kept leaves room for nothing. The error is the room check's own, not that of a disk that ran
    // full.
    const std::string archive = make_release_archive(scratch, std::string(64 << 10, 'p'));
    const fs::path image = scratch / "q.tar.gz";
    write_file(image, archive);
    const fs::path apps = scratch / "apps";
    const fs::path bundle = apps / "Quintavel.app";
    fs::create_directories(bundle / "bin");
    write_file(bundle / "bin" / "quintavel", "old version");
    quintavel::archive::set_disk_space_probe(&nearly_full_disk);
    auto refused = install_update(image, sha256_hex(archive), {bundle, false});
    // Reset before the ASSERT, since a failure there would leave the probe set for the tests that
    // follow.
    quintavel::archive::set_disk_space_probe(nullptr);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the archive would fill the disk");
    EXPECT_EQ(read_file(bundle / "bin" / "quintavel"), "old version");
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(apps), {}), std::vector<fs::path>{bundle});
    EXPECT_TRUE(fs::exists(image));
    // With room on the disk the same update goes in.
    ASSERT_TRUE(install_update(image, sha256_hex(archive), {bundle, false}).has_value());
    EXPECT_EQ(read_file(bundle / "bin" / "quintavel"), std::string(64 << 10, 'p'));
}
