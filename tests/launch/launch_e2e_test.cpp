// The real launcher under Wine: how the product is found, started and waited
// for; the launcher's own installation and self-update; and that no DLL is
// ever taken from the launcher's own folder.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "e2e/published.h"
#include "publish/publish.h"
#include "records/report.h"
#include "selfmanage/selfmanage.h"
#include "support/test_server.h"
#include "update/sha256.h"

namespace lumo::e2e {
namespace {

using lumo::testing::Fault;
using lumo::testing::FaultServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Starts the launcher with small fixture programs in place of the real product and judges it by
// what they record, the log, update.json, the message boxes and the server's requests. The Launch
// tests put the product fixture in the application folder, run, and read record.json, in which the
// fixture notes its arguments, folder and handles. The self-install and self-update tests start a
// copy of the launcher from a download folder and follow the installed file, the new copy and the
// old copy. Table-driven tests build a fresh case for each row, so no installed file or log line
// passes from one row to the next.
std::string fixture(const char* name) { return joinPath(binDir(), name); }

void copy(const std::string& from, const std::string& to) {
  ASSERT_TRUE(makeDirs(parentDir(to)).ok());
  ASSERT_TRUE(CopyFileW(utf16(from).value().c_str(), utf16(to).value().c_str(), FALSE))
      << from << " -> " << to;
}

void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(makeDirs(parentDir(path)).ok());
  ASSERT_TRUE(writeFile(path, bytes).ok());
}

// The machine-wide data folder: the case's ProgramData is writable, so the
// launcher's write probe picks it.
std::string dataDir(const LauncherCase& c) { return c.machineDataDir(); }
std::string appDir(const LauncherCase& c) { return joinPath(dataDir(c), "app"); }

// Installs the product fixture at entry (relative to the application folder).
void installProduct(const LauncherCase& c, const std::string& entry = "tarvo.exe") {
  // The default entry has to agree with kProductProgram: tests that install without naming an
  // entry expect the launcher to start the program of that name.
  copy(fixture("lumo_product_fixture.exe"), joinPath(appDir(c), entry));
}

// Broken JSON gives a discarded value instead of an exception, and an empty text an empty object.
// For both, contains("argv") is false, so tests check that before they index into the result.
nlohmann::json record(const std::string& path) {
  std::string text = readText(path);
  if (text.empty()) return nlohmann::json::object();
  return nlohmann::json::parse(text, nullptr, false);
}

// The record has one fixed name per case, so a later run of the same case writes to the same path.
// A test that needs two records side by side has to point the variable elsewhere.
RunOptions withRecord(const LauncherCase& c, std::vector<std::string> args = {}) {
  RunOptions o;
  o.args = std::move(args);
  o.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "record.json");
  return o;
}

// Element 0 is the program's own path. An empty list gives an empty result, as the loop starts at
// 1.
std::vector<std::string> argsAfterProgram(const nlohmann::json& list) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < list.size(); ++i) out.push_back(list[i].get<std::string>());
  return out;
}

