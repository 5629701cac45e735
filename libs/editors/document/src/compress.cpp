// The compress editor and its job.
#include "quintavel/editors/compress.hpp"
#include "quintavel/editors/controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "quintavel/desktop/settings.hpp"
#include "quintavel/editors/audio_preview.hpp"
#include "quintavel/editors/document_editors.hpp"
#include "quintavel/editors/layout.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/ui/catalogue.hpp"
#include "quintavel/ui/fonts.hpp"
#include "quintavel/ui/widgets.hpp"

namespace quintavel::editors {

namespace fs = std::filesystem;

namespace {

// Shrinks a batch of files one after another and offers the choices for it on a panel. The editor
// turns its preset, size and target fields into one `ops::Compress` through `compress_params`, and
// `build_job` pairs each file with its output folder for a `CompressJob`, which applies that same
// edit to each input. A background probe has to answer before `is_ready` can hold, and `ui` polls
// for it in each frame. The file sizes are read once, when the editor is made, and serve both the
// total shown and the starting target in megabytes.
constexpr std::string_view PRODUCT = "Quintavel";
// The first two entries are codes and not pixels: 0 keeps the dimensions and 1 halves them, while
// the others go into `max_side`. `image_size_text` and `compress_params` both rely on this, so a
// new pixel size has to be 2 or more.
constexpr std::array<std::uint32_t, 5> IMAGE_SIZES = {0, 1, 2560, 1920, 1280};
constexpr std::array<std::uint32_t, 4> VIDEO_HEIGHTS = {0, 1080, 720, 480};

// A size that cannot be read counts as 0 instead of throwing, so such a file adds nothing to the
// total shown and leaves the target in megabytes to the other files.
std::uint64_t file_size_or_zero(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);  // follows links
    return error ? 0 : static_cast<std::uint64_t>(size);
}

std::string image_size_text(UiLanguage lang, std::uint32_t value) {
    if (value == 0) return message(lang, MessageId::KeepOriginalDimensions);
    if (value == 1) return message(lang, MessageId::HalfSize);
    return std::to_string(value) + " px";
}

std::string video_height_text(UiLanguage lang, std::uint32_t value) {
    if (value == 0) return message(lang, MessageId::KeepOriginalDimensions);
    return std::to_string(value) + "p";
}

template <std::size_t N>
void size_combo(const char* id, std::uint32_t& value, const std::array<std::uint32_t, N>& choices,
                std::string (*text)(UiLanguage, std::uint32_t), UiLanguage lang) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
    ImGui::SetNextItemWidth(220.0F);
    if (ImGui::BeginCombo(id, text(lang, value).c_str())) {
        for (const std::uint32_t choice : choices) {
            if (ImGui::Selectable(text(lang, choice).c_str(), choice == value)) value = choice;
        }
        // ImGui wants `EndCombo` only when `BeginCombo` gave true, so it has to stay inside the
        // branch.
        ImGui::EndCombo();
    }
}

}  // namespace

// Half of the largest file in decimal megabytes, rounded to a whole number and at least 1.
// 7,400,000 bytes give 3.7 and so 4; 900,000 bytes give 0.45, which rounds to 0 and is raised to
// 1. An empty list is caught first, since `max_element` would give the end iterator, and it gives
// 1 as well.
double megabyte_target(std::span<const std::uint64_t> sizes) {
    const std::uint64_t largest = sizes.empty() ? 0 : *std::ranges::max_element(sizes);
    const double half = std::max(static_cast<double>(largest) / 1'000'000.0 * 0.5, 0.1);
    return std::max(std::round(half), 1.0);
}

CompressJob::CompressJob(std::vector<std::pair<fs::path, fs::path>> inputs_in, tools::Converters converters_in,
                         ops::Edit edit_in, RunEdit run_edit)
    : inputs(std::move(inputs_in)), converters(std::move(converters_in)), edit(std::move(edit_in)),
      run_edit_(std::move(run_edit)) {
    // With no runner given, the job runs `ops::run_edit` on a span of length 1 over the input's
    // path. The span only borrows the path, which lives in `inputs` for the whole call.
    if (!run_edit_) {
        run_edit_ = [](const ops::Edit& one, const fs::path& input, const fs::path& output_dir,
                       const tools::Converters& programs, const platform::CancelFlag& cancel,
                       const platform::ProgressFn& progress) {
            const ops::EditEnv env{programs, {}};
            return ops::run_edit(one, std::span<const fs::path>(&input, 1), output_dir, env, cancel, progress);
        };
    }
}

