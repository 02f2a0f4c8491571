// The real launcher against a published release on a loopback server that can
// misbehave on purpose.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "e2e/served_release.h"
#include "publish/publish.h"
#include "support/files.h"
#include "support/release.h"
#include "support/test_server.h"
#include "update/sha256.h"

namespace lumo::e2e {
namespace {

using lumo::testing::FaultServer;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using lumo::testing::put;

// Runs the launcher against releases published on a loopback server and judges each run by the
// files on disk, the log, the message boxes and the requests the server saw. A test makes one
// Case, publishes into it and calls run, often several times: the installed files, the local
// manifest copy and the log carry over, so a later run starts from what the earlier one left. Log
// and request list both grow across runs, so a test that needs one run's share notes the size
// beforehand. Faults are set on the server between publishing and running.
struct Case {
  // Order matters: release and data are initialised from c, and app from data, so c must be
  // declared first. It is also destroyed last, after the server that lives under its root.
  LauncherCase c{"sync"};
  ServedRelease release{joinPath(c.root(), "server")};
  std::string data = c.machineDataDir();
  std::string app = joinPath(data, "app");

  // An empty relay means this case's own server. The record variable gives the product fixture a
  // file to write, which is how a test sees that the product was started. A timeout is reported
  // but does not stop the test.
  RunResult run(const std::string& relay = "") {
    RunOptions o;
    o.env[kRelayVariable] = relay.empty() ? release.relay() : relay;
    o.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");
    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    return r;
  }
  std::vector<std::string> log() const { return logMessages(data); }
  // The lines of file synchronisation and of the update run about it.
  std::vector<std::string> syncLines() const {
    // rfind with position 0 can match only at the very start, so this is a prefix test. The stem
    // "обновлен" takes in both the finished and the failed update line.
    std::vector<std::string> out;
    for (const auto& l : log())
      if (l.rfind("версия", 0) == 0 || l.rfind("обновлен", 0) == 0 || l.rfind("убрано", 0) == 0 ||
          l.rfind("лишний", 0) == 0)
        out.push_back(l);
    return out;
  }
  std::string at(const std::string& rel) const { return joinPath(app, rel); }
};

// A release holds these two and the product's prog.exe, hence the counts of three below. The mixed
// case of the first name matters to the pruning test, where the file on disk is in lower case.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"Bin/App.DLL", std::string(300, 'a')},
    {"data/b.txt", std::string(100, 'b')},
};

TEST(SyncE2E, InstallsThenFindsEverythingInPlaceThenRepairs) {
  Case k;
  k.release.publish("1.0", kFiles);
  RunResult r = k.run();
  EXPECT_THAT(r.boxes, IsEmpty());
  // The sizes include the product fixture's own, so only the count is fixed here.
  auto first = k.syncLines();
  ASSERT_EQ(first.size(), 2u);
  // Three is the two entries of kFiles plus prog.exe.
  EXPECT_EQ(first[0].rfind("версия 1.0: обновить файлов 3, ", 0), 0u) << first[0];
  EXPECT_EQ(first[1], "обновление завершено, версия 1.0");
  EXPECT_EQ(readText(k.at("Bin\\App.DLL")), std::string(300, 'a'));
  EXPECT_EQ(readText(joinPath(k.data, "update.json")),
            R"({"status":"uptodate","version":"","percent":0})");
  EXPECT_TRUE(fileExists(joinPath(k.c.root(), "record.json"))) << "the product was started";
  const std::string copy = readText(joinPath(k.data, "manifest.json"));
  EXPECT_THAT(copy, HasSubstr("\"version\": \"1.0\""));

  // The log is appended to, so lines from this index on belong to the second run alone.
  std::size_t before = k.log().size();
  k.run();
  auto lines = k.log();
  std::vector<std::string> second;
  for (auto it = lines.begin() + static_cast<long>(before); it != lines.end(); ++it)
    if (it->rfind("версия", 0) == 0 || it->rfind("обновлен", 0) == 0) second.push_back(*it);
  EXPECT_EQ(second, std::vector<std::string>{"версия 1.0, всё на месте"});
  // The list still holds the three requests of the first install.
  EXPECT_EQ(k.release.fileRequests().size(), 3u) << "nothing fetched the second time";

  // One file of three is spoiled, so exactly one more request must follow, taking the total from 3
  // to 4.
  put(k.at("data\\b.txt"), "damaged");
  k.run();
  EXPECT_EQ(readText(k.at("data\\b.txt")), std::string(100, 'b'));
  EXPECT_EQ(k.release.fileRequests().back(), "data/b.txt");
  EXPECT_EQ(k.release.fileRequests().size(), 4u);
  EXPECT_EQ(k.syncLines().back(), "обновление завершено, версия 1.0");
}

TEST(SyncE2E, PrunesStraysLeftoversAndEmptyFolders) {
  Case k;
  k.release.publish("1.0", kFiles);
  // What an earlier release, a cut-off download and the user left behind; the
  // listed Bin/App.DLL is installed as bin\app.dll.
  put(k.at("bin\\app.dll"), std::string(300, 'a'));
  put(k.at("bin\\app.dll.part"), "half");
  put(k.at("old\\gone.dll"), std::string(1 << 20, 'o'));
  put(k.at("readonly.txt"), "ro");
  SetFileAttributesW(utf16(k.at("readonly.txt")).value().c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(makeDirs(k.at("a\\b\\c")).ok());
  k.run();
  EXPECT_THAT(listDir(k.app), (std::vector<std::string>{"bin", "data", "prog.exe"}));
  EXPECT_THAT(listDir(k.at("bin")), (std::vector<std::string>{"app.dll"}));
  EXPECT_THAT(listDir(k.at("data")), (std::vector<std::string>{"b.txt"}));
  EXPECT_THAT(k.log(), Contains("убрано лишних файлов: 3, освобождено 1.0 МБ"));
  // Both in flight at once: the server sees them in either order.
  auto fetched = k.release.fileRequests();
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (std::vector<std::string>{"data/b.txt", "prog.exe"}));
}

// The four files are in flight together: the others either complete, and
// stay, or are cut short and leave the installed file as it was.
TEST(SyncE2E, TheThirdOfFiveFailingLeavesTheRestAsItWas) {
  Case k;
  std::vector<std::pair<std::string, std::string>> v1, v2;
  for (const char* name : {"1.bin", "2.bin", "3.bin", "4.bin"}) {
    v1.push_back({name, std::string("one ") + name});
    v2.push_back({name, std::string("two ") + name});
  }
  // prog.exe stays the same, so 3.bin is the third of four files to fetch.
  k.release.publish("1", v1);
  k.run();
  const std::string copy = readText(joinPath(k.data, "manifest.json"));
  k.release.publish("2", v2);
  k.release.server().set("/get/files/3.bin", lumo::testing::bodyFault("two 3.biN"));
  std::size_t before = k.release.fileRequests().size();
  RunResult r = k.run();
  EXPECT_THAT(r.boxes, IsEmpty()) << "an installed version is there to fall back on";
  EXPECT_THAT(k.log(), Contains("обновление не выполнено: 3.bin: отпечаток не совпал"));
  auto fetched = k.release.fileRequests();
  EXPECT_THAT(std::vector<std::string>(fetched.begin() + static_cast<long>(before), fetched.end()),
              Contains("3.bin"));
  EXPECT_EQ(readText(joinPath(k.data, "manifest.json")), copy);
  EXPECT_EQ(readText(k.at("3.bin")), "one 3.bin");
  for (const char* name : {"1.bin", "2.bin", "4.bin"})
    EXPECT_THAT(readText(k.at(name)),
                ::testing::AnyOf(std::string("one ") + name, std::string("two ") + name));
  EXPECT_FALSE(fileExists(k.at("3.bin.part")));
  EXPECT_TRUE(fileExists(joinPath(k.c.root(), "record.json")))
      << "the installed product still runs";
}

// Two launchers started together on one data folder (a double-click that
// came twice): one updates while the other waits for the update lock, and then
// finds everything in place. The large file trickles, so the runs overlap.
TEST(SyncE2E, TwoLaunchersAtOnceUpdateOnce) {
  Case k;
  const std::string big(2 << 20, 'g');
  k.release.publish("1.0", {{"data/big.bin", big}, {"data/b.txt", "b"}});
  lumo::testing::Fault slow;
  slow.trickleBytes = 128 << 10;
  slow.trickleMs = 100;
  k.release.server().set("/get/files/data/big.bin", slow);
  RunResult first, second;
  std::thread a([&] { first = k.run(); });
  std::thread b([&] { second = k.run(); });
  a.join();
  b.join();
  EXPECT_THAT(first.boxes, IsEmpty());
  EXPECT_THAT(second.boxes, IsEmpty());
  const auto lines = k.syncLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "обновление завершено, версия 1.0"), 1)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "версия 1.0, всё на месте"), 1)
      << ::testing::PrintToString(lines);
  const auto fetched = k.release.fileRequests();
  EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "data/big.bin"), 1);
  EXPECT_EQ(readText(k.at("data\\big.bin")), big);
  EXPECT_FALSE(fileExists(k.at("data\\big.bin.part")));
}

