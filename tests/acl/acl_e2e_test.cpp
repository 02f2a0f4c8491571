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

#include <nlohmann/json.hpp>

#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "e2e/harness.h"
#include "e2e/served_release.h"
#include "support/files.h"
#include "support/release.h"
#include "support/rights.h"

namespace lumo::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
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
  std::string out = utf8(s);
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
    d.sddl = utf8(text);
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

// The one line the fresh folder's log gets for a folder moved aside: named
// "morvik.lumo.untrusted-" and 32 random hexadecimal digits beside it.
void expectMovedLine(const std::string& line, const std::string& dir, const std::string& why) {
  const std::string head =
      "прежняя папка небезопасна (" + why + "): перенесена в " + dir + ".untrusted-";
  const std::string tail = " и удаляется, всё загружается заново";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  ASSERT_GE(line.size(), head.size() + tail.size()) << line;
  EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  const std::string hex = line.substr(head.size(), line.size() - head.size() - tail.size());
  EXPECT_EQ(hex.size(), 32u) << line;
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << line;
}

// Only the folder is left beside ProgramData's other entries: nothing moved
// aside, and no fresh folder under its temporary name.
void expectOnlyTheFolder(const std::string& programData) {
  EXPECT_EQ(listDir(programData), std::vector<std::string>{kLauncherName});
}

TEST(MachineFolderRights, FolderOthersMayWriteIsMovedAsideAndItsFilesAreGone) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--service"}}) {
    SCOPED_TRACE(args.empty() ? "write probe" : args[0]);
    LauncherCase c;
    const std::string dir = c.machineDataDir();
    const std::string app = joinPath(dir, "app");
    const std::string data = joinPath(app, "data.bin");
    // A product file nested past the plain path limit goes as well.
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
    expectMovedLine(lines[0], dir, std::string("запись разрешена ") + kEveryone);
    EXPECT_EQ(lines[1], "запуск, папка " + dir + ", сервер " + kUnreachableRelay);
    for (const auto& p : {dir, app}) expectProtected(p);
    // Nothing of what was there is kept, here or under another name.
    EXPECT_FALSE(fileExists(data));
    EXPECT_FALSE(fileExists(deep));
    expectOnlyTheFolder(c.programData());

    // The fresh folder is left alone.
    c.run(withArgs(args));
    lines = logMessages(dir);
    EXPECT_EQ(countStarting(lines, "прежняя папка "), 1u);
    EXPECT_EQ(countStarting(lines, "запуск, папка "), 2u);
  }
}

