// The runner of the service control program against the stand-in sc.exe:
// arguments arrive exactly, output is captured, failures and a hung program
// come back as errors in bounded time.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/stop.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "records/folder_security.h"
#include "service/event_log.h"
#include "service/sc.h"
#include "support/tempdir.h"

namespace lumo {
namespace {

std::string fixtureSc() { return joinPath(e2e::binDir(), "scfixture\\sc.exe"); }

// The stand-in reads its settings from the environment it inherits.
class ScEnv {
 public:
  explicit ScEnv(const TempDir& dir)
      : state_(joinPath(dir.path(), "state.json")), record_(joinPath(dir.path(), "calls.jsonl")) {
    set("LUMO_SC_STATE", state_);
    set("LUMO_SC_RECORD", record_);
  }
  ~ScEnv() {
    for (const char* n : {"LUMO_SC_STATE", "LUMO_SC_RECORD", "LUMO_SC_FAIL", "LUMO_SC_HANG"})
      SetEnvironmentVariableW(utf16(n).value().c_str(), nullptr);
  }
  static void set(const char* name, const std::string& value) {
    SetEnvironmentVariableW(utf16(name).value().c_str(), utf16(value).value().c_str());
  }
  nlohmann::json lastCall() const {
    std::string text = e2e::readText(record_);
    if (text.empty()) return nlohmann::json();
    text.pop_back();
    return nlohmann::json::parse(text.substr(text.rfind('\n') + 1));
  }
  const std::string& state() const { return state_; }

 private:
  std::string state_, record_;
};

TEST(ScRunner, ArgumentsArriveExactlyAsListed) {
  TempDir tmp;
  ScEnv env(tmp);
  const std::vector<std::string> args = {"config",
                                         "tarvo",
                                         "binPath=",
                                         "\"C:\\Program Files\\Морвик\\morviklumo.exe\" --service",
                                         "",
                                         "trail\\",
                                         "two words\\",
                                         "quote\"in",
                                         "tab\there",
                                         "back\\\\\"slash"};
  ASSERT_TRUE(writeFile(env.state(), R"({"binPath":"old","state":"stopped"})").ok());
  Result<std::string> s = runHidden(fixtureSc(), args, Output::discard, kScTimeLimitMs);
  EXPECT_TRUE(s.ok()) << s.error().message();
  if (s.ok()) EXPECT_EQ(*s, "") << "discarded output is no value";
  auto call = env.lastCall();
  ASSERT_TRUE(call.contains("argv"));
  EXPECT_EQ(call["argv"].get<std::vector<std::string>>(), args) << call["commandLine"];
  EXPECT_EQ(nlohmann::json::parse(e2e::readText(env.state()))["binPath"], args[3]);
}

TEST(ScRunner, TheQueryOutputIsCapturedAndFailuresNameTheStatus) {
  TempDir tmp;
  ScEnv env(tmp);
  Result<std::string> missing =
      runHidden(fixtureSc(), {"qc", "tarvo"}, Output::capture, kScTimeLimitMs);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "код выхода 1060");
  EXPECT_EQ(missing.error().kind(), ErrorKind::exitStatus);
  EXPECT_EQ(missing.error().code(), 1060) << "the status that alone means no service";

  ASSERT_TRUE(writeFile(env.state(), R"({"binPath":"\"C:\\x\\tarvo.exe\"","start":"auto"})").ok());
  Result<std::string> s = runHidden(fixtureSc(), {"qc", "tarvo"}, Output::capture, kScTimeLimitMs);
  ASSERT_TRUE(s.ok()) << s.error().message();
  const std::string& out = *s;
  EXPECT_EQ(out.rfind("[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: tarvo\r\n", 0), 0u)
      << out;
  EXPECT_NE(out.find("        BINARY_PATH_NAME   : \"C:\\x\\tarvo.exe\"\r\n"), std::string::npos)
      << out;

  ScEnv::set("LUMO_SC_FAIL", "stop,qc");
  Result<std::string> failed =
      runHidden(fixtureSc(), {"qc", "tarvo"}, Output::capture, kScTimeLimitMs);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "код выхода 5");

  Result<std::string> notThere =
      runHidden(joinPath(tmp.path(), "no-such.exe"), {"qc"}, Output::discard, kScTimeLimitMs);
  ASSERT_FALSE(notThere.ok());
  EXPECT_EQ(notThere.error().message().rfind("не запустить ", 0), 0u) << notThere.error().message();
  EXPECT_NE(notThere.error().kind(), ErrorKind::exitStatus) << "it never ran";
}

