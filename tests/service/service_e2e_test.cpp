// The real launcher under Wine with a stand-in "sc.exe" first on the search
// path: what it runs, with which arguments and how, and what it logs.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "service_case.h"

namespace lumo::e2e {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ServiceE2E, NoPreferenceNoServiceRunsOnlyHiddenQueries) {
  ServiceCase k;
  k.run();
  const std::string data = k.c.machineDataDir();
  EXPECT_TRUE(fileExists(joinPath(k.c.root(), "record.json"))) << "the product was started";
  const auto calls = k.calls();
  ASSERT_FALSE(calls.empty());
  for (const auto& call : calls) {
    EXPECT_EQ(call["argv"].get<Argv>(), (Argv{"qc", kServiceName}));
    EXPECT_TRUE(call["stdinEmpty"].get<bool>());
    EXPECT_FALSE(call["consoleWindow"].get<bool>());
    EXPECT_EQ(call["showWindow"], SW_HIDE);
    EXPECT_EQ(call["cwd"].get<std::string>(), k.c.root()) << "the launcher's own current folder";
  }
  EXPECT_THAT(ServiceCase::serviceLines(data), IsEmpty());
}

TEST(ServiceE2E, ServiceModeCreatesTheServiceOnTheLauncherOnce) {
  ServiceCase k;
  put(joinPath(k.c.programData(), "tarvo\\prefs.json"), R"({"launch_mode": ""})");
  put(joinPath(k.c.localAppData(), "tarvo\\prefs.json"), R"({"Launch_Mode": "service", "x": [1]})");
  const std::string data = k.c.machineDataDir();
  const std::string launcher = joinPath(data, kInstalledName);

  k.run();
  EXPECT_EQ(k.changes(), (std::vector<Argv>{{"create", "tarvo", "binPath=", programText(launcher),
                                             "start=", "auto", "DisplayName=", "tarvo agent"},
                                            {"failure", "tarvo", "reset=", "86400", "actions=",
                                             "restart/5000/restart/15000/restart/60000"},
                                            {"failureflag", "tarvo", "1"},
                                            {"start", "tarvo"}}));
  const auto s = k.serviceNow();
  EXPECT_EQ(s["binPath"], programText(launcher));
  EXPECT_EQ(s["displayName"], "tarvo agent");
  EXPECT_EQ(s["start"], "auto");
  EXPECT_EQ(s["state"], "running");
  EXPECT_EQ(s["failureFlag"], "1") << "the recovery actions apply to a product that ends unasked";
  EXPECT_THAT(ServiceCase::serviceLines(data), ElementsAre("служба установлена на загрузчик"));

  // The next run finds the service on the launcher: queries only.
  const std::size_t before = k.changes().size();
  k.run();
  EXPECT_EQ(k.changes().size(), before);
  EXPECT_EQ(ServiceCase::serviceLines(data).size(), 1u);
}

TEST(ServiceE2E, AFailingCreateRunsNeitherRecoveryNorStart) {
  ServiceCase k;
  put(joinPath(joinPath(k.c.localAppData(), kAgentName), "prefs.json"),
      R"({"launch_mode": "service"})");
  k.options.env["LUMO_SC_FAIL"] = "create";
  k.run();
  ASSERT_EQ(k.changes().size(), 1u);
  EXPECT_EQ(k.changes()[0][0], "create");
  EXPECT_THAT(ServiceCase::serviceLines(k.c.machineDataDir()),
              ElementsAre("службу установить не вышло: sc create: код выхода 5"));
}

std::vector<std::string> prefsLines(const std::string& dataDir) {
  std::vector<std::string> out;
  for (const auto& l : logMessages(dataDir))
    if (l.rfind("файл настроек ", 0) == 0) out.push_back(l);
  return out;
}

// A preference under ProgramData that a user could have written (here the
// test's own account owns it, as a user owns what he creates there) is
// passed over with one line, and LOCALAPPDATA decides; a file longer than
// 64 KiB is passed over wherever it is. (Wine keeps no access lists, only
// owners and mode bits: the owners and entries that are believed are shown
// by the native tests.)
TEST(ServiceE2E, APreferenceAUserCouldHaveWrittenIsPassedOver) {
  ServiceCase k;
  const std::string machinePrefs = joinPath(joinPath(k.c.programData(), kAgentName), "prefs.json");
  const std::string userPrefs = joinPath(joinPath(k.c.localAppData(), kAgentName), "prefs.json");
  put(machinePrefs, R"({"launch_mode": "once"})");
  put(userPrefs, R"({"launch_mode": "service"})" + std::string(70000, ' '));
  k.service("\"C:\\Program Files\\tarvo\\tarvo.exe\"");
  k.run();
  const std::string data = k.c.machineDataDir();
  auto lines = prefsLines(data);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("файл настроек " + machinePrefs +
                                              " пропущен: чужой владелец S-1-5-"));
  EXPECT_EQ(lines[1], "файл настроек " + userPrefs + " пропущен: длиннее 64 КБ");
  ASSERT_FALSE(k.serviceNow().is_null()) << "not removed: no preference is known";

  put(userPrefs, R"({"launch_mode": "service"})");
  ASSERT_TRUE(DeleteFileW(utf16(k.state).value().c_str()));
  k.run();
  EXPECT_EQ(k.serviceNow()["binPath"], programText(joinPath(data, kInstalledName))) << "created";
}

