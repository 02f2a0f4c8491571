#include "update/sync.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/stop.h"
#include "base/text.h"
#include "release/manifest_encode.h"
#include "release/manifest_store.h"
#include "release/path_rule.h"
#include "support/release.h"
#include "support/tempdir.h"
#include "support/test_server.h"

namespace lumo {

using testing::FaultServer;

namespace {

// Every event the engine reported, in a short form of the test's own:
// "checking"; "comparing <version>", with ", installed <version>" when the
// local copy was read; "up to date <version>"; "plan <version>: <n> files,
// <bytes> bytes"; for a file's start "<path> <index>/<count> <percent>
// <update|install>" and for each read of it "read <path> <index>/<count>
// <percent>"; "finishing"; "kept <path>" for a stray that stayed; "pruned <n>
// files, <bytes> bytes"; "updated <version>".
class Seen : public SyncObserver {
 public:
  void checking() override { add("checking"); }
  void comparing(const ReleaseSeen& r) override {
    add("comparing " + std::string(r.version) +
        (r.installedVersion ? ", installed " + std::string(*r.installedVersion) : ""));
  }
  void upToDate(std::string_view version) override { add("up to date " + std::string(version)); }
  void downloadsPlanned(const DownloadPlan& p) override {
    add("plan " + std::string(p.version) + ": " + std::to_string(p.files) + " files, " +
        std::to_string(p.bytes) + " bytes");
  }
  void downloading(const DownloadStep& s) override {
    downloads.push_back({s.index, s.percent});
    add(std::string(s.path) + " " + std::to_string(s.index) + "/" + std::to_string(s.count) + " " +
        std::to_string(s.percent) + (s.entryPresent ? " update" : " install"));
  }
  void received(const DownloadStep& s) override {
    downloads.push_back({s.index, s.percent});
    add("read " + std::string(s.path) + " " + std::to_string(s.index) + "/" +
        std::to_string(s.count) + " " + std::to_string(s.percent));
  }
  void finishing() override { add("finishing"); }
  void strayKept(std::string_view relPath, const Error&) override {
    add("kept " + std::string(relPath));
  }
  void pruned(const Pruned& p) override {
    add("pruned " + std::to_string(p.files) + " files, " + std::to_string(p.bytes) + " bytes");
  }
  void updated(std::string_view version) override { add("updated " + std::string(version)); }

  // The first step that begins with prefix, or "".
  std::string first(std::string_view prefix) const {
    for (const auto& step : steps)
      if (step.starts_with(prefix)) return step;
    return "";
  }
  // The last step that begins with prefix, or "".
  std::string last(std::string_view prefix) const {
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
      if (it->starts_with(prefix)) return *it;
    return "";
  }
  // The download steps apart: the file shown and the percent never go
  // backwards, however the downloads in flight finish.
  void expectOnlyForward() const {
    for (std::size_t i = 1; i < downloads.size(); ++i) {
      EXPECT_GE(downloads[i].first, downloads[i - 1].first) << i;
      EXPECT_GE(downloads[i].second, downloads[i - 1].second) << i;
    }
  }
  std::vector<std::string> steps;
  std::vector<std::pair<std::size_t, std::int64_t>> downloads;
  // Called with each step as it is recorded.
  std::function<void(const std::string&)> onStep;

