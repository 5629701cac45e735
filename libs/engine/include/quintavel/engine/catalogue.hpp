// The operation catalogue: every conversion, one-step tool, editor and file action the system
// offers, in the fixed order the wheel shows them. A static table compiled into both programs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/kinds.hpp"

namespace quintavel::engine {

// The three rings of the wheel.
enum class Ring : std::uint8_t {
    Convert = 0,
    Tools = 1,
    Actions = 2,
};

// How many files an editor takes.
enum class FileCountRule : std::uint8_t {
    One = 0,
    TwoOrMore = 1,
    Any = 2,
};

// File actions of the Actions ring, carried out by the wheel.
enum class FileAction : std::uint8_t {
    CopyPath = 0,
    Reveal = 1,
    Terminal = 2,
    CopyTo = 3,
    MoveTo = 4,
    Zip = 5,
    Extract = 6,
};

using TextList = std::span<const std::string_view>;

// An encoder and argument template used instead of the row's own when the row's encoder is
// missing and this one is present.
struct EncoderFallback {
    std::string_view encoder;
    TextList args;
};

// A conversion job run by run_conversion.
struct JobSpec {
    platform::ToolKind tool = platform::ToolKind::Builtin;
    // Output extension; none keeps the input's extension (lower-cased).
    std::optional<std::string_view> extension;
    // Added to the input's stem in the output name; empty for conversions.
    std::string_view suffix;
    // An FFmpeg encoder that must be among the capability tokens.
    std::optional<std::string_view> encoder;
    std::optional<EncoderFallback> fallback;
    // Argument template; "{in}" and "{out}" are placeholders. In LibreOffice rows at most one
    // text: the filter handed to the LibreOffice conversion.
    TextList args;
    // Capability tokens that must all be present.
    TextList needs;
    // The program writes one file per page through a numbered pattern.
    bool multi_output = false;
    // The job takes every input of a call (false in every row: only the first input is used).
    bool joins_inputs = false;
};

// An editor window opened with the app's `edit` command.
struct EditorSpec {
    // The name the `edit` command receives.
    std::string_view editor;
    // The program the editor needs; none for editors that work in-process.
    std::optional<platform::ToolKind> tool;
    FileCountRule files = FileCountRule::One;
    TextList needs;
};

// What an operation does: a job, a file action or an editor. Exactly one of the three members
// is meaningful, the one `tag` names.
struct OperationKind {
    enum class Tag : std::uint8_t { Job, Action, Editor };

    Tag tag = Tag::Action;
    JobSpec job_spec{};
    FileAction file_action = FileAction::CopyPath;
    EditorSpec editor_spec{};

    static constexpr OperationKind Job(JobSpec spec) { return {Tag::Job, spec, FileAction::CopyPath, {}}; }
    static constexpr OperationKind Action(FileAction action) { return {Tag::Action, {}, action, {}}; }
    static constexpr OperationKind Editor(EditorSpec spec) { return {Tag::Editor, {}, FileAction::CopyPath, spec}; }

    constexpr bool is_job() const { return tag == Tag::Job; }
    constexpr bool is_action() const { return tag == Tag::Action; }
    constexpr bool is_editor() const { return tag == Tag::Editor; }
    // The member of the variant, or null for the other variants.
    constexpr const JobSpec* job() const { return tag == Tag::Job ? &job_spec : nullptr; }
    constexpr std::optional<FileAction> action() const {
        return tag == Tag::Action ? std::optional<FileAction>(file_action) : std::nullopt;
    }
    constexpr const EditorSpec* editor() const { return tag == Tag::Editor ? &editor_spec : nullptr; }
};

// One row of the catalogue.
struct Operation {
    // Group and name joined by a dot: img, vid, aud, pdf, office, doc, sheet, slides, sub
    // (Convert ring), edit, tool (Tools ring), act (Actions ring). Unique.
    std::string_view id;
    Ring ring = Ring::Convert;
    // Short format name drawn on a Convert-ring sector ("PNG"); none in the other rings.
    std::optional<std::string_view> label;
    // Name of the icon drawn on the sector.
    std::string_view icon;
    // The kinds of input file the operation applies to.
    std::span<const platform::FileKind> accepts;
    OperationKind kind;

    constexpr bool accepts_kind(platform::FileKind file) const {
        for (platform::FileKind k : accepts)
            if (k == file) return true;
        return false;
    }
};

inline constexpr std::size_t OPERATION_COUNT = 85;
// First row of each ring (the rings are contiguous: 0-44 Convert, 45-77 Tools, 78-84 Actions).
inline constexpr std::size_t TOOLS_RING_START = 45;
inline constexpr std::size_t ACTIONS_RING_START = 78;

// The catalogue, in ring and sector order.
extern const std::array<Operation, OPERATION_COUNT> OPERATIONS;

// The first row whose id equals `id` exactly (byte for byte, case-sensitive); none otherwise.
const Operation* find_operation(std::string_view id);


// The job description to run with the capabilities found: the row's own, or its encoder
// fallback when the row's encoder is missing and the fallback's is present. The tool is never
// changed.
JobSpec resolve_job_spec(const JobSpec& spec, std::span<const std::string> capabilities);

// Whether the operation's external program, with the encoder and capability tokens the
// operation needs, is available. Looks at no file.
bool tools_can_run(const Operation& operation, const tools::Converters& converters);

// The row's position in OPERATIONS (0 to 84). `operation` must be a row of the table.
std::size_t operation_index(const Operation& operation);

// The first row of kind editor whose editor name equals `name` exactly; none otherwise.
const Operation* find_editor_operation(std::string_view name);

}  // namespace quintavel::engine
