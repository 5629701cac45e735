// The sound output of the editors: one stream on the default output device.
#pragma once

namespace quintavel::editors {

// An open, started output stream; dropping it stops the sound and releases what feeds it.
class OutputStream {
public:
    OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;
    virtual ~OutputStream() = default;
};

}  // namespace quintavel::editors
