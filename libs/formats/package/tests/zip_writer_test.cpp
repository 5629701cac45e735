/*
 * Checks the archives that zip_in_memory and ZipWriter produce, partly by looking at fixed offsets
 * in the bytes and partly by having the unzip command extract them and comparing the files with
 * the input. The writer hands its output to a sink function, which the tests use to collect the
 * bytes or to refuse them. Tests that depend on unzip skip themselves where it is not installed.
 */
#include "quintavel/package/zip_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "quintavel/testing.hpp"

using namespace quintavel::package;
using quintavel::testing::TempDir;

namespace {

// Reads four bytes as a little-endian number, highest byte first: 50 4B 03 04 gives 0x04034b50.
// The cast keeps bytes above 0x7F from being sign-extended. The caller must make sure that four
// bytes exist at the offset.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// The long run gives deflate something to shrink, and the last member has non-ASCII UTF-8 in both
// its name and its content.
const std::vector<ZipMember> PACKAGE = {
    {"mimetype", "application/epub+zip"},
    {"META-INF/container.xml", std::string(2000, 'a') + "<container/>"},
    {"OEBPS/ch\xc3\xa4pter.xhtml", "<p>caf\xc3\xa9</p>"},
};

}  // namespace

TEST(ZipInMemory, SameMembersGiveTheSameBytesAndMimetypeIsStoredFirst) {
    auto first = zip_in_memory(PACKAGE, true);
    auto second = zip_in_memory(PACKAGE, true);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*first, *second);
    // The first local header: stored, 1980-01-01 00:00, name "mimetype", then the plain text at
    // offset 38 (what EPUB readers look for).
    EXPECT_EQ(u32_at(*first, 0), 0x04034b50u);
    // The explicit length is needed, since a string made from the literal alone would end at its
    // first zero byte.
    EXPECT_EQ(first->substr(8, 2), std::string("\0\0", 2));
    // Time is 0; the date 0x0021 is year 0 after 1980, month 1 (1 << 5) and day 1.
    EXPECT_EQ(first->substr(10, 4), std::string("\0\0\x21\0", 4));
    // The fixed header takes 30 bytes and the name 8, so the text starts at 38 only if no extra
    // field lies between; 8 + 20 characters make the 28.
    EXPECT_EQ(first->substr(30, 28), "mimetypeapplication/epub+zip");
}

TEST(ZipInMemory, UnzipReadsEveryMemberBack) {
    auto archive = zip_in_memory(PACKAGE, false);
    ASSERT_TRUE(archive.has_value());
    TempDir dir;
    quintavel::testing::write_file(dir / "a.zip", *archive);
    // The UTF-8 locale lets unzip create the non-ASCII file name as the test later looks it up.
    // The -t pass checks the archive before anything is extracted.
    const std::string command = "export LC_ALL=C.UTF-8; cd '" + dir.path().string() + "' && unzip -tq a.zip >/dev/null 2>&1 && unzip -q a.zip";
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (const auto& member : PACKAGE) EXPECT_EQ(quintavel::testing::read_file(dir / member.name), member.bytes);
}

TEST(ZipWriterSink, RefusingSinkAndLateMembersFail) {
    ZipWriter refusing([](std::string_view) { return false; });
    // The sink's refusal has to surface from add itself, without waiting for finish.
    auto added = refusing.add("a.txt", "x", ZipMethod::Deflate);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error(), "could not write the archive");

    std::string out;
    ZipWriter writer([&](std::string_view b) { out.append(b); return true; });
    ASSERT_TRUE(writer.finish().has_value());
    EXPECT_EQ(out.size(), 22u);  // an empty archive is its end record alone
    EXPECT_FALSE(writer.add("late.txt", "x", ZipMethod::Stored).has_value());
}

TEST(ZipWriterLevel, TheLevelChangesOnlyHowTightlyMembersArePacked) {
    if (std::system("command -v unzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "unzip is not installed";
    std::string text;
    // The varying numbers keep the text from being one plain repeat, so the levels have room to
    // differ in size.
    for (int i = 0; i < 4000; ++i) text += "<row r=\"" + std::to_string(i) + "\"><c t=\"n\"><v>" + std::to_string(i * 37 % 1000) + "</v></c></row>";
    // Each archive holds the text twice: once whole, once streamed in pieces.
    auto archive = [&](std::optional<int> level) {
        std::string bytes;
        auto sink = [&bytes](std::string_view piece) {
            bytes.append(piece);
            return true;
        };
        ZipWriter zip = level ? ZipWriter(sink, *level) : ZipWriter(sink);
        EXPECT_TRUE(zip.add("whole.xml", text, ZipMethod::Deflate));
        EXPECT_TRUE(zip.begin_entry("streamed.xml", ZipMethod::Deflate));
        // The last piece may be shorter, as substr stops at the end of the text.
        for (std::size_t at = 0; at < text.size(); at += 10000) EXPECT_TRUE(zip.write_entry(text.substr(at, 10000)));
        EXPECT_TRUE(zip.end_entry());
        EXPECT_TRUE(zip.finish());
        return bytes;
    };
    const std::string fastest = archive(1), plain = archive(std::nullopt), zlib_default = archive(-1), best = archive(9);
    // Level -1 is zlib's own default, so leaving the level out must give identical bytes.
    EXPECT_EQ(plain, zlib_default);
    EXPECT_NE(fastest, plain);
    EXPECT_GT(fastest.size(), best.size());
    TempDir dir;
    for (const std::string* bytes : {&fastest, &plain, &best}) {
        quintavel::testing::write_file(dir / "a.zip", *bytes);
        for (const char* name : {"whole.xml", "streamed.xml"}) {
            // The earlier copy is removed first, so a file left from the previous archive cannot
            // pass for this one's.
            const std::string command = "cd '" + dir.path().string() + "' && rm -f " + name + " && unzip -tq a.zip >/dev/null && unzip -qo a.zip " + name;
            ASSERT_EQ(std::system(command.c_str()), 0);
            EXPECT_EQ(quintavel::testing::read_file(dir / name), text) << name;
        }
    }
}
