/*
 * Pins the exact wording that core_error_text gives for errors built by the CoreError factories
 * and the two own_failure helpers.
 */
#include <gtest/gtest.h>

#include "quintavel/platform/error.hpp"

using quintavel::platform::CoreError;

TEST(CoreError, Texts) {
    struct Case {
        CoreError error;
        const char* text;
    };
    // Names are quoted in backticks even when empty, while a failed tool's name stands bare. The
    // two io rows differ in their source: a plain string passes through unchanged, and an error
    // code is turned into the system's message for it.
    const Case cases[] = {
        {CoreError::unknown_operation("img.xyz"), "unknown operation `img.xyz`"},
        {CoreError::not_a_conversion_job("edit.crop"), "operation `edit.crop` is not a conversion job"},
        {CoreError::tool_not_found("FFmpeg"), "required tool `FFmpeg` was not found"},
        {CoreError::not_a_file("/tmp/dir"), "`/tmp/dir` is not a regular file"},
        {CoreError::not_a_file(""), "`` is not a regular file"},
        {CoreError::tool_failed("FFmpeg", "Invalid data found when processing input"),
         "FFmpeg failed: Invalid data found when processing input"},
        {quintavel::platform::own_failure("the file has no sheets"), "Quintavel failed: the file has no sheets"},
        {quintavel::platform::own_failure_str("bad page"), "Quintavel failed: bad page"},
        {CoreError::cancelled(), "cancelled"},
        {CoreError::invalid_settings("wheel_scale must be between 0.75 and 1.5"),
         "settings are invalid: wheel_scale must be between 0.75 and 1.5"},
        {CoreError::parse_settings("expected a table"), "could not parse settings: expected a table"},
        {CoreError::serialize_settings("bad float"), "could not serialize settings: bad float"},
        {CoreError::io("disk is full"), "disk is full"},
        {CoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)), "No such file or directory"},
    };
    // The whole text is compared, so a changed prefix, quote or space fails. A mismatch prints
    // both texts, which is enough to find the row.
    for (const auto& c : cases) EXPECT_EQ(quintavel::platform::core_error_text(c.error), c.text);
}
