#include "update/file_download.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/stop.h"
#include "base/syserror.h"
#include "base/text.h"
#include "records/data_folder.h"
#include "release/path_rule.h"
#include "support/release.h"
#include "support/tempdir.h"
#include "support/test_server.h"
#include "update/kept_paths.h"
#include "update/resume_state.h"
#include "update/sha256.h"

namespace lumo {

using testing::FaultServer;

namespace {

const char* const kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string patterned(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// A release served from one folder and installed into another, with the
// data folder's record of partial files.
struct World {
  TempDir serverDir, appDir, dataDir;
  FaultServer server{serverDir.path()};
  std::shared_ptr<ResumeJournal> journal = ResumeJournal::open(record());
  // What the download reported: the bytes its partial file held, each time.
  std::vector<std::int64_t> reached;

  Status download(const file& f, bool withJournal = false) {
    reached.clear();
    return downloadFile({server.base() + "/", appDir.path(), f, withJournal ? journal : nullptr},
                        {.reached = [this](std::int64_t n) { reached.push_back(n); }});
  }
  // The next run: the record read back from the data folder.
  void nextRun() {
    journal.reset();
    journal = ResumeJournal::open(record());
  }
  std::string at(const std::string& path) const { return localTargetPath(appDir.path(), path); }
  std::string record() const { return DataFolder(dataDir.path()).resumeRecord(); }
  std::int64_t last() const { return reached.empty() ? 0 : reached.back(); }
};

}  // namespace

TEST(FileDownload, CreatesFoldersAndReportsEveryByte) {
  World w;
  const std::string bytes = patterned(700001);
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"deep/er/x.bin", bytes}, {"empty", ""}});
  // A partial file left by an earlier run without a validator is started over.
  ASSERT_TRUE(makeDirs(parentDir(w.at("deep/er/x.bin"))).ok());
  ASSERT_TRUE(writeFile(w.at("deep/er/x.bin") + ".part", std::string(900000, 'j')).ok());

  ASSERT_TRUE(w.download(m.files[0], true).ok());
  EXPECT_TRUE(*readFile(w.at("deep/er/x.bin")) == bytes);
  EXPECT_FALSE(pathExists(w.at("deep/er/x.bin") + ".part"));
  EXPECT_EQ(w.last(), static_cast<std::int64_t>(bytes.size()));
  for (std::size_t i = 1; i < w.reached.size(); ++i) {
    EXPECT_GT(w.reached[i], w.reached[i - 1]);
    EXPECT_LE(w.reached[i] - w.reached[i - 1], 262144);
  }

  ASSERT_TRUE(w.download(m.files[1]).ok());
  EXPECT_TRUE(w.reached.empty()) << "no bytes, nothing reported";
  EXPECT_EQ(*readFile(w.at("empty")), "");
}

// A body is never longer than the listed size: the download ends at the first
// byte past it and its partial file goes. A shorter one is the digest's to
// judge.
TEST(FileDownload, ABodyLongerThanItsFileEndsItAtOnce) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"a.dll", "new bytes"}});
  ASSERT_TRUE(writeFile(w.at("a.dll"), "old").ok());
  SetFileAttributesW(utf16(w.at("a.dll")).value().c_str(), FILE_ATTRIBUTE_READONLY);
  file f = m.files[0];
  f.size = 8;
  Status err = w.download(f, true);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "ответ длиннее файла: больше 8 байт");
  EXPECT_EQ(*readFile(w.at("a.dll")), "old");
  EXPECT_FALSE(pathExists(w.at("a.dll") + ".part"));
  EXPECT_LE(w.last(), 8);

  // An endless body is cut at the bound, not at the time-out.
  w.server.set("/get/files/a.dll", testing::bodyFault(std::string(4 << 20, 'x')));
  f.size = 1000;
  err = w.download(f);
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "ответ длиннее файла: больше 1000 байт");
  w.server.clear();

  f.size = 100;  // listed too long: the bytes decide
  ASSERT_TRUE(w.download(f).ok());
  EXPECT_EQ(*readFile(w.at("a.dll")), "new bytes") << "a read-only target is replaced";
}

