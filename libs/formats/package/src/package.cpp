#include "quintavel/package/package.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>

namespace quintavel::package::detail {

namespace {

// A member that unpacks to more than this is refused rather than read for ever.
constexpr std::uint64_t MEMBER_LIMIT = std::uint64_t{4} << 30;

// The two namespace names XML reserves: `xml` is bound to the first without a declaration, and
// no prefix may be bound to either (nor `xml` to anything else, nor `xmlns` at all).
constexpr std::string_view XML_NAMESPACE = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XMLNS_NAMESPACE = "http://www.w3.org/2000/xmlns/";

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The first eight bytes of a prefix (fewer when it is shorter, the rest zero), for comparing
// prefixes in one step; READABLE is how many bytes from P may be read.
std::uint64_t prefix_head(const char* p, std::size_t size, std::size_t readable) {
    std::uint64_t head = 0;
    if (readable >= 8) {
        std::memcpy(&head, p, 8);
        if constexpr (std::endian::native == std::endian::big) head = std::byteswap(head);
        if (size < 8) head &= (std::uint64_t{1} << (8 * size)) - 1;
        return head;
    }
    for (std::size_t i = 0; i < size; ++i) head |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    return head;
}

// The namespace declarations in force, newest last. Expat reads the parts without namespace
// processing (which costs it more than the rest of the parse); names are resolved here instead.
// Prefixes and URIs are kept in one string used as a stack, like the bindings themselves, so
// once it has grown no declaration costs an allocation. A binding is named by a number: 0 for no
// namespace, XML_BINDING for the `xml` prefix, UNBOUND for a prefix bound to nothing, otherwise
// its place in the stack plus one.
class Namespaces {
public:
    static constexpr std::uint32_t XML_BINDING = UINT32_MAX;
    static constexpr std::uint32_t UNBOUND = UINT32_MAX - 1;

    // Binds PREFIX (the default namespace when empty) to URI for the element at DEPTH and
    // everything inside it.
    XML_Error declare(std::string_view prefix, std::string_view uri, std::size_t depth) {
        if (prefix == "xmlns") return XML_ERROR_RESERVED_PREFIX_XMLNS;
        if (prefix == "xml") {
            if (uri != XML_NAMESPACE) return XML_ERROR_RESERVED_PREFIX_XML;
            return XML_ERROR_NONE;  // already bound
        }
        if (uri == XML_NAMESPACE || uri == XMLNS_NAMESPACE) return XML_ERROR_RESERVED_NAMESPACE_URI;
        // Only the default namespace may be undeclared.
        if (uri.empty() && !prefix.empty()) return XML_ERROR_UNDECLARING_PREFIX;
        if (bindings_.size() >= UNBOUND - 1) return XML_ERROR_NO_MEMORY;
        const std::size_t at = text_.size();
        text_.append(prefix);
        text_.append(uri);
        bindings_.push_back(Binding{at, prefix.size(), uri.size(), depth,
                                    prefix_head(prefix.data(), std::min<std::size_t>(prefix.size(), 8), prefix.size())});
        cache_.fill(0);
        return XML_ERROR_NONE;
    }

    // The bindings the element at DEPTH made go when it ends.
    void leave(std::size_t depth) {
        if (bindings_.empty() || bindings_.back().depth != depth) return;
        while (!bindings_.empty() && bindings_.back().depth == depth) bindings_.pop_back();
        text_.resize(bindings_.empty() ? 0 : bindings_.back().at + bindings_.back().prefix_size + bindings_.back().uri_size);
        cache_.fill(0);
    }

    // The binding in force for PREFIX (the default namespace when empty); UNBOUND when PREFIX
    // is not bound. Parts usually declare their few prefixes once, on the root, and use them
    // over and over: a small cache answers most look-ups with one comparison.
    // HEAD is prefix_head of PREFIX.
    std::uint32_t find(std::string_view prefix, std::uint64_t head) {
        const std::uint32_t cached = cache_[slot(prefix, head)];
        if (cached != 0 && matches(bindings_[cached - 1], prefix, head)) [[likely]]
            return cached;
        return search(prefix, head);
    }

