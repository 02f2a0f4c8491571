#include "service/reconcile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "base/cmdline.h"
#include "base/stop.h"

namespace lumo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Calls = std::vector<std::vector<std::string>>;
using Lines = std::vector<std::string>;

// The fake uses this folder both as the machine-wide folder and as the expected log folder, so a
// run given kData counts as a machine-wide run unless a test changes one of them.
constexpr const char* kData = "C:\\ProgramData\\morvik.lumo";
const std::string kLauncher = std::string(kData) + "\\" + kInstalledName;
const std::string kAgentFolder = std::string("C:\\Program Files\\") + kAgentName;
const std::string kAgentExe = kAgentFolder + "\\" + kProductProgram;
const std::string kAgentProgram = "\"" + kAgentExe + "\" --run";
// The fake looks files up by their exact text, so this path and the next must match, letter for
// letter, what the code joins from the environment variables and the agent's name.
const std::string kMachinePrefs = std::string("C:\\ProgramData\\") + kAgentName + "\\prefs.json";
const std::string kUserPrefs =
    std::string("C:\\Users\\Иван\\AppData\\Local\\") + kAgentName + "\\prefs.json";

// Laid out like the answer to "sc qc", with CRLF line ends and a DISPLAY_NAME line after the
// program. Whoever reads the program must therefore stop at the end of its line and must not take
// the rest of the output along.
std::string configText(const std::string& program) {
  return "[SC] QueryServiceConfig SUCCESS\r\n\r\nSERVICE_NAME: tarvo\r\n"
         "        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
         "        START_TYPE         : 2   AUTO_START\r\n"
         "        ERROR_CONTROL      : 1   NORMAL\r\n"
         "        BINARY_PATH_NAME   : " +
         program + "\r\n        DISPLAY_NAME       : tarvo agent\r\n";
}

// The word after the state number is a fixed "X", so the code under test can tell the states apart
// by the number alone. The fake passes 1 for stopped, 3 for stop pending and 4 for running.
std::string queryText(int state) {
  return "\r\nSERVICE_NAME: tarvo\r\n        TYPE               : 10  WIN32_OWN_PROCESS\r\n"
         "        STATE              : " +
         std::to_string(state) + "  X\r\n        WIN32_EXIT_CODE    : 0  (0x0)\r\n";
}

// A note as the tests spell it: what happened, then the path it names, the
// detail in brackets and the error after a colon.
std::string shortForm(const ServiceNote& n) {
  static const std::map<ServiceEvent, const char*> names = {
      {ServiceEvent::prefsSkipped, "prefs skipped"},
      {ServiceEvent::unanswered, "unanswered"},
      {ServiceEvent::removalWaitsForRights, "removal waits for rights"},
      {ServiceEvent::removalFailed, "removal failed"},
      {ServiceEvent::removed, "removed"},
      {ServiceEvent::removedWhenThisRunEnds, "removed when this run ends"},
      {ServiceEvent::creationWaitsForRights, "creation waits for rights"},
      {ServiceEvent::creationWaitsForLauncher, "creation waits for the launcher"},
      {ServiceEvent::creationFailed, "creation failed"},
      {ServiceEvent::createdNotStarted, "created, not started"},
      {ServiceEvent::created, "created"},
      {ServiceEvent::repointWaitsForLauncher, "re-point waits for the launcher"},
      {ServiceEvent::repointWaitsForRights, "re-point waits for rights"},
      {ServiceEvent::repointFailed, "re-point failed"},
      {ServiceEvent::repointedForNextStart, "re-pointed for its next start"},
      {ServiceEvent::repointedNotStopped, "re-pointed, not stopped"},
      {ServiceEvent::repointedNotStarted, "re-pointed, not started"},
      {ServiceEvent::repointed, "re-pointed"},
      {ServiceEvent::legacyKept, "legacy kept"},
      {ServiceEvent::legacyRemovalFailed, "legacy removal failed"},
      {ServiceEvent::legacyRightsReset, "legacy rights reset"},
      {ServiceEvent::legacyRemoved, "legacy removed"},
  };
  std::string out = names.at(n.event);
  if (!n.path.empty()) out += " " + n.path;
  if (!n.detail.empty()) out += " (" + n.detail + ")";
  if (n.error) out += ": " + n.error->message();
  return out;
}

