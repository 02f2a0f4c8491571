// The earlier agent's folder end to end. Wine sets ProgramFiles afresh in
// every process, so the folder is the prefix's own "C:\Program Files\tarvo";
// these tests run in a prefix of their own, and each removes the folder before
// and after.
#include <windows.h>

#include "base/product_names.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/tree.h"
#include "service_case.h"
#include "support/links.h"
#include "support/rights.h"

namespace lumo::e2e {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AgentFolder {
 public:
  AgentFolder() { tidy(); }
  ~AgentFolder() { tidy(); }
  const std::string path = joinPath(getEnv("ProgramFiles"), "tarvo");
  const std::string program = joinPath(path, "tarvo.exe");
  const std::string link = joinPath(path, "outside");

 private:
  void tidy() {
    dropFolderLink(link);
    (void)removeTree(path);
  }
};

TEST(LegacyE2E, AServiceOnTheAgentIsRepointedAndTheAgentRemovedInTheSameRun) {
  ServiceCase k;
  // A data folder whose path has spaces: the program text keeps it one path.
  const std::string programData = joinPath(k.c.root(), "Program Data");
  ASSERT_TRUE(makeDirs(programData).ok());
  k.options.env["ProgramData"] = programData;
  const std::string data = joinPath(programData, kLauncherName);
  const std::string launcher = joinPath(data, kInstalledName);

  AgentFolder folder;
  const std::string& agent = folder.path;
  put(joinPath(agent, kProductProgram), "agent");
  put(joinPath(agent, "sub\\locked.dll"), "ro");
  SetFileAttributesW(utf16(joinPath(agent, "sub\\locked.dll")).value().c_str(),
                     FILE_ATTRIBUTE_READONLY);
  const std::string canary = joinPath(k.c.root(), "canary");
  put(joinPath(canary, "keep.txt"), "keep");
  ASSERT_TRUE(makeFolderLink(folder.link, canary));
  k.service("\"" + joinPath(agent, kProductProgram) + "\"");

  k.run();
  EXPECT_EQ(k.changes(), repointCalls(launcher));
  EXPECT_EQ(k.serviceNow()["binPath"], programText(launcher));
  EXPECT_EQ(k.serviceNow()["state"], "running");
  EXPECT_EQ(readText(joinPath(canary, "keep.txt")), "keep") << "nothing behind the link is touched";
  EXPECT_FALSE(fileExists(folder.program));
  EXPECT_FALSE(fileExists(joinPath(agent, "sub")));
  // Windows removes the link as a folder entry; Wine cannot remove its links
  // in place, and then the removal reports the link as its first failure.
  const std::string last = isFolderLink(folder.link)
                               ? "старую копию убрать не вышло: не удалить " + folder.link + ": "
                               : "убрана установка прежней схемы: " + agent;
  const auto lines = ServiceCase::serviceLines(data);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "служба переведена на загрузчик: " + launcher + " --service");
  EXPECT_EQ(lines[1].substr(0, last.size()), last);
  if (!isFolderLink(folder.link)) {
    EXPECT_FALSE(fileExists(agent));
  }
}

// Without rights (a ProgramData where the data folder cannot be made) nothing
// changes; the run says what waits, and the agent's folder stays while the
// service still runs it.
TEST(LegacyE2E, WithoutRightsOnlyWhatWaitsIsLogged) {
  ServiceCase k;
  put(joinPath(k.c.root(), "blocker"), "a file where a folder would have to be");
  k.options.env["ProgramData"] = joinPath(k.c.root(), "blocker\\ProgramData");
  const std::string data = k.c.userDataDir();
  AgentFolder folder;
  const std::string& agent = folder.path;
  put(joinPath(agent, kProductProgram), "agent");
  put(joinPath(joinPath(k.c.localAppData(), kAgentName), "prefs.json"),
      R"({"launch_mode": "once"})");
  k.service("\"" + joinPath(agent, kProductProgram) + "\"");

  k.run();
  EXPECT_THAT(k.changes(), IsEmpty());
  EXPECT_THAT(
      ServiceCase::serviceLines(data),
      ElementsAre("выбран разовый запуск, служба ждёт удаления — нужны права администратора",
                  "старая копия " + joinPath(agent, kProductProgram) +
                      " оставлена: служба всё ещё на неё смотрит"));
  EXPECT_TRUE(fileExists(joinPath(agent, kProductProgram)));

  // No service and a wish for one: creation waits for rights, and with no
  // service left the agent's folder goes.
  ASSERT_TRUE(DeleteFileW(utf16(k.state).value().c_str()));
  put(joinPath(joinPath(k.c.localAppData(), kAgentName), "prefs.json"),
      R"({"launch_mode": "service"})");
  k.run();
  EXPECT_THAT(k.changes(), IsEmpty());
  auto lines = ServiceCase::serviceLines(data);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "выбрана работа службой, её ещё нет — нужны права администратора");
  EXPECT_EQ(lines[3], "убрана установка прежней схемы: " + agent);
}

// A folder that others may write in is taken over, its rights and those of
// everything inside reset, before it is removed. (Wine keeps the access list
// as mode bits, so what it shows here is everyone's write bit.)
TEST(LegacyE2E, AFolderOthersMayWriteIsTakenOverBeforeItIsRemoved) {
  ServiceCase k;
  AgentFolder folder;
  put(folder.program, "agent");
  put(joinPath(folder.path, "sub\\lib.dll"), "lib");
  for (const std::string& p : {folder.path, joinPath(folder.path, "sub"), folder.program})
    ASSERT_TRUE(grantEveryoneFullControl(p)) << p;
  k.run();
  EXPECT_FALSE(fileExists(folder.path));
  EXPECT_THAT(
      ServiceCase::serviceLines(k.c.machineDataDir()),
      ElementsAre("права на старую копию " + folder.path + " сброшены: запись разрешена S-1-1-0",
                  "убрана установка прежней схемы: " + folder.path));
}

// A query that fails or hangs is no "no service": the service may still run
// the agent's program, so its folder stays, and so does the service.
TEST(LegacyE2E, AnUnansweredQueryLeavesTheServiceAndTheAgentAlone) {
  struct Row {
    const char* name;
    const char* variable;
    const char* cause;
  };
  for (const Row& r : {Row{"failing", "LUMO_SC_FAIL", "sc qc: код выхода 5"},
                       Row{"hanging", "LUMO_SC_HANG", "sc qc: нет ответа за 60 с, остановлено"}}) {
    SCOPED_TRACE(r.name);
    ServiceCase k;
    AgentFolder folder;
    put(folder.program, "agent");
    put(joinPath(joinPath(k.c.localAppData(), kAgentName), "prefs.json"),
        R"({"launch_mode": "service"})");
    k.service("\"" + folder.program + "\"");
    k.options.env[r.variable] = "qc";
    k.run();
    EXPECT_THAT(k.changes(), IsEmpty());
    EXPECT_EQ(k.serviceNow()["binPath"], "\"" + folder.program + "\"");
    EXPECT_TRUE(fileExists(folder.program));
    EXPECT_THAT(
        ServiceCase::serviceLines(k.c.machineDataDir()),
        ElementsAre(std::string("служба не ответила на запрос, её настройка и уборка старой "
                                "копии отложены: ") +
                    r.cause));
  }
}

}  // namespace
}  // namespace lumo::e2e
