// ZIP packages (libzip, every member's CRC checked) and their XML parts (expat, streaming, no
// document type declarations), for the package formats' readers.
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::package::detail {

// A result, or the reader's error text.
template <class T>
using PackageResult = std::expected<T, std::string>;

// One attribute: namespace URI (empty when none), local name, value.
struct XmlAttribute {
    std::string_view ns;
    std::string_view name;
    std::string_view value;
};

// What an XML part is read into; names are local names with their namespace URI.
class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start(std::string_view ns, std::string_view name, std::span<const XmlAttribute> attributes) = 0;
    virtual void end(std::string_view ns, std::string_view name) = 0;
    virtual void text(std::string_view data) = 0;
    // A handler that must stop reading sets a message here.
    std::string failure;
};

// The value of the attribute NAME (any namespace when NS is empty); empty when missing.
std::string_view attribute(std::span<const XmlAttribute> attributes, std::string_view name, std::string_view ns = {});
bool has_attribute(std::span<const XmlAttribute> attributes, std::string_view name, std::string_view ns = {});

// How element and attribute names reach a handler.
enum class XmlNames {
    // The namespace URI and the local name; namespace declarations are checked and not passed on.
    resolved,
    // No namespace URI and the qualified name as written ("w:p"); declarations are attributes.
    as_written,
};

// Why an XML text was not read through.
struct XmlFailure {
    enum class Kind {
        doctype,        // it holds a document type declaration
        malformed,      // MESSAGE is expat's text, at LINE and COLUMN
        handler,        // MESSAGE is the handler's failure
        out_of_memory,
    };
    Kind kind = Kind::malformed;
    std::string message;
    std::uint64_t line = 0;
    std::uint64_t column = 0;  // counted from 1
};

// Reads XML held in memory into HANDLER; document type declarations (and with them entity
// declarations and outside entities) are refused.
std::expected<void, XmlFailure> parse_xml(std::string_view xml, XmlHandler& handler,
                                          XmlNames names = XmlNames::resolved);

// Why a member could not be read whole.
struct MemberFailure {
    enum class Kind {
        missing,    // no member of that name
        too_large,  // it unpacks to more than the limit
        damaged,    // MESSAGE is libzip's text (a bad checksum among others)
    };
    Kind kind = Kind::damaged;
    std::string message;
};

class ZipPackage {
public:
    ZipPackage() = default;
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;
    ~ZipPackage();

    // The archive's error text on failure.
    PackageResult<void> open_file(const std::filesystem::path& path);
    PackageResult<void> open_bytes(std::span<const std::uint8_t> bytes);
    bool has(std::string_view name) const;
    // Streams the member through expat into HANDLER.
    PackageResult<void> parse(std::string_view name, XmlHandler& handler) const;
    // The whole member (small members only).
    PackageResult<std::string> read(std::string_view name, std::size_t limit) const;
    // The whole member, refused when its size in the directory or what it actually unpacks to
    // is more than LIMIT bytes.
    std::expected<std::string, MemberFailure> read_member(std::string_view name, std::uint64_t limit) const;

    // The members' names in the directory's order (empty for one whose name cannot be read).
    std::vector<std::string> names() const;
    // Up to LIMIT bytes from the start of the member at INDEX (its place in names()), as far as
    // they could be read; nothing when the member cannot be opened.
    struct MemberStart {
        std::string bytes;
        bool read_failed = false;  // reading stopped at a damaged spot (a bad checksum among others)
    };
    std::optional<MemberStart> read_start(std::size_t index, std::uint64_t limit) const;

private:
    zip_t* zip_ = nullptr;
};

// "xl/worksheets/../x.xml" -> "xl/x.xml"; a leading "/" makes the target absolute in the
// package, otherwise it is taken from BASE_FOLDER ("xl/").
std::string resolve_target(std::string_view base_folder, std::string_view target);

}  // namespace quintavel::package::detail
