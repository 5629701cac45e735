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

namespace quintavel::core {

namespace {

std::uint64_t part_limit = DOCUMENT_PART_LIMIT;

}  // namespace

void detail::set_document_part_limit(std::uint64_t bytes) { part_limit = bytes == 0 ? DOCUMENT_PART_LIMIT : bytes; }

namespace {

std::string lower_first(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

using detail::MemberFailure;
using detail::XmlAttribute;
using detail::XmlFailure;
using detail::XmlHandler;
using Attributes = std::span<const XmlAttribute>;

// The uncompressed bytes of one member of the archive in `bytes`.
DocumentResult<std::string> read_zip_member(std::string_view bytes, const char* member) {
    detail::ZipPackage package;
    if (auto opened = package.open_bytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        !opened)
        return std::unexpected(lower_first(std::move(opened.error())));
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
    if (!is_valid_utf8(xml)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
    auto parsed = detail::parse_xml(xml, handler, detail::XmlNames::as_written);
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

class DocxHandler final : public XmlHandler {
public:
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
        } else if (name == "w:pStyle") {
            paragraph_style(attribute_value(attributes, "w:val").value_or(""));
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
        bool bold = false;
        bool italic = false;
        std::vector<HeldParagraph> following;  // of the holding paragraph, from its earlier boxes
        std::vector<HeldParagraph> content;    // the box's own paragraphs, in order
    };

    void start_box() {
        OpenBox box{std::move(builder_.current_runs()), level_, list_, bold_, italic_, std::move(following_), {}};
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

    // The block (without its runs) for the paragraph being read.
    Block paragraph_block() {
        if (level_ != 0) return Block::heading(level_, {});
        if (list_) {
            bool ordered = false;
            if (!builder_.in_table()) ordered = take_list_label();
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
    // telling a numbered item from a bullet item.
    bool take_list_label() {
        Runs& runs = builder_.current_runs();
        if (runs.empty()) return false;
        std::string& first = runs.front().text;
        const std::size_t tab = first.find('\t');
        if (tab == std::string::npos) return false;
        const std::string_view label = std::string_view(first).substr(0, tab);
        bool ordered = false;
        if (label == "\xE2\x80\xA2") {
            ordered = false;
        } else if (label.size() >= 2 && label.back() == '.' &&
                   label.substr(0, label.size() - 1).find_first_not_of("0123456789") == std::string_view::npos) {
            ordered = true;
        } else {
            return false;
        }
        first.erase(0, tab + 1);
        if (first.empty()) runs.erase(runs.begin());
        return ordered;
    }

    detail::DocumentBuilder builder_;
    SkippedElements skipped_;
    std::vector<bool> alternates_;  // per open mc:AlternateContent: whether a branch was taken
    std::vector<OpenBox> boxes_;
    std::vector<HeldParagraph> following_;  // box paragraphs due after the paragraph being read
    std::uint8_t level_ = 0;
    bool list_ = false;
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

class OdtStyleCollector final : public XmlHandler {
public:
    void start(std::string_view, std::string_view name, Attributes attributes) override {
        if (name == "style:style") {
            auto value = attribute_value(attributes, "style:name");
            current_ = value ? std::optional<std::string>(*value) : std::nullopt;
        } else if (name == "style:text-properties" && current_) {
            styles.push_back(OdtTextStyle{*current_, attribute_value(attributes, "fo:font-weight") == "bold",
                                          attribute_value(attributes, "fo:font-style") == "italic"});
        }
    }
    void end(std::string_view, std::string_view name) override {
        if (name == "style:style") current_.reset();
    }
    void text(std::string_view) override {}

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
    explicit OdtHandler(const std::vector<OdtTextStyle>& styles) {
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
        } else if (name == "table:table") {
            builder_.end_table();
        } else if (name == "table:table-cell") {
            builder_.end_cell();
        } else if ((name == "text:p" || name == "text:h") && in_body_) {
            if (!stack_.empty()) stack_.pop_back();
            if (name == "text:h") builder_.end_paragraph(Block::heading(level_, {}));
            else if (list_depth_ > 0) builder_.end_paragraph(Block::list_item(false, {}));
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

    std::unordered_map<std::string, Emphasis> styles_;
    detail::DocumentBuilder builder_;
    SkippedElements skipped_;
    std::vector<Emphasis> stack_;
    bool in_body_ = false;
    std::uint8_t level_ = 1;
    unsigned list_depth_ = 0;
};

}  // namespace

DocumentResult<Document> read_docx(std::string_view bytes) {
    auto xml = read_zip_member(bytes, "word/document.xml");
    if (!xml) return std::unexpected(xml.error());
    DocxHandler handler;
    if (auto parsed = read_xml(*xml, handler); !parsed) return std::unexpected(parsed.error());
    return handler.finish();
}

DocumentResult<Document> read_odt(std::string_view bytes) {
    auto xml = read_zip_member(bytes, "content.xml");
    if (!xml) return std::unexpected(xml.error());
    OdtStyleCollector collector;
    if (auto parsed = read_xml(*xml, collector); !parsed) return std::unexpected(parsed.error());
    OdtHandler handler(collector.styles);
    if (auto parsed = read_xml(*xml, handler); !parsed) return std::unexpected(parsed.error());
    return handler.finish();
}

}  // namespace quintavel::core
