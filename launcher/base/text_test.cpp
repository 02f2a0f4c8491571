#include "base/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace lumo {

TEST(Format, FillsPlaceholders) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {format("запуск, папка %s, сервер %s", "C:\\Иван", "https://x"),
       "запуск, папка C:\\Иван, сервер https://x"},
      {format("версия %s: обновить файлов %d, %.1f МБ", "1.2", 3, 1.5),
       "версия 1.2: обновить файлов 3, 1.5 МБ"},
      {format("n=%d", -42LL), "n=-42"},
      {format("%v", wrap("a", Error("b"))), "a: b"},
      {format("100%% %s", "x"), "100% x"},
      {format("%s and %s", "one"), "one and %!s(MISSING)"},
      {format("trailing %"), "trailing %"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, MebibytesUseADotWhateverTheLocale) {
  // A locale with a decimal comma must not leak into the log.
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  std::setlocale(LC_NUMERIC, "Russian");
  EXPECT_EQ(mebibytes(3 * 1048576 / 2), "1.5");
  EXPECT_EQ(mebibytes(0), "0.0");
  EXPECT_EQ(mebibytes(1048576LL * 1024 * 5), "5120.0");
  EXPECT_EQ(mebibytes(104857), "0.1");
  std::setlocale(LC_ALL, "C");
}

// Each kind of text as the system's wide functions get it. A NUL would end
// the text for the system there, so a text holding one is not converted at
// all: the caller passes no string rather than a shorter one.
TEST(Utf, Utf16OfEachKindOfText) {
  struct Case {
    std::string in;
    std::optional<std::wstring> want;
  } cases[] = {
      {"morvik.lumo", L"morvik.lumo"},
      {"Проверяем обновления…",
       L"\u041f\u0440\u043e\u0432\u0435\u0440\u044f\u0435\u043c "
       L"\u043e\u0431\u043d\u043e\u0432\u043b\u0435\u043d\u0438\u044f\u2026"},
      {"", L""},  // empty is a text, not a failure
      {"a\xff"
       "b",
       L"a\uFFFDb"},  // malformed UTF-8
      // Outside the BMP: a surrogate pair (spelt out, since a native wchar_t
      // would hold the character in one unit).
      {"\xF0\x9F\x98\x80", std::wstring({wchar_t(0xD83D), wchar_t(0xDE00)})},
      {std::string("a\0b", 3), std::nullopt},
      {std::string("\0", 1), std::nullopt},
      {std::string("C:\\a.txt\0.exe", 12), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(utf16(c.in), c.want);
  }
}

TEST(Utf, Utf8RoundTripsAndReplacesLoneSurrogates) {
  const std::string cyr = "C:\\Users\\Иван\\𝄞";
  EXPECT_EQ(utf8(utf16(cyr).value()), cyr);
  EXPECT_EQ(utf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(utf8(std::wstring({wchar_t(0xDD1E), wchar_t(0xD834)})), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8(L""), "");
}

// The shortest form only, nothing past U+10FFFF, and no UTF-16 surrogate
// written as if it were a character (CESU-8, or a lone half of a pair).
TEST(Utf, SequenceLengthAcceptsOnlyWellFormedCharacters) {
  const struct {
    const char* bytes;
    std::size_t length;
  } cases[] = {
      {"\xD0\xAF", 2},          // Я
      {"\xC2\x80", 2},          // U+0080, the first two-byte character
      {"\xC1\xBF", 0},          // U+007F in two bytes: overlong
      {"\xE0\x9F\xBF", 0},      // U+07FF in three bytes: overlong
      {"\xED\x9F\xBF", 3},      // U+D7FF, the last before the surrogates
      {"\xED\xA0\x80", 0},      // U+D800, a high surrogate
      {"\xED\xB0\x80", 0},      // U+DC00, a low surrogate
      {"\xED\xBF\xBF", 0},      // U+DFFF, the last surrogate
      {"\xEE\x80\x80", 3},      // U+E000, the first after them
      {"\xF0\x9D\x84\x9E", 4},  // U+1D11E
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"\xF4\x90\x80\x80", 0},  // U+110000
      {"\xF0\x8F\xBF\xBF", 0},  // U+FFFF in four bytes: overlong
      {"\xE2\x82", 0},          // cut short
      {"\xE2\x28\xA1", 0},      // a continuation byte missing
      {"\x80", 0},              // a lone continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(utf8SequenceLength(c.bytes, 0), c.length) << c.bytes;
  // A surrogate never reaches UTF-16 as one: each of its bytes is replaced.
  EXPECT_EQ(utf16("\xED\xA0\x80\xED\xB0\x80"), std::wstring(6, L'\uFFFD'));
}

TEST(LowerCase, SimpleMappingOfEveryScriptAndMalformedBytesKept) {
  const struct {
    std::string text, lower;
  } cases[] = {
      {"Bin\\App.DLL", "bin\\app.dll"},
      {"Ёлка ЯБЛОКО", "ёлка яблоко"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},                    // simple mapping: no final-sigma rule
      {"ĀāĂ Ÿ", "āāă ÿ"},                        // every other code point; one moving down
      {"\xC4\xB0", "i"},                         // U+0130 İ: one character, now one byte
      {"\xE2\x84\xAA\xE2\x84\xA6", "kω"},        // Kelvin and Ohm signs
      {"\xC7\x85\xC7\x84", "\xC7\x86\xC7\x86"},  // title case Dž and capital DŽ to dž
      {"\xE1\xBA\x9E", "\xC3\x9F"},              // capital sharp s to ß; ß itself stays
      {"ß ǅ", "ß ǆ"},
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret U+10400 beyond the BMP
      {"\xE1\x82\xA0", "\xE2\xB4\x80"},          // Georgian U+10A0
      {"已经 123 _-.", "已经 123 _-."},
      {"A\xFF"
       "B\xED\xA0\x80"
       "C",
       "a\xFF"
       "b\xED\xA0\x80"
       "c"},  // malformed bytes stay as they are
      {std::string("N\0U", 3), std::string("n\0u", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lowerCase(c.text), c.lower) << c.text;
  EXPECT_EQ(lowerCase(U'\x10FFFF'), U'\x10FFFF');
  EXPECT_EQ(lowerCase(U'\x1E921'), U'\x1E943');  // Adlam, the last run of the table
}

TEST(Hex, DigitValues) {
  EXPECT_EQ(hexValue('0'), 0);
  EXPECT_EQ(hexValue('9'), 9);
  EXPECT_EQ(hexValue('a'), 10);
  EXPECT_EQ(hexValue('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'}) EXPECT_EQ(hexValue(c), -1) << c;
}

TEST(Hex, OfBytesAndBack) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff, 0x10};
  const std::string hex = hexOf(bytes);
  EXPECT_EQ(hex, "000fa5ff10");
  for (std::size_t i = 0; i < bytes.size(); ++i)
    EXPECT_EQ(hexValue(hex[2 * i]) * 16 + hexValue(hex[2 * i + 1]), bytes[i]);
  EXPECT_EQ(hexOf({}), "");
}

}  // namespace lumo
