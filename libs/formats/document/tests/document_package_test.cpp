// The DOCX and ODT writers and readers, and the package members of EPUB.
#include <zip.h>

#include <gtest/gtest.h>

#include <map>

#include "quintavel/document/document.hpp"
#include "quintavel/package/zip_writer.hpp"
#include "quintavel/testing.hpp"

using namespace quintavel::document;

namespace {

// The second field of Run is bold and the third italic, as the expected markup below shows:
// b("bold") must come out with <w:b/> in DOCX and i("it") with <w:i/>. The four one-letter helpers
// keep the expected block lists short enough to compare by eye with the markup.
Run b(std::string t) { return Run{std::move(t), true, false}; }
Run i(std::string t) { return Run{std::move(t), false, true}; }
Run p(std::string t) { return plain_run(std::move(t)); }
Run bi(std::string t) { return Run{std::move(t), true, true}; }

// The members of an archive, in order, with their compression methods; CRCs are checked.
struct Member {
    // The full path inside the archive, such as "word/document.xml"; the tests compare it exactly,
    // including case and slashes.
    std::string name;
    // The content after decompression, so sizes checked against it do not depend on how well the
    // member was compressed.
    std::string bytes;
    // True when the member was written without compression. The mimetype members must have this
    // set, while the XML parts must not.
    bool stored = false;
};
// Opens the archive straight from memory with libzip and copies each member out, so the result
// stays valid after the archive is closed. An archive that cannot be opened records a failure and
// yields an empty list rather than stopping the test. Callers that index into the result therefore
// assert its size first.
std::vector<Member> unzip(const std::string& archive) {
    std::vector<Member> members;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It still belongs to the string, which has to stay
    // alive and unchanged until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    // ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so a writer
    // whose two copies of a member's details disagree fails here and not only in a stricter
    // reader.
    zip_t* zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(zip, nullptr) << zip_error_strerror(&error);
    if (zip == nullptr) return members;
    for (zip_int64_t k = 0; k < zip_get_num_entries(zip, 0); ++k) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(k), 0, &st);
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(k), 0);
        // The buffer takes its size from the directory entry, and the next check requires the read
        // to return exactly that many bytes. A member that decompresses to less than it declares
        // is thus a failure.
        std::string bytes(st.size, '\0');
        EXPECT_EQ(zip_fread(file, bytes.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(file);
        members.push_back({st.name, bytes, st.comp_method == ZIP_CM_STORE});
    }
    // Closes without writing anything back, and releases the source along with the archive. A
    // read-only archive has no changes to commit.
    zip_discard(zip);
    return members;
}

// Finds a member by exact name, unpacking the whole archive on each call; tests that look at
// several parts call unzip once and keep the list. A missing member is recorded as a failure, but
// the empty string returned lets the test go on to its other checks.
std::string member(const std::string& archive, std::string_view name) {
    for (const Member& m : unzip(archive))
        if (m.name == name) return m.bytes;
    ADD_FAILURE() << "no member " << name;
    return {};
}

// Returns the text after the first occurrence of open, up to the next close. The search for close
// starts behind open, so an earlier close is not picked up. If open is absent, the result is a
// marker naming it, which makes the failed comparison readable. If close is absent, the result
// runs to the end of the text, because substr cuts an oversized count.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
    const std::size_t start = text.find(open);
    if (start == std::string::npos) return "<missing " + std::string(open) + ">";
    const std::size_t end = text.find(close, start + open.size());
    return text.substr(start + open.size(), end - start - open.size());
}

// Builds the smallest DOCX these tests read: one member, with no content types, relationships,
// styles or numbering. Anything a test expects from such a file must follow from the body alone.
// Only the prefix w is declared, so bodies that use mc, wps or v rely on the reader accepting
// undeclared prefixes.
std::string docx_with_body(std::string_view body) {
    std::vector<quintavel::package::ZipMember> members = {
        {"word/document.xml",
         "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body>" + std::string(body) + "</w:body></w:document>"}};
    return quintavel::package::zip_in_memory(members, false).value();
}

// The ODT counterpart of docx_with_body: a lone content.xml without mimetype or manifest. The
// styles argument lands in the automatic styles, before the body that refers to them by name, and
// may be empty.
std::string odt_with(std::string_view styles, std::string_view body) {
    std::vector<quintavel::package::ZipMember> members = {
        {"content.xml", "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:o\" xmlns:style=\"urn:s\" "
                        "xmlns:text=\"urn:t\" xmlns:table=\"urn:ta\" xmlns:fo=\"urn:fo\"><office:automatic-styles>" +
                            std::string(styles) + "</office:automatic-styles><office:body><office:text>" +
                            std::string(body) + "</office:text></office:body></office:document-content>"}};
    return quintavel::package::zip_in_memory(members, false).value();
}

// A file under the tests' data folder, as bytes.
std::string test_data(std::string_view name) {
    // The path starts from a source directory fixed when the tests are built, so the data is found
    // whatever the working directory is.
    return quintavel::testing::read_file(std::filesystem::path(QUINTAVEL_SOURCE_DIR) / "libs/formats/document/tests/data" / name);
}

