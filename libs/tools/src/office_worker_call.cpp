// The office worker's caller: a pre-scan of the package, the worker run under its time limit, the
// checks of the PDF it made, its report lines as notes, and the fallback to the document writer.
#include <expat.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <charconv>
#include <exception>
#include <system_error>

#include "office_process.hpp"
#include "quintavel/package/package.hpp"
#include "quintavel/platform/kinds.hpp"
#include "quintavel/tools/office.hpp"
#include "quintavel/tools/runner.hpp"
#include "quintavel/platform/ascii.hpp"
#include "quintavel/platform/text_scan.hpp"

namespace quintavel::tools {

namespace fs = std::filesystem;
using platform::decode_utf8_at;
using platform::is_unicode_white_space;

namespace {

constexpr std::chrono::milliseconds WORKER_POLL{20};
constexpr std::size_t REASON_LIMIT = 200;
// Zero or less means no override. Relaxed order is enough because the number stands alone and
// guards no other data.
std::atomic<std::int64_t> time_limit_override_ms{0};

// A name without "/" whose extension is "xml" in any case, beginning with one of `prefixes`.
bool is_xml_part_named(std::string_view rest, std::initializer_list<std::string_view> prefixes) {
    // Refusing a further slash keeps out subfolders, such as the relationship files under
    // "_rels/".
    if (rest.find('/') != std::string_view::npos) return false;
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || !platform::ascii_iequal(rest.substr(dot + 1), "xml")) return false;
    for (std::string_view p : prefixes)
        if (rest.starts_with(p)) return true;
    return false;
}

// The pre-scan's XML reading of one part: a depth and an element count, text under "t" and "v"
// elements fed to the scan.
struct PartScan {
    XML_Parser parser = nullptr;
    OfficeTextScan* scan = nullptr;
    long depth = 0;
    std::uint64_t elements = 0;
    // True while the innermost element opened last is a text element and no end tag has come
    // since; part_text drops everything else.
    bool mark = false;
    bool doctype = false;
};

// The parser is created without namespace handling, so names arrive with their prefix: "w:t" gives
// "t", and a plain "v" stays as it is. The view points into expat's string and is valid only
// during the callback.
std::string_view local_name(const XML_Char* name) {
    std::string_view full(name);
    const std::size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

void XMLCALL part_start(void* data, const XML_Char* name, const XML_Char**) {
    auto* s = static_cast<PartScan*>(data);
    ++s->depth;
    ++s->elements;
    const std::string_view local = local_name(name);
    // Set anew at each start tag, so a child element inside a text element switches the mark off.
    s->mark = local == "t" || local == "v";
}

void XMLCALL part_end(void* data, const XML_Char*) {
    auto* s = static_cast<PartScan*>(data);
    --s->depth;
    s->mark = false;
}

void XMLCALL part_text(void* data, const XML_Char* text, int length) {
    auto* s = static_cast<PartScan*>(data);
    if (s->mark) scan_office_text(*s->scan, std::string_view(text, static_cast<std::size_t>(length)));
}

// Office parts never carry a document type declaration; one stops the reading of the part, so no
// entity is ever defined or fetched.
void XMLCALL part_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    auto* s = static_cast<PartScan*>(data);
    s->doctype = true;
    // Makes XML_Parse return an error; the doctype flag set just before lets scan_office_part tell
    // this deliberate stop from broken XML.
    XML_StopParser(s->parser, XML_FALSE);
}

// An empty result when stat fails is not an error for the caller: office_time_limit then takes its
// base value.
std::optional<std::uint64_t> input_size(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

void remove_quietly(const fs::path& path) {
    // The error code is ignored, as the file may never have been made and the caller already has a
    // failure to report.
    std::error_code ec;
    fs::remove(path, ec);
    // What a killed worker may have left half-written.
    fs::remove(office_worker_temp_path(path), ec);
}

// Checks the PDF the worker made; an error text when it will not do.
std::optional<std::string> check_worker_pdf(const fs::path& pdf_path, bool has_text) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(pdf_path.c_str());
        // Opening alone proves little, so a page is demanded as well.
        if (pdf.getAllPages().empty()) return std::string("the PDF has no pages");
        // A document without text may rightly give a PDF without fonts, so the font search below
        // applies only when the scan found text.
        if (!has_text) return std::nullopt;
        for (QPDFObjectHandle object : pdf.getAllObjects()) {
            // One font dictionary anywhere in the file is enough; the search does not ask whether
            // a page uses it.
            if (object.isDictionary() && object.getKey("/Type").isNameAndEquals("/Font")) return std::nullopt;
        }
        return std::string("the PDF came out without its text: no usable font was found");
    } catch (const std::exception& e) {
        return "the PDF is not readable: " + std::string(e.what());
    }
}