// Works through the inputs in order. With several inputs a failure is noted and the next file is
// still tried, but a single failure is enough to make the whole result an error, even when other
// files came out. On success the result is the path of the first output.
std::expected<std::string, platform::CoreError> CompressJob::run(const platform::CancelFlag& cancel,
                                                             const Progress& progress) {
    const std::size_t count = inputs.size();
    const auto report = [&](std::optional<float> fraction) {
        if (progress) progress(fraction);
    };
    std::optional<std::string> first_made;
    std::vector<std::string> failures;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& [input, output_dir] = inputs[i];
        report(static_cast<float>(static_cast<double>(i) / static_cast<double>(count)));
        // Places one file's progress within the whole batch: half way through the second of 4
        // files is (1 + 0.5) / 4 = 0.375. An unknown fraction counts as 0, so the bar then stands
        // at the start of that file.
        const platform::ProgressFn of_whole = [&, i](std::optional<float> fraction) {
            report(static_cast<float>((static_cast<double>(i) + fraction.value_or(0.0F)) / static_cast<double>(count)));
        };
        ops::EditResult<std::vector<fs::path>> made = run_edit_(edit, input, output_dir, converters, cancel, of_whole);
        if (made) {
            if (!first_made && !made->empty()) first_made = made->front().string();
            continue;
        }
        // A single input gives its own error text, without the count and the path that a batch
        // needs to tell its files apart.
        if (count == 1) return std::unexpected(platform::CoreError::tool_failed(std::string(PRODUCT), ops::edit_error_text(made.error())));
        failures.push_back(input.string() + ": " + ops::edit_error_text(made.error()));
    }
    // Asked before the failures are looked at, so that a batch cancelled half way reports the
    // cancellation and not the errors gathered until then.
    if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
    if (failures.empty() && first_made) return *first_made;
    std::size_t failed = failures.size();
    std::string list;
    // No edit failed, yet no output path came back, so there is nothing to give as the result. It
    // is told as one failure: "1 of 3 could not be compressed: nothing came out".
    if (failures.empty()) {
        failed = 1;
        list = "nothing came out";
    } else {
        for (std::size_t i = 0; i < failures.size(); ++i) {
            if (i > 0) list += "; ";
            list += failures[i];
        }
    }
    return std::unexpected(platform::CoreError::tool_failed(
        std::string(PRODUCT),
        std::to_string(failed) + " of " + std::to_string(count) + " could not be compressed: " + list));
}

CompressEditor::CompressEditor(std::vector<fs::path> files, const tools::Converters& converters, JobMode jobs)
    : files_(std::move(files)), converters_(converters) {
    // Goes over `files_`, because `files` has been moved from by now.
    for (const fs::path& file : files_) sizes_.push_back(file_size_or_zero(file));
    probe_ = start_compress_probe_job(jobs, converters_, files_);
    poll_probe();
}

// Starts no job: the probe's answer is given, so `poll_probe` returns at once from the first frame
// on.
CompressEditor::CompressEditor(std::vector<fs::path> files, const tools::Converters& converters,
                               CompressProbeMessage probed)
    : files_(std::move(files)), converters_(converters), media_(std::move(probed)) {
    for (const fs::path& file : files_) sizes_.push_back(file_size_or_zero(file));
}

void CompressEditor::poll_probe() {
    if (media_) return;
    if (CompressProbeMessage* probed = poll_job_slot(probe_)) {
        // The answer is moved out before the slot is dropped, so that nothing reads through
        // `probed` afterwards. From then on `media_` is set and the slot is not polled again.
        media_ = std::move(*probed);
        drop_job_slot(probe_);
    }
}

bool CompressEditor::is_ready() const { return media_.has_value() && !files_.empty(); }

// Puts back the choices only. The files, their sizes and the probe's answer stay, so the editor is
// as ready after a reset as before it.
void CompressEditor::reset() {
    preset = CompressPreset::Balanced;
    use_target = false;
    image_size = 0;
    video_height = 0;
    target = 50.0;
    target_unit = TargetUnit::Percent;
}

// The same number means something else in the other unit, so a change of unit also replaces the
// target with a starting value for the new one.
void CompressEditor::set_unit(TargetUnit unit) {
    target_unit = unit;
    target = unit == TargetUnit::Percent ? 50.0 : megabyte_target(sizes_);
}

// At most one of `target_percent` and `target_mb` is set, and neither while the target switch is
// off. An `image_size` of 1 sets only `half`, 1920 sets only `max_side`, and 0 leaves both as they
// are in a new `ops::Compress` apart from `half` being false.
ops::Compress CompressEditor::compress_params() const {
    ops::Compress params;
    params.strong = preset == CompressPreset::Strong;
    if (use_target && target_unit == TargetUnit::Percent) params.target_percent = target;
    if (use_target && target_unit == TargetUnit::Megabytes) params.target_mb = target;
    if (image_size >= 2) params.max_side = image_size;
    params.half = image_size == 1;
    if (video_height != 0) params.video_height = video_height;
    return params;
}

bool CompressEditor::has_kind(platform::FileKind kind) const {
    return std::ranges::any_of(files_, [kind](const fs::path& file) { return platform::file_kind(file) == kind; });
}