// The document shared by the writer and round-trip tests. The order matters: "two" and "three" are
// neighbours and must be numbered 1 and 2, while the paragraph after them makes "one" start again
// at 1. The words are the items' text, not their numbers. The second table row has three cells
// against two in the first, which shows how the column count is found. Changing a block here means
// changing the expected DOCX and ODT markup too.
const Document SAMPLE = {{
    Block::heading(1, {p("Title")}),
    Block::paragraph({p("a <&> "), b("bold"), i("it"), bi("both")}),
    Block::list_item(false, {p("dot")}),
    Block::list_item(true, {p("two")}),
    Block::list_item(true, {p("three")}),
    Block::paragraph({p("x\ny\tz")}),
    Block::list_item(true, {p("one")}),
    Block::table({{{p("c1")}, {p("c2")}}, {{p("d1")}, {p("d2")}, {b("d3")}}}),
}};

// Pins the DOCX output down to the byte where it matters: member order, the sizes of the constant
// parts and the whole body markup. A deliberate change to the writer has to update these values.
TEST(DocxWriter, PackageMembersAndBody) {
    const std::string docx = write_docx(SAMPLE).value();
    const auto members = unzip(docx);
    std::vector<std::string> names;
    std::map<std::string, std::size_t> sizes;
    for (const Member& m : members) {
        names.push_back(m.name);
        sizes[m.name] = m.bytes.size();
        EXPECT_FALSE(m.stored) << m.name;
    }
    // Compared as an ordered list, so a part added, dropped or moved fails. The content types part
    // comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                               "word/_rels/document.xml.rels", "word/styles.xml"}));
    // These three parts are checked by length only. A failure here means their fixed text changed,
    // even if the body below still matches.
    EXPECT_EQ(sizes["[Content_Types].xml"], 557u);
    EXPECT_EQ(sizes["_rels/.rels"], 298u);
    EXPECT_EQ(sizes["word/_rels/document.xml.rels"], 283u);

    // The cut ends at the section properties, so page settings can change without touching the
    // long expectation below.
    const std::string body = between(member(docx, "word/document.xml"), "<w:body>", "<w:sectPr>");
    // List labels are written as ordinary text followed by a tab, not through Word's numbering;
    // "\xE2\x80\xA2" is the bullet U+2022 in UTF-8. That is why the reader must later recognise
    // and strip such labels. The grid has three columns because the widest row has three cells,
    // and the shorter row is not padded. A line break or tab inside a run splits its text into
    // several w:t elements within the same w:r.
    EXPECT_EQ(body,
              "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Title</w:t></w:r></w:p>"
              "<w:p><w:r><w:t xml:space=\"preserve\">a &lt;&amp;&gt; </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t "
              "xml:space=\"preserve\">bold</w:t></w:r><w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">it</w:t>"
              "</w:r><w:r><w:rPr><w:b/><w:i/></w:rPr><w:t xml:space=\"preserve\">both</w:t></w:r></w:p>"
              "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:t "
              "xml:space=\"preserve\">\xE2\x80\xA2</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">dot</w:t>"
              "</w:r></w:p>"
              "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:t "
              "xml:space=\"preserve\">1.</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">two</w:t></w:r></w:p>"
              "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:t "
              "xml:space=\"preserve\">2.</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">three</w:t></w:r>"
              "</w:p>"
              "<w:p><w:r><w:t xml:space=\"preserve\">x</w:t><w:br/><w:t xml:space=\"preserve\">y</w:t><w:tab/><w:t "
              "xml:space=\"preserve\">z</w:t></w:r></w:p>"
              "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:r><w:t "
              "xml:space=\"preserve\">1.</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">one</w:t></w:r></w:p>"
              "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr>"
              "<w:tblGrid><w:gridCol w:w=\"3212\"/><w:gridCol w:w=\"3212\"/><w:gridCol w:w=\"3212\"/></w:tblGrid>"
              "<w:tr><w:tc><w:p><w:r><w:t xml:space=\"preserve\">c1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t "
              "xml:space=\"preserve\">c2</w:t></w:r></w:p></w:tc></w:tr><w:tr><w:tc><w:p><w:r><w:t "
              "xml:space=\"preserve\">d1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t xml:space=\"preserve\">d2</w:t>"
              "</w:r></w:p></w:tc><w:tc><w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">d3</w:t></w:r></w:p>"
              "</w:tc></w:tr></w:tbl><w:p/>");
    // Writing the same document twice must give identical bytes, so nothing that varies between
    // calls, such as the current time, may enter the archive.
    EXPECT_EQ(write_docx(SAMPLE).value(), docx);

    // With no blocks, the body holds just the section properties, with no empty paragraph put in.
    const std::string empty = member(write_docx({}).value(), "word/document.xml");
    EXPECT_NE(empty.find("<w:body><w:sectPr>"), std::string::npos);
    const std::string styles = member(docx, "word/styles.xml");
    // The outline level counts from 0 in WordprocessingML, so heading 2 carries 1. Font size is in
    // half-points, so 30 is 15 pt, and spacing is in twentieths of a point, so 240 before is 12
    // pt.
    EXPECT_NE(styles.find("<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn "
                          "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing "
                          "w:before=\"240\" w:after=\"120\"/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:sz "
                          "w:val=\"30\"/></w:rPr></w:style>"),
              std::string::npos);
    EXPECT_TRUE(styles.ends_with("<w:insideV w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"999999\"/>"
                                 "</w:tblBorders></w:tblPr></w:style></w:styles>"));
}

