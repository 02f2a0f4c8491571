// Text helpers free of any platform header: the one UTF-8 <-> UTF-16 pair,
// letter case, hexadecimal digits, and the launcher's printf-like formatting
// (%s, %d, %.1f, %v) that is locale-independent.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace lumo {

// The conversions between the launcher's UTF-8 and the UTF-16 of the system's
// wide-character functions, one UTF-16 unit to a wchar_t as Windows has it (a
// native build holds the same units in its wider wchar_t, so the rules are
// tested there too).
//
// utf16: a zero-terminated UTF-16 copy of a UTF-8 text; nothing when the text
// holds a NUL, which would cut it short for the system (a message box then
// shows no text, a path names no file). Malformed UTF-8 becomes U+FFFD.
std::optional<std::wstring> utf16(std::string_view text);
// utf8: UTF-16 as the system hands it out, to UTF-8. Unpaired surrogates
// become U+FFFD, so the conversion never fails.
std::string utf8(std::wstring_view text);

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);
// Length of the well-formed UTF-8 sequence starting at text[i] (shortest form,
// no surrogates), or 0 when the bytes there are not one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// The text with every character replaced by its simple lower-case mapping from
// the Unicode Character Database: one character for one, the same answer on
// every machine whatever its locale, for comparing names without regard to
// letter case ("Ёлка.TXT" and "ёлка.txt" give the same text). Characters
// without a lower-case form stay; bytes that are not well-formed UTF-8 are
// kept as they are, so two different malformed texts never become equal.
std::string lowerCase(std::string_view utf8);
// The simple lower-case mapping of one code point; itself when it has none.
char32_t lowerCase(char32_t codePoint);

// The shape of the generated letter-case tables: code points a stride apart
// from first to last that share one distance to their mapped form.
struct CaseRun {
  char32_t first, last;
  std::int32_t delta;
  std::uint8_t stride;
};
// c through a table of runs sorted by first; itself when no run holds it.
char32_t mapByRuns(std::span<const CaseRun> runs, char32_t c);

// The digits every hexadecimal text the launcher writes is made of: lower case
// for digests and escapes, upper case where a URL's percent escapes are made.
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";
inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";

// The value of one hexadecimal digit (either letter case), or -1.
int hexValue(char c);

// Two lower-case hexadecimal digits per byte, high half first.
std::string hexOf(std::span<const std::uint8_t> bytes);

// One value for a format placeholder.
class FmtArg {
 public:
  FmtArg(std::string_view s) : v_(s) {}
  FmtArg(const std::string& s) : v_(std::string_view(s)) {}
  FmtArg(const char* s) : v_(std::string_view(s)) {}
  FmtArg(const Error& e) : v_(std::string_view(e.message())) {}
  FmtArg(int v) : v_(static_cast<std::int64_t>(v)) {}
  FmtArg(long v) : v_(static_cast<std::int64_t>(v)) {}
  FmtArg(long long v) : v_(static_cast<std::int64_t>(v)) {}
  FmtArg(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
  FmtArg(unsigned long long v) : v_(static_cast<std::int64_t>(v)) {}
  FmtArg(unsigned long v) : v_(static_cast<std::int64_t>(v)) {}
  FmtArg(double v) : v_(v) {}

  void appendTo(std::string& out, char verb, int precision) const;

 private:
  std::variant<std::string_view, std::int64_t, double> v_;
};

// Fills %s, %d, %v (text inserted unchanged, integers in decimal, an error's
// message) and %.Nf (a dot as the decimal separator whatever the locale).
// "%%" is a percent sign. A placeholder without a value prints "%!v(MISSING)".
std::string formatv(std::string_view format, const std::vector<FmtArg>& args);

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  return formatv(fmt, std::vector<FmtArg>{FmtArg(args)...});
}

// %.1f of a byte count in MiB, as the log prints sizes.
std::string mebibytes(std::int64_t bytes);

}  // namespace lumo