// Video and audio need ffmpeg and PDFs need Ghostscript. The answer only brings up the warning at
// the end of `ui`; `is_ready` does not ask for it.
bool CompressEditor::missing_program() const {
    const bool needs_ffmpeg = has_kind(platform::FileKind::Video) || has_kind(platform::FileKind::Audio);
    return (needs_ffmpeg && !converters_.ffmpeg) || (has_kind(platform::FileKind::Pdf) && !converters_.gs);
}

std::expected<std::unique_ptr<EditJob>, std::string> CompressEditor::build_job(const EditorContext& context) {
    std::vector<std::pair<fs::path, fs::path>> inputs;
    inputs.reserve(files_.size());
    for (const fs::path& file : files_) inputs.emplace_back(file, desktop::output_dir_for(context.settings.output, file));
    return std::make_unique<CompressJob>(std::move(inputs), converters_, ops::Edit(compress_params()));
}

void CompressEditor::ui(const EditorContext& context) {
    poll_probe();
    const ui::Palette& palette = context.palette;
    const UiLanguage lang = context.lang;

    const std::string header = files_.size() == 1
                                   ? files_.front().filename().string()
                                   : ui::catalogue_message_n(lang, MessageId::NFiles, files_.size());
    coloured_text(palette.text_muted, header);
    ImGui::Dummy(ImVec2(0.0F, 6.0F));

    std::uint64_t total = 0;
    for (const std::uint64_t size : sizes_) total += size;
    {
        ui::ScopedFont body(ui::FontFamily::Proportional, 16.0F);
        coloured_text(palette.text, ui::catalogue_message_with(lang, MessageId::OriginalSizeN, format_size(total)));
    }
    ImGui::Dummy(ImVec2(0.0F, 10.0F));

    {
        ui::ScopedFont strong(ui::FontFamily::Bold, 16.0F);
        coloured_text(palette.text, message(lang, MessageId::CompressionPreset));
    }
    const std::array<std::pair<CompressPreset, std::string>, 2> presets = {{
        {CompressPreset::Balanced, message(lang, MessageId::Balanced)},
        {CompressPreset::Strong, message(lang, MessageId::Strong)},
    }};
    (void)segmented_control<CompressPreset>("compress-preset", preset, presets, palette);
    coloured_text(palette.text_muted, message(lang, preset == CompressPreset::Balanced ? MessageId::SmallerFilesLittleQuality : MessageId::SmallestFilesSomeLoss), true);
    ImGui::Dummy(ImVec2(0.0F, 6.0F));

    if (has_kind(platform::FileKind::Image)) {
        labelled_row(message(lang, MessageId::ImageSize), palette,
                     [&] { size_combo("##compress-image-size", image_size, IMAGE_SIZES, image_size_text, lang); });
    }
    if (has_kind(platform::FileKind::Video)) {
        labelled_row(message(lang, MessageId::VideoSize), palette,
                     [&] { size_combo("##compress-video-size", video_height, VIDEO_HEIGHTS, video_height_text, lang); });
    }
    ImGui::Separator();

    (void)ui::toggle_switch(use_target, palette);
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (36.0F - ImGui::GetTextLineHeight()) * 0.5F);
    coloured_text(palette.text, message(lang, MessageId::CompressToTargetFile));

    if (use_target) {
        labelled_row(message(lang, MessageId::Target), palette, [&] {
            const std::array<std::pair<TargetUnit, std::string>, 2> units = {{
                {TargetUnit::Percent, "%"},
                {TargetUnit::Megabytes, "MB"},
            }};
            // The control has already written the new unit; `set_unit` is called for the target
            // that goes with it. Without the call 50 % would turn into 50 MB.
            if (segmented_control<TargetUnit>("compress-unit", target_unit, units, palette)) set_unit(target_unit);
            ImGui::SameLine();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (OPTION_ROW_HEIGHT - ImGui::GetFrameHeight()) * 0.5F);
            const bool percent = target_unit == TargetUnit::Percent;
            const double low = percent ? 5.0 : 0.1;
            const double high = percent ? 95.0 : 10000.0;
            ImGui::SetNextItemWidth(120.0F);
            // `DragScalar` reads the value and both limits through untyped pointers, so all three
            // must be doubles to match the data type. `AlwaysClamp` keeps a typed number within
            // the limits too, not only a dragged one.
            ImGui::DragScalar("##compress-target", ImGuiDataType_Double, &target, 0.5F, &low, &high,
                              percent ? "%.1f %%" : "%.1f MB", ImGuiSliderFlags_AlwaysClamp);
        });
        coloured_text(palette.text_muted, message(lang, files_.size() == 1 ? MessageId::QualityLoweredFirstFit : MessageId::TargetAppliesToEachFile), true);
    }

    if (missing_program()) coloured_text(palette.danger, message(lang, MessageId::SomeFilesNeedFFmpeg), true);
}

std::unique_ptr<Editor> make_compress_editor(std::vector<fs::path> inputs, const tools::Converters& converters) {
    return std::make_unique<CompressEditor>(std::move(inputs), converters);
}

}  // namespace quintavel::editors
