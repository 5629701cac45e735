// The DOCX and ODT readers: one XML member of the ZIP package, read through the shared package
// reader (checksums checked) and handled event by event (no DTDs, no entity declarations).
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "document_builder.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/package/package.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/platform/ascii.hpp"

namespace quintavel::document {

namespace {

std::uint64_t part_limit = DOCUMENT_PART_LIMIT;

}  // namespace

void detail::set_document_part_limit(std::uint64_t bytes) { part_limit = bytes == 0 ? DOCUMENT_PART_LIMIT : bytes; }

namespace {

std::string lower_first(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

using package::detail::MemberFailure;
using package::detail::XmlAttribute;
using package::detail::XmlFailure;
using package::detail::XmlHandler;
using Attributes = std::span<const XmlAttribute>;

// Opens the package in `bytes`.
DocumentResult<void> open_package(package::detail::ZipPackage& package, std::string_view bytes) {
    if (auto opened = package.open_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        !opened)
        return std::unexpected(lower_first(std::move(opened.error())));
    return {};
}

// The uncompressed bytes of a member that a document may leave out; none when it is not there.
DocumentResult<std::optional<std::string>> read_optional_member(package::detail::ZipPackage& package, const char* member) {
    auto content = package.read_member(member, part_limit);
    if (content) return std::optional<std::string>(std::move(*content));
    switch (content.error().kind) {
    case MemberFailure::Kind::missing:
        return std::optional<std::string>();
    case MemberFailure::Kind::too_large:
        return std::unexpected(std::string(member) + " is larger than 256 MiB");
    case MemberFailure::Kind::damaged:
        break;
    }
    return std::unexpected(lower_first(std::move(content.error().message)));
}

// The uncompressed bytes of one member of the archive in `bytes`.
DocumentResult<std::string> read_zip_member(package::detail::ZipPackage& package, const char* member) {
    auto content = package.read_member(member, part_limit);
    if (content) return std::move(*content);
    switch (content.error().kind) {
    case MemberFailure::Kind::missing:
        return std::unexpected(std::string(member) + " is missing from the file");
    case MemberFailure::Kind::too_large:
        return std::unexpected(std::string(member) + " is larger than 256 MiB");
    case MemberFailure::Kind::damaged:
        break;
    }
    return std::unexpected(lower_first(std::move(content.error().message)));
}

// The value of the attribute with this exact qualified name.
std::optional<std::string_view> attribute_value(Attributes attributes, std::string_view name) {
    for (const XmlAttribute& a : attributes)
        if (a.name == name) return a.value;
    return std::nullopt;
}

// Element names are compared as written, with their prefixes.
DocumentResult<void> read_xml(std::string_view xml, XmlHandler& handler) {
    if (!platform::is_valid_utf8(xml)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    auto parsed = package::detail::parse_xml(xml, handler, package::detail::XmlNames::as_written);
    if (parsed) return {};
    const XmlFailure& failure = parsed.error();
    switch (failure.kind) {
    case XmlFailure::Kind::doctype:
        // Document type declarations (and with them entity declarations and external entities)
        // are never read: a word-processing part has no need of them.
        return std::unexpected(std::string("the document holds a document type declaration"));
    case XmlFailure::Kind::out_of_memory:
        return std::unexpected(std::string("out of memory"));
    case XmlFailure::Kind::handler:
        return std::unexpected(failure.message);
    case XmlFailure::Kind::malformed:
        break;
    }
    return std::unexpected(lower_first(failure.message) + " at line " + std::to_string(failure.line) + ", column " +
                           std::to_string(failure.column));
}

// "0", "none" and "false" turn a property off; anything else, or no value, turns it on.
bool toggle_value(std::optional<std::string_view> value) {
    if (!value) return true;
    return !(*value == "0" || *value == "none" || *value == "false");
}

std::string_view trim_ascii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Tells which elements of a part to pass over whole: `start` and `end` are called for every element,
// and `skipping` holds from the start of a passed-over element up to its end.
class SkippedElements {
public:
    // Passes over the element just started, with everything inside it.
    void skip() { depth_ = 1; }
    bool skipping() const { return depth_ > 0; }
    // Called before handling a start; true while inside a passed-over element.
    bool start() {
        if (depth_ > 0) ++depth_;
        return depth_ > 0;
    }
    // Called before handling an end; true for the passed-over element's own end and what lies in it.
    bool end() {
        if (depth_ == 0) return false;
        --depth_;
        return true;
    }

private:
    unsigned depth_ = 0;
};

// The number formats of a DOCX file's lists: which numbering instance (w:num) uses which
// abstract definition, the format (w:numFmt) of each level, and the numbering that paragraph
// styles carry (a "List Number" style names its numbering in styles.xml, not in the paragraph).
struct DocxNumbering {
    struct StyleNumbering {
        std::optional<std::string> num_id;
        std::optional<unsigned> level;
        std::optional<std::string> based_on;
    };
    std::unordered_map<std::string, std::unordered_map<unsigned, std::string>> abstract_formats;
    std::unordered_map<std::string, std::string> num_abstract;
    std::unordered_map<std::string, std::unordered_map<unsigned, std::string>> num_overrides;
    std::unordered_map<std::string, StyleNumbering> styles;

    // Whether the list NUM_ID shows numbers at LEVEL: none when the file does not say.
    std::optional<bool> numbered(const std::string& num_id, unsigned level) const {
        const std::string* format = nullptr;
        if (auto o = num_overrides.find(num_id); o != num_overrides.end())
            if (auto l = o->second.find(level); l != o->second.end()) format = &l->second;
        if (format == nullptr) {
            auto a = num_abstract.find(num_id);
            if (a == num_abstract.end()) return std::nullopt;
            auto levels = abstract_formats.find(a->second);
            if (levels == abstract_formats.end()) return std::nullopt;
            auto l = levels->second.find(level);
            if (l == levels->second.end()) return std::nullopt;
            format = &l->second;
        }
        // "bullet" shows a symbol and "none" nothing; every other format counts.
        return *format != "bullet" && *format != "none";
    }

    // The numbering (instance and level) a paragraph style gives, following its bases.
    std::pair<std::optional<std::string>, unsigned> style_numbering(const std::string& style_id) const {
        std::optional<std::string> num_id;
        std::optional<unsigned> level;
        std::string id = style_id;
        for (int depth = 0; depth < 16; ++depth) {
            auto found = styles.find(id);
            if (found == styles.end()) break;
            if (!num_id && found->second.num_id) num_id = found->second.num_id;
            if (!level && found->second.level) level = found->second.level;
            if (!found->second.based_on) break;
            id = *found->second.based_on;
        }
        return {num_id, level.value_or(0)};
    }
};

std::optional<unsigned> parse_list_level(std::optional<std::string_view> value) {
    if (!value) return std::nullopt;
    auto count = detail::parse_count(*value);
    if (!count || *count > 8) return std::nullopt;
    return static_cast<unsigned>(*count);
}

// Reads word/numbering.xml into the numbering.
class DocxNumberingReader final : public XmlHandler {
public:
    explicit DocxNumberingReader(DocxNumbering& numbering) : numbering_(numbering) {}

    void start(std::string_view, std::string_view name, Attributes attributes) override {
        const auto value = attribute_value(attributes, "w:val");
        if (name == "w:abstractNum") {
            abstract_ = std::string(attribute_value(attributes, "w:abstractNumId").value_or(""));
            num_.reset();
        } else if (name == "w:num") {
            num_ = std::string(attribute_value(attributes, "w:numId").value_or(""));
            abstract_.reset();
        } else if (name == "w:abstractNumId" && num_ && value) {
            numbering_.num_abstract[*num_] = std::string(*value);
        } else if (name == "w:lvl") {
            level_ = parse_list_level(attribute_value(attributes, "w:ilvl"));
        } else if (name == "w:lvlOverride") {
            override_level_ = parse_list_level(attribute_value(attributes, "w:ilvl"));
        } else if (name == "w:numFmt" && value && level_) {
            if (abstract_) numbering_.abstract_formats[*abstract_].try_emplace(*level_, *value);
            else if (num_ && override_level_) numbering_.num_overrides[*num_].try_emplace(*override_level_, *value);
        }
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "w:abstractNum") abstract_.reset();
        else if (name == "w:num") num_.reset();
        else if (name == "w:lvl") level_.reset();
        else if (name == "w:lvlOverride") override_level_.reset();
    }
    void text(std::string_view) override {}

private:
    DocxNumbering& numbering_;
    std::optional<std::string> abstract_;
    std::optional<std::string> num_;
    std::optional<unsigned> level_;
    std::optional<unsigned> override_level_;
};

// Reads the numbering of the paragraph styles of word/styles.xml.
class DocxStyleReader final : public XmlHandler {
public:
    explicit DocxStyleReader(DocxNumbering& numbering) : numbering_(numbering) {}

    void start(std::string_view, std::string_view name, Attributes attributes) override {
        const auto value = attribute_value(attributes, "w:val");
        if (name == "w:style") {
            style_ = std::string(attribute_value(attributes, "w:styleId").value_or(""));
        } else if (!style_) {
            return;
        } else if (name == "w:basedOn" && value) {
            numbering_.styles[*style_].based_on = std::string(*value);
        } else if (name == "w:pPr") {
            in_ppr_ = true;
        } else if (name == "w:numId" && in_ppr_ && value) {
            numbering_.styles[*style_].num_id = std::string(*value);
        } else if (name == "w:ilvl" && in_ppr_) {
            numbering_.styles[*style_].level = parse_list_level(value);
        }
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "w:style") style_.reset();
        else if (name == "w:pPr") in_ppr_ = false;
    }
    void text(std::string_view) override {}

private:
    DocxNumbering& numbering_;
    std::optional<std::string> style_;
    bool in_ppr_ = false;
};

class DocxHandler final : public XmlHandler {
public:
    explicit DocxHandler(const DocxNumbering& numbering) : numbering_(numbering) {}

