// EXIF blocks through exiv2: decoding a block into entries, building a new block from entries,
// and finding the EXIF of TIFF and HEIF-family files. exiv2 only decodes and encodes bytes here;
// it never writes a file. Its log is muted and its exceptions never leave this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <array>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "metadata_internal.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/platform/utf8.hpp"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quintavel::metadata {

namespace {

// The log level, log handler and BMFF switch are settings for the whole process, so call_once
// applies them a single time even when several threads arrive together. Each function below that
// decodes, encodes or opens something with exiv2 calls this first.
void quiet_exiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        // Without this switch ImageFactory::open does not recognise HEIF-family files, so
        // exif_container_entries would return an empty list for them.
        Exiv2::enableBMFF(true);
    });
}

// The directories listed: the main image's, Exif, GPS and interoperability (exiv2's group names).
std::optional<ExifContext> context_of(const std::string& group) {
    if (group == "Image") return ExifContext::MainImage;
    if (group == "Photo") return ExifContext::Exif;
    if (group == "GPSInfo") return ExifContext::Gps;
    if (group == "Iop") return ExifContext::Interop;
    // No context means entries_of skips the field.
    return std::nullopt;
}

// The inverse of context_of. The two mappings must stay in step, or a field read from one
// directory would be written back into another.
const char* exiv2_group_of(ExifContext context) {
    switch (context) {
        case ExifContext::MainImage: return "Image";
        case ExifContext::Exif: return "Photo";
        case ExifContext::Gps: return "GPSInfo";
        case ExifContext::Interop: return "Iop";
    }
    return "Image";
}

// Chooses the group a field is listed under, so an Exif context gives names that start with
// "exif/".
MetadataGroup group_of(ExifContext context) {
    switch (context) {
        case ExifContext::MainImage: return MetadataGroup::image();
        case ExifContext::Exif: return MetadataGroup::exif();
        case ExifContext::Gps: return MetadataGroup::gps();
        case ExifContext::Interop: return MetadataGroup::interop();
    }
    return MetadataGroup::image();
}

// Pointers and offsets the writer makes itself; never listed.
bool structural_tag(ExifContext context, std::uint16_t tag) {
    // The check runs both when listing and when building, so an entry that carries one of these
    // tags is dropped in build_exif_block too. Tag numbers are judged together with their context,
    // because the same number may mean something else in another directory.
    if (context == ExifContext::MainImage) {
        switch (tag) {
            case 273: case 279: case 324: case 325: case 513: case 514: case 34665: case 34853:
            case 40965:  // an interoperability pointer misplaced in the main image
                return true;
            default: return false;
        }
    }
    if (context == ExifContext::Exif) return tag == 40965;
    return false;
}

Exiv2::ByteOrder byte_order(bool little_endian) { return little_endian ? Exiv2::littleEndian : Exiv2::bigEndian; }

// Serialises a value in the given byte order: a SHORT of 1 becomes 01 00 in little endian and 00
// 01 in big endian. The bytes carry no mark of their order, so build_exif_block must be given the
// order they were read with. An empty value gives an empty string.
std::string value_bytes(const Exiv2::Value& value, Exiv2::ByteOrder order) {
    std::string out(static_cast<std::size_t>(value.size()), '\0');
    if (!out.empty()) value.copy(reinterpret_cast<Exiv2::byte*>(out.data()), order);
    return out;
}

// A resolution is only meaningful with its unit, which is stored in a separate field of the same
// directory. Tag 282 beside a unit printed as "inch" gives " pixels per inch"; without the unit
// field it gives " pixels per [ResolutionUnit missing]". Other tags get no suffix.
std::string unit_suffix(std::uint16_t tag, ExifContext context, const Exiv2::ExifData& data) {
    const char* unit_key = nullptr;
    const char* unit_name = nullptr;
    if (context == ExifContext::MainImage && (tag == 282 || tag == 283)) {
        unit_key = "Exif.Image.ResolutionUnit";
        unit_name = "ResolutionUnit";
    } else if (context == ExifContext::Exif && (tag == 41486 || tag == 41487)) {
        unit_key = "Exif.Photo.FocalPlaneResolutionUnit";
        unit_name = "FocalPlaneResolutionUnit";
    }
    if (unit_key == nullptr) return {};
    const auto it = data.findKey(Exiv2::ExifKey(unit_key));
    if (it == data.end()) return std::string(" pixels per [") + unit_name + " missing]";
    return " pixels per " + it->print(&data);
}

}  // namespace