// Checks the ODT package around the same sample. The blocks are those of the DOCX test, but lists
// become real list elements here instead of paragraphs with labels.
TEST(OdtWriter, PackageMembersAndBody) {
    const std::string odt = write_odt(SAMPLE).value();
    const auto members = unzip(odt);
    // An assertion, not an expectation, since the lines below index the members by position and
    // would run past the end of a shorter list.
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].name, "mimetype");
    // OpenDocument wants the mimetype first and uncompressed, so that a program can recognise the
    // format from the leading bytes without unpacking anything.
    EXPECT_TRUE(members[0].stored);
    EXPECT_EQ(members[0].bytes, "application/vnd.oasis.opendocument.text");
    EXPECT_EQ(members[1].name, "META-INF/manifest.xml");
    EXPECT_EQ(members[1].bytes.size(), 447u);
    EXPECT_EQ(members[2].name, "content.xml");
    EXPECT_FALSE(members[2].stored);
    // The common styles are a part of their own, and the manifest lists every part.
    EXPECT_EQ(members[3].name, "styles.xml");
    EXPECT_NE(members[3].bytes.find("<office:styles><style:default-style style:family=\"paragraph\">"),
              std::string::npos);
    for (const auto& part : members) {
        // The two skipped members describe the package itself and need no entry of their own. For
        // every other part the check looks for its exact path, so a new part left out of the
        // manifest fails here.
        if (part.name == "mimetype" || part.name == "META-INF/manifest.xml") continue;
        EXPECT_NE(members[1].bytes.find("manifest:full-path=\"" + part.name + "\""), std::string::npos) << part.name;
    }
    // Neighbouring items of the same kind share one text:list: "two" and "three" sit in a single
    // LO list. The dot before them is in its own LU list because the kind changes, and "one" opens
    // a new LO list because a paragraph stands between. No number is written, as numbering is left
    // to the list style. The column element repeats 3 times, following the widest row.
    EXPECT_EQ(between(members[2].bytes, "<office:text>", "</office:text>"),
              "<text:h text:style-name=\"H1\" text:outline-level=\"1\">Title</text:h>"
              "<text:p>a &lt;&amp;&gt; <text:span text:style-name=\"B\">bold</text:span><text:span "
              "text:style-name=\"I\">it</text:span><text:span text:style-name=\"BI\">both</text:span></text:p>"
              "<text:list text:style-name=\"LU\"><text:list-item><text:p>dot</text:p></text:list-item></text:list>"
              "<text:list text:style-name=\"LO\"><text:list-item><text:p>two</text:p></text:list-item><text:list-item>"
              "<text:p>three</text:p></text:list-item></text:list>"
              "<text:p>x<text:line-break/>y<text:tab/>z</text:p>"
              "<text:list text:style-name=\"LO\"><text:list-item><text:p>one</text:p></text:list-item></text:list>"
              "<table:table><table:table-column table:number-columns-repeated=\"3\"/><table:table-row><table:table-cell "
              "table:style-name=\"C\" office:value-type=\"string\"><text:p>c1</text:p></table:table-cell><table:table-cell "
              "table:style-name=\"C\" office:value-type=\"string\"><text:p>c2</text:p></table:table-cell>"
              "</table:table-row><table:table-row><table:table-cell table:style-name=\"C\" office:value-type=\"string\">"
              "<text:p>d1</text:p></table:table-cell><table:table-cell table:style-name=\"C\" "
              "office:value-type=\"string\"><text:p>d2</text:p></table:table-cell><table:table-cell table:style-name=\"C\" "
              "office:value-type=\"string\"><text:p><text:span text:style-name=\"B\">d3</text:span></text:p>"
              "</table:table-cell></table:table-row></table:table>");
    EXPECT_EQ(write_odt(SAMPLE).value(), odt);
    EXPECT_NE(member(write_odt({}).value(), "content.xml").find("<office:text></office:text>"), std::string::npos);
    // A table without rows and one with two empty rows both still declare one column. The count
    // comes from the widest row, which is 0 here, so it needs a lower bound of 1.
    for (const Block& table : {Block::table({}), Block::table({{}, {}})})
        EXPECT_NE(member(write_odt({{table}}).value(), "content.xml").find("number-columns-repeated=\"1\""),
                  std::string::npos);
}

// Control characters and U+FFFE cannot appear in XML 1.0 even as character references, so they
// have to vanish from the text rather than be escaped. The tab is allowed and must survive.
TEST(XmlWriters, DropCharactersXmlForbids) {
    // The literal is split because a hex escape takes in every hex digit that follows: "\x01b"
    // would be one escape, not a control character and a "b". The length counts bytes: a, 01, b,
    // 0B, c, tab, the three bytes of U+FFFE and d make 10.
    const Document d = {{Block::paragraph({p(std::string("a\x01" "b\x0b" "c\t\xEF\xBF\xBE" "d", 10))})}};
    // The dropped characters leave no gap and do not split the text, so "a", "b" and "c" end up in
    // one w:t. The tab turns into an element in DOCX, while the HTML writer keeps it as a
    // character.
    EXPECT_NE(member(write_docx(d).value(), "word/document.xml").find(">abc</w:t><w:tab/><w:t xml:space=\"preserve\">d<"),
              std::string::npos);
    EXPECT_NE(write_html(d, "").find("<p>abc\td</p>"), std::string::npos);
}

