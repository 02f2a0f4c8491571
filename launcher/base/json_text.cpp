/*
 * Appends text to out as a quoted JSON string, escaping what JSON requires and a few characters
 * that matter to HTML and JavaScript. The input is walked once: ASCII bytes are handled one at a
 * time, and at other bytes utf8Length decides whether a whole sequence is taken or a single byte
 * replaced. What out already holds is kept.
 */
#include "json_text.h"

namespace lumo {

namespace {
const char kHex[] = "0123456789abcdef";

// Writes exactly four digits, so code must not exceed 0xFFFF. For '<', 0x3C, the digits are 003c.
void appendU(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Length of a well-formed UTF-8 sequence starting at s[i], or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned c;
  unsigned min;
  if ((b0 & 0xE0) == 0xC0) len = 2, c = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, c = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, c = b0 & 0x07, min = 0x10000;
  else return 0;
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // min is the smallest value that needs this length, which rules out overlong forms: C0 AF
  // decodes to 0x2F, below 0x80, and gives 0. Surrogates and values past 0x10FFFF are refused too.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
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
        case '<': case '>': case '&': appendU(out, c); break;
        default:
          if (c < 0x20) appendU(out, c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t len = utf8Length(text, i);
    if (len == 0) {
      // Only one byte is skipped, so decoding can pick up again at the next: a cut-off E2 82 at
      // the end gives two replacement characters.
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript; escaped like the HTML characters.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      // The last byte is A8 or A9 here, and its low bit selects 2028 or 2029.
      appendU(out, 0x2028 | (static_cast<unsigned char>(text[i + 2]) & 1));
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

}  // namespace lumo