// The machine in memory: a service manager that remembers the one service and
// whether it runs, files, environment, a clock and the log, with every sc run
// recorded. As on Windows, a stop only asks: the service reports STOP_PENDING
// to the next stopPolls queries, and a start before it has stopped fails.
class FakeHost : public ServiceHost, public ServiceObserver {
 public:
  std::map<std::string, std::string> environment = {
      {"ProgramData", "C:\\ProgramData"},
      {"LOCALAPPDATA", "C:\\Users\\Иван\\AppData\\Local"},
      {"ProgramFiles", "C:\\Program Files"},
  };
  std::map<std::string, std::string> files;
  std::map<std::string, FolderRights> fileRights;  // of files not given here: adminWritten()
  std::set<std::string> present = {kLauncher};
  bool rights = true;
  std::optional<std::string> service;  // the program the service runs
  enum class State { stopped, stopPending, running } state = State::running;
  int stopPolls = 0;      // queries that still see STOP_PENDING after a stop; -1 for ever
  int pending = 0;        // what is left of them
  std::string asService;  // the service this process runs as
  std::uint64_t clock = 0;
  std::set<std::string> failing;                 // sc commands that end with status 5
  std::set<std::string> hanging;                 // sc commands ended at the time limit
  std::set<std::string> stopped;                 // sc commands ended by a stop request
  Status removal;                                // what removeTree answers
  Result<std::string> takeOver = std::string();  // what secureForRemoval answers

  Calls calls;
  Lines lines;
  std::vector<std::string> removed;
  std::vector<std::string> secured;

  Status sc(const std::vector<std::string>& args, std::string* output) override {
    calls.push_back(args);
    const std::string& cmd = args.at(0);
    auto ended = [&](std::uint32_t code) -> Status {
      if (code == 0) return {};
      return wrap("sc " + cmd, exitStatusError(code));
    };
    if (hanging.count(cmd)) return Error("sc " + cmd + ": нет ответа за 60 с, остановлено");
    if (stopped.count(cmd)) return wrap("sc " + cmd, stopRequestError());
    if (failing.count(cmd)) return ended(5);
    if (cmd != "create" && !service) return ended(1060);
    if (cmd == "qc") {
      if (output) *output = configText(*service);
    } else if (cmd == "query") {
      if (state == State::stopPending && pending == 0) state = State::stopped;
      if (pending > 0) --pending;
      if (output)
        *output = queryText(state == State::stopped ? 1 : state == State::stopPending ? 3 : 4);
    } else if (cmd == "stop") {
      if (state == State::stopPending) return ended(1061);
      if (state == State::stopped) return ended(1062);
      state = stopPolls == 0 ? State::stopped : State::stopPending;
      pending = stopPolls;
    } else if (cmd == "start") {
      if (state != State::stopped) return ended(1056);
      state = State::running;
    } else if (cmd == "delete") {
      service.reset();
    } else if (cmd == "create") {
      if (service) return ended(1073);
      service = args.at(3);
      state = State::stopped;
    } else if (cmd == "config") {
      service = args.at(3);
    }
    return ended(0);
  }
  std::string env(std::string_view name) override {
    auto it = environment.find(std::string(name));
    return it == environment.end() ? std::string() : it->second;
  }
  Result<PrefsFile> readPrefs(const std::string& path, bool withRights) override {
    auto it = files.find(path);
    if (it == files.end()) return Error("не открыть " + path + ": not found");
    PrefsFile file{it->second.substr(0, kPrefsLimit + 1), {}};
    if (withRights) {
      auto r = fileRights.find(path);
      file.rights = r == fileRights.end() ? adminWritten() : r->second;
    }
    return file;
  }
  // What an administrator's installer leaves under ProgramData.
  static FolderRights adminWritten() {
    return {false,
            kAdministratorsSid,
            true,
            {{true, kSystemSid, 0x001f01ff, false},
             {true, kAdministratorsSid, 0x001f01ff, false},
             {true, "S-1-5-32-545", 0x001200a9, false}}};
  }
  bool exists(const std::string& path) override { return present.count(path) > 0; }
  bool elevated() override { return rights; }
  Result<std::string> secureForRemoval(const std::string& path) override {
    secured.push_back(path);
    return takeOver;
  }
  Status removeTree(const std::string& path) override {
    removed.push_back(path);
    return removal;
  }
  // Every note in the test's own short form.
  void noted(const ServiceNote& note) override { lines.push_back(shortForm(note)); }
  std::string machineDataDir() override { return machineDir; }
  std::string serviceOfProcess() override { return asService; }
  std::uint64_t nowMs() override { return clock; }
  bool sleepMs(unsigned ms) override {
    clock += ms;
    return !stopAt || clock < *stopAt;
  }
  // The clock reading from which a pause is cut short, as a stop request does.
  std::optional<std::uint64_t> stopAt;

  // The runs other than queries.
  Calls changes() const {
    Calls out;
    for (const auto& c : calls)
      if (c.at(0) != "qc" && c.at(0) != "query") out.push_back(c);
    return out;
  }
  std::size_t stateQueries() const {
    // Counts "query" runs, which report the state, and not "qc" runs, which report the program.
    // The number therefore shows how often the wait for a stop has polled.
    return std::count_if(calls.begin(), calls.end(),
                         [](const auto& c) { return c.at(0) == "query"; });
  }

  std::string machineDir = kData;
};

