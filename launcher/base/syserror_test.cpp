#include "base/syserror.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace lumo {
namespace {

TEST(SysError, TheCodeGivesTheKindAndTheContextIsJoinedAfterItIsRead) {
  const struct {
    DWORD code;
    ErrorKind kind;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, ErrorKind::notFound},
      {ERROR_PATH_NOT_FOUND, ErrorKind::notFound},
      {ERROR_ALREADY_EXISTS, ErrorKind::alreadyExists},
      {ERROR_FILE_EXISTS, ErrorKind::alreadyExists},
      {ERROR_ACCESS_DENIED, ErrorKind::denied},
      {ERROR_SHARING_VIOLATION, ErrorKind::denied},
      {ERROR_DISK_FULL, ErrorKind::other},
  };
  const std::string path = "C:\\данные\\файл";
  for (const auto& c : cases) {
    SetLastError(c.code);
    const Error e = lastErrorIn("не открыть ", path);
    EXPECT_EQ(e.kind(), c.kind) << c.code;
    EXPECT_EQ(e.message(), "не открыть " + path + ": " + systemMessage(c.code)) << c.code;
    EXPECT_EQ(e.root().message(), systemMessage(c.code)) << c.code;
  }
}

TEST(SysError, ACodeWithoutSystemTextIsNamedByNumber) {
  EXPECT_EQ(systemText(0x2000ABCD), "");
  EXPECT_EQ(systemMessage(0x2000ABCD), "ошибка 536914893");
}

}  // namespace
}  // namespace lumo