 private:
  // The step is recorded first, then onStep runs on the synchronising thread inside the engine's
  // own call. A stop requested there is therefore already set when the engine next checks for one.
  void add(std::string step) {
    steps.push_back(std::move(step));
    if (onStep) onStep(steps.back());
  }
};

struct World {
  TempDir serverDir, dataDir;
  FaultServer server{serverDir.path()};
  std::string app() const { return joinPath(dataDir.path(), "app"); }
  std::string at(const std::string& rel) const { return localTargetPath(app(), rel); }
  Seen seen;
  // A fresh record of the steps for each run.
  Status sync(std::stop_token stop = {}) {
    seen.steps.clear();
    seen.downloads.clear();
    return syncFiles(server.base() + "/", DataFolder(dataDir.path()), seen, {}, std::move(stop));
  }
  std::string copy() const {
    auto c = readFile(joinPath(dataDir.path(), "manifest.json"));
    return c.ok() ? *c : "";
  }
};

}  // namespace

TEST(Sync, InstallsThenFindsEverythingInPlaceThenRepairs) {
  World w;
  ASSERT_TRUE(makeDirs(w.app()).ok());
  auto m = testing::publish(
      w.serverDir.path(), "1.0", "prog.exe",
      {{"prog.exe", std::string(300, 'p')}, {"data/b.bin", std::string(100, 'b')}});
  {
    ASSERT_TRUE(w.sync().ok());
    const auto& steps = w.seen.steps;
    ASSERT_GE(steps.size(), 9u);
    EXPECT_EQ(steps[0], "checking");
    EXPECT_EQ(steps[1], "comparing 1.0");
    EXPECT_EQ(steps[2], "plan 1.0: 2 files, 400 bytes");
    // Both files are in flight at once: which ends first decides the steps
    // between the first and the last.
    EXPECT_EQ(steps[3], "prog.exe 1/2 0 install");
    w.seen.expectOnlyForward();
    // The last file shown at 100 %, as it begins to be shown or as its bytes
    // move the percent there.
    EXPECT_NE(steps[steps.size() - 4].find("data/b.bin 2/2 100"), std::string::npos)
        << steps[steps.size() - 4];
    EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
              (std::vector<std::string>{"finishing", "pruned 0 files, 0 bytes", "updated 1.0"}));
    EXPECT_EQ(w.copy(), encodeManifest(m));
  }
  {
    ASSERT_TRUE(w.sync().ok());
    EXPECT_EQ(w.seen.steps,
              (std::vector<std::string>{"checking", "comparing 1.0, installed 1.0",
                                        "up to date 1.0", "pruned 0 files, 0 bytes"}));
  }
  // Damaged with the same version label: only that file is fetched again.
  ASSERT_TRUE(writeFile(w.at("data/b.bin"), std::string(100, 'X')).ok());
  std::size_t before = w.server.requests().size();
  ASSERT_TRUE(w.sync().ok());
  EXPECT_EQ(w.seen.first("data/b.bin"), "data/b.bin 1/1 0 update");
  EXPECT_EQ(*readFile(w.at("data/b.bin")), std::string(100, 'b'));
  auto requests = w.server.requests();
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            (std::vector<std::string>{"/get/manifest.json", "/get/files/data/b.bin"}));

  // A new label whose files are all in place downloads nothing.
  testing::publish(w.serverDir.path(), "2.0", "prog.exe",
                   {{"prog.exe", std::string(300, 'p')}, {"data/b.bin", std::string(100, 'b')}});
  ASSERT_TRUE(w.sync().ok());
  EXPECT_EQ(w.seen.steps, (std::vector<std::string>{"checking", "comparing 2.0, installed 1.0",
                                                    "up to date 2.0", "pruned 0 files, 0 bytes"}));
}

// The five files are in flight together; the third fails its digest. It is
// the error and the file shown last; the others either completed, and stay
// complete and verified, or were cut short and left the installed file as it
// was.
TEST(Sync, TheThirdOfFiveFailingIsTheErrorAndDamagesNothing) {
  World w;
  std::vector<std::pair<std::string, std::string>> v1, v2;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin"}) {
    v1.push_back({name, std::string("one ") + name});
    v2.push_back({name, std::string("two ") + name});
  }
  testing::publish(w.serverDir.path(), "1", "a.bin", v1);
  ASSERT_TRUE(w.sync().ok());
  const std::string copyBefore = w.copy();
  testing::publish(w.serverDir.path(), "2", "a.bin", v2);
  w.server.set("/get/files/c.bin", testing::bodyFault("two c.biN"));
  Status err = w.sync();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "c.bin: отпечаток не совпал");
  // The last step names it, as it begins to be shown or as bytes move the
  // percent with it shown.
  EXPECT_NE(w.seen.steps.back().find("c.bin 3/5 "), std::string::npos) << w.seen.steps.back();
  w.seen.expectOnlyForward();
  EXPECT_EQ(w.seen.first("finishing"), "");
  EXPECT_EQ(w.copy(), copyBefore);
  EXPECT_EQ(*readFile(w.at("c.bin")), "one c.bin");
  EXPECT_FALSE(pathExists(w.at("c.bin.part")));
  for (const char* name : {"a.bin", "b.bin", "d.bin", "e.bin"}) {
    const std::string now = *readFile(w.at(name));
    EXPECT_TRUE(now == std::string("one ") + name || now == std::string("two ") + name) << now;
  }
}

