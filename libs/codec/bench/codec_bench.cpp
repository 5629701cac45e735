// Times the picture codec on one large JPEG: decode, then write PNG, JPEG and WebP.
//   quintavel-codec-bench make OUT.jpg [WIDTH HEIGHT]   writes a photo-like test JPEG
//   quintavel-codec-bench run IN.jpg OUTDIR             prints one line per step: NAME SECONDS
//   quintavel-codec-bench convert IN OUT [turn]         one conversion as a user runs it (format by
//                                                       OUT's extension; `turn`: clockwise)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quintavel/codec/codec.hpp"

using namespace quintavel::codec;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Smooth gradients, soft circles and a little noise: roughly what a camera gives.
Picture photo_like(std::uint32_t w, std::uint32_t h) {
    Picture p = make_picture(PixelLayout::Rgb8, w, h);
    // The fixed seed gives the same pixels for a given size on every run, so repeated timings work
    // on the same picture.
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = p.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps modulo 2^32. The first step gives 87628868, whose top byte
            // is 5, so the first pixel's noise is 5 - 6 = -1. The noise lies between -6 and 6 and
            // is shared by the three channels.
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>((seed >> 24) % 13) - 6;
            const double fx = static_cast<double>(x) / w, fy = static_cast<double>(y) / h;
            // Runs from 0 to 1 in rings around the point 40% across and 60% down. Distances are in
            // fractions of each side, so the rings stretch when the picture is not square.
            const double ring = 0.5 + 0.5 * std::sin(40.0 * std::hypot(fx - 0.4, fy - 0.6));
            const int r = static_cast<int>(255 * (0.6 * fx + 0.4 * ring)) + noise;
            const int g = static_cast<int>(255 * (0.5 * fy + 0.3 * ring + 0.2 * fx)) + noise;
            const int b = static_cast<int>(255 * (0.7 * (1 - fx) * fy + 0.3 * (1 - ring))) + noise;
            // The weights above add up to at most 1, so only the noise can leave the range, by up
            // to 6; without the clamp 261 would wrap to 5 in the cast.
            row[x * 3] = static_cast<std::uint8_t>(std::clamp(r, 0, 255));
            row[x * 3 + 1] = static_cast<std::uint8_t>(std::clamp(g, 0, 255));
            row[x * 3 + 2] = static_cast<std::uint8_t>(std::clamp(b, 0, 255));
        }
    }
    return p;
}

int fail(const CodecError& e) {
    std::fprintf(stderr, "codec-bench: %s\n", codec_error_text(e).c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "make") {
        // Width and height count only as a pair: with one of them missing, both defaults stay.
        const std::uint32_t w = argc >= 5 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 6000;
        const std::uint32_t h = argc >= 5 ? static_cast<std::uint32_t>(std::atoi(argv[4])) : 4000;
        if (auto r = save_picture(photo_like(w, h), argv[2], PictureFormat::Jpeg, 90); !r) return fail(r.error());
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "run") {
        const std::string dir = argv[3];
        auto start = std::chrono::steady_clock::now();
        auto decoded = decode_picture(argv[2]);
        if (!decoded) return fail(decoded.error());
        std::printf("decode %.3f\n", seconds_since(start));
        struct Step {
            const char* name;
            PictureFormat format;
            const char* file;
        };
        for (const Step& s : {Step{"png", PictureFormat::Png, "/out.png"}, Step{"jpeg", PictureFormat::Jpeg, "/out.jpg"},
                              Step{"webp", PictureFormat::Webp, "/out.webp"}}) {
            start = std::chrono::steady_clock::now();
            // save_picture takes its picture by value and the decoded one is needed again for the
            // next format, so the time of each step includes copying it.
            if (auto r = save_picture(decoded->picture, dir + s.file, s.format, 90); !r) return fail(r.error());
            std::printf("%s %.3f\n", s.name, seconds_since(start));
        }
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "convert") {
        ConvertOptions options;
        const std::string out = argv[3];
        // For out.webp the dot is at 3 and the rest is webp. With no dot, npos + 1 wraps to 0 and
        // the whole path is looked up; an unknown extension gives None, which keeps the source's
        // format.
        options.format = output_format_from_extension(out.substr(out.find_last_of('.') + 1));
        if (argc == 5) options.transform = PictureTransform::TurnClockwise;
        if (auto r = convert_picture(argv[2], out, options); !r) return fail(r.error());
        return 0;
    }
    std::fprintf(stderr, "usage: %s make OUT.jpg [WIDTH HEIGHT] | run IN.jpg OUTDIR | convert IN OUT [turn]\n", argv[0]);
    return 2;
}
