#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace lumo {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD
// and consumes one byte, the way Windows' own converters resynchronise.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  // ASCII is settled here because utf8SequenceLength knows only sequences of two to four bytes and
  // gives 0 for the rest.
  const std::size_t len = b0 < 0x80 ? 1 : utf8SequenceLength(text, i);
  if (len == 0) {
    ++i;
    return kReplacement;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += len;
  return c;
}
}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Needs i < s.size(). The lead byte sets the length, its payload bits and the smallest value that
// length may carry.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  char32_t c, min;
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
  // A value below min was written longer than necessary: C1 BF decodes to 0x7F, under the 0x80
  // that two bytes start at, so it is refused.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

namespace {
// mapByRuns searches by halves, so the included rows must stay sorted by first.
constexpr CaseRun kLowerRuns[] = {
#include "base/lower_case_table.inc"
};
}  // namespace

char32_t mapByRuns(std::span<const CaseRun> runs, char32_t c) {
  // The last run that starts at or before c is the only one that can hold it.
  auto run = std::upper_bound(runs.begin(), runs.end(), c,
                              [](char32_t v, const CaseRun& r) { return v < r.first; });
  // No run starts at or before c, so stepping back would leave the table.
  if (run == runs.begin()) return c;
  --run;
  // Inside a run only every stride-th code point maps: with first 0x100 and stride 2, 0x102 is
  // mapped and 0x101 is returned unchanged.
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  // Added as signed 64-bit because delta can be negative, as for U+0178, which maps down to
  // U+00FF.
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
}

char32_t lowerCase(char32_t c) { return mapByRuns(kLowerRuns, c); }

std::string lowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      out += b0 >= 'A' && b0 <= 'Z' ? static_cast<char>(b0 - 'A' + 'a') : static_cast<char>(b0);
      ++i;
      continue;
    }
    const std::size_t len = utf8SequenceLength(text, i);
    if (len == 0) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    // Decoding advances a copy; i moves by the input's length, as the mapped form may differ in
    // size: U+0130 takes two bytes and its lower case, i, takes one.
    std::size_t at = i;
    appendUtf8(out, lowerCase(decodeUtf8(text, at)));
    i += len;
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kLowerHexDigits[b >> 4]);
    out.push_back(kLowerHexDigits[b & 0x0F]);
  }
  return out;
}

std::string utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Units of a native build's 32-bit wchar_t beyond 16 bits are no UTF-16.
    char32_t c =
        static_cast<char32_t>(text[i]) <= 0xFFFF ? static_cast<char32_t>(text[i]) : kReplacement;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::optional<std::wstring> utf16(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = decodeUtf8(text, i);
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
  }
  return out;
}

// The stored type decides the output, not the verb: text and integers ignore both verb and
// precision, and only a double looks at them.
void FmtArg::appendTo(std::string& out, char verb, int precision) const {
  if (const auto* s = std::get_if<std::string_view>(&v_)) {
    out += *s;
    return;
  }
  char buf[64];
  if (const auto* i = std::get_if<std::int64_t>(&v_)) {
    auto r = std::to_chars(buf, buf + sizeof buf, *i);
    out.append(buf, r.ptr);
    return;
  }
  const double d = std::get<double>(v_);
  if (verb == 'f') {
    // to_chars ignores the C locale, so the separator is always a dot.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed,
                           precision < 0 ? 6 : precision);
    out.append(buf, r.ptr);
  } else {
    // Without 'f' a double gets the shortest digits that read back as the same value, and the
    // precision is ignored.
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
  }
}

std::string formatv(std::string_view format, const std::vector<FmtArg>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    std::size_t j = i + 1;
    if (format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    // -1 means no precision was given, which appendTo turns into six decimals; a dot without
    // digits means 0.
    int precision = -1;
    if (format[j] == '.') {
      precision = 0;
      ++j;
      while (j < format.size() && format[j] >= '0' && format[j] <= '9') {
        precision = precision * 10 + (format[j] - '0');
        ++j;
      }
    }
    // The template ended before a verb, so the unfinished placeholder is copied as written: "%.2"
    // stays "%.2".
    if (j >= format.size()) {
      out.append(format.substr(i));
      break;
    }
    const char verb = format[j];
    // Arguments are used up strictly left to right, and any left over at the end are ignored.
    if (next < args.size()) {
      args[next++].appendTo(out, verb, precision);
    } else {
      out += "%!";
      out += verb;
      out += "(MISSING)";
    }
    // Leaves i on the verb, so the loop's own increment moves past the whole placeholder.
    i = j;
  }
  return out;
}

std::string mebibytes(std::int64_t bytes) {
  // ldexp gives exactly 2 to the power -20, so 1572864 bytes become 1.5.
  return format("%.1f", static_cast<double>(bytes) * std::ldexp(1.0, -20));
}

}  // namespace lumo