// A file whose server stalls does not hold back the failure of another: the
// run reports it once its wait for the downloads it cut short is over, rather
// than at the stalled request's time-out a quarter of an hour later.
TEST(Sync, AFailureBesideAStalledDownloadIsReportedWithoutWaitingForIt) {
  World w;
  testing::publish(w.serverDir.path(), "1", "", {{"a.bin", "one a"}, {"b.bin", "one b"}});
  ASSERT_TRUE(w.sync().ok());
  testing::publish(w.serverDir.path(), "2", "", {{"a.bin", "two a"}, {"b.bin", "two b"}});
  w.server.set("/get/files/a.bin", testing::bodyFault("two A"));
  w.server.set("/get/files/b.bin", testing::stallFault());
  const Status err = w.sync();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "a.bin: отпечаток не совпал");
  EXPECT_EQ(*readFile(w.at("a.bin")), "one a");
  EXPECT_EQ(*readFile(w.at("b.bin")), "one b");
  EXPECT_EQ(w.seen.first("finishing"), "");
  // The stalled download ends by itself when the server goes away.
}

// Waits until no download holds the file any more (it is opened without
// sharing), so that what it left can be looked at.
void waitUntilReleased(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    HANDLE h = CreateFileW(utf16(path).value().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return;
    Sleep(10);
  }
}

