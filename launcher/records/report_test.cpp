#include "records/report.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/data_folder.h"
#include "support/files.h"
#include "support/screen.h"
#include "support/tempdir.h"

namespace lumo {

namespace {
// The records of the data folder dir.
Records recordsIn(const std::string& dir) { return DataFolder(dir).records(); }
}  // namespace

TEST(Report, LogAppendsOneLinePerCallAndLosesLinesSilently) {
  TempDir tmp("журнал");
  recordsIn(tmp.path()).logf("запуск, папка %s, сервер %s", tmp.path(), "https://x");
  recordsIn(tmp.path()).logf("версия %s: обновить файлов %d, %.1f МБ", "1&2", 2, 1.5);
  std::string text = *readFile(joinPath(tmp.path(), "launcher.log"));
  // "YYYY-MM-DD hh:mm:ss " before every message, CR LF after.
  ASSERT_EQ(text.size(), 2 * 20 + std::string("запуск, папка , сервер https://x\r\n").size() +
                             tmp.path().size() +
                             std::string("версия 1&2: обновить файлов 2, 1.5 МБ\r\n").size());
  EXPECT_EQ(text.substr(4, 1), "-");
  EXPECT_EQ(text.substr(19, 1), " ");
  EXPECT_NE(text.find(" версия 1&2: обновить файлов 2, 1.5 МБ\r\n"), std::string::npos);

  const std::string missing = joinPath(tmp.path(), "missing");
  recordsIn(missing).logf("lost");
  recordsIn(missing).writeState(kFailed, "", 0);
  EXPECT_FALSE(pathExists(missing));
}

TEST(Report, StatusFileIsReplacedWhole) {
  TempDir tmp;
  recordsIn(tmp.path()).writeState(kUpdating, "2.0 <beta> & more", 42);
  const std::uint64_t first = testing::fileIdentity(joinPath(tmp.path(), "update.json"));
  recordsIn(tmp.path()).writeState(kChecking, "", 0);
  EXPECT_NE(testing::fileIdentity(joinPath(tmp.path(), "update.json")), first)
      << "a new file every time, never the old one truncated and rewritten";
  EXPECT_EQ(*readFile(joinPath(tmp.path(), "update.json")),
            R"({"status":"checking","version":"","percent":0})");
  recordsIn(tmp.path()).writeState(kUpdating, "a&b", 250);
  EXPECT_EQ(*readFile(joinPath(tmp.path(), "update.json")),
            R"({"status":"updating","version":"a\u0026b","percent":250})");
}

TEST(Report, ARecordThatWouldPutBackTheSameBytesIsNotWrittenAgain) {
  TempDir tmp;
  const std::string file = joinPath(tmp.path(), "update.json");
  recordsIn(tmp.path()).writeState(kUpdating, "2.0", 41);
  const std::uint64_t first = testing::fileIdentity(file);
  recordsIn(tmp.path()).writeState(kUpdating, "2.0", 41);
  EXPECT_EQ(testing::fileIdentity(file), first) << "the same record is not written again";
  recordsIn(tmp.path()).writeState(kUpdating, "2.0", 42);
  EXPECT_NE(testing::fileIdentity(file), first);
  EXPECT_EQ(*readFile(file), R"({"status":"updating","version":"2.0","percent":42})");

  // A write that failed is not remembered: the record after it is written
  // even when it equals the last one that reached the disk.
  const std::string blocker = joinPath(tmp.path(), "blocker");
  ASSERT_TRUE(writeFile(blocker, "a file, so no folder can be made under it").ok());
  recordsIn(joinPath(blocker, "data")).writeState(kFailed, "", 0);
  ASSERT_TRUE(removeFile(file).ok());
  recordsIn(tmp.path()).writeState(kUpdating, "2.0", 42);
  EXPECT_EQ(*readFile(file), R"({"status":"updating","version":"2.0","percent":42})");
}

// A reader that holds the status file (a tray tool polling it, say) blocks the
// rename; one that lets others write still sees every new status.
TEST(Report, AHeldStatusFileIsStillWritten) {
  TempDir tmp;
  const std::string path = joinPath(tmp.path(), "update.json");
  recordsIn(tmp.path()).writeState(kChecking, "", 0);
  {
    UniqueFile reader(CreateFileW(utf16(path).value().c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
    ASSERT_TRUE(reader);
    recordsIn(tmp.path()).writeState(kUpdating, "2", 50);
    EXPECT_EQ(*readFile(path), R"({"status":"updating","version":"2","percent":50})");
  }
  recordsIn(tmp.path()).writeState(kUpToDate, "", 0);
  EXPECT_EQ(*readFile(path), R"({"status":"uptodate","version":"","percent":0})");
  EXPECT_EQ(testing::entryCount(tmp.path()), 1) << "no temporary file is left";
}

// A reader that shares nothing refuses both the rename and the write in place:
// that record is lost, and must not be taken for written, or the same record
// coming again after the reader let go would be skipped and the status file
// would keep the record before it.
TEST(Report, ARecordWhoseWriteFailedIsWrittenWhenItComesAgain) {
  TempDir tmp;
  const std::string path = joinPath(tmp.path(), "update.json");
  recordsIn(tmp.path()).writeState(kChecking, "", 0);
  {
    UniqueFile holder(CreateFileW(utf16(path).value().c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder);
    recordsIn(tmp.path()).writeState(kUpdating, "2", 50);
    char held[256];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(holder.get(), held, sizeof held, &got, nullptr));
    EXPECT_EQ(std::string(held, got), R"({"status":"checking","version":"","percent":0})")
        << "the write went through a reader that shares nothing";
  }
  recordsIn(tmp.path()).writeState(kUpdating, "2", 50);
  EXPECT_EQ(*readFile(path), R"({"status":"updating","version":"2","percent":50})");
  EXPECT_EQ(testing::entryCount(tmp.path()), 1) << "no temporary file is left";
}

namespace {

std::atomic<std::uintptr_t> gOwner{0};

// Shows a failure box from this thread while another thread finds it, notes
// its owner and dismisses it (again and again until it is gone); nothing when
// no box came up.
std::optional<HWND> ownerOfTheBox(const std::string& text) {
  std::atomic<bool> done{false};
  std::optional<HWND> owner;
  std::thread watcher([&] {
    while (!done) {
      HWND box = testing::topWindowOf(GetCurrentProcessId(), L"#32770");
      if (box) {
        if (!owner) owner = GetWindow(box, GW_OWNER);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
      }
      Sleep(20);
    }
  });
  messageBox(kCaption, text);
  done = true;
  watcher.join();
  return owner;
}

}  // namespace

// The box belongs to the window the callback names; a window that is gone by
// the time the box opens must not cost the user the box.
TEST(Report, MessageBoxIsOwnedByTheWindowTheCallbackNames) {
  HWND window =
      CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0,
                      460, 232, nullptr, nullptr, nullptr, nullptr);
  HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);

  EXPECT_EQ(ownerOfTheBox("no callback yet"), HWND{nullptr});
  ownMessageBoxesBy([] { return gOwner.load(); });
  struct Case {
    const char* name;
    HWND named, want;
  } cases[] = {
      {"the window", window, window},
      {"no window", nullptr, nullptr},
      {"a window already destroyed", gone, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gOwner = reinterpret_cast<std::uintptr_t>(c.named);
    EXPECT_EQ(ownerOfTheBox(c.name), c.want);
  }
  ownMessageBoxesBy(nullptr);
  DestroyWindow(window);
}

}  // namespace lumo