// Ties each writer to its reader: whatever one encodes, the other must decode to equal blocks,
// including bold and italic flags, breaks, tabs and rows of unequal length. A change to the label
// text or the list style names on one side alone breaks this test.
TEST(DocxOdt, OwnOutputReadsBack) {
    // Numbered items come back as numbered items: by their labels in DOCX, by the list styles in ODT.
    auto docx = read_docx(write_docx(SAMPLE).value());
    ASSERT_TRUE(docx.has_value()) << docx.error();
    Document expected = SAMPLE;  // the empty paragraph after the table is trailing: dropped
    EXPECT_EQ(docx->blocks, expected.blocks);
    // Guards the test's own sample. Without a numbered item in it, the comparisons above would
    // pass even if the readers lost the distinction.
    ASSERT_TRUE(std::ranges::any_of(expected.blocks, [](const Block& block) { return block.ordered; }));

    auto odt = read_odt(write_odt(SAMPLE).value());
    ASSERT_TRUE(odt.has_value()) << odt.error();
    EXPECT_EQ(odt->blocks, expected.blocks);
}

// Each paragraph of the body tests one rule, and the expected blocks stand in the same order. The
// file has no numbering part, so a list item counts as numbered just when its text starts with a
// number label.
TEST(DocxReader, StylesFlagsAndLabels) {
    // Heading levels above 3 are brought down to 3, so Heading7 and "heading 9" both give 3; the
    // latter also shows that case and a space in the style name do not matter. Bold in the
    // paragraph properties belongs to the paragraph mark and must not reach the run "np". A w:b or
    // w:i with the value false or 0 switches the flag off instead of on. Field instructions in
    // w:instrText are not visible text and are dropped.
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t>h2</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Heading7\"/></w:pPr><w:r><w:t>h7</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"heading 9\"/></w:pPr><w:r><w:t>h9</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t>t</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:pStyle w:val=\"ListBullet\"/></w:pPr><w:r><w:t>lb</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/></w:numPr><w:rPr><w:b/></w:rPr></w:pPr><w:r><w:t>np</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:numPr/></w:pPr><w:r><w:t xml:space=\"preserve\">3.\tThird</w:t></w:r></w:p>"
        "<w:p><w:pPr><w:numPr/></w:pPr><w:r><w:t>\xE2\x80\xA2</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>dot</w:t></w:r></w:p>"
        "<w:p><w:r><w:rPr><w:b w:val=\"false\"/></w:rPr><w:t>off</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>on</w:t>"
        "</w:r><w:r><w:t>next</w:t><w:br/><w:t>&amp;&#233;</w:t></w:r><w:r><w:rPr><w:i w:val=\"0\"/></w:rPr>"
        "<w:instrText>HIDDEN</w:instrText></w:r></w:p>";
    auto d = read_docx(docx_with_body(body));
    ASSERT_TRUE(d.has_value()) << d.error();
    // The labels are gone from the items: "3.", tab, "Third" leaves a numbered "Third", and the
    // bullet with its tab leaves "dot", even though that label is spread over three runs. "lb" and
    // "np" have no label and become bullets.
    const std::vector<Block> expected = {
        Block::heading(2, {p("h2")}),
        Block::heading(3, {p("h7")}),
        Block::heading(3, {p("h9")}),
        Block::heading(1, {p("t")}),
        Block::list_item(false, {p("lb")}),
        Block::list_item(false, {p("np")}),
        Block::list_item(true, {p("Third")}),
        Block::list_item(false, {p("dot")}),
        Block::paragraph({p("off"), b("on"), p("next\n&\xC3\xA9")}),
    };
    EXPECT_EQ(d->blocks, expected);
}

// Covers what happens to empty paragraphs at the edges and in the middle, and how a cell with
// several paragraphs or a nested table is flattened into a single list of runs.
TEST(DocxReader, TablesAndEmptyParagraphs) {
    const std::string body =
        "<w:p/><w:p></w:p><w:p><w:r><w:t>first</w:t></w:r></w:p><w:p/>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p></w:tc>"
        "<w:tc><w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>y</w:t></w:r></w:p>"
        "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl><w:p/><w:p/>";
    auto d = read_docx(docx_with_body(body));
    ASSERT_TRUE(d.has_value()) << d.error();
    // The two empty paragraphs at the start and the two at the end disappear, but the one between
    // "first" and the table is kept. Paragraphs in a cell are joined by a run holding a line
    // break. The nested table becomes one line with its cells joined by " | ", and the empty
    // paragraph after it still adds its line break.
    const std::vector<Block> expected = {
        Block::paragraph({p("first")}),
        Block::paragraph({}),
        Block::table({{{p("a"), p("\n"), p("b")}, {p("x | y"), p("\n")}}}),
    };
    EXPECT_EQ(d->blocks, expected);
}

