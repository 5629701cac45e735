// The metadata editor: the walk from edited entries to the change, Remove All and Remove Camera
// Data across files, the job's files and "nothing changed", the headings and the search, drawing
// every state, and a photo tagged by ExifTool saved and read back by ExifTool.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "gui_fixture.hpp"
#include "quintavel/codec/codec.hpp"
#include "quintavel/editors/metadata_editor.hpp"
#include "quintavel/platform/process.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::editors {
namespace {

namespace fs = std::filesystem;
using metadata::MetadataEntry;
using metadata::MetadataGroup;

// Takes metadata from hand-built readings through the editor and its job to a saved copy. Most
// tests hand MetadataEditor its readings directly, so no file is opened; they change entries
// through read(), and the `edited` flag of each file then decides whether the editor is ready and
// which files build_job passes on. The job reads each file again when it runs, which is why paths
// that do not exist are enough to test its errors. The last two tests work on a real JPEG that
// ExifTool tags and reads back, and they are skipped where ExifTool is not installed.
MetadataEntry text(std::string key, std::string value, MetadataGroup group = MetadataGroup::file()) {
    return metadata::text_entry(std::move(key), std::move(value), std::move(group));
}

// An EXIF field of the main picture (274 is the orientation) or of the GPS directory.
MetadataEntry exif(std::string key, std::string value, std::uint16_t tag,
                   metadata::ExifContext context = metadata::ExifContext::MainImage) {
    MetadataEntry entry;
    entry.key = std::move(key);
    entry.value = std::move(value);
    // Only the GPS context gets the GPS group; whatever else is passed lands in the image group.
    entry.group = context == metadata::ExifContext::Gps ? MetadataGroup::gps() : MetadataGroup::image();
    entry.origin.kind = metadata::EntryOrigin::Kind::Exif;
    entry.origin.exif_tag = tag;
    entry.origin.exif_context = context;
    // Type 2 is ASCII text in the EXIF format; each entry made here carries it, whatever its tag.
    entry.origin.exif_type = 2;
    return entry;
}

metadata::FileMetadata reading(metadata::MetadataSource source, std::vector<MetadataEntry> entries) {
    metadata::FileMetadata metadata;
    // The source decides whether a file may be changed: the tests below expect entries from an
    // ExifContainer to be view only, even when they equal those of a Picture.
    metadata.source = source;
    metadata.entries = std::move(entries);
    return metadata;
}

// A photo's fields: orientation, camera make and model, and a GPS position.
metadata::FileMetadata photo_reading() {
    // Tag numbers count separately in each directory, so 2 means the latitude only together with
    // the GPS context. Later tests rely on there being five entries and on their order.
    return reading(metadata::MetadataSource::Picture,
                   {exif("Make", "Acme", 271), exif("Model", "Cam", 272), exif("Orientation", "6", 274),
                    exif("GPSLatitude", "10", 2, metadata::ExifContext::Gps), text("Comment", "hello")});
}

// A whole block as the picture reader lists it: the second block with a key is number 2.
MetadataEntry block(std::string key, std::string value, std::uint32_t number) {
    MetadataEntry entry;
    entry.key = std::move(key);
    entry.value = std::move(value);
    entry.origin.kind = metadata::EntryOrigin::Kind::Block;
    // Two blocks can share both key and value, as the two comments in the walk test do; this
    // number is then the only thing that tells which one was removed.
    entry.origin.block_number = number;
    return entry;
}

TEST(MetadataWalk, EditedEntriesBecomeRemoveAndSet) {
    const MetadataGroup audio1 = MetadataGroup::track(1, "Audio");
    const MetadataGroup audio2 = MetadataGroup::track(2, "Audio");
    // Chosen to be easy to confuse: two blocks alike but for their number, one key in two tracks,
    // and one key in two groups. A name is therefore built from the group, the track number, the
    // key and, from the second of a kind on, "#2".
    const std::vector<MetadataEntry> fresh = {block("Comment", "5 bytes", 1),  block("Comment", "5 bytes", 2),
                                              text("title", "A", audio1),       text("title", "B", audio2),
                                              text("Model", "Cam", MetadataGroup::exif()),
                                              text("Model", "Gps", MetadataGroup::gps())};
    struct Case {
        const char* name;
        std::vector<std::size_t> kept;  // indexes of `fresh` the edited list keeps, in order
        // The index refers to `fresh`, not to the shortened list.
        std::vector<std::pair<std::size_t, std::string>> changed;  // kept index and its new value
        std::vector<std::string> remove;
        std::map<std::string, std::string> set;
    };
    // In "a changed value beside removals" only entries 1 and 3 stay. The comment left over is
    // number 2, so the missing one is file/Comment without a suffix. A changed value appears under
    // `set` alone, never under `remove` as well.
    const std::vector<Case> cases = {
        {"nothing changed", {0, 1, 2, 3, 4, 5}, {}, {}, {}},
        {"the second of two same names", {0, 2, 3, 4, 5}, {}, {"file/Comment#2"}, {}},
        {"the first of two same names", {1, 2, 3, 4, 5}, {}, {"file/Comment"}, {}},
        {"a track of its own number", {0, 1, 3, 4, 5}, {}, {"track1-audio/title"}, {}},
        {"same key, other group", {0, 1, 2, 3, 5}, {}, {"exif/Model"}, {}},
        {"a changed value", {0, 1, 2, 3, 4, 5}, {{3, "b"}, {4, "Cam 2"}}, {},
         {{"exif/Model", "Cam 2"}, {"track2-audio/title", "b"}}},
        {"a changed value beside removals", {1, 3}, {{3, "b"}},
         {"file/Comment", "track1-audio/title", "exif/Model", "gps/Model"}, {{"track2-audio/title", "b"}}},
        {"a value typed back", {0, 1, 2, 3, 4, 5}, {{4, "Cam"}}, {}, {}},
        {"everything removed", {}, {},
         {"file/Comment", "file/Comment#2", "track1-audio/title", "track2-audio/title", "exif/Model", "gps/Model"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<MetadataEntry> edited;
        for (const std::size_t i : c.kept) edited.push_back(fresh[i]);
        for (const auto& [i, value] : c.changed) {
            // Finds where the entry ended up after the removals: with {1, 3} kept, a change to
            // entry 3 belongs at edited[1].
            for (std::size_t k = 0; k < c.kept.size(); ++k)
                if (c.kept[k] == i) edited[k].value = value;
        }
        const ops::MetadataChange change = metadata_change_for(fresh, edited);
        // The removals are a list and must come in the order of `fresh`; the set values are a map,
        // sorted by name.
        EXPECT_EQ(change.remove, c.remove) << c.name;
        EXPECT_EQ(change.set, c.set) << c.name;
        // Even an emptied list is written out as single names. The two flags stay off, because the
        // walk only compares entries and does not know which button was pressed.
        EXPECT_FALSE(change.remove_all) << c.name;
        EXPECT_FALSE(change.remove_camera) << c.name;
    }

    // Two text fields of one name cannot be told apart: losing the first becomes the first set to
    // the second's text and the second removed, which writes the same list.
    const std::vector<MetadataEntry> titles = {text("title", "a"), text("title", "b")};
    const ops::MetadataChange change = metadata_change_for(titles, std::vector<MetadataEntry>{titles[1]});
    EXPECT_EQ(change.remove, std::vector<std::string>{"file/title#2"});
    EXPECT_EQ(change.set, (std::map<std::string, std::string>{{"file/title", "b"}}));
}

TEST(MetadataEditor, HeadingsAndSearch) {
    EXPECT_EQ(metadata_group_heading(UiLanguage::English, MetadataGroup::file()), "File");
    // The headings are words for the user and differ from the names in a change, where this same
    // group is written "exif".
    EXPECT_EQ(metadata_group_heading(UiLanguage::English, MetadataGroup::exif()), "Camera");
    EXPECT_EQ(metadata_group_heading(UiLanguage::English, MetadataGroup::gps()), "Location");
    EXPECT_EQ(metadata_group_heading(UiLanguage::English, MetadataGroup::interop()), "Interop");
    EXPECT_EQ(metadata_group_heading(UiLanguage::English, MetadataGroup::track(2, "Audio")), "Track 2 · Audio");
    EXPECT_EQ(metadata_group_heading(UiLanguage::English, MetadataGroup::chapter(3)), "Chapter 3");

    const MetadataEntry entry = text("Model", "Canon EOS");
    // The search is trimmed, ignores case and looks in both key and value. A blank search matches,
    // so an empty field shows the whole list; "Canon E" shows that spaces inside the text count.
    for (const char* search : {"", "   ", "model", "  MODEL ", "eos", "Canon E"}) {
        EXPECT_TRUE(metadata_entry_matches(entry, search)) << search;
    }
    // "model:" fails because key and value are searched separately, not as one joined "Model:
    // Canon EOS" line.
    for (const char* search : {"make", "nikon", "model:"}) EXPECT_FALSE(metadata_entry_matches(entry, search)) << search;
}

// A photo, a sound file and a TIFF file: the two buttons act on every file but the view-only one.
TEST(MetadataEditor, RemoveButtonsLeaveViewOnlyFilesAlone) {
    const tools::Converters converters;
    const metadata::FileMetadata audio = reading(metadata::MetadataSource::Media,
                                             {text("title", "Song"), text("encoder", "Lavf"),
                                              text("title", "voice", MetadataGroup::track(1, "Audio"))});
    const metadata::FileMetadata tiff = reading(metadata::MetadataSource::ExifContainer, photo_reading().entries);
    const std::vector<fs::path> paths = {"p.jpg", "a.mp3", "t.tif", "broken.jpg"};
    // Both buttons change the entries in place, so each part of the test needs an editor of its
    // own.
    auto make = [&] {
        return MetadataEditor(paths, converters,
                              {photo_reading(), audio, tiff, std::unexpected(std::string("not a picture"))});
    };

    MetadataEditor camera = make();
    // Having readings is not enough; the editor becomes ready with the first edited file.
    EXPECT_FALSE(camera.is_ready());
    camera.remove_camera_data();
    EXPECT_TRUE(camera.is_ready());
    EXPECT_TRUE(camera.files()[0].edited);
    EXPECT_TRUE(camera.files()[1].edited);
    EXPECT_FALSE(camera.files()[2].edited) << "view only";
    EXPECT_FALSE(camera.files()[3].edited) << "not read";
    EXPECT_EQ(camera.files()[2].read()->entries, photo_reading().entries);
    std::vector<std::string> left;
    for (const MetadataEntry& entry : camera.files()[0].read()->entries) left.push_back(entry.key);
    // The make, the model and the position are gone. Orientation survives because viewers use it
    // to turn the picture upright.
    EXPECT_EQ(left, (std::vector<std::string>{"Orientation", "Comment"}));

    MetadataEditor all = make();
    all.remove_all();
    ASSERT_EQ(all.files()[0].read()->entries.size(), 1u);
    // Remove All spares the orientation as well; without it a photo stored sideways would be shown
    // sideways.
    EXPECT_EQ(all.files()[0].read()->entries[0].key, "Orientation");
    // A sound file has no such field, so its list ends up empty, track titles included.
    EXPECT_TRUE(all.files()[1].read()->entries.empty());
    EXPECT_FALSE(all.files()[2].edited);
    EXPECT_EQ(all.files()[2].read()->entries, photo_reading().entries);

    // The job holds the edited files that were read, in input order, each with its entries.
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    auto job = all.build_job(context);
    ASSERT_TRUE(job.has_value());
    const auto* metadata_job = dynamic_cast<const MetadataJob*>(job->get());
    ASSERT_NE(metadata_job, nullptr);
    // Two of four: the TIFF was never edited and the broken file has no reading to pass on.
    ASSERT_EQ(metadata_job->files.size(), 2u);
    EXPECT_EQ(metadata_job->files[0].path, "p.jpg");
    EXPECT_EQ(metadata_job->files[0].entries, all.files()[0].read()->entries);
    EXPECT_EQ(metadata_job->files[1].path, "a.mp3");

    // The demonstration input is Remove All, but never on top of the user's own edits.
    MetadataEditor demo = make();
    // Nothing has been edited yet, so the photo is cut down to its orientation as after
    // remove_all.
    demo.fill_demo_input();
    EXPECT_EQ(demo.files()[0].read()->entries.size(), 1u);
    MetadataEditor own = make();
    own.files()[1].read()->entries.pop_back();
    // Changing entries through read() does not set the flag, so code that edits this way has to
    // set it itself.
    own.files()[1].edited = true;
    own.fill_demo_input();
    // An edit in the sound file holds the demonstration back for the photo too; the check covers
    // all files, not each one alone.
    EXPECT_EQ(own.files()[0].read()->entries.size(), 5u);
    EXPECT_FALSE(own.files()[0].edited);
}

TEST(MetadataEditor, NothingChanged) {
    const tools::Converters converters;
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    const platform::CancelFlag cancel;
    MetadataEditor editor({"p.jpg", "t.tif"}, converters,
                          {photo_reading(), reading(metadata::MetadataSource::ExifContainer, {})});
    editor.remove_all();  // only the photo is edited
    // Takes the flag back while the entries stay removed, which leaves no file for the job to work
    // on.
    editor.files()[0].edited = false;
    EXPECT_FALSE(editor.is_ready());
    // build_job still returns a job when nothing is edited; the answer comes from running it.
    auto job = editor.build_job(context);
    ASSERT_TRUE(job.has_value());
    std::vector<std::optional<float>> steps;
    auto result = (*job)->run(cancel, [&](std::optional<float> step) { steps.push_back(step); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(platform::core_error_text(result.error()), platform::core_error_text(platform::own_failure("nothing changed")));
    // The job gives up before its first progress report.
    EXPECT_TRUE(steps.empty());

    // A file that cannot be read again ends the job with the reader's error.
    MetadataJob gone({MetadataJobFile{"/nonexistent/p.jpg", "/nonexistent", {}}}, converters);
    // `steps` is still empty from the run above, so the single 0 checked below belongs to this
    // run: a file's start is reported before it is read.
    result = gone.run(cancel, [&](std::optional<float> step) { steps.push_back(step); });
    ASSERT_FALSE(result.has_value());
    // Only checks that the error is a different one, so the reader's wording may change freely.
    EXPECT_NE(platform::core_error_text(result.error()), platform::core_error_text(platform::own_failure("nothing changed")));
    EXPECT_EQ(steps, (std::vector<std::optional<float>>{0.0F}));
}

TEST(MetadataEditor, ResetReadsAgain) {
    const tools::Converters converters;
    // The readings are given although neither file exists. A reset that merely restored them would
    // succeed, so the errors expected below prove a new read. Inline mode makes the answers
    // available as soon as reset returns; no polling is done here.
    MetadataEditor editor({"/nonexistent/p.jpg", "/nonexistent/q.jpg"}, converters, {photo_reading(), photo_reading()},
                          JobMode::Inline);
    editor.remove_all();
    editor.search() = "model";
    editor.set_selected(1);
    editor.reset();
    EXPECT_FALSE(editor.is_ready());
    EXPECT_TRUE(editor.search().empty());
    EXPECT_EQ(editor.selected(), 0u);
    ASSERT_EQ(editor.files().size(), 2u);
    for (const MetadataFile& file : editor.files()) {
        // Two layers: the optional says whether the reader has answered, and the value inside says
        // whether the read worked.
        ASSERT_TRUE(file.reader.outcome.has_value());
        EXPECT_FALSE(file.reader.outcome->has_value()) << "read again, and missing now";
        EXPECT_FALSE(file.edited);
    }
}

class MetadataEditorGui : public testing::GuiTest {
protected:
    EditorServices services;
};

// Every state draws with balanced pushes: waiting, failed, read with groups and a search, empty,
// view only, and a file whose reader has not answered.
TEST_F(MetadataEditorGui, DrawsEveryState) {
    const tools::Converters converters;
    const desktop::Settings settings{};
    // Five paths but four readings: w.jpg gets none and so stays in the waiting state.
    MetadataEditor editor({"p.jpg", "f.jpg", "e.png", "t.tif", "w.jpg"}, converters,
                          {photo_reading(), std::unexpected(std::string("not a picture")),
                           reading(metadata::MetadataSource::Picture, {}),
                           reading(metadata::MetadataSource::ExifContainer, photo_reading().entries)});
    for (const UiLanguage lang : {UiLanguage::English, UiLanguage::Japanese}) {
        const EditorContext context{palette_, settings, lang, services};
        // Two languages, five files and two searches make 20 frames.
        for (std::size_t shown = 0; shown < editor.files().size(); ++shown) {
            editor.set_selected(shown);
            // The padded search finds GPSLatitude once trimmed, and matches nothing in the file
            // without entries, so filled and empty lists are both drawn.
            for (const char* search : {"", " GPS "}) {
                editor.search() = search;
                frame([&] { editor.ui(context); }, ImVec2(640, 760));
            }
        }
    }
    EXPECT_FALSE(editor.is_ready()) << "drawing changes nothing";
}

// With a search showing only the Model row, its remove button removes Model (not the first
// entry); a view-only file offers no button at that place.
TEST_F(MetadataEditorGui, TheRemoveButtonRemovesItsOwnRow) {
    const tools::Converters converters;
    const desktop::Settings settings{};
    const EditorContext context{palette_, settings, UiLanguage::English, services};
    const ImVec2 size(640, 760);
    // Both rounds use the same entries, so the different results can only come from the source.
    for (const metadata::MetadataSource source : {metadata::MetadataSource::Picture, metadata::MetadataSource::ExifContainer}) {
        MetadataEditor editor({"p.jpg"}, converters, {reading(source, photo_reading().entries)});
        editor.search() = " model";
        const auto body = [&] { editor.ui(context); };
        // The list's window exists only after a first frame; without it the lookups below would
        // find nothing.
        frame(body, size);
        // The field list's own window, inside the test window.
        ImGuiWindow* parent = ImGui::FindWindowByName("test");
        ASSERT_NE(parent, nullptr);
        char name[128];
        // ImGui names a child window after its parent, the given name and its id as eight hex
        // digits. The id is asked of the parent because it depends on the parent's own id.
        std::snprintf(name, sizeof name, "test/metadata-fields_%08X", parent->GetID("metadata-fields"));
        ImGuiWindow* list = ImGui::FindWindowByName(name);
        ASSERT_NE(list, nullptr);
        // Under the heading, the row's button is at the list's right end.
        const float row_top = list->Pos.y + ImGui::GetTextLineHeight() + ImGui::GetStyle().ItemSpacing.y;
        // The point lies in the first visible row, below one heading line and its spacing. Model
        // is the second entry of the reading, so code that took the visible position for the
        // entry's index would remove Make.
        click_at(ImVec2(list->Pos.x + list->Size.x - 22.0F, row_top + 18.0F), body, size);
        std::vector<std::string> keys;
        for (const MetadataEntry& entry : editor.files()[0].read()->entries) keys.push_back(entry.key);
        if (source == metadata::MetadataSource::Picture) {
            EXPECT_EQ(keys, (std::vector<std::string>{"Make", "Orientation", "GPSLatitude", "Comment"}));
            EXPECT_TRUE(editor.is_ready());
        } else {
            EXPECT_EQ(keys.size(), 5u) << "view only";
            EXPECT_FALSE(editor.is_ready());
        }
    }
}

// A photo tagged by ExifTool: Remove All saves a copy in which ExifTool finds only the
// orientation of the EXIF fields; a value typed back to what it was still saves a copy.
TEST(MetadataEditorFile, RemoveAllKeepsOnlyTheOrientation) {
    constexpr const char* EXIFTOOL = "/usr/bin/exiftool";
    if (!fs::exists(EXIFTOOL)) GTEST_SKIP() << "ExifTool not found";
    auto exiftool = [&](std::vector<std::string> args) {
        auto out = platform::run_to_end(platform::Command{EXIFTOOL, std::move(args), platform::Stdio::Null, platform::Stdio::Piped,
                                                  platform::Stdio::Piped});
        return out ? out->stdout_bytes + out->stderr_bytes : std::string("cannot start exiftool");
    };
    quintavel::testing::TempDir dir;
    const fs::path photo = dir / "a.jpg";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, 32, 24), photo,
                                    codec::PictureFormat::Jpeg, 90));
    // The second -q silences warnings too, -overwrite_original stops ExifTool from leaving a
    // backup beside the photo, and -n makes it take 6 as the raw orientation value.
    ASSERT_EQ(exiftool({"-q", "-q", "-overwrite_original", "-n", "-GPSLatitude=48.85", "-GPSLatitudeRef=N",
                        "-Make=Acme", "-Model=Cam 1", "-Orientation=6", photo.string()}),
              "");
    const tools::Converters converters;
    const ui::Palette palette{};
    desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    const platform::CancelFlag cancel;

    auto loaded = [&] {
        auto editor = std::make_unique<MetadataEditor>(std::vector<fs::path>{photo}, converters);
        // Without JobMode::Inline the answer arrives through poll_readers. The wait ends after 500
        // turns of 10 ms, about five seconds, so a stuck reader fails the test instead of hanging
        // it.
        for (int i = 0; i < 500 && editor->files()[0].reader.waiting(); ++i) {
            editor->poll_readers();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return editor;
    };

    auto editor = loaded();
    // read() gives null while a file is waiting or could not be read, and the next line
    // dereferences it.
    ASSERT_NE(editor->files()[0].read(), nullptr);
    EXPECT_EQ(metadata_kind(*editor->files()[0].read()), MetadataKind::Picture);
    editor->fill_demo_input();
    ASSERT_TRUE(editor->is_ready());
    auto job = editor->build_job(context);
    ASSERT_TRUE(job.has_value());
    // The progress function is empty here, so run has to cope with having none to call.
    auto made = (*job)->run(cancel, {});
    ASSERT_TRUE(made.has_value()) << platform::core_error_text(made.error());
    EXPECT_EQ(fs::path(*made).filename(), "a (edited).jpg");
    // -EXIF:all lists whatever EXIF fields are left, so a forgotten one would add a line. -n
    // prints the 6 itself instead of a description.
    EXPECT_EQ(exiftool({"-s", "-n", "-EXIF:all", *made}), "Orientation                     : 6\n");
    // -s3 prints bare values, so an empty answer would mean that the model had been lost from the
    // input.
    EXPECT_NE(exiftool({"-s3", "-Model", photo.string()}), "") << "the input stays as it was";

    // Model typed over and back: nothing to remove or set, and still a copy.
    editor = loaded();
    // The reference points into the new editor, so it has to be taken again after `editor` is
    // replaced.
    MetadataFile& file = editor->files()[0];
    for (MetadataEntry& entry : file.read()->entries) {
        if (entry.key == "Model") {
            entry.value = "Other";
            entry.value = "Cam 1";
        }
    }
    // The flag alone marks the file as edited, since its entries equal the reading again. This is
    // what sets the case apart from "nothing changed", where no file carries the flag.
    file.edited = true;
    job = editor->build_job(context);
    ASSERT_TRUE(job.has_value());
    made = (*job)->run(cancel, {});
    ASSERT_TRUE(made.has_value()) << platform::core_error_text(made.error());
    // One value per line in the order asked for, so this shows that the copy kept all four fields.
    EXPECT_EQ(exiftool({"-s3", "-n", "-Make", "-Model", "-Orientation", "-GPSLatitude", *made}),
              "Acme\nCam 1\n6\n48.85\n");
}

// Camera text set by ExifTool, in ASCII and in UTF-8: each field shows the text itself (no quotes,
// no escapes), and what a field holds is what ExifTool reads back; an untouched field keeps its
// text.
TEST(MetadataEditorFile, TextFieldsShowAndSaveThePlainText) {
    constexpr const char* EXIFTOOL = "/usr/bin/exiftool";
    if (!fs::exists(EXIFTOOL)) GTEST_SKIP() << "ExifTool not found";
    auto exiftool = [&](std::vector<std::string> args) {
        auto out = platform::run_to_end(platform::Command{EXIFTOOL, std::move(args), platform::Stdio::Null, platform::Stdio::Piped,
                                                  platform::Stdio::Piped});
        return out ? out->stdout_bytes + out->stderr_bytes : std::string("cannot start exiftool");
    };
    quintavel::testing::TempDir dir;
    const fs::path photo = dir / "a.jpg";
    ASSERT_TRUE(codec::save_picture(codec::make_picture(codec::PixelLayout::Rgb8, 32, 24), photo,
                                    codec::PictureFormat::Jpeg, 90));
    // The arguments go to the program as a list and pass through no shell, so the quotes around
    // "cheese" are part of the stored text.
    ASSERT_EQ(exiftool({"-q", "-q", "-overwrite_original", "-Make=TestCam", "-Model=Say \"cheese\"",
                        "-Artist=José Müller", "-Copyright=Ünïcödé © 2024", photo.string()}),
              "");
    const tools::Converters converters;
    const ui::Palette palette{};
    const desktop::Settings settings{};
    EditorServices services;
    const EditorContext context{palette, settings, UiLanguage::English, services};
    const platform::CancelFlag cancel;

    struct Case {
        const char* key;
        const char* shown;
        std::optional<std::string> typed;  // none: left as it is
    };
    // Between them the cases cover ASCII made longer, quotes left untouched, accented letters
    // replaced by accented letters, and accented letters replaced by quotes and a backslash, the
    // characters an escaping step would alter.
    const Case cases[] = {
        {"Make", "TestCam", "TestCam Pro"},
        {"Model", "Say \"cheese\"", std::nullopt},
        {"Artist", "José Müller", "José Müller Jr."},
        {"Copyright", "Ünïcödé © 2024", "\"quoted\" \\ back"},
    };
    MetadataEditor editor({photo}, converters);
    // Waits as above: the answer arrives only by polling, for about five seconds at most.
    for (int i = 0; i < 500 && editor.files()[0].reader.waiting(); ++i) {
        editor.poll_readers();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    MetadataFile& file = editor.files()[0];
    ASSERT_NE(file.read(), nullptr);
    for (const Case& c : cases) {
        bool found = false;
        for (MetadataEntry& entry : file.read()->entries) {
            // The loop goes on after a match, so a key listed twice is checked and changed in both
            // places.
            if (entry.key != c.key) continue;
            found = true;
            EXPECT_TRUE(entry.editable) << c.key;
            EXPECT_EQ(entry.value, c.shown) << c.key;
            // Model keeps its value here, although the whole file is marked as edited below.
            if (c.typed) entry.value = *c.typed;
        }
        // Without this a key missing from the list would pass, since none of the checks inside the
        // loop would run.
        EXPECT_TRUE(found) << c.key;
    }
    file.edited = true;
    auto job = editor.build_job(context);
    ASSERT_TRUE(job.has_value());
    auto made = (*job)->run(cancel, {});
    ASSERT_TRUE(made.has_value()) << platform::core_error_text(made.error());
    for (const Case& c : cases) {
        // Expects the typed text, or the shown one where nothing was typed; the line break is
        // ExifTool's own. A quote or escape added on the way in or out would make the texts
        // differ.
        EXPECT_EQ(exiftool({"-s3", std::string("-") + c.key, *made}), c.typed.value_or(c.shown) + "\n") << c.key;
    }
}

}  // namespace
}  // namespace quintavel::editors