const std::vector<std::string> kStop = {"stop", kServiceName};
const std::vector<std::string> kDelete = {"delete", kServiceName};
const std::vector<std::string> kStart = {"start", kServiceName};
// The option names keep their equals sign and the values follow as arguments of their own, which
// is the form sc expects. The reset period is in seconds, so 86400 is one day; the restart delays
// are in milliseconds, so 5, 15 and 60 seconds.
const std::vector<std::string> kRecovery = {"failure",  kServiceName,
                                            "reset=",   "86400",
                                            "actions=", "restart/5000/restart/15000/restart/60000"};
// Makes Windows apply the recovery actions also when the service stops by itself with an error
// code, not only when its process dies.
const std::vector<std::string> kFailureFlag = {"failureflag", kServiceName, "1"};

std::vector<std::string> createOf(const std::string& launcher) {
  return {"create", kServiceName, "binPath=",     "\"" + launcher + "\" --service",
          "start=", "auto",       "DisplayName=", kServiceDisplayName};
}
// Names only the program, so a re-point leaves the start type and the display name of the existing
// service as they were.
std::vector<std::string> repointOf(const std::string& launcher) {
  return {"config", kServiceName, "binPath=", "\"" + launcher + "\" --service"};
}

// Puts the mode into the JSON without escaping it, so it suits only values free of quotes and
// backslashes.
std::string prefs(const std::string& mode) { return "{\"launch_mode\": \"" + mode + "\"}"; }

// One row of the decision table: the first fields set up the machine, the last three say what must
// come out. An empty preference means the file is missing, not that it is blank, and an empty
// serviceAfter means no service remains. Rows are filled by position, so a new field shifts every
// row unless it is added at the end.
struct Case {
  const char* name;
  std::optional<std::string> machinePrefs, userPrefs;
  std::optional<std::string> service;
  bool rights = true;
  bool launcherPresent = true;
  std::set<std::string> failing;
  Calls changes;
  Lines lines;
  std::optional<std::string> serviceAfter;
};

const std::string kOnLauncher = std::string("\"") + kLauncher + "\" --service";
const std::string kRepointed = "re-pointed " + kLauncher;

