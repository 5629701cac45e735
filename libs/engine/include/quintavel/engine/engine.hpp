// The conversion dispatcher: runs one job row of OPERATIONS on an input, in-process (picture
// codec, document, spreadsheet and subtitle converters, the office worker) or through the row's
// external program, and puts the result beside the others without overwriting anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quintavel/codec/codec.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/made_file.hpp"
#include "quintavel/sheet/sheet.hpp"
#include "quintavel/subtitles/subtitles.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::engine {

// How a row is done for an input: by the row's program, or in-process by one of the converters.

// The row's program runs.
struct ProgramRoute {
    // When the program (LibreOffice) fails on a DOCX, XLSX or PPTX input for other reasons than
    // a cancel, the office worker has a second go.
    bool office_worker_retry = false;

    bool operator==(const ProgramRoute&) const = default;
};

// The PDF is split into pages in-process first; when that fails, the row's program has its go.
struct SplitPdfRoute {
    bool operator==(const SplitPdfRoute&) const = default;
};

// The picture codec.
struct PictureRoute {
    codec::PictureTransform transform = codec::PictureTransform::None;
    // The format written; None keeps the source's.
    codec::PictureFormat format = codec::PictureFormat::None;
    // The JPEG quality, and for WebP the lossy quality (0: lossless).
    std::uint8_t quality = 0;

    bool operator==(const PictureRoute&) const = default;
};

// The in-process document converter.
struct DocumentRoute {
    document::DocumentTarget target = document::DocumentTarget::Pdf;

    bool operator==(const DocumentRoute&) const = default;
};

// The spreadsheet converter.
struct SheetRoute {
    sheet::SheetTarget target = sheet::SheetTarget::Xlsx;

    bool operator==(const SheetRoute&) const = default;
};

// The subtitle converter.
struct SubtitleRoute {
    subtitles::SubtitleTarget target = subtitles::SubtitleTarget::Srt;

    bool operator==(const SubtitleRoute&) const = default;
};

// The office worker makes the PDF (the built-in layout when it cannot).
struct OfficeWorkerRoute {
    bool operator==(const OfficeWorkerRoute&) const = default;
};

using BuiltinRoute = std::variant<ProgramRoute, SplitPdfRoute, PictureRoute, DocumentRoute, SheetRoute,
                                  SubtitleRoute, OfficeWorkerRoute>;

// Picture routes: JPEG quality.
inline constexpr std::uint8_t PICTURE_QUALITY = 90;

// Whether the route does the work without the row's program (splitting a PDF may still need it).
bool in_process(const BuiltinRoute& route);

// The route of the row for the input, chosen by the row's id, the input's extension and kind and
// what was found; a plain ProgramRoute when the row's program does the work.
BuiltinRoute builtin_route(const Operation& operation, const std::filesystem::path& input,
                           const tools::Converters& converters);

// Runs the job row on the inputs (only the first one unless the row joins its inputs) into
// `result_folder` and gives the result path (a file, or a folder for jobs that write one file per
// page) with the result's warnings: those of the in-process converters (text that is not UTF-8,
// values that could not be read, characters drawn as empty boxes), then the office worker's notes.
// The result is reserved under a new name (never overwriting), written under a hidden temporary
// name and moved into place; on any failure nothing is left in the folder.
// `progress` gets no fraction when work starts, fractions while an external program runs and
// 1.0 on success. Setting `cancel` stops the job with Cancelled.
platform::CoreResult<MadeFile> run_conversion(const Operation& operation, std::span<const std::filesystem::path> inputs,
                                    const std::filesystem::path& result_folder, const tools::Converters& converters,
                                    const platform::CancelFlag& cancel, const platform::ProgressFn& progress);

// The program of a job: ToolNotFound with the display name when it was not found; ToolFailed
// "this FFmpeg build has no `ENCODER` encoder" when the spec names an encoder that is not a
// capability token; else its path.
platform::CoreResult<std::filesystem::path> job_tool_path(const JobSpec& spec, const tools::Converters& converters);

// The program's arguments for the spec's template, the inputs and the output.
std::vector<std::string> job_args(const JobSpec& spec, std::span<const std::filesystem::path> inputs,
                                  const std::filesystem::path& output);

// True when the lower-cased extension is docx, xlsx or pptx.
bool is_ooxml(const std::filesystem::path& path);

}  // namespace quintavel::engine