    void start(std::string_view, std::string_view name, Attributes attributes) override {
        if (skipped_.start()) return;
        // Markup-compatibility blocks hold the same content more than once (a text box as a
        // drawing shape and again as a VML shape): only the first choice is read, or the
        // fallback when there is no choice.
        if (name == "mc:AlternateContent") {
            alternates_.push_back(false);
            return;
        }
        if (name == "mc:Choice" || name == "mc:Fallback") {
            if (!alternates_.empty()) {
                if (alternates_.back()) skipped_.skip();
                alternates_.back() = true;
            }
            return;
        }
        if (name == "w:txbxContent") {
            start_box();
            return;
        }
        // Tables inside a text box are read as its paragraphs.
        if (!boxes_.empty() && (name == "w:tbl" || name == "w:tr")) return;

        if (name == "w:p") {
            level_ = 0;
            list_ = false;
            style_id_.clear();
            num_id_.reset();
            list_level_.reset();
        } else if (name == "w:r") {
            bold_ = false;
            italic_ = false;
        } else if (name == "w:b") {
            if (!in_ppr_) bold_ = toggle_value(attribute_value(attributes, "w:val"));
        } else if (name == "w:i") {
            if (!in_ppr_) italic_ = toggle_value(attribute_value(attributes, "w:val"));
        } else if (name == "w:t") {
            in_text_ = true;
        } else if (name == "w:br" || name == "w:cr") {
            builder_.add_text("\n", bold_, italic_);
        } else if (name == "w:tab") {
            if (!in_ppr_) builder_.add_text("\t", bold_, italic_);
        } else if (name == "w:pPr") {
            in_ppr_ = true;
        } else if (name == "w:numPr") {
            if (in_ppr_) list_ = true;
        } else if (name == "w:numId") {
            if (in_ppr_) num_id_ = std::string(attribute_value(attributes, "w:val").value_or(""));
        } else if (name == "w:ilvl") {
            if (in_ppr_) list_level_ = parse_list_level(attribute_value(attributes, "w:val"));
        } else if (name == "w:pStyle") {
            const std::string_view style = attribute_value(attributes, "w:val").value_or("");
            if (in_ppr_) style_id_ = std::string(style);
            paragraph_style(style);
        } else if (name == "w:tbl") {
            builder_.start_table();
        } else if (name == "w:tr") {
            builder_.start_row();
        }
    }