// Text in a box is moved out of the sentence that anchors it and placed after that paragraph as
// blocks of its own. Text stored in two forms must be read from one of them only.
TEST(DocxReader, TextBoxesFollowTheirParagraphOnce) {
    // LibreOffice writes a text box twice, as a drawing shape and as a VML fallback.
    auto office = read_docx(test_data("text_box.docx"));
    ASSERT_TRUE(office.has_value()) << office.error();
    // The anchor paragraph stays one block, with both of its spaces where the box was, and the two
    // lines of the box follow it before the closing paragraph.
    const std::vector<Block> expected_office = {
        Block::paragraph({p("First paragraph.")}),
        Block::paragraph({p("Before the box  after the box.")}),
        Block::paragraph({p("Boxed words")}),
        Block::paragraph({p("Second box line")}),
        Block::paragraph({p("Closing paragraph.")}),
    };
    EXPECT_EQ(office->blocks, expected_office);

    // A box in the middle of a bold run of a heading, a box inside a box, a block with a fallback
    // only, and a box in a table cell.
    const std::string box = "<w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r></w:p></w:txbxContent>";
    // Only the first mc:Choice is read, so neither "second choice" nor "again" may turn up. The
    // second paragraph has no Choice at all, and then the Fallback is what supplies the text. The
    // outer box interrupts a bold heading run and holds a list paragraph that is itself
    // interrupted by a box, so the reader must restore the surrounding paragraph's style, flags
    // and collected text each time a box ends.
    const std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>head </w:t>"
        "<mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>"
        "<w:p><w:pPr><w:numPr/></w:pPr><w:r><w:t>outer</w:t></w:r><w:r><w:pict><v:textbox>" + box +
        "</v:textbox></w:pict></w:r><w:r><w:t> box</w:t></w:r></w:p>"
        "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Choice><w:t>second choice</w:t></mc:Choice>"
        "<mc:Fallback><w:pict><v:textbox><w:txbxContent><w:p><w:r><w:t>again</w:t></w:r></w:p></w:txbxContent>"
        "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent><w:t>tail</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>plain</w:t><mc:AlternateContent><mc:Fallback><w:pict><v:textbox>" + box +
        "</v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r></w:p>"
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t><w:pict><v:textbox>" + box +
        "</v:textbox></w:pict></w:r></w:p></w:tc></w:tr></w:tbl>";
    auto d = read_docx(docx_with_body(body));
    ASSERT_TRUE(d.has_value()) << d.error();
    // "head " and "tail" join into one bold run, which shows that the state survived the box. An
    // inner box comes after the paragraph of the outer box that holds it, hence "outer box" before
    // "inner". A cell cannot hold blocks, so the box text there is appended after a line break,
    // like a further paragraph.
    const std::vector<Block> expected = {
        Block::heading(1, {b("head tail")}),
        Block::list_item(false, {p("outer box")}),
        Block::paragraph({p("inner")}),
        Block::paragraph({p("plain")}),
        Block::paragraph({p("inner")}),
        Block::table({{{p("cell"), p("\n"), p("inner")}}}),
    };
    EXPECT_EQ(d->blocks, expected);
}

// A note sits in the middle of a sentence but contains paragraphs, spans and lists of its own.
// Everything inside it has to be skipped without ending the paragraph around it.
TEST(OdtReader, FootnotesAreLeftOutAndTheirParagraphStaysWhole) {
    // pandoc's footnote: the mark and the note's paragraph inside the sentence.
    auto pandoc = read_odt(test_data("footnote.odt"));
    ASSERT_TRUE(pandoc.has_value()) << pandoc.error();
    const std::vector<Block> expected_pandoc = {
        Block::paragraph({p("Footnote here.")}),
        Block::paragraph({p("Next paragraph.")}),
    };
    EXPECT_EQ(pandoc->blocks, expected_pandoc);

    const std::string styles =
        "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
        "</style:style>";
    // The note carries everything that could disturb the reader's state: a citation mark, a
    // paragraph with a bold span, and a list. If its closing tags were handled as usual, they
    // would end the outer paragraph or unbalance the list and span nesting.
    const std::string note =
        "<text:note text:note-class=\"endnote\"><text:note-citation>i</text:note-citation><text:note-body>"
        "<text:p>body <text:span text:style-name=\"T1\">x</text:span></text:p><text:list><text:list-item>"
        "<text:p>listed</text:p></text:list-item></text:list></text:note-body></text:note>";
    // The same note is placed in a heading, inside a bold span and after plain text. The list at
    // the end checks that the list nesting is back at its starting point.
    const std::string body = "<text:h>Head" + note + "ing</text:h><text:p><text:span text:style-name=\"T1\">bo" +
                             note + "ld</text:span> end" + note + "</text:p>"
                             "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>";
    auto d = read_odt(odt_with(styles, body));
    ASSERT_TRUE(d.has_value()) << d.error();
    // "Head" and "ing" become one run, and so do "bo" and "ld", still bold. A heading without an
    // outline level counts as level 1.
    const std::vector<Block> expected = {
        Block::heading(1, {p("Heading")}),
        Block::paragraph({b("bold"), p(" end")}),
        Block::list_item(false, {p("item")}),
    };
    EXPECT_EQ(d->blocks, expected);
}

