/*
 * Runs the reply header parsers over tables of literal inputs, with no server involved. Accepted
 * rows are compared field by field, refused ones by the empty result, the -1 or the error text.
 * Rows sit on both sides of the numeric limits, so a change to an overflow guard shows up here.
 */
#include "net/http_headers.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// 999999 and 1000000 straddle the largest code accepted. "20O" ends in a letter, and " 200" fails
// because the code is not trimmed, unlike a Content-Range header.
TEST(HttpHeaders, StatusCodeAndText) {
  const struct {
    const char* code;
    const char* reason;
    int want;  // -1: refused
    const char* text;
  } cases[] = {
      {"200", "OK", 200, "200 OK"},  {"404", "Not Found", 404, "404 Not Found"},
      {"503", "", 503, "503"},       {"999999", "x", 999999, "999999 x"},
      {"1000000", "x", -1, nullptr}, {"", "OK", -1, nullptr},
      {"20O", "OK", -1, nullptr},    {"-200", "OK", -1, nullptr},
      {" 200", "OK", -1, nullptr},
  };
  for (const auto& c : cases) {
    auto s = parseStatus(c.code, c.reason);
    if (c.want < 0) {
      ASSERT_FALSE(s.ok()) << c.code;
      EXPECT_EQ(s.error().message(), "неверный ответ сервера");
      // A refused row holds no status, so the loop must move on before s-> is used.
      continue;
    }
    ASSERT_TRUE(s.ok()) << c.code;
    EXPECT_EQ(s->code, c.want);
    EXPECT_EQ(s->text, c.text);
  }
}

// 9223372036854775799 is the largest length accepted: its last digit is added while the value is
// 922337203685477579, exactly the guard's bound.
TEST(HttpHeaders, AnnouncedLengthOfPlainBodiesOnly) {
  const struct {
    const char* encoding;
    const char* length;
    std::int64_t want;
  } cases[] = {
      {"", "0", 0},
      {"", "1048576", 1048576},
      {"", "9223372036854775799", 9223372036854775799},
      {"", "99999999999999999999", -1},  // does not fit
      {"", "", -1},
      {"", "12a", -1},
      {"", "-1", -1},
      {"", " 12", -1},
      {"gzip", "100", -1},  // the length of the encoded bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(announcedLength(c.encoding, c.length), c.want) << c.encoding << " " << c.length;
}

TEST(HttpHeaders, ABodyShorterThanAnnouncedIsAnError) {
  EXPECT_TRUE(checkBodyComplete("http://h/x", 10, 10).ok());
  EXPECT_TRUE(checkBodyComplete("http://h/x", 12, 10).ok());
  // With the length unknown even an empty body passes.
  EXPECT_TRUE(checkBodyComplete("http://h/x", 0, -1).ok());
  Status cut = checkBodyComplete("http://h/x", 3, 10);
  ASSERT_TRUE(cut.failed());
  EXPECT_EQ(cut.error().message(), "GET http://h/x: соединение оборвалось, получено 3 байт из 10");
}

// "bytes 5-5/6" is a range of one byte, its ends being inclusive. The row with outer spaces and
// the one with a capital B are accepted on purpose.
TEST(HttpHeaders, ContentRangeOfOneRange) {
  const struct {
    const char* header;
    std::optional<ContentRange> range;
  } cases[] = {
      {"bytes 0-99/100", ContentRange{0, 99, 100}},
      {" bytes 5-5/6 ", ContentRange{5, 5, 6}},
      {"Bytes 10-19/*", ContentRange{10, 19, -1}},
      {"bytes 0-99/99", std::nullopt},  // past the end
      {"bytes 9-5/100", std::nullopt},
      {"bytes */100", std::nullopt},
      {"items 0-9/10", std::nullopt},
      {"bytes 0-9/10 junk", std::nullopt},
      {"bytes -1-9/10", std::nullopt},
      {"bytes 0-99999999999999999999/100", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parseContentRange(c.header);
    // Both sides must agree on having a value before either is dereferenced; a mismatch ends the
    // test, so later rows do not run.
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.header;
    if (!got) continue;
    EXPECT_EQ(got->first, c.range->first) << c.header;
    EXPECT_EQ(got->last, c.range->last) << c.header;
    EXPECT_EQ(got->complete, c.range->complete) << c.header;
  }
}

}  // namespace
}  // namespace lumo