TEST(ReconcileService, DecisionTable) {
  // clang-format off
  const std::vector<Case> cases = {
      {"no preference, no service", {}, {}, {}, true, true, {}, {}, {}, {}},
      {"no preference, service on the agent",
       {}, {}, kAgentProgram, true, true, {},
       {kStop, repointOf(kLauncher), kFailureFlag, kStart}, {kRepointed}, kOnLauncher},
      {"no preference, service on the launcher", {}, {}, kOnLauncher, true, true, {}, {}, {}, kOnLauncher},
      {"once under ProgramData beats service under LOCALAPPDATA",
       prefs("once"), prefs("service"), kOnLauncher, true, true, {},
       {kStop, kDelete}, {"removed"}, {}},
      {"an empty first launch_mode falls through to the second",
       prefs(""), prefs("service"), {}, true, true, {},
       {createOf(kLauncher), kRecovery, kFailureFlag, kStart}, {"created"}, kOnLauncher},
      {"a malformed first file falls through to the second",
       "{\"launch_mode\": \"once\"", prefs("service"), {}, true, true, {},
       {createOf(kLauncher), kRecovery, kFailureFlag, kStart}, {"created"}, kOnLauncher},
      {"a launch_mode of another type falls through",
       "{\"launch_mode\": 1}", prefs("once"), kAgentProgram, true, true, {},
       {kStop, kDelete}, {"removed"}, {}},
      {"\"Once \" is no preference: the service is re-pointed",
       prefs("Once "), {}, kAgentProgram, true, true, {},
       {kStop, repointOf(kLauncher), kFailureFlag, kStart}, {kRepointed}, kOnLauncher},
      {"\"SERVICE\" is no preference: nothing is created",
       prefs("SERVICE"), {}, {}, true, true, {}, {}, {}, {}},
      {"once without a service", prefs("once"), {}, {}, true, true, {}, {}, {}, {}},
      {"service with a service on the launcher", prefs("service"), {}, kOnLauncher, true, true, {}, {}, {}, kOnLauncher},
      {"service with a service on the agent: re-pointed",
       prefs("service"), {}, kAgentProgram, true, true, {},
       {kStop, repointOf(kLauncher), kFailureFlag, kStart}, {kRepointed}, kOnLauncher},
      {"removal without rights",
       prefs("once"), {}, kAgentProgram, false, true, {},
       {}, {"removal waits for rights"}, kAgentProgram},
      {"delete fails", prefs("once"), {}, kAgentProgram, true, true, {"delete"},
       {kStop, kDelete}, {"removal failed: sc delete: код выхода 5"}, kAgentProgram},
      {"stop fails: the delete still runs", prefs("once"), {}, kAgentProgram, true, true, {"stop"},
       {kStop, kDelete}, {"removed"}, {}},
      {"creation without rights, launcher missing too: rights are asked first",
       prefs("service"), {}, {}, false, false, {},
       {}, {"creation waits for rights"}, {}},
      {"creation without the launcher",
       prefs("service"), {}, {}, true, false, {},
       {}, {"creation waits for the launcher"}, {}},
      {"create fails: neither recovery nor start",
       prefs("service"), {}, {}, true, true, {"create"},
       {createOf(kLauncher)}, {"creation failed: sc create: код выхода 5"}, {}},
      {"a failing recovery does not hold the start back; a failing start is logged",
       prefs("service"), {}, {}, true, true, {"failure", "failureflag", "start"},
       {createOf(kLauncher), kRecovery, kFailureFlag, kStart},
       {"created, not started: sc start: код выхода 5"}, kOnLauncher},
      {"re-point without the launcher, no rights either: the launcher is asked first",
       {}, {}, kAgentProgram, false, false, {},
       {}, {"re-point waits for the launcher"}, kAgentProgram},
      {"re-point without rights",
       {}, {}, kAgentProgram, false, true, {},
       {}, {"re-point waits for rights"}, kAgentProgram},
      {"re-point fails: not started again",
       {}, {}, kAgentProgram, true, true, {"config"},
       {kStop, repointOf(kLauncher)}, {"re-point failed: sc config: код выхода 5"}, kAgentProgram},
      {"the launcher's path in other letter case counts as the launcher",
       {}, {}, "\"C:\\PROGRAMDATA\\MORVIK.LUMO\\MorvikLumo.EXE\" --service", true, true, {}, {}, {},
       "\"C:\\PROGRAMDATA\\MORVIK.LUMO\\MorvikLumo.EXE\" --service"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    if (c.machinePrefs) host.files[kMachinePrefs] = *c.machinePrefs;
    if (c.userPrefs) host.files[kUserPrefs] = *c.userPrefs;
    host.service = c.service;
    host.rights = c.rights;
    if (!c.launcherPresent) host.present.erase(kLauncher);
    host.failing = c.failing;
    reconcileService(host, DataFolder(kData), host);
    EXPECT_EQ(host.changes(), c.changes);
    EXPECT_EQ(host.lines, c.lines);
    EXPECT_EQ(host.service, c.serviceAfter);
  }
}

// Only "does not exist" (1060) is no service. Any other failure of the query
// leaves the service, and the earlier agent's folder, alone for this run.
// A query ended by a stop request changes nothing either, and says nothing: a
// stopped run reports nothing.
TEST(ReconcileService, AnUnansweredQueryChangesNothing) {
  const std::string unanswered = "unanswered: ";
  struct Row {
    const char* name;
    std::set<std::string> failing, hanging, stopped;
    Lines lines;
  };
  const std::vector<Row> rows = {
      {"access denied", {"qc"}, {}, {}, {unanswered + "sc qc: код выхода 5"}},
      {"hung", {}, {"qc"}, {}, {unanswered + "sc qc: нет ответа за 60 с, остановлено"}},
      {"stopped", {}, {}, {"qc"}, {}},
  };
  for (const Row& r : rows) {
    for (const char* mode : {"service", "once", ""}) {
      SCOPED_TRACE(std::string(r.name) + ", mode " + mode);
      FakeHost host;
      host.files[kMachinePrefs] = prefs(mode);
      host.service = kAgentProgram;
      host.present.insert(kAgentExe);
      host.failing = r.failing;
      host.hanging = r.hanging;
      host.stopped = r.stopped;
      EXPECT_FALSE(reconcileService(host, DataFolder(kData), host));
      EXPECT_THAT(host.changes(), IsEmpty());
      EXPECT_EQ(host.lines, r.lines);
      EXPECT_EQ(host.service, kAgentProgram);

      // Asked on its own, the removal holds back the same way.
      host.lines.clear();
      dropLegacy(host, DataFolder(kData), host);
      EXPECT_THAT(host.removed, IsEmpty());
      EXPECT_EQ(host.lines, r.lines);
    }
  }
  FakeHost answered;
  EXPECT_TRUE(reconcileService(answered, DataFolder(kData), answered));
}

// Only the program text the launcher writes counts, alone or followed by a
// space and more arguments; anything else is re-pointed.
TEST(ReconcileService, RunsTheLauncherMeansTheProgramText) {
  const std::string quoted = std::string("\"") + kLauncher + "\"";
  struct Row {
    std::string program;
    bool onLauncher;
  };
  const std::vector<Row> rows = {
      {quoted + " --service", true},
      {"\"c:\\programdata\\MORVIK.LUMO\\morviklumo.exe\" --SERVICE", true},
      {quoted + " --service --relay=https://mirror.example", true},
      {quoted + " --service  --relay x", true},
      {std::string(kLauncher) + " --service", false},  // unquoted
      {quoted, false},                                 // no "--service"
      {quoted + " --services", false},
      {quoted + " --service-x", false},
      {std::string("\"") + kLauncher + ".bak\" --service", false},
      {"\"" + kAgentExe + "\" " + quoted + " --service", false},
      {quoted + "--service", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.program);
    FakeHost host;
    host.service = r.program;
    EXPECT_EQ(serviceOnLauncher(host, DataFolder(kData)).value(), r.onLauncher);
    reconcileService(host, DataFolder(kData), host);
    if (r.onLauncher) {
      EXPECT_THAT(host.changes(), IsEmpty());
      EXPECT_EQ(host.service, r.program);
    } else {
      EXPECT_EQ(host.changes(), (Calls{kStop, repointOf(kLauncher), kFailureFlag, kStart}));
      EXPECT_EQ(host.service, kOnLauncher);
    }
  }
}

// A stop only asks: the service is started again only once it reports
// STOPPED, waited for at most 30 s; "not started" (1062) needs no wait.
TEST(ReconcileService, ARepointStartsTheServiceOnlyOnceItHasStopped) {
  using State = FakeHost::State;
  const std::string cause = "re-pointed " + std::string(kLauncher);
  const std::string notStopped = "re-pointed, not stopped " + std::string(kLauncher);
  struct Row {
    const char* name;
    State before;
    int stopPolls;
    std::set<std::string> failing;
    std::string line;
    bool started;         // start was run
    std::size_t queries;  // state queries made
  };
  const std::vector<Row> rows = {
      {"stops at once", State::running, 0, {}, cause, true, 1},
      {"stop pending for three queries", State::running, 3, {}, cause, true, 4},
      {"was not running: nothing to wait for", State::stopped, 0, {}, cause, true, 0},
      {"never stops", State::running, -1, {}, notStopped, false, 31},
      {"the stop is refused", State::running, 0, {"stop"}, notStopped, false, 31},
      {"start fails",
       State::running,
       0,
       {"start"},
       "re-pointed, not started " + std::string(kLauncher) + ": sc start: код выхода 5",
       true,
       1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeHost host;
    host.service = kAgentProgram;
    host.state = r.before;
    host.stopPolls = r.stopPolls;
    host.failing = r.failing;
    reconcileService(host, DataFolder(kData), host);
    EXPECT_THAT(host.lines, ElementsAre(r.line));
    EXPECT_EQ(host.service, kOnLauncher);
    const Calls changes = host.changes();
    EXPECT_EQ(std::count(changes.begin(), changes.end(), kStart), r.started ? 1 : 0);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), kFailureFlag), 1);
    if (r.started && !r.failing.count("start")) {
      EXPECT_EQ(host.state, State::running);
    }
    EXPECT_EQ(host.stateQueries(), r.queries);
    EXPECT_LE(host.clock, kStopWaitMs);
  }
}

