/*
 * Writes one quoted JSON string onto the end of out in a single pass, keeping what out already
 * holds. ASCII bytes go through a switch of escapes; from 0x80 up, utf8SequenceLength decides how
 * many bytes are handled as one character.
 */
#include "json/json_text.h"

#include "base/text.h"

namespace lumo {

namespace {

void appendU(std::string& out, unsigned code) {
  out += "\\u";
  out += kLowerHexDigits[(code >> 12) & 0xF];
  out += kLowerHexDigits[(code >> 8) & 0xF];
  out += kLowerHexDigits[(code >> 4) & 0xF];
  out += kLowerHexDigits[code & 0xF];
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendU(out, c); break;
        default:
          if (c < 0x20) appendU(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t len = utf8SequenceLength(text, i);
    // Only the rejected byte is skipped, so a valid character right after it is still copied.
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript; escaped like the HTML characters.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // The two end in A8 and A9: the 0xFE mask accepts both, and the low bit picks 2028 or 2029.
      appendU(out, 0x2028 | (static_cast<unsigned char>(text[i + 2]) & 1));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

}  // namespace lumo