    // The URI of a binding; valid until the next declaration or the end of an element that
    // made one.
    std::string_view uri(std::uint32_t binding) const {
        if (binding == 0) return {};
        if (binding == XML_BINDING) return XML_NAMESPACE;
        const Binding& b = bindings_[binding - 1];
        return std::string_view(text_.data() + b.at + b.prefix_size, b.uri_size);
    }

private:
    static std::size_t slot(std::string_view prefix, std::uint64_t head) {
        return ((head * 0x9E3779B97F4A7C15U) ^ prefix.size()) >> (64 - CACHE_BITS);
    }

    [[gnu::noinline]] std::uint32_t search(std::string_view prefix, std::uint64_t head) {
        for (std::size_t i = bindings_.size(); i-- > 0;) {
            if (matches(bindings_[i], prefix, head)) {
                cache_[slot(prefix, head)] = static_cast<std::uint32_t>(i + 1);
                return static_cast<std::uint32_t>(i + 1);
            }
        }
        if (prefix.empty()) return 0;
        if (prefix == "xml") return XML_BINDING;
        return UNBOUND;
    }

    struct Binding {
        std::size_t at;  // where the prefix starts in text_; the URI follows it
        std::size_t prefix_size;
        std::size_t uri_size;
        std::size_t depth;
        std::uint64_t head;  // prefix_head of the prefix
    };

    bool matches(const Binding& b, std::string_view prefix, std::uint64_t head) const {
        return b.head == head && b.prefix_size == prefix.size() &&
               (prefix.size() <= 8 || std::memcmp(text_.data() + b.at + 8, prefix.data() + 8, prefix.size() - 8) == 0);
    }

