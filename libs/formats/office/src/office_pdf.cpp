// The office converter's entry: the format's reader, the PDF writer, and the warnings about what
// was not drawn.
#include "quintavel/office/office_pdf.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <tuple>
#include <map>

#include "office_slides.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/pdf/pdf_layout.hpp"
#include "quintavel/sheet/sheet.hpp"
#include "quintavel/package/zip_writer.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/package/package.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::office {

namespace {

using package::detail::ZipPackage;

// An OLE compound file: what an office application writes for a password-protected OOXML file.
bool is_compound_file(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t MAGIC[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The length is tested first, so input shorter than the signature is not read past its end.
    return bytes.size() >= sizeof MAGIC && std::equal(std::begin(MAGIC), std::end(MAGIC), bytes.begin());
}

OfficeWarning unsupported(std::string element, std::string reason = "not drawn") {
    return OfficeWarning{OfficeWarning::Kind::UnsupportedElement, std::move(element), std::move(reason)};
}

// ---- Faces of the document layout from the font files ----------------------------------------

// The four faces of the default family (the first four files); the files after them, for other
// scripts, are the faces every one of the four falls back on first, before the system fonts.
std::expected<pdf::PdfFaces, std::string> layout_faces(const OfficeConvertOptions& options) {
    // Only reached when a PDF is wanted: with read_only set the converters return before they ask
    // for faces, so reading needs no font.
    if (options.fonts.empty()) return std::unexpected(std::string("render error: no font was given"));
    pdf::FontSources sources;
    // The index of a file in options.fonts picks its slot, so this order must stay the one the
    // options promise. With fewer than four files the later slots stay empty.
    std::optional<pdf::FontSource>* slots[] = {&sources.regular, &sources.bold, &sources.italic, &sources.bold_italic};
    for (std::size_t i = 0; i < 4 && i < options.fonts.size(); ++i) {
        pdf::FontSource source;
        // The font comes from memory, so the path is a made-up name, such as "Noto Sans 2" for the
        // second file.
        source.path = options.default_family + " " + std::to_string(i + 1);
        // Copies the bytes into a shared buffer, so the source does not depend on the caller's
        // spans staying alive.
        source.bytes = std::make_shared<const std::vector<std::uint8_t>>(options.fonts[i].begin(), options.fonts[i].end());
        *slots[i] = std::move(source);
    }
    auto faces = pdf::load_pdf_faces(sources);
    if (!faces) return std::unexpected("render error: " + faces.error());
    std::vector<pdf::PdfFontFace> scripts;
    for (std::size_t i = 4; i < options.fonts.size(); ++i) {
        pdf::FontSource source;
        source.path = "font " + std::to_string(i + 1);
        source.bytes = std::make_shared<const std::vector<std::uint8_t>>(options.fonts[i].begin(), options.fonts[i].end());
        // A script font that does not load is left out without a word, while a failure among the
        // default faces above ends the conversion.
        if (auto face = pdf::PdfFontFace::load(source)) scripts.push_back(std::move(*face));
    }
    faces->prefer_fallbacks(scripts);
    return std::move(*faces);
}

// ---- Pictures inside a DOCX ------------------------------------------------------------------

// Pictures are marked in the text by characters of a private-use plane, one per picture.
constexpr char32_t PICTURE_MARK_BASE = 0xF0000;
// The marks run from U+F0000 to U+FFFFC, which stays clear of the two noncharacters at the end of
// the plane. mark_pictures accepts no more pictures than this.
constexpr std::size_t PICTURE_MARK_LIMIT = 0xFFFD;
// An inch is 914400 EMU and 72 points, and 914400 / 72 = 12700.
constexpr double EMU_PER_POINT = 12700;
// The tallest picture placed (a little less than the text area of a page).
constexpr double PICTURE_MAX_HEIGHT = 700;
// The height in points that one text line adds to a table cell. picture_block divides by it to
// find how many lines hold a picture's height.
constexpr double TABLE_LINE = 13.5;

// A picture as it lies in the package, with the size the document asks for. A width or height of 0
// means that no usable size was given, and placed_size then works from the pixels.
struct DocxPicture {
    std::string bytes;
    std::string extension;
    double width = 0;   // points
    double height = 0;
};

// Reads a length attribute from the raw text of a tag and gives it in points: cx="914400" becomes
// 72. A missing attribute, a value that is no number and a negative one all give nullopt.
std::optional<double> attribute_emu(std::string_view element, std::string_view name) {
    // The leading space keeps a short name such as cx from matching the tail of a longer attribute
    // name.
    const std::string key = std::string(" ") + std::string(name) + "=\"";
    const std::size_t at = element.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    long long value = 0;
    auto [end, ec] = std::from_chars(element.data() + start, element.data() + element.size(), value);
    if (ec != std::errc() || value < 0) return std::nullopt;
    return static_cast<double>(value) / EMU_PER_POINT;
}

// Searches the raw text without parsing the XML, so the first match in the whole element wins and
// entities in the value stay undecoded. Gives an empty string when the attribute is missing or its
// closing quote is.
std::string attribute_text(std::string_view element, std::string_view name) {
    // name="value" with any namespace prefix before the name.
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = element.find(std::string(name) + "=\"", from);
        if (at == std::string_view::npos) return {};
        // The character before the match must be a colon or a space: embed is found in
        // r:embed="rId1", while a longer name that merely ends in embed is passed over and the
        // search goes on one character further.
        if (at > 0 && (element[at - 1] == ':' || element[at - 1] == ' ')) {
            const std::size_t start = at + name.size() + 2;
            const std::size_t end = element.find('"', start);
            if (end == std::string_view::npos) return {};
            return std::string(element.substr(start, end - start));
        }
        from = at + 1;
    }
}

// Where a relationship id leads. An external target lies outside the package, so mark_pictures
// tests the flag before it looks the target up in the zip.
struct DocxRelationship {
    std::string target;
    bool external = false;
};

// Collects the relationships of the main document part by id while the XML parser runs.
// mark_pictures then finds a picture's part through the id in its r:embed attribute.
class DocxRelsHandler : public package::detail::XmlHandler {
public:
    std::map<std::string, DocxRelationship, std::less<>> rels;
    void start(std::string_view, std::string_view name, std::span<const package::detail::XmlAttribute> attrs) override {
        if (name != "Relationship") return;
        DocxRelationship rel;
        rel.external = package::detail::attribute(attrs, "TargetMode") == "External";
        // Targets are written relative to the document's folder, so media/image1.png has to become
        // word/media/image1.png before it can be looked up in the zip.
        rel.target = package::detail::resolve_target("word/", package::detail::attribute(attrs, "Target"));
        // emplace leaves an existing entry alone, so of two relationships with the same id the
        // first one counts.
        rels.emplace(std::string(package::detail::attribute(attrs, "Id")), std::move(rel));
    }
    void end(std::string_view, std::string_view) override {}
    void text(std::string_view) override {}
};

// Finds the drawings and embedded objects of the document part: pictures in PNG or JPEG are
// replaced by a run of their mark (they are drawn where the mark lands); everything else is
// reported as not drawn.
std::string mark_pictures(std::string_view xml, const ZipPackage& zip,
                          const std::map<std::string, DocxRelationship, std::less<>>& rels,
                          std::vector<DocxPicture>& pictures, std::vector<OfficeWarning>& warnings) {
    std::string out;
    out.reserve(xml.size());
    std::size_t pos = 0;
    std::uint64_t picture_bytes = 0;
    for (;;) {
        const std::size_t drawing = xml.find("<w:drawing", pos);
        const std::size_t object = xml.find("<w:object", pos);
        // npos is the largest value of its type, so the minimum is the nearer of the two elements,
        // and it is npos only when neither is left.
        const std::size_t at = std::min(drawing, object);
        if (at == std::string_view::npos) break;
        const bool is_object = at == object;
        const std::string_view close = is_object ? "</w:object>" : "</w:drawing>";
        const std::size_t end = xml.find(close, at);
        // An element that is never closed ends the scan. pos has not moved yet, so the append
        // after the loop copies everything from there unchanged.
        if (end == std::string_view::npos) break;
        const std::size_t after = end + close.size();
        const std::string_view element = xml.substr(at, after - at);
        // Copies the text before the element, then moves pos behind it. Each branch below must add
        // either the element or its replacement to the output exactly once.
        out.append(xml.substr(pos, at - pos));
        pos = after;
        if (is_object) {
            warnings.push_back(unsupported("embedded object"));
            // The element stays in the XML although it is not drawn, so the document reader still
            // sees what is inside it.
            out.append(element);
            continue;
        }
        // The end of the graphicData uri tells what kind of drawing this is. Charts, diagrams and
        // other drawings only add a warning here and are copied at the bottom of the loop.
        const std::string uri = attribute_text(element, "uri");
        if (uri.ends_with("/chart")) {
            warnings.push_back(unsupported("chart"));
        } else if (uri.ends_with("/diagram")) {
            warnings.push_back(unsupported("SmartArt diagram"));
        } else if (uri.ends_with("/picture")) {
            const std::string id = attribute_text(element, "embed");
            auto rel = rels.find(id);
            // Covers an id without a relationship, a target outside the package and a target the
            // package does not hold. The order matters: the iterator may be read only after the
            // test against end().
            if (rel == rels.end() || rel->second.external || !zip.has(rel->second.target)) {
                warnings.push_back(unsupported("linked picture"));
                out.append(element);
                continue;
            }
            const std::string& name = rel->second.target;
            const std::size_t dot = name.rfind('.');
            const std::string extension = dot == std::string::npos ? std::string() : platform::ascii_lowercase(name.substr(dot + 1));
            if (extension != "png" && extension != "jpg" && extension != "jpeg") {
                warnings.push_back(unsupported("picture " + name, "not drawn: ." + extension + " pictures are not supported"));
                out.append(element);
                continue;
            }
            auto data = zip.read(name, OFFICE_PART_LIMIT);
            // One picture may unpack to 256 MiB and all of them together to 512 MiB. A picture
            // over a limit is reported and its element kept, and the conversion goes on.
            if (!data || data->size() > OFFICE_PART_LIMIT || picture_bytes + data->size() > OFFICE_PART_LIMIT * 2 ||
                pictures.size() >= PICTURE_MARK_LIMIT) {
                warnings.push_back(unsupported("picture " + name, "not drawn: it cannot be read"));
                out.append(element);
                continue;
            }
            picture_bytes += data->size();
            DocxPicture picture;
            picture.bytes = std::move(*data);
            picture.extension = extension;
            // The search is case-sensitive, so it finds wp:extent but not wp:effectExtent. The tag
            // is cut at its closing bracket so that cx and cy are not taken from a later element
            // such as a:ext.
            const std::size_t extent = element.find("extent ");
            if (extent != std::string_view::npos) {
                const std::string_view tag = element.substr(extent, element.find('>', extent) - extent);
                picture.width = attribute_emu(tag, "cx").value_or(0);
                picture.height = attribute_emu(tag, "cy").value_or(0);
            }
            std::string mark;
            // The mark carries the picture's index, so it must be made before the picture is
            // added: the first picture gets U+F0000, the second U+F0001.
            platform::append_utf8(mark, PICTURE_MARK_BASE + static_cast<char32_t>(pictures.size()));
            pictures.push_back(std::move(picture));
            // The whole drawing gives way to a text element inside the run that held it, so the
            // mark passes through the document reader as ordinary text and keeps its place.
            out += "<w:t>" + mark + "</w:t>";
            continue;
        } else if (element.find("txbx") != std::string_view::npos) {
            // A text box: its text is read with the document, its frame is not drawn.
            warnings.push_back(OfficeWarning{OfficeWarning::Kind::PartialRendering, "text box", "drawn as text"});
        } else {
            warnings.push_back(unsupported("drawing"));
        }
        out.append(element);
    }
    // Copies what follows the last element handled, or the whole XML when there was none.
    out.append(xml.substr(pos));
    return out;
}

// Turns a mark back into its picture index. The document's own text may hold a character of this
// range too, so callers must compare the result with the number of pictures before using it.
std::optional<std::size_t> picture_mark(char32_t c) {
    if (c < PICTURE_MARK_BASE || c >= PICTURE_MARK_BASE + PICTURE_MARK_LIMIT) return std::nullopt;
    return static_cast<std::size_t>(c - PICTURE_MARK_BASE);
}

// Splits the runs at picture marks: the text before, the mark, the text after.
struct MarkSplit {
    std::vector<document::Runs> texts;          // one more than marks
    std::vector<std::size_t> marks;
};

// A run "ab", mark 0, "cd" gives the texts "ab" and "cd" and the marks {0}. Two marks side by side
// leave an empty text between them, so texts[k] is always what stands before marks[k].
MarkSplit split_at_marks(const document::Runs& runs) {
    MarkSplit split;
    split.texts.emplace_back();
    for (const document::Run& run : runs) {
        // The copy keeps the run's formatting, so text cut off on either side of a mark looks as
        // it did before.
        document::Run piece = run;
        piece.text.clear();
        for (std::size_t i = 0; i < run.text.size();) {
            auto [c, n] = platform::decode_utf8_at(run.text, i);
            // A byte that does not decode counts as one, so that the loop moves on.
            if (n == 0) n = 1;
            if (auto mark = picture_mark(c)) {
                if (!piece.text.empty()) split.texts.back().push_back(piece);
                piece.text.clear();
                split.marks.push_back(*mark);
                split.texts.emplace_back();
            } else {
                piece.text.append(run.text, i, n);
            }
            i += n;
        }
        if (!piece.text.empty()) split.texts.back().push_back(piece);
    }
    return split;
}

bool has_text(const document::Runs& runs) {
    for (const document::Run& run : runs)
        if (!run.text.empty()) return true;
    return false;
}

// The size a picture takes on the page: its own size, made smaller to fit the text width and
// the tallest picture height.
std::pair<double, double> placed_size(const DocxPicture& picture, std::uint32_t pixel_width, std::uint32_t pixel_height) {
    // If either side is missing, both are taken from the pixels, which keeps the proportions: 96
    // pixels become 72 points.
    double w = picture.width, h = picture.height;
    if (w <= 0 || h <= 0) {
        // No size in the file: its pixels at 96 per inch.
        w = pixel_width * 0.75;
        h = pixel_height * 0.75;
    }
    // The factor never goes above 1, so small pictures are not enlarged. One factor serves both
    // sides: a height of 1400 points allows at most 700 / 1400 = 0.5, and the width shrinks with
    // it. The 8 points leave 4 on each side inside the cell, and the lower bound of 1e-3 keeps the
    // division away from zero.
    const double scale = std::min({1.0, (pdf::LAYOUT_TEXT_WIDTH - 8) / std::max(w, 1e-3), PICTURE_MAX_HEIGHT / std::max(h, 1e-3)});
    return {std::max(1.0, w * scale), std::max(1.0, h * scale)};
}

// A one-cell table that holds the place of a picture: the mark, then enough empty lines for its
// height. Table rows never break across pages, so the picture stays whole on one page.
document::Block picture_block(std::size_t mark, double height) {
    // Rounds up so that the cell is at least as high as the picture: 100 / 13.5 is about 7.4 and
    // gives 8 lines. The small subtraction keeps an exact multiple, such as 27 for 2 lines, from
    // gaining a line through rounding noise.
    const auto lines = static_cast<std::size_t>(std::max(1.0, std::ceil(height / TABLE_LINE - 1e-6)));
    std::string text;
    platform::append_utf8(text, PICTURE_MARK_BASE + static_cast<char32_t>(mark));
    // The mark already stands on the first line, so one line break fewer than the number of lines
    // is added.
    text.append(lines - 1, '\n');
    return document::Block::table({document::TableRow{document::TableCell{document::plain_run(std::move(text))}}});
}

// A picture ready to draw, with its size on the page in points. An rgba width of 0 stands for a
// picture that could not be decoded, and the code below tests for that before placing or drawing
// it.
struct DecodedDocxPicture {
    codec::RgbaPicture rgba;
    double width = 0, height = 0;
};

// The document with each picture mark of a heading, paragraph or list item moved into a block
// of its own; marks inside tables are dropped (those pictures are reported as not drawn).
document::Document place_pictures(const document::Document& in, std::vector<DecodedDocxPicture>& decoded, std::vector<OfficeWarning>& warnings) {
    document::Document out;
    auto mark_block = [&](std::size_t mark) {
        // Drops a mark that has no picture behind it: an index past the list, or a picture whose
        // decoding failed and was reported then.
        if (mark >= decoded.size() || decoded[mark].rgba.width == 0) return;
        out.blocks.push_back(picture_block(mark, decoded[mark].height));
    };
    for (const document::Block& block : in.blocks) {
        if (block.kind == document::BlockKind::Table) {
            document::Block copy = block;
            for (document::TableRow& row : copy.rows)
                for (document::TableCell& cell : row) {
                    MarkSplit split = split_at_marks(cell);
                    if (split.marks.empty()) continue;
                    document::Runs joined;
                    // Joins the texts around the marks again, so the cell keeps its text and loses
                    // only the marks.
                    for (document::Runs& part : split.texts) joined.insert(joined.end(), part.begin(), part.end());
                    cell = std::move(joined);
                    // Pictures that could not be decoded were told of already.
                    for (std::size_t mark : split.marks)
                        if (mark < decoded.size() && decoded[mark].rgba.width > 0)
                            warnings.push_back(unsupported("picture in a table"));
                }
            out.blocks.push_back(std::move(copy));
            continue;
        }
        MarkSplit split = split_at_marks(block.runs);
        if (split.marks.empty()) {
            out.blocks.push_back(block);
            continue;
        }
        for (std::size_t k = 0; k < split.texts.size(); ++k) {
            // Empty texts around a picture would become empty blocks and are left out. The first
            // text of a list item is kept even when empty, so an item that begins with a picture
            // still has its own entry in the list.
            if (has_text(split.texts[k]) || (k == 0 && block.kind == document::BlockKind::ListItem)) {
                document::Block part = block;
                part.runs = std::move(split.texts[k]);
                out.blocks.push_back(std::move(part));
            }
            // There is one text more than there are marks, so the last round has no picture to
            // place.
            if (k < split.marks.size()) mark_block(split.marks[k]);
        }
    }
    return out;
}

// Draws the laid-out pages; the picture marks become their pictures in the place their table
// cell holds (the cell's outline is not drawn).
std::expected<std::string, std::string> draw_pages(const std::vector<pdf::LayoutPage>& pages, const pdf::PdfFaces& faces,
                                                   const std::vector<DecodedDocxPicture>& pictures) {
    pdf::PdfCanvas canvas;
    for (const pdf::LayoutPage& page : pages) {
        canvas.begin_page(pdf::LAYOUT_PAGE_WIDTH, pdf::LAYOUT_PAGE_HEIGHT);
        std::vector<pdf::LayoutBox> picture_boxes;
        for (const pdf::TextItem& item : page.items) {
            // An empty item has no first character to decode, and the pair of zeros makes the next
            // test fail.
            auto [c, n] = item.text.empty() ? std::pair<char32_t, std::size_t>{0, 0} : platform::decode_utf8_at(item.text, 0);
            if (auto mark = n > 0 ? picture_mark(c) : std::nullopt) {
                // The cell's top-left corner: 4 points left of and 14 above the mark's baseline.
                const double x = item.x - 4;
                const double y = item.baseline - 14;
                // Remembers only the corner, since that is all the outline test below compares.
                // With a mark at x 100 and baseline 200 the corner is (96, 186) and the picture is
                // drawn at (100, 190).
                picture_boxes.push_back(pdf::LayoutBox{x, y, 0, 0});
                if (*mark < pictures.size() && pictures[*mark].rgba.width > 0)
                    canvas.draw_picture(pictures[*mark].rgba, x + 4, y + 4, pictures[*mark].width, pictures[*mark].height);
                // The mark itself is never drawn as text, whether or not a picture was found for
                // it.
                continue;
            }
            canvas.draw_text(faces.face(item.bold, item.italic), item.text, item.x, item.baseline, item.size);
        }
        // The boxes come after the text items because the corners of all picture cells on the page
        // must be known first.
        for (const pdf::LayoutBox& box : page.boxes) {
            // The corner was worked out backwards from the text position, so it is compared with a
            // tolerance of 0.01 points and not for equality.
            const bool holds_picture = std::any_of(picture_boxes.begin(), picture_boxes.end(), [&](const pdf::LayoutBox& p) {
                return std::abs(p.x - box.x) < 0.01 && std::abs(p.y - box.y) < 0.01;
            });
            if (!holds_picture) canvas.stroke_rect(box.x, box.y, box.width, box.height, pdf::PDF_RULE_GREY, 0.5);
        }
    }
    auto finished = canvas.finish();
    if (!finished) return std::unexpected("render error: " + finished.error());
    return std::move(*finished);
}

// The pictures take a detour around the document reader: their drawings become marks in the XML,
// the reader carries the marks along as text, place_pictures moves them into blocks of their own,
// and draw_pages puts the pictures where the marks land. The index in a mark ties all these steps
// together.
std::expected<OfficePdf, std::string> convert_docx(std::span<const std::uint8_t> bytes, const OfficeConvertOptions& options) {
    OfficePdf result;
    ZipPackage zip;
    if (auto opened = zip.open_bytes(bytes); !opened) return std::unexpected("parse error: " + opened.error());
    if (!zip.has("word/document.xml")) return std::unexpected(std::string("parse error: word/document.xml is missing from the file"));
    auto xml = zip.read("word/document.xml", OFFICE_PART_LIMIT);
    if (!xml) return std::unexpected("parse error: " + xml.error());
    if (xml->size() > OFFICE_PART_LIMIT) return std::unexpected(std::string("parse error: word/document.xml is larger than 256 MiB"));
    // The relationships part may be missing. The map then stays empty and each picture is reported
    // as a linked one, but a part that is there and does not parse ends the conversion.
    DocxRelsHandler rels;
    if (zip.has("word/_rels/document.xml.rels"))
        if (auto parsed = zip.parse("word/_rels/document.xml.rels", rels); !parsed)
            return std::unexpected("parse error: " + parsed.error());

    std::vector<DocxPicture> pictures;
    std::string marked = mark_pictures(*xml, zip, rels.rels, pictures, result.warnings);
    // The unpacked XML can be as large as 256 MiB and is no longer needed once the marked copy
    // exists.
    xml->clear();
    xml->shrink_to_fit();
    // The document reader takes a package and not bare XML, so the marked part is zipped again, as
    // the only member.
    const package::ZipMember member{"word/document.xml", std::move(marked)};
    auto package = package::zip_in_memory(std::span(&member, 1), false);
    if (!package) return std::unexpected("render error: " + package.error());
    auto document = document::read_docx(*package);
    if (!document) return std::unexpected("parse error: " + document.error());

    // Has one entry for each picture from the start, so a picture that fails to decode leaves an
    // empty entry and the indices in the marks still fit.
    std::vector<DecodedDocxPicture> decoded(pictures.size());
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(pictures[i].bytes.data());
        auto picture = codec::decode_picture_bytes(std::span(data, pictures[i].bytes.size()), pictures[i].extension);
        if (!picture || picture->picture.width == 0 || picture->picture.height == 0) {
            result.warnings.push_back(unsupported("picture", "not drawn: it cannot be decoded"));
            continue;
        }
        decoded[i].rgba = codec::to_rgba8(picture->picture);
        std::tie(decoded[i].width, decoded[i].height) =
            placed_size(pictures[i], decoded[i].rgba.width, decoded[i].rgba.height);
        pictures[i].bytes.clear();
    }
    document::Document placed = place_pictures(*document, decoded, result.warnings);
    // Comes after the pictures have been decoded and placed, so the warnings of those steps are
    // part of a read-only result too. The pdf string stays empty.
    if (options.read_only) return result;

