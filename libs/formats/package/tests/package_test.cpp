/*
 * Builds small zip archives in memory, changes chosen bytes in them, and checks what ZipPackage
 * gives back or refuses when they are opened and read. A second group feeds short XML texts to
 * parse_xml with a handler that turns the callbacks into one string, so a whole parse is compared
 * at once. The archives hold their members uncompressed, which lets a test find a member's content
 * by plain search and alter it without disturbing the offsets around it.
 */
#include "quintavel/package/package.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quintavel/package/zip_writer.hpp"

using namespace quintavel::package;
using namespace quintavel::package::detail;

namespace {

// The span only points into the caller's string, so that string has to outlive its use; a
// temporary passed here would leave it dangling.
std::span<const std::uint8_t> bytes_of(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Stored members, so a test can reach into their bytes.
std::string zip_of(const std::vector<ZipMember>& members) {
    std::string archive;
    // The sink's true tells the writer that the piece was taken; the pieces are joined in the
    // order they arrive.
    ZipWriter writer([&archive](std::string_view bytes) {
        archive.append(bytes);
        return true;
    });
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
    // stand in a function that returns a string.
    for (const ZipMember& member : members) EXPECT_TRUE(writer.add(member.name, member.bytes, ZipMethod::Stored).has_value());
    EXPECT_TRUE(writer.finish().has_value());
    return archive;
}

// Every event as text: "<ns|name a=v>", "</ns|name>", "[text]".
class Recorder final : public XmlHandler {
public:
    void start(std::string_view ns, std::string_view name, std::span<const XmlAttribute> attributes) override {
        events += "<" + std::string(ns) + "|" + std::string(name);
        for (const XmlAttribute& a : attributes)
            events += " " + std::string(a.ns) + "|" + std::string(a.name) + "=" + std::string(a.value);
        events += ">";
    }
    void end(std::string_view ns, std::string_view name) override {
        events += "</" + std::string(ns) + "|" + std::string(name) + ">";
    }
    // Each call gets its own brackets, so text delivered in two pieces would read "[a][b]" and not
    // "[ab]".
    void text(std::string_view data) override { events += "[" + std::string(data) + "]"; }
    std::string events;
};

}  // namespace

TEST(ZipPackageMembers, ReadWholeOrRefusedWithTheReason) {
    std::string plain = zip_of({{"a.xml", std::string(1000, 'a')}, {"b.xml", "<b/>"}});
    // Damage the stored bytes of the first member: its checksum no longer matches.
    std::string damaged = plain;
    // The run of 1000 cannot begin in the name "a.xml", which ends in another letter, so the
    // search lands on the content. The length stays the same, leaving the checksum as the only
    // mismatch.
    damaged[damaged.find(std::string(1000, 'a')) + 10] = 'z';
    // The directory says 4 bytes, but the member unpacks to 1000: the limit holds for what is
    // actually unpacked.
    std::string lying = plain;
    // Walks the central directory headers by their signature. In such a header the unpacked size
    // is four little-endian bytes at offset 24 and the name starts at offset 46, so 1000 (E8 03 00
    // 00) becomes 4 (04 00 00 00) for a.xml alone.
    for (std::size_t at = 0; (at = lying.find("PK\x01\x02", at)) != std::string::npos; at += 4) {
        if (lying.compare(at + 46, 5, "a.xml") != 0) continue;
        lying[at + 24] = 4;
        lying[at + 25] = lying[at + 26] = lying[at + 27] = 0;
    }
    struct Case {
        const std::string* zip;
        std::string_view member;
        std::uint64_t limit;
        // Without a failure the read must succeed, and then the limit doubles as the expected
        // size.
        std::optional<MemberFailure::Kind> failure;
    };
    // The limit is inclusive: 1000 bytes pass at 1000 and fail at 999. For the lying archive, 100
    // lies between the stated 4 and the real 1000, so trusting the directory would wrongly let the
    // read begin and pass.
    const Case cases[] = {
        {&plain, "a.xml", 1000, std::nullopt},
        {&plain, "b.xml", 4, std::nullopt},
        {&plain, "c.xml", 1000, MemberFailure::Kind::missing},
        {&plain, "a.xml", 999, MemberFailure::Kind::too_large},
        {&damaged, "a.xml", 1000, MemberFailure::Kind::damaged},
        {&lying, "a.xml", 100, MemberFailure::Kind::too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " limit " + std::to_string(c.limit));
        ZipPackage package;
        // Opening succeeds for the damaged and the lying archive too; their faults show only when
        // the member is read.
        ASSERT_TRUE(package.open_bytes(bytes_of(*c.zip)).has_value());
        auto read = package.read_member(c.member, c.limit);
        if (!c.failure) {
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(read->size(), c.limit);
            continue;
        }
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, *c.failure);
        if (*c.failure == MemberFailure::Kind::damaged) {
            EXPECT_EQ(read.error().message, "CRC error");
        }
    }
}

