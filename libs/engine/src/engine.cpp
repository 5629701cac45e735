#include "quintavel/engine/engine.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "quintavel/codec/codec.hpp"
#include "quintavel/engine/codec_failure.hpp"
#include "quintavel/document/document.hpp"
#include "quintavel/engine/document_convert.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/office.hpp"
#include "quintavel/platform/output.hpp"
#include "quintavel/pdf/pdf.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/sheet/sheet.hpp"
#include "quintavel/subtitles/subtitles.hpp"
#include "quintavel/platform/warnings.hpp"
#include "quintavel/platform/whole_file.hpp"

namespace quintavel::engine {

namespace fs = std::filesystem;

namespace {

// What the office worker falls back to: the built-in PDF layout, whose warnings are added to
// `warnings`.
tools::BuiltinPdf builtin_document_pdf(std::vector<std::string>& warnings) {
    return [&warnings](const fs::path& input, const fs::path& output) {
        return convert_document(input, output, document::DocumentTarget::Pdf, nullptr, &warnings);
    };
}

// A row id and the target it gives.
template <class Target>
struct RowTarget {
    std::string_view id;
    Target target;
};

constexpr RowTarget<codec::PictureFormat> PICTURE_ROWS[] = {
    {"img.png", codec::PictureFormat::Png},   {"img.jpg", codec::PictureFormat::Jpeg},
    {"img.webp", codec::PictureFormat::Webp}, {"img.bmp", codec::PictureFormat::Bmp},
    {"img.tiff", codec::PictureFormat::Tiff}, {"img.gif", codec::PictureFormat::Gif},
    {"img.ico", codec::PictureFormat::Ico},   {"img.pdf", codec::PictureFormat::Pdf},
};
constexpr RowTarget<document::DocumentTarget> DOCUMENT_ROWS[] = {
    {"doc.docx", document::DocumentTarget::Docx},      {"doc.odt", document::DocumentTarget::Odt},
    {"doc.rtf", document::DocumentTarget::Rtf},        {"doc.txt", document::DocumentTarget::PlainText},
    {"doc.html", document::DocumentTarget::Html},      {"doc.md", document::DocumentTarget::Markdown},
    {"doc.epub", document::DocumentTarget::Epub},
};
constexpr RowTarget<sheet::SheetTarget> SHEET_ROWS[] = {
    {"sheet.xlsx", sheet::SheetTarget::Xlsx}, {"sheet.ods", sheet::SheetTarget::Ods},
    {"sheet.csv", sheet::SheetTarget::Csv},   {"sheet.tsv", sheet::SheetTarget::Tsv},
};
constexpr RowTarget<subtitles::SubtitleTarget> SUBTITLE_ROWS[] = {
    {"sub.srt", subtitles::SubtitleTarget::Srt}, {"sub.vtt", subtitles::SubtitleTarget::WebVtt}, {"sub.txt", subtitles::SubtitleTarget::PlainText},
};

// Picture extensions the codec reads in every build.
constexpr std::array<std::string_view, 9> CODEC_EXTENSIONS = {"png", "jpg", "jpeg", "webp", "bmp",
                                                              "tif", "tiff", "gif", "ico"};
// Extensions the in-process document converter reads.
constexpr std::array<std::string_view, 5> DOCUMENT_EXTENSIONS = {"docx", "odt", "rtf", "txt", "md"};

template <class Target, std::size_t N>
std::optional<Target> target_of(const RowTarget<Target> (&table)[N], std::string_view id) {
    for (const RowTarget<Target>& row : table)
        if (row.id == id) return row.target;
    return std::nullopt;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view text) {
    return std::find(table.begin(), table.end(), text) != table.end();
}

bool codec_reads(const fs::path& input) { return contains(CODEC_EXTENSIONS, platform::extension_lowercase(input)); }
bool document_reads(const fs::path& input) { return contains(DOCUMENT_EXTENSIONS, platform::extension_lowercase(input)); }

// Lets std::visit take one lambda per route.
template <class... Ways>
struct Overloaded : Ways... {
    using Ways::operator()...;
};

// The office worker's second try after LibreOffice failed: its success, else its error when it
// was cancelled, else LibreOffice's error.
platform::CoreResult<std::vector<platform::OfficeNote>> pick_office_result(platform::CoreResult<std::vector<platform::OfficeNote>> worker,
                                                       platform::CoreError libreoffice_error) {
    if (worker) return worker;
    if (worker.error().kind == platform::CoreError::Kind::Cancelled) return worker;
    return std::unexpected(std::move(libreoffice_error));
}

// The error of a program route on the in-process path, which in_process keeps from happening.
platform::CoreError not_in_process() { return platform::CoreError::tool_not_found(std::string(platform::tool_display_name(platform::ToolKind::Builtin))); }

void report(const platform::ProgressFn& progress, std::optional<float> fraction) {
    if (progress) progress(fraction);
}

// One PDF per page (STEM-001.pdf, ...) written into a hidden folder and put in place: a single
// page as STEM+SUFFIX.pdf, several as the folder STEM+SUFFIX. Leaves nothing behind on failure.
// The hidden folder is made in `work_folder` (the result folder made absolute); the result is
// named in `result_folder` as the caller gave it, like every other result.
platform::CoreResult<fs::path> split_pdf_in_process(const fs::path& input, const fs::path& work_folder,
                                          const fs::path& result_folder, const std::string& stem,
                                          std::string_view suffix, const platform::CancelFlag& cancel) {
    platform::TempPaths temps;
    auto parts = pdf::create_parts_folder(work_folder, temps);
    if (!parts) return std::unexpected(parts.error());
    if (auto split = pdf::split_pdf_pages(input, *parts, stem); !split) return std::unexpected(split.error());
    if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
    return pdf::publish_pdf_parts(*parts, result_folder.empty() ? work_folder : result_folder, stem, suffix, temps);
}

}  // namespace

bool in_process(const BuiltinRoute& route) {
    return std::visit(Overloaded{
                          [](const ProgramRoute&) { return false; },
                          [](const SplitPdfRoute&) { return false; },
                          [](const auto&) { return true; },
                      },
                      route);
}

BuiltinRoute builtin_route(const Operation& operation, const fs::path& input, const tools::Converters& converters) {
    const std::string_view id = operation.id;
    const BuiltinRoute none = ProgramRoute{};

    if (auto format = target_of(PICTURE_ROWS, id)) {
        if (!codec_reads(input)) return none;
        // The codec reads an animation's first frame only: an animated result is the row's
        // program's to make (and its failure to report when it cannot).
        const bool animated_target = *format == codec::PictureFormat::Webp || *format == codec::PictureFormat::Gif;
        if (animated_target && codec::is_animated_gif(input)) return none;
        // WebP: lossy at the row's quality where FFmpeg with libwebp would make it (the same kind
        // of file without two program starts), else lossless.
        const bool lossy = *format != codec::PictureFormat::Webp || tools_can_run(operation, converters);
        return PictureRoute{codec::PictureTransform::None, *format, lossy ? PICTURE_QUALITY : std::uint8_t{0}};
    }
    if (id == "tool.rotate_cw") {
        if (!codec_reads(input)) return none;
        return PictureRoute{codec::PictureTransform::TurnClockwise, codec::PictureFormat::None, PICTURE_QUALITY};
    }
    if (auto target = target_of(DOCUMENT_ROWS, id)) {
        if (!document_reads(input)) return none;
        return DocumentRoute{*target};
    }
    if (id == "office.pdf") {
        if (!is_ooxml(input)) {
            if (document_reads(input) || platform::file_kind(input) == platform::FileKind::Spreadsheet)
                return DocumentRoute{document::DocumentTarget::Pdf};
            return none;
        }
        const bool libreoffice = converters.soffice.has_value();
        const bool worker = converters.cli.has_value();
        if (!libreoffice && worker) return OfficeWorkerRoute{};
        if (!libreoffice && !worker && platform::file_kind(input) != platform::FileKind::Presentation)
            return DocumentRoute{document::DocumentTarget::Pdf};
        // LibreOffice, with the office worker's second go when it fails.
        return ProgramRoute{.office_worker_retry = libreoffice};
    }
    if (id == "tool.split_pdf") return SplitPdfRoute{};
    if (auto target = target_of(SHEET_ROWS, id)) {
        if (platform::file_kind(input) != platform::FileKind::Spreadsheet) return none;
        return SheetRoute{*target};
    }
    if (auto target = target_of(SUBTITLE_ROWS, id)) {
        if (platform::file_kind(input) != platform::FileKind::Subtitle) return none;
        return SubtitleRoute{*target};
    }
    return none;
}

bool is_ooxml(const fs::path& path) {
    const std::string ext = platform::extension_lowercase(path);
    return ext == "docx" || ext == "xlsx" || ext == "pptx";
}

platform::CoreResult<fs::path> job_tool_path(const JobSpec& spec, const tools::Converters& converters) {
    auto program = tools::tool_path(converters, spec.tool);
    if (!program) return std::unexpected(platform::CoreError::tool_not_found(std::string(platform::tool_display_name(spec.tool))));
    if (spec.encoder && !tools::has_capability(converters, *spec.encoder)) {
        std::string message = "this FFmpeg build has no `";
        message += *spec.encoder;
        message += "` encoder";
        return std::unexpected(platform::CoreError::tool_failed(std::string(platform::tool_display_name(platform::ToolKind::Ffmpeg)), message));
    }
    return *program;
}

std::vector<std::string> job_args(const JobSpec& spec, std::span<const fs::path> inputs, const fs::path& output) {
    return tools::build_tool_args(spec.tool, spec.args, inputs, output);
}

platform::CoreResult<MadeFile> run_conversion(const Operation& operation, std::span<const fs::path> inputs,
                                    const fs::path& result_folder, const tools::Converters& converters,
                                    const platform::CancelFlag& cancel, const platform::ProgressFn& progress) {
    // 1. Only jobs convert.
    const JobSpec* row_spec = operation.kind.job();
    if (row_spec == nullptr) return std::unexpected(platform::CoreError::not_a_conversion_job(std::string(operation.id)));

    // 2. The job description for the capabilities found.
    const JobSpec spec = resolve_job_spec(*row_spec, converters.capabilities);

    // 3. The inputs used: regular files (links followed), made absolute.
    std::span<const fs::path> used = inputs;
    if (!spec.joins_inputs && used.size() > 1) used = used.first(1);
    for (const fs::path& input : used) {
        std::error_code ec;
        if (!fs::is_regular_file(input, ec)) return std::unexpected(platform::CoreError::not_a_file(input));
    }
    auto absolute = platform::absolute_paths(used);
    if (!absolute) return std::unexpected(absolute.error());
    if (absolute->empty()) return std::unexpected(platform::CoreError::not_a_file(fs::path()));
    const fs::path& input = absolute->front();

    // 4. Route, names and the result folder made absolute (programs only see absolute paths).
    const BuiltinRoute route = builtin_route(operation, input, converters);
    const bool route_in_process = in_process(route);
    const std::string stem = platform::output_stem(input);
    const std::string extension = spec.extension ? std::string(*spec.extension) : platform::extension_lowercase(input);
    auto folder = platform::absolute_path(result_folder.empty() ? fs::path(".") : result_folder);
    if (!folder) return std::unexpected(folder.error());

    // 5. An in-process attempt that failed, kept for when the program that would take over is
    // missing: then the in-process error tells the user the real cause. Splitting a PDF is tried
    // in-process first; when that fails, the row's program (Ghostscript) has its go.
    std::optional<platform::CoreError> in_process_error;
    auto program_or_earlier_error = [&](platform::CoreResult<fs::path> program) -> platform::CoreResult<fs::path> {
        if (!program && program.error().kind == platform::CoreError::Kind::ToolNotFound && in_process_error)
            return std::unexpected(*in_process_error);
        return program;
    };
    if (std::holds_alternative<SplitPdfRoute>(route)) {
        auto split = split_pdf_in_process(input, *folder, result_folder, stem, spec.suffix, cancel);
        if (split) {
            report(progress, 1.0f);
            return MadeFile{std::move(*split), {}};
        }
        if (split.error().kind == platform::CoreError::Kind::Cancelled) return std::unexpected(split.error());
        in_process_error = split.error();
    }

    // Ghostscript reads a PDF it cannot decrypt as one without pages and still succeeds.
    if (spec.tool == platform::ToolKind::Ghostscript && !route_in_process) {
        for (const fs::path& pdf : *absolute) {
            if (auto unlocked = pdf::require_pdf_unlocked(pdf); !unlocked) return std::unexpected(unlocked.error());
        }
    }

    // 6. A program writing one file per page gathers its pages itself.
    if (spec.multi_output && !route_in_process) {
        auto program = program_or_earlier_error(job_tool_path(spec, converters));
        if (!program) return std::unexpected(program.error());
        auto tmpl = tools::to_string_vec(spec.args);
        auto pages = tools::run_sequence_job(spec.tool, *program, tmpl, std::nullopt, *absolute, platform::temp_path_in(*folder),
                                      result_folder, stem, extension, spec.suffix, cancel, progress);
        if (!pages) return std::unexpected(pages.error());
        return MadeFile{std::move(*pages), {}};
    }

    // 7. The work goes into hidden temporaries recorded in `temps`, deleted unless released;
    // nothing is put under a final name before the result is complete.
    platform::TempPaths temps;
    fs::path made;
    std::vector<platform::OfficeNote> notes;
    // The in-process converters give their warnings about the file they wrote; they go with it.
    std::vector<std::string> made_warnings;

    if (!route_in_process) {
        // 8. The row's program.
        auto program = program_or_earlier_error(job_tool_path(spec, converters));
        if (!program) return std::unexpected(program.error());
        if (spec.tool == platform::ToolKind::LibreOffice) {
            // A new folder of our own: LibreOffice's output and its throw-away profile go inside.
            auto work = platform::create_temp_dir_in(*folder);
            if (!work) return std::unexpected(work.error());
            temps.push(*work);
            std::optional<std::string_view> filter;
            if (!spec.args.empty()) filter = spec.args.front();
            auto result = tools::convert_with_libreoffice(*program, input, *work, extension, filter, cancel);
            if (result) {
                made = *result;
            } else if (const auto* program_route = std::get_if<ProgramRoute>(&route);
                       program_route && program_route->office_worker_retry &&
                       result.error().kind != platform::CoreError::Kind::Cancelled) {
                // The office worker has a second go.
                fs::path worker_file = platform::temp_path_in(*folder);
                worker_file += "." + extension;
                temps.push(worker_file);
                auto worker = pick_office_result(tools::convert_office_to_pdf(input, worker_file, converters, cancel,
                                                                       builtin_document_pdf(made_warnings)),
                                                 std::move(result.error()));
                if (!worker) return std::unexpected(worker.error());
                notes = std::move(*worker);
                made = worker_file;
            } else {
                return std::unexpected(result.error());
            }
        } else {
            auto temp_file = platform::create_temp_file_in(*folder, extension);
            if (!temp_file) return std::unexpected(temp_file.error());
            temps.push(*temp_file);
            // Ghostscript takes paths that are not valid UTF-8 through stand-ins.
            tools::GhostscriptPaths stand_ins;
            auto handed = stand_ins.hand_over(spec.tool, *absolute, *temp_file);
            if (!handed) return std::unexpected(handed.error());
            auto args = job_args(spec, handed->inputs, handed->output);
            // The duration only turns progress into fractions: it is looked up beside the job,
            // and not at all when nothing shows progress.
            const bool ask_duration = spec.tool == platform::ToolKind::Ffmpeg && absolute->size() == 1 && progress;
            const tools::DurationProbe probe(ask_duration, converters, *program, input);
            if (auto ran = tools::run_tool(spec.tool, *program, std::move(args), probe.duration(), cancel, progress); !ran)
                return std::unexpected(ran.error());
            if (auto written = tools::require_written(*temp_file, platform::tool_display_name(spec.tool)); !written)
                return std::unexpected(written.error());
            made = *temp_file;
        }
    } else {
        // 9. In-process work.
        auto temp_file = platform::create_temp_file_in(*folder, extension);
        if (!temp_file) return std::unexpected(temp_file.error());
        temps.push(*temp_file);
        if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
        report(progress, std::nullopt);
        // The converters look at the flag between rows, blocks or writes; whatever they report
        // once it is set, the job was cancelled.
        auto failed = [&cancel](platform::CoreError error) {
            return std::unexpected(cancel.is_cancelled() ? platform::CoreError::cancelled() : std::move(error));
        };
        auto worked = std::visit(
            Overloaded{
                [&](const PictureRoute& picture) -> platform::CoreResult<void> {
                    codec::ConvertOptions options;
                    options.transform = picture.transform;
                    options.format = picture.format;
                    options.quality = picture.quality;
                    if (options.format == codec::PictureFormat::Webp) options.webp_quality = picture.quality;
                    options.stopped = [cancel] { return cancel.is_cancelled(); };
                    if (auto converted = codec_failure(codec::convert_picture(input, *temp_file, options)); !converted)
                        return failed(converted.error());
                    return {};
                },
                [&](const DocumentRoute& document) -> platform::CoreResult<void> {
                    auto converted = convert_document(input, *temp_file, document.target, &cancel, &made_warnings);
                    if (!converted) return failed(platform::own_failure(std::move(converted.error())));
                    return {};
                },
                [&](const SubtitleRoute& subtitles) -> platform::CoreResult<void> {
                    auto bytes = platform::detail::whole_file(input);
                    if (!bytes) return std::unexpected(platform::CoreError::io(std::string(std::strerror(bytes.error()))));
                    auto converted = subtitles::convert_subtitles(
                        std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                        subtitles.target);
                    if (!converted) return std::unexpected(platform::own_failure(std::move(converted.error())));
                    if (auto written = platform::write_text_file(*temp_file, *converted); !written)
                        return std::unexpected(written.error());
                    return {};
                },
                [&](const SheetRoute& sheet) -> platform::CoreResult<void> {
                    // A failed result has no warnings: they are dropped with it.
                    if (auto converted = sheet::convert_sheet(input, *temp_file, sheet.target, &cancel, &made_warnings);
                        !converted)
                        return failed(platform::own_failure(converted.error()));
                    return {};
                },
                [&](const OfficeWorkerRoute&) -> platform::CoreResult<void> {
                    auto converted = tools::convert_office_to_pdf(input, *temp_file, converters, cancel,
                                                           builtin_document_pdf(made_warnings));
                    if (!converted) return std::unexpected(converted.error());
                    notes = std::move(*converted);
                    return {};
                },
                [](const ProgramRoute&) -> platform::CoreResult<void> { return std::unexpected(not_in_process()); },
                [](const SplitPdfRoute&) -> platform::CoreResult<void> { return std::unexpected(not_in_process()); },
            },
            route);
        if (!worked) return std::unexpected(worked.error());
        report(progress, 1.0f);
        made = *temp_file;
    }

    // 10. The finished file takes the first free result name, unless the job was cancelled while
    // it ran: then it is never published.
    if (cancel.is_cancelled()) return std::unexpected(platform::CoreError::cancelled());
    auto published = platform::publish_unique_file(made, result_folder, stem, spec.suffix, extension);
    if (!published) return std::unexpected(published.error());

    // 11. Dropping `temps` removes what is left (an emptied work folder); the office worker's notes
    // become warnings of the result.
    temps.release(made);
    for (const platform::OfficeNote& note : notes) made_warnings.push_back(platform::office_note_message(note));
    return MadeFile{std::move(*published), std::move(made_warnings)};
}

}  // namespace quintavel::engine
