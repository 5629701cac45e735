// The readers of one build. This file is compiled twice: with QUINTAVEL_CODEC_ALL_READERS=1 for
// the command-line program (every format) and with 0 for the menu-bar application (PNG, JPEG,
// GIF, WebP, TIFF, BMP and ICO only). Which one a program gets is chosen when it is linked.
#include "../internal.hpp"

#ifndef QUINTAVEL_CODEC_ALL_READERS
#error "QUINTAVEL_CODEC_ALL_READERS must be 0 or 1"
#endif

namespace quintavel::codec {

bool build_reads_all_formats() { return QUINTAVEL_CODEC_ALL_READERS != 0; }

namespace detail {

Reader reader_for(SourceKind kind) {
    switch (kind) {
    case SourceKind::Png: return read_png;
    case SourceKind::Jpeg: return read_jpeg;
    case SourceKind::Gif: return read_gif;
    case SourceKind::Webp: return read_webp;
    case SourceKind::Tiff: return read_tiff;
    case SourceKind::Bmp: return read_bmp;
    case SourceKind::Ico: return read_ico;
#if QUINTAVEL_CODEC_ALL_READERS
    case SourceKind::OpenExr: return read_openexr;
    case SourceKind::Hdr: return read_hdr;
    case SourceKind::Pnm: return read_pnm;
    case SourceKind::Tga: return read_tga;
    case SourceKind::Dds: return read_dds;
    case SourceKind::Farbfeld: return read_farbfeld;
    case SourceKind::Qoi: return read_qoi;
#endif
    default: return nullptr;
    }
}

}  // namespace detail
}  // namespace quintavel::codec
