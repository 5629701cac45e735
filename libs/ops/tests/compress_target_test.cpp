// The size check after a compress edit and its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quintavel/ops/compress_target.hpp"
#include "quintavel/testing.hpp"

namespace quintavel::ops {
namespace {

// Writes two files of known size and checks when compress_over_target, given an edit with its
// input and output, reports the output's size and the limit it passed, and when it gives nothing.
TEST(OverTarget, TextAndCheck) {
    EXPECT_EQ(over_target_text({2500000, 2000000}), "2.50 MB, over the 2.00 MB target");
    EXPECT_EQ(over_target_text({1500, 999}), "1.5 KB, over the 999 bytes target");

    quintavel::testing::TempDir dir;
    quintavel::testing::write_file(dir / "in.png", std::string(1000, 'x'));
    quintavel::testing::write_file(dir / "out.png", std::string(600, 'x'));
    Compress half;
    half.target_percent = 50;
    // Half of 1000 bytes is 500, so 600 is over. At 60 percent the limit equals the output, which
    // counts as met.
    EXPECT_EQ(compress_over_target(half, dir / "in.png", dir / "out.png"), (OverTarget{600, 500}));
    half.target_percent = 60;
    EXPECT_EQ(compress_over_target(half, dir / "in.png", dir / "out.png"), std::nullopt);
    Compress tiny;
    tiny.target_mb = 0.0005;
    // 0.0005 MB is 500 bytes, with 1,000,000 bytes to the megabyte.
    EXPECT_EQ(compress_over_target(tiny, dir / "in.png", dir / "out.png"), (OverTarget{600, 500}));
    EXPECT_EQ(compress_over_target(Compress{}, dir / "in.png", dir / "out.png"), std::nullopt);
    EXPECT_EQ(compress_over_target(StripMetadata{}, dir / "in.png", dir / "out.png"), std::nullopt);
    // A missing output gives nothing, not an error.
    EXPECT_EQ(compress_over_target(tiny, dir / "in.png", dir / "gone.png"), std::nullopt);
}

}  // namespace
}  // namespace quintavel::ops