TEST(Launch, ArgumentsReachTheProductUnchanged) {
  // The list covers what Windows command-line quoting makes hard: empty arguments, tabs, quotes,
  // and backslashes before a quote or at the end. For instance, two backslashes and a quote must
  // be written as five backslashes and a quote to come out unchanged. The --relay and --service
  // entries look like options, yet they too must reach the product.
  const std::vector<std::string> args = {
      "plain",
      "with space",
      "quote\"inside",
      "\"",
      "trail\\",
      "trail sp\\",
      "",
      "back\\\\\"slash",
      "Привет мир",
      "tab\there",
      "--relay",
      "http://127.0.0.1:9/x y",
      "--relay=z",
      "--service",
      "",
      "C:\\Program Files\\",
  };
  LauncherCase c("запуск");
  installProduct(c);
  RunResult r = c.run(withRecord(c, args));
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_THAT(r.boxes, IsEmpty());
  auto rec = record(joinPath(c.root(), "record.json"));
  // Has to be fatal: the lines below index into the record. The log is printed since it tells why
  // the product did not start.
  ASSERT_TRUE(rec.contains("argv")) << readText(joinPath(dataDir(c), "launcher.log"));
  EXPECT_EQ(argsAfterProgram(rec["argv"]), args);
  // The fixture records its arguments in two lists, and both must match.
  EXPECT_EQ(argsAfterProgram(rec["shellArgv"]), args);
  EXPECT_EQ(rec["argv"][0], joinPath(appDir(c), kProductProgram));
  EXPECT_EQ(rec["cwd"].get<std::string>(), appDir(c));
  // The launcher passes on the standard handles it was given: the product
  // sees the same kinds as the fixture started directly in the launcher's place.
  RunOptions direct = withRecord(c);
  direct.exe = fixture("lumo_product_fixture.exe");
  // A separate file keeps this run from replacing the record that rec is compared with.
  direct.env["LUMO_PRODUCT_RECORD"] = joinPath(c.root(), "direct.json");
  c.run(direct);
  auto same = record(joinPath(c.root(), "direct.json"));
  for (const char* h : {"stdin", "stdout", "stderr"}) EXPECT_EQ(rec[h], same[h]) << h;
  EXPECT_THAT(logMessages(dataDir(c)),
              Contains("запущено: " + joinPath(appDir(c), kProductProgram)));
}

// CREATE_NO_WINDOW shows in the console the product ends up with: on Windows a
// console without a window, under Wine a windowless console where the plain
// start gives none. Either way the "--console" run must differ from the
// default one, and only a whole, exact "--console" counts.
TEST(Launch, ConsoleOptionOnlyAsAWholeArgument) {
  // Each call uses a new case and returns two facts: whether the product was attached to a
  // console, and whether that console had a window. A missing process count reads as -1 and so
  // counts as no console.
  auto consoleState = [](const std::vector<std::string>& args) {
    LauncherCase c;
    installProduct(c);
    RunResult r = c.run(withRecord(c, args));
    EXPECT_EQ(r.exitCode, 0u);
    auto rec = record(joinPath(c.root(), "record.json"));
    EXPECT_TRUE(rec.contains("argv"));
    if (rec.contains("argv")) {
      // The option is not swallowed: the product must receive "--console" along with the rest.
      EXPECT_EQ(argsAfterProgram(rec["argv"]), args);
    }
    return std::make_pair(rec.value("consoleProcesses", -1) > 0, rec.value("consoleWindow", false));
  };
  // The baseline for the comparisons: one argument that has nothing to do with consoles.
  const auto plain = consoleState({"x"});
  EXPECT_NE(consoleState({"x", "--console"}), plain);
  EXPECT_EQ(consoleState({"--Console"}), plain);
  // One entry has text after the option and the other text before it, so matching by prefix or by
  // substring would be noticed.
  EXPECT_EQ(consoleState({"--console=1", "a--console"}), plain);
}

TEST(Launch, ExitCodesAreLoggedAndNotPassedOn) {
  struct {
    const char* code;
    const char* line;  // null: nothing logged
  } cases[] = {
      {"3", "программа завершилась: код выхода 3"},
      {"65535", "программа завершилась: код выхода 65535"},
      {"65536", "программа завершилась: код выхода 0x10000"},
      {"0", nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.code);
    LauncherCase c;
    installProduct(c);
    RunOptions o = withRecord(c);
    o.env["LUMO_PRODUCT_EXIT"] = k.code;
    RunResult r = c.run(o);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_THAT(r.boxes, IsEmpty());
    auto lines = logMessages(dataDir(c));
    ASSERT_FALSE(lines.empty());
    if (k.line) {
      EXPECT_EQ(lines.back(), k.line);
    } else {
      EXPECT_THAT(lines.back(), HasSubstr("запущено: "));
    }
  }
}

TEST(Launch, RedirectedOutputReachesTheProduct) {
  LauncherCase c;
  installProduct(c);
  RunOptions o = withRecord(c);
  o.stdoutFile = joinPath(c.root(), "out.txt");
  RunResult r = c.run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_THAT(readText(o.stdoutFile), HasSubstr("product fixture says hello"));
  auto rec = record(joinPath(c.root(), "record.json"));
  EXPECT_EQ(rec["stdout"], "file");
  // Only an output file was named in the options, yet the product must find its error stream going
  // to a file as well.
  EXPECT_EQ(rec["stderr"], "file");
}

