#include "update/range_reply.h"

#include <gtest/gtest.h>

#include "update/body_bound.h"
#include "update/resume_state.h"

namespace lumo {
namespace {

TEST(RangeReply, OnlyAStrongValidatorOfAnUnencodedBodyResumes) {
  const struct {
    ReplyHeaders headers;
    std::optional<std::string> validator;
  } cases[] = {
      {{.etag = "\"5f1-64\""}, "\"5f1-64\""},
      {{.etag = "W/\"5f1-64\"", .lastModified = "Tue, 01 Jul 2025 10:00:00 GMT"},
       "Tue, 01 Jul 2025 10:00:00 GMT"},
      {{.etag = "W/\"5f1-64\""}, std::nullopt},
      {{.lastModified = "Tue, 01 Jul 2025 10:00:00 GMT"}, "Tue, 01 Jul 2025 10:00:00 GMT"},
      {{.etag = "\"x\"", .contentEncoding = "gzip"}, std::nullopt},
      {{}, std::nullopt},
      {{.etag = "\"a\r\nX-Evil: 1\""}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resumeValidator(c.headers), c.validator) << c.headers.etag << c.headers.lastModified;
}

TEST(RangeReply, WhatAReplyToARangeRequestMeans) {
  using A = RangeAnswer;
  const struct {
    int status;
    const char* contentRange;
    A answer;
  } cases[] = {
      {206, "bytes 400-999/1000", A::append},
      {206, "BYTES 400-999/1000", A::append},
      {206, "bytes 401-999/1000", A::startOver},  // another start
      {206, "bytes 400-999/2000", A::startOver},  // another length
      {206, "bytes 400-998/1000", A::startOver},  // not up to the end
      {206, "bytes 400-999/*", A::startOver},     // no length given
      {206, "", A::startOver},                    // several ranges, or none named
      {206, "bytes */1000", A::startOver},
      {200, "", A::whole},  // ranges ignored, or the file changed
      {200, "bytes 400-999/1000", A::whole},
      {416, "bytes */1000", A::startOver},
      {404, "", A::refused},
      {304, "", A::refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(judgeRangeReply(c.status, c.contentRange, 400, 1000), c.answer)
        << c.status << " " << c.contentRange;
}

TEST(RangeReply, ABodyEndsAtTheFirstBytePastItsBound) {
  EXPECT_TRUE(checkBodyBound(0, 5, 5).ok());
  EXPECT_TRUE(checkBodyBound(5, 0, 5).ok());
  EXPECT_TRUE(checkBodyBound(0, 0, 0).ok());
  const Status over = checkBodyBound(4, 2, 5);
  ASSERT_TRUE(over.failed());
  EXPECT_EQ(over.error().message(), "ответ длиннее файла: больше 5 байт");
  EXPECT_TRUE(checkBodyBound(0, 1, -1).failed()) << "a negative listed size takes no byte";
  EXPECT_TRUE(checkBodyBound(INT64_MAX - 1, SIZE_MAX, INT64_MAX).failed());
}

TEST(ResumeState, TheLastLineOfAKeyWinsAndACutLineIsPassedOver) {
  std::string text = resumeLine("bin\\app.dll", "\"1\"") + resumeLine("data\\b.bin", "\"2\"") +
                     resumeLine("bin\\app.dll", "\"3\"") + resumeLine("data\\b.bin", "") +
                     "no tab here\n" + resumeLine("ёлка.txt", "Tue, 01 Jul 2025 10:00:00 GMT") +
                     resumeLine("nul.bin", std::string("\"a\0b\"", 5));
  text += resumeLine("cut.bin", "\"4\"").substr(0, 6);
  const auto v = readResumeLines(text);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v.at("bin\\app.dll"), "\"3\"");
  EXPECT_EQ(v.at("ёлка.txt"), "Tue, 01 Jul 2025 10:00:00 GMT");
  EXPECT_TRUE(readResumeLines("").empty());
}

}  // namespace
}  // namespace lumo
