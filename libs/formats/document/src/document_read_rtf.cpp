// The RTF reader: text, bold, italic, line breaks, tabs, paragraphs and tables.
#include <array>
#include <climits>

#include "document_builder.hpp"
#include "quintavel/platform/text_scan.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/platform/warnings.hpp"

namespace quintavel::document {

namespace {

using platform::append_utf8;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct Group {
    bool bold = false;
    bool italic = false;
    bool skip = false;
    long uc = 1;
};

struct ControlWord {
    std::string_view name;
    bool has_parameter = false;
    long parameter = 0;
};

// Destinations whose content is never text of the document.
constexpr std::array<std::string_view, 13> SKIPPED_DESTINATIONS = {
    "fonttbl", "colortbl", "stylesheet", "info", "pict", "header", "footer", "latentstyles", "listtable",
    "listoverridetable", "generator", "themedata", "datastore"};

class RtfReader {
public:
    explicit RtfReader(std::string text) : text_(std::move(text)) { groups_.emplace_back(); }

    Document read() {
        while (pos_ < text_.size()) step();
        flush_surrogate();
        if (table_mode_) end_table();
        end_paragraph();
        return builder_.finish();
    }

private:
    Group& group() { return groups_.back(); }

    void add(std::string_view s) {
        if (group().skip) return;
        flush_surrogate();
        builder_.add_text(s, group().bold, group().italic);
    }

    // A first half of a surrogate pair that no second half followed stands for no character.
    void flush_surrogate() {
        if (high_surrogate_ == 0) return;
        high_surrogate_ = 0;
        std::string s;
        append_utf8(s, 0xFFFD);
        builder_.add_text(s, group().bold, group().italic);
    }

    void add_char(char32_t c) {
        std::string s;
        append_utf8(s, c);
        add(s);
    }

    void end_paragraph() {
        flush_surrogate();
        builder_.end_paragraph(Block::paragraph({}));
    }

    void end_table() {
        // The row opened by a row definition repeated after the last row holds nothing.
        if (!row_started_) builder_.drop_empty_last_row();
        builder_.end_table();
        table_mode_ = false;
    }

