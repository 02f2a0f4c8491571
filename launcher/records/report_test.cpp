#include "records/report.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "support/files.h"
#include "support/tempdir.h"

namespace lumo {

TEST(Report, LogAppendsOneLinePerCallAndLosesLinesSilently) {
  TempDir tmp("журнал");
  logf(tmp.path(), "запуск, папка %s, сервер %s", tmp.path(), "https://x");
  logf(tmp.path(), "версия %s: обновить файлов %d, %.1f МБ", "1&2", 2, 1.5);
  std::string text = *readFile(joinPath(tmp.path(), "launcher.log"));
  // "YYYY-MM-DD hh:mm:ss " before every message, CR LF after.
  ASSERT_EQ(text.size(), 2 * 20 + std::string("запуск, папка , сервер https://x\r\n").size() +
                             tmp.path().size() +
                             std::string("версия 1&2: обновить файлов 2, 1.5 МБ\r\n").size());
  EXPECT_EQ(text.substr(4, 1), "-");
  EXPECT_EQ(text.substr(19, 1), " ");
  EXPECT_NE(text.find(" версия 1&2: обновить файлов 2, 1.5 МБ\r\n"), std::string::npos);

  const std::string missing = joinPath(tmp.path(), "missing");
  logf(missing, "lost");
  writeState(missing, kFailed, "", 0);
  EXPECT_FALSE(pathExists(missing));
}

TEST(Report, StatusFileIsReplacedWhole) {
  TempDir tmp;
  writeState(tmp.path(), kUpdating, "2.0 <beta> & more", 42);
  const std::uint64_t first = testing::fileIdentity(joinPath(tmp.path(), "update.json"));
  writeState(tmp.path(), kChecking, "", 0);
  EXPECT_NE(testing::fileIdentity(joinPath(tmp.path(), "update.json")), first)
      << "a new file every time, never the old one truncated and rewritten";
  EXPECT_EQ(*readFile(joinPath(tmp.path(), "update.json")),
            R"({"status":"checking","version":"","percent":0})");
  writeState(tmp.path(), kUpdating, "a&b", 250);
  EXPECT_EQ(*readFile(joinPath(tmp.path(), "update.json")),
            R"({"status":"updating","version":"a\u0026b","percent":250})");
}

// A reader that holds the status file (a tray tool polling it, say) blocks the
// rename; one that lets others write still sees every new status.
TEST(Report, AHeldStatusFileIsStillWritten) {
  TempDir tmp;
  const std::string path = joinPath(tmp.path(), "update.json");
  writeState(tmp.path(), kChecking, "", 0);
  {
    UniqueFile reader(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    writeState(tmp.path(), kUpdating, "2", 50);
    EXPECT_EQ(*readFile(path), R"({"status":"updating","version":"2","percent":50})");
  }
  writeState(tmp.path(), kUpToDate, "", 0);
  EXPECT_EQ(*readFile(path), R"({"status":"uptodate","version":"","percent":0})");
  EXPECT_EQ(testing::entryCount(tmp.path()), 1) << "no temporary file is left";
}

}  // namespace lumo
