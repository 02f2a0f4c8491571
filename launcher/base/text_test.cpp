#include "base/text.h"

#include <clocale>

#include <gtest/gtest.h>

namespace lumo {

TEST(Format, FillsPlaceholders) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {format("запуск, папка %s, сервер %s", "C:\\Иван", "https://x"),
       "запуск, папка C:\\Иван, сервер https://x"},
      {format("версия %s: обновить файлов %d, %.1f МБ", "1.2", 3, 1.5), "версия 1.2: обновить файлов 3, 1.5 МБ"},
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

TEST(Utf, RoundTripsAndReplacesMalformed) {
  const std::string cyr = "C:\\Users\\Иван\\𝄞";
  EXPECT_EQ(toUtf8(toUtf16(cyr)), cyr);
  EXPECT_EQ(toUtf16("Я"), u"Я");
  EXPECT_EQ(toUtf16("\xff"), u"\uFFFD");
  EXPECT_EQ(toUtf16("a\xE0\x80"), u"a\uFFFD\uFFFD");
  EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(toUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Error, WrapKeepsTheCause) {
  Error e = wrap("outer", wrap("middle", Error("root cause")));
  EXPECT_EQ(e.message(), "outer: middle: root cause");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "middle: root cause");
  EXPECT_EQ(e.root().message(), "root cause");
}

}  // namespace lumo