TEST(Launch, EntryFromTheLocalManifest) {
  // Only the first row has an entry that can be used, and its forward slashes must become
  // backslashes in the started path. An empty entry, unreadable text, a path that climbs out of
  // the folder and a missing copy all fall back to tarvo.exe.
  struct {
    const char* name;
    std::optional<std::string> manifestText;  // nullopt: no local copy
    std::string installAt;
  } cases[] = {
      {"subfolder with forward slashes",
       R"({"version":"1","entry":"bin/x64/product.exe","files":[]})", "bin\\x64\\product.exe"},
      {"empty entry", R"({"version":"1","entry":"","files":[]})", "tarvo.exe"},
      {"not JSON", "{not json", "tarvo.exe"},
      {"entry outside the folder", R"({"version":"1","entry":"../evil.exe","files":[]})",
       "tarvo.exe"},
      {"no copy", std::nullopt, "tarvo.exe"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LauncherCase c;
    installProduct(c, k.installAt);
    // No value means that no file is written at all, which is a different case from a file with
    // useless contents.
    if (k.manifestText) put(joinPath(dataDir(c), "manifest.json"), *k.manifestText);
    RunResult r = c.run(withRecord(c));
    EXPECT_THAT(r.boxes, IsEmpty());
    auto rec = record(joinPath(c.root(), "record.json"));
    ASSERT_TRUE(rec.contains("argv"));
    // The product was installed at this one place, so its own path shows which entry the launcher
    // chose.
    EXPECT_EQ(rec["argv"][0], joinPath(appDir(c), k.installAt));
  }
}

TEST(Launch, MissingOrUnstartableEntryIsReported) {
  {
    LauncherCase c;
    RunResult r = c.run();
    EXPECT_EQ(r.exitCode, 0u);
    // Two steps complain here: first the update, with nothing installed and no server, then the
    // launch. The launch step's box is therefore the one at index 1.
    ASSERT_EQ(r.boxes.size(), 2u);
    EXPECT_EQ(r.boxes[1].text, "не найден " + joinPath(appDir(c), kProductProgram));
    EXPECT_EQ(r.boxes[1].caption, kCaption);
    EXPECT_EQ(readText(joinPath(dataDir(c), "update.json")),
              R"({"status":"failed","version":"","percent":0})");
  }
  {
    LauncherCase c;
    // A folder bearing the program's name: something is found at the path, but it cannot be
    // started. That leads to the other message, and to one box instead of two.
    ASSERT_TRUE(makeDirs(joinPath(appDir(c), kProductProgram)).ok());
    RunResult r = c.run();
    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_THAT(r.boxes[0].text, ::testing::StartsWith("не удалось запустить программу: "));
    // The text must be longer than its prefix, so that a reason is actually given.
    EXPECT_GT(r.boxes[0].text.size(), std::string("не удалось запустить программу: ").size());
    EXPECT_EQ(readText(joinPath(dataDir(c), "update.json")),
              R"({"status":"failed","version":"","percent":0})");
  }
}

TEST(SelfInstall, FirstStartFromACopyInstallsItselfOnce) {
  LauncherCase c;
  installProduct(c);
  const std::string setup = joinPath(joinPath(c.root(), "Загрузки"), kSetupName);
  copy(launcherExe(), setup);
  RunOptions o = withRecord(c);
  o.exe = setup;
  RunResult r = c.run(o);
  EXPECT_EQ(r.exitCode, 0u);
  const std::string installed = joinPath(dataDir(c), kInstalledName);
  EXPECT_EQ(readText(installed), readText(setup));
  EXPECT_FALSE(fileExists(installed + ".part"));
  EXPECT_THAT(logMessages(dataDir(c)), Contains("загрузчик установлен: " + installed));

  // Started from the installed launcher: the same file, so nothing is written.
  WIN32_FILE_ATTRIBUTE_DATA before{}, after{};
  GetFileAttributesExW(utf16(installed).value().c_str(), GetFileExInfoStandard, &before);
  o.exe = installed;
  r = c.run(o);
  EXPECT_EQ(r.exitCode, 0u);
  GetFileAttributesExW(utf16(installed).value().c_str(), GetFileExInfoStandard, &after);
  EXPECT_EQ(CompareFileTime(&before.ftLastWriteTime, &after.ftLastWriteTime), 0);
  auto lines = logMessages(dataDir(c));
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(),
                    [](const std::string& l) { return l.rfind("загрузчик установлен", 0) == 0; }),
      1);
}

