// The OpenEXR reader module: the part of the OpenEXR reader that calls the OpenEXR library, built
// as a module of its own (quintavel-exr.so) and loaded on the first OpenEXR picture, so that the
// programs do not load OpenEXR, Imath and their threads library at every start.
//
// The interface is plain C: no exception and no C++ object crosses it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Raised whenever the structures or the meaning of a call below change.
#define QUINTAVEL_EXR_MODULE_ABI 1

// The file, read through the caller's buffered source.
struct QvExrInput {
    void* opaque;
    // Reads exactly n bytes: 1 when more data follows them, 0 when they end the file, -1 when the
    // file ends before n bytes.
    int (*read)(void* opaque, char* dst, int n);
    uint64_t (*tell)(void* opaque);
    // 0 when the position is past the end of the file.
    int (*seek)(void* opaque, uint64_t pos);
};

// The picture to fill: the data window the caller read from the header, and per row of the
// window the caller's row of `channels` (3 or 4) 32-bit floats per pixel.
struct QvExrOutput {
    void* opaque;
    int32_t x_min, y_min, x_max, y_max;
    uint32_t channels;
    uint8_t* (*row)(void* opaque, uint32_t y);
};

enum {
    QV_EXR_OK = 0,
    QV_EXR_WINDOW_MISMATCH = 1,  // the library sees another data window than the header's
    QV_EXR_LIBRARY_ERROR = 2,    // the library failed; `error` holds its message
};

typedef int (*QvExrDecodeFn)(const struct QvExrInput* input, const struct QvExrOutput* output, char* error,
                             size_t error_size);
typedef int (*QvExrAbiFn)(void);

// Entry points (looked up by name).
int quintavel_exr_module_abi(void);
int quintavel_exr_decode(const struct QvExrInput* input, const struct QvExrOutput* output, char* error,
                         size_t error_size);

#ifdef __cplusplus
}
#endif