// What cannot be removed of a folder moved aside is logged, and the run goes
// on in the fresh folder. Here a file below is held open without delete
// sharing: Windows would refuse to move the folder then, Wine moves it all the
// same, which lets the removal after the move fail.
TEST(MachineFolderRights, WhatCannotBeRemovedAfterTheMoveIsOnlyLogged) {
  LauncherCase c;
  const std::string dir = c.machineDataDir(), held = joinPath(dir, "app\\data.bin");
  lumo::testing::put(held, "product");
  openToEveryone(dir);
  UniqueFile open(CreateFileW(systemPath(held).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(open);

  RunResult r = c.run();
  EXPECT_FALSE(r.timedOut);
  auto lines = logMessages(dir);
  ASSERT_GE(lines.size(), 3u);
  expectMovedLine(lines[0], dir, std::string("запись разрешена ") + kEveryone);
  const std::string prefix = std::string(kLauncherName) + ".untrusted-";
  const std::string asideName = lines[0].substr(lines[0].find(prefix), prefix.size() + 32);
  const std::string aside = joinPath(c.programData(), asideName);
  EXPECT_EQ(lines[1].rfind("перенесённую папку " + aside + " удалить не вышло: ", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "запуск, папка " + dir + ", сервер " + kUnreachableRelay);
  EXPECT_EQ(listDir(c.programData()), (std::vector<std::string>{kLauncherName, asideName}));
  EXPECT_EQ(listDir(joinPath(aside, "app")), std::vector<std::string>{"data.bin"});
}

// Folders another Unix account made, laid out by foreign_folder.sh: Wine shows
// their owner as someone else. Wine cannot give a file to another owner, and
// the launcher no longer tries: the folder and what another account put in it
// are moved aside and removed, and a fresh folder of its own takes the place.
std::string foreignProgramData(const char* name) {
  return joinPath(joinPath(LUMO_FOREIGN_DIR, name), "ProgramData");
}

TEST(MachineFolderRights, ForeignOwnedFolderIsReplacedByAFreshOne) {
  for (const char* name : {"probe", "install"}) {
    SCOPED_TRACE(name);
    LauncherCase c;
    RunOptions o;
    if (std::string(name) == "install") o.args = {"--install"};
    o.env["ProgramData"] = foreignProgramData(name);
    const std::string dir = joinPath(*o.env["ProgramData"], kLauncherName);
    Descriptor before = readBack(dir);
    ASSERT_TRUE(before.read);
    ASSERT_NE(before.owner, selfSid()) << before.sddl;
    ASSERT_TRUE(mayWrite(before, kEveryone)) << before.sddl;

    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    // The boxes say there is nothing to start yet (no server here), none of
    // them that the folder cannot be used.
    for (const MessageBoxSeen& box : r.boxes)
      EXPECT_THAT(box.text, Not(HasSubstr("папк"))) << box.text;
    auto lines = logMessages(dir);
    ASSERT_GE(lines.size(), 2u);
    expectMovedLine(lines[0], dir, "чужой владелец " + before.owner);
    EXPECT_EQ(lines[1], "запуск, папка " + dir + ", сервер " + kUnreachableRelay);
    expectProtected(dir);
    EXPECT_NE(readBack(dir).owner, before.owner);
    EXPECT_FALSE(fileExists(joinPath(dir, "app\\data.bin")));
    expectOnlyTheFolder(*o.env["ProgramData"]);
    EXPECT_FALSE(fileExists(c.userDataDir())) << "the machine-wide folder serves";
  }
}

// A folder that cannot be moved is refused and left as it was: nothing in it
// is read, and nothing is made beside it. Under --install the report is the
// box alone (nothing is written into a folder others control).
TEST(MachineFolderRights, AFolderThatCannotBeMovedIsRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    bool runFromInside;  // the launcher started from its installed copy there
    bool heldOpen;       // another program holds the folder open without delete sharing
    std::string reason;  // after "папка <dir> небезопасна (запись разрешена S-1-1-0)"
  } cases[] = {
      // Windows refuses to rename a folder with an open file below it, as the
      // running launcher is; Wine renames it all the same, so this shows the
      // launcher's own refusal, and the native decision table the rest.
      {"from inside", true, false,
       std::string(", а загрузчик запущен из неё: остановите службу ") + kServiceName +
           " и один раз запустите установку (" + kSetupName +
           ") от имени администратора не из этой папки"},
      // On Windows a file held open below it fails the rename the same way;
      // Wine renames regardless, but keeps the folder's own sharing.
      {"held open", false, true, " и не перенесена: открытие "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    LauncherCase c;
    const std::string dir = c.machineDataDir(), app = joinPath(dir, "app");
    lumo::testing::put(joinPath(app, "data.bin"), "product");
    RunOptions o = withArgs({"--install"});
    if (k.runFromInside) {
      o.exe = joinPath(dir, kInstalledName);
      ASSERT_TRUE(writeFile(o.exe, readText(launcherExe())).ok());
    }
    for (const auto& p : {dir, app}) openToEveryone(p);
    const std::vector<std::string> before = listDir(dir);
    UniqueFile held;
    if (k.heldOpen) {
      held.reset(CreateFileW(systemPath(dir).c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      ASSERT_TRUE(held);
    }

    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.boxes.size(), 1u);
    const std::string head = "не удалось создать папку программы: папка " + dir +
                             " небезопасна (запись разрешена " + kEveryone + ")" + k.reason;
    EXPECT_EQ(r.boxes[0].text.rfind(head, 0), 0u) << r.boxes[0].text;
    EXPECT_EQ(listDir(dir), before);
    EXPECT_EQ(readText(joinPath(app, "data.bin")), "product");
    expectOnlyTheFolder(c.programData());
  }
}

// What any user can lay out under ProgramData before the product is first
// installed there: a folder open to everyone with a manifest whose entry is
// their own program, that program in app\, and a folder where the release's
// entry program is to be written, so the synchronisation fails on its rename
// and the run falls back to "the installed version". None of it is read, run
// or kept: the folder is moved aside and removed, and the genuine release is
// installed afresh and started.
TEST(MachineFolderRights, APlantedInstallationIsNeverStarted) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--install"}}) {
    SCOPED_TRACE(args.empty() ? "write probe" : args[0]);
    LauncherCase c("подмена");
    ServedRelease release(joinPath(c.root(), "server"));
    release.publish("1", {{"data.txt", "genuine"}});
    const std::string dir = c.machineDataDir(), app = joinPath(dir, "app");
    // The planted program is the product fixture too, as is the release's:
    // the record it leaves names which of them was started.
    const std::string planted = readText(joinPath(binDir(), "lumo_product_fixture.exe"));
    lumo::testing::put(joinPath(app, "evil.exe"), planted);
    lumo::testing::put(joinPath(app, "prog.exe\\in the way"), "blocks the rename");
    const manifest fake{
        "0",
        "evil.exe",
        {{"evil.exe", static_cast<std::int64_t>(planted.size()), sha256Hex(planted)}}};
    lumo::testing::put(joinPath(dir, "manifest.json"), encodeManifest(fake));
    for (const auto& p : {dir, app, joinPath(app, "evil.exe"), joinPath(app, "prog.exe")})
      openToEveryone(p);

    RunOptions o = withArgs(args);
    // As from a shortcut that names the folder as its working folder.
    o.cwd = dir;
    o.env[kRelayVariable] = release.relay();
    const std::string record = joinPath(c.root(), "record.json");
    o.env["LUMO_PRODUCT_RECORD"] = record;
    RunResult r = c.run(o);
    EXPECT_FALSE(r.timedOut);
    EXPECT_TRUE(r.boxes.empty()) << r.boxes[0].text;

    // One program is started per run: the record names which.
    const auto started = nlohmann::json::parse(readText(record), nullptr, false);
    ASSERT_TRUE(started.is_object()) << "nothing was started";
    EXPECT_EQ(started["argv"][0].get<std::string>(), joinPath(app, "prog.exe"));
    EXPECT_EQ(listDir(app), (std::vector<std::string>{"data.txt", "prog.exe"}));
    EXPECT_TRUE(readText(joinPath(app, "prog.exe")) == planted) << "the release's program, a file";
    EXPECT_THAT(readText(joinPath(dir, "manifest.json")), HasSubstr("\"entry\": \"prog.exe\""));
    // Nothing of the planted layout is left, at the old name or another.
    expectOnlyTheFolder(c.programData());
    expectProtected(dir);
  }
}

}  // namespace
}  // namespace lumo::e2e