// The stand-in's last run, which hung, is no longer running.
void expectLastCallEnded(const ScEnv& env) {
  auto call = env.lastCall();
  ASSERT_TRUE(call.contains("pid"));
  HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, call["pid"].get<DWORD>());
  if (p) {
    EXPECT_EQ(WaitForSingleObject(p, 5000), WAIT_OBJECT_0) << "the hung program was ended";
    CloseHandle(p);
  }
}

TEST(ScRunner, AHungProgramIsEndedAtTheTimeLimit) {
  TempDir tmp;
  ScEnv env(tmp);
  ScEnv::set("LUMO_SC_HANG", "qc");
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "output captured" : "output discarded");
    const ULONGLONG start = GetTickCount64();
    Result<std::string> s =
        runHidden(fixtureSc(), {"qc", "tarvo"}, capture ? Output::capture : Output::discard, 1500);
    const ULONGLONG took = GetTickCount64() - start;
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message(), "нет ответа за 1 с, остановлено");
    EXPECT_NE(s.error().kind(), ErrorKind::exitStatus) << "ended by us, not by itself";
    EXPECT_LT(took, 10000u);
    expectLastCallEnded(env);
  }
}

// A stop request ends a hung program at once, long before its time limit,
// and the run says it was stopped rather than that it failed.
TEST(ScRunner, AStopRequestEndsAHungProgramAtOnce) {
  TempDir tmp;
  ScEnv env(tmp);
  ScEnv::set("LUMO_SC_HANG", "qc");
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "output captured" : "output discarded");
    std::stop_source stop;
    std::thread requester([&] {
      Sleep(1000);
      stop.request_stop();
    });
    Result<std::string> s =
        runHidden(fixtureSc(), {"qc", "tarvo"}, capture ? Output::capture : Output::discard,
                  kScTimeLimitMs, stop.get_token());
    requester.join();
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(isStopRequest(s.error())) << s.error().message();
    expectLastCallEnded(env);
  }
}

// Nobody can guess the pipe's name to create it first, and only this
// process's account may open it.
TEST(ScRunner, TheOutputPipeIsUnguessableAndOurs) {
  auto a = outputPipe();
  auto b = outputPipe();
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_TRUE(b.ok()) << b.error().message();
  const std::wstring prefix = L"\\\\.\\pipe\\morviklumo-sc-";
  for (const auto* p : {&a.value(), &b.value()}) {
    ASSERT_EQ(p->name.rfind(prefix, 0), 0u);
    const std::wstring random = p->name.substr(prefix.size());
    EXPECT_EQ(random.size(), 32u);
    EXPECT_EQ(random.find_first_not_of(L"0123456789abcdef"), std::wstring::npos) << utf8(random);
  }
  EXPECT_NE(a.value().name, b.value().name);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetSecurityInfo(a.value().read.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &dacl, nullptr, &sd),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a null access list lets everyone in";
  ASSERT_EQ(dacl->AceCount, 1u);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  EXPECT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
  wchar_t* sid = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &sid));
  EXPECT_EQ(utf8(sid), processUserSid());
  LocalFree(sid);
  LocalFree(sd);

  // A second instance of the name, as another user would try to make, is refused.
  HANDLE second = CreateNamedPipeW(a.value().name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 2,
                                   0, 0, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
}

// The event log as the launcher reaches it. Wine keeps none: the report
// succeeds and nothing can be read back, so here only the calls are shown to
// work; what is reported, and how often, is shown natively through the seam.
TEST(EventLog, AReportReachesTheSystem) {
  SystemEventLog log;
  Status s = log.report("проверка: служба tarvo не может работать");
  EXPECT_TRUE(s.ok()) << s.error().message();
  for (const PastEvent& e : log.recent(kEventQuietSeconds)) EXPECT_FALSE(e.text.empty());
}

// Whatever the search path holds, sc() runs the system folder's sc.exe.
TEST(ScRunner, ScIsTheSystemFoldersOnly) {
  TempDir tmp;
  ScEnv env(tmp);
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  EXPECT_EQ(scProgram(), joinPath(utf8(std::wstring_view(dir, n)), "sc.exe"));

  const std::string path = getEnv("PATH");
  ScEnv::set("PATH", joinPath(e2e::binDir(), "scfixture") + ";" + path);
  ASSERT_TRUE(writeFile(env.state(), R"({"binPath":"\"C:\\x\\tarvo.exe\""})").ok());
  std::string out;
  (void)sc({"qc", "tarvo"}, &out);
  ScEnv::set("PATH", path);
  EXPECT_TRUE(env.lastCall().is_null()) << "the stand-in on the search path ran";
  EXPECT_EQ(out.find("tarvo.exe"), std::string::npos) << out;
}

}  // namespace
}  // namespace lumo
