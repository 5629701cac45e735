// The picture codec's errors as the conversion engine's errors.
#pragma once

#include <type_traits>
#include <utility>

#include "quintavel/codec/codec.hpp"
#include "quintavel/platform/error.hpp"

namespace quintavel::engine {

// ToolFailed with the product name and the codec error's text ("Quintavel failed: ...").
platform::CoreError codec_failure(const codec::CodecError& error);

// Success passes; a codec error becomes the tool failure above.
platform::CoreResult<void> codec_failure(const codec::CodecResult<void>& result);

template <class T>
    requires(!std::is_void_v<T>)
platform::CoreResult<T> codec_failure(codec::CodecResult<T>&& result) {
    if (!result) return std::unexpected(codec_failure(result.error()));
    return std::move(*result);
}

}  // namespace quintavel::engine
