// The runner of the service control program against the stand-in sc.exe:
// arguments arrive exactly, output is captured, failures and a hung program
// come back as errors in bounded time.
#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "e2e/harness.h"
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
      SetEnvironmentVariableW(wide(n).c_str(), nullptr);
  }
  static void set(const char* name, const std::string& value) {
    SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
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
  const std::vector<std::string> args = {
      "config", "tarvo", "binPath=", "\"C:\\Program Files\\Морвик\\morviklumo.exe\" --service",
      "",       "trail\\", "two words\\", "quote\"in", "tab\there", "back\\\\\"slash"};
  ASSERT_TRUE(writeFile(env.state(), R"({"binPath":"old","state":"stopped"})").ok());
  Status s = runHidden(fixtureSc(), args, nullptr, kScTimeLimitMs);
  EXPECT_TRUE(s.ok()) << s.error().message();
  auto call = env.lastCall();
  ASSERT_TRUE(call.contains("argv"));
  EXPECT_EQ(call["argv"].get<std::vector<std::string>>(), args) << call["commandLine"];
  EXPECT_EQ(nlohmann::json::parse(e2e::readText(env.state()))["binPath"], args[3]);
}

TEST(ScRunner, TheQueryOutputIsCapturedAndFailuresNameTheStatus) {
  TempDir tmp;
  ScEnv env(tmp);
  std::string out = "stale";
  Status missing = runHidden(fixtureSc(), {"qc", "tarvo"}, &out, kScTimeLimitMs);
  ASSERT_TRUE(missing.failed());
  EXPECT_EQ(missing.error().message(), "exit status 1060");

  ASSERT_TRUE(writeFile(env.state(), R"({"binPath":"\"C:\\x\\tarvo.exe\"","start":"auto"})").ok());
  Status s = runHidden(fixtureSc(), {"qc", "tarvo"}, &out, kScTimeLimitMs);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(out.rfind("[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: tarvo\r\n", 0), 0u) << out;
  EXPECT_NE(out.find("        BINARY_PATH_NAME   : \"C:\\x\\tarvo.exe\"\r\n"), std::string::npos) << out;

  ScEnv::set("LUMO_SC_FAIL", "stop,qc");
  Status failed = runHidden(fixtureSc(), {"qc", "tarvo"}, &out, kScTimeLimitMs);
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.error().message(), "exit status 5");

  Status notThere = runHidden(joinPath(tmp.path(), "no-such.exe"), {"qc"}, nullptr, kScTimeLimitMs);
  ASSERT_TRUE(notThere.failed());
  EXPECT_EQ(notThere.error().message().rfind("start ", 0), 0u) << notThere.error().message();
}

TEST(ScRunner, AHungProgramIsEndedAtTheTimeLimit) {
  TempDir tmp;
  ScEnv env(tmp);
  ScEnv::set("LUMO_SC_HANG", "qc");
  for (bool capture : {true, false}) {
    SCOPED_TRACE(capture ? "output captured" : "output discarded");
    std::string out;
    const ULONGLONG start = GetTickCount64();
    Status s = runHidden(fixtureSc(), {"qc", "tarvo"}, capture ? &out : nullptr, 1500);
    const ULONGLONG took = GetTickCount64() - start;
    ASSERT_TRUE(s.failed());
    EXPECT_EQ(s.error().message(), "no answer within 1 s, stopped");
    EXPECT_LT(took, 10000u);
    auto call = env.lastCall();
    ASSERT_TRUE(call.contains("pid"));
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, call["pid"].get<DWORD>());
    if (p) {
      EXPECT_EQ(WaitForSingleObject(p, 5000), WAIT_OBJECT_0) << "the hung program was ended";
      CloseHandle(p);
    }
  }
}

// A letter beyond ASCII that the OEM code page holds, so the stand-in's bytes
// for it differ from its UTF-8; empty when the code page has none of them.
std::wstring oemLetter() {
  for (const wchar_t* letter : {L"\u00e9", L"\u0416"}) {  // é, Ж
    BOOL lossy = FALSE;
    char bytes[8];
    const int n = WideCharToMultiByte(CP_OEMCP, 0, letter, 1, bytes, sizeof bytes, nullptr, &lossy);
    if (n == 1 && !lossy && static_cast<unsigned char>(bytes[0]) >= 0x80) return letter;
  }
  return {};
}

// The launcher's own path is matched against this output; with a letter
// beyond ASCII in it, a misread code page would never match.
TEST(ScRunner, TheQueryOutputIsReadFromTheOemCodePage) {
  TempDir tmp;
  ScEnv env(tmp);
  const std::wstring letter = oemLetter();
  ASSERT_FALSE(letter.empty()) << "OEM code page " << GetOEMCP();
  const std::string program = "\"C:\\Caf" + narrow(letter) + "\\tarvo.exe\"";
  ASSERT_TRUE(writeFile(env.state(), nlohmann::json{{"binPath", program}}.dump()).ok());
  std::string raw;
  Status direct = runHidden(fixtureSc(), {"qc", "tarvo"}, &raw, kScTimeLimitMs);
  ASSERT_TRUE(direct.ok()) << direct.error().message();
  ASSERT_EQ(raw.find(program), std::string::npos) << "the stand-in writes OEM bytes: " << raw;

  const std::string path = getEnv("PATH");
  ScEnv::set("PATH", joinPath(e2e::binDir(), "scfixture"));
  std::string out;
  Status s = sc({"qc", "tarvo"}, &out);
  ScEnv::set("PATH", path);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_NE(out.find("BINARY_PATH_NAME   : " + program + "\r\n"), std::string::npos) << out;
}

TEST(ScRunner, ScIsFoundOnTheSearchPathOnly) {
  TempDir tmp;
  ScEnv env(tmp);
  const std::string path = getEnv("PATH");
  ScEnv::set("PATH", "");
  Status none = sc({"qc", "tarvo"});
  ASSERT_TRUE(none.failed());
  EXPECT_EQ(none.error().message(), "sc qc: sc.exe not found on the search path");

  ScEnv::set("PATH", "relative;" + joinPath(e2e::binDir(), "scfixture"));
  ASSERT_TRUE(writeFile(env.state(), R"({"binPath":"\"C:\\x\\tarvo.exe\""})").ok());
  std::string out;
  Status s = sc({"qc", "tarvo"}, &out);
  EXPECT_TRUE(s.ok()) << s.error().message();
  EXPECT_NE(out.find("BINARY_PATH_NAME   : \"C:\\x\\tarvo.exe\""), std::string::npos) << out;
  Status failing = sc({"delete", "nothing"});
  ASSERT_TRUE(failing.failed());
  EXPECT_EQ(failing.error().message(), "sc delete: exit status 1060");
  ScEnv::set("PATH", path);
}

}  // namespace
}  // namespace lumo
