// Text for XML and HTML documents.
#pragma once

#include <string>
#include <string_view>

namespace quintavel::package {

// Replaces "&", "<", ">" and the double quote by their entity references and drops the characters
// XML 1.0 does not allow (controls other than TAB, LF and CR, U+FFFE and U+FFFF), so every file
// written is well-formed whatever the source held. The input is UTF-8.
std::string xml_escape(std::string_view text);
// The same, appended to `out`.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace quintavel::package
