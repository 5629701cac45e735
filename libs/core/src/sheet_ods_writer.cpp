// The OpenDocument spreadsheet package, its content written directly as text.
#include <type_traits>

#include "quintavel/core/sheet.hpp"
#include "sheet_internal.hpp"
#include "quintavel/core/xml_text.hpp"
#include "quintavel/core/zip_writer.hpp"

namespace quintavel::core {

namespace {

constexpr std::string_view MIMETYPE = "application/vnd.oasis.opendocument.spreadsheet";
constexpr std::string_view MANIFEST =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
    "manifest:version=\"1.2\">"
    "<manifest:file-entry manifest:full-path=\"/\" "
    "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
    "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
    "</manifest:manifest>";
constexpr std::string_view CONTENT_START =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\">"
    "<office:body><office:spreadsheet>";
constexpr std::string_view CONTENT_END = "</office:spreadsheet></office:body></office:document-content>";

// Writes one cell by its variant index: 0 Empty, 1 number, 2 string, 3 boolean, and otherwise a
// date. The typed attribute carries the value, and the paragraph carries the text to show.
void append_cell(std::string& out, const SheetCell& cell) {
    switch (cell.index()) {
        case 0: out += "<table:table-cell/>"; return;
        case 1: {
            const double value = std::get<double>(cell);
            out += "<table:table-cell office:value-type=\"float\" office:value=\"";
            // The attribute and the paragraph get their text from different functions;
            // ContentHandler takes a number from the attribute and ignores the paragraph.
            out += plain_number_text(value);
            out += "\"><text:p>";
            out += number_text(value);
            out += "</text:p></table:table-cell>";
            return;
        }
        case 2: {
            const std::string_view text = std::get<std::string>(cell);
            out += "<table:table-cell office:value-type=\"string\">";
            // Each line becomes a paragraph of its own. "a" with a line feed after it gives two,
            // the second empty, and an empty string gives one empty paragraph. ContentHandler
            // joins paragraphs with line feeds again.
            std::size_t start = 0;
            for (;;) {
                const std::size_t lf = text.find('\n', start);
                out += "<text:p>";
                out += xml_escape(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
                out += "</text:p>";
                if (lf == std::string_view::npos) break;
                start = lf + 1;
            }
            out += "</table:table-cell>";
            return;
        }
        case 3: {
            const bool value = std::get<bool>(cell);
            // Both literals leave the paragraph and the cell open; the next append closes them.
            out += value ? "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"><text:p>TRUE"
                         : "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"false\"><text:p>FALSE";
            out += "</text:p></table:table-cell>";
            return;
        }
        default: {
            const SheetDate& date = std::get<SheetDate>(cell);
            out += "<table:table-cell office:value-type=\"date\" office:date-value=\"";
            // The attribute has 'T' between date and time, as ISO 8601 writes it, while the shown
            // text has a space.
            out += serial_date_text(date.serial, date.has_time, 'T');
            out += "\"><text:p>";
            out += serial_date_text(date.serial, date.has_time, ' ');
            out += "</text:p></table:table-cell>";
            return;
        }
    }
}

// A close guess of the content's size, so that the text grows once.
std::size_t content_size(std::span<const Sheet> sheets) {
    // The figures approximate the markup around each part; 19 is the exact length of an empty
    // cell's tag. Escaped characters and extra paragraphs are not counted, and a low guess only
    // means that the string grows again.
    std::size_t size = CONTENT_START.size() + CONTENT_END.size();
    for (const Sheet& sheet : sheets) {
        size += 40 + sheet.name.size();
        for (const SheetRow& row : sheet.rows) {
            size += 36;
            for (const SheetCell& cell : row)
                size += cell.index() == 0 ? 19 : cell.index() == 2 ? 72 + std::get<std::string>(cell).size() : 112;
        }
    }
    return size;
}

// The content; with RELEASE each row's memory is given back once it is written.
template <class Sheets>
std::string build_content(Sheets& sheets, bool release) {
    std::string out;
    out.reserve(content_size(sheets));
    out += CONTENT_START;
    for (auto& sheet : sheets) {
        out += "<table:table table:name=\"";
        out += xml_escape(sheet.name);
        out += "\">";
        for (auto& row : sheet.rows) {
            out += "<table:table-row>";
            for (const SheetCell& cell : row) append_cell(out, cell);
            out += "</table:table-row>";
            // Sheets given as const have const rows, for which the swap would not compile, so that
            // branch is dropped for them at compile time.
            if constexpr (!std::is_const_v<std::remove_reference_t<decltype(row)>>) {
                // Swapping with a temporary frees the row's storage, whereas clear() would keep
                // its capacity. The caller's row is empty afterwards.
                if (release) SheetRow().swap(row);
            }
        }
        out += "</table:table>";
    }
    out += CONTENT_END;
    return out;
}

// Takes the content by value so that callers can move a large string in. The mimetype member is
// listed first because OpenDocument wants it as the first entry of the archive.
SheetResult<std::string> package_of(std::string content) {
    const ZipMember members[] = {
        {"mimetype", std::string(MIMETYPE)},
        {"META-INF/manifest.xml", std::string(MANIFEST)},
        {"content.xml", std::move(content)},
    };
    auto archive = zip_in_memory(members, true);
    if (!archive) return std::unexpected(archive.error());
    return std::move(*archive);
}

}  // namespace

// Leaves the sheets untouched, unlike ods_package_releasing.
std::string ods_content(std::span<const Sheet> sheets) { return build_content(sheets, false); }

SheetResult<std::string> ods_package(std::span<const Sheet> sheets) { return package_of(ods_content(sheets)); }

namespace detail {

// Consumes the sheets: the rows go while the content grows, and the vector itself before packing
// starts, so the cells and the archive are never in memory together. The caller's vector is empty
// afterwards even if packing fails.
SheetResult<std::string> ods_package_releasing(std::vector<Sheet>& sheets) {
    std::string content = build_content(sheets, true);
    sheets.clear();
    sheets.shrink_to_fit();
    return package_of(std::move(content));
}

}  // namespace detail

}  // namespace quintavel::core
