# Writes OUTPUT, a C++ source that holds the bytes of INPUT as the stored notices document.
# cmake -DINPUT=... -DOUTPUT=... [-DHEADER=... -DNAMESPACE=... -DFUNCTION=...] -P embed.cmake
# HEADER, NAMESPACE and FUNCTION name the declaring header, the namespace and the function that
# returns the text (by default those of quintavel-cli).
if(NOT DEFINED HEADER)
  set(HEADER "reports.hpp")
endif()
if(NOT DEFINED NAMESPACE)
  set(NAMESPACE "quintavel::cli")
endif()
if(NOT DEFINED FUNCTION)
  set(FUNCTION "stored_notices")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Made by notices/embed.cmake from THIRD-PARTY-NOTICES.txt; do not edit.
#include <string_view>

#include \"${HEADER}\"

namespace ${NAMESPACE} {

namespace {
constexpr unsigned char NOTICES[${byte_count} + 1] = {
${bytes}0x00};
}  // namespace

std::string_view ${FUNCTION}() {
    return std::string_view(reinterpret_cast<const char*>(NOTICES), ${byte_count});
}

}  // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