TEST(FileDownload, FailuresLeaveTheInstalledFileAsItWas) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"sub/a.dll", std::string(50000, 'a')}});
  const std::string url = "/get/files/sub/a.dll";
  ASSERT_TRUE(makeDirs(parentDir(w.at("sub/a.dll"))).ok());
  struct Case {
    const char* name;
    testing::Fault fault;
    std::string sha;
    const char* error;  // exact text, or null for any
    ErrorKind kind;
    std::int64_t reported;  // bytes held when the error comes back; -1: at most the size
  };
  constexpr ErrorKind kDigest = ErrorKind::digestMismatch;
  std::vector<Case> cases = {
      {"wrong bytes", testing::bodyFault(std::string(50000, 'b')), m.files[0].sha256,
       "отпечаток не совпал", kDigest, 50000},
      {"more bytes than listed", testing::bodyFault(std::string(50000, 'a'), "tail"),
       m.files[0].sha256, "ответ длиннее файла: больше 50000 байт", ErrorKind::other, -1},
      {"upper-case digest", testing::bodyFault(std::string(50000, 'a')), upper(m.files[0].sha256),
       "отпечаток не совпал", kDigest, 50000},
      {"404 with a body", testing::statusFault(404, "Not Found", "<html>nope</html>"),
       m.files[0].sha256, "сервер ответил 404 Not Found", ErrorKind::replyStatus, 0},
      // A server that sends no validator: nothing to continue, so nothing kept.
      {"cut mid-body", testing::cutFault(20000), m.files[0].sha256, nullptr, ErrorKind::other,
       20000},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(writeFile(w.at("sub/a.dll"), "installed").ok());
    w.server.set(url, c.fault);
    file f = m.files[0];
    f.sha256 = c.sha;
    Status err = w.download(f, true);
    ASSERT_TRUE(err.failed()) << c.name;
    if (c.error) {
      EXPECT_EQ(err.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(err.error().kind(), c.kind) << c.name;
    if (c.reported < 0) {
      EXPECT_LE(w.last(), 50000) << c.name;
    } else {
      EXPECT_EQ(w.last(), c.reported) << c.name;
    }
    EXPECT_EQ(*readFile(w.at("sub/a.dll")), "installed") << c.name;
    EXPECT_FALSE(pathExists(w.at("sub/a.dll") + ".part")) << c.name;
    EXPECT_FALSE(w.journal->validatorOf(keptKey(f.path))) << c.name;
  }
}

TEST(FileDownload, ARenameThatFailsKeepsTheOldTarget) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"run.exe", "new program"}});
  ASSERT_TRUE(writeFile(w.at("run.exe"), "running program").ok());
  // Held open the way a running program holds its image: no sharing for delete.
  UniqueFile held(CreateFileW(utf16(w.at("run.exe")).value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  Status err = w.download(m.files[0]);
  ASSERT_TRUE(err.failed());
  held.reset();
  EXPECT_EQ(*readFile(w.at("run.exe")), "running program");
  EXPECT_EQ(*readFile(w.at("run.exe") + ".part"), "new program");
}

TEST(FileDownload, FoldersCreatedForAFailedRequestStay) {
  World w;
  Status err = w.download(file{"new/folder/x.dll", 1, kEmptyDigest});
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "сервер ответил 404 Not Found");
  EXPECT_TRUE(statPath(joinPath(w.appDir.path(), "new\\folder"))->isDir);
}

// While a download writes its partial file, nobody else can write into it,
// delete it or rename it: a second launcher on the same data folder could
// otherwise have its bytes installed under a digest taken from others.
TEST(FileDownload, ThePartialFileIsNotSharedForWritingOrDeletion) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"big.bin", patterned(3 << 20)}});
  testing::Fault hold;
  hold.holdAfter = 1 << 20;
  w.server.set("/get/files/big.bin", hold);
  Status result;
  std::thread t([&] { result = w.download(m.files[0]); });
  const std::wstring part = utf16(w.at("big.bin") + ".part").value();
  // WinHTTP hands out the last piece before the hold only with more behind it.
  std::int64_t seen = 0;
  for (int i = 0; i < 3000 && seen < (512 << 10); ++i) {
    auto info = statPath(utf8(part));
    if (info.ok()) seen = info->size;
    Sleep(10);
  }
  EXPECT_GE(seen, 512 << 10) << "bytes arrived";
  HANDLE writer = CreateFileW(part.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  const DWORD writeRefused = writer == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_EQ(writeRefused, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(part.c_str()));
  w.server.resume();
  t.join();
  ASSERT_TRUE(result.ok()) << result.error().message();
  EXPECT_TRUE(*readFile(w.at("big.bin")) == patterned(3 << 20));
}