// Checks how named styles turn into run flags and how ODT's elements for spaces, tabs and breaks
// turn back into characters.
TEST(OdtReader, StylesListsAndSpaces) {
    const std::string styles =
        "<style:style style:name=\"P1\" style:family=\"paragraph\"><style:text-properties fo:font-style=\"italic\"/>"
        "</style:style><style:style style:name=\"T1\" style:family=\"text\"><style:text-properties "
        "fo:font-weight=\"bold\"/></style:style><style:style style:name=\"T7\" style:family=\"text\">"
        "<style:text-properties fo:font-weight=\"700\"/></style:style>";
    // A text:s element stands for as many spaces as text:c says, or for one when the attribute is
    // absent. So "a", three spaces, "b", one space, "c" is the text expected below. The empty
    // paragraphs at both ends must leave no block.
    const std::string body =
        "<text:p/><text:h text:outline-level=\"5\">deep</text:h><text:h>one</text:h>"
        "<text:p text:style-name=\"P1\">it <text:span text:style-name=\"T1\">both</text:span></text:p>"
        "<text:p>a<text:s text:c=\"3\"/>b<text:s/>c<text:tab/>d<text:line-break/>e "
        "<text:span text:style-name=\"T7\">heavy</text:span></text:p>"
        "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>c</text:p></table:table-cell></table:table-row>"
        "</table:table><text:p/>";
    auto d = read_odt(odt_with(styles, body));
    ASSERT_TRUE(d.has_value()) << d.error();
    // The outline level 5 is limited to 3. The italic of the paragraph style P1 applies to the
    // whole paragraph, and the bold of the span T1 is added to it, giving "both" both flags. In T7
    // the weight is the number 700, not the word "bold"; the expected text is plain, so "heavy"
    // merges with the run before it.
    const std::vector<Block> expected = {
        Block::heading(3, {p("deep")}),
        Block::heading(1, {p("one")}),
        Block::paragraph({i("it "), bi("both")}),
        Block::paragraph({p("a   b c\td\ne heavy")}),
        Block::list_item(false, {p("item")}),
        Block::table({{{p("c")}}}),
    };
    EXPECT_EQ(d->blocks, expected);
}

// Runs input broken at different layers, from the archive through the missing part to the XML
// itself, and requires an error value with a message in place of a document.
TEST(PackageReaders, BrokenInputFailsWithAMessage) {
    struct Case {
        std::string bytes;
        // Chooses the reader, since bytes alone do not say which format was intended: true for
        // read_docx, false for read_odt.
        bool docx;
        std::string_view message;
    };
    std::string damaged = docx_with_body("<w:p><w:r><w:t>some text to damage</w:t></w:r></w:p>");
    // "PK\x01\x02" starts the central directory, which follows directly on the data of the only
    // member, so stepping back 20 bytes lands in compressed data and leaves the headers intact.
    // XOR with 0x55 flips four bits, so the byte is certain to change. The body text must stay
    // long enough for the compressed data to reach back that far.
    damaged[damaged.find("PK\x01\x02") - 20] ^= 0x55;  // inside the deflated data of the only member
    // The column in the mismatched tag case can be counted: 21 characters of XML declaration, 28
    // of w:document, 8 of w:body and 5 of w:p come before "</w:body>", whose name starts two
    // characters later, at column 65. Changing the wrapper in docx_with_body therefore moves it.
    // The byte FF cannot occur in UTF-8. In the last case the declaration alone is reason to
    // refuse, before the entity is of any use.
    const Case cases[] = {
        {"not a zip", true, "not a zip archive"},
        {quintavel::package::zip_in_memory(std::vector<quintavel::package::ZipMember>{{"x.xml", "<a/>"}}, false).value(), true,
         "word/document.xml is missing from the file"},
        {quintavel::package::zip_in_memory(std::vector<quintavel::package::ZipMember>{{"x.xml", "<a/>"}}, false).value(), false,
         "content.xml is missing from the file"},
        {docx_with_body("<w:p>"), true, "mismatched tag at line 1, column 65"},
        {docx_with_body("<w:p><w:t>\xFF</w:t></w:p>"), true, "stream did not contain valid UTF-8"},
        {quintavel::package::zip_in_memory(std::vector<quintavel::package::ZipMember>{{"content.xml",
                                               "<!DOCTYPE a [<!ENTITY e \"eeeeeeeeee\">]><a>&e;&e;</a>"}},
                       false)
             .value(),
         false, "the document holds a document type declaration"},
    };
    for (const Case& c : cases) {
        auto d = c.docx ? read_docx(c.bytes) : read_odt(c.bytes);
        ASSERT_FALSE(d.has_value());
        EXPECT_EQ(d.error(), c.message);
    }
    // Damaged data can be noticed at different points while unpacking, so this case asks for a
    // message but does not fix its wording, unlike the table above.
    auto d = read_docx(damaged);
    ASSERT_FALSE(d.has_value());
    EXPECT_FALSE(d.error().empty());
}

// Tests both sides of the limit: a part of exactly the limit is read, and one byte more is
// refused. The limit applies to the unpacked size, since these runs of spaces compress to very
// little.
TEST(PackageReaders, AMemberTooLargeIsRefusedBeforeParsing) {
    // (The limit lowered to 64 KiB stands for the real one.)
    detail::set_document_part_limit(65536);
    // The tags take 3 + 4 = 7 bytes, so 65529 spaces bring the part to exactly 65536.
    const std::vector<quintavel::package::ZipMember> at_limit = {{"content.xml", "<a>" + std::string(65536 - 7, ' ') + "</a>"}};
    // 65537 spaces are not an XML document, so if the part got as far as the parser, the error
    // would be a syntax message and not the one about size.
    const std::vector<quintavel::package::ZipMember> beyond = {{"word/document.xml", std::string(65537, ' ')}};
    auto fits = read_odt(quintavel::package::zip_in_memory(at_limit, false).value());
    auto refused = read_docx(quintavel::package::zip_in_memory(beyond, false).value());
    // The limit is put back before the checks, because a failing ASSERT leaves the function at
    // once and later tests would then run with the lowered value.
    detail::set_document_part_limit(0);
    EXPECT_TRUE(fits.has_value()) << fits.error();
    ASSERT_FALSE(refused.has_value());
    // The message carries a fixed figure, so it says 256 MiB even while the lowered limit is in
    // force.
    EXPECT_EQ(refused.error(), "word/document.xml is larger than 256 MiB");
}

