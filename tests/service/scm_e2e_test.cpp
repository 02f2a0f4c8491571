// The installed launcher under Wine's real service manager: registered and
// started with Wine's own sc.exe, it connects in time, stays running, starts
// the product, and ends it and itself cleanly on a stop.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/tree.h"
#include "e2e/harness.h"
#include "e2e/served_release.h"
#include "service/sc.h"

namespace lumo::e2e {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

std::string systemSc() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return joinPath(utf8(std::wstring_view(dir, n)), "sc.exe");
}

struct ServiceNow {
  DWORD state = 0;
  DWORD pid = 0;
  DWORD exitCode = 0;          // as the service reported it
  DWORD specificExitCode = 0;  // when exitCode is ERROR_SERVICE_SPECIFIC_ERROR
};

ServiceNow queryService(const std::string& name) {
  ServiceNow out;
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!scm) return out;
  SC_HANDLE svc = OpenServiceW(scm, utf16(name).value().c_str(), SERVICE_QUERY_STATUS);
  if (svc) {
    SERVICE_STATUS_PROCESS sp{};
    DWORD needed = 0;
    if (QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&sp), sizeof sp,
                             &needed))
      out = {sp.dwCurrentState, sp.dwProcessId, sp.dwWin32ExitCode, sp.dwServiceSpecificExitCode};
    CloseServiceHandle(svc);
  }
  CloseServiceHandle(scm);
  return out;
}

bool waitFor(const std::function<bool()>& done, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    if (done()) return true;
    Sleep(200);
  }
  return done();
}

Status wineSc(const std::vector<std::string>& args) {
  Result<std::string> run = runHidden(systemSc(), args, Output::discard, 60000);
  if (!run.ok()) return run.error();
  return {};
}

// A service registered with Wine's own sc.exe, stopped and deleted on the way
// out whatever the test did.
class RegisteredService {
 public:
  explicit RegisteredService(std::string name) : name_(std::move(name)) { tidy(); }
  ~RegisteredService() { tidy(); }
  const std::string& name() const { return name_; }

 private:
  void tidy() {
    (void)wineSc({"stop", name_});
    waitFor(
        [&] {
          const DWORD state = queryService(name_).state;
          return state != SERVICE_STOP_PENDING && state != SERVICE_RUNNING &&
                 state != SERVICE_START_PENDING;
        },
        30000);
    (void)wineSc({"delete", name_});
  }
  std::string name_;
};

// The ProgramData the service manager gives its programs, which under Wine 8
// is not the one ordinary programs get ("C:\users\Public"): asked of a
// service that only writes it down.
std::string servicesProgramData(const std::string& scratch) {
  RegisteredService probe("lumo-probe-" + std::to_string(GetCurrentProcessId()));
  const std::string answer = joinPath(scratch, "programdata.txt");
  const std::string cmd = joinPath(parentDir(systemSc()), "cmd.exe");
  if (wineSc({"create", probe.name(), "binPath=", cmd + " /c set ProgramData> \"" + answer + "\""})
          .failed())
    return {};
  (void)wineSc({"start", probe.name()});
  std::string text;
  waitFor([&] { return (text = readText(answer)).find("\r\n") != std::string::npos; }, 30000);
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) return {};
  return text.substr(eq + 1, text.find("\r\n") - eq - 1);
}