    static constexpr unsigned CACHE_BITS = 5;
    std::string text_;
    std::vector<Binding> bindings_;
    std::array<std::uint32_t, std::size_t{1} << CACHE_BITS> cache_{};
};

// An open element: its binding and where its local name lies in its qualified name, so its end
// tag (which expat has already matched to the start tag) needs no look-up.
struct OpenElement {
    std::uint32_t binding;
    std::size_t local_at;
    std::size_t local_size;
};

struct ParseState {
    XmlHandler* handler = nullptr;
    XML_Parser parser = nullptr;
    bool as_written = false;
    bool doctype = false;
    // A namespace error stops the parse: which, and on what line.
    XML_Error ns_error = XML_ERROR_NONE;
    XML_Size ns_line = 0;
    XML_Size ns_column = 0;
    Namespaces namespaces;
    std::vector<OpenElement> open;
    std::vector<XmlAttribute> attributes;
};

void fail(ParseState& state, XML_Error error) {
    state.ns_error = error;
    state.ns_line = XML_GetCurrentLineNumber(state.parser);
    state.ns_column = XML_GetCurrentColumnNumber(state.parser);
    XML_StopParser(state.parser, XML_FALSE);
}

// "xmlns" or "xmlns:p": a declaration, not an attribute.
bool is_declaration(const XML_Char* name) {
    return name[0] == 'x' && name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's' &&
           (name[5] == '\0' || name[5] == ':');
}

// A qualified name split at its colon: "prefix:local", or "local" alone.
struct QName {
    std::string_view prefix;
    std::string_view local;
    std::uint64_t head;  // prefix_head of the prefix
    bool prefixed;
};

// False for a name with an empty part or a second colon.
bool split_qname(const XML_Char* name, QName& out) {
    const std::string_view whole(name);
    const void* colon = std::memchr(whole.data(), ':', whole.size());
    if (colon == nullptr) {
        out = QName{{}, whole, 0, false};
        return true;
    }
    const auto cut = static_cast<std::size_t>(static_cast<const char*>(colon) - whole.data());
    // The terminating zero may be read too.
    out = QName{whole.substr(0, cut), whole.substr(cut + 1), prefix_head(name, std::min<std::size_t>(cut, 8), whole.size() + 1), true};
    return cut != 0 && !out.local.empty() && std::memchr(out.local.data(), ':', out.local.size()) == nullptr;
}

// Two prefixed attributes may still name the same attribute through prefixes bound alike.
bool has_duplicate(std::span<const XmlAttribute> attributes) {
    const auto same = [](const XmlAttribute& a, const XmlAttribute& b) { return a.name == b.name && a.ns == b.ns; };
    if (attributes.size() <= 64) {
        for (std::size_t i = 1; i < attributes.size(); ++i) {
            if (attributes[i].ns.empty()) continue;
            for (std::size_t j = 0; j < i; ++j)
                if (same(attributes[i], attributes[j])) return true;
        }
        return false;
    }
    std::vector<std::pair<std::string_view, std::string_view>> names;
    names.reserve(attributes.size());
    for (const XmlAttribute& a : attributes) names.emplace_back(a.ns, a.name);
    std::sort(names.begin(), names.end());
    return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// Names passed on as written, without namespace processing.
void start_as_written(ParseState& state, const XML_Char* name, const XML_Char** attrs) {
    state.attributes.clear();
    for (std::size_t i = 0; attrs[i] != nullptr; i += 2)
        state.attributes.push_back(XmlAttribute{{}, attrs[i], attrs[i + 1]});
    state.handler->start({}, name, state.attributes);
    if (!state.handler->failure.empty()) XML_StopParser(state.parser, XML_FALSE);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* state = static_cast<ParseState*>(data);
    if (state->as_written) return start_as_written(*state, name, attrs);
    if (state->ns_error != XML_ERROR_NONE) return;
    Namespaces& namespaces = state->namespaces;
    const std::size_t depth = state->open.size() + 1;
    // The element's declarations apply to its own name and attributes.
    bool declares = false;
    for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
        if (!is_declaration(attrs[i])) continue;
        declares = true;
        const std::string_view prefix = attrs[i][5] == ':' ? std::string_view(attrs[i] + 6) : std::string_view();
        if (attrs[i][5] == ':' && (prefix.empty() || prefix.find(':') != std::string_view::npos))
            return fail(*state, XML_ERROR_INVALID_TOKEN);
        if (XML_Error error = namespaces.declare(prefix, attrs[i + 1], depth); error != XML_ERROR_NONE)
            return fail(*state, error);
    }
    QName qname;
    if (!split_qname(name, qname)) return fail(*state, XML_ERROR_INVALID_TOKEN);
    const std::uint32_t binding = namespaces.find(qname.prefix, qname.head);
    if (binding == Namespaces::UNBOUND) return fail(*state, XML_ERROR_UNBOUND_PREFIX);
    // Attributes without a prefix are in no namespace, whatever the default.
    state->attributes.clear();
    bool prefixed = false;
    for (std::size_t i = 0; attrs[i] != nullptr; i += 2) {
        if (declares && is_declaration(attrs[i])) continue;
        QName attribute;
        if (!split_qname(attrs[i], attribute)) return fail(*state, XML_ERROR_INVALID_TOKEN);
        std::string_view ns;
        if (attribute.prefixed) {
            const std::uint32_t bound = namespaces.find(attribute.prefix, attribute.head);
            if (bound == Namespaces::UNBOUND) return fail(*state, XML_ERROR_UNBOUND_PREFIX);
            ns = namespaces.uri(bound);
            prefixed = true;
        }
        state->attributes.push_back(XmlAttribute{ns, attribute.local, attrs[i + 1]});
    }
    if (prefixed && state->attributes.size() > 1 && has_duplicate(state->attributes))
        return fail(*state, XML_ERROR_DUPLICATE_ATTRIBUTE);
    state->open.push_back(
        OpenElement{binding, qname.prefixed ? qname.prefix.size() + 1 : 0, qname.local.size()});
    state->handler->start(namespaces.uri(binding), qname.local, state->attributes);
    if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
    auto* state = static_cast<ParseState*>(data);
    if (state->as_written) {
        state->handler->end({}, name);
        if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
        return;
    }
    if (state->ns_error != XML_ERROR_NONE || state->open.empty()) return;
    const OpenElement element = state->open.back();
    state->handler->end(state->namespaces.uri(element.binding), std::string_view(name + element.local_at, element.local_size));
    state->open.pop_back();
    state->namespaces.leave(state->open.size() + 1);
    if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    auto* state = static_cast<ParseState*>(data);
    if (state->ns_error != XML_ERROR_NONE) return;
    state->handler->text(std::string_view(text, static_cast<std::size_t>(length)));
    if (!state->handler->failure.empty()) XML_StopParser(state->parser, XML_FALSE);
}

// Package parts never need a document type declaration; refusing it shuts out entity
// expansion and outside references altogether.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* state = static_cast<ParseState*>(data);
    state->doctype = true;
    XML_StopParser(state->parser, XML_FALSE);
}

// Never reached while document type declarations are refused; kept as a second lock.
void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    auto* state = static_cast<ParseState*>(data);
    state->doctype = true;
    XML_StopParser(state->parser, XML_FALSE);
}

