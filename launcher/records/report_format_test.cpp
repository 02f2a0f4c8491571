/*
 * Checks the log line and the status record byte for byte, and takes one LastStateWritten through
 * remembering and forgetting. The input is literal, so no clock, file or window takes part.
 */
#include "records/report_format.h"

#include <gtest/gtest.h>

namespace lumo {

TEST(Report, LogLineTimestamp) {
  EXPECT_EQ(logLine({2025, 3, 7, 9, 5, 3}, "запуск"), "2025-03-07 09:05:03 запуск\r\n");
  // A line feed inside the message stays as it is; only the end gets CR LF.
  EXPECT_EQ(logLine({2025, 12, 31, 17, 15, 0}, "a\nb"), "2025-12-31 17:15:00 a\nb\r\n");
}

TEST(Report, LastStateWrittenRepeatsOnlyTheSameBytesInTheSameFile) {
  const std::string here = std::string("a") + "\\update.json";
  const std::string there = std::string("b") + "\\update.json";
  const std::string record = R"({"status":"checking"})";
  const std::string other = R"({"status":"failed"})";
  LastStateWritten last;
  EXPECT_FALSE(last.wouldRepeat(here, record)) << "nothing written yet";
  last.remember(here, record);
  EXPECT_TRUE(last.wouldRepeat(here, record));
  EXPECT_FALSE(last.wouldRepeat(here, other));
  // Same bytes, other folder: the path has to match as well.
  EXPECT_FALSE(last.wouldRepeat(there, record));
  last.forget();
  EXPECT_FALSE(last.wouldRepeat(here, record)) << "a failed write forgets";
}

TEST(Report, StateRecord) {
  EXPECT_EQ(encodeState({"failed", "", 0}), R"({"status":"failed","version":"","percent":0})");
  // The percentage is not clamped: 250 and, below, -1 go out as given.
  EXPECT_EQ(encodeState({"updating", "1 <b> & \"q\"\n", 250}),
            R"({"status":"updating","version":"1 \u003cb\u003e \u0026 \"q\"\n","percent":250})");
  // A lone byte FF is not valid UTF-8 and comes out as the replacement character.
  EXPECT_EQ(encodeState({"updating", "Версия\x01\xff", -1}),
            R"({"status":"updating","version":"Версия\u0001\ufffd","percent":-1})");
  // U+2028 and U+2029 end a line in JavaScript, so they are escaped; their
  // neighbours U+2027 and U+202A are ordinary characters.
  EXPECT_EQ(encodeState({"a",
                         "1\u2028"
                         "2\u2029"
                         "3\u2027"
                         "4\u202A",
                         0}),
            "{\"status\":\"a\",\"version\":\"1\\u20282\\u20293\u20274\u202A\",\"percent\":0}");
}

}  // namespace lumo