    void end(std::string_view, std::string_view name) override {
        if (skipped_.end()) return;
        if (name == "mc:AlternateContent") {
            if (!alternates_.empty()) alternates_.pop_back();
            return;
        }
        if (name == "w:txbxContent") {
            end_box();
            return;
        }
        if (!boxes_.empty() && (name == "w:tbl" || name == "w:tc")) return;

        if (name == "w:t") {
            in_text_ = false;
        } else if (name == "w:pPr") {
            in_ppr_ = false;
        } else if (name == "w:tbl") {
            builder_.end_table();
        } else if (name == "w:tc") {
            builder_.end_cell();
        } else if (name == "w:p") {
            end_paragraph();
        }
    }

    void text(std::string_view text) override {
        if (in_text_ && !skipped_.skipping()) builder_.add_text(text, bold_, italic_);
    }

    Document finish() {
        // Boxes outside any paragraph still give their text.
        give_following();
        return builder_.finish();
    }

private:
    // A paragraph read but not yet given to the builder: the paragraphs of a text box follow the
    // paragraph that holds the box.
    struct HeldParagraph {
        Block block;
        Runs runs;
    };

    // The state of the paragraph that holds an open text box, kept while the box is read.
    struct OpenBox {
        Runs runs;
        std::uint8_t level = 0;
        bool list = false;
        std::string style_id;
        std::optional<std::string> num_id;
        std::optional<unsigned> list_level;
        bool bold = false;
        bool italic = false;
        std::vector<HeldParagraph> following;  // of the holding paragraph, from its earlier boxes
        std::vector<HeldParagraph> content;    // the box's own paragraphs, in order
    };

