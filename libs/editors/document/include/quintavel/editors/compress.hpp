// The editor of the tool `compress`: how hard to compress (a preset, optionally a target size per
// file, smaller pictures and videos), then every input compressed on its own into a new file
// beside it. Apply runs `CompressJob`, which goes through the inputs one by one and sums up the
// ones that failed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quintavel/editors/editor.hpp"
#include "quintavel/editors/media_jobs.hpp"
#include "quintavel/ops/edit.hpp"
#include "quintavel/tools/converters.hpp"

namespace quintavel::editors {

enum class CompressPreset : std::uint8_t { Balanced = 0, Strong = 1 };
enum class TargetUnit : std::uint8_t { Megabytes = 0, Percent = 1 };

// The target a switch to megabytes starts with: half the largest input in MB, rounded, at least 1.
double megabyte_target(std::span<const std::uint64_t> sizes);

// Compresses each input on its own into its output folder.
class CompressJob final : public EditJob {
public:
    // One file's edit: the edit, the input, its output folder, the programs, the cancel flag and
    // the edit's own progress. `ops::run_edit` unless a test says otherwise.
    using RunEdit = std::function<ops::EditResult<std::vector<std::filesystem::path>>(
        const ops::Edit& edit, const std::filesystem::path& input, const std::filesystem::path& output_dir,
        const tools::Converters& converters, const platform::CancelFlag& cancel, const platform::ProgressFn& progress)>;

    CompressJob(std::vector<std::pair<std::filesystem::path, std::filesystem::path>> inputs,
                tools::Converters converters, ops::Edit edit, RunEdit run_edit = {});

    // The first made file; with one input its failure's text; with several, a summary of the
    // inputs that failed (what was made stays); Cancelled when cancelled during a batch.
    std::expected<std::string, platform::CoreError> run(const platform::CancelFlag& cancel, const Progress& progress) override;

    // Each input with the folder its result goes to.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> inputs;
    tools::Converters converters;
    ops::Edit edit;

private:
    RunEdit run_edit_;
};

class CompressEditor : public Editor {
public:
    // Reads the inputs' sizes and starts probing the videos and sound files in the background.
    CompressEditor(std::vector<std::filesystem::path> files, const tools::Converters& converters,
                   JobMode jobs = JobMode::Threads);
    // With the probe's answer already there.
    CompressEditor(std::vector<std::filesystem::path> files, const tools::Converters& converters,
                   CompressProbeMessage probed);

    MessageId title_id() const override { return MessageId::Compress; }
    std::pair<float, float> window_size() const override { return {560.0F, 560.0F}; }
    void ui(const EditorContext& context) override;
    MessageId apply_label_id() const override { return MessageId::Compress; }
    bool is_ready() const override;
    void reset() override;
    std::expected<std::unique_ptr<EditJob>, std::string> build_job(const EditorContext& context) override;

    // Takes the probe's answer when it has come.
    void poll_probe();
    // The probe's answer, one entry per input; missing until it came.
    const std::optional<CompressProbeMessage>& media() const { return media_; }
    // The inputs' sizes in bytes, 0 for one that could not be read.
    const std::vector<std::uint64_t>& sizes() const { return sizes_; }
    // Turns to the unit with its start target: 50 % or the megabyte target of the inputs.
    void set_unit(TargetUnit unit);
    // The compress edit's values as they stand.
    ops::Compress compress_params() const;
    // Whether some input needs a program that was not found (its compression will fail).
    bool missing_program() const;

    // The choices, for the tests.
    CompressPreset preset = CompressPreset::Balanced;
    bool use_target = false;
    TargetUnit target_unit = TargetUnit::Percent;
    double target = 50.0;
    // 0 keeps the pictures' size, 1 halves them, more is the longest side in pixels.
    std::uint32_t image_size = 0;
    // 0 keeps the videos' size, more is the height in pixels.
    std::uint32_t video_height = 0;

private:
    bool has_kind(platform::FileKind kind) const;

    std::vector<std::filesystem::path> files_;
    tools::Converters converters_;
    std::vector<std::uint64_t> sizes_;
    CompressProbeSlot probe_;
    std::optional<CompressProbeMessage> media_;
};

}  // namespace quintavel::editors
