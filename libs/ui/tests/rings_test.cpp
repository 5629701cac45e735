// The rings built for dragged files with a made-up set of converters, and the overlay palette.
#include "quintavel/ui/rings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/ui/texts.hpp"

namespace quintavel::ui {
namespace {

namespace fs = std::filesystem;

// With no program path and no capabilities, the rows still offered are those that can be done
// in-process.
tools::Converters no_converters() { return {}; }

// FFmpeg with the encoders, filters and muxers the catalogue asks for.
tools::Converters ffmpeg_converters(std::vector<std::string> tokens = {
                                       "mjpeg", "libwebp", "libaom-av1", "libx264", "libvpx-vp9", "mpeg4",
                                       "wmv2", "libmp3lame", "libvorbis", "libopus", "aac", "pcm_s16be", "wmav2",
                                       "filter:scale", "filter:subtitles", "filter:loudnorm", "filter:sine",
                                       "filter:amix", "filter:pan", "filter:loop", "filter:overlay", "filter:volume",
                                       "filter:afftdn", "muxer:avi", "muxer:asf", "muxer:aiff"}) {
    tools::Converters converters;
    converters.ffmpeg = fs::path("/usr/bin/ffmpeg");
    // Plain tokens name encoders, while filters and muxers carry a "filter:" or "muxer:" prefix. A
    // test can pass a shorter list to stand for an FFmpeg built without some of them.
    converters.capabilities = std::move(tokens);
    return converters;
}

// The converters must be in the state before build_rings runs, because it decides by them which
// rows to offer. The language is left at its default, which the label checks below expect to be
// English.
OverlayState rings_for(std::vector<fs::path> files, tools::Converters converters = {}) {
    OverlayState state;
    state.converters = std::move(converters);
    build_rings(state, std::move(files));
    return state;
}

// Keeps the ring's order, so comparing the result checks the order of the sectors as well as which
// ones are there.
std::vector<std::string> ids(const std::vector<Sector>& ring) {
    std::vector<std::string> out;
    for (const Sector row : ring) out.emplace_back(row->id);
    return out;
}

bool has(const std::vector<Sector>& ring, std::string_view id) {
    return std::ranges::any_of(ring, [&](Sector row) { return row->id == id; });
}

TEST(Rings, FileAlreadyInTheTargetFormatIsNotOfferedIt) {
    struct Case {
        const char* file;
        const char* row;
        const char* other_file;  // a file of the same kind that is offered the row
    };
    // The format counts, not the spelling of the extension: .jpeg and .JPG are both taken as JPG,
    // .tif as TIFF and .aif as AIFF.
    const Case cases[] = {
        {"a.png", "img.png", "a.jpg"},     {"a.jpeg", "img.jpg", "a.png"},   {"a.JPG", "img.jpg", "a.png"},
        {"a.tif", "img.tiff", "a.png"},    {"a.TIFF", "img.tiff", "a.png"},  {"a.aif", "aud.aiff", "a.wav"},
        {"a.aiff", "aud.aiff", "a.wav"},   {"a.mp4", "vid.mp4", "a.mkv"},    {"a.docx", "doc.docx", "a.odt"},
    };
    // Both sets are needed. Without FFmpeg the audio and video rows are absent for any file, so
    // only the second pass shows that a.mp4 loses vid.mp4 because of its own format.
    for (const auto& converters : {no_converters(), ffmpeg_converters()}) {
        for (const auto& c : cases) {
            const auto state = rings_for({c.file}, converters);
            EXPECT_FALSE(has(state.rings[0], c.row)) << c.file;
            // The counterpart shows that the row exists and can be offered, so its absence above
            // is due to the file's format.
            const auto other = rings_for({c.other_file}, converters);
            // Without FFmpeg only the rows with an in-process way are offered at all.
            const std::string_view row(c.row);
            if (converters.ffmpeg || !(row.starts_with("aud.") || row.starts_with("vid."))) {
                EXPECT_TRUE(has(other.rings[0], c.row)) << c.other_file << " " << c.row;
            }
        }
    }
    // Rows with a suffix (one-step tools) are never stopped by the format: a PNG is still turned.
    EXPECT_TRUE(has(rings_for({"a.png"}).rings[1], "tool.rotate_cw"));
}

TEST(Rings, PictureConvertRingWithAndWithoutFfmpeg) {
    // A PNG is not offered img.png, and the one row that FFmpeg adds further down is img.avif,
    // which takes its place after img.webp.
    const auto bare = rings_for({"photo.png"});
    EXPECT_EQ(ids(bare.rings[0]), (std::vector<std::string>{"img.jpg", "img.webp", "img.gif", "img.bmp", "img.tiff",
                                                             "img.ico", "img.pdf"}));
    EXPECT_EQ(bare.current_ring, 0U);
    const auto full = rings_for({"photo.png"}, ffmpeg_converters());
    EXPECT_EQ(ids(full.rings[0]), (std::vector<std::string>{"img.jpg", "img.webp", "img.avif", "img.gif", "img.bmp",
                                                             "img.tiff", "img.ico", "img.pdf"}));
}

TEST(Rings, MixedKindsKeepOnlyWhatFitsEveryFile) {
    const auto state = rings_for({"a.png", "b.mp4"}, ffmpeg_converters());
    // No conversion suits both a picture and a video, so the first ring stays empty instead of
    // showing rows that fit only one of the files.
    EXPECT_TRUE(state.rings[0].empty());
    EXPECT_EQ(ids(state.rings[1]), (std::vector<std::string>{"edit.compress", "edit.metadata"}));
    EXPECT_EQ(ids(state.rings[2]), (std::vector<std::string>{"act.copy_path", "act.reveal", "act.terminal",
                                                             "act.copy_to", "act.move_to", "act.zip"}));
    // The overlay opens on the first ring that has rows: here ring 0 is empty and ring 1 is not.
    // For archives, where ring 1 is empty as well, it is ring 2.
    EXPECT_EQ(state.current_ring, 1U);
    // The views are the current ring's, with icons, all idle.
    ASSERT_EQ(state.sector_views.size(), 2U);
    EXPECT_EQ(state.sector_views[0].label, op_title(desktop::UiLanguage::English, "edit.compress", std::nullopt));
    EXPECT_EQ(state.sector_views[0].icon, icon_by_name("minimize"));
    EXPECT_TRUE(state.sector_views[0].show_icon);
    EXPECT_EQ(state.sector_views[1].state, SectorState::Idle);
}

TEST(Rings, EditorFileCountRules) {
    // Merging is offered for two files and not for one; organizing is the reverse.
    const auto two = rings_for({"a.pdf", "b.pdf"});
    EXPECT_TRUE(has(two.rings[1], "edit.merge_pdf"));
    EXPECT_FALSE(has(two.rings[1], "edit.organize_pdf"));
    EXPECT_FALSE(has(two.rings[1], "edit.redact_pdf"));
    const auto one = rings_for({"a.pdf"});
    EXPECT_TRUE(has(one.rings[1], "edit.organize_pdf"));
    EXPECT_FALSE(has(one.rings[1], "edit.merge_pdf"));
    // The PDF redaction editor needs Ghostscript.
    EXPECT_FALSE(has(one.rings[1], "edit.redact_pdf"));
    // Only the Ghostscript path is set, with no FFmpeg and no capabilities, and that is enough for
    // the redaction editor.
    tools::Converters gs;
    gs.gs = fs::path("/usr/bin/gs");
    EXPECT_TRUE(has(rings_for({"a.pdf"}, gs).rings[1], "edit.redact_pdf"));
    // Two pictures make a collage; one does not.
    EXPECT_TRUE(has(rings_for({"a.png", "b.jpg"}).rings[1], "edit.collage"));
    EXPECT_FALSE(has(rings_for({"a.png"}).rings[1], "edit.collage"));
}

TEST(Rings, ArchivesGetExtractAndNoConversion) {
    // The three files have different extensions, yet all count as archives, so one extract action
    // covers them together.
    const auto state = rings_for({"a.zip", "b.tar", "c.tgz"}, ffmpeg_converters());
    EXPECT_TRUE(state.rings[0].empty());
    EXPECT_TRUE(state.rings[1].empty());
    EXPECT_TRUE(has(state.rings[2], "act.extract"));
    EXPECT_EQ(state.current_ring, 2U);
    // A single file that is not an archive is enough to take the extract action away.
    EXPECT_FALSE(has(rings_for({"a.zip", "b.png"}).rings[2], "act.extract"));
    // A file without a known extension gets only the file actions.
    const auto other = rings_for({"README"});
    EXPECT_TRUE(other.rings[0].empty());
    EXPECT_TRUE(other.rings[1].empty());
    // The six are the actions listed for mixed kinds above: copy path, reveal, terminal, copy to,
    // move to and zip. Extract would make seven.
    EXPECT_EQ(other.rings[2].size(), 6U);
}

TEST(Rings, ProgramEditorsNeedTheirProgramOrAnInProcessWay) {
    const auto without = rings_for({"a.mp4"});
    EXPECT_FALSE(has(without.rings[1], "edit.trim_video"));
    EXPECT_TRUE(without.rings[0].empty());  // every video conversion needs FFmpeg
    // The empty braces replace the default token list, which gives an FFmpeg that is installed but
    // has no capabilities. Trimming is still offered, so it needs the program and none of the
    // listed tokens.
    EXPECT_TRUE(has(rings_for({"a.mp4"}, ffmpeg_converters({})).rings[1], "edit.trim_video"));
    // A filter the editor needs is missing from this FFmpeg.
    EXPECT_FALSE(has(rings_for({"a.mp4"}, ffmpeg_converters({})).rings[1], "edit.resize_video"));
    // The scale filter alone brings the resize editor back; no encoder has to be listed for it.
    EXPECT_TRUE(has(rings_for({"a.mp4"}, ffmpeg_converters({"filter:scale"})).rings[1], "edit.resize_video"));
    // Turning a picture needs FFmpeg, unless the picture codec does it in-process.
    EXPECT_TRUE(has(rings_for({"a.png"}).rings[1], "tool.rotate_cw"));
    // The same tool on a different picture format: AVIF cannot be turned in-process, so the row
    // depends on FFmpeg, while PNG has it either way.
    EXPECT_FALSE(has(rings_for({"a.avif"}).rings[1], "tool.rotate_cw"));
    EXPECT_TRUE(has(rings_for({"a.avif"}, ffmpeg_converters()).rings[1], "tool.rotate_cw"));
}

TEST(Rings, NoFilesMeansEmptyRings) {
    OverlayState state = rings_for({"a.png"});
    // A hover is set first so that the test sees it cleared. Left in place, the index would point
    // into sectors that no longer exist.
    state.hovered = 1;
    build_rings(state, {});
    for (const auto& ring : state.rings) EXPECT_TRUE(ring.empty());
    EXPECT_EQ(state.current_ring, 0U);
    EXPECT_TRUE(state.sector_views.empty());
    EXPECT_FALSE(state.hovered);
    EXPECT_TRUE(state.files.empty());
    // A rule about every file holds trivially when there are none, so tool_applies says yes to an
    // empty list. The rings are empty all the same, which means build_rings has to deal with that
    // case apart from tool_applies.
    EXPECT_TRUE(tool_applies({}, no_converters(), engine::OPERATIONS[0]));
}

TEST(Rings, SectorViewsFollowTheCurrentRing) {
    OverlayState state = rings_for({"a.png"});
    ASSERT_EQ(state.current_ring, 0U);
    // Conversion rows are labelled by their target format and have no icon, unlike the editor and
    // action rows.
    EXPECT_EQ(state.sector_views.front().label, "JPG");
    EXPECT_FALSE(state.sector_views.front().show_icon);
    // Setting the ring or the language does not update the views by itself. sector_label_and_icon
    // has to be called after such a change, or the old ring's labels stay.
    state.current_ring = 2;
    state.hovered = 0;
    state.ui_language = desktop::UiLanguage::German;
    sector_label_and_icon(state);
    // This has to stop the test on failure, since the next lines index into the views.
    ASSERT_EQ(state.sector_views.size(), state.rings[2].size());
    EXPECT_EQ(state.sector_views[0].label, op_title(desktop::UiLanguage::German, "act.copy_path", std::nullopt));
    EXPECT_EQ(state.sector_views[0].icon, icon_by_name("link"));
    EXPECT_TRUE(state.sector_views[0].show_icon);
    // The hovered index belonged to the earlier ring, so rebuilding the views drops it.
    EXPECT_FALSE(state.hovered);
}

TEST(Rings, ExtensionListOfKinds) {
    const platform::FileKind image_pdf[] = {platform::FileKind::Image, platform::FileKind::Pdf};
    // The extensions follow the order of the kinds passed in, with the picture ones before "pdf".
    // Kinds are not merged either: one given twice lists its extensions twice.
    EXPECT_EQ(extension_list_of_kinds(image_pdf),
              (std::vector<std::string_view>{"png", "jpg", "jpeg", "webp", "avif", "bmp", "tif", "tiff", "gif", "ico",
                                             "pdf"}));
    const platform::FileKind other[] = {platform::FileKind::Other};
    EXPECT_TRUE(extension_list_of_kinds(other).empty());
    const platform::FileKind twice[] = {platform::FileKind::Subtitle, platform::FileKind::Subtitle};
    EXPECT_EQ(extension_list_of_kinds(twice), (std::vector<std::string_view>{"srt", "vtt", "srt", "vtt"}));
    // Every listed extension is one by which a file gets that kind, and none is missing.
    for (std::uint8_t k = 0; k <= static_cast<std::uint8_t>(platform::FileKind::Other); ++k) {
        // The kinds are walked by number from 0 up to and including Other, so this relies on
        // consecutive values with Other last; a kind declared after it would not be covered.
        const platform::FileKind kind[] = {static_cast<platform::FileKind>(k)};
        for (auto extension : extension_list_of_kinds(kind))
            EXPECT_EQ(platform::file_kind("x." + std::string(extension)), kind[0]) << extension;
    }
}

TEST(Rings, OverlayPaletteReplacements) {
    Palette base;
    // An unusual text colour, so that the last check can tell a value carried over from base from
    // one that overlay_palette chose.
    base.text = Color::rgb(1, 2, 3);
    struct Case {
        bool dark;
        desktop::OverlayStyle style;
        Color outline, backdrop, sector, hub, shadow;
    };
    // Colours with alpha are premultiplied: {18, 18, 21, 150} is about (31, 31, 36) at 150/255
    // opacity. In the solid style backdrop, sector and hub are opaque. The shadow depends on the
    // theme alone, 90 for dark and 46 for light, while the other four differ in every row.
    const Case cases[] = {
        {true, desktop::OverlayStyle::Floating, {54, 54, 54, 54}, {18, 18, 21, 150}, {43, 43, 50, 247}, {13, 13, 16, 172},
         {0, 0, 0, 90}},
        {false, desktop::OverlayStyle::Floating, {0, 0, 0, 26}, {147, 148, 150, 156}, {246, 246, 248, 248},
         {175, 175, 177, 178}, {0, 0, 0, 46}},
        {true, desktop::OverlayStyle::Solid, {60, 60, 60, 60}, Color::rgb(0x1E, 0x1E, 0x22), Color::rgb(0x30, 0x30, 0x36),
         Color::rgb(0x16, 0x16, 0x1A), {0, 0, 0, 90}},
        {false, desktop::OverlayStyle::Solid, {0, 0, 0, 28}, Color::rgb(0xE2, 0xE2, 0xE7), Color::rgb(0xF9, 0xF9, 0xFB),
         Color::rgb(0xEE, 0xEE, 0xF2), {0, 0, 0, 46}},
    };
    for (const auto& c : cases) {
        // base is reused between rows, and its dark flag is what picks the light or dark variant;
        // the style comes in separately.
        base.dark = c.dark;
        const Palette p = overlay_palette(base, c.style);
        EXPECT_EQ(p.backdrop_outline, c.outline);
        EXPECT_EQ(p.backdrop, c.backdrop);
        EXPECT_EQ(p.sector, c.sector);
        EXPECT_EQ(p.hub, c.hub);
        EXPECT_EQ(p.shadow, c.shadow);
        EXPECT_EQ(p.floating, c.style == desktop::OverlayStyle::Floating);
        EXPECT_TRUE(p.in_overlay);
        EXPECT_EQ(p.dark, c.dark);
        EXPECT_EQ(p.text, base.text);  // the rest stays the window's
    }
}

}  // namespace
}  // namespace quintavel::ui