// Stopped itself while it waits, the launcher neither starts the service nor
// claims it never stopped: the service's next start runs the new program.
TEST(ReconcileService, AStopRequestCutsTheWaitShortWithoutAWord) {
  FakeHost host;
  host.service = kAgentProgram;
  host.state = FakeHost::State::running;
  host.stopPolls = -1;
  host.stopAt = 3 * kStopPollMs;
  reconcileService(host, DataFolder(kData), host);
  EXPECT_THAT(host.lines, ::testing::IsEmpty());
  EXPECT_EQ(host.service, kOnLauncher);
  const Calls changes = host.changes();
  EXPECT_EQ(std::count(changes.begin(), changes.end(), kStart), 0);
  EXPECT_EQ(host.stateQueries(), 3u);
}

// Run as the "tarvo" service itself, the launcher never stops or starts it:
// it re-points it for its next start, or deletes it for when this run ends.
TEST(ReconcileService, NeverStopsTheServiceItRunsIn) {
  for (const char* self : {kServiceName, "TARVO", "lumo-test"}) {
    SCOPED_TRACE(self);
    const bool itself = std::string(self) != "lumo-test";
    FakeHost repoint;
    repoint.asService = self;
    repoint.service = kAgentProgram;
    reconcileService(repoint, DataFolder(kData), repoint);
    if (itself) {
      EXPECT_EQ(repoint.changes(), (Calls{repointOf(kLauncher), kFailureFlag}));
      EXPECT_THAT(repoint.lines, ElementsAre("re-pointed for its next start " + kLauncher));
      EXPECT_EQ(repoint.state, FakeHost::State::running);
    } else {
      EXPECT_EQ(repoint.changes(), (Calls{kStop, repointOf(kLauncher), kFailureFlag, kStart}));
    }
    EXPECT_EQ(repoint.service, kOnLauncher);

    FakeHost remove;
    remove.asService = self;
    remove.service = kOnLauncher;
    remove.files[kMachinePrefs] = prefs("once");
    reconcileService(remove, DataFolder(kData), remove);
    if (itself) {
      EXPECT_EQ(remove.changes(), (Calls{kDelete}));
      EXPECT_THAT(remove.lines, ElementsAre("removed when this run ends"));
    } else {
      EXPECT_EQ(remove.changes(), (Calls{kStop, kDelete}));
    }
  }
}