// The installed launcher in the machine-wide data folder that a "--service"
// run uses, registered as a service; both removed afterwards.
class ServiceManager : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string programData = servicesProgramData(c.root());
    ASSERT_FALSE(programData.empty());
    data = joinPath(programData, kLauncherName);
    app = joinPath(data, "app");
    launcher = joinPath(data, kInstalledName);
    (void)removeTree(data);
    ASSERT_TRUE(makeDirs(data).ok());
    ASSERT_TRUE(
        CopyFileW(utf16(launcherExe()).value().c_str(), utf16(launcher).value().c_str(), FALSE));
  }
  void TearDown() override {
    service.reset();
    if (!data.empty()) (void)removeTree(data);
  }
  // Whether the registered service reports STOPPED within ms.
  bool stoppedWithin(DWORD ms) {
    return waitFor([&] { return queryService(service->name()).state == SERVICE_STOPPED; }, ms);
  }
  // Registers the launcher with "--service" and the given server, and starts it.
  void start(const std::string& relay) {
    service =
        std::make_unique<RegisteredService>("lumo-test-" + std::to_string(GetCurrentProcessId()));
    Status created =
        wineSc({"create", service->name(),
                "binPath=", "\"" + launcher + "\" --service --relay=" + relay, "start=", "demand"});
    ASSERT_TRUE(created.ok()) << created.error().message();
    startedAt = GetTickCount64();
    Status started = wineSc({"start", service->name()});
    ASSERT_TRUE(started.ok()) << started.error().message();
  }

  LauncherCase c{"scm"};
  std::string data, app, launcher;
  std::unique_ptr<RegisteredService> service;
  ULONGLONG startedAt = 0;
};