// Covers the package structure and the identifier derived from the content; a title is passed
// separately because the blocks do not supply one.
TEST(EpubWriter, PackageAndIdentifier) {
    const std::string epub = write_epub(SAMPLE, "notes").value();
    const auto members = unzip(epub);
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members[0].name, "mimetype");
    // EPUB has the same rule as ODT: the mimetype is the first member and uncompressed, so the
    // type can be read at a fixed position.
    EXPECT_TRUE(members[0].stored);
    EXPECT_EQ(members[0].bytes, "application/epub+zip");
    EXPECT_EQ(members[1].name, "META-INF/container.xml");
    EXPECT_EQ(members[1].bytes.size(), 239u);
    EXPECT_EQ(members[2].name, "OEBPS/content.opf");
    EXPECT_EQ(members[3].name, "OEBPS/nav.xhtml");
    EXPECT_EQ(members[4].name, "OEBPS/chapter.xhtml");
    for (std::size_t k = 1; k < 5; ++k) EXPECT_FALSE(members[k].stored);

    // "urn:quintavel:" is 14 characters long, which leaves 16 of the 30 for lower-case hexadecimal
    // digits, enough for a 64-bit value. The length is asserted first because substr(14) throws on
    // a string shorter than 14.
    const std::string id = between(members[2].bytes, "<dc:identifier id=\"id\">", "</dc:identifier>");
    ASSERT_EQ(id.size(), 30u);
    EXPECT_TRUE(id.starts_with("urn:quintavel:"));
    EXPECT_EQ(id.substr(14).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(between(members[2].bytes, "<dc:title>", "</dc:title>"), "notes");
    // The title appears in three places, the package metadata, the chapter head and the navigation
    // link, and has to be the same in each.
    EXPECT_NE(members[4].bytes.find("<head><title>notes</title><style>"), std::string::npos);
    EXPECT_NE(members[3].bytes.find("<a href=\"chapter.xhtml\">notes</a>"), std::string::npos);
    // Equal input gives equal bytes, so the identifier cannot be random or taken from the clock.
    EXPECT_EQ(write_epub(SAMPLE, "notes").value(), epub);

    // The identifier follows the chapter's content; an empty title becomes "Document".
    const std::string other = write_epub({}, "").value();
    EXPECT_NE(between(member(other, "OEBPS/content.opf"), "<dc:identifier id=\"id\">", "<"), id);
    EXPECT_EQ(between(member(other, "OEBPS/content.opf"), "<dc:title>", "<"), "Document");
    // Without blocks the chapter is still a complete page, with nothing but a line break in its
    // body.
    EXPECT_TRUE(member(other, "OEBPS/chapter.xhtml").ends_with("<body>\n</body></html>\n"));
}

}  // namespace