    // A control word at pos_ (just after the backslash): the letters, an optional parameter and
    // one blank that belongs to it.
    ControlWord read_word() {
        ControlWord word;
        const std::size_t start = pos_;
        while (pos_ < text_.size() && is_letter(text_[pos_])) ++pos_;
        word.name = std::string_view(text_).substr(start, pos_ - start);
        bool negative = false;
        if (pos_ + 1 < text_.size() && text_[pos_] == '-' && is_digit(text_[pos_ + 1])) {
            negative = true;
            ++pos_;
        }
        if (pos_ < text_.size() && is_digit(text_[pos_])) {
            word.has_parameter = true;
            long value = 0;
            while (pos_ < text_.size() && is_digit(text_[pos_])) {
                if (value < LONG_MAX / 20) value = value * 10 + (text_[pos_] - '0');
                ++pos_;
            }
            word.parameter = negative ? -value : value;
        }
        if (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
        return word;
    }

    void step() {
        const char c = text_[pos_];
        if (c == '{') {
            ++pos_;
            groups_.push_back(group());
            return;
        }
        if (c == '}') {
            ++pos_;
            if (groups_.size() > 1) groups_.pop_back();
            return;
        }
        if (c == '\\') {
            ++pos_;
            if (pos_ >= text_.size()) return;
            if (is_letter(text_[pos_])) {
                control_word(read_word());
            } else {
                control_symbol();
            }
            return;
        }
        // The text is valid UTF-8; a stray byte would be taken on its own.
        const std::size_t n = std::max<std::size_t>(platform::decode_utf8_at(text_, pos_).second, 1);
        const std::string_view character = std::string_view(text_).substr(pos_, n);
        pos_ += n;
        if (c == '\r' || c == '\n') return;
        if (group().skip) return;
        if (to_skip_ > 0) {
            --to_skip_;
            return;
        }
        add(character);
    }

    void control_symbol() {
        const char c = text_[pos_++];
        switch (c) {
            case '{':
            case '}':
            case '\\': add(std::string_view(&c, 1)); break;
            case '~': add_char(0x00A0); break;
            case '*': group().skip = true; break;
            case '\'': {
                if (pos_ + 1 >= text_.size()) break;
                const int high = hex_value(text_[pos_]);
                const int low = hex_value(text_[pos_ + 1]);
                if (high < 0 || low < 0) break;
                pos_ += 2;
                // A byte written as the fallback of a preceding \u stands for the same character.
                if (to_skip_ > 0 && !group().skip) {
                    --to_skip_;
                    break;
                }
                add_char(platform::windows1252_char(static_cast<unsigned char>(high * 16 + low)));
                break;
            }
            default: break;
        }
    }

    void control_word(const ControlWord& word) {
        const std::string_view name = word.name;
        for (std::string_view destination : SKIPPED_DESTINATIONS) {
            if (name == destination) {
                group().skip = true;
                return;
            }
        }
        if (name == "par" || name == "sect") {
            if (group().skip) return;
            if (table_mode_) add("\n");
            else end_paragraph();
        } else if (name == "line") {
            add("\n");
        } else if (name == "tab") {
            add("\t");
        } else if (name == "b") {
            group().bold = !(word.has_parameter && word.parameter == 0);
        } else if (name == "i") {
            group().italic = !(word.has_parameter && word.parameter == 0);
        } else if (name == "plain") {
            group().bold = false;
            group().italic = false;
        } else if (name == "u") {
            long code = word.parameter;
            if (code < 0) code += 65536;
            if (group().skip) return;
            to_skip_ = group().uc;
            if (!word.has_parameter || code < 0 || code > 0x10FFFF) return;
            // A character outside the Basic Multilingual Plane comes as two \u, its UTF-16 halves.
            // Control words that give no text (LibreOffice writes \uc1 between the halves) keep a
            // first half waiting.
            if (code >= 0xD800 && code <= 0xDBFF) {
                flush_surrogate();
                high_surrogate_ = code;
                return;
            }
            if (code >= 0xDC00 && code <= 0xDFFF) {
                const long high = high_surrogate_;
                high_surrogate_ = 0;
                add_char(high != 0 ? static_cast<char32_t>(0x10000 + ((high - 0xD800) << 10) + (code - 0xDC00))
                                   : char32_t{0xFFFD});
                return;
            }
            add_char(static_cast<char32_t>(code));
        } else if (name == "uc") {
            group().uc = word.has_parameter && word.parameter >= 0 ? word.parameter : 1;
        } else if (name == "trowd") {
            if (group().skip) return;
            if (!table_mode_) {
                end_paragraph();
                builder_.start_table();
                builder_.start_row();
                table_mode_ = true;
                row_started_ = false;
            } else if (row_started_) {
                // A row definition repeated before its \row (as some writers do) opens no new row.
                builder_.start_row();
                row_started_ = false;
            }
        } else if (name == "cell") {
            if (group().skip) return;
            flush_surrogate();
            builder_.cell_runs() = std::move(builder_.current_runs());
            builder_.current_runs().clear();
            builder_.end_cell();
            row_started_ = true;
        } else if (name == "pard") {
            if (table_mode_ && !group().skip && !table_goes_on()) end_table();
        }
    }

    // After \pard inside a table: whether the next paragraph still belongs to the table. The next
    // 12 characters holding "\intbl" or starting with "\trowd" say so; so does "\intbl" among the
    // paragraph's properties further on (LibreOffice writes many properties before it), up to
    // the paragraph's first text.
    bool table_goes_on() const {
        const std::string_view rest = std::string_view(text_).substr(pos_);
        const std::string_view near = rest.substr(0, 12);
        if (near.find("\\intbl") != std::string_view::npos || near.starts_with("\\trowd")) return true;
        std::size_t i = 0;
        const std::size_t limit = std::min<std::size_t>(rest.size(), 4096);
        while (i < limit) {
            const char c = rest[i];
            if (c == '\r' || c == '\n' || c == '{' || c == '}') {
                ++i;
                continue;
            }
            if (c != '\\' || i + 1 >= rest.size()) return false;
            if (!is_letter(rest[i + 1])) {
                if (rest[i + 1] != '*') return false;
                i += 2;
                continue;
            }
            std::size_t end = i + 1;
            while (end < rest.size() && is_letter(rest[end])) ++end;
            const std::string_view name = rest.substr(i + 1, end - i - 1);
            if (name == "intbl" || name == "trowd") return true;
            if (name == "par" || name == "sect" || name == "cell" || name == "row" || name == "pard" ||
                name == "line" || name == "tab" || name == "u")
                return false;
            if (end < rest.size() && rest[end] == '-') ++end;
            while (end < rest.size() && is_digit(rest[end])) ++end;
            if (end < rest.size() && rest[end] == ' ') ++end;
            i = end;
        }
        return false;
    }

    std::string text_;
    std::size_t pos_ = 0;
    std::vector<Group> groups_;
    detail::DocumentBuilder builder_;
    bool table_mode_ = false;
    // Whether the row opened by the last \trowd has received a cell.
    bool row_started_ = false;
    long to_skip_ = 0;
    // The first half of a surrogate pair given by the last \u, 0 when none.
    long high_surrogate_ = 0;
};

}  // namespace

Document read_rtf(std::string_view bytes) { return RtfReader(decode_document_text(bytes)).read(); }

}  // namespace quintavel::document
