// The metadata editor.
#include "quintavel/editors/metadata_editor.hpp"

#include <imgui.h>

#include <algorithm>
#include <span>
#include <utility>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/controls.hpp"
#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/edit_jobs.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/ops/metadata.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/tools/media_metadata.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Shows the metadata of one or more files as a list of fields to edit or remove, and writes the
// changes to new outputs. Background readers fill each file's `reader.outcome`, and edits change
// the entries in that outcome directly and set the file's `edited` flag. `build_job` passes on
// only the edited files; `MetadataJob` then reads each of them again and lets
// `metadata_change_for` work out what to set and what to remove. Calls that need a reading skip
// files whose reading has not come or has failed, so `poll_readers` has to run first.
constexpr float ROW_MIN_HEIGHT = 26.0F;
constexpr float MULTILINE_HEIGHT = 48.0F;
constexpr float SEARCH_WIDTH = 220.0F;

// The width `icon_button` gives the remove button in the current style: at least 40 points.
float remove_button_width() {
    // The icon font must be active while the glyph is measured, or the width would be that of
    // another font. A glyph 18 wide with padding of 4 on both sides makes 26, so the minimum of 40
    // applies.
    const ui::ScopedFont font(ui::FontFamily::Icons, 18.0F);
    const std::string glyph(ui::icon_text(ui::Icon::Delete));
    return std::max(40.0F, ImGui::CalcTextSize(glyph.c_str()).x + 2.0F * ImGui::GetStyle().FramePadding.x);
}

// Trimmed of blanks and in ASCII lower case.
std::string search_query(std::string_view search) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!search.empty() && blank(search.front())) search.remove_prefix(1);
    while (!search.empty() && blank(search.back())) search.remove_suffix(1);
    return platform::ascii_lowercase(search);
}

// A one-line label cut to `width` with an ellipsis, in a cell at least ROW_MIN_HEIGHT tall.
void cell_label(std::string_view text, float width, const ImVec4* colour) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Reserves the cell in the layout. The text is painted over it through the draw list, so it
    // cannot make the row wider or taller.
    ImGui::Dummy(ImVec2(width, ROW_MIN_HEIGHT));
    // Keeps the first line only; without a line break `find` gives `npos` and the whole text
    // stays.
    std::string shown(text.substr(0, text.find('\n')));
    if (ImGui::CalcTextSize(shown.c_str()).x > width) {
        const float ellipsis = ImGui::CalcTextSize("…").x;
        while (!shown.empty() && ImGui::CalcTextSize(shown.c_str()).x + ellipsis > width) {
            shown.pop_back();
            // Never cut inside a UTF-8 sequence.
            while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0U) == 0x80U) shown.pop_back();
            // The loop above can leave the first byte of a character whose other bytes are gone,
            // so that byte goes too. In "aé" the last byte of "é" goes first, then its first byte
            // here, and "a" is left.
            if (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0x80U) != 0) shown.pop_back();
        }
        shown += "…";
    }
    const float y = start.y + (ROW_MIN_HEIGHT - ImGui::GetTextLineHeight()) * 0.5F;
    const ImU32 col = colour != nullptr ? ImGui::GetColorU32(*colour) : ImGui::GetColorU32(ImGuiCol_Text);
    ImGui::GetWindowDrawList()->AddText(ImVec2(start.x, y), col, shown.c_str());
}

// The drop-down's content: one selectable label per text, the current one marked.
bool choice_list(std::span<const std::string> texts, std::size_t& current) {
    bool changed = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Two files from different folders may have the same name, and equal labels would share
        // one ImGui id.
        ImGui::PushID(static_cast<int>(i));
        // Choosing the current entry again is not a change, so only a different one gives true.
        if (ImGui::Selectable(texts[i].c_str(), i == current) && i != current) {
            current = i;
            changed = true;
        }
        ImGui::PopID();
    }
    return changed;
}

}  // namespace