// The document writer's go at the input, after the worker was missing or failed.
platform::CoreResult<std::vector<platform::OfficeNote>> fallback(const fs::path& input, const fs::path& output,
                                             std::optional<platform::CoreError> saved, const BuiltinPdf& builtin) {
    // Presentations are not handed to the document writer. With no earlier error to pass on, the
    // answer is that LibreOffice was not found.
    if (platform::file_kind(input) == platform::FileKind::Presentation || !builtin) {
        if (saved) return std::unexpected(std::move(*saved));
        return std::unexpected(platform::CoreError::tool_not_found(std::string(platform::tool_display_name(platform::ToolKind::LibreOffice))));
    }
    auto converted = builtin(input, output);
    if (converted) return std::vector<platform::OfficeNote>{};
    remove_quietly(output);
    // The worker's own failure takes precedence over the document writer's, which is reported only
    // when no worker was there to fail.
    if (saved) return std::unexpected(std::move(*saved));
    return std::unexpected(platform::own_failure(converted.error()));
}

}  // namespace

namespace detail {
void set_office_time_limit_override(std::chrono::milliseconds limit) {
    time_limit_override_ms.store(limit.count(), std::memory_order_relaxed);
}
}  // namespace detail

// The name sits beside the output: "/a/b.pdf" gives "/a/.b.pdf.part". remove_quietly relies on it
// to find what a stopped worker left.
fs::path office_worker_temp_path(const fs::path& output) {
    return output.parent_path() / ("." + output.filename().native() + ".part");
}

namespace {

// Code point ranges of the CJK ideographs: Extension A, the main block, the compatibility block
// and the supplementary planes' range. U+4E2D falls in the second.
bool is_han(char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x2FA1F);
}
// Hiragana and Katakana lie next to each other, so one range covers both; the second holds the
// small phonetic extensions.
bool is_kana(char32_t c) { return (c >= 0x3041 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF); }
bool is_hangul(char32_t c) {
    return (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0x1100 && c <= 0x11FF);
}

}  // namespace

// Adds to what `scan` already holds, so the findings of many text pieces and parts gather in one
// object. For each script the first character met is kept and later ones are ignored.
void scan_office_text(OfficeTextScan& scan, std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto [c, n] = decode_utf8_at(text, i);
        // A length of zero marks bytes that are not valid UTF-8. They count as one replacement
        // character and advance by one byte, which keeps the loop moving and still counts as text.
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        i += n;
        if (!is_unicode_white_space(c)) scan.has_text = true;
        if (!scan.han && is_han(c)) scan.han = c;
        if (!scan.kana && is_kana(c)) scan.kana = c;
        if (!scan.hangul && is_hangul(c)) scan.hangul = c;
    }
}

// The extension must already be in lower case. The numbers passed to substr are the lengths of the
// folder prefixes tested just above them, so a changed prefix needs a changed number.
// "word/header1.xml" leaves "header1.xml", which matches "header".
bool is_office_text_part(std::string_view name, std::string_view extension) {
    if (extension == "docx") {
        if (!name.starts_with("word/")) return false;
        return is_xml_part_named(name.substr(5), {"document", "header", "footer", "footnotes", "endnotes"});
    }
    if (extension == "pptx") {
        if (!name.starts_with("ppt/slides/")) return false;
        return is_xml_part_named(name.substr(11), {"slide"});
    }
    if (extension == "xlsx") {
        if (name == "xl/sharedStrings.xml") return true;
        if (!name.starts_with("xl/worksheets/")) return false;
        return is_xml_part_named(name.substr(14), {"sheet"});
    }
    return false;
}

namespace {

// Scans one part's bytes (as read, `complete` when not cut at the limit, `read_failed` when reading
// stopped part-way) into `scan`; gives whether the part is damaged.
bool scan_office_part(std::string_view bytes, bool complete, bool read_failed, OfficeTextScan& scan) {
    // A part that begins with a UTF-16 byte order mark is left unread and reported as undamaged,
    // so it adds nothing to the text findings.
    if (bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                              (static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF)))
        return false;
    XML_Parser parser = XML_ParserCreate(nullptr);
    // Without a parser nothing can be said about the part, and it must not be called damaged for
    // that.
    if (parser == nullptr) return false;
    PartScan state;
    state.parser = parser;
    state.scan = &scan;
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, part_start, part_end);
    XML_SetCharacterDataHandler(parser, part_text);
    XML_SetStartDoctypeDeclHandler(parser, part_doctype);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    bool xml_error = false;
    // Fed in slices: expat takes an int length.
    constexpr std::size_t SLICE = 1 << 20;
    std::size_t offset = 0;
    // Runs at least once, so an empty part also reaches expat as a final, empty piece and comes
    // out as damaged.
    do {
        const std::size_t n = std::min(SLICE, bytes.size() - offset);
        const bool last = offset + n == bytes.size();
        // The last slice is declared final only for a complete part. A part cut at the limit would
        // otherwise fail for the elements it leaves open.
        if (XML_Parse(parser, bytes.data() + offset, static_cast<int>(n), last && complete ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            xml_error = !state.doctype;
            break;
        }
        offset += n;
    } while (offset < bytes.size());
    XML_ParserFree(parser);
    // Findings gathered so far stay in `scan`, but a cut part or one stopped at its doctype gives
    // no verdict on damage.
    if (!complete || state.doctype) return false;
    // Besides an XML error, unbalanced tags, a part without any element and a read that broke off
    // count as damage.
    return xml_error || state.depth != 0 || state.elements == 0 || read_failed;
}

}  // namespace

