#include "service/sc_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace lumo {
namespace {

// What "sc qc tarvo" prints on an English system.
constexpr const char* kEnglishConfig =
    "[SC] QueryServiceConfig SUCCESS\r\n"
    "\r\n"
    "SERVICE_NAME: tarvo\r\n"
    "        TYPE               : 10  WIN32_OWN_PROCESS \r\n"
    "        START_TYPE         : 2   AUTO_START\r\n"
    "        ERROR_CONTROL      : 1   NORMAL\r\n"
    "        BINARY_PATH_NAME   : \"C:\\ProgramData\\morvik.lumo\\morviklumo.exe\" --service\r\n"
    "        LOAD_ORDER_GROUP   : \r\n"
    "        TAG                : 0\r\n"
    "        DISPLAY_NAME       : tarvo agent\r\n"
    "        DEPENDENCIES       : \r\n"
    "        SERVICE_START_NAME : LocalSystem\r\n";

TEST(ScText, ProgramOfConfig) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> program;  // nullopt: unreadable
  };
  const std::vector<Row> rows = {
      {"English", kEnglishConfig, "\"C:\\ProgramData\\morvik.lumo\\morviklumo.exe\" --service"},
      {"line feeds only, a colon inside the value",
       "SERVICE_NAME: tarvo\n TYPE : 10\n START_TYPE : 3\n ERROR_CONTROL : 1\n"
       " BINARY_PATH_NAME : C:\\a b\\x.exe --k=v:w\n",
       "C:\\a b\\x.exe --k=v:w"},
      {"empty", "", std::nullopt},
      {"a failure text", "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n", std::nullopt},
      {"too few fields", "SERVICE_NAME: tarvo\r\n  TYPE : 10\r\n  START_TYPE : 2\r\n", std::nullopt},
      {"fields out of their order",
       "SERVICE_NAME: tarvo\r\n  BINARY_PATH_NAME : x.exe\r\n  TYPE : 10\r\n  START_TYPE : 2\r\n"
       "  ERROR_CONTROL : 1\r\n",
       std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result<std::string> got = programOfConfig(r.text);
    if (r.program) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got.value(), *r.program);
    } else {
      EXPECT_FALSE(got.ok());
    }
  }
}

}  // namespace
}  // namespace lumo