// Decides what the editor allows: `ViewOnly` blocks all changes, and `Picture` also brings the
// button that removes camera data. The switch has no default label, so a compiler can warn about a
// source that is added later without a case.
MetadataKind metadata_kind(const metadata::FileMetadata& metadata) {
    switch (metadata.source) {
    case metadata::MetadataSource::Picture: return MetadataKind::Picture;
    case metadata::MetadataSource::ExifContainer: return MetadataKind::ViewOnly;
    case metadata::MetadataSource::Media:
    case metadata::MetadataSource::Pdf: break;
    }
    return MetadataKind::Other;
}

// Walks both lists forward in step, with `next` moving only on a match. For fresh fields A, B, C
// and edited fields A, C with a new text for C, A matches unchanged, B is removed and C is set.
// The edited list must be the fresh one with entries taken out or given new texts, in the same
// order: an entry without a match would hold `next` in place, and the fresh fields after it would
// count as removed.
ops::MetadataChange metadata_change_for(std::span<const metadata::MetadataEntry> fresh,
                                        std::span<const metadata::MetadataEntry> edited) {
    ops::MetadataChange change;
    // Runs parallel to `fresh`: `names[i]` is the name by which the change addresses `fresh[i]`.
    const std::vector<std::string> names = ops::metadata_field_names(fresh);
    std::size_t next = 0;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // The origin takes part too: of two fields with the same name, the edited list may have
        // lost the first, and a field that cannot be given a new text must not be matched with
        // its namesake (the change would then set it instead of removing the other).
        if (next < edited.size() && edited[next].group == fresh[i].group && edited[next].key == fresh[i].key &&
            edited[next].origin == fresh[i].origin) {
            // The edited list holds the fields' plain texts (an EXIF string without its quotes).
            if (edited[next].value != metadata::metadata_field_text(fresh[i])) change.set[names[i]] = edited[next].value;
            ++next;
        } else {
            change.remove.push_back(names[i]);
        }
    }
    return change;
}

std::string metadata_group_heading(UiLanguage language, const metadata::MetadataGroup& group) {
    using Kind = metadata::MetadataGroup::Kind;
    switch (group.kind) {
    case Kind::File: return message(language, MessageId::File);
    case Kind::Image: return message(language, MessageId::Image);
    case Kind::Exif: return message(language, MessageId::Camera);
    case Kind::Gps: return message(language, MessageId::Location);
    case Kind::Interop: return "Interop";
    case Kind::Track: return ui::catalogue_message_n(language, MessageId::TrackN, group.number) + " · " + group.stream_kind;
    case Kind::Chapter: return ui::catalogue_message_n(language, MessageId::ChapterN, group.number);
    }
    // Each kind returns above; this line only serves a value outside the enumerators.
    return {};
}