std::optional<OfficePackageScan> scan_office_package(const fs::path& input) {
    package::detail::ZipPackage zip;
    // A file that does not open as a ZIP package is not judged here; the caller goes on to the
    // worker with no findings.
    if (!zip.open_file(input)) return std::nullopt;
    const std::string extension = platform::extension_lowercase(input);
    OfficePackageScan result;
    const std::vector<std::string> names = zip.names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        if (!is_office_text_part(name, extension)) continue;
        auto start = zip.read_start(i, OFFICE_SCAN_PART_LIMIT);
        // A part whose reading cannot even begin is skipped and not reported as damaged.
        if (!start) continue;
        // A part that fills the limit exactly is treated as cut, since its end cannot be told from
        // the limit.
        const bool complete = start->bytes.size() < OFFICE_SCAN_PART_LIMIT;
        // The scan stands first in the condition so that it runs for every part: text is still
        // gathered after the first damaged part, whose name is the one kept.
        if (scan_office_part(start->bytes, complete, start->read_failed, result.text) && !result.damaged_part)
            result.damaged_part = name;
    }
    return result;
}

// Base 120 s plus 2 s for each whole MiB: 10.5 MiB counts as 10 and gives 140 s. From 240 MiB on
// the result stays at 600 s, which also keeps the multiplication from overflowing for huge sizes.
std::chrono::seconds office_time_limit(std::optional<std::uint64_t> size) {
    if (!size) return std::chrono::seconds(120);
    const std::uint64_t mib = *size / (1024 * 1024);
    const std::uint64_t seconds = mib >= 240 ? 600 : 120 + 2 * mib;
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Picks the two known kinds of report line out of the worker's standard output and passes over the
// rest, so unknown or malformed lines cost no more than their own note.
std::vector<platform::OfficeNote> parse_office_notes(std::string_view tail) {
    std::vector<platform::OfficeNote> notes;
    for (std::string_view line : platform::detail::text_lines(tail)) {
        if (line.size() >= 9 && line.starts_with("no-font: ")) {
            bool han = false, kana = false, hangul = false;
            const std::string_view rest = line.substr(9);
            for (std::size_t i = 0; i < rest.size();) {
                auto [c, n] = decode_utf8_at(rest, i);
                i += n == 0 ? 1 : n;
                // Undecodable bytes are stepped over one at a time and, unlike in
                // scan_office_text, have no effect on the result.
                if (n == 0) continue;
                han = han || is_han(c);
                kana = kana || is_kana(c);
                hangul = hangul || is_hangul(c);
            }
            // A line whose characters belong to none of the three scripts yields no note.
            if (han || kana || hangul) notes.push_back(platform::OfficeNote::missing_fonts(han, kana, hangul));
        } else if (line.size() >= 10 && line.starts_with("left-out: ")) {
            std::string_view number = platform::trim_unicode(line.substr(10));
            if (number.starts_with('+')) number.remove_prefix(1);
            // After one optional plus sign a digit must follow, which turns away "+", "++3" and
            // "-3".
            if (number.empty() || number.front() < '0' || number.front() > '9') continue;
            std::uint64_t value = 0;
            auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
            // The whole text must be a number that fits 64 bits: "12" is noted, while "12 parts"
            // stops early and a longer number gives a range error, and both are dropped.
            if (ec == std::errc() && end == number.data() + number.size()) notes.push_back(platform::OfficeNote::left_out(value));
        }
    }
    return notes;
}

std::string office_failure_reason(std::optional<int> status, std::string_view stderr_tail) {
    const std::string generic = "the converter stopped on this file; it may be damaged";
    // An empty optional also differs from 1, so a worker that ended without an exit code gets the
    // general text. Its standard error is quoted for exit code 1 alone.
    if (status != 1) return generic;
    const auto lines = platform::detail::text_lines(stderr_tail);
    // Searched from the end, so the last line that is not blank becomes the reason.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        const std::string_view trimmed = platform::trim_unicode(*it);
        if (trimmed.empty()) continue;
        // The first 200 characters (not bytes).
        std::size_t i = 0;
        // Counts decoded characters while i moves in bytes, so the cut never splits a multi-byte
        // character: 200 three-byte characters keep 600 bytes.
        for (std::size_t count = 0; i < trimmed.size() && count < REASON_LIMIT; ++count) {
            auto [c, n] = decode_utf8_at(trimmed, i);
            (void)c;
            i += n == 0 ? 1 : n;
        }
        return std::string(trimmed.substr(0, i));
    }
    return generic;
}