    auto faces = layout_faces(options);
    if (!faces) return std::unexpected(faces.error());
    auto pdf = draw_pages(pdf::layout_document_pages(placed, *faces), *faces, decoded);
    if (!pdf) return std::unexpected(pdf.error());
    result.pdf = std::move(*pdf);
    return result;
}

// ---- XLSX ------------------------------------------------------------------------------------

std::expected<OfficePdf, std::string> convert_xlsx(std::span<const std::uint8_t> bytes, const OfficeConvertOptions& options) {
    OfficePdf result;
    auto sheets = sheet::read_xlsx_bytes(bytes);
    if (!sheets) return std::unexpected("parse error: " + sheets.error());
    // Charts and pictures of the workbook are not drawn.
    ZipPackage zip;
    // The workbook has already been read by now. The package is opened a second time only to look
    // for charts, so a failure here costs nothing but their warnings.
    if (zip.open_bytes(bytes)) {
        // Charts are looked up by number from 1 on, and the first number that is missing ends the
        // search.
        for (int i = 1; i <= 10000; ++i) {
            const std::string name = "xl/charts/chart" + std::to_string(i) + ".xml";
            if (!zip.has(name)) break;
            result.warnings.push_back(unsupported("chart " + name));
        }
    }
    document::Document document = sheet::sheet_document(*sheets);
    if (options.read_only) return result;
    auto faces = layout_faces(options);
    if (!faces) return std::unexpected(faces.error());
    // No pictures are handed over, since the reader for workbooks makes no marks.
    auto pdf = draw_pages(pdf::layout_document_pages(document, *faces), *faces, {});
    if (!pdf) return std::unexpected(pdf.error());
    result.pdf = std::move(*pdf);
    return result;
}