// Looks in the key and in the whole value, including the lines that a one-line label does not
// show. The search is trimmed and lowered here, so " GPS " finds "GPSLatitude", and a query
// already prepared by `search_query` passes through unchanged. An empty search matches every
// entry.
bool metadata_entry_matches(const metadata::MetadataEntry& entry, std::string_view search) {
    const std::string query = search_query(search);
    if (query.empty()) return true;
    return platform::ascii_lowercase(entry.key).find(query) != std::string::npos ||
           platform::ascii_lowercase(entry.value).find(query) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// The job
// ---------------------------------------------------------------------------------------------

MetadataJob::MetadataJob(std::vector<MetadataJobFile> files_, tools::Converters converters_)
    : files(std::move(files_)), converters(std::move(converters_)) {}

// Handles the files one by one and stops at the first error, so the files after it are not
// touched. The result is the first output path of the whole run.
std::expected<std::string, platform::CoreError> MetadataJob::run(const platform::CancelFlag& cancel,
                                                             const Progress& progress) {
    std::optional<std::string> result;
    const std::size_t count = files.size();
    // The edit's own progress is dropped, so the bar moves only from file to file: with 4 files it
    // shows 0, 0.25, 0.5 and 0.75.
    const platform::ProgressFn quiet = [](std::optional<float>) {};
    for (std::size_t k = 0; k < count; ++k) {
        const MetadataJobFile& file = files[k];
        if (progress) progress(static_cast<float>(k) / static_cast<float>(count));
        // The job holds only the edited entries, so the file is read again to have something to
        // compare them with.
        auto fresh = tools::read_metadata(converters, file.path);
        if (!fresh) return std::unexpected(fresh.error());
        ops::MetadataChange change = metadata_change_for(fresh->entries, file.entries);
        const ops::Edit edit(std::move(change));
        const ops::EditEnv env{converters, {}};
        const std::vector<fs::path> inputs{file.path};
        auto made = ops::run_edit(edit, std::span<const fs::path>(inputs), file.output_dir, env, cancel, quiet);
        if (!made) {
            // Cancellation keeps its own error, so that callers can tell it from a failure that
            // needs a message.
            if (made.error().kind == ops::EditError::Kind::Cancelled) return std::unexpected(platform::CoreError::cancelled());
            return std::unexpected(platform::own_failure(ops::edit_error_text(made.error())));
        }
        if (!result && !made->empty()) result = made->front().string();
    }
    // Reached when no edit gave an output path, and also when the job was made without files.
    if (!result) return std::unexpected(platform::own_failure("nothing changed"));
    return *result;
}

// ---------------------------------------------------------------------------------------------
// The editor
// ---------------------------------------------------------------------------------------------

MetadataEditor::MetadataEditor(std::vector<fs::path> inputs, const tools::Converters& converters, JobMode jobs)
    : converters_(converters), jobs_(jobs) {
    start(std::move(inputs));
}

MetadataEditor::MetadataEditor(std::vector<fs::path> inputs, const tools::Converters& converters,
                               std::vector<MetadataMessage> readings, JobMode jobs)
    : converters_(converters), jobs_(jobs) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        MetadataFile file;
        file.path = std::move(inputs[i]);
        // `readings` may be shorter than `inputs`; a file beyond its end keeps the reader it was
        // made with.
        if (i < readings.size()) file.reader.outcome = std::move(readings[i]);
        files_.push_back(std::move(file));
    }
}

void MetadataEditor::start(std::vector<fs::path> inputs) {
    files_.clear();
    for (fs::path& path : inputs) {
        MetadataFile file;
        // The reader is started before the path is moved away in the next line.
        file.reader = start_metadata_read_job(jobs_, converters_, path);
        file.path = std::move(path);
        files_.push_back(std::move(file));
    }
    search_.clear();
    selected_ = 0;
}

// The returned pointers are not needed, because the rest of the editor looks at `reader.outcome`.
void MetadataEditor::poll_readers() {
    for (MetadataFile& file : files_) (void)poll_job_slot(file.reader);
}

// The flag records that something was edited, not that a text differs now. Typing the old text
// back leaves it set; only `reset` clears it, by making new file entries.
bool MetadataEditor::is_ready() const {
    return std::ranges::any_of(files_, [](const MetadataFile& file) { return file.edited; });
}

// Throws the edits away by reading the files again, so the fields are gone until the new readings
// come. The paths are copied first because `start` clears `files_`.
void MetadataEditor::reset() {
    std::vector<fs::path> paths;
    paths.reserve(files_.size());
    for (const MetadataFile& file : files_) paths.push_back(file.path);
    start(std::move(paths));
}

// Acts on all files, not just the selected one. Files without a reading and view-only files are
// passed over and stay unedited, so a file still being read at the click is not caught up on
// later.
void MetadataEditor::remove_all() {
    for (MetadataFile& file : files_) {
        metadata::FileMetadata* reading = file.read();
        if (reading == nullptr || metadata_kind(*reading) == MetadataKind::ViewOnly) continue;
        metadata::keep_only_orientation(reading->entries);
        file.edited = true;
    }
}

// Also goes through all files, whatever the kind of the selected one, and marks each file it
// handles as edited even when there was no such field to remove.
void MetadataEditor::remove_camera_data() {
    for (MetadataFile& file : files_) {
        metadata::FileMetadata* reading = file.read();
        if (reading == nullptr || metadata_kind(*reading) == MetadataKind::ViewOnly) continue;
        metadata::remove_camera_fields(reading->entries);
        file.edited = true;
    }
}