TEST(ZipPackageMembers, NamesInOrderAndTheStartOfEach) {
    std::string zip = zip_of({{"b.xml", std::string(300, 'b')}, {"a.xml", "<a/>"}});
    ZipPackage package;
    ASSERT_TRUE(package.open_bytes(bytes_of(zip)).has_value());
    // The order is that of writing, not alphabetical, and read_start takes its index from this
    // order.
    EXPECT_EQ(package.names(), (std::vector<std::string>{"b.xml", "a.xml"}));
    auto cut = package.read_start(0, 100);
    ASSERT_TRUE(cut.has_value());
    EXPECT_EQ(cut->bytes, std::string(100, 'b'));
    // Stopping at the limit, here 100 of 300 bytes, is not a failed read.
    EXPECT_FALSE(cut->read_failed);
    auto whole = package.read_start(1, 100);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->bytes, "<a/>");
    EXPECT_FALSE(package.read_start(2, 100).has_value());

    zip[zip.find(std::string(300, 'b')) + 200] = 'x';
    ZipPackage damaged;
    ASSERT_TRUE(damaged.open_bytes(bytes_of(zip)).has_value());
    // The limit exceeds the 300 bytes, so the read reaches the member's end. The bad content is
    // then reported by the flag on a returned value, not as an error as read_member does.
    auto start = damaged.read_start(0, 1000);
    ASSERT_TRUE(start.has_value());
    EXPECT_TRUE(start->read_failed);
}

TEST(XmlText, NamesResolvedOrAsWrittenAndDeclarationsRefused) {
    struct Case {
        std::string_view xml;
        XmlNames names;
        std::string_view events;  // empty when refused
        XmlFailure::Kind failure = XmlFailure::Kind::malformed;
        std::string_view message = {};
    };
    // Resolving replaces the prefix w with its namespace u and drops the xmlns attribute; as
    // written, the namespace part stays empty and xmlns:w is passed on like other attributes.
    const Case cases[] = {
        {"<w:p xmlns:w=\"u\" w:val=\"1\">t</w:p>", XmlNames::resolved, "<u|p u|val=1>[t]</u|p>"},
        {"<w:p xmlns:w=\"u\" w:val=\"1\">t</w:p>", XmlNames::as_written, "<|w:p |xmlns:w=u |w:val=1>[t]</|w:p>"},
        // Written names are taken as they are, bound or not.
        {"<w:p w:val=\"1\"/>", XmlNames::as_written, "<|w:p |w:val=1></|w:p>"},
        {"<w:p w:val=\"1\"/>", XmlNames::resolved, "", XmlFailure::Kind::malformed, "unbound prefix"},
        {"<a>\n  <b></a>", XmlNames::as_written, "", XmlFailure::Kind::malformed, "mismatched tag"},
        {"", XmlNames::as_written, "", XmlFailure::Kind::malformed, "no element found"},
        {"<!DOCTYPE a [<!ENTITY e \"e\">]><a>&e;</a>", XmlNames::as_written, "", XmlFailure::Kind::doctype},
        {"<!DOCTYPE a SYSTEM \"/etc/passwd\"><a/>", XmlNames::resolved, "", XmlFailure::Kind::doctype},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xml));
        Recorder recorder;
        auto parsed = parse_xml(c.xml, recorder, c.names);
        // An empty events string selects the refusal checks, so a row expected to succeed must
        // name at least one event. The doctype rows leave the message at its default and thus
        // require an empty one.
        if (!c.events.empty()) {
            ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
            EXPECT_EQ(recorder.events, c.events);
            continue;
        }
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().kind, c.failure);
        EXPECT_EQ(parsed.error().message, c.message);
    }
    // Where expat stopped, counted from 1.
    Recorder recorder;
    auto mismatched = parse_xml("<a>\n  <b></a>", recorder, XmlNames::as_written);
    ASSERT_FALSE(mismatched.has_value());
    EXPECT_EQ(mismatched.error().line, 2u);
    EXPECT_EQ(mismatched.error().column, 8u);
}
