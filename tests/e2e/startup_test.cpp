// The launcher's start-up under Wine: run mode and data folder choice, server
// address, fatal reports and the records they leave.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "records/report.h"

namespace lumo::e2e {
namespace {

using ::testing::HasSubstr;

// Runs the real launcher in a fresh LauncherCase for each scenario and judges it from outside:
// exit code, message boxes, log lines, update.json and the folders it leaves. Tests steer a run
// through RunOptions (arguments, environment, working directory) or by placing files in the data
// folder beforehand. The first log line names the chosen folder and server, so most checks of
// those choices read it. Fatal outcomes still end with exit code 0; the boxes and records tell
// them apart.
bool startsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// Makes a folder impossible to create (running as root, permissions alone
// do not stop Wine): its parent is a regular file.
std::string blockedFolder(const LauncherCase& c) {
  // A path below a regular file cannot be created by any user, so makeDirs-like calls on the
  // result fail even for root.
  std::string file = joinPath(c.root(), "not-a-folder");
  (void)writeFile(file, "x");
  return joinPath(file, "ProgramData");
}

// Without an option the launcher tries the machine folder, then LOCALAPPDATA, then USERPROFILE,
// then the working directory. An exact "--install", "--service" or "--uninstall" anywhere in the
// arguments fixes the machine folder, so a blocked one ends in a box instead of a fallback.
TEST(Startup, DataFolderChoice) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool blockMachine;  // ProgramData cannot be written, so the probe fails
    bool emptyLocal, emptyProfile;
    // "box" expects the run to stop with an error; the other values name the folder that must hold
    // the data.
    const char* want;  // "machine", "user", "profile", "cwd" or "box"
  } cases[] = {
      {"probe succeeds", {}, false, false, false, "machine"},
      {"probe fails", {}, true, false, false, "user"},
      {"--install skips the probe", {"--install"}, true, false, false, "box"},
      {"--service", {"x", "--service"}, true, false, false, "box"},
      {"--uninstall", {"--uninstall"}, true, false, false, "box"},
      {"--Install does not count", {"--Install"}, true, false, false, "user"},
      {"--install=1 does not count", {"--install=1"}, true, false, false, "user"},
      {"--inst does not count", {"--inst"}, true, false, false, "user"},
      {"no LOCALAPPDATA", {}, true, true, false, "profile"},
      {"no LOCALAPPDATA nor USERPROFILE", {}, true, true, true, "cwd"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LauncherCase c("папка");
    RunOptions o;
    o.args = k.args;
    std::string machine = c.machineDataDir();
    if (k.blockMachine) {
      o.env["ProgramData"] = blockedFolder(c);
      // The expected machine folder moves along with the overridden variable; c.machineDataDir()
      // still names the usual place, which must then stay untouched.
      machine = joinPath(*o.env["ProgramData"], kLauncherName);
    }
    if (k.emptyLocal) o.env["LOCALAPPDATA"] = "";
    if (k.emptyProfile) o.env["USERPROFILE"] = "";
    std::string cwd = joinPath(c.root(), "cwd");
    ASSERT_TRUE(makeDirs(cwd).ok());
    // A working directory of its own lets the "cwd" case find the relative folder at a known
    // place.
    o.cwd = cwd;
    RunResult r = c.run(o);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(r.timedOut);
    const std::string want = k.want;
    // For "box" the last branch only supplies a value; the loop continues before dataDir is read.
    std::string dataDir = want == "machine"   ? machine
                          : want == "user"    ? c.userDataDir()
                          : want == "profile" ? joinPath(c.userProfile(), kProfileFolderName)
                          : want == "cwd"     ? joinPath(cwd, kProfileFolderName)
                                              : machine;
    if (want == "box") {
      ASSERT_EQ(r.boxes.size(), 1u);
      EXPECT_TRUE(startsWith(r.boxes[0].text, "не удалось создать папку программы: "))
          << r.boxes[0].text;
      // No quiet fallback: the per-user folder must not appear when the option demanded the
      // machine one.
      EXPECT_FALSE(fileExists(c.userDataDir()));
      continue;
    }
    EXPECT_TRUE(statPath(joinPath(dataDir, "app")).ok()) << dataDir;
    auto lines = logMessages(dataDir);
    ASSERT_FALSE(lines.empty()) << dataDir;
    // The last resort is relative to the working directory, and logged so.
    const std::string shown = want == "cwd" ? std::string(kProfileFolderName) : dataDir;
    EXPECT_EQ(lines[0], "запуск, папка " + shown + ", сервер " + kUnreachableRelay);
    // When blocked, the choice must leave nothing in the default machine folder, and below
    // likewise nothing in the per-user folder unless it was chosen.
    if (want != "machine") {
      EXPECT_FALSE(fileExists(c.machineDataDir()));
    }
    if (want != "user") {
      EXPECT_FALSE(fileExists(c.userDataDir()));
    }
    if (want == "machine") {
      // The probe cleans up after itself.
      for (const auto& n : listDir(dataDir)) EXPECT_FALSE(startsWith(n, "probe-")) << n;
    }
  }
}

// An empty ProgramData gives "--install" no machine folder to insist on, so here the option does
// not end in the box seen above.
TEST(Startup, InstallWithEmptyProgramDataUsesThePerUserFolder) {
  LauncherCase c;
  RunOptions o;
  o.args = {"--install"};
  o.env["ProgramData"] = "";
  RunResult r = c.run(o);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(fileExists(joinPath(c.userDataDir(), "app")));
  EXPECT_FALSE(fileExists(c.machineDataDir()));
}

TEST(Startup, ElementZeroIsNeverAnOption) {
  LauncherCase c;
  RunOptions o;
  o.argv0 = "--service";
  o.env["ProgramData"] = blockedFolder(c);
  RunResult r = c.run(o);
  // Were "--service" taken as an option, the blocked machine folder would be
  // chosen and the run would end with a box instead.
  EXPECT_TRUE(fileExists(joinPath(c.userDataDir(), "app")));
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_THAT(r.boxes[0].text, HasSubstr("программа ещё не установлена"));
}

// A non-empty TARVO_RELAY beats the arguments. Otherwise the first "--relay" in either spelling
// wins: with a.invalid before b.invalid the log shows a.invalid, and swapping them shows
// b.invalid. An empty "--relay=" counts as a given address, while a final "--relay" with no value
// falls back to the built-in one.
TEST(Startup, ServerAddress) {
  struct Case {
    std::optional<std::string> env;
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:7", {"--relay", "http://127.0.0.1:8"}, "http://127.0.0.1:7"},
      {"", {"--relay", "http://a.invalid", "--relay=http://b.invalid"}, "http://a.invalid"},
      {"", {"--relay=http://b.invalid", "--relay", "http://a.invalid"}, "http://b.invalid"},
      {"", {"--relay="}, ""},
      {"", {"--relay", "::::garbage"}, "::::garbage"},
      {std::nullopt, {"x", "--relay"}, LUMO_DEFAULT_RELAY},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.want);
    LauncherCase c;
    RunOptions o;
    o.args = k.args;
    o.env["TARVO_RELAY"] = k.env;
    RunResult r = c.run(o);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(r.timedOut);
    auto lines = logMessages(c.machineDataDir());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "запуск, папка " + c.machineDataDir() + ", сервер " + k.want);
    // Whatever the address, the run reaches its end and reports it.
    EXPECT_EQ(readText(joinPath(c.machineDataDir(), "update.json")),
              R"({"status":"failed","version":"","percent":0})");
  }
}