void MetadataEditor::fill_demo_input() {
    poll_readers();
    // Edits that are already there are left alone.
    if (!is_ready()) remove_all();
}

std::expected<std::unique_ptr<EditJob>, std::string> MetadataEditor::build_job(const EditorContext& context) {
    std::vector<MetadataJobFile> jobs;
    for (const MetadataFile& file : files_) {
        const metadata::FileMetadata* reading = file.read();
        // A file without edits is left out of the job and gets no output.
        if (!file.edited || reading == nullptr) continue;
        jobs.push_back(MetadataJobFile{file.path, desktop::output_dir_for(context.settings.output, file.path),
                                       reading->entries});
    }
    return std::make_unique<MetadataJob>(std::move(jobs), converters_);
}

void MetadataEditor::field_list(const EditorContext& context, MetadataFile& file, float height) {
    const ui::Palette& palette = context.palette;
    // Both layers are opened unchecked: the reading must have come and must not be an error, which
    // `ui` makes sure of before the call.
    metadata::FileMetadata& reading = **file.reader.outcome;
    const bool view_only = metadata_kind(reading) == MetadataKind::ViewOnly;
    // Only noted during the loop, since erasing there would leave `entry` and `previous` pointing
    // at moved or missing entries.
    std::optional<std::size_t> remove_request;
    bool changed = false;

    ImGui::BeginChild("metadata-fields", ImVec2(0, height), false);
    if (reading.entries.empty()) {
        muted_text(palette, message(context.lang, MessageId::NoMetadata));
    } else {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float width = ImGui::GetContentRegionAvail().x;
        // A third of the width up to 190 points: 600 gives 190 and 300 gives 100.
        const float name_column = std::min(width / 3.0F, 190.0F);
        const float remove_room = view_only ? 0.0F : remove_button_width() + spacing;
        // What is left after the name, the gaps and the remove button. With a width of 600, a gap
        // of 8 and a button of 40 that is 600 - 190 - 8 - 48 - 2 = 352; a narrow panel still gets
        // 60.
        const float value_column = std::max(width - name_column - spacing - remove_room - 2.0F, 60.0F);
        const std::string query = search_query(search_);
        const std::string remove_text = message(context.lang, MessageId::RemoveField);
        const ImVec4 muted = ui::to_imgui_vec(palette.text_muted);
        const metadata::MetadataGroup* previous = nullptr;
        for (std::size_t i = 0; i < reading.entries.size(); ++i) {
            metadata::MetadataEntry& entry = reading.entries[i];
            if (!metadata_entry_matches(entry, query)) continue;
            // A heading appears where the group differs from that of the last entry shown. Entries
            // that the search hides are skipped before this, so a group without a match gets no
            // heading.
            if (previous == nullptr || !(*previous == entry.group)) {
                if (previous != nullptr) ImGui::Separator();
                muted_text(palette, metadata_group_heading(context.lang, entry.group));
            }
            previous = &entry.group;
            // The index counts in the whole list and not among the visible rows, so a field keeps
            // its ImGui id while the search narrows the list.
            ImGui::PushID(static_cast<int>(i));
            cell_label(entry.key + ":", name_column, &muted);
            ImGui::SameLine();
            if (entry.editable && !view_only) {
                ImGui::SetNextItemWidth(value_column);
                // Decided anew in each frame, so a field whose last line break is deleted turns
                // into a one-line field.
                if (entry.value.find('\n') != std::string::npos) {
                    changed |= ui::string_field_multiline("##value", entry.value, ImVec2(value_column, MULTILINE_HEIGHT));
                } else {
                    const float top = ImGui::GetCursorPosY();
                    // Centres the field in the row; a frame taller than the row stays at the top
                    // and is not moved up.
                    ImGui::SetCursorPosY(top + std::max(0.0F, (ROW_MIN_HEIGHT - ImGui::GetFrameHeight()) * 0.5F));
                    changed |= ui::string_field("##value", entry.value);
                }
            } else {
                cell_label(entry.value, value_column, nullptr);
            }
            if (!view_only) {
                ImGui::SameLine();
                if (icon_button(ui::Icon::Delete, remove_text, false, palette).clicked) remove_request = i;
            }
            ImGui::PopID();
        }
    }
    ImGui::EndChild();

    if (remove_request) {
        // The loop is over, so no reference into the entries is in use any more when they shift.
        reading.entries.erase(reading.entries.begin() + static_cast<std::ptrdiff_t>(*remove_request));
        file.edited = true;
    }
    if (changed) file.edited = true;
}

