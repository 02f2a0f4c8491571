// The machine-wide data folder's rights under Wine: what the launcher creates,
// and what it does with a folder that others may write in or that another
// account owns. Descriptors are read back through the system, as any other
// program would see them.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "e2e/harness.h"
#include "support/rights.h"

namespace lumo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kEveryone = "S-1-1-0";
constexpr DWORD kReadExecute = 0x001200a9;
// Everything that changes an object, its children or its descriptor.
constexpr DWORD kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                         FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                         GENERIC_ALL;

std::string sidText(PSID sid) {
  wchar_t* s = nullptr;
  if (!ConvertSidToStringSidW(sid, &s)) return "?";
  std::string out = narrow(s);
  LocalFree(s);
  return out;
}

std::string selfSid() {
  HANDLE t = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t);
  BYTE buf[512];
  DWORD n = 0;
  GetTokenInformation(t, TokenUser, buf, sizeof buf, &n);
  CloseHandle(t);
  return sidText(reinterpret_cast<TOKEN_USER*>(buf)->User.Sid);
}

struct Entry {
  std::string sid;
  DWORD mask;
};
struct Descriptor {
  bool read = false;
  std::string owner;
  std::vector<Entry> allowed;
  std::string sddl;  // for the failure messages
};

Descriptor readBack(const std::string& path) {
  Descriptor d;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(systemPath(path).c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                            &dacl, nullptr, &sd) != ERROR_SUCCESS)
    return d;
  d.read = true;
  d.owner = owner ? sidText(owner) : "";
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (GetAce(dacl, i, &ace) &&
        static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* a = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      d.allowed.push_back({sidText(&a->SidStart), a->Mask});
    }
  }
  wchar_t* text = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
          nullptr)) {
    d.sddl = narrow(text);
    LocalFree(text);
  }
  LocalFree(sd);
  return d;
}

bool mayWrite(const Descriptor& d, const std::string& sid) {
  return std::any_of(d.allowed.begin(), d.allowed.end(),
                     [&](const Entry& e) { return e.sid == sid && (e.mask & kWrite); });
}

bool othersMayWrite(const Descriptor& d) {
  const std::string self = selfSid();
  return std::any_of(d.allowed.begin(), d.allowed.end(), [&](const Entry& e) {
    return (e.mask & kWrite) && e.sid != kSystem && e.sid != kAdministrators && e.sid != self;
  });
}

// The protected form as this platform shows it: owned by Administrators (or,
// where the file system keeps no owner of its own, by the administrator
// running the tests), writable by SYSTEM and administrators only, readable and
// runnable by everyone.
void expectProtected(const std::string& path) {
  SCOPED_TRACE(path);
  Descriptor d = readBack(path);
  ASSERT_TRUE(d.read);
  EXPECT_THAT(d.owner, ::testing::AnyOf(kAdministrators, selfSid())) << d.sddl;
  EXPECT_FALSE(othersMayWrite(d)) << d.sddl;
  auto everyone = std::find_if(d.allowed.begin(), d.allowed.end(),
                               [](const Entry& e) { return e.sid == kEveryone; });
  ASSERT_NE(everyone, d.allowed.end()) << d.sddl;
  EXPECT_EQ(everyone->mask & kReadExecute, kReadExecute) << d.sddl;
}

// Gives everyone full control, as a folder made by hand under ProgramData may.
void openToEveryone(const std::string& path) {
  ASSERT_TRUE(grantEveryoneFullControl(path)) << path;
  ASSERT_TRUE(othersMayWrite(readBack(path))) << path;
}

RunOptions withArgs(const std::vector<std::string>& args) {
  RunOptions o;
  o.args = args;
  return o;
}

size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

TEST(MachineFolderRights, CreatedProtected) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--install"}}) {
    SCOPED_TRACE(args.empty() ? "write probe" : args[0]);
    LauncherCase c("права");
    RunResult r = c.run(withArgs(args));
    EXPECT_FALSE(r.timedOut);
    const std::string dir = c.machineDataDir();
    auto lines = logMessages(dir);
    ASSERT_FALSE(lines.empty());
    // Made right from the start: nothing to repair.
    EXPECT_EQ(lines[0], "запуск, папка " + dir + ", сервер " + kUnreachableRelay);
    expectProtected(dir);
    // What is made inside inherits it. (Wine keeps no descriptor: it shows one
    // made from the Unix owner and mode, so here these read back the same
    // whether or not the launcher passed its own; see the note on the rights.)
    for (const char* inside : {"app", "launcher.log", "morviklumo.exe"})
      expectProtected(joinPath(dir, inside));
  }
}