    void start_box() {
        OpenBox box{std::move(builder_.current_runs()), level_, list_, std::move(style_id_), std::move(num_id_),
                    list_level_, bold_, italic_, std::move(following_), {}};
        style_id_.clear();
        num_id_.reset();
        list_level_.reset();
        builder_.current_runs().clear();
        following_.clear();
        boxes_.push_back(std::move(box));
        level_ = 0;
        list_ = false;
        in_text_ = false;
    }

    void end_box() {
        // Text of a box paragraph left open is kept as one more paragraph of the box.
        if (!builder_.current_runs().empty() || !following_.empty()) hold_box_paragraph();
        OpenBox box = std::move(boxes_.back());
        boxes_.pop_back();
        builder_.current_runs() = std::move(box.runs);
        level_ = box.level;
        list_ = box.list;
        style_id_ = std::move(box.style_id);
        num_id_ = std::move(box.num_id);
        list_level_ = box.list_level;
        bold_ = box.bold;
        italic_ = box.italic;
        following_ = std::move(box.following);
        for (HeldParagraph& held : box.content) following_.push_back(std::move(held));
    }

    // Ends a paragraph inside a text box: it and the boxes it holds go to the box's content.
    void hold_box_paragraph() {
        std::vector<HeldParagraph>& content = boxes_.back().content;
        Block block = paragraph_block();
        content.push_back(HeldParagraph{std::move(block), std::move(builder_.current_runs())});
        builder_.current_runs().clear();
        for (HeldParagraph& held : following_) content.push_back(std::move(held));
        following_.clear();
    }

    void paragraph_style(std::string_view value) {
        const std::string style = platform::ascii_lowercase(value);
        if (style == "title") {
            level_ = 1;
        } else if (style.size() >= 7 && style.starts_with("heading")) {
            level_ = detail::parse_level(trim_ascii(std::string_view(style).substr(7)));
        } else if (style.find("list") != std::string::npos) {
            list_ = true;
        }
    }

