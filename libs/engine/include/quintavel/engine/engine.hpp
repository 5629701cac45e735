// The conversion dispatcher: runs one job row of OPERATIONS on an input, in-process (picture
// codec, document, spreadsheet and subtitle converters, the office worker) or through the row's
// external program, and puts the result beside the others without overwriting anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "quintavel/engine/catalogue.hpp"
#include "quintavel/engine/made_file.hpp"
#include "quintavel/tools/converters.hpp"
#include "quintavel/platform/error.hpp"
#include "quintavel/platform/progress.hpp"

namespace quintavel::core {

// Routes of in-process work. 0 to 6 are the picture codec, the value being its PictureTransform.
inline constexpr std::uint8_t ROUTE_PICTURE_LAST = 6;
inline constexpr std::uint8_t ROUTE_SUBTITLES = 7;
inline constexpr std::uint8_t ROUTE_SPREADSHEET = 8;
inline constexpr std::uint8_t ROUTE_DOCUMENT = 9;
inline constexpr std::uint8_t ROUTE_OFFICE_WORKER = 10;
// No in-process route: the row's program runs.
inline constexpr std::uint8_t ROUTE_PROGRAM = 255;
// Picture routes: keep the source's format.
inline constexpr std::uint8_t FORMAT_KEEP = 255;
// JPEG quality of the picture routes.
inline constexpr std::uint8_t PICTURE_QUALITY = 90;

// How an input is converted in-process.
struct BuiltinRoute {
    // 0-6 picture codec (the transform), 7 subtitles, 8 spreadsheet, 9 document, 10 office
    // worker, 255 the row's program.
    std::uint8_t route = ROUTE_PROGRAM;
    // The converter's target code: a PictureFormat (255 keeps the source's), the document target
    // (0 docx, 1 odt, 2 rtf, 3 txt, 4 html, 5 md, 6 epub, 7 pdf), the spreadsheet target (0 xlsx,
    // 1 ods, 2 csv, 3 tsv) or the subtitle target (0 srt, 1 vtt, 2 txt).
    std::uint8_t format = 0;
    // The JPEG quality of picture routes, and for WebP the lossy quality (0: lossless); ignored
    // by the others.
    std::uint8_t quality = 0;

    constexpr bool in_process() const { return route != ROUTE_PROGRAM; }
    bool operator==(const BuiltinRoute&) const = default;
};

// The in-process route of the row for the input, chosen by the row's id, the input's extension
// and kind and what was found; route 255 when there is none.
BuiltinRoute builtin_route(const Operation& operation, const std::filesystem::path& input,
                           const Converters& converters);

// Runs the job row on the inputs (only the first one unless the row joins its inputs) into
// `result_folder` and gives the result path (a file, or a folder for jobs that write one file per
// page) with the result's warnings: those of the in-process converters (text that is not UTF-8,
// values that could not be read, characters drawn as empty boxes), then the office worker's notes.
// The result is reserved under a new name (never overwriting), written under a hidden temporary
// name and moved into place; on any failure nothing is left in the folder.
// `progress` gets no fraction when work starts, fractions while an external program runs and
// 1.0 on success. Setting `cancel` stops the job with Cancelled.
CoreResult<MadeFile> run_conversion(const Operation& operation, std::span<const std::filesystem::path> inputs,
                                    const std::filesystem::path& result_folder, const Converters& converters,
                                    const CancelFlag& cancel, const ProgressFn& progress);

// The program of a job: ToolNotFound with the display name when it was not found; ToolFailed
// "this FFmpeg build has no `ENCODER` encoder" when the spec names an encoder that is not a
// capability token; else its path.
CoreResult<std::filesystem::path> job_tool_path(const JobSpec& spec, const Converters& converters);

// The program's arguments for the spec's template, the inputs and the output.
std::vector<std::string> job_args(const JobSpec& spec, std::span<const std::filesystem::path> inputs,
                                  const std::filesystem::path& output);

// True when the lower-cased extension is docx, xlsx or pptx.
bool is_ooxml(const std::filesystem::path& path);

}  // namespace quintavel::core
