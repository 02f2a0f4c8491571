// JSON string output shared by every file the launcher writes: the standard
// escapes, with <, > and & written as \u003c, \u003e, \u0026 so the text is
// safe to embed in HTML.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// Appends the quoted, escaped string. Invalid UTF-8 is written as \ufffd.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace lumo