    // Whether the list paragraph shows numbers, by the numbering it or its style names.
    bool numbered_by_definition() const {
        auto [style_num, style_level] = numbering_.style_numbering(style_id_);
        const std::optional<std::string>& num_id = num_id_ ? num_id_ : style_num;
        if (!num_id) return false;
        return numbering_.numbered(*num_id, list_level_.value_or(style_level)).value_or(false);
    }

    // The block (without its runs) for the paragraph being read.
    Block paragraph_block() {
        if (level_ != 0) return Block::heading(level_, {});
        // A paragraph style that carries numbering makes list items too.
        if (list_ || (!style_id_.empty() && numbering_.style_numbering(style_id_).first)) {
            bool ordered = false;
            if (!builder_.in_table()) {
                auto labelled = take_list_label();
                ordered = labelled ? *labelled : numbered_by_definition();
            }
            return Block::list_item(ordered, {});
        }
        return Block::paragraph({});
    }

    void end_paragraph() {
        if (!boxes_.empty()) {
            hold_box_paragraph();
            return;
        }
        builder_.end_paragraph(paragraph_block());
        give_following();
    }

    // Gives the held box paragraphs to the builder.
    void give_following() {
        for (HeldParagraph& held : following_) {
            builder_.current_runs() = std::move(held.runs);
            builder_.end_paragraph(std::move(held.block));
        }
        following_.clear();
    }

    // The "•" + tab and "N." + tab labels that our own writer puts before list text: removed, and
    // telling a numbered item from a bullet item; none when the text has no such label.
    std::optional<bool> take_list_label() {
        Runs& runs = builder_.current_runs();
        if (runs.empty()) return std::nullopt;
        std::string& first = runs.front().text;
        const std::size_t tab = first.find('\t');
        if (tab == std::string::npos) return std::nullopt;
        const std::string_view label = std::string_view(first).substr(0, tab);
        bool ordered = false;
        if (label == "\xE2\x80\xA2") {
            ordered = false;
        } else if (label.size() >= 2 && label.back() == '.' &&
                   label.substr(0, label.size() - 1).find_first_not_of("0123456789") == std::string_view::npos) {
            ordered = true;
        } else {
            return std::nullopt;
        }
        first.erase(0, tab + 1);
        if (first.empty()) runs.erase(runs.begin());
        return ordered;
    }

    const DocxNumbering& numbering_;
    detail::DocumentBuilder builder_;
    SkippedElements skipped_;
    std::vector<bool> alternates_;  // per open mc:AlternateContent: whether a branch was taken
    std::vector<OpenBox> boxes_;
    std::vector<HeldParagraph> following_;  // box paragraphs due after the paragraph being read
    std::uint8_t level_ = 0;
    bool list_ = false;
    std::string style_id_;                 // the paragraph's style
    std::optional<std::string> num_id_;    // the numbering it names itself
    std::optional<unsigned> list_level_;   // and the level in it
    bool in_ppr_ = false;
    bool bold_ = false;
    bool italic_ = false;
    bool in_text_ = false;
};

struct OdtTextStyle {
    std::string name;
    bool bold = false;
    bool italic = false;
};

// Per list style, by level (from 1): whether the level shows numbers.
using OdtListStyles = std::unordered_map<std::string, std::unordered_map<unsigned, bool>>;

// Collects the list styles of an ODT part: a level styled as a number counts unless its format is
// empty (a number style that shows nothing); bullet and picture levels do not.
class OdtListStyleCollector : public XmlHandler {
public:
    explicit OdtListStyleCollector(OdtListStyles& lists) : lists_(lists) {}

