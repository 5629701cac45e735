// The editor of the tool `metadata`: reads the metadata of every input file, shows one file's
// fields at a time grouped by origin, lets the user change text fields and remove fields (one by
// one, all, or the camera's), and Save writes a changed copy of every edited file.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/metadata/metadata.hpp"
#include "quintavel/ops/params.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

// What may be done with a file's metadata: a photo's camera fields can be removed; a view-only
// format (TIFF, HEIC, HEIF, AVIF) is shown but never written; any other file is edited plainly.
enum class MetadataKind { Picture, ViewOnly, Other };
MetadataKind metadata_kind(const metadata::FileMetadata& metadata);

// The change that turns the FRESH entries (as the file holds them now) into the EDITED ones:
// both lists are walked in order; an edited entry of the same group, key and origin as the fresh
// one matches it (a value that differs from the fresh entry's plain text, `metadata_field_text`,
// goes into `set` under the fresh entry's name), any fresh entry without a match goes into
// `remove`. Names are those of `metadata_field_names`.
ops::MetadataChange metadata_change_for(std::span<const metadata::MetadataEntry> fresh,
                                        std::span<const metadata::MetadataEntry> edited);

// The heading of a group of fields: "File", "Image", "Camera", "Location", "Interop",
// "Track 2 · Audio", "Chapter 3".
std::string metadata_group_heading(UiLanguage language, const metadata::MetadataGroup& group);

// Whether the entry is shown for the search text: always for a blank text, else when its key or
// value contains the trimmed text, ignoring ASCII case.
bool metadata_entry_matches(const metadata::MetadataEntry& entry, std::string_view search);

// One edited file of the metadata job.
struct MetadataJobFile {
    std::filesystem::path path;
    std::filesystem::path output_dir;
    std::vector<metadata::MetadataEntry> entries;
};

// Save: each file is read again, compared with its edited entries and written as a changed copy;
// the first made path is the result, "nothing changed" when no file made one.
class MetadataJob final : public EditJob {
public:
    MetadataJob(std::vector<MetadataJobFile> files, tools::Converters converters);
    std::expected<std::string, platform::CoreError> run(const platform::CancelFlag& cancel, const Progress& progress) override;

    std::vector<MetadataJobFile> files;
    tools::Converters converters;
};

// One input file: its reader job's slot (no outcome while waiting; the reading or the error
// text once it came), its path, and whether its entries were changed.
struct MetadataFile {
    MetadataSlot reader;
    std::filesystem::path path;
    bool edited = false;

    // The reading when the file was read, else null.
    metadata::FileMetadata* read() { return reader.outcome && *reader.outcome ? &**reader.outcome : nullptr; }
    const metadata::FileMetadata* read() const {
        return reader.outcome && *reader.outcome ? &**reader.outcome : nullptr;
    }
};

class MetadataEditor : public Editor {
public:
    // Starts one reader job per file; the readers (also those a reset starts) run in the mode.
    MetadataEditor(std::vector<std::filesystem::path> inputs, const tools::Converters& converters,
                   JobMode jobs = JobMode::Threads);
    // With each file's reading (or error text) already there, in input order.
    MetadataEditor(std::vector<std::filesystem::path> inputs, const tools::Converters& converters,
                   std::vector<MetadataMessage> readings, JobMode jobs = JobMode::Threads);

    MessageId title_id() const override { return MessageId::Metadata; }
    std::pair<float, float> window_size() const override { return {640.0F, 760.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::Save; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;
    void fill_demo_input() override;
    bool scrolls_itself() const override { return true; }

    // Takes every arrived reading.
    void poll_readers();
    // Every read file that is not view only keeps only a photo's orientation / loses its camera
    // fields, and becomes edited.
    void remove_all();
    void remove_camera_data();

    std::vector<MetadataFile>& files() { return files_; }
    const std::vector<MetadataFile>& files() const { return files_; }
    std::string& search() { return search_; }
    std::size_t selected() const { return selected_; }
    void set_selected(std::size_t index) { selected_ = index; }

private:
    void start(std::vector<std::filesystem::path> inputs);
    // The shown file's field list; a remove request and whether a value changed.
    void field_list(const EditorContext& context, MetadataFile& file, float height);

    std::vector<MetadataFile> files_;
    tools::Converters converters_;
    JobMode jobs_ = JobMode::Threads;
    std::string search_;
    std::size_t selected_ = 0;
};

}  // namespace quintavel::editors