// One run of a launcher copy from outside the data folder against the server:
// it installs itself and then asks for the published build.
struct SelfUpdateRun {
  LauncherCase c;
  std::string setup = joinPath(joinPath(c.root(), "Downloads"), kSetupName);
  std::string installed = joinPath(dataDir(c), kInstalledName);
  std::string newCopy = DataFolder(dataDir(c)).newLauncher();
  std::string oldCopy = DataFolder(dataDir(c)).oldLauncher();
  std::string launcher = readText(launcherExe());

  // The members are ready by the time the body runs, so setup can serve as the target.
  SelfUpdateRun() { copy(launcherExe(), setup); }
  // By default the downloaded copy is started; passing installed instead plays the user's next
  // start from the data folder.
  RunResult run(const std::string& relay, const std::string& exe = "") {
    RunOptions o = withRecord(c);
    o.exe = exe.empty() ? setup : exe;
    o.env[kRelayVariable] = relay;
    return c.run(o);
  }
  // Collects the two possible outcomes of a self-update, failed and done. An empty result means
  // that the launcher had nothing to say about it.
  std::vector<std::string> selfLines() {
    std::vector<std::string> out;
    for (const auto& l : logMessages(dataDir(c)))
      if (l.rfind("себя обновить", 0) == 0 || l.rfind("загрузчик обновлён", 0) == 0)
        out.push_back(l);
    return out;
  }
};

TEST(SelfUpdate, ADifferentPublishedBuildIsSwappedIn) {
  SelfUpdateRun u;
  // A launcher build with trailing bytes: a different digest, and it still runs.
  const std::string build = u.launcher + std::string(4096, 'x');
  PublishedServer pub(joinPath(u.c.root(), "server"), build);
  RunResult r = u.run(pub.server().base());
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_THAT(r.boxes, IsEmpty());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole executables.
  EXPECT_TRUE(readText(u.installed) == build);
  // The launcher first installed itself from setup and then made way for the published build, so
  // the old copy holds the original bytes.
  EXPECT_TRUE(readText(u.oldCopy) == u.launcher);
  EXPECT_FALSE(fileExists(u.newCopy));
  EXPECT_THAT(u.selfLines(),
              ElementsAre("загрузчик обновлён, новая версия заработает со следующего запуска"));

  // The next start of the installed (new) launcher drops the old copy and,
  // with the digests now equal, downloads nothing.
  pub.server().clear();
  r = u.run(pub.server().base(), u.installed);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_FALSE(fileExists(u.oldCopy));
  EXPECT_TRUE(readText(u.installed) == build);
  // Still the one line from the first run: the second start logged neither a swap nor a failure.
  EXPECT_EQ(u.selfLines().size(), 1u);
}

TEST(SelfUpdate, SameDigestDownloadsNothing) {
  SelfUpdateRun u;
  PublishedServer pub(joinPath(u.c.root(), "server"), u.launcher);
  RunResult r = u.run(pub.server().base());
  EXPECT_EQ(r.exitCode, 0u);
  // The version request shows that the server was consulted, so the missing download below is a
  // decision and not a lost connection.
  EXPECT_TRUE(pub.asked("/get/version"));
  EXPECT_FALSE(pub.asked(std::string("/get/") + kSetupName));
  EXPECT_THAT(u.selfLines(), IsEmpty());
  EXPECT_FALSE(fileExists(u.oldCopy));
}