TEST(Startup, UnreachableServerWithNothingInstalled) {
  LauncherCase c("Иван случай");
  RunResult r = c.run();
  EXPECT_EQ(r.exitCode, 0u);
  const std::string dataDir = c.machineDataDir();
  auto lines = logMessages(dataDir);
  // Start, failed update and its report are the least that must be there; the checks below index
  // and step through them.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "запуск, папка " + dataDir + ", сервер " + kUnreachableRelay);
  auto failed = std::find_if(lines.begin(), lines.end(),
                             [](auto& l) { return startsWith(l, "обновление не выполнено: "); });
  ASSERT_NE(failed, lines.end());
  // Guards the dereference of the line after the failure, which has to be the report.
  ASSERT_NE(failed + 1, lines.end());
  const std::string report = *(failed + 1);
  EXPECT_TRUE(startsWith(report, "ОШИБКА: программа ещё не установлена, а связи с сервером нет: "))
      << report;
  // The report carries the synchronisation error itself.
  EXPECT_EQ(report.substr(report.find("сервером нет: ") + strlen("сервером нет: ")),
            failed->substr(strlen("обновление не выполнено: ")));
  const std::string entry = joinPath(joinPath(dataDir, "app"), kProductProgram);
  EXPECT_EQ(lines.back(), "ОШИБКА: не найден " + entry);
  EXPECT_EQ(readText(joinPath(dataDir, "update.json")),
            R"({"status":"failed","version":"","percent":0})");
  // One box for the failed synchronisation, then one for the entry program that is not there to
  // start.
  ASSERT_EQ(r.boxes.size(), 2u);
  EXPECT_EQ(r.boxes[0].caption, "morvik.lumo");
  EXPECT_EQ(r.boxes[0].text, report.substr(strlen("ОШИБКА: ")));
  EXPECT_EQ(r.boxes[1].text, "не найден " + entry);
  EXPECT_EQ(r.boxes[1].caption, kCaption);
}

