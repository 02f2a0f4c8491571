#include "selfmanage/selfmanage.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "support/tempdir.h"
#include "support/test_server.h"
#include "update/sha256.h"

namespace lumo {
namespace {

using testing::Fault;
using testing::FaultServer;

const std::string kSetupPath = std::string("/get/") + kSetupName;

std::string slurp(const std::string& p) {
  auto r = readFile(p);
  return r.ok() ? *r : "<missing>";
}

void put(const std::string& p, const std::string& bytes) {
  ASSERT_TRUE(makeDirs(parentDir(p)).ok());
  ASSERT_TRUE(writeFile(p, bytes).ok());
}

std::string logOf(const std::string& dataDir) {
  auto r = readFile(joinPath(dataDir, "launcher.log"));
  return r.ok() ? *r : "";
}

TEST(SameFile, ContentDecidesAndFailuresAnswerNoWithTheError) {
  TempDir t;
  const std::string a = joinPath(t.path(), "a"), b = joinPath(t.path(), "b"),
                    c = joinPath(t.path(), "c"), d = joinPath(t.path(), "d");
  put(a, "launcher-1");
  put(b, "launcher-1");
  put(c, "launcher-2");  // same length, other bytes
  put(d, "launcher-10");
  struct {
    std::string x, y;
    bool same, error;
  } cases[] = {
      {a, a, true, false},
      {a, b, true, false},
      {a, c, false, false},
      {a, d, false, false},
      {a, joinPath(t.path(), "missing"), false, true},
      {joinPath(t.path(), "missing"), a, false, true},
  };
  for (const auto& k : cases) {
    auto r = sameFile(k.x, k.y);
    EXPECT_EQ(!r.ok(), k.error) << k.x << " " << k.y;
    if (r.ok()) {
      EXPECT_EQ(*r, k.same) << k.x << " " << k.y;
    }
  }
}

TEST(Settle, CopiesWhenMissingOrDifferentAndLogsOnlyThen) {
  TempDir t;
  const std::string exe = joinPath(t.path(), "Downloads\\setup.exe");
  const std::string data = joinPath(t.path(), "data");
  const std::string installed = joinPath(data, "morviklumo.exe");
  put(exe, "build-A");
  ASSERT_TRUE(makeDirs(data).ok());

  settleFrom(exe, data);
  EXPECT_EQ(slurp(installed), "build-A");
  EXPECT_FALSE(pathExists(installed + ".part"));
  EXPECT_NE(logOf(data).find("загрузчик установлен: " + installed + "\r\n"), std::string::npos);

  // The same content again: nothing written, nothing logged.
  const std::string before = logOf(data);
  settleFrom(exe, data);
  settleFrom(installed, data);  // started from the installed launcher itself
  EXPECT_EQ(logOf(data), before);

  // Same length, other bytes, and a stale partial file from an earlier failure.
  put(installed, "build-B");
  put(installed + ".part", "leftover partial that is longer");
  settleFrom(exe, data);
  EXPECT_EQ(slurp(installed), "build-A");
  EXPECT_FALSE(pathExists(installed + ".part"));
}

TEST(Settle, AFailedRenameLeavesTheInstalledLauncherInPlace) {
  TempDir t;
  const std::string exe = joinPath(t.path(), "setup.exe");
  const std::string data = joinPath(t.path(), "data");
  const std::string installed = joinPath(data, kInstalledName);
  put(exe, "new build");
  put(installed, "running launcher");
  {
    // Held open by a reader that allows deletion (a scanner, say): the file can
    // then be removed but not replaced, so removing it before the rename would
    // lose it.
    UniqueFile busy(CreateFileW(wide(installed).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    ASSERT_TRUE(busy.valid());
    settleFrom(exe, data);
  }
  EXPECT_EQ(slurp(installed), "running launcher");
  EXPECT_EQ(slurp(installed + ".part"), "new build");
  EXPECT_EQ(logOf(data), "");
}

// A published tree: get/version naming the build's digest, and the build.
struct Published {
  TempDir root;
  std::string build = "published launcher build";
  Published() { publish(sha256Hex(build)); }
  void publish(const std::string& digest) {
    put(joinPath(joinPath(root.path(), "get"), kSetupName), build);
    put(joinPath(root.path(), "get\\version"),
        format(R"({"builds":{"%s":{"sha256":"%s"}}})", kSetupName, digest));
  }
};

TEST(SelfUpdate, VersionReplyIsReadWhateverItsStatus) {
  Published pub;
  FaultServer server(pub.root.path());
  TempDir t;
  const std::string installed = joinPath(t.path(), kInstalledName);
  put(installed, "installed launcher");
  Fault f;
  f.status = 503;
  f.reason = "Service Unavailable";
  f.body = format(R"({"Builds":{"%s":{"SHA256":"%s"}}} trailing text)", kSetupName,
                  sha256Hex(pub.build));
  server.set("/get/version", f);
  selfUpdate(server.base(), t.path());
  EXPECT_EQ(slurp(installed), pub.build);
  EXPECT_EQ(slurp(joinPath(t.path(), "morviklumo.old.exe")), "installed launcher");
  EXPECT_FALSE(pathExists(joinPath(t.path(), "morviklumo.new.exe")));
}

TEST(SelfUpdate, UnreadableVersionDocumentsChangeNothing) {
  Published pub;
  FaultServer server(pub.root.path());
  const std::string bodies[] = {
      "<html><body>404 Not Found</body></html>",
      R"({"builds":[]})",
      format(R"({"builds":{"%s":{"sha256":7}}})", kSetupName),
      R"({"builds":{"MorvikLumo-Setup.exe":{"sha256":"00"}}})",  // names match exactly
      format(R"({"builds":{"%s":null}})", kSetupName),
      format(R"({"builds":{"%s":{"sha256":""}}})", kSetupName),
  };
  for (const auto& body : bodies) {
    TempDir t;
    put(joinPath(t.path(), kInstalledName), "installed launcher");
    Fault f;
    f.status = 404;
    f.reason = "Not Found";
    f.body = body;
    server.set("/get/version", f);
    selfUpdate(server.base(), t.path());
    EXPECT_EQ(slurp(joinPath(t.path(), kInstalledName)), "installed launcher") << body;
    EXPECT_EQ(logOf(t.path()), "") << body;
    EXPECT_FALSE(pathExists(joinPath(t.path(), kNewCopyName))) << body;
  }
  for (const auto& r : server.requests()) EXPECT_NE(r, kSetupPath);
}

// The new copy is held open without delete sharing: it can be written and
// verified, but not renamed. The installed launcher has been moved aside by
// then, so it must be put back under its own name.
TEST(SelfUpdate, ASwapThatCannotFinishRollsTheInstalledLauncherBack) {
  Published pub;
  FaultServer server(pub.root.path());
  TempDir t;
  const std::string installed = joinPath(t.path(), kInstalledName);
  const std::string newCopy = joinPath(t.path(), kNewCopyName);
  put(installed, "installed launcher");
  put(newCopy, "");
  UniqueFile held(CreateFileW(wide(newCopy).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
  ASSERT_TRUE(held);
  selfUpdate(server.base(), t.path());
  held.reset();
  EXPECT_EQ(slurp(installed), "installed launcher");
  EXPECT_FALSE(pathExists(joinPath(t.path(), kOldCopyName)));
  EXPECT_EQ(slurp(newCopy), pub.build) << "the verified build stays for the next attempt";
  const std::string log = logOf(t.path());
  EXPECT_NE(log.find(" себя обновить не вышло: не переименовать "), std::string::npos) << log;
  EXPECT_NE(log.find(newCopy), std::string::npos)
      << "the error is the failed swap's, not the roll-back's";
}

TEST(SelfUpdate, NothingInstalledSendsNoRequestAndKeepsTheOldCopy) {
  Published pub;
  FaultServer server(pub.root.path());
  TempDir t;
  put(joinPath(t.path(), kOldCopyName), "old");
  selfUpdate(server.base(), t.path());
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(slurp(joinPath(t.path(), kOldCopyName)), "old");
}

// Judged on the test's own clock: a fetch that ignored its bound would wait for
// the stalled server forever, so the test stops the server itself after a
// generous wait instead of hanging until ctest gives up.
TEST(FetchTo, AStalledServerIsCutOffByTheBound) {
  Published pub;
  auto server = std::make_unique<FaultServer>(pub.root.path());
  Fault f;
  f.stall = true;
  server->set(kSetupPath, f);
  TempDir t;
  const std::string url = server->base() + kSetupPath;
  auto fetch = std::async(std::launch::async, [&] {
    return fetchTo(url, joinPath(t.path(), "x"), sha256Hex(pub.build),
                   std::chrono::milliseconds(1500));
  });
  const bool ended = fetch.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) server.reset();  // closes the stalled connection, so the fetch returns
  EXPECT_TRUE(ended) << "the 1.5 s bound did not end the fetch within 30 s";
  Status err = fetch.get();
  EXPECT_TRUE(err.failed());
}

TEST(FetchTo, WritesAndChecksInOnePass) {
  Published pub;
  FaultServer server(pub.root.path());
  TempDir t;
  const std::string dest = joinPath(t.path(), "x");
  const std::string url = server.base() + kSetupPath;
  EXPECT_TRUE(fetchTo(url, dest, sha256Hex(pub.build), std::chrono::seconds(30)).ok());
  EXPECT_EQ(slurp(dest), pub.build);

  Status bad = fetchTo(url, dest, "AB" + sha256Hex(pub.build).substr(2), std::chrono::seconds(30));
  ASSERT_TRUE(bad.failed());
  EXPECT_EQ(bad.error().message(), "отпечаток не совпал");
  EXPECT_EQ(slurp(dest), pub.build);  // left for the caller to remove

  Status missing = fetchTo(server.base() + "/get/nothing", dest, "", std::chrono::seconds(30));
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing.error().message(), "сервер ответил 404 Not Found");
}

}  // namespace
}  // namespace lumo