// A LocalSystem service runs only the launcher in the machine-wide folder,
// which other users cannot write: a run in another data folder, even with
// rights, only logs what waits. Removal needs no launcher and goes ahead.
TEST(ReconcileService, OnlyTheMachineWideLauncherIsEverPointedAt) {
  const std::string user = "C:\\Users\\Иван\\AppData\\Local\\morvik.lumo";
  struct Row {
    const char* name;
    std::optional<std::string> mode, service;
    Calls changes;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"creation", prefs("service"), {}, {}, "creation waits for rights"},
      {"re-point", {}, kAgentProgram, {}, "re-point waits for rights"},
      {"removal", prefs("once"), kAgentProgram, {kStop, kDelete}, "removed"},
  };
  for (const Row& r : rows) {
    for (const char* machine : {kData, ""}) {
      SCOPED_TRACE(std::string(r.name) + (*machine ? "" : ", no machine-wide folder"));
      FakeHost host;
      host.machineDir = machine;
      host.present.insert(user + "\\" + kInstalledName);
      if (r.mode) host.files[kMachinePrefs] = *r.mode;
      host.service = r.service;
      reconcileService(host, DataFolder(user), host);
      EXPECT_EQ(host.changes(), r.changes);
      EXPECT_THAT(host.lines, ElementsAre(r.line));
    }
  }
  FakeHost otherCase;
  otherCase.machineDir = "c:\\programdata\\MORVIK.LUMO";
  otherCase.service = kAgentProgram;
  reconcileService(otherCase, DataFolder(kData), otherCase);
  EXPECT_EQ(otherCase.service, kOnLauncher) << "the same folder in other letter case";
}

TEST(ReconcileService, NoPreferenceAndNoServiceRunsOnlyQueries) {
  FakeHost host;
  reconcileService(host, DataFolder(kData), host);
  ASSERT_FALSE(host.calls.empty());
  for (const auto& c : host.calls) EXPECT_EQ(c, (std::vector<std::string>{"qc", kServiceName}));
  EXPECT_THAT(host.lines, IsEmpty());
}

TEST(ReconcileService, CyrillicPathInOtherLetterCaseCountsAsTheLauncher) {
  FakeHost host;
  const std::string data = "C:\\Пользователи\\Иван\\Данные";
  host.machineDir = data;
  host.service = "\"C:\\ПОЛЬЗОВАТЕЛИ\\ИВАН\\ДАННЫЕ\\MORVIKLUMO.EXE\" --service";
  EXPECT_TRUE(serviceOnLauncher(host, DataFolder(data)).value());
  reconcileService(host, DataFolder(data), host);
  EXPECT_THAT(host.changes(), IsEmpty());
  host.service = "\"C:\\ПОЛЬЗОВАТЕЛИ\\ПЁТР\\ДАННЫЕ\\MORVIKLUMO.EXE\" --service";
  EXPECT_FALSE(serviceOnLauncher(host, DataFolder(data)).value());
}

TEST(ReconcileService, ALauncherPathWithSpacesStaysOnePathForCreateAndRepoint) {
  const std::string data = "C:\\Program Data\\morvik lumo";
  const std::string launcher = data + "\\" + kInstalledName;
  FakeHost host;
  host.machineDir = data;
  host.present = {launcher};
  host.files[kMachinePrefs] = prefs("service");
  reconcileService(host, DataFolder(data), host);
  EXPECT_EQ(host.changes(), (Calls{createOf(launcher), kRecovery, kFailureFlag, kStart}));
  EXPECT_EQ(host.changes()[0][3],
            "\"C:\\Program Data\\morvik lumo\\" + std::string(kInstalledName) + "\" --service");

  FakeHost again;
  again.machineDir = data;
  again.present = {launcher};
  again.service = kAgentProgram;
  reconcileService(again, DataFolder(data), again);
  EXPECT_EQ(again.changes(), (Calls{kStop, repointOf(launcher), kFailureFlag, kStart}));
  EXPECT_THAT(again.lines, ElementsAre("re-pointed " + launcher));
}

TEST(ReconcileService, AFailedRepointIsRepeatedByTheNextRun) {
  FakeHost host;
  host.service = kAgentProgram;
  host.failing = {"config"};
  reconcileService(host, DataFolder(kData), host);
  reconcileService(host, DataFolder(kData), host);
  EXPECT_EQ(host.changes(), (Calls{kStop, repointOf(kLauncher), kStop, repointOf(kLauncher)}));
  host.failing.clear();
  reconcileService(host, DataFolder(kData), host);
  EXPECT_EQ(host.service, kOnLauncher);
}

