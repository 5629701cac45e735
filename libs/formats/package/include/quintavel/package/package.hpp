// ZIP packages (libzip, every member's CRC checked) and their XML parts (expat, streaming, no
// document type declarations), for the package formats' readers.
#pragma once

#include <zip.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::core::detail {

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

private:
    zip_t* zip_ = nullptr;
};

// "xl/worksheets/../x.xml" -> "xl/x.xml"; a leading "/" makes the target absolute in the
// package, otherwise it is taken from BASE_FOLDER ("xl/").
std::string resolve_target(std::string_view base_folder, std::string_view target);

}  // namespace quintavel::core::detail