int XMLCALL on_external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
}

// A parser that reads into STATE's handler; null when out of memory.
XML_Parser make_parser(ParseState& state) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) return nullptr;
    state.parser = parser;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    XML_SetStartDoctypeDeclHandler(parser, on_doctype);
    XML_SetEntityDeclHandler(parser, on_entity);
    XML_SetExternalEntityRefHandler(parser, on_external_entity);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    return parser;
}

// Why the parse stopped.
XmlFailure failure_of(const ParseState& state) {
    if (state.doctype) return XmlFailure{XmlFailure::Kind::doctype, {}, 0, 0};
    if (state.ns_error != XML_ERROR_NONE)
        return XmlFailure{XmlFailure::Kind::malformed, XML_ErrorString(state.ns_error), state.ns_line, state.ns_column + 1};
    if (!state.handler->failure.empty()) return XmlFailure{XmlFailure::Kind::handler, state.handler->failure, 0, 0};
    return XmlFailure{XmlFailure::Kind::malformed, XML_ErrorString(XML_GetErrorCode(state.parser)),
                      XML_GetCurrentLineNumber(state.parser), XML_GetCurrentColumnNumber(state.parser) + 1};
}

}  // namespace

std::expected<void, XmlFailure> parse_xml(std::string_view xml, XmlHandler& handler, XmlNames names) {
    ParseState state;
    state.handler = &handler;
    state.as_written = names == XmlNames::as_written;
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(make_parser(state), &XML_ParserFree);
    if (!parser) return std::unexpected(XmlFailure{XmlFailure::Kind::out_of_memory, {}, 0, 0});
    // Fed in pieces: expat takes an int length.
    constexpr std::size_t PIECE = 1 << 20;
    std::size_t offset = 0;
    for (;;) {
        const std::size_t n = std::min(PIECE, xml.size() - offset);
        const bool last = offset + n == xml.size();
        if (XML_Parse(parser.get(), xml.data() + offset, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            return std::unexpected(failure_of(state));
        offset += n;
        if (last) break;
    }
    return {};
}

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
    if (zip_ != nullptr) zip_discard(zip_);
}

PackageResult<void> ZipPackage::open_file(const std::filesystem::path& path) {
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (zip_ == nullptr) return std::unexpected(zip_error_text(code));
    return {};
}

PackageResult<void> ZipPackage::open_bytes(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (zip_ == nullptr) {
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

PackageResult<void> ZipPackage::parse(std::string_view name, XmlHandler& handler) const {
    const std::string member(name);
    zip_file_t* file = zip_fopen(zip_, member.c_str(), 0);
    if (file == nullptr) return std::unexpected(member + ": " + zip_strerror(zip_));
    ParseState state;
    state.handler = &handler;
    XML_Parser parser = make_parser(state);
    if (parser == nullptr) {
        zip_fclose(file);
        return std::unexpected(std::string("out of memory"));
    }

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
        total += static_cast<std::uint64_t>(n);
        if (total > MEMBER_LIMIT) {
            failure = member + ": the part is too large";
            break;
        }
        if (XML_ParseBuffer(parser, static_cast<int>(n), n == 0 ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (state.doctype)
                failure = member + ": document type declarations are not allowed";
            else if (state.ns_error != XML_ERROR_NONE)
                failure = member + ": " + XML_ErrorString(state.ns_error) + " at line " + std::to_string(state.ns_line);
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

PackageResult<std::string> ZipPackage::read(std::string_view name, std::size_t limit) const {
    const std::string member(name);
    zip_file_t* file = zip_fopen(zip_, member.c_str(), 0);
    if (file == nullptr) return std::unexpected(member + ": " + zip_strerror(zip_));
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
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

std::expected<std::string, MemberFailure> ZipPackage::read_member(std::string_view name, std::uint64_t limit) const {
    const std::string member(name);
    const zip_int64_t index = zip_name_locate(zip_, member.c_str(), 0);
    if (index < 0) return std::unexpected(MemberFailure{MemberFailure::Kind::missing, {}});
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
        return std::unexpected(MemberFailure{MemberFailure::Kind::damaged, zip_strerror(zip_)});
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > limit)
        return std::unexpected(MemberFailure{MemberFailure::Kind::too_large, {}});
    zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr) return std::unexpected(MemberFailure{MemberFailure::Kind::damaged, zip_strerror(zip_)});
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> owner(file, &zip_fclose);
    std::string content;
    std::vector<char> chunk(std::size_t{1} << 16);
    for (;;) {
        const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
        // The checksum is compared when the last byte has been read; a mismatch fails here.
        if (n < 0) return std::unexpected(MemberFailure{MemberFailure::Kind::damaged, zip_file_strerror(file)});
        if (n == 0) break;
        // The size in the directory may lie: the limit holds for what is actually unpacked.
        if (content.size() + static_cast<std::size_t>(n) > limit)
            return std::unexpected(MemberFailure{MemberFailure::Kind::too_large, {}});
        content.append(chunk.data(), static_cast<std::size_t>(n));
    }
    return content;
}

std::vector<std::string> ZipPackage::names() const {
    std::vector<std::string> out;
    const zip_int64_t entries = zip_ != nullptr ? zip_get_num_entries(zip_, 0) : 0;
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
        out.emplace_back(name != nullptr ? name : "");
    }
    return out;
}

std::optional<ZipPackage::MemberStart> ZipPackage::read_start(std::size_t index, std::uint64_t limit) const {
    zip_file_t* file = zip_fopen_index(zip_, index, 0);
    if (file == nullptr) return std::nullopt;
    MemberStart start;
    std::vector<char> buffer(std::size_t{1} << 16);
    while (start.bytes.size() < limit) {
        const std::size_t want = std::min<std::uint64_t>(buffer.size(), limit - start.bytes.size());
        const zip_int64_t n = zip_fread(file, buffer.data(), want);
        if (n < 0) {
            start.read_failed = true;
            break;
        }
        if (n == 0) break;
        start.bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    zip_fclose(file);
    return start;
}

std::string resolve_target(std::string_view base_folder, std::string_view target) {
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(base_folder) + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        const std::string part = joined.substr(start, slash - start);
        if (part == "..") {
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

}  // namespace quintavel::package::detail
