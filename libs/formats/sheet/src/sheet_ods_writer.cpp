// The OpenDocument spreadsheet package, its content written directly as text.
#include <type_traits>

#include "quintavel/sheet/sheet.hpp"
#include "quintavel/sheet/sheet_internal.hpp"
#include "quintavel/package/xml_text.hpp"
#include "quintavel/package/zip_writer.hpp"

namespace quintavel::sheet {

namespace {

// Turns sheets into OpenDocument spreadsheet output by two routes that share the cell writers and
// the content constants. One builds the whole content text in a single string. The other drives an
// OdsWriter: start opens the archive and leaves content.xml as the open entry, cells gather in its
// buffer, pass_on moves that buffer into the entry, and finish closes the XML, the entry and the
// archive in that order. A failed archive step ends the writing and is returned to the caller. The
// releasing variant uses up its input as it goes.
constexpr std::string_view MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";
// The media type of the root entry repeats MIMETYPE, so the two must change together. A further
// part added to the archive in start would need its own file-entry here.
constexpr std::string_view MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";
// Ends with the document, body and spreadsheet elements still open; sheets are appended as table
// elements after it, and CONTENT_END closes the three. The style names ce1 and ce2 are used again
// by append_ods_cell.
constexpr std::string_view CONTENT_START =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
    "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
    "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.2\">"
    // Date cells show as dates only through a date style: ce1 for a date, ce2 with the time.
    "<office:automatic-styles>"
    "<number:date-style style:name=\"N1\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "</number:date-style>"
    "<number:date-style style:name=\"N2\"><number:year number:style=\"long\"/><number:text>-</number:text>"
    "<number:month number:style=\"long\"/><number:text>-</number:text><number:day number:style=\"long\"/>"
    "<number:text> </number:text><number:hours number:style=\"long\"/><number:text>:</number:text>"
    "<number:minutes number:style=\"long\"/><number:text>:</number:text><number:seconds number:style=\"long\"/>"
    "</number:date-style>"
    "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>"
    "<style:style style:name=\"ce2\" style:family=\"table-cell\" style:data-style-name=\"N2\"/>"
    "</office:automatic-styles>"
    "<office:body><office:spreadsheet>";
constexpr std::string_view CONTENT_END = "</office:spreadsheet></office:body></office:document-content>";

}  // namespace

namespace detail {

// The number is written twice through two different formatters: the attribute carries the value
// itself, the paragraph the text to display.
void append_ods_number_cell(std::string& out, double value) {
    out += "<table:table-cell office:value-type=\"float\" office:value=\"";
    append_plain_number_text(out, value);
    out += "\"><text:p>";
    append_number_text(out, value);
    out += "</text:p></table:table-cell>";
}

// Each line of the text becomes its own paragraph, since a raw line feed in the XML would not show
// as a line break. "a\nb" gives two paragraphs, "a\n" gives "a" and an empty one, and an empty
// text still gives one empty paragraph.
void append_ods_text_cell(std::string& out, std::string_view text) {
    out += "<table:table-cell office:value-type=\"string\">";
    std::size_t start = 0;
    for (;;) {
        const std::size_t lf = text.find('\n', start);
        out += "<text:p>";
        package::append_xml_escaped(out, text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
        out += "</text:p>";
        if (lf == std::string_view::npos) break;
        start = lf + 1;
    }
    out += "</table:table-cell>";
}

// The case numbers follow the order of the alternatives in SheetCell, so a change of that order
// must be repeated here. An alternative added at the end would reach the default case, where
// std::get throws because the cell holds no SheetDate.
void append_ods_cell(std::string& out, const SheetCell& cell) {
    switch (cell.index()) {
        case 0: append_ods_empty_cell(out); return;
        case 1: append_ods_number_cell(out, std::get<double>(cell)); return;
        case 2: append_ods_text_cell(out, std::get<std::string>(cell)); return;
        case 3: {
            const bool value = std::get<bool>(cell);
            out += value ? "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE"
                         : "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE";
            out += "</text:p></table:table-cell>";
            return;
        }
        default: {
            const SheetDate& date = std::get<SheetDate>(cell);
            out += date.has_time ? "<table:table-cell table:style-name=\"ce2\" office:value-type=\"date\" office:date-value=\""
                                 : "<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"";
            // The attribute needs the ISO form with T between date and time, while the displayed
            // text has a blank there.
            out += serial_date_text(date.serial, date.has_time, 'T');
            out += "\"><text:p>";
            out += serial_date_text(date.serial, date.has_time, ' ');
            out += "</text:p></table:table-cell>";
            return;
        }
    }
}

// The content is handed to the archive in pieces of about this size.
constexpr std::size_t CONTENT_PIECE = std::size_t{1} << 20;

OdsWriter::OdsWriter(const package::ZipWriter::Sink& sink) : zip_(sink) {}

// The format wants mimetype as the first entry and uncompressed, so that the file type can be
// recognised from the leading bytes of the archive. content.xml is left open on return, and what
// the writer buffers afterwards belongs to it.
SheetResult<void> OdsWriter::start() {
    if (auto ok = zip_.add("mimetype", MIMETYPE, package::ZipMethod::Stored); !ok) return std::unexpected(ok.error());
    if (auto ok = zip_.add("META-INF/manifest.xml", MANIFEST, package::ZipMethod::Deflate); !ok)
        return std::unexpected(ok.error());
    if (auto ok = zip_.begin_entry("content.xml", package::ZipMethod::Deflate); !ok) return std::unexpected(ok.error());
    // The margin above the piece size leaves room for text that carries the buffer past the
    // threshold, without a reallocation for a modest overshoot.
    out_.reserve(CONTENT_PIECE + 4096);
    out_ += CONTENT_START;
    return {};
}

void OdsWriter::begin_sheet(std::string_view name) {
    out_ += "<table:table table:name=\"";
    package::append_xml_escaped(out_, name);
    out_ += "\">";
}

// Hands the buffer to the open entry once it holds at least CONTENT_PIECE bytes, or whatever it
// holds when ALWAYS is set. An empty buffer succeeds without a write.
SheetResult<void> OdsWriter::pass_on(bool always) {
    if (out_.empty() || (!always && out_.size() < CONTENT_PIECE)) return {};
    auto ok = zip_.write_entry(out_);
    // Emptied before the result is looked at, so a piece that failed is not sent a second time.
    out_.clear();
    if (!ok) return std::unexpected(ok.error());
    return {};
}

// The last piece is usually below the threshold and has to be forced out before the entry is
// closed; the archive can be finished only after that.
SheetResult<void> OdsWriter::finish() {
    out_ += CONTENT_END;
    if (auto ok = pass_on(true); !ok) return ok;
    if (auto ok = zip_.end_entry(); !ok) return std::unexpected(ok.error());
    if (auto ok = zip_.finish(); !ok) return std::unexpected(ok.error());
    return {};
}

}  // namespace detail

namespace {

// Writes the package to SINK, the content streamed in pieces; with RELEASE each row's memory is
// given back once it is written, so that memory stays near the size of the sheets read.
template <class Sheets>
SheetResult<void> write_package(Sheets& sheets, bool release, const package::ZipWriter::Sink& sink) {
    detail::OdsWriter writer(sink);
    if (auto ok = writer.start(); !ok) return ok;
    for (auto& sheet : sheets) {
        writer.begin_sheet(sheet.name);
        for (auto& row : sheet.rows) {
            writer.begin_row();
            for (const SheetCell& cell : row) detail::append_ods_cell(writer.content(), cell);
            // For const sheets the swap would not compile, so this branch is dropped at compile
            // time and RELEASE has no effect there.
            if constexpr (!std::is_const_v<std::remove_reference_t<decltype(row)>>) {
                // Swapping with a temporary frees the row's storage, where clear() would keep its
                // capacity. The cells are already in the writer's buffer by now, so the row is no
                // longer needed.
                if (release) SheetRow().swap(row);
            }
            if (auto ok = writer.end_row(); !ok) return ok;
        }
        writer.end_sheet();
    }
    return writer.finish();
}

}  // namespace

// Produces the same kind of content as the streamed route but holds it all in memory and makes no
// archive. Changes to the table or row markup have to match what OdsWriter writes.
std::string ods_content(std::span<const Sheet> sheets) {
    std::string out(CONTENT_START);
    for (const Sheet& sheet : sheets) {
        out += "<table:table table:name=\"";
        package::append_xml_escaped(out, sheet.name);
        out += "\">";
        for (const SheetRow& row : sheet.rows) {
            out += "<table:table-row>";
            for (const SheetCell& cell : row) detail::append_ods_cell(out, cell);
            out += "</table:table-row>";
        }
        out += "</table:table>";
    }
    out += CONTENT_END;
    return out;
}

SheetResult<std::string> ods_package(std::span<const Sheet> sheets) {
    std::string archive;
    // This sink collects the archive in memory and returns true each time, so it does not itself
    // stop the writing.
    auto written = write_package(sheets, false, [&](std::string_view bytes) {
        archive.append(bytes);
        return true;
    });
    if (!written) return std::unexpected(written.error());
    return archive;
}

namespace detail {

// The caller's sheets are empty afterwards whether or not the writing succeeded, so a failed write
// cannot be repeated from the same vector.
SheetResult<void> write_ods_releasing(std::vector<Sheet>& sheets, const package::ZipWriter::Sink& sink) {
    auto written = write_package(sheets, true, sink);
    sheets.clear();
    sheets.shrink_to_fit();
    return written;
}

}  // namespace detail

}  // namespace quintavel::sheet