// Follows the chain from a paragraph to its number format: the paragraph or its style names a
// w:num, that names an abstract definition, and the level in it gives the format. Each row is read
// once with the numbering and styles parts and once without.
TEST(DocxReader, NumberFormatsOfTheNumberingTellNumberedListsFromBullets) {
    // Numbering 1 counts in decimal at level 0 and shows bullets at level 1; numbering 2 uses the
    // same definition with level 0 made a bullet; numbering 3 shows nothing. The style Numbered
    // names numbering 1 and Child inherits it.
    const std::string numbering =
        "<?xml version=\"1.0\"?><w:numbering xmlns:w=\"urn:w\">"
        "<w:abstractNum w:abstractNumId=\"10\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
        "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
        "<w:abstractNum w:abstractNumId=\"11\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"none\"/></w:lvl></w:abstractNum>"
        "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
        "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"10\"/><w:lvlOverride w:ilvl=\"0\"><w:lvl w:ilvl=\"0\">"
        "<w:numFmt w:val=\"bullet\"/></w:lvl></w:lvlOverride></w:num>"
        "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"11\"/></w:num>"
        "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"10\"/></w:num>"
        "</w:numbering>";
    const std::string styles =
        "<?xml version=\"1.0\"?><w:styles xmlns:w=\"urn:w\">"
        "<w:style w:styleId=\"Numbered\"><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
        "<w:style w:styleId=\"Child\"><w:basedOn w:val=\"Numbered\"/></w:style>"
        "</w:styles>";
    struct Row {
        const char* paragraph_properties;
        // The expected kind when the numbering and styles parts are present; without them every
        // list item is expected to be a bullet.
        bool numbered;
    };
    // A missing w:ilvl means level 0, so numbering 1 alone is decimal. Numbering 99 is not defined
    // and falls back to a bullet. In the row with Child and level 1 the two sources combine: the
    // level comes from the paragraph and the numbering from the inherited style, so the format is
    // that of level 1 in numbering 1, a bullet.
    const Row rows[] = {
        {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>", true},
        {"<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"1\"/></w:numPr>", false},
        {"<w:numPr><w:numId w:val=\"1\"/></w:numPr>", true},
        {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"2\"/></w:numPr>", false},
        {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/></w:numPr>", false},
        {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"4\"/></w:numPr>", true},
        {"<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"99\"/></w:numPr>", false},
        {"<w:pStyle w:val=\"Numbered\"/>", true},
        {"<w:pStyle w:val=\"Child\"/>", true},
        {"<w:pStyle w:val=\"Child\"/><w:numPr><w:ilvl w:val=\"1\"/></w:numPr>", false},
        {"<w:pStyle w:val=\"ListBullet\"/>", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.paragraph_properties);
        const std::string document = "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body><w:p><w:pPr>" +
                                     std::string(row.paragraph_properties) +
                                     "</w:pPr><w:r><w:t>item</w:t></w:r></w:p></w:body></w:document>";
        for (const bool with_numbering : {true, false}) {
            // The archive is put together here rather than with docx_with_body, because the second
            // and third parts have to go in beside the document.
            std::vector<quintavel::package::ZipMember> members = {{"word/document.xml", document}};
            if (with_numbering) {
                members.push_back({"word/numbering.xml", numbering});
                members.push_back({"word/styles.xml", styles});
            }
            auto d = read_docx(quintavel::package::zip_in_memory(members, false).value());
            ASSERT_TRUE(d.has_value()) << d.error();
            // True for rows whose own properties mark a list item, through w:numPr or the
            // ListBullet style. The rows that only name Numbered or Child are lists just by way of
            // styles.xml.
            const bool list = std::string_view(row.paragraph_properties).find("numPr") != std::string_view::npos ||
                              std::string_view(row.paragraph_properties).find("ListBullet") != std::string_view::npos;
            // The file has already been read without an error by this point, so even a style name
            // that leads nowhere must not make the reader fail.
            if (!list && !with_numbering) continue;  // a style that names numbering is a list only with it
            ASSERT_EQ(d->blocks.size(), 1u);
            // "item" carries no label, so without the numbering part nothing can show it to be
            // numbered, and the expectation becomes a bullet for every row.
            EXPECT_EQ(d->blocks[0], Block::list_item(with_numbering && row.numbered, {p("item")}));
        }
    }
}

// Which kind an item gets depends on two things: the list style in force and the nesting depth at
// which the item stands.
TEST(OdtReader, ListStylesTellNumberedListsFromBullets) {
    // N and B are mirror images: N numbers level 1 and has bullets at level 2, and B does the
    // reverse. A reader that always looked at level 1 would therefore fail the nested rows in both
    // directions.
    const std::string styles =
        "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
        "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"-\"/></text:list-style>"
        "<text:list-style style:name=\"B\"><text:list-level-style-bullet text:level=\"1\"/>"
        "<text:list-level-style-number text:level=\"2\" style:num-format=\"a\"/></text:list-style>"
        "<text:list-style style:name=\"E\"><text:list-level-style-number text:level=\"1\" style:num-format=\"\"/>"
        "</text:list-style>";
    struct Row {
        const char* body;
        // One entry for each expected block, in document order, with nested items following the
        // item that contains them.
        std::vector<bool> numbered;
    };
    // In the first nested row "a" is at level 1 of N and numbered, "b" at level 2 is a bullet, and
    // "c" is numbered again once the inner list has closed. In the last row the inner list names N
    // itself, yet "b" is still a bullet: the depth is 2, and naming a style does not restart the
    // count of levels. An unknown style or none at all gives bullets.
    const Row rows[] = {
        {"<text:list text:style-name=\"N\"><text:list-item><text:p>a</text:p></text:list-item></text:list>", {true}},
        {"<text:list text:style-name=\"B\"><text:list-item><text:p>a</text:p></text:list-item></text:list>", {false}},
        {"<text:list text:style-name=\"E\"><text:list-item><text:p>a</text:p></text:list-item></text:list>", {false}},
        {"<text:list text:style-name=\"Unknown\"><text:list-item><text:p>a</text:p></text:list-item></text:list>",
         {false}},
        {"<text:list><text:list-item><text:p>a</text:p></text:list-item></text:list>", {false}},
        // An inner list takes the outer list's style at its own level unless it names another.
        {"<text:list text:style-name=\"N\"><text:list-item><text:p>a</text:p><text:list><text:list-item>"
         "<text:p>b</text:p></text:list-item></text:list></text:list-item><text:list-item><text:p>c</text:p>"
         "</text:list-item></text:list>",
         {true, false, true}},
        {"<text:list text:style-name=\"B\"><text:list-item><text:p>a</text:p><text:list><text:list-item>"
         "<text:p>b</text:p></text:list-item></text:list></text:list-item></text:list>",
         {false, true}},
        {"<text:list text:style-name=\"B\"><text:list-item><text:p>a</text:p><text:list text:style-name=\"N\">"
         "<text:list-item><text:p>b</text:p></text:list-item></text:list></text:list-item></text:list>",
         {false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        auto d = read_odt(odt_with(styles, row.body));
        ASSERT_TRUE(d.has_value()) << d.error();
        std::vector<bool> numbered;
        for (const Block& block : d->blocks) {
            EXPECT_EQ(block.kind, BlockKind::ListItem);
            numbered.push_back(block.ordered);
        }
        // Comparing whole vectors also checks the number of items, so a nested item lost or read
        // twice fails here.
        EXPECT_EQ(numbered, row.numbered);
    }
}