TEST(MachineFolderRights, FolderOthersMayWriteIsRepaired) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--service"}}) {
    SCOPED_TRACE(args.empty() ? "write probe" : args[0]);
    LauncherCase c;
    const std::string dir = c.machineDataDir();
    const std::string app = joinPath(dir, "app");
    const std::string data = joinPath(app, "data.bin");
    // A product file nested past the plain path limit is reached as well.
    std::string deep = app;
    for (char d = 'a'; d < 'h'; ++d) deep = joinPath(deep, std::string(40, d));
    deep = joinPath(deep, "deep.bin");
    ASSERT_TRUE(makeDirs(parentDir(deep)).ok());
    ASSERT_TRUE(writeFile(data, "product").ok());
    ASSERT_TRUE(writeFile(deep, "deep").ok());
    for (const auto& p : {dir, app, data, deep}) openToEveryone(p);

    RunResult r = c.run(withArgs(args));
    EXPECT_FALSE(r.timedOut);
    auto lines = logMessages(dir);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "права на папку " + dir + " восстановлены: запись разрешена " + kEveryone);
    EXPECT_EQ(lines[1], "запуск, папка " + dir + ", сервер " + kUnreachableRelay);
    for (const auto& p : {dir, app, data, deep}) expectProtected(p);
    // Rights change, files stay.
    EXPECT_EQ(readText(data), "product");
    EXPECT_EQ(readText(deep), "deep");

    // Once repaired, the folder is left alone.
    c.run(withArgs(args));
    lines = logMessages(dir);
    EXPECT_EQ(countStarting(lines, "права на папку "), 1u);
    EXPECT_EQ(countStarting(lines, "запуск, папка "), 2u);
  }
}

// Folders another Unix account made, laid out by foreign_folder.sh: Wine shows
// their owner as someone else. Wine cannot give a file to another owner (it
// keeps no owner apart from the Unix one), so the repair resets the rights but
// the owner stays foreign, the check after the repair sees that, and the
// launcher keeps out of the folder: nothing of its own is written there.
std::string foreignProgramData(const char* name) {
  return joinPath(joinPath(LUMO_FOREIGN_DIR, name), "ProgramData");
}

void expectLeftAlone(const std::string& dir) {
  const std::vector<std::string> want = {"app"};
  EXPECT_EQ(listDir(dir), want);
  EXPECT_EQ(listDir(joinPath(dir, "app")), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(readText(joinPath(dir, "app\\data.bin")), "product");
}

TEST(MachineFolderRights, ForeignOwnedFolderIsNeverUsed) {
  {
    SCOPED_TRACE("write probe");
    LauncherCase c;
    RunOptions o;
    o.env["ProgramData"] = foreignProgramData("probe");
    const std::string dir = joinPath(*o.env["ProgramData"], kLauncherName);
    Descriptor before = readBack(dir);
    ASSERT_TRUE(before.read);
    ASSERT_NE(before.owner, selfSid()) << before.sddl;
    ASSERT_TRUE(mayWrite(before, kEveryone)) << before.sddl;

    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    // The probe answers no, so the per-user folder serves.
    EXPECT_TRUE(fileExists(joinPath(c.userDataDir(), "app")));
    auto lines = logMessages(c.userDataDir());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "запуск, папка " + c.userDataDir() + ", сервер " + kUnreachableRelay);
    expectLeftAlone(dir);
    // The part of the repair Wine can carry out did happen: everyone lost the
    // right to write, in the folder and below it; the owner stays as it was.
    for (const auto& p : {dir, joinPath(dir, "app"), joinPath(dir, "app\\data.bin")}) {
      Descriptor after = readBack(p);
      EXPECT_EQ(after.owner, before.owner) << p;
      EXPECT_FALSE(mayWrite(after, kEveryone)) << p << " " << after.sddl;
    }
  }
  {
    SCOPED_TRACE("--install");
    LauncherCase c;
    RunOptions o;
    o.args = {"--install"};
    o.env["ProgramData"] = foreignProgramData("install");
    const std::string dir = joinPath(*o.env["ProgramData"], kLauncherName);
    const std::string owner = readBack(dir).owner;
    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    // No per-user fallback here: the run ends with the report, in a box only.
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].text, "не удалось создать папку программы: права на папку " + dir +
                                   " не исправлены: чужой владелец " + owner);
    expectLeftAlone(dir);
    EXPECT_FALSE(fileExists(c.userDataDir()));
  }
}
}  // namespace
}  // namespace lumo::e2e
