#include "update/sync.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "release/manifest_store.h"
#include "release/manifest_encode.h"
#include "release/path_rule.h"
#include "base/paths.h"
#include "progress/progress.h"
#include "support/test_server.h"
#include "support/tempdir.h"
#include "support/release.h"

namespace lumo {

using testing::FaultServer;

namespace {

// Every value the window was asked to show, in order.
class WindowLog : public WindowRequests {
 public:
  WindowLog() {
    progress().setRequests(this);
    progress().attach(1);
  }
  ~WindowLog() override {
    progress().attach(0);
    progress().setRequests(nullptr);
  }
  void repaint(std::uintptr_t) override { shown.push_back(progress().read()); }
  void close(std::uintptr_t) override {}
  std::vector<ProgressSnapshot> shown;

  // The percent shown when a detail first appeared.
  std::int64_t percentAtStart(const std::string& detail) const {
    for (const auto& s : shown)
      if (s.detail == detail) return s.percent;
    return -1;
  }
};

struct World {
  TempDir serverDir, dataDir;
  FaultServer server{serverDir.path()};
  std::string app() const { return joinPath(dataDir.path(), "app"); }
  std::string at(const std::string& rel) const { return localTargetPath(app(), rel); }
  Status sync() { return syncFiles(server.base() + "/", dataDir.path(), app()); }
  std::string state() const { return *readFile(joinPath(dataDir.path(), "update.json")); }
  std::vector<std::string> log() const { return testing::logLines(dataDir.path()); }
  std::string copy() const {
    auto c = readFile(joinPath(dataDir.path(), "manifest.json"));
    return c.ok() ? *c : "";
  }
};

}  // namespace

TEST(Sync, InstallsThenFindsEverythingInPlaceThenRepairs) {
  World w;
  ASSERT_TRUE(makeDirs(w.app()).ok());
  auto m = testing::publish(w.serverDir.path(), "1.0", "prog.exe",
                            {{"prog.exe", std::string(300, 'p')}, {"data/b.bin", std::string(100, 'b')}});
  {
    WindowLog window;
    ASSERT_TRUE(w.sync().ok());
    EXPECT_EQ(w.log(), (std::vector<std::string>{"версия 1.0: обновить файлов 2, 0.0 МБ",
                                                 "обновление завершено, версия 1.0"}));
    EXPECT_EQ(window.percentAtStart("prog.exe — файл 1 из 2"), 0);
    EXPECT_EQ(window.percentAtStart("data/b.bin — файл 2 из 2"), 75);
    ASSERT_GE(window.shown.size(), 3u);
    const auto& lastCallback = window.shown[window.shown.size() - 2];
    EXPECT_EQ(lastCallback.percent, 100);
    EXPECT_EQ(lastCallback.title, "Устанавливаем программу");
    EXPECT_EQ(window.shown.back().title, "Почти готово");
    EXPECT_EQ(window.shown.back().detail, "Запускаем программу");
    EXPECT_EQ(w.state(), R"({"status":"updating","version":"1.0","percent":100})");
    EXPECT_EQ(w.copy(), encodeManifest(m));
  }
  {
    WindowLog window;
    ASSERT_TRUE(w.sync().ok());
    EXPECT_EQ(w.log().size(), 3u);
    EXPECT_EQ(w.log().back(), "версия 1.0, всё на месте");
    EXPECT_EQ(window.shown.back().title, "Всё готово");
    EXPECT_EQ(window.shown.back().detail, "Версия 1.0");
    EXPECT_EQ(window.shown.back().percent, 100);
    EXPECT_EQ(w.state(), R"({"status":"checking","version":"","percent":0})");
  }
  // Damaged with the same version label: only that file is fetched again.
  ASSERT_TRUE(writeFile(w.at("data/b.bin"), std::string(100, 'X')).ok());
  std::size_t before = w.server.requests().size();
  {
    WindowLog window;
    ASSERT_TRUE(w.sync().ok());
    EXPECT_EQ(window.percentAtStart("data/b.bin — файл 1 из 1"), 0);
    EXPECT_EQ(window.shown[window.shown.size() - 2].title, "Обновляем программу");
  }
  EXPECT_EQ(*readFile(w.at("data/b.bin")), std::string(100, 'b'));
  auto requests = w.server.requests();
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            (std::vector<std::string>{"/get/manifest.json", "/get/files/data/b.bin"}));

  // A new label whose files are all in place downloads nothing.
  testing::publish(w.serverDir.path(), "2.0", "prog.exe",
                   {{"prog.exe", std::string(300, 'p')}, {"data/b.bin", std::string(100, 'b')}});
  ASSERT_TRUE(w.sync().ok());
  auto lines = w.log();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"версия на машине 1.0, на сервере 2.0", "версия 2.0, всё на месте"}));
}

