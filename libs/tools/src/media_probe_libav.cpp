// What a media file holds, read in this process with FFmpeg's own libraries (libavformat,
// libavcodec, libavutil), so that a job starts FFmpeg once, for its work, and not a second time to
// list its input. The facts are the ones FFmpeg's listing prints, rounded as it prints them, so
// every decision made on them is the one the listing would give.
//
// The libraries are opened on the first probe by their sonames (the versions this was built
// against); where they cannot be opened the probe reads FFmpeg's listing as before.
#include "quintavel/tools/media.hpp"

#ifdef QUINTAVEL_NO_LIBAV

namespace quintavel::tools {
std::optional<platform::CoreResult<MediaInfo>> probe_media_in_process(const std::filesystem::path&) { return std::nullopt; }
std::optional<std::string> media_listing_in_process(const std::filesystem::path&) { return std::nullopt; }
}  // namespace quintavel::tools

#else

#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
}

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <vector>
#include <mutex>
#include <string>

#include "quintavel/platform/text_numbers.hpp"
#include "quintavel/platform/text_scan.hpp"

#define QV_STRINGIFY_(x) #x
#define QV_STRINGIFY(x) QV_STRINGIFY_(x)

namespace quintavel::tools {

namespace {

struct Libav {
    decltype(&avformat_open_input) open_input = nullptr;
    decltype(&avformat_find_stream_info) find_stream_info = nullptr;
    decltype(&avformat_close_input) close_input = nullptr;
    decltype(&av_stream_get_side_data) stream_side_data = nullptr;
    decltype(&avcodec_get_name) codec_name = nullptr;
    decltype(&av_display_rotation_get) rotation_get = nullptr;
    decltype(&av_log_set_level) log_set_level = nullptr;
    decltype(&av_dict_get) dict_get = nullptr;
    decltype(&av_dict_count) dict_count = nullptr;
};

template <typename F>
bool find(void* library, const char* name, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

// The libraries, opened once; none when one of them or one of its functions is missing.
const Libav* libav() {
    static std::once_flag once;
    static Libav functions;
    static bool ready = false;
    std::call_once(once, [] {
        void* util = dlopen("libavutil.so." QV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        void* codec = util ? dlopen("libavcodec.so." QV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL)
                           : nullptr;
        void* format = codec ? dlopen("libavformat.so." QV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL)
                             : nullptr;
        if (!format) return;
        Libav f;
        ready = find(format, "avformat_open_input", f.open_input) &&
                find(format, "avformat_find_stream_info", f.find_stream_info) &&
                find(format, "avformat_close_input", f.close_input) &&
                find(format, "av_stream_get_side_data", f.stream_side_data) &&
                find(codec, "avcodec_get_name", f.codec_name) &&
                find(util, "av_display_rotation_get", f.rotation_get) &&
                find(util, "av_log_set_level", f.log_set_level) && find(util, "av_dict_get", f.dict_get) &&
                find(util, "av_dict_count", f.dict_count);
        if (!ready) return;
        // The probe reports through its result; the libraries' own messages would only reach the
        // terminal of a command line or the log of nothing.
        f.log_set_level(AV_LOG_QUIET);
        functions = f;
    });
    return ready ? &functions : nullptr;
}

// A rate as the listing prints it ("29.97", "25", "90k"), read back; none for the thousands form,
// which the listing reader does not take either.
std::optional<double> listed_rate(double value) {
    const auto hundredths = static_cast<std::uint64_t>(std::lrintf(static_cast<float>(value * 100)));
    char text[64];
    if (hundredths == 0)
        std::snprintf(text, sizeof text, "%1.4f", value);
    else if (hundredths % 100)
        std::snprintf(text, sizeof text, "%3.2f", value);
    else if (hundredths % (100 * 1000))
        std::snprintf(text, sizeof text, "%1.0f", value);
    else
        return std::nullopt;
    return platform::detail::read_f64(platform::detail::trim_white_space(text));
}

// The listing's "Duration:" in seconds, as its reader reads "HH:MM:SS.hh": rounded to hundredths
// as FFmpeg prints them, and added up the same way.
std::optional<double> listed_duration(std::int64_t duration) {
    if (duration == AV_NOPTS_VALUE || duration < 0) return std::nullopt;
    const std::int64_t rounded = duration + (duration <= INT64_MAX - 5000 ? 5000 : 0);
    std::int64_t seconds = rounded / AV_TIME_BASE;
    const std::int64_t hundredths = (100 * (rounded % AV_TIME_BASE)) / AV_TIME_BASE;
    std::int64_t minutes = seconds / 60;
    seconds %= 60;
    const std::int64_t hours = minutes / 60;
    minutes %= 60;
    const double value = static_cast<double>(hours) * 3600 + static_cast<double>(minutes) * 60 +
                         static_cast<double>(seconds * 100 + hundredths) / 100.0;
    if (value > 0) return value;
    return std::nullopt;
}

void read_video(const Libav& av, const AVStream& stream, MediaInfo& info) {
    const AVCodecParameters& par = *stream.codecpar;
    if (par.width > 0 && par.height > 0)
        info.size = std::pair{static_cast<std::uint32_t>(par.width), static_cast<std::uint32_t>(par.height)};
    // The listing's first rate is the average one ("fps"), else the stream's base rate ("tbr").
    if (stream.avg_frame_rate.num && stream.avg_frame_rate.den)
        info.frame_rate = listed_rate(av_q2d(stream.avg_frame_rate));
    else if (stream.r_frame_rate.num && stream.r_frame_rate.den)
        info.frame_rate = listed_rate(av_q2d(stream.r_frame_rate));
    std::size_t size = 0;
    const auto* matrix = av.stream_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (matrix && size >= 9 * sizeof(std::int32_t)) {
        const double angle = av.rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
        char line[96];
        std::snprintf(line, sizeof line, "displaymatrix: rotation of %.2f degrees", angle);
        if (auto rotation = listing_rotation(line)) {
            info.rotation = *rotation;
            if ((info.rotation == 90 || info.rotation == 270) && info.size)
                info.size = std::pair{info.size->second, info.size->first};
        }
    }
}

void read_audio(const Libav& av, const AVStream& stream, MediaInfo& info) {
    const AVCodecParameters& par = *stream.codecpar;
    if (const char* name = av.codec_name(par.codec_id); name && *name) info.audio_codec = std::string(name);
    if (par.sample_rate > 0) info.sample_rate = static_cast<std::uint32_t>(par.sample_rate);
    if (par.ch_layout.nb_channels > 0) info.channels = static_cast<std::uint32_t>(par.ch_layout.nb_channels);
}

// A file opened and its streams looked into, as FFmpeg does before it lists them.
class OpenedMedia {
public:
    OpenedMedia(const Libav& av, const std::filesystem::path& path) : av_(av) {
        if (av.open_input(&context_, path.c_str(), nullptr, nullptr) < 0) {
            context_ = nullptr;
            return;
        }
        // A failure here leaves what was read so far, as the listing shows it.
        (void)av.find_stream_info(context_, nullptr);
    }
    ~OpenedMedia() {
        if (context_) av_.close_input(&context_);
    }
    OpenedMedia(const OpenedMedia&) = delete;
    OpenedMedia& operator=(const OpenedMedia&) = delete;

    const AVFormatContext* get() const { return context_; }

private:
    const Libav& av_;
    AVFormatContext* context_ = nullptr;
};

// A metadata block as FFmpeg's listing prints it: "language" alone is not listed, nor is it among
// others; each value is cut at line breaks and other control characters as the listing cuts it.
void list_metadata(const Libav& av, const AVDictionary* dictionary, std::string_view indent, std::string& out) {
    if (!dictionary) return;
    const int count = av.dict_count(dictionary);
    if (count == 0 || (count == 1 && av.dict_get(dictionary, "language", nullptr, 0))) return;
    out += indent;
    out += "Metadata:\n";
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av.dict_get(dictionary, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (std::string_view(tag->key) == "language") continue;
        char head[64];
        std::snprintf(head, sizeof head, "  %-16s: ", "");
        std::string key_head = std::string(indent) + "  ";
        std::string key(tag->key);
        if (key.size() < 16) key.append(16 - key.size(), ' ');
        out += key_head + key + ": ";
        const char* p = tag->value;
        while (*p) {
            const std::size_t length = std::strcspn(p, "\x8\xa\xb\xc\xd");
            out.append(p, std::min<std::size_t>(255, length));
            p += length;
            if (*p == 0xd) out += ' ';
            if (*p == 0xa) out += "\n" + std::string(indent) + head;
            if (*p) ++p;
        }
        out += '\n';
    }
}

const char* stream_kind(AVMediaType type) {
    switch (type) {
        case AVMEDIA_TYPE_VIDEO: return "Video";
        case AVMEDIA_TYPE_AUDIO: return "Audio";
        case AVMEDIA_TYPE_SUBTITLE: return "Subtitle";
        case AVMEDIA_TYPE_ATTACHMENT: return "Attachment";
        default: return "Data";
    }
}

void list_stream(const Libav& av, const AVFormatContext& context, unsigned index, std::string& out) {
    const AVStream& stream = *context.streams[index];
    out += "    Stream #0:" + std::to_string(index) + ": ";
    out += stream_kind(stream.codecpar ? stream.codecpar->codec_type : AVMEDIA_TYPE_UNKNOWN);
    out += ": \n";
    list_metadata(av, stream.metadata, "    ", out);
}

}  // namespace

std::optional<platform::CoreResult<MediaInfo>> probe_media_in_process(const std::filesystem::path& path) {
    const Libav* av = libav();
    if (!av) return std::nullopt;
    OpenedMedia opened(*av, path);
    const AVFormatContext* context = opened.get();
    if (!context) return std::unexpected(platform::CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
    MediaInfo info;
    info.duration = listed_duration(context->duration);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream& stream = *context->streams[i];
        if (!stream.codecpar) continue;
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (info.has_video || (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
            read_video(*av, stream, info);
            info.has_video = true;
        } else if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (info.has_audio) continue;
            read_audio(*av, stream, info);
            info.has_audio = true;
        }
    }
    if (!info.has_video && !info.has_audio)
        return std::unexpected(platform::CoreError::tool_failed("FFmpeg", "no audio or video in this file"));
    return info;
}

std::optional<std::string> media_listing_in_process(const std::filesystem::path& path) {
    const Libav* av = libav();
    if (!av) return std::nullopt;
    OpenedMedia opened(*av, path);
    const AVFormatContext* context = opened.get();
    if (!context) return std::string();
    // The parts of FFmpeg's listing that the metadata reader takes, in its order: the file's
    // metadata, the chapters with theirs, then the streams (those of programs first) with theirs.
    std::string out = "Input #0:\n";
    list_metadata(*av, context->metadata, "  ", out);
    out += "  Duration:\n";
    for (unsigned i = 0; i < context->nb_chapters; ++i) {
        const AVChapter& chapter = *context->chapters[i];
        char line[160];
        std::snprintf(line, sizeof line, "    Chapter #0:%u: start %f, end %f\n", i,
                      static_cast<double>(chapter.start) * av_q2d(chapter.time_base),
                      static_cast<double>(chapter.end) * av_q2d(chapter.time_base));
        out += line;
        list_metadata(*av, chapter.metadata, "      ", out);
    }
    std::vector<bool> listed(context->nb_streams, false);
    for (unsigned p = 0; p < context->nb_programs; ++p) {
        const AVProgram& program = *context->programs[p];
        out += "  Program " + std::to_string(program.id) + "\n";
        list_metadata(*av, program.metadata, "    ", out);
        for (unsigned k = 0; k < program.nb_stream_indexes; ++k) {
            const unsigned index = program.stream_index[k];
            if (index >= context->nb_streams) continue;
            list_stream(*av, *context, index, out);
            listed[index] = true;
        }
    }
    if (context->nb_programs) out += "  No Program\n";
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (!listed[i]) list_stream(*av, *context, i, out);
    return out;
}

}  // namespace quintavel::tools

#endif
