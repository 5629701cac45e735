// Reading what a client sends: lines of bounded length and JSON of bounded nesting.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "mcp_reading.hpp"

namespace quintavel::cli {
namespace {

using Read = McpLineReader::Read;

// Hands out its text one byte per read, as a slow pipe does.
class TrickleBuf : public std::streambuf {
public:
    // Owns a copy of the text, so the buffer does not depend on the caller's string.
    explicit TrickleBuf(std::string text) : text_(std::move(text)) {}

protected:
    int_type underflow() override {
        // A byte that was loaded but not yet taken is handed out again. Without this check a
        // second look at the same position would skip a byte.
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (next_ >= text_.size()) return traits_type::eof();
        byte_ = text_[next_++];
        // The readable area is one byte long, so the stream has to come back here for the next
        // one. That lets a line break fall on any read boundary.
        setg(&byte_, &byte_, &byte_ + 1);
        return traits_type::to_int_type(byte_);
    }

private:
    std::string text_;
    std::size_t next_ = 0;
    char byte_ = 0;
};

// Reads until End and keeps the kinds in order. For a TooLong entry the text is blanked, so the
// expectations do not depend on what the reader leaves in `line`.
std::vector<std::pair<Read, std::string>> read_all(McpLineReader& reader) {
    std::vector<std::pair<Read, std::string>> got;
    std::string line;
    for (;;) {
        const Read r = reader.next(line);
        if (r == Read::End) break;
        got.emplace_back(r, r == Read::Line ? line : std::string());
    }
    return got;
}

TEST(McpLineReader, LinesAndTooLongLinesWhateverTheReadSizes) {
    struct Case {
        const char* name;
        std::string input;
        // Counts the bytes of a line without its line feed: with a limit of 8, "12345678\n" is
        // still a line and "123456789\n" is too long.
        std::size_t limit;
        std::vector<std::pair<Read, std::string>> expected;
    };
    // A line that is too long is reported once and skipped up to its line feed, so the next one is
    // read normally. Text after the last line feed is a line too, but an empty input and a final
    // line feed add none.
    const std::vector<Case> cases{
        {"plain", "a\nbc\n", 8, {{Read::Line, "a"}, {Read::Line, "bc"}}},
        {"last line without a line feed", "a\nbc", 8, {{Read::Line, "a"}, {Read::Line, "bc"}}},
        {"empty lines are lines", "\n\nx\n", 8, {{Read::Line, ""}, {Read::Line, ""}, {Read::Line, "x"}}},
        {"nothing", "", 8, {}},
        {"exactly the limit", "12345678\n", 8, {{Read::Line, "12345678"}}},
        {"one past the limit, then a good line", "123456789\nok\n", 8, {{Read::TooLong, ""}, {Read::Line, "ok"}}},
        {"too long at the end", "ok\n" + std::string(100, 'x'), 8, {{Read::Line, "ok"}, {Read::TooLong, ""}}},
        {"longer than a read", std::string(200'000, 'y') + "\nz\n", 100'000, {{Read::TooLong, ""}, {Read::Line, "z"}}},
        {"kept across reads", std::string(150'000, 'y') + "\nz", 200'000,
         {{Read::Line, std::string(150'000, 'y')}, {Read::Line, "z"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::istringstream whole(c.input);
        McpLineReader fast(whole, c.limit);
        EXPECT_EQ(read_all(fast), c.expected);
        // The large inputs are left out here because they would need one refill per byte. The
        // small ones must give the same result at both read sizes.
        if (c.input.size() < 1000) {
            TrickleBuf trickle(c.input);
            std::istream slow(&trickle);
            McpLineReader byte_by_byte(slow, c.limit);
            EXPECT_EQ(read_all(byte_by_byte), c.expected);
        }
    }
}

// nested(3) gives "[[[]]]", which is well formed, so its depth is the one thing that can get it
// refused.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(McpJsonReading, NestingLimitOrderAndRepeatedKeys) {
    EXPECT_TRUE(read_mcp_json(nested(MCP_DEPTH_LIMIT)));
    EXPECT_FALSE(read_mcp_json(nested(MCP_DEPTH_LIMIT + 1)));
    // The object inside the innermost array is one level more, so objects and arrays count towards
    // the same limit.
    EXPECT_FALSE(read_mcp_json(std::string(MCP_DEPTH_LIMIT, '[') + "{\"a\":1}" + std::string(MCP_DEPTH_LIMIT, ']')));
    // Must come back as an ordinary failure instead of using up the stack.
    EXPECT_FALSE(read_mcp_json(std::string(100'000, '[')));
    EXPECT_FALSE(read_mcp_json("{\"a\":1"));
    EXPECT_FALSE(read_mcp_json("{\"a\":1} x"));
    EXPECT_FALSE(read_mcp_json("\"\xFF\""));
    EXPECT_FALSE(read_mcp_json(""));

    // The key "z" comes twice. The later value 2 wins but stays in the place of the first, so the
    // output still starts with "z".
    auto value = read_mcp_json(R"({"z":1,"a":{"y":[1,2,{"q":null}],"b":true},"m":"t","z":2,"n":-3,"f":1.5})");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->dump(), R"({"z":2,"a":{"y":[1,2,{"q":null}],"b":true},"m":"t","n":-3,"f":1.5})");
    EXPECT_EQ(*read_mcp_json("7"), 7);
    EXPECT_EQ(*read_mcp_json(" null "), nullptr);
}

// Key k(KEYS - i) gets the value i, so the names run downwards from k160000 to k1. A sorted object
// would put k1 first, which the checks on both ends would notice.
TEST(McpJsonReading, ManyKeysKeepTheirOrder) {
    constexpr int KEYS = 160'000;
    std::string text = "{";
    for (int i = 0; i < KEYS; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(KEYS - i) + "\":" + std::to_string(i);
    // Repeats the last key with a new value. The size must stay at KEYS, with "last" in place of
    // 159999.
    text += ",\"k1\":\"last\"}";
    auto value = read_mcp_json(text);
    ASSERT_TRUE(value);
    ASSERT_EQ(value->size(), static_cast<std::size_t>(KEYS));
    const auto& members = value->get_ref<const McpJson::object_t&>();
    EXPECT_EQ(members.front().first, "k160000");
    EXPECT_EQ(members.back().first, "k1");
    EXPECT_EQ(members.back().second, "last");
    // KEYS - i = 80,000 gives i = 80,000, so name and value agree at the midpoint.
    EXPECT_EQ(value->at("k80000"), 80'000);
}

}  // namespace
}  // namespace quintavel::cli