// A stop request ends the run where it is: what was installed stays, a
// download cut short leaves its ".part" for the next run, and neither pruning
// nor the finishing steps nor the local copy happen.
// A run cut off in the middle of a file leaves its partial file and its
// validator in the data folder; the next run asks for the rest only, and once
// it has succeeded neither the partial file nor the record of validators is
// left.
TEST(Sync, TheNextRunContinuesACutDownloadAndLeavesNothingToContinue) {
  std::string big(3'000'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  const std::int64_t kept = 1'000'000;
  World w;
  w.server.serveValidators(true);
  testing::publish(w.serverDir.path(), "1", "", {{"a.bin", "a"}, {"big.bin", big}});
  testing::Fault cut = testing::cutFault(kept);
  cut.times = 1;
  w.server.set("/get/files/big.bin", cut);
  const std::string resumeRecord = DataFolder(w.dataDir.path()).resumeRecord();

  ASSERT_TRUE(w.sync().failed());
  ASSERT_EQ(statPath(w.at("big.bin.part"))->size, kept) << "kept for the next run";
  ASSERT_TRUE(pathExists(resumeRecord));

  const std::size_t before = w.server.seen().size();
  const Status s = w.sync();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_TRUE(*readFile(w.at("big.bin")) == big);
  const auto seen = w.server.seen();
  std::vector<std::string> asked;
  for (std::size_t i = before; i < seen.size(); ++i)
    if (seen[i].path == "/get/files/big.bin") asked.push_back(seen[i].range);
  EXPECT_EQ(asked, std::vector<std::string>{"bytes=1000000-"});
  EXPECT_FALSE(pathExists(w.at("big.bin.part")));
  EXPECT_FALSE(pathExists(resumeRecord)) << "nothing is left to continue";
}

TEST(Sync, AStopRequestEndsTheRunAndLosesNothing) {
  const std::string big(3 << 20, 'n');
  struct Case {
    const char* name;
    bool atComparing;  // otherwise once the second file's bytes move the percent
  };
  const Case cases[] = {{"while comparing", true}, {"during a download", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    testing::publish(w.serverDir.path(), "1", "", {{"a.bin", "one a"}, {"big.bin", "old"}});
    ASSERT_TRUE(w.sync().ok());
    const std::string copyBefore = w.copy();
    ASSERT_TRUE(writeFile(w.at("stray.txt"), "stray").ok());
    testing::publish(w.serverDir.path(), "2", "", {{"a.bin", "two a"}, {"big.bin", big}});
    // The big file's reply waits after its first MiB, so the stop comes while
    // its download is in flight whatever the machine's pace.
    testing::Fault hold;
    hold.holdAfter = 1 << 20;
    w.server.set("/get/files/big.bin", hold);
    const std::size_t before = w.server.requests().size();

    std::stop_source stop;
    bool finishingStepsRan = false;
    w.seen.onStep = [&](const std::string& step) {
      const bool now =
          c.atComparing ? step.starts_with("comparing") : step.starts_with("read big.bin");
      if (now) stop.request_stop();
    };
    w.seen.steps.clear();
    const Status err = syncFiles(
        w.server.base() + "/", DataFolder(w.dataDir.path()), w.seen,
        [&] { finishingStepsRan = true; }, stop.get_token());
    // Returned while the download still waits on the server; it ends by
    // itself at its next piece.
    w.server.resume();
    waitUntilReleased(w.at("big.bin.part"));
    ASSERT_TRUE(err.failed());
    EXPECT_TRUE(isStopRequest(err.error())) << err.error().message();
    EXPECT_FALSE(finishingStepsRan);
    EXPECT_EQ(w.copy(), copyBefore);
    EXPECT_TRUE(pathExists(w.at("stray.txt"))) << "nothing pruned";
    EXPECT_EQ(*readFile(w.at("big.bin")), "old");
    const auto requests = w.server.requests();
    const std::vector<std::string> made(requests.begin() + static_cast<long>(before),
                                        requests.end());
    if (c.atComparing) {
      EXPECT_EQ(made, std::vector<std::string>{"/get/manifest.json"});
      EXPECT_EQ(*readFile(w.at("a.bin")), "one a");
    } else {
      EXPECT_NE(std::find(made.begin(), made.end(), "/get/files/big.bin"), made.end());
      EXPECT_EQ(*readFile(w.at("a.bin")), "two a") << "a file installed before the stop stays";
      auto part = readFile(w.at("big.bin.part"));
      ASSERT_TRUE(part.ok()) << "the partial file stays for the next run";
      EXPECT_LT(part->size(), big.size());
      EXPECT_GT(part->size(), 0u);
    }
    EXPECT_EQ(w.seen.first("pruned"), "");
    EXPECT_EQ(w.seen.first("updated"), "");
  }
}

// Sixteen downloads in flight, each waiting on the server: a stop returns the
// run at once, without waiting for any of them, and no other file starts.
TEST(Sync, AStopEndsARunWithSixteenDownloadsInFlight) {
  World w;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 40; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    files.push_back({name + ".bin", std::string(64 << 10, 'x')});
  }
  testing::publish(w.serverDir.path(), "1", "", files);
  testing::Fault hold;
  hold.holdAfter = 16 << 10;
  for (const auto& [path, bytes] : files) w.server.set("/get/files/" + path, hold);
  const auto fileRequests = [&] {
    std::size_t n = 0;
    for (const auto& r : w.server.requests()) n += r.starts_with("/get/files/");
    return n;
  };
  std::stop_source stop;
  Status err;
  std::thread run([&] { err = w.sync(stop.get_token()); });
  for (int i = 0; i < 3000 && fileRequests() < 16; ++i) Sleep(10);
  EXPECT_EQ(fileRequests(), 16u);
  stop.request_stop();
  run.join();
  ASSERT_TRUE(err.failed());
  EXPECT_TRUE(isStopRequest(err.error())) << err.error().message();
  EXPECT_EQ(fileRequests(), 16u) << "nothing started after the stop";
  w.server.resume();
  for (const auto& [path, bytes] : files) waitUntilReleased(w.at(path + ".part"));
  for (const auto& [path, bytes] : files) EXPECT_FALSE(pathExists(w.at(path))) << path;
}

// What pruning removed and kept is reported before the finishing steps run,
// so the service steps' lines follow the pruning's in the log.
TEST(Sync, PruningIsReportedBeforeTheFinishingStepsRun) {
  World w;
  testing::publish(w.serverDir.path(), "1", "", {{"a.bin", "aaa"}});
  ASSERT_TRUE(w.sync().ok());
  ASSERT_TRUE(writeFile(w.at("stray.txt"), "stray").ok());
  ASSERT_TRUE(writeFile(w.at("held.txt"), "held").ok());
  UniqueFile held(CreateFileW(utf16(w.at("held.txt")).value().c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  w.seen.steps.clear();
  ASSERT_TRUE(syncFiles(w.server.base(), DataFolder(w.dataDir.path()), w.seen, [&] {
                w.seen.steps.push_back("finishing steps");
              }).ok());
  EXPECT_EQ(w.seen.steps, (std::vector<std::string>{"checking", "comparing 1, installed 1",
                                                    "up to date 1", "kept held.txt",
                                                    "pruned 1 files, 5 bytes", "finishing steps"}));
}

TEST(Sync, AManifestThatCannotBeUsedChangesNothing) {
  World w;
  testing::publish(w.serverDir.path(), "1", "", {{"a.bin", "installed"}, {"stray-to-be", "x"}});
  ASSERT_TRUE(w.sync().ok());
  const std::string copyBefore = w.copy();
  ASSERT_TRUE(writeFile(w.at("junk.txt"), "stray").ok());
  struct Case {
    const char* name;
    testing::Fault fault;
    const char* error;
  };
  const Case cases[] = {
      {"404", testing::statusFault(404, "Not Found", "<html>"), "сервер ответил 404 Not Found"},
      {"null", testing::bodyFault("null"), "пустой манифест"},
      {"no files", testing::bodyFault(R"({"version":"2","entry":"a.bin"})"), "пустой манифест"},
      {"empty body", testing::bodyFault(""), nullptr},
      {"escaping path",
       testing::bodyFault(
           R"({"version":"2","files":[{"path":"../evil.dll","size":1,"sha256":"x"}]})"),
       nullptr},
      {"cut short", testing::cutFault(10, std::string(R"({"version":"2","files":[]})")), nullptr},
  };
  for (const Case& c : cases) {
    w.server.set("/get/manifest.json", c.fault);
    std::size_t before = w.server.requests().size();
    Status err = w.sync();
    ASSERT_TRUE(err.failed()) << c.name;
    if (c.error) {
      EXPECT_EQ(err.error().message(), c.error) << c.name;
    }
    EXPECT_EQ(w.server.requests().size(), before + 1) << c.name;
    EXPECT_EQ(w.seen.steps, std::vector<std::string>{"checking"}) << c.name;
    EXPECT_EQ(w.copy(), copyBefore) << c.name;
    EXPECT_TRUE(pathExists(w.at("junk.txt"))) << c.name << ": nothing pruned";
    EXPECT_FALSE(pathExists(joinPath(w.dataDir.path(), "evil.dll"))) << c.name;
  }
}

// A release label in a legacy code page is shown with replacement characters;
// a path holding such a byte names no published file and fails at its own
// download. The files in flight beside it are complete or not there at all.
TEST(Sync, BytesThatAreNotUtf8StopOnlyTheFileThatHoldsThem) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "x", "", {{"a.bin", "aaa"}, {"c.bin", "ccc"}});
  const std::string body =
      "{\"version\":\"\xC2\xE5\xF1\xED\xE0\",\"files\":["
      "{\"path\":\"a.bin\",\"size\":3,\"sha256\":\"" +
      m.files[0].sha256 +
      "\"},"
      "{\"path\":\"b\xFF.bin\",\"size\":3,\"sha256\":\"" +
      m.files[1].sha256 +
      "\"},"
      "{\"path\":\"c.bin\",\"size\":3,\"sha256\":\"" +
      m.files[1].sha256 + "\"}]}";
  w.server.set("/get/manifest.json", testing::bodyFault(body));
  Status err = w.sync();
  ASSERT_TRUE(err.failed());
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(err.error().message(), "b" + r + ".bin: сервер ответил 404 Not Found");
  EXPECT_EQ(w.seen.first("plan"), "plan " + r + r + r + r + r + ": 3 files, 9 bytes");
  for (const char* name : {"a.bin", "c.bin"}) {
    auto now = readFile(w.at(name));
    EXPECT_TRUE(!now.ok() || *now == std::string(3, name[0])) << name;
  }
}

TEST(Sync, TrailingTextAfterTheManifestAndEmptyFilesAreFine) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "3", "", {{"zero", ""}, {"also/zero", ""}});
  w.server.set("/get/manifest.json",
               testing::bodyFault(encodeManifest(m) + "\n<html>trailer</html>"));
  ASSERT_TRUE(w.sync().ok());
  EXPECT_EQ(w.seen.first("zero"), "zero 1/2 0 install");
  EXPECT_EQ(w.seen.first("also/zero"), "also/zero 2/2 0 install");
  EXPECT_EQ(w.seen.first("plan"), "plan 3: 2 files, 0 bytes");
  EXPECT_EQ(w.seen.first("read"), "") << "sizes of 0 give no percent";
  EXPECT_EQ(w.seen.last("updated"), "updated 3");
  EXPECT_TRUE(pathExists(w.at("also/zero")));
}

}  // namespace lumo

namespace lumo {

// Sizes are the server's word; sizes that add up past the 64-bit range must
// neither wrap the total to a negative figure nor break the downloads.
TEST(Sync, SizesBeyondTheRangeSaturateTheTotal) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "4", "", {{"a", "aaa"}, {"b", "bbb"}});
  for (std::size_t i : {0, 1}) {
    file f = m.files[i];
    f.size = INT64_MAX;
    m.files.set(i, f);
  }
  w.server.set("/get/manifest.json", testing::bodyFault(encodeManifest(m)));
  ASSERT_TRUE(w.sync().ok());
  EXPECT_EQ(w.seen.first("plan"), "plan 4: 2 files, 9223372036854775807 bytes");
  EXPECT_EQ(w.seen.last("b "), "b 2/2 0 install");
  EXPECT_EQ(w.seen.first("read"), "") << "a percent that never moves is not reported again";
  EXPECT_EQ(*readFile(w.at("b")), "bbb");
}

}  // namespace lumo
