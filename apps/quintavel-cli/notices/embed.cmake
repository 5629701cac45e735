# Writes OUTPUT, a C++ source that holds the bytes of INPUT as the stored notices document.
# cmake -DINPUT=... -DOUTPUT=... -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Made by notices/embed.cmake from THIRD-PARTY-NOTICES.txt; do not edit.
#include <string_view>

#include \"reports.hpp\"

namespace quintavel::cli {

namespace {
constexpr unsigned char NOTICES[${byte_count} + 1] = {
${bytes}0x00};
}  // namespace

std::string_view stored_notices() {
    return std::string_view(reinterpret_cast<const char*>(NOTICES), ${byte_count});
}

}  // namespace quintavel::cli
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