TEST(DesiredMode, PlacesInOrderAndEmptyVariablesSkipped) {
  FakeHost host;
  EXPECT_EQ(desiredMode(host, host), "");
  host.files[kUserPrefs] = prefs("service");
  EXPECT_EQ(desiredMode(host, host), "service");
  host.files[kMachinePrefs] = prefs("once");
  EXPECT_EQ(desiredMode(host, host), "once");
  host.environment["ProgramData"] = "";
  EXPECT_EQ(desiredMode(host, host), "service");
  host.environment.erase("LOCALAPPDATA");
  EXPECT_EQ(desiredMode(host, host), "");
}

// The ProgramData file decides whether a LocalSystem service exists, so only
// one an administrator wrote counts; anything else is passed over with one
// line, and LOCALAPPDATA decides. Either file longer than 64 KiB is passed over.
TEST(DesiredMode, TheMachineWideFileCountsOnlyWhenAnAdministratorWroteIt) {
  constexpr const char* kUser = "S-1-5-21-7-7-7-1001";
  constexpr const char* kUsers = "S-1-5-32-545";
  auto owned = [](const char* owner) {
    FolderRights r = FakeHost::adminWritten();
    r.owner = owner;
    return r;
  };
  auto plus = [](AccessEntry e) {
    FolderRights r = FakeHost::adminWritten();
    r.entries.push_back(e);
    return r;
  };
  const auto passed = [](const std::string& why) {
    return "prefs skipped " + kMachinePrefs + " (" + why + ")";
  };
  struct Row {
    const char* name;
    FolderRights rights;
    std::string line;  // empty: believed
  };
  const std::vector<Row> rows = {
      {"Administrators own it", FakeHost::adminWritten(), ""},
      {"SYSTEM owns it", owned(kSystemSid), ""},
      {"TrustedInstaller owns it", owned(kTrustedInstallerSid), ""},
      {"a user made it", owned(kUser), passed(std::string("чужой владелец ") + kUser)},
      {"no owner", owned(""), passed("владелец не указан")},
      {"users may write it", plus({true, kUsers, 0x00000002, false}),
       passed(std::string("запись разрешена ") + kUsers)},
      {"a user may replace it", plus({true, kUser, 0x00010000, false}),
       passed(std::string("запись разрешена ") + kUser)},
      {"a user may re-own it", plus({true, kUser, 0x00080000, false}),
       passed(std::string("запись разрешена ") + kUser)},
      {"everyone may change its rights", plus({true, kEveryoneSid, 0x00040000, false}),
       passed(std::string("запись разрешена ") + kEveryoneSid)},
      {"no access list",
       [] {
         auto r = FakeHost::adminWritten();
         r.hasDacl = false;
         return r;
       }(),
       passed("доступ не ограничен")},
      {"a link",
       [] {
         auto r = FakeHost::adminWritten();
         r.isLink = true;
         return r;
       }(),
       passed("это ссылка")},
      {"users may read it", plus({true, kUsers, 0x001200a9, false}), ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeHost host;
    host.files[kMachinePrefs] = prefs("once");
    host.files[kUserPrefs] = prefs("service");
    host.fileRights[kMachinePrefs] = r.rights;
    EXPECT_EQ(desiredMode(host, host), r.line.empty() ? "once" : "service");
    if (r.line.empty()) {
      EXPECT_THAT(host.lines, IsEmpty());
    } else {
      EXPECT_THAT(host.lines, ElementsAre(r.line));
    }
  }
}

TEST(DesiredMode, AFileLongerThan64KiBIsPassedOver) {
  const std::string head = "{\"launch_mode\": \"once\"";
  const std::string fits = head + std::string(kPrefsLimit - head.size() - 1, ' ') + "}";
  ASSERT_EQ(fits.size(), kPrefsLimit);
  const std::string longer = fits + " ";
  FakeHost host;
  host.files[kMachinePrefs] = fits;
  EXPECT_EQ(desiredMode(host, host), "once");
  EXPECT_THAT(host.lines, IsEmpty());

  host.files[kMachinePrefs] = longer;
  host.files[kUserPrefs] = longer;
  EXPECT_EQ(desiredMode(host, host), "");
  EXPECT_THAT(host.lines, ElementsAre("prefs skipped " + kMachinePrefs + " (длиннее 64 КБ)",
                                      "prefs skipped " + kUserPrefs + " (длиннее 64 КБ)"));
}

TEST(ReadLaunchMode, KeyMatchingTypesAndWholeText) {
  struct Row {
    const char* json;
    std::optional<std::string> mode;  // nullopt: an error
  };
  // An exact key wins whichever comes first, but only if it has a value: when it is null, the key
  // in other letter case is used. A key inside a nested value does not count. Missing, null and
  // empty values give an empty mode, whereas a wrong type, text after the value, a cut-off object
  // or a leading byte order mark is an error.
  const std::vector<Row> rows = {
      {R"({"launch_mode":"once"})", "once"},
      {R"( {"LAUNCH_MODE" : "service"} )", "service"},
      {R"({"Launch_Mode":"service","launch_mode":"once"})", "once"},
      {R"({"launch_mode":"once","Launch_Mode":"service"})", "once"},
      {R"({"Launch_Mode":"service","launch_mode":null})", "service"},
      {R"({"launch_mode":"Once "})", "Once "},
      {R"({"launch_mode":"сервис"})", "сервис"},
      {R"({"other":[1,{"launch_mode":"x"}],"launch_mode":"once","more":{}})", "once"},
      {R"({"launch_mode":null})", ""},
      {R"({"launch_mode":""})", ""},
      {R"({})", ""},
      {"null", ""},
      {R"({"launch_mode":5})", std::nullopt},
      {R"({"launch_mode":["once"]})", std::nullopt},
      {R"({"launch_mode":"once"} {})", std::nullopt},
      {R"({"launch_mode":"once")", std::nullopt},
      {R"(["once"])", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF{\"launch_mode\":\"once\"}", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.json);
    Result<std::string> got = readLaunchMode(r.json);
    if (r.mode) {
      // Has to be an ASSERT: the next line reads the value, which is there only when the result is
      // ok.
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *r.mode);
    } else {
      EXPECT_FALSE(got.ok());
    }
  }
}

TEST(DropLegacy, RemovesOnlyWhenNoServiceHoldsTheAgent) {
  const std::string& folder = kAgentFolder;
  const std::string& program = kAgentExe;
  struct Row {
    const char* name;
    bool programPresent;
    std::optional<std::string> service;
    Lines lines;
    bool removed;
    bool queried;
  };
  const std::vector<Row> rows = {
      {"no program", false, kAgentProgram, {}, false, false},
      {"program, no service", true, {}, {"legacy removed " + folder}, true, true},
      {"program, service on the launcher",
       true,
       kOnLauncher,
       {"legacy removed " + folder},
       true,
       true},
      {"program, service on the agent",
       true,
       kAgentProgram,
       {"legacy kept " + program},
       false,
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeHost host;
    if (r.programPresent) host.present.insert(program);
    else host.present.insert(folder);  // the folder alone does not count
    host.service = r.service;
    dropLegacy(host, DataFolder(kData), host);
    EXPECT_EQ(host.lines, r.lines);
    EXPECT_EQ(host.removed,
              r.removed ? std::vector<std::string>{folder} : std::vector<std::string>{});
    EXPECT_EQ(!host.calls.empty(), r.queried);
  }
}

TEST(DropLegacy, NoProgramsFolderNoServiceQueryAndTheFirstErrorLogged) {
  FakeHost host;
  const std::string bare = std::string(kAgentName) + "\\" + kProductProgram;
  host.present.insert("\\" + bare);
  host.present.insert(bare);
  host.environment["ProgramFiles"] = "";
  dropLegacy(host, DataFolder(kData), host);
  EXPECT_THAT(host.calls, IsEmpty());
  EXPECT_THAT(host.removed, IsEmpty());

  FakeHost failing;
  failing.present.insert(kAgentExe);
  failing.removal = Error("не удалить " + kAgentExe + ": Access denied");
  dropLegacy(failing, DataFolder(kData), failing);
  EXPECT_THAT(failing.lines,
              ElementsAre("legacy removal failed: не удалить " + kAgentExe + ": Access denied"));
}

// A folder others may write in is taken over before anything in it is
// deleted; one that cannot be taken over is left for the next run.
TEST(DropLegacy, AFolderOthersMayWriteIsTakenOverFirst) {
  const std::string& folder = kAgentFolder;
  FakeHost host;
  host.present.insert(kAgentExe);
  host.takeOver = std::string("запись разрешена S-1-5-32-545");
  dropLegacy(host, DataFolder(kData), host);
  EXPECT_EQ(host.secured, std::vector<std::string>{folder});
  EXPECT_EQ(host.removed, std::vector<std::string>{folder});
  EXPECT_THAT(host.lines,
              ElementsAre("legacy rights reset " + folder + " (запись разрешена S-1-5-32-545)",
                          "legacy removed " + folder));

  FakeHost refused;
  refused.present.insert(kAgentExe);
  refused.takeOver = Error("права на папку " + folder + " не исправлены: Access is denied.");
  dropLegacy(refused, DataFolder(kData), refused);
  EXPECT_THAT(refused.removed, IsEmpty());
  EXPECT_THAT(refused.lines, ElementsAre("legacy removal failed: права на папку " + folder +
                                         " не исправлены: Access is denied."));
}

TEST(DropLegacy, AServiceRepointedEarlierInTheRunNoLongerHoldsTheFolder) {
  FakeHost host;
  host.present.insert(kAgentExe);
  host.service = kAgentProgram;
  reconcileService(host, DataFolder(kData), host);
  dropLegacy(host, DataFolder(kData), host);
  EXPECT_THAT(host.lines, ElementsAre(kRepointed, "legacy removed " + kAgentFolder));
}

}  // namespace
}  // namespace lumo
