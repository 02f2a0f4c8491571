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
#include "support/pe_image.h"
#include "support/tempdir.h"
#include "support/test_server.h"
#include "update/sha256.h"
#include "update/signature.h"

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

// How a step ended, in a short form of the test's own: "" when it has nothing
// to say, otherwise what happened, the path it names and the error after a colon.
std::string said(const SettleEnd& end) {
  const char* what = end.event == SettleEvent::installed           ? "installed"
                     : end.event == SettleEvent::notTheRunningFile ? "not the running file"
                     : end.event == SettleEvent::keysKept          ? "keys kept"
                                                                   : "";
  std::string out = what;
  if (!end.path.empty()) out += " " + end.path;
  if (end.error) out += ": " + end.error->message();
  return out;
}
std::string said(const SelfUpdateEnd& end) {
  const char* what = end.event == SelfUpdateEvent::signatureRefused  ? "signature refused"
                     : end.event == SelfUpdateEvent::documentRefused ? "document refused"
                     : end.event == SelfUpdateEvent::failed          ? "failed"
                     : end.event == SelfUpdateEvent::updated         ? "updated"
                                                                     : "";
  std::string out = what;
  if (end.error) out += ": " + end.error->message();
  return out;
}

SettleEnd settleIn(const std::string& data, RunningImage running) {
  return settle(DataFolder(data), std::move(running));
}
SelfUpdateEnd selfUpdateIn(const std::string& relay, const std::string& data) {
  return selfUpdate(relay, DataFolder(data));
}

// The file held as the running program's, checked against the name the
// system itself gives the file: what a process started from path would see.
RunningImage held(const std::string& path) {
  auto file = DiskFile::open(path, DiskFile::Mode::read);
  if (!file.ok()) return RunningImage::open(path, "");
  auto name = file->systemName();
  return RunningImage::open(path, name.ok() ? *name : "");
}