// The first attempt is cut after 1 MB by a server that sends validators; the
// next attempt, as the next run makes it, asks for the rest. What the server
// then answers decides what becomes of the kept bytes; the digest over the
// whole file decides, as always.
TEST(FileDownload, ACutDownloadIsContinuedAsTheServerAllows) {
  const std::string bytes = patterned(3'000'000);
  const std::int64_t kept = 1'000'000;
  struct Case {
    const char* name;
    bool ranges;                               // the server honours ranges
    std::optional<testing::Fault> rangeReply;  // answers the request for the rest instead
    bool changed;                              // the file is published anew meanwhile
    std::vector<std::string> ranges_asked;     // the Range of each request of the second attempt
    std::int64_t firstReached;                 // the first bytes held the second attempt reports
  };
  testing::Fault notSatisfiable = testing::statusFault(416, "Range Not Satisfiable", "");
  notSatisfiable.times = 1;
  // A short body: Wine keeps a connection whose body was left unread open
  // until the session ends, and the test server would wait for it.
  testing::Fault otherRange = testing::statusFault(206, "Partial Content", bytes.substr(5, 1000));
  otherRange.headers = "Content-Range: bytes 5-2999999/3000000\r\n";
  otherRange.times = 1;
  const Case cases[] = {
      {"honours ranges", true, std::nullopt, false, {"bytes=1000000-"}, kept},
      {"ignores ranges", false, std::nullopt, false, {"bytes=1000000-"}, 0},
      {"a validator that no longer matches", true, std::nullopt, true, {"bytes=1000000-"}, 0},
      {"416", true, notSatisfiable, false, {"bytes=1000000-", ""}, 0},
      {"a 206 for another start", true, otherRange, false, {"bytes=1000000-", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.server.serveValidators(c.ranges);
    auto m = testing::publish(w.serverDir.path(), "1", "", {{"big.bin", bytes}});
    testing::Fault cut = testing::cutFault(kept);
    cut.times = 1;
    w.server.set("/get/files/big.bin", cut);
    ASSERT_TRUE(w.download(m.files[0], true).failed());
    ASSERT_EQ(statPath(w.at("big.bin") + ".part")->size, kept) << "kept for the next attempt";
    const auto validator = w.journal->validatorOf("big.bin");
    ASSERT_TRUE(validator);

    w.nextRun();
    std::string now = bytes;
    if (c.changed) {
      now[10] ^= 1;
      m = testing::publish(w.serverDir.path(), "2", "", {{"big.bin", now}});
    }
    if (c.rangeReply) w.server.set("/get/files/big.bin", *c.rangeReply);
    const std::size_t before = w.server.seen().size();
    const Status s = w.download(m.files[0], true);
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_TRUE(*readFile(w.at("big.bin")) == now);
    EXPECT_FALSE(pathExists(w.at("big.bin") + ".part"));
    EXPECT_FALSE(w.journal->validatorOf("big.bin")) << "nothing left to continue";
    const auto seen = w.server.seen();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < seen.size(); ++i) asked.push_back(seen[i].range);
    EXPECT_EQ(asked, c.ranges_asked);
    EXPECT_EQ(seen[before].ifRange, *validator);
    EXPECT_EQ(seen[before].acceptEncoding, "identity");
    ASSERT_FALSE(w.reached.empty());
    EXPECT_EQ(w.reached.front() == kept, c.firstReached == kept) << w.reached.front();
    EXPECT_EQ(w.last(), static_cast<std::int64_t>(bytes.size()));
  }
}

// Kept bytes that were changed on disk meanwhile: the rest is appended, the
// digest differs, and the partial file goes with its validator, so the next
// attempt starts over.
TEST(FileDownload, KeptBytesThatDifferFailTheDigestAndAreDropped) {
  World w;
  w.server.serveValidators(true);
  const std::string bytes = patterned(2'000'000);
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"big.bin", bytes}});
  testing::Fault cut = testing::cutFault(500'000);
  cut.times = 1;
  w.server.set("/get/files/big.bin", cut);
  ASSERT_TRUE(w.download(m.files[0], true).failed());
  ASSERT_TRUE(writeFile(w.at("big.bin") + ".part", std::string(500'000, 'z')).ok());

  w.nextRun();
  const Status s = w.download(m.files[0], true);
  ASSERT_TRUE(s.failed());
  EXPECT_EQ(s.error().message(), "отпечаток не совпал");
  EXPECT_FALSE(pathExists(w.at("big.bin") + ".part"));
  w.nextRun();
  EXPECT_FALSE(w.journal->validatorOf("big.bin"));
  ASSERT_TRUE(w.download(m.files[0], true).ok());
  EXPECT_EQ(w.server.seen().back().range, "") << "started over";
  EXPECT_TRUE(*readFile(w.at("big.bin")) == bytes);
}

// A stop, or another file's failure, ends the download before its next read
// with that reason; the partial file stays for the next run.
TEST(FileDownload, AnInterruptionKeepsThePartialFile) {
  World w;
  w.server.serveValidators(true);
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"big.bin", patterned(3 << 20)}});
  int reads = 0;
  const Status s = downloadFile(
      {w.server.base(), w.appDir.path(), m.files[0], w.journal},
      {.interruption = [&]() -> Status { return ++reads > 2 ? cutShortError() : Status{}; }});
  ASSERT_TRUE(s.failed());
  EXPECT_TRUE(isCutShort(s.error()));
  EXPECT_GT(statPath(w.at("big.bin") + ".part")->size, 0);
  EXPECT_TRUE(w.journal->validatorOf("big.bin"));
}

}  // namespace lumo