// ---- PPTX ------------------------------------------------------------------------------------

std::expected<OfficePdf, std::string> convert_pptx(std::span<const std::uint8_t> bytes, const OfficeConvertOptions& options) {
    OfficePdf result;
    auto presentation = detail::read_pptx(bytes, result.warnings);
    // The message is passed on as it comes, with no "parse error" put in front of it as in the
    // other two converters.
    if (!presentation) return std::unexpected(presentation.error());
    if (options.read_only) return result;
    auto faces = layout_faces(options);
    if (!faces) return std::unexpected(faces.error());
    // Gets the same warning list as the reader, so notes about drawing follow the notes about
    // reading.
    auto pdf = detail::write_slides_pdf(*presentation, *faces, result.warnings);
    if (!pdf) return std::unexpected(pdf.error());
    result.pdf = std::move(*pdf);
    return result;
}

}  // namespace

std::string office_warning_text(const OfficeWarning& warning) {
    std::string kind;
    switch (warning.kind) {
        case OfficeWarning::Kind::UnsupportedElement: kind = "unsupported element"; break;
        case OfficeWarning::Kind::PartialRendering: kind = "partial rendering"; break;
        case OfficeWarning::Kind::Fallback: kind = "fallback"; break;
        case OfficeWarning::Kind::Skipped: kind = "skipped"; break;
    }
    // The parentheses appear only when there is a reason: "chart" with "not drawn" becomes
    // "unsupported element: chart (not drawn)".
    std::string text = kind + ": " + warning.element;
    if (!warning.reason.empty()) text += " (" + warning.reason + ")";
    return text;
}

// The signature is tested before the format is looked at. An encrypted document is no zip package,
// so the readers could only report it as a parse error.
std::expected<OfficePdf, std::string> convert_office_bytes(OfficeFormat format, std::span<const std::uint8_t> bytes,
                                                           const OfficeConvertOptions& options) {
    if (is_compound_file(bytes)) return std::unexpected(std::string("file is encrypted/password-protected and cannot be converted"));
    // Running out of memory anywhere in reading, layout or drawing becomes an ordinary error
    // result. Exceptions of other types are not caught here.
    try {
        switch (format) {
            case OfficeFormat::Docx: return convert_docx(bytes, options);
            case OfficeFormat::Xlsx: return convert_xlsx(bytes, options);
            case OfficeFormat::Pptx: return convert_pptx(bytes, options);
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(std::string("render error: out of memory"));
    }
    // Reached only when the format is none of the three enum values, since each case above
    // returns.
    return std::unexpected(std::string("unsupported file format: unknown"));
}

}  // namespace quintavel::office