TEST(SelfUpdate, FailedDownloadsLeaveTheInstalledLauncher) {
  // The arrange function spoils a server that is already publishing a good build, and cause is a
  // part of the expected error. An empty cause matches any text, so the broken connection may be
  // worded in any way.
  struct {
    const char* name;
    std::function<void(PublishedServer&, const std::string&)> arrange;
    const char* cause;  // what the log line's error must contain
  } cases[] = {
      {"404 on the build",
       [](PublishedServer& p, const std::string&) {
         Fault f;
         f.status = 404;
         f.reason = "Not Found";
         f.body = "<html>404</html>";
         p.server().set(std::string("/get/") + kSetupName, f);
       },
       "сервер ответил 404 Not Found"},
      {"upper-case digest",
       [](PublishedServer& p, const std::string& build) {
         // The digest is right but for its letter case, and the launcher must still refuse it: the
         // comparison is exact.
         std::string d = sha256Hex(build);
         for (auto& ch : d) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
         p.publishDigest(d);
       },
       "отпечаток не совпал"},
      {"connection broken mid-body",
       [](PublishedServer& p, const std::string&) {
         Fault f;
         f.cutAfter = 1000;
         p.server().set(std::string("/get/") + kSetupName, f);
       },
       ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    SelfUpdateRun u;
    // The added text changes the digest, which is what makes the launcher try to download at all.
    const std::string build = u.launcher + "different";
    PublishedServer pub(joinPath(u.c.root(), "server"), build);
    k.arrange(pub, build);
    RunResult r = u.run(pub.server().base());
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_TRUE(readText(u.installed) == u.launcher);
    EXPECT_FALSE(fileExists(u.newCopy));
    auto lines = u.selfLines();
    // Exactly one line is allowed, and the check is fatal because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("себя обновить не вышло: "));
    EXPECT_THAT(lines[0], HasSubstr(k.cause));
  }
}

TEST(SelfUpdate, UnreachableServerLogsNothingAndDropsTheOldCopy) {
  SelfUpdateRun u;
  // Stands in for the copy left by an earlier swap. Its removal must not depend on reaching the
  // server.
  put(u.oldCopy, "previous launcher");
  RunResult r = u.run(kUnreachableRelay);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(readText(u.installed) == u.launcher);
  EXPECT_FALSE(fileExists(u.oldCopy));
  // An unreachable server is passed over in silence, unlike the failed downloads above, which log
  // one line each.
  EXPECT_THAT(u.selfLines(), IsEmpty());
}

// A launcher started from a Downloads folder must take no DLL from there.
// Each planted DLL leaves "<name>.loaded" beside itself when loaded.
TEST(DllPlanting, NoDllIsLoadedFromTheLaunchersFolder) {
  // By default Windows looks for most DLLs in the program's own folder before the system one, so a
  // file with one of these names would be picked up unless the launcher prevents it.
  const char* names[] = {
      "winhttp.dll",  "dwmapi.dll",   "bcrypt.dll",  "uxtheme.dll",   "version.dll",
      "imm32.dll",    "comctl32.dll", "ws2_32.dll",  "crypt32.dll",   "secur32.dll",
      "iphlpapi.dll", "dnsapi.dll",   "userenv.dll", "cryptbase.dll", "winmm.dll",
      "propsys.dll",  "wldp.dll",     "profapi.dll", "ncrypt.dll",    "sspicli.dll",
  };
  SelfUpdateRun u;
  // The published build differs from the running one, so the run includes the download and the
  // swap.
  PublishedServer pub(joinPath(u.c.root(), "server"), u.launcher + "newer");
  const std::string folder = parentDir(u.setup);
  for (const char* n : names) copy(fixture("lumo_planted_dll.dll"), joinPath(folder, n));

  // Windowed, so the window's DLLs are touched too; the server makes the run
  // go through the version request, the build download and the manifest.
  RunResult r = u.run(pub.server().base());
  EXPECT_EQ(r.exitCode, 0u);
  // This and the log check below prove that the run got through the network code; without them, an
  // early exit would also leave no ".loaded" file behind.
  EXPECT_TRUE(pub.asked(std::string("/get/") + kSetupName));
  EXPECT_THAT(u.selfLines(), Contains(HasSubstr("загрузчик обновлён")));
  for (const auto& f : listDir(folder)) EXPECT_THAT(f, Not(HasSubstr(".loaded")));
}

}  // namespace
}  // namespace lumo::e2e
