#include "update/digest.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "release/path_rule.h"
#include "support/release.h"
#include "support/tempdir.h"
#include "support/test_server.h"
#include "update/sha256.h"

namespace lumo {

using testing::FaultServer;

namespace {

const char* const kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// A release served from one folder and installed into another.
struct World {
  TempDir serverDir, appDir;
  FaultServer server{serverDir.path()};
  std::vector<std::int64_t> calls;
  ProgressCallback record() {
    return [this](std::int64_t n) { calls.push_back(n); };
  }
  std::int64_t received() const {
    std::int64_t sum = 0;
    for (auto n : calls) sum += n;
    return sum;
  }
  std::string at(const std::string& path) const { return localTargetPath(appDir.path(), path); }
};

}  // namespace

TEST(Digest, HashOfStreamsTheWholeFile) {
  TempDir tmp;
  std::string p = joinPath(tmp.path(), "f");
  ASSERT_TRUE(writeFile(p, "").ok());
  EXPECT_EQ(*hashOf(p), kEmptyDigest);
  std::string big(300000, 'q');
  ASSERT_TRUE(writeFile(p, big).ok());
  EXPECT_EQ(*hashOf(p), sha256Hex(big));
  EXPECT_FALSE(hashOf(joinPath(tmp.path(), "missing")).ok());
}

TEST(Digest, MatchesOnlyTheListedSizeAndExactDigest) {
  TempDir tmp;
  std::string p = joinPath(tmp.path(), "a.dll");
  ASSERT_TRUE(writeFile(p, "abc").ok());
  const std::string d = sha256Hex("abc");
  struct Case {
    std::string path;
    std::int64_t size;
    std::string sha;
    bool want;
  };
  const Case cases[] = {
      {p, 3, d, true},
      {p, 3, sha256Hex("abd"), false},  // same length, other bytes
      {p, 4, d, false},                 // wrong length
      {p, 3, upper(d), false},          // digests compare case-sensitively
      {joinPath(tmp.path(), "missing"), 0, kEmptyDigest, false},
      {tmp.path(), 0, kEmptyDigest, false},  // a folder in the file's place
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches(c.path, file{"a.dll", c.size, c.sha}), c.want) << c.size << " " << c.sha;
}

TEST(Digest, DownloadCreatesFoldersAndReportsEveryByte) {
  World w;
  std::string bytes(700001, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"deep/er/x.bin", bytes}, {"empty", ""}});
  // A partial file left by an earlier run is started over, not continued.
  ASSERT_TRUE(makeDirs(parentDir(w.at("deep/er/x.bin"))).ok());
  ASSERT_TRUE(writeFile(w.at("deep/er/x.bin") + ".part", std::string(900000, 'j')).ok());

  ASSERT_TRUE(download(w.server.base() + "/", w.appDir.path(), m.files[0], w.record()).ok());
  EXPECT_TRUE(*readFile(w.at("deep/er/x.bin")) == bytes);
  EXPECT_FALSE(pathExists(w.at("deep/er/x.bin") + ".part"));
  EXPECT_EQ(w.received(), static_cast<std::int64_t>(bytes.size()));
  for (auto n : w.calls) EXPECT_TRUE(n >= 1 && n <= 262144) << n;

  w.calls.clear();
  ASSERT_TRUE(download(w.server.base(), w.appDir.path(), m.files[1], w.record()).ok());
  EXPECT_TRUE(w.calls.empty()) << "no bytes, no callback";
  EXPECT_EQ(*readFile(w.at("empty")), "");
}

TEST(Digest, DownloadReplacesAReadOnlyTargetAndTheSizeIsNotConsulted) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"a.dll", "new bytes"}});
  ASSERT_TRUE(writeFile(w.at("a.dll"), "old").ok());
  SetFileAttributesW(utf16(w.at("a.dll")).value().c_str(), FILE_ATTRIBUTE_READONLY);
  file f = m.files[0];
  f.size = 2;
  ASSERT_TRUE(download(w.server.base(), w.appDir.path(), f, w.record()).ok());
  EXPECT_EQ(*readFile(w.at("a.dll")), "new bytes");
}

