/*
 * Turns the picture codec's errors into the engine's own, so that a failed codec step can be
 * passed on unchanged.
 */
#include "quintavel/engine/codec_failure.hpp"

namespace quintavel::engine {

platform::CoreError codec_failure(const codec::CodecError& error) { return platform::own_failure(codec::codec_error_text(error)); }

platform::CoreResult<void> codec_failure(const codec::CodecResult<void>& result) {
    if (!result) return std::unexpected(codec_failure(result.error()));
    return {};
}

}  // namespace quintavel::engine