void MetadataEditor::ui(const EditorContext& context) {
    const ui::Palette& palette = context.palette;
    poll_readers();
    if (files_.empty()) return;
    // Keeps the index valid for `names[selected_]` and `files_[selected_]` below.
    if (selected_ >= files_.size()) selected_ = 0;

    // The header row: the file (or the file chooser) and the search field at the right end.
    const float row_top = ImGui::GetCursorPosY();
    if (files_.size() == 1) {
        ImGui::SetCursorPosY(row_top + (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) * 0.5F);
        muted_text(palette, files_.front().path.filename().string());
    } else {
        std::vector<std::string> names;
        names.reserve(files_.size());
        for (const MetadataFile& file : files_) names.push_back(file.path.filename().string());
        ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - SEARCH_WIDTH - 12.0F, 80.0F));
        if (ImGui::BeginCombo("##metadata-file", names[selected_].c_str())) {
            (void)choice_list(names, selected_);
            ImGui::EndCombo();
        }
    }
    ImGui::SameLine();
    // Sets the full position because the left part may have moved the cursor down to centre its
    // text; the search field has to start at the top of the row.
    ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - SEARCH_WIDTH, row_top));
    ImGui::SetNextItemWidth(SEARCH_WIDTH);
    const std::string hint = message(context.lang, MessageId::SearchMetadata);
    ui::string_field_with_hint("##metadata-search", hint.c_str(), search_);

    ImGui::Dummy(ImVec2(0, 6.0F));
    // Leaves 90 points for the note and the buttons below but never goes under 200: 500 points
    // available give 410, and 250 give 200.
    const float panel_height = std::max(ImGui::GetContentRegionAvail().y - 90.0F, 200.0F);

    MetadataFile& file = files_[selected_];
    // An outcome has two layers: without a value the reading is still running, and with one it may
    // still hold an error, which is asked for next.
    if (!file.reader.outcome) {
        message_panel(panel_height, message(context.lang, MessageId::Loading), palette.text_muted, palette.card);
        return;
    }
    if (!*file.reader.outcome) {
        message_panel(panel_height, message(context.lang, MessageId::CantOpenThisFile) + "\n" + file.reader.outcome->error(),
                      palette.text_muted, palette.card);
        return;
    }
    field_list(context, file, panel_height);
    ImGui::Separator();

    const metadata::FileMetadata& reading = **file.reader.outcome;
    const MetadataKind kind = metadata_kind(reading);
    if (kind == MetadataKind::ViewOnly) {
        muted_text(palette, message(context.lang, MessageId::ThisFormatsMetadataCan));
        return;
    }
    muted_text(palette, message(context.lang, files_.size() == 1 ? MessageId::ForPhotosRemoveAll : MessageId::RemoveAllRemoveCamera), true);
    // The button changes the entries only after the list was drawn, so the result shows in the
    // next frame.
    if (ui::plain_button(message(context.lang, MessageId::RemoveAll)).clicked) remove_all();
    if (kind == MetadataKind::Picture) {
        ImGui::SameLine();
        if (ui::plain_button(message(context.lang, MessageId::RemoveCameraData)).clicked) remove_camera_data();
    }
}

// Gives null for an empty list, so the caller has to check the result before using it.
std::unique_ptr<Editor> make_metadata_editor(std::vector<fs::path> inputs, const tools::Converters& converters) {
    if (inputs.empty()) return nullptr;
    return std::make_unique<MetadataEditor>(std::move(inputs), converters);
}

}  // namespace quintavel::editors
