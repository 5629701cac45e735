// The operation catalogue and its lookups.
#include "quintavel/engine/catalogue.hpp"

#include <algorithm>

#include "quintavel/tools/media.hpp"
#include "quintavel/tools/runner.hpp"

namespace quintavel::engine {

namespace {

using SV = std::string_view;
using std::nullopt;

// --- Accepted kinds -------------------------------------------------------------------------

constexpr platform::FileKind ACCEPT_IMAGE[] = {platform::FileKind::Image};
constexpr platform::FileKind ACCEPT_VIDEO[] = {platform::FileKind::Video};
constexpr platform::FileKind ACCEPT_AUDIO[] = {platform::FileKind::Audio};
constexpr platform::FileKind ACCEPT_PDF[] = {platform::FileKind::Pdf};
constexpr platform::FileKind ACCEPT_DOCUMENT[] = {platform::FileKind::Document};
constexpr platform::FileKind ACCEPT_SPREADSHEET[] = {platform::FileKind::Spreadsheet};
constexpr platform::FileKind ACCEPT_PRESENTATION[] = {platform::FileKind::Presentation};
constexpr platform::FileKind ACCEPT_SUBTITLE[] = {platform::FileKind::Subtitle};
constexpr platform::FileKind ACCEPT_ARCHIVE[] = {platform::FileKind::Archive};
// Lets the single office.pdf row serve all three office kinds.
// one_convert_row_per_kind_and_extension then forbids any other PDF row that accepts one of them.
constexpr platform::FileKind ACCEPT_OFFICE[] = {platform::FileKind::Document, platform::FileKind::Spreadsheet, platform::FileKind::Presentation};
constexpr platform::FileKind ACCEPT_MEDIA_AND_PDF[] = {platform::FileKind::Image, platform::FileKind::Video, platform::FileKind::Audio, platform::FileKind::Pdf};
// Lists Other too, so the path and copy actions are offered even for files of an unknown type.
constexpr platform::FileKind ACCEPT_EVERY[] = {
    platform::FileKind::Image,       platform::FileKind::Video,        platform::FileKind::Audio,    platform::FileKind::Pdf,     platform::FileKind::Document,
    platform::FileKind::Spreadsheet, platform::FileKind::Presentation, platform::FileKind::Subtitle, platform::FileKind::Archive, platform::FileKind::Other,
};

// --- Argument templates ---------------------------------------------------------------------

// Transparency flattened onto white before writing a format without alpha.
#define QV_FLATTEN_ON_WHITE \
    "split[a][b];[a]drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill[bg];[bg][b]overlay=shortest=1,format=rgb24"

// Shared by PNG and TIFF, which both hold transparency, so nothing is flattened here. The frame
// limit takes the first picture of an animated input; without it FFmpeg would go on to further
// frames for a single output file.
constexpr SV ARGS_FIRST_FRAME[] = {"-i", "{in}", "-frames:v", "1", "{out}"};
// JPEG has no alpha channel, so the picture is drawn over a white copy of itself first; otherwise
// transparent areas would show whatever colour their hidden pixels hold. On FFmpeg's JPEG scale a
// lower -q:v is better, and 2 is near the top.
constexpr SV ARGS_IMG_JPG[] = {"-i", "{in}", "-frames:v", "1", "-vf", QV_FLATTEN_ON_WHITE, "-q:v", "2", "{out}"};
// There is no frame limit, so an animated input stays animated, and -loop 0 makes the animation
// repeat without end.
constexpr SV ARGS_IMG_WEBP[] = {"-i", "{in}", "-c:v", "libwebp", "-quality", "90", "-loop", "0", "{out}"};
constexpr SV ARGS_IMG_AVIF[] = {"-i",  "{in}", "-frames:v", "1",  "-c:v", "libaom-av1", "-still-picture",
                                "1",   "-crf", "28",        "-cpu-used", "6", "{out}"};
// All frames go through, so an animated picture keeps its animation.
constexpr SV ARGS_IMG_GIF[] = {"-i", "{in}", "{out}"};
constexpr SV ARGS_IMG_BMP[] = {"-i", "{in}", "-frames:v", "1", "-vf", QV_FLATTEN_ON_WHITE, "{out}"};
// An ICO side is at most 256 pixels. The min() terms shrink but never enlarge: 1024x512 gets a
// 256x256 box and, with the ratio kept by decrease, becomes 256x128, while 100x50 stays as it is.
// The inner quotes keep the commas of min() from being read as filter separators.
constexpr SV ARGS_IMG_ICO[] = {
    "-i", "{in}", "-frames:v", "1", "-vf", "scale='min(256,iw)':'min(256,ih)':force_original_aspect_ratio=decrease",
    "{out}"};

#undef QV_FLATTEN_ON_WHITE

// H.264 and WMV in 4:2:0 need even sides: the picture loses an odd last column or row first.
constexpr SV ARGS_VID_MP4[] = {"-i",      "{in}",    "-vf",  tools::EVEN_SIDES_FILTER, "-c:v", "libx264", "-crf",
                               "20",      "-preset", "medium", "-pix_fmt",     "yuv420p", "-c:a", "aac",
                               "-b:a",    "192k",    "-movflags", "+faststart", "{out}"};
// Takes the place of ARGS_VID_MP4 when resolve_job_spec picks the fallback encoder. This encoder
// is driven by a fixed bit rate instead of a CRF, so the whole argument list is swapped, not just
// the encoder's name.
constexpr SV ARGS_VID_MP4_FALLBACK[] = {"-i",      "{in}",    "-vf",  tools::EVEN_SIDES_FILTER, "-c:v", "h264_videotoolbox",
                                        "-b:v",    "6M",      "-pix_fmt", "yuv420p",     "-c:a", "aac",
                                        "-b:a",    "192k",    "-movflags", "+faststart", "{out}"};
// Repacks without encoding: -map 0 takes every stream, not just the one per type that FFmpeg would
// pick, and -c copy leaves them untouched. It is quick and lossless, but fails for a stream that
// Matroska cannot carry.
constexpr SV ARGS_VID_MKV[] = {"-i", "{in}", "-map", "0", "-c", "copy", "{out}"};
// The zero -b:v belongs to -crf: together they put libvpx-vp9 in constant-quality mode, while a
// real rate would cap the quality.
constexpr SV ARGS_VID_WEBM[] = {"-i",   "{in}", "-c:v",      "libvpx-vp9", "-crf",      "32", "-b:v",
                                "0",    "-row-mt", "1",      "-deadline",  "good",      "-cpu-used", "4",
                                "-c:a", "libopus", "{out}"};
constexpr SV ARGS_VID_MOV[] = {"-i",  "{in}", "-vf",      tools::EVEN_SIDES_FILTER, "-c:v", "libx264", "-crf", "20",
                               "-pix_fmt", "yuv420p", "-c:a", "aac", "{out}"};
constexpr SV ARGS_VID_MOV_FALLBACK[] = {"-i",   "{in}", "-vf", tools::EVEN_SIDES_FILTER, "-c:v", "h264_videotoolbox",
                                        "-b:v", "6M",   "-pix_fmt", "yuv420p", "-c:a", "aac", "{out}"};
// The xvid tag replaces FFmpeg's default code for MPEG-4 video, since AVI players choose their
// decoder by that tag.
constexpr SV ARGS_VID_AVI[] = {"-i",   "{in}",       "-c:v", "mpeg4", "-vtag", "xvid", "-q:v",
                               "3",    "-c:a", "libmp3lame", "-q:a", "3",     "{out}"};
constexpr SV ARGS_VID_WMV[] = {"-i",   "{in}",  "-vf",  tools::EVEN_SIDES_FILTER, "-c:v", "wmv2", "-q:v", "3",
                               "-c:a", "wmav2", "-b:a", "192k",            "{out}"};
// A GIF frame holds at most 256 colours, so the frames are split in two: one branch builds a
// palette fitted to this video, the other is drawn with it. Width is capped at 720 and never
// enlarged, and -2 derives an even height in the same ratio: 1440x1080 becomes 720x540.
constexpr SV ARGS_VID_GIF[] = {
    "-i", "{in}", "-vf",
    "fps=15,scale='min(720,iw)':-2:flags=lanczos,split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse", "-loop", "0",
    "{out}"};
// Used for both vid.mp3 and aud.mp3. -vn drops the moving picture of a video and equally the cover
// picture of a sound file.
constexpr SV ARGS_MP3[] = {"-i", "{in}", "-vn", "-c:a", "libmp3lame", "-q:a", "2", "{out}"};
// WAV stores its samples with the low byte first (s16le); the AIFF template asks for s16be because
// AIFF stores the high byte first.
constexpr SV ARGS_AUD_WAV[] = {"-i", "{in}", "-vn", "-c:a", "pcm_s16le", "{out}"};
constexpr SV ARGS_AUD_FLAC[] = {"-i", "{in}", "-vn", "-c:a", "flac", "{out}"};
constexpr SV ARGS_AUD_OGG[] = {"-i", "{in}", "-vn", "-c:a", "libvorbis", "-q:a", "5", "{out}"};
constexpr SV ARGS_AUD_OPUS[] = {"-i", "{in}", "-vn", "-c:a", "libopus", "-b:a", "128k", "{out}"};
constexpr SV ARGS_AUD_M4A[] = {"-i", "{in}", "-vn", "-c:a", "aac", "-b:a", "192k", "{out}"};
constexpr SV ARGS_AUD_AIFF[] = {"-i", "{in}", "-vn", "-c:a", "pcm_s16be", "{out}"};
constexpr SV ARGS_AUD_WMA[] = {"-i", "{in}", "-vn", "-c:a", "wmav2", "-b:a", "192k", "{out}"};

// Ghostscript reads its arguments in order, so the options and -o must come before the input. -o
// also stops it from pausing between pages or waiting at a prompt afterwards. At 200 dots per inch
// a Letter page of 8.5 by 11 inches gives 1700x2200 pixels.
constexpr SV ARGS_PDF_PNG[] = {"-sDEVICE=png16m", "-r200", "-o", "{out}", "{in}"};
constexpr SV ARGS_PDF_JPG[] = {"-sDEVICE=jpeg", "-r200", "-dJPEGQ=92", "-o", "{out}", "{in}"};
// The text of all pages goes into one file, which is why pdf.txt, unlike the two picture rows, is
// not marked multi_output.
constexpr SV ARGS_PDF_TXT[] = {"-sDEVICE=txtwrite", "-o", "{out}", "{in}"};

// For LibreOffice rows the list holds a conversion filter instead of a command line: the
// extension, a colon, the filter's name and, where needed, its options. Rows with an empty list
// name no filter of their own.
constexpr SV FILTER_DOCX[] = {"docx:MS Word 2007 XML"};
// The UTF8 option fixes the encoding, so the text does not depend on the system's locale.
constexpr SV FILTER_TXT[] = {"txt:Text (encoded):UTF8"};
constexpr SV FILTER_HTML[] = {"html:XHTML Writer File:UTF8"};
constexpr SV FILTER_XLSX[] = {"xlsx:Calc MS Excel 2007 XML"};
constexpr SV FILTER_CSV[] = {"csv:Text - txt - csv (StarCalc):44,34,76,1"};
// Differs from FILTER_CSV only in its first number, the character code of the separator: 9 is the
// tab, 44 the comma. LibreOffice writes both through its CSV filter, so the part before the colon
// stays csv although the row's extension is tsv.
constexpr SV FILTER_TSV[] = {"csv:Text - txt - csv (StarCalc):9,34,76,1"};
constexpr SV FILTER_PPTX[] = {"pptx:Impress MS PowerPoint 2007 XML"};

// transpose=1 turns the picture 90 degrees clockwise. The result keeps the input's format, so -q:v
// is there for JPEG inputs, and lossless formats are not affected by it.
constexpr SV ARGS_ROTATE_CW[] = {"-i", "{in}", "-frames:v", "1", "-vf", "transpose=1", "-q:v", "2", "{out}"};
// Only the sound is filtered and encoded again; copying the video stream keeps an embedded cover
// picture as it is.
constexpr SV ARGS_DENOISE[] = {"-i", "{in}", "-c:v", "copy", "-af", "afftdn=nf=-25", "{out}"};
// The strategy converts the colours and the process colour model names the gray space they end in;
// pdfwrite needs the two to agree.
constexpr SV ARGS_PDF_GRAYSCALE[] = {"-sDEVICE=pdfwrite", "-sColorConversionStrategy=Gray",
                                     "-dProcessColorModel=/DeviceGray", "-dCompatibilityLevel=1.6", "-o", "{out}",
                                     "{in}"};
// Nothing here asks for one file per page; that comes from the row's multi_output flag.
constexpr SV ARGS_SPLIT_PDF[] = {"-sDEVICE=pdfwrite", "-o", "{out}", "{in}"};

// --- Capability tokens needed ---------------------------------------------------------------

constexpr SV NEEDS_AVI[] = {"libmp3lame", "muxer:avi"};
// A row's encoder field holds one name, here wmv2 for the picture. The sound encoder and the
// container's muxer must be listed as needs, or tools_can_run would offer the row on an FFmpeg
// build that then fails.
constexpr SV NEEDS_WMV[] = {"wmav2", "muxer:asf"};
constexpr SV NEEDS_AIFF[] = {"muxer:aiff"};
// The aud.wma row already names wmav2 as its encoder, so only the muxer is left to ask for.
constexpr SV NEEDS_ASF[] = {"muxer:asf"};
constexpr SV NEEDS_SCALE[] = {"filter:scale"};
constexpr SV NEEDS_SUBTITLES[] = {"filter:subtitles"};
constexpr SV NEEDS_LOUDNORM[] = {"filter:loudnorm"};
// Editors have no encoder field, so every FFmpeg feature they cannot do without is listed as a
// need.
constexpr SV NEEDS_BLEEP[] = {"filter:sine", "filter:amix"};
constexpr SV NEEDS_PAN[] = {"filter:pan"};
constexpr SV NEEDS_VISUALIZER[] = {"filter:loop", "filter:overlay"};
constexpr SV NEEDS_VOLUME[] = {"filter:volume"};
constexpr SV NEEDS_AFFTDN[] = {"filter:afftdn"};

// --- Row builders ---------------------------------------------------------------------------

constexpr std::optional<SV> no_encoder = nullopt;

// A Convert-ring job: labelled, with an output extension and no suffix.
constexpr Operation convert(SV id, SV label, SV icon, std::span<const platform::FileKind> accepts, platform::ToolKind tool, SV extension,
                            std::optional<SV> encoder, TextList args, TextList needs = {},
                            std::optional<EncoderFallback> fallback = nullopt, bool multi_output = false) {
    JobSpec spec{};
    spec.tool = tool;
    spec.extension = extension;
    // An empty suffix goes with a new extension: the extension already tells the result from its
    // input. convert_rows_are_labelled_jobs refuses any other combination.
    spec.suffix = "";
    spec.encoder = encoder;
    spec.fallback = fallback;
    spec.args = args;
    spec.needs = needs;
    spec.multi_output = multi_output;
    // No row of this table joins its inputs, and job_flags_hold keeps it that way; joining is done
    // by editors such as edit.join and edit.merge_pdf.
    spec.joins_inputs = false;
    return Operation{id, Ring::Convert, label, icon, accepts, OperationKind::Job(spec)};
}

// A one-step tool job of the Tools ring: keeps the input's extension, adds a suffix.
constexpr Operation tool_job(SV id, SV icon, std::span<const platform::FileKind> accepts, platform::ToolKind tool, SV suffix,
                             TextList args, TextList needs = {}, bool multi_output = false) {
    JobSpec spec{};
    spec.tool = tool;
    // No extension means that the input's own is kept, so the suffix must not be empty;
    // tools_ring_shape checks both.
    spec.extension = nullopt;
    spec.suffix = suffix;
    spec.encoder = nullopt;
    spec.fallback = nullopt;
    spec.args = args;
    spec.needs = needs;
    spec.multi_output = multi_output;
    spec.joins_inputs = false;
    return Operation{id, Ring::Tools, nullopt, icon, accepts, OperationKind::Job(spec)};
}

// An empty tool means that the editor needs no external program, and tools_can_run then counts the
// program as found. The needs are checked in either case.
constexpr Operation editor(SV id, SV icon, std::span<const platform::FileKind> accepts, SV name, std::optional<platform::ToolKind> tool,
                           FileCountRule files, TextList needs = {}) {
    return Operation{id, Ring::Tools, nullopt, icon, accepts, OperationKind::Editor(EditorSpec{name, tool, files, needs})};
}

constexpr Operation action(SV id, SV icon, std::span<const platform::FileKind> accepts, FileAction what) {
    return Operation{id, Ring::Actions, nullopt, icon, accepts, OperationKind::Action(what)};
}

constexpr auto FF = platform::ToolKind::Ffmpeg;
constexpr auto GS = platform::ToolKind::Ghostscript;
constexpr auto LO = platform::ToolKind::LibreOffice;
constexpr auto BUILTIN = platform::ToolKind::Builtin;
// For editors only. A job always names a tool, and one done without a program names BUILTIN
// instead.
constexpr std::optional<platform::ToolKind> NO_PROGRAM = nullopt;
constexpr auto ONE = FileCountRule::One;
constexpr auto TWO_OR_MORE = FileCountRule::TwoOrMore;
constexpr auto ANY = FileCountRule::Any;

// Both fallbacks pair the encoder's name with the arguments that use it. The name is what gets
// checked against the capabilities, so the two must change together.
constexpr EncoderFallback MP4_FALLBACK{"h264_videotoolbox", ARGS_VID_MP4_FALLBACK};
constexpr EncoderFallback MOV_FALLBACK{"h264_videotoolbox", ARGS_VID_MOV_FALLBACK};

}  // namespace

// Order matters: the rings are told apart by index, with Convert at 0-44, Tools at 45-77 and
// Actions at 78-84. A new row goes inside its ring, and OPERATION_COUNT, the later ring starts and
// the counts in tools_ring_shape move with it; the checks below stop the build when they disagree.
// The rows only refer to the constant arrays above, which live as long as the program.
constexpr std::array<Operation, OPERATION_COUNT> OPERATIONS = {{
    // Convert ring: pictures (0-8)
    convert("img.png", "PNG", "image", ACCEPT_IMAGE, FF, "png", no_encoder, ARGS_FIRST_FRAME),
    convert("img.jpg", "JPG", "image", ACCEPT_IMAGE, FF, "jpg", "mjpeg", ARGS_IMG_JPG),
    convert("img.webp", "WEBP", "image", ACCEPT_IMAGE, FF, "webp", "libwebp", ARGS_IMG_WEBP),
    convert("img.avif", "AVIF", "image", ACCEPT_IMAGE, FF, "avif", "libaom-av1", ARGS_IMG_AVIF),
    convert("img.gif", "GIF", "image", ACCEPT_IMAGE, FF, "gif", no_encoder, ARGS_IMG_GIF),
    convert("img.bmp", "BMP", "image", ACCEPT_IMAGE, FF, "bmp", no_encoder, ARGS_IMG_BMP),
    convert("img.tiff", "TIFF", "image", ACCEPT_IMAGE, FF, "tiff", no_encoder, ARGS_FIRST_FRAME),
    convert("img.ico", "ICO", "image", ACCEPT_IMAGE, FF, "ico", no_encoder, ARGS_IMG_ICO),
    convert("img.pdf", "PDF", "document", ACCEPT_IMAGE, BUILTIN, "pdf", no_encoder, {}),

    // Convert ring: video and sound (9-24)
    convert("vid.mp4", "MP4", "video", ACCEPT_VIDEO, FF, "mp4", "libx264", ARGS_VID_MP4, {}, MP4_FALLBACK),
    convert("vid.mkv", "MKV", "video", ACCEPT_VIDEO, FF, "mkv", no_encoder, ARGS_VID_MKV),
    convert("vid.webm", "WEBM", "video", ACCEPT_VIDEO, FF, "webm", "libvpx-vp9", ARGS_VID_WEBM),
    convert("vid.mov", "MOV", "video", ACCEPT_VIDEO, FF, "mov", "libx264", ARGS_VID_MOV, {}, MOV_FALLBACK),
    convert("vid.avi", "AVI", "video", ACCEPT_VIDEO, FF, "avi", "mpeg4", ARGS_VID_AVI, NEEDS_AVI),
    convert("vid.wmv", "WMV", "video", ACCEPT_VIDEO, FF, "wmv", "wmv2", ARGS_VID_WMV, NEEDS_WMV),
    convert("vid.gif", "GIF", "video", ACCEPT_VIDEO, FF, "gif", no_encoder, ARGS_VID_GIF),
    convert("vid.mp3", "MP3", "audio", ACCEPT_VIDEO, FF, "mp3", "libmp3lame", ARGS_MP3),
    convert("aud.mp3", "MP3", "audio", ACCEPT_AUDIO, FF, "mp3", "libmp3lame", ARGS_MP3),
    convert("aud.wav", "WAV", "audio", ACCEPT_AUDIO, FF, "wav", no_encoder, ARGS_AUD_WAV),
    convert("aud.flac", "FLAC", "audio", ACCEPT_AUDIO, FF, "flac", no_encoder, ARGS_AUD_FLAC),
    convert("aud.ogg", "OGG", "audio", ACCEPT_AUDIO, FF, "ogg", "libvorbis", ARGS_AUD_OGG),
    convert("aud.opus", "OPUS", "audio", ACCEPT_AUDIO, FF, "opus", "libopus", ARGS_AUD_OPUS),
    convert("aud.m4a", "M4A", "audio", ACCEPT_AUDIO, FF, "m4a", "aac", ARGS_AUD_M4A),
    convert("aud.aiff", "AIFF", "audio", ACCEPT_AUDIO, FF, "aiff", "pcm_s16be", ARGS_AUD_AIFF, NEEDS_AIFF),
    convert("aud.wma", "WMA", "audio", ACCEPT_AUDIO, FF, "wma", "wmav2", ARGS_AUD_WMA, NEEDS_ASF),

    // Convert ring: PDF, office documents, spreadsheets, presentations, subtitles (25-44)
    convert("pdf.png", "PNG", "image", ACCEPT_PDF, GS, "png", no_encoder, ARGS_PDF_PNG, {}, nullopt, true),
    convert("pdf.jpg", "JPG", "image", ACCEPT_PDF, GS, "jpg", no_encoder, ARGS_PDF_JPG, {}, nullopt, true),
    convert("pdf.txt", "TXT", "document", ACCEPT_PDF, GS, "txt", no_encoder, ARGS_PDF_TXT),
    convert("office.pdf", "PDF", "document", ACCEPT_OFFICE, LO, "pdf", no_encoder, {}),
    convert("doc.docx", "DOCX", "document", ACCEPT_DOCUMENT, LO, "docx", no_encoder, FILTER_DOCX),
    convert("doc.odt", "ODT", "document", ACCEPT_DOCUMENT, LO, "odt", no_encoder, {}),
    convert("doc.rtf", "RTF", "document", ACCEPT_DOCUMENT, LO, "rtf", no_encoder, {}),
    convert("doc.txt", "TXT", "document", ACCEPT_DOCUMENT, LO, "txt", no_encoder, FILTER_TXT),
    convert("doc.html", "HTML", "document", ACCEPT_DOCUMENT, LO, "html", no_encoder, FILTER_HTML),
    convert("doc.epub", "EPUB", "document", ACCEPT_DOCUMENT, LO, "epub", no_encoder, {}),
    convert("doc.md", "MD", "document", ACCEPT_DOCUMENT, BUILTIN, "md", no_encoder, {}),
    convert("sheet.xlsx", "XLSX", "table", ACCEPT_SPREADSHEET, LO, "xlsx", no_encoder, FILTER_XLSX),
    convert("sheet.ods", "ODS", "table", ACCEPT_SPREADSHEET, LO, "ods", no_encoder, {}),
    convert("sheet.csv", "CSV", "table", ACCEPT_SPREADSHEET, LO, "csv", no_encoder, FILTER_CSV),
    convert("sheet.tsv", "TSV", "table", ACCEPT_SPREADSHEET, LO, "tsv", no_encoder, FILTER_TSV),
    convert("slides.pptx", "PPTX", "slides", ACCEPT_PRESENTATION, LO, "pptx", no_encoder, FILTER_PPTX),
    convert("slides.odp", "ODP", "slides", ACCEPT_PRESENTATION, LO, "odp", no_encoder, {}),
    convert("sub.srt", "SRT", "subtitles", ACCEPT_SUBTITLE, BUILTIN, "srt", no_encoder, {}),
    convert("sub.vtt", "VTT", "subtitles", ACCEPT_SUBTITLE, BUILTIN, "vtt", no_encoder, {}),
    convert("sub.txt", "TXT", "document", ACCEPT_SUBTITLE, BUILTIN, "txt", no_encoder, {}),

    // Tools ring (45-77): editors and one-step tool jobs
    editor("edit.compress", "minimize", ACCEPT_MEDIA_AND_PDF, "compress", NO_PROGRAM, ANY),
    editor("edit.metadata", "eraser", ACCEPT_MEDIA_AND_PDF, "metadata", NO_PROGRAM, ANY),
    editor("edit.crop", "crop", ACCEPT_IMAGE, "crop", NO_PROGRAM, ONE),
    editor("edit.photo", "photo", ACCEPT_IMAGE, "photo", NO_PROGRAM, ONE),
    editor("edit.annotate", "annotate", ACCEPT_IMAGE, "annotate", NO_PROGRAM, ONE),
    editor("edit.redact", "blur", ACCEPT_IMAGE, "redact", NO_PROGRAM, ONE),
    editor("edit.background", "background", ACCEPT_IMAGE, "background", NO_PROGRAM, ONE),
    editor("edit.collage", "collage", ACCEPT_IMAGE, "collage", NO_PROGRAM, TWO_OR_MORE),
    editor("edit.resize", "scaling", ACCEPT_IMAGE, "resize", NO_PROGRAM, ONE),
    tool_job("tool.rotate_cw", "rotate", ACCEPT_IMAGE, FF, " (rotated)", ARGS_ROTATE_CW),
    editor("edit.trim_video", "cut", ACCEPT_VIDEO, "trim_video", FF, ONE),
    editor("edit.crop_video", "crop", ACCEPT_VIDEO, "crop_video", FF, ONE),
    editor("edit.speed", "speed", ACCEPT_VIDEO, "speed", FF, ONE),
    editor("edit.split", "split", ACCEPT_VIDEO, "split", FF, ONE),
    editor("edit.frames", "camera", ACCEPT_VIDEO, "frames", FF, ONE),
    editor("edit.redact_video", "blur", ACCEPT_VIDEO, "redact_video", FF, ONE),
    editor("edit.join", "merge", ACCEPT_VIDEO, "join", FF, TWO_OR_MORE),
    editor("edit.resize_video", "scaling", ACCEPT_VIDEO, "resize_video", FF, ONE, NEEDS_SCALE),
    editor("edit.mute", "volume-off", ACCEPT_VIDEO, "mute", FF, ONE),
    editor("edit.subtitles", "subtitles", ACCEPT_VIDEO, "subtitles", FF, ONE, NEEDS_SUBTITLES),
    editor("edit.normalize", "audio-lines", ACCEPT_AUDIO, "normalize", FF, ONE, NEEDS_LOUDNORM),
    editor("edit.trim_audio", "cut", ACCEPT_AUDIO, "trim_audio", FF, ONE),
    editor("edit.bleep", "volume-off", ACCEPT_AUDIO, "bleep", FF, ONE, NEEDS_BLEEP),
    editor("edit.channels", "mono", ACCEPT_AUDIO, "channels", FF, ONE, NEEDS_PAN),
    editor("edit.visualizer", "video", ACCEPT_AUDIO, "visualizer", FF, ONE, NEEDS_VISUALIZER),
    editor("edit.fade", "audio-lines", ACCEPT_AUDIO, "fade", FF, ONE, NEEDS_VOLUME),
    editor("edit.bitrate", "minimize", ACCEPT_AUDIO, "bitrate", FF, ONE),
    tool_job("tool.denoise", "denoise", ACCEPT_AUDIO, FF, " (denoised)", ARGS_DENOISE, NEEDS_AFFTDN),
    tool_job("tool.pdf_grayscale", "grayscale", ACCEPT_PDF, GS, " (grayscale)", ARGS_PDF_GRAYSCALE),
    tool_job("tool.split_pdf", "split", ACCEPT_PDF, GS, " (pages)", ARGS_SPLIT_PDF, {}, true),
    editor("edit.organize_pdf", "document", ACCEPT_PDF, "organize_pdf", NO_PROGRAM, ONE),
    editor("edit.merge_pdf", "merge", ACCEPT_PDF, "merge_pdf", NO_PROGRAM, TWO_OR_MORE),
    editor("edit.redact_pdf", "blur", ACCEPT_PDF, "redact_pdf", GS, ONE),

    // Actions ring (78-84)
    action("act.copy_path", "link", ACCEPT_EVERY, FileAction::CopyPath),
    action("act.reveal", "folder-open", ACCEPT_EVERY, FileAction::Reveal),
    action("act.terminal", "terminal", ACCEPT_EVERY, FileAction::Terminal),
    action("act.copy_to", "copy", ACCEPT_EVERY, FileAction::CopyTo),
    action("act.move_to", "folder-input", ACCEPT_EVERY, FileAction::MoveTo),
    action("act.zip", "zip", ACCEPT_EVERY, FileAction::Zip),
    action("act.extract", "extract", ACCEPT_ARCHIVE, FileAction::Extract),
}};

// --- Invariants of the table, checked when it is compiled -----------------------------------

namespace {

// Works out the ring each index should have from the two start constants, so a row placed in the
// wrong block or a start that was not moved is caught.
constexpr bool rings_are_contiguous() {
    for (std::size_t i = 0; i < OPERATION_COUNT; ++i) {
        Ring want = i < TOOLS_RING_START ? Ring::Convert : i < ACTIONS_RING_START ? Ring::Tools : Ring::Actions;
        if (OPERATIONS[i].ring != want) return false;
    }
    return true;
}

// find_operation returns the first match, so a second row with the same id could never be reached.
// Every pair is compared, which costs nothing at run time.
constexpr bool ids_are_unique() {
    for (std::size_t i = 0; i < OPERATION_COUNT; ++i)
        for (std::size_t j = i + 1; j < OPERATION_COUNT; ++j)
            if (OPERATIONS[i].id == OPERATIONS[j].id) return false;
    return true;
}

// Guarantees for the Convert ring what one_convert_row_per_kind_and_extension relies on when it
// dereferences the job and its extension unchecked.
constexpr bool convert_rows_are_labelled_jobs() {
    for (std::size_t i = 0; i < TOOLS_RING_START; ++i) {
        const Operation& op = OPERATIONS[i];
        const JobSpec* job = op.kind.job();
        if (job == nullptr || !op.label || !job->extension || !job->suffix.empty()) return false;
    }
    // The other two rings must carry no label at all.
    for (std::size_t i = TOOLS_RING_START; i < OPERATION_COUNT; ++i)
        if (OPERATIONS[i].label) return false;
    return true;
}

// For one input kind, a target extension must lead to one row. Sharing an extension is fine when
// the kinds differ: img.gif and vid.gif both write gif, but one accepts pictures and the other
// video. The pair is refused as soon as the later row accepts a kind of the earlier one.
constexpr bool one_convert_row_per_kind_and_extension() {
    for (std::size_t i = 0; i < TOOLS_RING_START; ++i)
        for (std::size_t j = i + 1; j < TOOLS_RING_START; ++j) {
            if (*OPERATIONS[i].kind.job()->extension != *OPERATIONS[j].kind.job()->extension) continue;
            for (platform::FileKind k : OPERATIONS[i].accepts)
                if (OPERATIONS[j].accepts_kind(k)) return false;
        }
    return true;
}

// Checks the Tools and Actions rings together: jobs in Tools keep the input's extension and have a
// suffix, and everything after them is an action.
constexpr bool tools_ring_shape() {
    std::size_t editors = 0;
    std::size_t jobs = 0;
    for (std::size_t i = TOOLS_RING_START; i < ACTIONS_RING_START; ++i) {
        const OperationKind& kind = OPERATIONS[i].kind;
        if (kind.is_editor()) ++editors;
        if (const JobSpec* job = kind.job()) {
            ++jobs;
            if (job->extension || job->suffix.empty()) return false;
        }
    }
    for (std::size_t i = ACTIONS_RING_START; i < OPERATION_COUNT; ++i)
        if (!OPERATIONS[i].kind.is_action()) return false;
    // 29 editors and 4 jobs make up the 33 rows of the ring, so a row of another sort would break
    // the sum. Adding or removing a tool means changing these numbers.
    return editors == 29 && jobs == 4;
}

// Limits the special job flags to the rows that are meant to have them; rows without a job are
// passed over.
constexpr bool job_flags_hold() {
    for (const Operation& op : OPERATIONS) {
        const JobSpec* job = op.kind.job();
        if (job == nullptr) continue;
        if (job->joins_inputs) return false;
        // One file per page is a matter of Ghostscript rows: pdf.png, pdf.jpg and tool.split_pdf.
        if (job->multi_output && job->tool != platform::ToolKind::Ghostscript) return false;
        // A fallback needs its own tested argument list, so a new row that uses one has to be
        // named here too.
        if (job->fallback && op.id != "vid.mp4" && op.id != "vid.mov") return false;
    }
    return true;
}

// A broken rule stops the build here, so the lookups below can rely on the table without checks of
// their own.
static_assert(rings_are_contiguous());
static_assert(ids_are_unique());
static_assert(convert_rows_are_labelled_jobs());
static_assert(one_convert_row_per_kind_and_extension());
static_assert(tools_ring_shape());
static_assert(job_flags_hold());

// True for an empty list, so rows without special needs pass.
bool all_present(TextList needs, std::span<const std::string> capabilities) {
    return std::ranges::all_of(needs, [&](SV token) { return tools::has_capability(capabilities, token); });
}

}  // namespace

// Gives null for an unknown id. The pointer leads into the table itself, so it stays valid and can
// be handed to operation_index.
const Operation* find_operation(std::string_view id) {
    for (const Operation& op : OPERATIONS)
        if (op.id == id) return &op;
    return nullptr;
}

// Searches by the editor's own name, not the row's id: "compress" finds edit.compress. Jobs and
// actions are skipped, and an unknown name gives null.
const Operation* find_editor_operation(std::string_view name) {
    for (const Operation& op : OPERATIONS)
        if (const EditorSpec* spec = op.kind.editor(); spec != nullptr && spec->editor == name) return &op;
    return nullptr;
}

// Subtracts addresses, so the reference must be to an element of OPERATIONS. For a copy of a row
// the result would be meaningless.
std::size_t operation_index(const Operation& operation) {
    return static_cast<std::size_t>(&operation - OPERATIONS.data());
}

// Chooses between a row's main encoder and its fallback. The main one wins whenever it is there.
// With libx264 missing and h264_videotoolbox present, vid.mp4 gets the fallback's encoder and
// arguments, while tool, extension and needs stay the same.
JobSpec resolve_job_spec(const JobSpec& spec, std::span<const std::string> capabilities) {
    if (!spec.encoder || !spec.fallback) return spec;
    if (tools::has_capability(capabilities, *spec.encoder)) return spec;
    // With neither encoder present the spec goes back unchanged, so a later error names the main
    // encoder and not the substitute.
    if (!tools::has_capability(capabilities, spec.fallback->encoder)) return spec;
    JobSpec resolved = spec;
    resolved.encoder = spec.fallback->encoder;
    resolved.args = spec.fallback->args;
    // The substitute has nothing further to fall back on, and clearing this makes resolving the
    // result again harmless.
    resolved.fallback = std::nullopt;
    return resolved;
}

// Tells whether the programs found on this machine can do the row. Actions need none; editors and
// jobs need their program and every capability token they list.
bool tools_can_run(const Operation& operation, const tools::Converters& converters) {
    const OperationKind& kind = operation.kind;
    if (kind.is_action()) return true;
    if (const EditorSpec* spec = kind.editor()) {
        // The order of the tests matters: the tool is dereferenced only after it is known to be
        // set, and a program is looked up only for a tool that is one.
        bool program_found = !spec->tool || *spec->tool == platform::ToolKind::Builtin ||
                             tools::tool_path(converters, *spec->tool).has_value();
        return program_found && all_present(spec->needs, converters.capabilities);
    }
    const JobSpec* job = kind.job();
    // False for a built-in job means only that no external program does it; rows such as img.pdf
    // or sub.srt have to be judged by their in-process converters.
    if (job == nullptr || job->tool == platform::ToolKind::Builtin) return false;
    // Splitting a PDF has an in-process way as well.
    if (operation.id == "tool.split_pdf") return true;
    // Resolving comes before the checks, so vid.mp4 counts as possible on a build that has only
    // the fallback encoder.
    JobSpec resolved = resolve_job_spec(*job, converters.capabilities);
    if (!tools::tool_path(converters, resolved.tool)) return false;
    // The Ghostscript and LibreOffice rows have neither encoder nor needs, so for them finding the
    // program is enough.
    if (resolved.encoder && !tools::has_capability(converters.capabilities, *resolved.encoder)) return false;
    return all_present(resolved.needs, converters.capabilities);
}

}  // namespace quintavel::engine
