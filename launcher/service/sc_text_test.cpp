/*
 * Checks programOfConfig and stateOfQuery against sample texts of "sc qc" and "sc query". The
 * samples differ in label language, line endings and completeness, so a reader that matched label
 * words or insisted on CRLF would fail here. Each test walks a table whose last column is an
 * optional: a value means the call must succeed with exactly that, nullopt means it must return an
 * error. The texts are constants, so no service has to exist.
 */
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

// The same on a Russian system: sc prints its labels in the system's language.
constexpr const char* kRussianConfig =
    "[SC] QueryServiceConfig: успех\r\n"
    "\r\n"
    "Имя_службы: tarvo\r\n"
    "        Тип                : 10  WIN32_OWN_PROCESS\r\n"
    "        Тип_запуска        : 2   AUTO_START\r\n"
    "        Управление_ошибками: 1   NORMAL\r\n"
    "        Имя_двоичного_файла: \"C:\\ProgramData\\morvik.lumo\\morviklumo.exe\" --service\r\n"
    "        Группа_запуска     : \r\n"
    "        Тег                : 0\r\n"
    "        Выводимое_имя      : tarvo agent\r\n"
    "        Зависимости        : \r\n"
    "        Начальное_имя_службы: LocalSystem\r\n";

// SERVICE_NAME is not indented and so does not count as a field: TYPE is the first and STATE the
// second, which makes the answer 3 and not 10. The indented line of accepted controls has no colon
// and belongs to no field.
constexpr const char* kEnglishQuery =
    "\r\n"
    "SERVICE_NAME: tarvo\r\n"
    "        TYPE               : 10  WIN32_OWN_PROCESS  \r\n"
    "        STATE              : 3  STOP_PENDING\r\n"
    "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\r\n"
    "        WIN32_EXIT_CODE    : 0  (0x0)\r\n"
    "        SERVICE_EXIT_CODE  : 0  (0x0)\r\n"
    "        CHECKPOINT         : 0x1\r\n"
    "        WAIT_HINT          : 0x3a98\r\n";

// The expected state is 1. The fourth field also starts with 1, so this sample alone would not
// show a reader that took the wrong one; the English sample, with 3 against 0, does.
constexpr const char* kRussianQuery =
    "\r\n"
    "Имя_службы: tarvo\r\n"
    "        Тип                : 10  WIN32_OWN_PROCESS\r\n"
    "        Состояние          : 1  STOPPED\r\n"
    "        Код_выхода_Win32   : 1066  (0x42a)\r\n"
    "        Код_выхода_службы  : 1  (0x1)\r\n"
    "        Контрольная_точка  : 0x0\r\n"
    "        Ожидание           : 0x0\r\n";

// A Russian system's labels read in another code page: nothing depends on them.
constexpr const char* kGarbledQuery =
    "\r\n"
    "???_??????: tarvo\r\n"
    "        ???                : 10  WIN32_OWN_PROCESS\r\n"
    "        ?????????          : 4  RUNNING\r\n"
    "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\r\n"
    "        ???_??????_Win32   : 0  (0x0)\r\n";

TEST(ScText, ProgramOfConfig) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::string> program;  // nullopt: unreadable
  };
  // The value has colons of its own ("C:" and "k=v:w"), so only the first colon of a line may end
  // the label. The last row has four fields, but its first value, "x.exe", is not a number;
  // counting alone would return "1" as the program.
  const std::vector<Row> rows = {
      {"English", kEnglishConfig, "\"C:\\ProgramData\\morvik.lumo\\morviklumo.exe\" --service"},
      {"Russian", kRussianConfig, "\"C:\\ProgramData\\morvik.lumo\\morviklumo.exe\" --service"},
      {"line feeds only, a colon inside the value",
       "SERVICE_NAME: tarvo\n TYPE : 10\n START_TYPE : 3\n ERROR_CONTROL : 1\n"
       " BINARY_PATH_NAME : C:\\a b\\x.exe --k=v:w\n",
       "C:\\a b\\x.exe --k=v:w"},
      {"empty", "", std::nullopt},
      {"a failure text", "[SC] OpenService FAILED 5:\r\n\r\nAccess is denied.\r\n", std::nullopt},
      {"too few fields", "SERVICE_NAME: tarvo\r\n  TYPE : 10\r\n  START_TYPE : 2\r\n",
       std::nullopt},
      {"fields out of their order",
       "SERVICE_NAME: tarvo\r\n  BINARY_PATH_NAME : x.exe\r\n  TYPE : 10\r\n  START_TYPE : 2\r\n"
       "  ERROR_CONTROL : 1\r\n",
       std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result<std::string> got = programOfConfig(r.text);
    if (r.program) {
      // A failed ASSERT leaves the whole test, so value() is not reached on an error, but the rows
      // after it are not run either.
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got.value(), *r.program);
    } else {
      EXPECT_FALSE(got.ok());
    }
  }
}

TEST(ScText, StateOfQuery) {
  struct Row {
    const char* name;
    std::string text;
    std::optional<std::uint32_t> state;  // nullopt: unreadable
  };
  // A second field is not enough by itself: "RUNNING" without a number is an error, and so is the
  // failure text, whose 1060 must not pass for a state.
  const std::vector<Row> rows = {
      {"English, stop pending", kEnglishQuery, 3},
      {"Russian, stopped", kRussianQuery, 1},
      {"labels lost to the code page, running", kGarbledQuery, 4},
      {"a failure text", "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\r\n", std::nullopt},
      {"no number", "SERVICE_NAME: tarvo\r\n  TYPE : 10\r\n  STATE : RUNNING\r\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Result<std::uint32_t> got = stateOfQuery(r.text);
    // Tests whether a state is expected at all, not whether it is non-zero.
    if (r.state) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(got.value(), *r.state);
    } else {
      EXPECT_FALSE(got.ok());
    }
  }
}

}  // namespace
}  // namespace lumo