// The shown form of an ASCII value: the stored string up to its first zero byte, in double
// quotes, with a backslash before a quote or a backslash and \xNN for bytes outside printable
// ASCII.
std::string exif_ascii_display(std::string_view stored) {
    const std::size_t zero = stored.find('\0');
    if (zero != std::string_view::npos) stored = stored.substr(0, zero);
    std::string out = "\"";
    for (char ch : stored) {
        // The unsigned value keeps bytes from 0x80 up positive. As a negative char, 0xE9 would
        // print as \xffffffe9 instead of \xe9.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            std::array<char, 8> hex{};
            std::snprintf(hex.data(), hex.size(), "\\x%02x", c);
            out += hex.data();
        }
    }
    out += '"';
    return out;
}

namespace {

// The try block sits inside the loop, so a field that throws costs only itself and the fields
// around it are still listed.
std::vector<MetadataEntry> entries_of(const Exiv2::ExifData& data, Exiv2::ByteOrder order) {
    std::vector<MetadataEntry> entries;
    for (const Exiv2::Exifdatum& datum : data) {
        try {
            const auto context = context_of(datum.groupName());
            if (!context) continue;  // the thumbnail's directory, maker notes, sub-images
            const std::uint16_t tag = datum.tag();
            if (structural_tag(*context, tag)) continue;
            const int type = static_cast<int>(datum.typeId());
            if (type < 1 || type > 12) continue;  // a type the reader does not know
            const Exiv2::Value& value = datum.value();
            MetadataEntry entry;
            entry.key = datum.tagName();
            entry.group = group_of(*context);
            entry.origin.kind = EntryOrigin::Kind::Exif;
            entry.origin.exif_tag = tag;
            entry.origin.exif_context = *context;
            // Fields of the thumbnail's directory were already skipped by context_of, so 0 fits
            // what gets this far.
            entry.origin.exif_ifd = 0;
            entry.origin.exif_type = static_cast<std::uint16_t>(type);
            entry.origin.exif_value = value_bytes(value, order);
            entry.editable = datum.typeId() == Exiv2::asciiString;
            if (entry.editable) {
                // This must be the same function that exif_field_for_writing compares with,
                // otherwise untouched fields would look edited.
                entry.value = exif_ascii_display(entry.origin.exif_value);
            } else {
                entry.value = datum.print(&data) + unit_suffix(tag, *context, data);
            }
            entries.push_back(std::move(entry));
        } catch (...) {
            // A field exiv2 cannot show is left out.
        }
    }
    return entries;
}

}  // namespace

// Lists as much of a block as can be decoded; damage shortens the list and is not reported. The
// byte order is stored through little_endian, which may be null, before the size check, so it is
// set even when the list is empty.
std::vector<MetadataEntry> exif_block_entries(std::string_view block, bool* little_endian) {
    quiet_exiv2();
    if (little_endian != nullptr) *little_endian = block.starts_with("II");
    // A TIFF header alone takes 8 bytes, and the decoder takes a 32-bit size, which the cast below
    // would otherwise cut short.
    if (block.size() < 8 || block.size() > 0xFFFFFFFFu) return {};
    Exiv2::ExifData data;
    // This first guess stays in use if decode throws before returning an order.
    Exiv2::ByteOrder order = block.starts_with("II") ? Exiv2::littleEndian : Exiv2::bigEndian;
    try {
        order = Exiv2::ExifParser::decode(data, reinterpret_cast<const Exiv2::byte*>(block.data()),
                                          static_cast<std::uint32_t>(block.size()));
    } catch (...) {
        // The fields decoded before the damage still count.
    }
    if (order == Exiv2::invalidByteOrder) order = Exiv2::littleEndian;
    try {
        return entries_of(data, order);
    } catch (...) {
        return {};
    }
}

