#include "base/error.h"

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(Error, WrapKeepsTheCause) {
  Error e = wrap("outer", wrap("middle", Error("root cause")));
  EXPECT_EQ(e.message(), "outer: middle: root cause");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->message(), "middle: root cause");
  EXPECT_EQ(e.root().message(), "root cause");
}

TEST(Error, AWrappedErrorKeepsItsCausesKindAndCode) {
  const Error status("сервер ответил 404 Not Found", ErrorKind::replyStatus, 404);
  const Error outer = wrap("подпись", wrap("manifest.json.sig", status));
  EXPECT_EQ(outer.message(), "подпись: manifest.json.sig: сервер ответил 404 Not Found");
  EXPECT_EQ(outer.kind(), ErrorKind::replyStatus);
  EXPECT_EQ(outer.code(), 404);

  const Error plain("пустой манифест");
  EXPECT_EQ(plain.kind(), ErrorKind::other);
  EXPECT_EQ(wrap("x", plain).code(), 0);
}

Result<std::string> named(bool ok) {
  if (!ok) return Error("отпечаток не совпал", ErrorKind::digestMismatch);
  return std::string("a.dll");
}

// Passes the failure up unchanged, or goes on with the value moved out.
Result<std::size_t> lengthOf(bool ok, int& reached) {
  LUMO_ASSIGN_OR_RETURN(const std::string name, named(ok));
  ++reached;
  std::size_t total = 0;
  LUMO_ASSIGN_OR_RETURN(total, Result<std::size_t>(name.size()));
  return total;
}

Status checked(bool ok) {
  LUMO_ASSIGN_OR_RETURN(const std::string name, named(ok));
  (void)name;
  return {};
}

TEST(Error, AssignOrReturnPassesTheFailureUpOrGoesOnWithTheValue) {
  int reached = 0;
  Result<std::size_t> good = lengthOf(true, reached);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 5u);
  EXPECT_EQ(reached, 1);

  Result<std::size_t> bad = lengthOf(false, reached);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "отпечаток не совпал");
  EXPECT_EQ(bad.error().kind(), ErrorKind::digestMismatch);
  EXPECT_EQ(reached, 1) << "nothing after the failure ran";

  EXPECT_TRUE(checked(true).ok());
  ASSERT_TRUE(checked(false).failed()) << "a Status-returning caller gets the error too";
}

}  // namespace
}  // namespace lumo