TEST(Digest, FailedDownloadsLeaveTheInstalledFileAsItWas) {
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
    std::int64_t reported;  // bytes the callback has seen when the error comes back
  };
  constexpr ErrorKind kDigest = ErrorKind::digestMismatch;
  std::vector<Case> cases = {
      {"wrong bytes", testing::bodyFault(std::string(50000, 'b')), m.files[0].sha256,
       "отпечаток не совпал", kDigest, 50000},
      {"more bytes than listed", testing::bodyFault(std::string(50000, 'a'), "tail"),
       m.files[0].sha256, "отпечаток не совпал", kDigest, 50004},
      {"upper-case digest", testing::bodyFault(std::string(50000, 'a')), upper(m.files[0].sha256),
       "отпечаток не совпал", kDigest, 50000},
      {"404 with a body", testing::statusFault(404, "Not Found", "<html>nope</html>"),
       m.files[0].sha256, "сервер ответил 404 Not Found", ErrorKind::replyStatus, 0},
      // The bytes that arrived before the connection broke stay reported.
      {"cut mid-body", testing::cutFault(20000), m.files[0].sha256, nullptr, ErrorKind::other,
       20000},
  };
  for (Case& c : cases) {
    ASSERT_TRUE(writeFile(w.at("sub/a.dll"), "installed").ok());
    w.server.set(url, c.fault);
    w.calls.clear();
    file f = m.files[0];
    f.sha256 = c.sha;
    Status err = download(w.server.base(), w.appDir.path(), f, w.record());
    ASSERT_TRUE(err.failed()) << c.name;
    if (c.error) {
      EXPECT_EQ(err.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(err.error().kind(), c.kind) << c.name;
    EXPECT_EQ(w.received(), c.reported) << c.name;
    EXPECT_EQ(*readFile(w.at("sub/a.dll")), "installed") << c.name;
    EXPECT_FALSE(pathExists(w.at("sub/a.dll") + ".part")) << c.name;
    // Bytes that arrived before a cut stay counted in the progress.
    if (c.fault.cutAfter >= 0) {
      EXPECT_EQ(w.received(), c.fault.cutAfter) << c.name;
    }
  }
}

TEST(Digest, ABodyOfManyPiecesIsWrittenInOrderWhileTheNextArrives) {
  World w;
  std::string big(3'000'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"big.bin", big}});
  ASSERT_TRUE(download(w.server.base(), w.appDir.path(), m.files[0], w.record()).ok());
  EXPECT_TRUE(*readFile(w.at("big.bin")) == big);
  EXPECT_EQ(w.received(), static_cast<std::int64_t>(big.size()));

  // The same pieces with one byte changed near the end, and a cut after
  // several pieces: the installed file stays, the partial file goes.
  std::string changed = big;
  changed[big.size() - 10] ^= 1;
  const struct {
    const char* name;
    testing::Fault fault;
    std::int64_t received;
  } cases[] = {
      {"one byte differs", testing::bodyFault(changed), static_cast<std::int64_t>(big.size())},
      {"cut after several pieces", testing::cutFault(1'000'000), 1'000'000}};
  for (const auto& c : cases) {
    w.server.set("/get/files/big.bin", c.fault);
    w.calls.clear();
    Status err = download(w.server.base(), w.appDir.path(), m.files[0], w.record());
    ASSERT_TRUE(err.failed()) << c.name;
    EXPECT_TRUE(*readFile(w.at("big.bin")) == big) << c.name;
    EXPECT_FALSE(pathExists(w.at("big.bin") + ".part")) << c.name;
    EXPECT_EQ(w.received(), c.received) << c.name;
  }
}

TEST(Digest, ARenameThatFailsKeepsTheOldTarget) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "1", "", {{"run.exe", "new program"}});
  ASSERT_TRUE(writeFile(w.at("run.exe"), "running program").ok());
  // Held open the way a running program holds its image: no sharing for delete.
  UniqueFile held(CreateFileW(utf16(w.at("run.exe")).value().c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  Status err = download(w.server.base(), w.appDir.path(), m.files[0], w.record());
  ASSERT_TRUE(err.failed());
  held.reset();
  EXPECT_EQ(*readFile(w.at("run.exe")), "running program");
  EXPECT_EQ(*readFile(w.at("run.exe") + ".part"), "new program");
}

TEST(Digest, FoldersCreatedForAFailedRequestStay) {
  World w;
  Status err = download(w.server.base(), w.appDir.path(), file{"new/folder/x.dll", 1, kEmptyDigest},
                        w.record());
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "сервер ответил 404 Not Found");
  EXPECT_TRUE(statPath(joinPath(w.appDir.path(), "new\\folder"))->isDir);
}

}  // namespace lumo