// Three results are possible: an error text, an empty optional when no entry is a writable EXIF
// field, or the bytes of a new block. Entries of other kinds are skipped.
std::expected<std::optional<std::string>, std::string> build_exif_block(const std::vector<MetadataEntry>& entries,
                                                                        bool little_endian) {
    quiet_exiv2();
    const Exiv2::ByteOrder order = byte_order(little_endian);
    try {
        Exiv2::ExifData data;
        bool any = false;
        for (const MetadataEntry& entry : entries) {
            const auto field = exif_field_for_writing(entry);
            if (!field) continue;
            if (structural_tag(field->exif_context, field->exif_tag)) continue;
            Exiv2::ExifKey key(field->exif_tag, exiv2_group_of(field->exif_context));
            Exiv2::Value::AutoPtr value = Exiv2::Value::create(static_cast<Exiv2::TypeId>(field->exif_type));
            // An empty value is not parsed but added as an empty value of its type. A value that
            // cannot be parsed stops the whole build, so no field is lost silently.
            if (!field->exif_value.empty() &&
                value->read(reinterpret_cast<const Exiv2::byte*>(field->exif_value.data()),
                            static_cast<long>(field->exif_value.size()), order) != 0)
                return std::unexpected("cannot write the EXIF field " + entry.key);
            // add stores a copy, so the value may be freed at the end of each round.
            data.add(key, value.get());
            any = true;
        }
        if (!any) return std::optional<std::string>{};
        Exiv2::Blob blob;
        // With no earlier block passed in, the encoder lays out everything from the fields in
        // data.
        Exiv2::ExifParser::encode(blob, nullptr, 0, order, data);
        if (blob.empty()) return std::unexpected(std::string("the EXIF writer made no block"));
        return std::optional<std::string>(std::string(blob.begin(), blob.end()));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("the EXIF writer failed"));
    }
}

// Any failure gives an empty list, so callers cannot tell an unreadable file from one without
// EXIF.
std::vector<MetadataEntry> exif_container_entries(const std::filesystem::path& path) {
    quiet_exiv2();
    try {
        // A file reader of our own choosing: exiv2 never sees the path as a possible URL.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(path.string()));
        // open takes over ownership of io, which must not be used afterwards.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (image.get() == nullptr) return {};
        image->readMetadata();
        const Exiv2::ExifData& data = image->exifData();
        Exiv2::ByteOrder order = image->byteOrder();
        if (order == Exiv2::invalidByteOrder) order = Exiv2::littleEndian;
        std::vector<MetadataEntry> entries = entries_of(data, order);
        // With the flag cleared, exif_field_for_writing also ignores a changed value and returns
        // the stored bytes.
        for (MetadataEntry& entry : entries) entry.editable = false;
        return entries;
    } catch (...) {
        return {};
    }
}

// Returns plain text without the quotes and escapes of the shown form: stored a"b gives a"b, while
// the entry shows "a\"b". For ASCII fields it reads the stored bytes, so a new text put in
// entry.value does not appear here.
std::string metadata_field_text(const MetadataEntry& entry) {
    if (entry.origin.kind != EntryOrigin::Kind::Exif || entry.origin.exif_type != 2) return entry.value;
    std::string_view stored = entry.origin.exif_value;
    if (const std::size_t zero = stored.find('\0'); zero != std::string_view::npos) stored = stored.substr(0, zero);
    return platform::utf8_lossy(stored);
}

// An edit is detected by comparing the value with the shown form of the stored bytes. For stored
// Ann plus a zero byte, the value "Ann" in quotes means unchanged and the original bytes are
// returned. The value Bob gives type 2 and the four bytes of Bob plus a zero.
std::optional<EntryOrigin> exif_field_for_writing(const MetadataEntry& entry) {
    if (entry.origin.kind != EntryOrigin::Kind::Exif) return std::nullopt;
    EntryOrigin field = entry.origin;
    if (entry.editable && entry.value != exif_ascii_display(field.exif_value)) {
        field.exif_type = 2;  // ASCII
        field.exif_value = entry.value;
        // The terminating zero is part of a TIFF ASCII value and counts towards its length.
        field.exif_value += '\0';
    }
    return field;
}

}  // namespace quintavel::metadata
