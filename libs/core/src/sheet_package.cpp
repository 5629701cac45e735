/*
 * Opens a zip archive from disk or memory with libzip and streams its XML members through Expat to
 * an XmlHandler. The C callbacks split namespaced names, pass each event on and stop the parser as
 * soon as the handler sets its failure text. An open must succeed before a member is parsed or
 * read, and the archive stays open until the ZipPackage is destroyed. Failures come back as text,
 * with the member's name in front where the archive or the XML is at fault. A separate helper
 * resolves relative targets to member names.
 */
#include "sheet_package.hpp"

#include <expat.h>

#include <cstring>

namespace quintavel::core::detail {

namespace {

// A member that unpacks to more than this is refused rather than read for ever.
constexpr std::uint64_t MEMBER_LIMIT = std::uint64_t{4} << 30;
// XML 1.0 does not allow this character in a document, so it cannot clash with one inside a
// namespace URI or a name.
constexpr char NS_SEPARATOR = '\x01';

// The message may belong to the error object, so it is copied into a string before zip_error_fini
// releases it.
std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// "uri\x01local" -> (uri, local); a name without a namespace has none.
std::pair<std::string_view, std::string_view> split_name(const XML_Char* name) {
    std::string_view full(name);
    const std::size_t cut = full.find(NS_SEPARATOR);
    if (cut == std::string_view::npos) return {{}, full};
    return {full.substr(0, cut), full.substr(cut + 1)};
}

// What the callbacks share, reached through Expat's user data pointer. The attributes vector is
// reused from element to element, and its entries view Expat's own strings, so a handler must copy
// what it wants to keep after the call.
struct ParseState {
    XmlHandler* handler;
    XML_Parser parser;
    bool doctype = false;
    std::vector<XmlAttribute> attributes;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* state = static_cast<ParseState*>(data);
    state->attributes.clear();
    // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
    for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
        auto [ns, local] = split_name(attrs[i]);
        state->attributes.push_back(XmlAttribute{ns, local, attrs[i + 1]});
    }
    auto [ns, local] = split_name(name);
    state->handler->start(ns, local, state->attributes);
    // XML_FALSE makes the stop final, and XML_ParseBuffer then reports an error, which is how
    // parse() learns of it. Expat may still deliver an event or two after the stop, such as the
    // end of an empty element.
    if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    auto [ns, local] = split_name(name);
    state->handler->end(ns, local);
    if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    state->handler->text(std::string_view(text, static_cast<std::size_t>(length)));
    if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
}

// Spreadsheet parts never need a document type declaration; refusing it shuts out entity
// expansion and outside references altogether.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    // Set so that parse() can name the cause; Expat itself would only report that parsing was
    // aborted.
    state->doctype = true;
    XML_StopParser(state->parser, XML_FALSE);
}

}  // namespace

// The first match wins, and an empty ns matches any namespace. A missing attribute and an empty
// one both give an empty view; has_attribute tells them apart.
std::string_view attribute(std::span<const XmlAttribute> attributes, std::string_view name, std::string_view ns) {
    for (const XmlAttribute& a : attributes)
        if (a.name == name && (ns.empty() || a.ns == ns)) return a.value;
    return {};
}

bool has_attribute(std::span<const XmlAttribute> attributes, std::string_view name, std::string_view ns) {
    for (const XmlAttribute& a : attributes)
        if (a.name == name && (ns.empty() || a.ns == ns)) return true;
    return false;
}

ZipPackage::~ZipPackage() {
    // Closes the archive without writing anything back.
    if (zip_ != nullptr) zip_discard(zip_);
}

SheetResult<void> ZipPackage::open_file(const std::filesystem::path& path) {
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip_ == nullptr) return std::unexpected(zip_error_text(code));
    return {};
}

SheetResult<void> ZipPackage::open_bytes(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads from the caller's memory without copying
    // it, so bytes must outlive this package.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (zip_ == nullptr) {
        // libzip takes over the source only when the open succeeds, so it is freed here and
        // nowhere else.
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    return {};
}

bool ZipPackage::has(std::string_view name) const {
    return zip_ != nullptr && zip_name_locate(zip_, std::string(name).c_str(), 0) >= 0;
}

// Feeds the member to Expat in pieces of up to 64 KiB, so the unpacked XML is never held whole.
// Every way out of the loop reaches the cleanup after it.
SheetResult<void> ZipPackage::parse(std::string_view name, XmlHandler& handler) const {
    const std::string member(name);
    zip_file_t* file = zip_fopen(zip_, member.c_str(), 0);
    if (file == nullptr) return std::unexpected(member + ": " + zip_strerror(zip_));
    XML_Parser parser = XML_ParserCreateNS("UTF-8", NS_SEPARATOR);
    if (parser == nullptr) {
        zip_fclose(file);
        return std::unexpected(std::string("out of memory"));
    }
    // Lives on the stack while the parser holds a pointer to it; the parser is freed before this
    // function returns.
    ParseState state{&handler, parser, false, {}};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);

    std::string failure;
    std::uint64_t total = 0;
    constexpr int PIECE = 1 << 16;
    for (;;) {
        // The member is unpacked straight into the parser's own buffer.
        void* buffer = XML_GetBuffer(parser, PIECE);
        if (buffer == nullptr) {
            failure = "out of memory";
            break;
        }
        const zip_int64_t n = zip_fread(file, buffer, PIECE);
        if (n < 0) {
            failure = member + ": " + zip_file_strerror(file);
            break;
        }
        // Counts the bytes really unpacked, not the size the archive claims, and checks them
        // before the piece is parsed.
        total += static_cast<std::uint64_t>(n);
        if (total > MEMBER_LIMIT) {
            failure = member + ": the part is too large";
            break;
        }
        // A read of zero bytes still makes one last call with the final flag set. Without it Expat
        // would not notice a document that breaks off in the middle.
        if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            // The specific causes come first, because after a deliberate stop Expat's own error
            // says only that parsing was aborted.
            if (state.doctype)
                failure = member + ": document type declarations are not allowed";
            else if (!handler.failure.empty())
                failure = handler.failure;
            else
                failure = member + ": " + XML_ErrorString(XML_GetErrorCode(parser)) + " at line " +
                          std::to_string(XML_GetCurrentLineNumber(parser));
            break;
        }
        if (n == 0) break;
    }
    XML_ParserFree(parser);
    zip_fclose(file);
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

// Stops once more than limit bytes have arrived, so the result may exceed the limit by up to one
// buffer of 4096 bytes and then may not be the whole member. With a limit of 5000 a long member
// read in full buffers gives 8192 bytes.
SheetResult<std::string> ZipPackage::read(std::string_view name, std::size_t limit) const {
    const std::string member(name);
    zip_file_t* file = zip_fopen(zip_, member.c_str(), 0);
    if (file == nullptr) return std::unexpected(member + ": " + zip_strerror(zip_));
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            // The message belongs to the open file, so it is copied before zip_fclose.
            std::string failure = member + ": " + zip_file_strerror(file);
            zip_fclose(file);
            return std::unexpected(failure);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > limit) break;
    }
    zip_fclose(file);
    return bytes;
}

// Turns a target into a member name without a leading slash. From "xl/worksheets/" the target
// "../media/a.png" gives "xl/media/a.png", while "/xl/a.xml" ignores the folder. The folder must
// end with its slash, since the two are joined as they stand.
std::string resolve_target(std::string_view base_folder, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(base_folder) + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        const std::string part = joined.substr(start, slash - start);
        if (part == "..") {
            // A ".." with nothing left to remove is ignored, so the name never climbs above the
            // archive's root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

}  // namespace quintavel::core::detail