// A handle that asks to write the file, as a swap in place would.
bool writable(const std::string& path) {
  UniqueFile f(CreateFileW(utf16(path).value().c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  return f.valid();
}

TEST(RunningImage, ThisProcessHoldsItsOwnFile) {
  RunningImage self = RunningImage::ofThisProcess();
  ASSERT_TRUE(self.opened());
  EXPECT_TRUE(self.identity().ok()) << self.identity().error().message();
  EXPECT_EQ(self.path(), exePath().value());
  auto bytes = self.readAll();
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, slurp(self.path()));
}

TEST(RunningImage, HeldItCannotBeWrittenButCanBeRenamed) {
  TempDir t;
  const std::string exe = joinPath(t.path(), "setup.exe"), moved = joinPath(t.path(), "moved.exe");
  put(exe, "build-A");
  {
    RunningImage image = held(exe);
    ASSERT_TRUE(image.opened());
    EXPECT_FALSE(writable(exe));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // What a self-update does to the installed launcher it runs from.
    EXPECT_TRUE(replaceFile(exe, moved).ok());
    EXPECT_FALSE(writable(moved));
  }
  EXPECT_TRUE(writable(moved)) << "closed with the image";
}

// The setup file swapped once the run has it open: what is installed is
// the file the run holds, and the handle is closed when settle returns.
TEST(Settle, InstallsTheHeldFileNotWhatIsAtItsPathNow) {
  TempDir t;
  const std::string exe = joinPath(t.path(), "Загрузки\\setup.exe");
  const std::string aside = joinPath(t.path(), "Загрузки\\setup.orig");
  const std::string data = joinPath(t.path(), "data");
  const std::string installed = joinPath(data, kInstalledName);
  put(exe, "build-A");
  ASSERT_TRUE(makeDirs(data).ok());
  RunningImage image = held(exe);
  ASSERT_TRUE(replaceFile(exe, aside).ok());
  put(exe, "someone else's program");
  EXPECT_EQ(said(settleIn(data, std::move(image))), "installed " + installed);
  EXPECT_EQ(slurp(installed), "build-A");
  EXPECT_TRUE(writable(aside));
}

// A file swapped before the run opened it: the name the system gives the
// mapped image then names another file (the one renamed away).
TEST(Settle, AFileThatIsNotTheRunningImageIsNotInstalled) {
  TempDir t;
  const std::string exe = joinPath(t.path(), "setup.exe");
  const std::string data = joinPath(t.path(), "data");
  const std::string installed = joinPath(data, kInstalledName);
  put(exe, "someone else's program");
  ASSERT_TRUE(makeDirs(data).ok());
  const std::string openName = DiskFile::open(exe, DiskFile::Mode::read)->systemName().value();
  const std::string mapped = openName.substr(0, openName.size() - 4) + ".orig";
  EXPECT_EQ(said(settleIn(data, RunningImage::open(exe, mapped))),
            "not the running file " + exe + ": открыт " + openName + ", а запущен " + mapped);
  EXPECT_FALSE(pathExists(installed));
  EXPECT_FALSE(pathExists(installed + ".part"));

  // The same file in the form Wine gives a mapped image, its drive letter
  // looked up: installed.
  EXPECT_EQ(said(settleIn(data, RunningImage::open(exe, "\\??\\" + exe))),
            "installed " + installed);
  EXPECT_EQ(slurp(installed), "someone else's program");
}

TEST(Settle, CopiesWhenMissingOrDifferentAndSaysSoOnlyThen) {
  TempDir t;
  const std::string exe = joinPath(t.path(), "Downloads\\setup.exe");
  const std::string data = joinPath(t.path(), "data");
  const std::string installed = joinPath(data, "morviklumo.exe");
  put(exe, "build-A");
  ASSERT_TRUE(makeDirs(data).ok());

  EXPECT_EQ(said(settleIn(data, held(exe))), "installed " + installed);
  EXPECT_EQ(slurp(installed), "build-A");
  EXPECT_FALSE(pathExists(installed + ".part"));

  // The same content again: nothing written, nothing to say.
  EXPECT_EQ(said(settleIn(data, held(exe))), "");
  // Started from the installed launcher itself.
  EXPECT_EQ(said(settleIn(data, held(installed))), "");

  // Same length, other bytes, and a stale partial file from an earlier failure.
  put(installed, "build-B");
  put(installed + ".part", "leftover partial that is longer");
  EXPECT_EQ(said(settleIn(data, held(exe))), "installed " + installed);
  EXPECT_EQ(slurp(installed), "build-A");
  EXPECT_FALSE(pathExists(installed + ".part"));

  // A file that cannot be opened: nothing happens.
  EXPECT_EQ(said(settleIn(data, held(joinPath(t.path(), "missing.exe")))), "");
  EXPECT_EQ(slurp(installed), "build-A");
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
    UniqueFile busy(CreateFileW(utf16(installed).value().c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                nullptr));
    ASSERT_TRUE(busy.valid());
    EXPECT_EQ(said(settleIn(data, held(exe))), "");
  }
  EXPECT_EQ(slurp(installed), "running launcher");
  EXPECT_EQ(slurp(installed + ".part"), "new build");
}

