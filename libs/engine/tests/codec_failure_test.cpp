// Picture codec errors as the engine's tool failures.
#include <gtest/gtest.h>

#include "quintavel/engine/codec_failure.hpp"

namespace quintavel::engine {
namespace {

// The product's name goes into text and the codec's message becomes the reason, so core_error_text
// reads "Quintavel failed: ..." for all three sorts of codec error. The io case carries the
// system's own wording for ENOSPC.
TEST(CodecFailure, BecomesAToolFailureOfTheProduct) {
    const struct {
        codec::CodecError error;
        const char* text;
    } cases[] = {
        {codec::CodecError::picture("the image format could not be determined"),
         "Quintavel failed: not an image this build can read (the image format could not be determined)"},
        {codec::CodecError::io(std::error_code(ENOSPC, std::system_category())),
         "Quintavel failed: No space left on device"},
        {codec::CodecError::unknown_format(), "Quintavel failed: cannot tell the output format"},
    };
    // Kind and text are checked apart from the joined message, because callers can branch on the
    // kind without parsing any words.
    for (const auto& c : cases) {
        const platform::CoreError e = codec_failure(c.error);
        EXPECT_EQ(e.kind, platform::CoreError::Kind::ToolFailed);
        EXPECT_EQ(e.text, "Quintavel");
        EXPECT_EQ(platform::core_error_text(e), c.text);
    }
}

// Given a whole result instead of an error, codec_failure passes success on, including a value
// such as 7, and converts only the error side.
TEST(CodecFailure, SuccessPasses) {
    EXPECT_TRUE(codec_failure(codec::CodecResult<void>{}));
    auto failed = codec_failure(codec::CodecResult<void>(std::unexpected(codec::CodecError::unknown_format())));
    ASSERT_FALSE(failed);
    EXPECT_EQ(platform::core_error_text(failed.error()), "Quintavel failed: cannot tell the output format");
    auto value = codec_failure(codec::CodecResult<int>(7));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 7);
}

}  // namespace
}  // namespace quintavel::engine