    void start(std::string_view, std::string_view name, Attributes attributes) override {
        if (name == "text:list-style") {
            list_ = std::string(attribute_value(attributes, "style:name").value_or(""));
            return;
        }
        if (!list_) return;
        const bool number = name == "text:list-level-style-number";
        if (!number && name != "text:list-level-style-bullet" && name != "text:list-level-style-image") return;
        auto level = detail::parse_count(attribute_value(attributes, "text:level").value_or(""));
        if (!level || *level == 0 || *level > 10) return;
        const bool shows = number && attribute_value(attributes, "style:num-format").value_or("1") != "";
        lists_[*list_].try_emplace(static_cast<unsigned>(*level), shows);
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "text:list-style") list_.reset();
    }
    void text(std::string_view) override {}

private:
    OdtListStyles& lists_;
    std::optional<std::string> list_;
};

class OdtStyleCollector final : public OdtListStyleCollector {
public:
    explicit OdtStyleCollector(OdtListStyles& lists) : OdtListStyleCollector(lists) {}

    void start(std::string_view uri, std::string_view name, Attributes attributes) override {
        OdtListStyleCollector::start(uri, name, attributes);
        if (name == "style:style") {
            auto value = attribute_value(attributes, "style:name");
            current_ = value ? std::optional<std::string>(*value) : std::nullopt;
        } else if (name == "style:text-properties" && current_) {
            styles.push_back(OdtTextStyle{*current_, attribute_value(attributes, "fo:font-weight") == "bold",
                                          attribute_value(attributes, "fo:font-style") == "italic"});
        }
    }
    void end(std::string_view uri, std::string_view name) override {
        OdtListStyleCollector::end(uri, name);
        if (name == "style:style") current_.reset();
    }

    std::vector<OdtTextStyle> styles;

private:
    std::optional<std::string> current_;
};

struct Emphasis {
    bool bold = false;
    bool italic = false;
};

class OdtHandler final : public XmlHandler {
public:
    OdtHandler(const std::vector<OdtTextStyle>& styles, const OdtListStyles& lists) : lists_(lists) {
        // The first style of a name is the one used.
        for (const OdtTextStyle& style : styles) styles_.emplace(style.name, Emphasis{style.bold, style.italic});
    }

    void start(std::string_view, std::string_view name, Attributes attributes) override {
        if (skipped_.start()) return;
        if (name == "text:note") {
            // A footnote or endnote: its mark and its body are left out, and the paragraph that
            // holds it goes on as one.
            skipped_.skip();
        } else if (name == "office:text") {
            in_body_ = true;
        } else if (name == "text:p" || name == "text:span") {
            if (in_body_) push_style(attribute_value(attributes, "text:style-name"));
        } else if (name == "text:h") {
            if (!in_body_) return;
            level_ = detail::parse_level(attribute_value(attributes, "text:outline-level").value_or(""));
            push_style(std::nullopt);
        } else if (name == "text:s") {
            auto count = detail::parse_count(attribute_value(attributes, "text:c").value_or(""));
            // A count beyond any real document's is not honoured in full.
            const std::size_t blanks = count ? std::min<unsigned long>(*count, 65536) : 1;
            add(std::string(blanks, ' '));
        } else if (name == "text:tab") {
            add("\t");
        } else if (name == "text:line-break") {
            add("\n");
        } else if (name == "text:list") {
            ++list_depth_;
            // A list inside another takes the outer list's style unless it names its own.
            auto style = attribute_value(attributes, "text:style-name");
            list_styles_.push_back(style ? std::string(*style) : list_styles_.empty() ? std::string() : list_styles_.back());
        } else if (name == "table:table") {
            builder_.start_table();
        } else if (name == "table:table-row") {
            builder_.start_row();
        }
    }

    void end(std::string_view, std::string_view name) override {
        if (skipped_.end()) return;
        if (name == "text:span") {
            if (!stack_.empty()) stack_.pop_back();
        } else if (name == "text:list") {
            if (list_depth_ > 0) --list_depth_;
            if (!list_styles_.empty()) list_styles_.pop_back();
        } else if (name == "table:table") {
            builder_.end_table();
        } else if (name == "table:table-cell") {
            builder_.end_cell();
        } else if ((name == "text:p" || name == "text:h") && in_body_) {
            if (!stack_.empty()) stack_.pop_back();
            if (name == "text:h") builder_.end_paragraph(Block::heading(level_, {}));
            else if (list_depth_ > 0) builder_.end_paragraph(Block::list_item(numbered_list(), {}));
            else builder_.end_paragraph(Block::paragraph({}));
        }
    }