TEST(SyncE2E, ServerFaultsLeaveTheInstallationIntact) {
  Case k;
  k.release.publish("1", kFiles);
  k.run();
  const std::string copy = readText(joinPath(k.data, "manifest.json"));
  // Version 2 changes only the letter case of the contents of Bin/App.DLL. Its size stays 300, so
  // the digest alone marks it as outdated.
  k.release.publish(
      "2", {{"Bin/App.DLL", std::string(300, 'A')}, {"data/b.txt", std::string(100, 'b')}});
  // The logged field is only the start of the expected line; where it ends at the colon, the
  // reason is left open.
  struct Fault {
    const char* name;
    std::string path;
    lumo::testing::Fault fault;
    const char* logged;
  };
  const Fault faults[] = {
      {"404 with a body", "/get/manifest.json",
       lumo::testing::statusFault(404, "Not Found", "<h1>no</h1>"),
       "обновление не выполнено: сервер ответил 404 Not Found"},
      {"empty body", "/get/manifest.json", lumo::testing::bodyFault(""),
       "обновление не выполнено: "},
      {"path breaking the rule", "/get/manifest.json",
       lumo::testing::bodyFault(
           R"({"version":"2","files":[{"path":"C:/x.dll","size":1,"sha256":"0"}]})"),
       "обновление не выполнено: "},
      {"cut mid-body", "/get/files/Bin/App.DLL", lumo::testing::cutFault(150),
       "обновление не выполнено: Bin/App.DLL: "},
      {"wrong bytes", "/get/files/Bin/App.DLL", lumo::testing::bodyFault(std::string(300, 'x')),
       "обновление не выполнено: Bin/App.DLL: отпечаток не совпал"},
      {"more bytes than listed", "/get/files/Bin/App.DLL",
       lumo::testing::bodyFault(std::string(300, 'A'), "more"),
       "обновление не выполнено: Bin/App.DLL: отпечаток не совпал"},
  };
  for (const Fault& f : faults) {
    // Drops the previous entry's fault, so that each run meets just one. All entries share one
    // Case, which works because every failed run must leave version 1 as it was.
    k.release.server().clear();
    k.release.server().set(f.path, f.fault);
    k.run();
    bool found = false;
    for (const auto& l : k.log()) found = found || l.rfind(f.logged, 0) == 0;
    EXPECT_TRUE(found) << f.name;
    EXPECT_EQ(readText(joinPath(k.data, "manifest.json")), copy) << f.name;
    EXPECT_EQ(readText(k.at("Bin\\App.DLL")), std::string(300, 'a')) << f.name;
    EXPECT_FALSE(fileExists(k.at("Bin\\App.DLL.part"))) << f.name;
    // A failed update still ends as uptodate here, because an installed version remains to be
    // started.
    EXPECT_EQ(readText(joinPath(k.data, "update.json")),
              R"({"status":"uptodate","version":"","percent":0})");
  }
  // Trailing text after the manifest is not read: the update goes through.
  k.release.server().clear();
  // The body is the genuine published manifest with text after it, so the trailer is the only
  // thing unusual about the answer.
  k.release.server().set(
      "/get/manifest.json",
      lumo::testing::bodyFault(readText(joinPath(k.c.root(), "server\\www\\get\\manifest.json")) +
                               "\r\n<html>trailer</html>"));
  k.run();
  EXPECT_EQ(readText(k.at("Bin\\App.DLL")), std::string(300, 'A'));
  EXPECT_THAT(readText(joinPath(k.data, "manifest.json")), HasSubstr("\"version\": \"2\""));
}