// With a program already in "app", the same unreachable server shows no box, the status reads
// "uptodate" and the program is started.
TEST(Startup, UnreachableServerFallsBackToTheInstalledProgram) {
  LauncherCase c;
  const std::string app = joinPath(c.machineDataDir(), "app");
  ASSERT_TRUE(makeDirs(app).ok());
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  // Any real executable will do as the installed program; hostname.exe prints a name and exits by
  // itself.
  ASSERT_TRUE(CopyFileW((std::wstring(sys) + L"\\hostname.exe").c_str(),
                        utf16(joinPath(app, kProductProgram)).value().c_str(), FALSE));
  RunResult r = c.run();
  EXPECT_EQ(r.exitCode, 0u);
  // The streamed text is evaluated only when the expectation fails, that is when a first box
  // exists.
  EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;
  EXPECT_EQ(readText(joinPath(c.machineDataDir(), "update.json")),
            R"({"status":"uptodate","version":"","percent":0})");
  auto lines = logMessages(c.machineDataDir());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "запущено: " + joinPath(app, kProductProgram));
}

TEST(Startup, ApplicationFolderThatIsAFile) {
  LauncherCase c;
  ASSERT_TRUE(makeDirs(c.machineDataDir()).ok());
  ASSERT_TRUE(writeFile(joinPath(c.machineDataDir(), "app"), "in the way").ok());
  RunResult r = c.run();
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.boxes.size(), 1u);
  EXPECT_TRUE(startsWith(r.boxes[0].text, "не удалось создать папку программы: "))
      << r.boxes[0].text;
  EXPECT_EQ(r.boxes[0].caption, kCaption);
  EXPECT_EQ(r.boxes[0].icon, "error");
  auto lines = logMessages(c.machineDataDir());
  // The single line is the error itself: the folder is prepared before even the start line is
  // logged.
  ASSERT_EQ(lines.size(), 1u) << "no update run, no launch";
  EXPECT_EQ(lines[0], "ОШИБКА: " + r.boxes[0].text);
  EXPECT_EQ(readText(joinPath(c.machineDataDir(), "update.json")),
            R"({"status":"failed","version":"","percent":0})");
  // The obstructing file must survive with its bytes unchanged.
  EXPECT_EQ(readText(joinPath(c.machineDataDir(), "app")), "in the way");
}

TEST(Startup, LogAppendsAcrossRunsAndLockedRecordsAreLostSilently) {
  LauncherCase c;
  ASSERT_EQ(c.run().exitCode, 0u);
  const std::string dataDir = c.machineDataDir();
  std::size_t first = logMessages(dataDir).size();
  // With no lines from the first run, lines[first] below would compare lines[0] with itself.
  ASSERT_GT(first, 0u);
  ASSERT_EQ(c.run().exitCode, 0u);
  auto lines = logMessages(dataDir);
  ASSERT_GT(lines.size(), first);
  // If the first run left 4 lines, index 4 is where the second begins; same folder and server, so
  // the same start line.
  EXPECT_EQ(lines[first], lines[0]) << "the second run appends after the first";

  // Both records held open without sharing: the run still ends normally.
  const std::string log = joinPath(dataDir, "launcher.log");
  const std::string status = joinPath(dataDir, "update.json");
  const std::string logBefore = readText(log);
  // Share mode 0 makes every other open of the file fail while the handle lives, so the launcher
  // can neither append to the log nor rewrite the status.
  UniqueFile a(
      CreateFileW(utf16(log).value().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  UniqueFile b(CreateFileW(utf16(status).value().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           0, nullptr));
  ASSERT_TRUE(a && b);
  RunResult r = c.run();
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_FALSE(r.timedOut);
  // The user still sees both errors although neither could be recorded.
  EXPECT_EQ(r.boxes.size(), 2u);
  // The handles shut out this test's own reads too, so they must go before the log is compared.
  a.reset();
  b.reset();
  EXPECT_EQ(readText(log), logBefore);
}

}  // namespace
}  // namespace lumo::e2e