TEST_F(ServiceManager, TheInstalledLauncherRunsAsAServiceAndStopsCleanly) {
  ServedRelease release(joinPath(c.root(), "server"));
  // The product stays running until it is asked to end, as a service's would.
  release.publish("1", {{"linger.txt", "stay"}});
  start(release.relay());
  const std::string& name = service->name();

  EXPECT_TRUE(waitFor([&] { return fileExists(joinPath(app, "record.json")); }, 60000))
      << readText(joinPath(data, "launcher.log"));
  // Wine's service manager ends a program that has not connected within 10 s.
  const ULONGLONG past = startedAt + 13000;
  if (GetTickCount64() < past) Sleep(static_cast<DWORD>(past - GetTickCount64()));
  const ServiceNow running = queryService(name);
  EXPECT_EQ(running.state, static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_NE(running.pid, 0u);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, running.pid);
  ASSERT_TRUE(process) << lastError().message();
  EXPECT_EQ(WaitForSingleObject(process, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still alive";

  Status stop = wineSc({"stop", name});
  EXPECT_TRUE(stop.ok()) << stop.error().message();
  EXPECT_EQ(WaitForSingleObject(process, 30000), static_cast<DWORD>(WAIT_OBJECT_0))
      << "the launcher ended";
  CloseHandle(process);
  EXPECT_TRUE(waitFor([&] { return queryService(name).state == SERVICE_STOPPED; }, 10000));
  // A stop that was asked for is a clean end: no recovery action is due.
  EXPECT_EQ(queryService(name).exitCode, static_cast<DWORD>(NO_ERROR));
  // Asked, not killed: the product saw the request and ended on its own.
  EXPECT_THAT(readText(joinPath(app, "ended.txt")), ::testing::AnyOf("ctrl", "close"));
  const auto log = logMessages(data);
  EXPECT_THAT(log, Contains("запущено: " + joinPath(app, "prog.exe")));
  for (const auto& line : log) {
    EXPECT_THAT(line, Not(HasSubstr("программа завершилась")));
    EXPECT_THAT(line, Not(HasSubstr("ОШИБКА")));
  }
}

// A stop while the update is still downloading ends the run at once: the
// download is abandoned with its partial file kept, the product is not
// started, one line says why, and the service reports a clean stop. Without
// it the launcher would wait on the held reply for the file's 15 minutes.
TEST_F(ServiceManager, AStopDuringTheUpdateEndsTheRunAtOnce) {
  ServedRelease release(joinPath(c.root(), "server"));
  release.publish("1", {{"big.bin", std::string(4 << 20, 'b')}});
  // A slow server: the first bytes come, then nothing more. The held reply is
  // never resumed: its rest would go to a connection nobody reads any more,
  // and the server's end releases it.
  lumo::testing::Fault slow;
  slow.holdAfter = 64 * 1024;
  release.server().set("/get/files/big.bin", slow);
  start(release.relay());
  const std::string part = joinPath(app, "big.bin.part");
  // Some of the first bytes written: the download is under way and waits.
  ASSERT_TRUE(waitFor([&] { return !readText(part).empty(); }, 60000))
      << readText(joinPath(data, "launcher.log"));
  // Connected and running by now (Wine ends a program that has not connected
  // within 10 s), so the stop reaches the run itself.
  const ULONGLONG past = startedAt + 13000;
  if (GetTickCount64() < past) Sleep(static_cast<DWORD>(past - GetTickCount64()));

  Status stop = wineSc({"stop", service->name()});
  EXPECT_TRUE(stop.ok()) << stop.error().message();
  EXPECT_TRUE(stoppedWithin(20000)) << "state " << queryService(service->name()).state;
  EXPECT_EQ(queryService(service->name()).exitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(fileExists(joinPath(app, "record.json"))) << "the product was not started";
  EXPECT_FALSE(readText(part).empty()) << "the partial file stays for the next run";
  EXPECT_FALSE(fileExists(joinPath(app, "big.bin")));
  const auto log = logMessages(data);
  EXPECT_THAT(
      log,
      Contains("служба остановлена во время обновления, оно продолжится при следующем запуске"));
  for (const auto& line : log) {
    EXPECT_THAT(line, Not(HasSubstr("обновление не выполнено")));
    EXPECT_THAT(line, Not(HasSubstr("ОШИБКА")));
  }
  EXPECT_THAT(readText(joinPath(data, "update.json")),
              ::testing::StartsWith(R"({"status":"updating")"));
}

// Nothing installed and no server: both failure reports are logged and the
// status says failed, but no box waits for a user nobody is; the service
// ends by itself.
TEST_F(ServiceManager, FailureReportsShowNoBoxUnderTheServiceManager) {
  start(kUnreachableRelay);
  EXPECT_TRUE(stoppedWithin(60000)) << "state " << queryService(service->name()).state;
  // Nothing to start is a failure the service manager's recovery actions
  // answer (Wine's does not apply them; Windows restarts the service).
  const ServiceNow stopped = queryService(service->name());
  EXPECT_EQ(stopped.exitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.specificExitCode, 2u);
  const auto log = logMessages(data);
  EXPECT_THAT(
      log, Contains(HasSubstr("ОШИБКА: программа ещё не установлена, а связи с сервером нет: ")));
  EXPECT_THAT(log, Contains("ОШИБКА: не найден " + joinPath(app, kProductProgram)));
  EXPECT_EQ(readText(joinPath(data, "update.json")),
            R"({"status":"failed","version":"","percent":0})");
}

// A machine-wide data folder the service cannot use (here a file stands where
// it should be): no box, no log in it, and the service stops with an error.
// The report goes to the Application event log, which Wine does not keep
// (ReportEventW succeeds and only traces), so what it says and how often is
// shown by the native tests through the same seam.
TEST_F(ServiceManager, AnUnusableDataFolderStopsTheServiceWithAnError) {
  ASSERT_TRUE(removeTree(data).ok());
  ASSERT_TRUE(writeFile(data, "not a folder").ok());
  launcher = launcherExe();
  start(kUnreachableRelay);
  EXPECT_TRUE(stoppedWithin(60000)) << "state " << queryService(service->name()).state;
  const ServiceNow stopped = queryService(service->name());
  EXPECT_EQ(stopped.exitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.specificExitCode, 3u);
  EXPECT_EQ(readText(data), "not a folder");
}

// A product that ends without being asked ends the service with an error, so
// the service manager's recovery actions restart it.
TEST_F(ServiceManager, AProductThatEndsUnaskedStopsTheServiceWithAnError) {
  ServedRelease release(joinPath(c.root(), "server"));
  release.publish("1", {{"data.txt", "ends at once"}});
  start(release.relay());
  EXPECT_TRUE(stoppedWithin(60000)) << readText(joinPath(data, "launcher.log"));
  EXPECT_TRUE(fileExists(joinPath(app, "record.json"))) << "the product ran";
  const ServiceNow stopped = queryService(service->name());
  EXPECT_EQ(stopped.exitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(stopped.specificExitCode, 1u);
}

}  // namespace
}  // namespace lumo::e2e
