// In-process conversion of word-processing documents.
//
// A reader turns an input file into one small, format-neutral `Document`; a writer turns that
// model into the bytes of the target format. The model is flat: headings, paragraphs, one-level
// list items and tables, all made of styled text runs. Everything else in a source (pictures,
// fonts, colours, sizes, page layout, links, footnotes) is dropped on reading.
//
// Every writer is a pure function of the model (and, for HTML and EPUB, the title): the same
// input gives the same bytes, ZIP members included.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quintavel::platform {
class CancelFlag;
}  // namespace quintavel::platform

namespace quintavel::document {

// A piece of text (UTF-8) with two flags. The text may hold line feeds, which every writer
// renders as a line break inside its block, and tabs.
struct Run {
    std::string text;
    bool bold = false;
    bool italic = false;

    bool operator==(const Run&) const = default;
};

using Runs = std::vector<Run>;
// A table cell is a list of runs; a row is a list of cells. Rows of one table may have different
// cell counts; writers that need a column count take the longest row.
using TableCell = Runs;
using TableRow = std::vector<TableCell>;

enum class BlockKind : std::uint8_t {
    Heading = 0,    // level and runs
    Paragraph = 1,  // runs (may be empty)
    ListItem = 2,   // ordered flag and runs
    Table = 3,      // rows
};

// One block of a document. Only the fields of its kind are used; the others stay empty.
struct Block {
    BlockKind kind = BlockKind::Paragraph;
    // Heading level, always 1, 2 or 3 (readers clamp deeper levels to 3).
    std::uint8_t level = 0;
    // ListItem: numbered (true) or bullet (false). Lists never nest and store no number.
    bool ordered = false;
    Runs runs;
    std::vector<TableRow> rows;

    bool operator==(const Block&) const = default;

    static Block heading(std::uint8_t level, Runs runs);
    static Block paragraph(Runs runs);
    static Block list_item(bool ordered, Runs runs);
    static Block table(std::vector<TableRow> rows);
};

// The whole document: its blocks in order. A document may be empty; every writer then writes its
// empty skeleton. The source's own title, author and metadata are not kept.
struct Document {
    std::vector<Block> blocks;

    bool operator==(const Document&) const = default;
};

// The numbers of list items. A list is a maximal run of consecutive ListItem blocks of one kind
// (bullet or numbered), as the HTML and ODT writers open them; the counter is increased by every
// ListItem, starts again at 1 where the kind changes and is reset by any other block, so every
// numbered list starts at 1, also right after a bullet list.
class ListCounter {
public:
    // Feeds the next block; gives the counter after it (0 for a block that is not a list item).
    unsigned next(const Block& block) {
        if (block.kind != BlockKind::ListItem) count_ = 0;
        else count_ = count_ > 0 && block.ordered == ordered_ ? count_ + 1 : 1;
        ordered_ = block.ordered;
        return count_;
    }
    unsigned value() const { return count_; }

private:
    unsigned count_ = 0;
    bool ordered_ = false;
};

// The target of convert_document, by its code.
enum class DocumentTarget : std::uint8_t {
    Docx = 0,
    Odt = 1,
    Rtf = 2,
    PlainText = 3,
    Html = 4,
    Markdown = 5,
    Epub = 6,
    Pdf = 7,
};

// A reader's or writer's result: the value, or a short lower-case failure message without a final
// full stop.
template <class T>
using DocumentResult = std::expected<T, std::string>;

// ---- Model helpers ------------------------------------------------------------------------

// The file name without its last extension ("report.final" for report.final.docx), invalid
// UTF-8 replaced by U+FFFD; empty when the path has no file name.
std::string document_title(const std::filesystem::path& input);
// Appends the texts of the runs, without separator, to `out`.
void runs_plain_text(std::span<const Run> runs, std::string& out);
std::string runs_plain_text(std::span<const Run> runs);
// A run with bold and italic off.
Run plain_run(std::string text);
// Text after a UTF-8 byte-order mark (which is dropped) is UTF-8, invalid sequences replaced by
// U+FFFD; text without one that is not valid UTF-8 is read as Windows-1252.
std::string decode_document_text(std::string_view bytes);
// Whether decode_document_text reads these bytes as Windows-1252.
bool document_text_is_windows1252(std::string_view bytes);
// Splits at line feeds; a carriage return ending a line goes with it; a final line feed makes no
// extra empty line.
std::vector<std::string_view> split_document_lines(std::string_view text);

// ---- Readers ------------------------------------------------------------------------------

// Reads the file by its lower-cased extension ("docx", "odt", "rtf", "txt", "md"). Fails with the
// system's error text when the file cannot be read, "cannot read .EXT documents" for any other
// extension, or the container's error for a broken DOCX or ODT. Warnings about the reading (a
// text that is not UTF-8) are added to WARNINGS when given.
DocumentResult<Document> read_document(const std::filesystem::path& input, std::string_view extension,
                                       std::vector<std::string>* warnings = nullptr);

// The readers of read_document, on the file's bytes. Plain text, Markdown and RTF never fail.
Document read_plain_text(std::string_view bytes);
Document read_markdown(std::string_view bytes);
DocumentResult<Document> read_docx(std::string_view bytes);
DocumentResult<Document> read_odt(std::string_view bytes);
Document read_rtf(std::string_view bytes);

// The inline part of the Markdown dialect: backslash escapes, `*`/`_` emphasis (doubled: bold),
// back-ticks dropped. A new run starts at every emphasis marker; no run has empty text.
Runs tokenize_markdown_inline(std::string_view text);

// A limit on the uncompressed size of the one member a DOCX or ODT reader reads; a larger one
// fails with "NAME is larger than 256 MiB".
inline constexpr std::uint64_t DOCUMENT_PART_LIMIT = 256ull * 1024 * 1024;

namespace detail {
// Tests lower the limit to check it without inflating 256 MiB; 0 restores DOCUMENT_PART_LIMIT.
void set_document_part_limit(std::uint64_t bytes);
}  // namespace detail

// ---- Writers ------------------------------------------------------------------------------

// The style sheet of the HTML and EPUB outputs.
inline constexpr std::string_view CONTENT_CSS =
    "body{font-family:system-ui,sans-serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.5}"
    "table{border-collapse:collapse}td{border:1px solid #999;padding:.3em .5em;vertical-align:top}";

std::string write_docx_runs(std::span<const Run> runs);
std::string write_odt_runs(std::span<const Run> runs);
std::string write_rtf_runs(std::span<const Run> runs);
std::string write_html_runs(std::span<const Run> runs);
std::string write_markdown_runs(std::span<const Run> runs);
// The HTML body (the elements between <body> and </body>), shared by HTML and EPUB.
std::string write_html_blocks(const Document& document);

// The package writers fail only when the ZIP writer does, with its message.
DocumentResult<std::string> write_docx(const Document& document);
DocumentResult<std::string> write_odt(const Document& document);
std::string write_rtf(const Document& document);
std::string write_plain_text(const Document& document);
std::string write_html(const Document& document, std::string_view title);
std::string write_markdown(const Document& document);
DocumentResult<std::string> write_epub(const Document& document, std::string_view title);

// The bytes of one target. PDF is not written here: the PDF layout lays documents out
// (write_document_pdf of quintavel/pdf/pdf_layout.hpp).
DocumentResult<std::string> write_document(const Document& document, DocumentTarget target,
                                           std::string_view title);

}  // namespace quintavel::document