TEST(SyncE2E, AFileNestedPastThePlainPathLimitInstallsIsRepairedAndIsPruned) {
  Case k;
  std::string nested;
  for (char c = 'a'; c < 'i'; ++c) nested += std::string(40, c) + "/";
  nested += "deep.dll";
  const std::string bytes(3 << 19, 'n');  // 1.5 MiB, so its removal has its own summary
  k.release.publishByHand("1", {{nested, bytes}, {"top.txt", "t"}});
  const std::string local = k.at(nested);
  ASSERT_GT(utf16(local).value().size(), 300u);

  RunResult r = k.run();
  EXPECT_THAT(r.boxes, IsEmpty());
  // Compared whole, not printed: 1.5 MiB would swamp the report.
  EXPECT_TRUE(readText(local) == bytes);
  EXPECT_TRUE(fileExists(joinPath(k.c.root(), "record.json"))) << "the product was started";

  put(local, "damaged");
  put(local + ".part", "left by a cut-off run");
  k.run();
  EXPECT_TRUE(readText(local) == bytes) << "repaired";
  ASSERT_FALSE(k.release.fileRequests().empty());
  EXPECT_EQ(k.release.fileRequests().back(), nested);
  EXPECT_FALSE(fileExists(local + ".part")) << "the stray partial file beside it is pruned";

  k.release.publishByHand("2", {{"top.txt", "t"}});
  k.run();
  EXPECT_FALSE(fileExists(local));
  EXPECT_EQ(listDir(k.app), (std::vector<std::string>{"prog.exe", "top.txt"}));
  EXPECT_THAT(k.log(), Contains("убрано лишних файлов: 1, освобождено 1.5 МБ"));
  EXPECT_THAT(k.log(), Not(Contains(HasSubstr("\\\\?\\"))))
      << "the log keeps paths as users know them";
}

TEST(SyncE2E, AStalledManifestFailsAtTheDeadlineAndAFirstInstallSaysSo) {
  Case k;
  k.release.publish("1", kFiles);
  k.release.server().set("/get/manifest.json", lumo::testing::stallFault());
  // The steady clock is not moved by changes to the system time.
  auto start = std::chrono::steady_clock::now();
  RunResult r = k.run();
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(25)) << "the manifest's 30 s bound, not a shorter one";
  // The second box is the launch step's: there is no entry program to start.
  ASSERT_EQ(r.boxes.size(), 2u);
  // The match stops after GET, so the requested address is left open.
  EXPECT_THAT(r.boxes[0].text,
              HasSubstr("программа ещё не установлена, а связи с сервером нет: GET "));
  // The run must end before any list of files to fetch is drawn up.
  EXPECT_THAT(k.log(), Not(Contains(HasSubstr("обновить файлов"))));
  EXPECT_THAT(listDir(k.app), IsEmpty());
}

}  // namespace
}  // namespace lumo::e2e