// Builds as far as their resources go: keys decide, not which keys.
TEST(Settle, ACopyWithoutKeysNeverReplacesAnInstalledLauncherWithKeys) {
  publicKey a{}, b{};
  a.fill(0x11);
  b.fill(0x22);
  const auto build = [](std::optional<publicKey> key, const std::string& marker) {
    std::vector<lumo::testing::resourceItem> items = {{16, 1, "version information " + marker}};
    if (key) items.push_back({10, LUMO_RELEASE_KEYS_RESOURCE, keyBlob({*key})});
    return lumo::testing::makeProgram(items);
  };
  const std::string withA = build(a, "1"), withB = build(b, "2"), withoutKeys = build({}, "3"),
                    otherWithoutKeys = build({}, "4");
  // The resource is there, its keys unreadable: such a build accepts nothing.
  const std::string damagedKeys = lumo::testing::makeProgram(
      {{16, 1, "version information 5"}, {10, LUMO_RELEASE_KEYS_RESOURCE, std::string(65, 'k')}});
  const struct {
    const char* name;
    const std::string& installed;
    const std::string& running;
    bool replaced;
  } cases[] = {
      {"keys over keys", withA, withB, true},
      {"keys over none", withoutKeys, withA, true},
      {"none over none", withoutKeys, otherWithoutKeys, true},
      {"none over a damaged copy", std::string("MZ broken"), withoutKeys, true},
      {"none over keys", withA, withoutKeys, false},
      {"none over unreadable keys", damagedKeys, withoutKeys, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    TempDir t;
    const std::string exe = joinPath(t.path(), "setup.exe");
    const std::string installed = joinPath(t.path(), kInstalledName);
    put(exe, k.running);
    put(installed, k.installed);
    const SettleEnd end = settleIn(t.path(), held(exe));
    EXPECT_TRUE(slurp(installed) == (k.replaced ? k.running : k.installed));
    EXPECT_FALSE(pathExists(installed + ".part"));
    EXPECT_EQ(said(end), k.replaced ? "installed " + installed : "keys kept " + exe);
  }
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
  EXPECT_EQ(said(selfUpdateIn(server.base(), t.path())), "updated");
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
    EXPECT_EQ(said(selfUpdateIn(server.base(), t.path())), "") << body;
    EXPECT_EQ(slurp(joinPath(t.path(), kInstalledName)), "installed launcher") << body;
    EXPECT_FALSE(pathExists(DataFolder(t.path()).newLauncher())) << body;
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
  const std::string newCopy = joinPath(t.path(), "morviklumo.new.exe");
  put(installed, "installed launcher");
  put(newCopy, "");
  UniqueFile held(CreateFileW(utf16(newCopy).value().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
  ASSERT_TRUE(held);
  const std::string end = said(selfUpdateIn(server.base(), t.path()));
  held.reset();
  EXPECT_EQ(slurp(installed), "installed launcher");
  EXPECT_FALSE(pathExists(joinPath(t.path(), "morviklumo.old.exe")));
  EXPECT_EQ(slurp(newCopy), pub.build) << "the verified build stays for the next attempt";
  EXPECT_EQ(end.rfind("failed: не переименовать ", 0), 0u) << end;
  EXPECT_NE(end.find(newCopy), std::string::npos)
      << "the error is the failed swap's, not the roll-back's";
}

// The published size bounds the download: a longer body ends it at once.
TEST(SelfUpdate, ABuildLongerThanItsPublishedSizeIsRefused) {
  Published pub;
  put(joinPath(pub.root.path(), "get\\version"),
      format(R"({"builds":{"%s":{"sha256":"%s","size":%d}}})", kSetupName, sha256Hex(pub.build),
             static_cast<long long>(pub.build.size() - 1)));
  FaultServer server(pub.root.path());
  TempDir t;
  const std::string installed = joinPath(t.path(), kInstalledName);
  put(installed, "installed launcher");
  const std::string end = said(selfUpdateIn(server.base(), t.path()));
  EXPECT_EQ(slurp(installed), "installed launcher");
  EXPECT_FALSE(pathExists(DataFolder(t.path()).newLauncher()));
  EXPECT_EQ(end, format("failed: ответ длиннее файла: больше %d байт",
                        static_cast<long long>(pub.build.size() - 1)));
}

TEST(SelfUpdate, NothingInstalledSendsNoRequestAndKeepsTheOldCopy) {
  Published pub;
  FaultServer server(pub.root.path());
  TempDir t;
  const std::string oldCopy = DataFolder(t.path()).oldLauncher();
  put(oldCopy, "old");
  EXPECT_EQ(said(selfUpdateIn(server.base(), t.path())), "");
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(slurp(oldCopy), "old");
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