std::vector<std::string> office_worker_args(std::span<const std::string> mode_args, const fs::path& input,
                                            const fs::path& output, const OfficeTextScan& scan) {
    std::vector<std::string> args(mode_args.begin(), mode_args.end());
    args.push_back(input.native());
    args.push_back(output.native());
    std::string samples;
    // One sample character for each script found, in this fixed order, joined into a single
    // argument.
    for (const auto& c : {scan.han, scan.kana, scan.hangul})
        if (c) platform::append_utf8(samples, *c);
    // Left out altogether when there is no sample, so the worker gets either two or three
    // arguments after its mode arguments.
    if (!samples.empty()) args.push_back(samples);
    return args;
}

// Tries the worker and hands nearly every failure to `fallback` along with its error, which
// survives if the document writer cannot help. Cancelling is the exception: it returns at once. On
// the failure paths after the worker has run, the output is removed first, so the document writer
// starts without a half-made file.
platform::CoreResult<std::vector<platform::OfficeNote>> convert_office_to_pdf(const fs::path& input, const fs::path& output,
                                                          const Converters& converters, const platform::CancelFlag& cancel,
                                                          const BuiltinPdf& builtin) {
    // 1. No worker: the document writer.
    if (!converters.cli) return fallback(input, output, std::nullopt, builtin);

    // 2. The time limit grows with the file.
    const std::chrono::seconds limit = office_time_limit(input_size(input));
    std::chrono::milliseconds limit_ms = limit;
    const std::int64_t override_ms = time_limit_override_ms.load(std::memory_order_relaxed);
    // A positive override replaces the size-based limit entirely.
    if (override_ms > 0) limit_ms = std::chrono::milliseconds(override_ms);

    // 3-4. A damaged package is refused before the worker starts.
    OfficeTextScan text;
    if (auto scanned = scan_office_package(input)) {
        // Used twice below: the sample characters go into the worker's arguments, and has_text
        // decides whether its PDF must contain a font.
        text = scanned->text;
        if (scanned->damaged_part)
            return fallback(input, output,
                            platform::own_failure("the file is damaged: " + *scanned->damaged_part +
                                                                  " is cut short or overwritten"), builtin);
    }

    // 5-6. The worker, polled every 20 ms.
    auto ran = detail::run_with_tails(
        platform::tool_command(*converters.cli, office_worker_args(converters.cli_worker_args, input, output, text)),
        WORKER_POLL, cancel, limit_ms);
    if (!ran) {
        remove_quietly(output);
        switch (ran.error().kind) {
            case detail::TailRunStop::Kind::Cancelled: return std::unexpected(platform::CoreError::cancelled());
            case detail::TailRunStop::Kind::StartFailed:
                return fallback(input, output, platform::own_failure(ran.error().code.message()), builtin);
            case detail::TailRunStop::Kind::PollFailed:
                return fallback(input, output, platform::CoreError::io(ran.error().code), builtin);
            case detail::TailRunStop::Kind::TimedOut: break;
        }
        // Rounded up so that a limit below one second does not read as 0 s: 1500 ms is reported as
        // 2 s.
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(limit_ms).count();
        return fallback(input, output,
                        platform::own_failure("the converter was stopped after " + std::to_string(seconds) +
                                                              " s on this file; it may be damaged"), builtin);
    }

    // 7. What the worker left.
    if (!ran->status.success()) {
        remove_quietly(output);
        return fallback(input, output,
                        platform::own_failure(office_failure_reason(ran->status.code(), ran->stderr_tail)), builtin);
    }
    // A success status is not taken as proof; the PDF is opened and checked before it counts as
    // the result.
    if (auto problem = check_worker_pdf(output, text.has_text)) {
        remove_quietly(output);
        return fallback(input, output, platform::own_failure(*problem), builtin);
    }

    // 8. Its report lines.
    return parse_office_notes(ran->stdout_tail);
}

}  // namespace quintavel::tools