    void text(std::string_view text) override {
        if (in_body_ && !stack_.empty() && !skipped_.skipping())
            builder_.add_text(text, stack_.back().bold, stack_.back().italic);
    }

    Document finish() { return builder_.finish(); }

private:
    void push_style(std::optional<std::string_view> style_name) {
        Emphasis own;
        if (style_name) {
            if (auto found = styles_.find(std::string(*style_name)); found != styles_.end()) own = found->second;
        }
        if (!stack_.empty()) {
            own.bold = own.bold || stack_.back().bold;
            own.italic = own.italic || stack_.back().italic;
        }
        stack_.push_back(own);
    }

    void add(std::string_view text) {
        const Emphasis top = stack_.empty() ? Emphasis{} : stack_.back();
        builder_.add_text(text, top.bold, top.italic);
    }

    // Whether the innermost open list shows numbers at its level.
    bool numbered_list() const {
        if (list_styles_.empty()) return false;
        auto style = lists_.find(list_styles_.back());
        if (style == lists_.end()) return false;
        auto level = style->second.find(static_cast<unsigned>(list_styles_.size()));
        return level != style->second.end() && level->second;
    }

    std::unordered_map<std::string, Emphasis> styles_;
    const OdtListStyles& lists_;
    std::vector<std::string> list_styles_;  // per open list: its style name
    detail::DocumentBuilder builder_;
    SkippedElements skipped_;
    std::vector<Emphasis> stack_;
    bool in_body_ = false;
    std::uint8_t level_ = 1;
    unsigned list_depth_ = 0;
};

}  // namespace

DocumentResult<Document> read_docx(std::string_view bytes) {
    package::detail::ZipPackage package;
    if (auto opened = open_package(package, bytes); !opened) return std::unexpected(opened.error());
    auto xml = read_zip_member(package, "word/document.xml");
    if (!xml) return std::unexpected(xml.error());
    // The list formats: numbering definitions and the numbering of paragraph styles. They only
    // tell numbered lists from bullet lists, so a file without them (or with parts that cannot be
    // read) has bullet lists, and its text is read all the same.
    DocxNumbering numbering;
    if (auto numbering_xml = read_optional_member(package, "word/numbering.xml"); numbering_xml && *numbering_xml) {
        DocxNumberingReader reader(numbering);
        if (!read_xml(**numbering_xml, reader)) numbering = DocxNumbering{};
        if (auto styles_xml = read_optional_member(package, "word/styles.xml"); styles_xml && *styles_xml) {
            DocxStyleReader styles(numbering);
            if (!read_xml(**styles_xml, styles)) numbering.styles.clear();
        }
    }
    DocxHandler handler(numbering);
    if (auto parsed = read_xml(*xml, handler); !parsed) return std::unexpected(parsed.error());
    return handler.finish();
}

DocumentResult<Document> read_odt(std::string_view bytes) {
    package::detail::ZipPackage package;
    if (auto opened = open_package(package, bytes); !opened) return std::unexpected(opened.error());
    auto xml = read_zip_member(package, "content.xml");
    if (!xml) return std::unexpected(xml.error());
    OdtListStyles lists;
    OdtStyleCollector collector(lists);
    if (auto parsed = read_xml(*xml, collector); !parsed) return std::unexpected(parsed.error());
    // Named list styles live in styles.xml; like the numbering of DOCX, they only tell numbered
    // lists from bullet lists, so a styles part that cannot be read leaves bullet lists.
    if (auto styles_xml = read_optional_member(package, "styles.xml"); styles_xml && *styles_xml) {
        OdtListStyles named;
        OdtListStyleCollector named_collector(named);
        if (read_xml(**styles_xml, named_collector))
            for (auto& [name, levels] : named) lists.try_emplace(name, std::move(levels));
    }
    OdtHandler handler(collector.styles, lists);
    if (auto parsed = read_xml(*xml, handler); !parsed) return std::unexpected(parsed.error());
    return handler.finish();
}

}  // namespace quintavel::document