// A service whose program names the installed launcher but would never
// connect to the service manager (no quotes, no "--service") is re-pointed;
// one with the exact text and an administrator's own arguments after it stays.
TEST(ServiceE2E, OnlyTheExactProgramTextCountsAsTheLauncher) {
  ServiceCase k;
  const std::string launcher = joinPath(k.c.machineDataDir(), kInstalledName);
  k.service(launcher);
  k.run();
  EXPECT_EQ(k.changes(), repointCalls(launcher));
  EXPECT_EQ(k.serviceNow()["binPath"], programText(launcher));

  const std::string own = programText(launcher) + " --relay=https://mirror.example";
  k.service(own);
  const std::size_t before = k.changes().size();
  k.run();
  EXPECT_EQ(k.changes().size(), before);
  EXPECT_EQ(k.serviceNow()["binPath"], own);
}

// A stop only asks: the stand-in, like Windows, reports STOP_PENDING for a
// while and refuses a start meanwhile. The re-point waits for STOPPED before
// it starts the service, whatever language sc labels its answers in; a
// service that does not stop in 30 s is left stopped-to-be and not started.
TEST(ServiceE2E, ARepointWaitsForTheStopBeforeTheStart) {
  ServiceCase k;
  const std::string launcher = joinPath(k.c.machineDataDir(), kInstalledName);
  const std::string repointed = "служба переведена на загрузчик: " + launcher + " --service";
  k.service("\"C:\\Program Files\\tarvo\\tarvo.exe\"");
  k.options.env["LUMO_SC_STOP_POLLS"] = "2";
  k.options.env["LUMO_SC_RUSSIAN"] = "1";
  k.run();
  EXPECT_EQ(k.changes(), repointCalls(launcher));
  EXPECT_EQ(k.serviceNow()["state"], "running");
  EXPECT_EQ(k.serviceNow()["failureFlag"], "1");
  EXPECT_EQ(k.serviceNow()["binPath"], programText(launcher));
  EXPECT_THAT(ServiceCase::serviceLines(k.c.machineDataDir()), ElementsAre(repointed));

  ServiceCase stuck;
  stuck.service("\"C:\\Program Files\\tarvo\\tarvo.exe\"");
  stuck.options.env["LUMO_SC_STOP_POLLS"] = "never";
  stuck.run();
  EXPECT_EQ(stuck.changes().size(), 3u) << "stop, config and its flag, no start";
  EXPECT_EQ(stuck.serviceNow()["state"], "stop_pending");
  EXPECT_THAT(ServiceCase::serviceLines(stuck.c.machineDataDir()),
              ElementsAre("служба переведена на загрузчик: " +
                          joinPath(stuck.c.machineDataDir(), kInstalledName) +
                          " --service, но не остановилась за 30 с и не перезапущена"));
}

// The shipped launcher runs the system's sc.exe only: one planted in a folder
// first on the search path, or in the current folder, is never run.
TEST(ServiceE2E, AnScPlantedOnTheSearchPathIsNeverRun) {
  ServiceCase k;
  k.options.exe = launcherExe();
  const std::string planted = joinPath(k.c.root(), "tools");
  ASSERT_TRUE(makeDirs(planted).ok());
  for (const std::string& dir : {planted, k.c.root()})
    ASSERT_TRUE(CopyFileW(utf16(joinPath(scFolder(), "sc.exe")).value().c_str(),
                          utf16(joinPath(dir, "sc.exe")).value().c_str(), FALSE));
  k.options.env["PATH"] = planted + ";.;" + getEnv("PATH");
  k.run();
  EXPECT_FALSE(fileExists(k.record)) << readText(k.record);
  EXPECT_TRUE(fileExists(joinPath(k.c.root(), "record.json"))) << "the run went on";
}

}  // namespace
}  // namespace lumo::e2e