TEST(Sync, TheThirdOfFiveFailingStopsThereAndKeepsThePreviousCopy) {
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
  const std::size_t before = w.server.requests().size();
  WindowLog window;
  Status err = w.sync();
  ASSERT_TRUE(err.failed());
  EXPECT_EQ(err.error().message(), "c.bin: отпечаток не совпал");
  EXPECT_EQ(window.shown.back().detail, "c.bin — файл 3 из 5");
  auto requests = w.server.requests();
  EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()),
            (std::vector<std::string>{"/get/manifest.json", "/get/files/a.bin", "/get/files/b.bin",
                                      "/get/files/c.bin"}));
  EXPECT_EQ(w.copy(), copyBefore);
  EXPECT_EQ(*readFile(w.at("c.bin")), "one c.bin");
  EXPECT_EQ(*readFile(w.at("d.bin")), "one d.bin");
  EXPECT_EQ(*readFile(w.at("e.bin")), "one e.bin");
  EXPECT_FALSE(pathExists(w.at("c.bin.part")));
}

TEST(Sync, AManifestThatCannotBeUsedChangesNothing) {
  World w;
  testing::publish(w.serverDir.path(), "1", "", {{"a.bin", "installed"}, {"stray-to-be", "x"}});
  ASSERT_TRUE(w.sync().ok());
  const std::string copyBefore = w.copy();
  ASSERT_TRUE(writeFile(w.at("junk.txt"), "stray").ok());
  struct Case { const char* name; testing::Fault fault; const char* error; };
  const Case cases[] = {
      {"404", testing::statusFault(404, "Not Found", "<html>"), "сервер ответил 404 Not Found"},
      {"null", testing::bodyFault("null"), "пустой манифест"},
      {"no files", testing::bodyFault(R"({"version":"2","entry":"a.bin"})"), "пустой манифест"},
      {"empty body", testing::bodyFault(""), nullptr},
      {"escaping path",
       testing::bodyFault(R"({"version":"2","files":[{"path":"../evil.dll","size":1,"sha256":"x"}]})"),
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
    EXPECT_EQ(w.state(), R"({"status":"checking","version":"","percent":0})") << c.name;
    EXPECT_EQ(w.copy(), copyBefore) << c.name;
    EXPECT_TRUE(pathExists(w.at("junk.txt"))) << c.name << ": nothing pruned";
    EXPECT_FALSE(pathExists(joinPath(w.dataDir.path(), "evil.dll"))) << c.name;
  }
}

// A release label in a legacy code page is shown with replacement characters;
// a path holding such a byte names no published file and fails at its own
// download, after the files before it were installed.
TEST(Sync, BytesThatAreNotUtf8StopOnlyTheFileThatHoldsThem) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "x", "", {{"a.bin", "aaa"}, {"c.bin", "ccc"}});
  const std::string body = "{\"version\":\"\xC2\xE5\xF1\xED\xE0\",\"files\":[" \
                           "{\"path\":\"a.bin\",\"size\":3,\"sha256\":\"" + m.files[0].sha256 + "\"}," \
                           "{\"path\":\"b\xFF.bin\",\"size\":3,\"sha256\":\"" + m.files[1].sha256 + "\"}," \
                           "{\"path\":\"c.bin\",\"size\":3,\"sha256\":\"" + m.files[1].sha256 + "\"}]}";
  w.server.set("/get/manifest.json", testing::bodyFault(body));
  Status err = w.sync();
  ASSERT_TRUE(err.failed());
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(err.error().message(), "b" + r + ".bin: сервер ответил 404 Not Found");
  EXPECT_EQ(w.log().front(), "версия " + r + r + r + r + r + ": обновить файлов 3, 0.0 МБ");
  EXPECT_EQ(*readFile(w.at("a.bin")), "aaa");
  EXPECT_FALSE(pathExists(w.at("c.bin")));
}

TEST(Sync, TrailingTextAfterTheManifestAndEmptyFilesAreFine) {
  World w;
  auto m = testing::publish(w.serverDir.path(), "3", "", {{"zero", ""}, {"also/zero", ""}});
  w.server.set("/get/manifest.json", testing::bodyFault(encodeManifest(m) + "\n<html>trailer</html>"));
  WindowLog window;
  ASSERT_TRUE(w.sync().ok());
  EXPECT_EQ(window.percentAtStart("zero — файл 1 из 2"), 0);
  EXPECT_EQ(window.percentAtStart("also/zero — файл 2 из 2"), 0);
  EXPECT_EQ(window.shown.back().title, "Почти готово");
  EXPECT_EQ(window.shown.back().percent, 100);
  EXPECT_EQ(w.state(), R"({"status":"updating","version":"3","percent":0})");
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
  EXPECT_EQ(w.log().front(), "версия 4: обновить файлов 2, 8796093022208.0 МБ");
  EXPECT_EQ(w.state(), R"({"status":"updating","version":"4","percent":0})");
  EXPECT_EQ(*readFile(w.at("b")), "bbb");
}

}  // namespace lumo
