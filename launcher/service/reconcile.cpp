#include "service/reconcile.h"

#include <algorithm>

#include "base/paths.h"
#include "base/product_names.h"
#include "json/json_fields.h"
#include "records/data_folder.h"
#include "service/sc_text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// Why a preferences file must not be believed, in words for the log; empty
// when it may be. Under ProgramData only what an administrator wrote counts.
std::string prefsDistrust(const PrefsFile& file, bool machineWide) {
  if (file.bytes.size() > kPrefsLimit) return "длиннее 64 КБ";
  if (!machineWide) return {};
  if (!file.rights) return "права не прочитаны";
  const FolderFinding found = assessRights(*file.rights, {"", true, false});
  if (found.risk == FolderRisk::none) return {};
  if (found.risk == FolderRisk::link) return "это ссылка";
  return describeFinding(found);
}

// Where a step's lines go: the host's log in the data folder.
struct LogTarget {
  ServiceHost& host;
  const std::string& dataDir;
};

template <class... A>
void logf(const LogTarget& to, std::string_view fmt, const A&... args) {
  to.host.log(to.dataDir, format(fmt, args...));
}

// The service manager applies the recovery actions to a service that ends
// without being asked only when it reports a non-zero exit code and this flag
// is set; without it a product that ends is never restarted.
const std::vector<std::string> kFailureFlag = {"failureflag", kServiceName, "1"};

// Whether a run of the service control program ended by itself with this exit
// status.
bool endedWith(const Status& run, std::uint32_t exitStatus) {
  return run.failed() && run.error().kind() == ErrorKind::exitStatus &&
         run.error().code() == exitStatus;
}

// Stop before a delete, recovery and its flag: whatever they answer, the step
// goes on.
void runUnchecked(ServiceHost& host, const std::vector<std::string>& args) {
  (void)host.sc(args, nullptr);
}

// A question the service manager did not answer is no "no": the run leaves
// the service and the earlier agent's folder as they are.
void logUnanswered(const LogTarget& log, const Error& why) {
  logf(log, "служба не ответила на запрос, её настройка и уборка старой копии отложены: %v", why);
}

// The program text the launcher writes, or that text followed by a space and
// more arguments (an administrator's own "--relay" stays), letter case aside.
// A path without its quotes or without "--service" never connects to the
// service manager, so it does not count.
bool runsLauncher(const std::string& program, const std::string& dataDir) {
  const std::string have = lowerCase(program);
  const std::string want = lowerCase(serviceProgram(launcherPath(dataDir)));
  return have == want || (have.size() > want.size() && have.compare(0, want.size(), want) == 0 &&
                          have[want.size()] == ' ');
}

// Whether a LocalSystem service may be pointed at the launcher in this data
// folder: only the machine-wide one is kept out of other users' reach, and only
// an administrator may change the service. A run in a per-user folder logs what
// waits, as one without rights does.
bool pointable(ServiceHost& host, const std::string& dataDir) {
  const std::string machine = host.machineDataDir();
  return !machine.empty() && lowerCase(machine) == lowerCase(dataDir) && host.elevated();
}

// Whether this process is the service itself, started by the service manager:
// stopping it would end the very run that waits for it to stop.
bool isTheService(ServiceHost& host) { return lowerCase(host.serviceOfProcess()) == kServiceName; }

// Asks the service to stop. True when it answers that it is not running, so
// there is nothing to wait for.
bool askToStop(ServiceHost& host) {
  return endedWith(host.sc({"stop", kServiceName}, nullptr), kServiceNotStarted);
}

// Polls the service's state until it reports STOPPED, for at most
// kStopWaitMs. A query that fails only means the state is not known yet.
enum class StopWait { stopped, timedOut, cutShort };
StopWait waitUntilStopped(ServiceHost& host) {
  const std::uint64_t deadline = host.nowMs() + kStopWaitMs;
  for (;;) {
    std::string out;
    if (host.sc({"query", kServiceName}, &out).ok()) {
      Result<std::uint32_t> state = stateOfQuery(out);
      if (state.ok() && state.value() == kServiceStopped) return StopWait::stopped;
    }
    const std::uint64_t now = host.nowMs();
    if (now >= deadline) return StopWait::timedOut;
    if (!host.sleepMs(static_cast<unsigned>(std::min<std::uint64_t>(kStopPollMs, deadline - now))))
      return StopWait::cutShort;
  }
}

// fixService once the query has answered with the program (empty: no service).
void fixFound(ServiceHost& host, const std::string& dataDir, const std::string& program) {
  const LogTarget log{host, dataDir};
  if (program.empty()) return;
  if (runsLauncher(program, dataDir)) return;
  const std::string launcher = launcherPath(dataDir);
  if (!host.exists(launcher)) {
    logf(log, "служба ждёт переезда: загрузчик не на месте");
    return;
  }
  if (!pointable(host, dataDir)) {
    logf(log, "служба устарела и ждёт переезда — нужен запуск от администратора");
    return;
  }
  // The new program takes effect at the service's next start, so a running
  // service is stopped first and started again once it has really stopped.
  // Run as that service, the launcher leaves both to the service manager.
  const bool self = isTheService(host);
  const bool alreadyStopped = !self && askToStop(host);
  if (Status err = host.sc({"config", kServiceName, "binPath=", serviceProgram(launcher)}, nullptr);
      err.failed()) {
    logf(log, "службу переставить не вышло: %v", err.error());
    return;
  }
  runUnchecked(host, kFailureFlag);
  if (self) {
    logf(log,
         "служба переведена на загрузчик: %s --service, заработает со следующего запуска службы",
         launcher);
    return;
  }
  if (!alreadyStopped) {
    const StopWait wait = waitUntilStopped(host);
    // Cut short, the launcher itself is being stopped: the service's next
    // start runs the new program anyway.
    if (wait == StopWait::cutShort) return;
    if (wait == StopWait::timedOut) {
      logf(
          log,
          "служба переведена на загрузчик: %s --service, но не остановилась за 30 с и не перезапущена",
          launcher);
      return;
    }
  }
  if (Status err = host.sc({"start", kServiceName}, nullptr); err.failed()) {
    logf(log, "служба переведена на загрузчик: %s --service, но не запустилась: %v", launcher,
         err.error());
    return;
  }
  logf(log, "служба переведена на загрузчик: %s --service", launcher);
}

}  // namespace

std::string launcherPath(const std::string& dataDir) { return joinPath(dataDir, kInstalledName); }

std::string serviceProgram(const std::string& launcher) { return "\"" + launcher + "\" --service"; }

Result<std::string> readLaunchMode(std::string_view json) {
  JsonCursor in(json);
  std::string mode, value;
  const JsonField fields[] = {
      {"launch_mode",
       [&](std::string_view key, FieldClaim claim) -> Status {
         // A null value names no mode, so it leaves whatever another spelling
         // of the key gave.
         if (in.peek() == Kind::null) return in.skipValue();
         LUMO_RETURN_IF_FAILED(readStringOrNull(in, key, value));
         if (claim.take()) mode = value;
         return {};
       }},
  };
  if (Status s = readFields(in, fields,
                            [&] {
                              return in.fail(format("ожидался объект, а не %s",
                                                    JsonCursor::kindName(in.peek())));
                            });
      s.failed())
    return s.error();
  if (Status s = in.expectEnd(); s.failed()) return s.error();
  return mode;
}

std::string desiredMode(ServiceHost& host, const std::string& dataDir) {
  const LogTarget log{host, dataDir};
  for (const char* place : {"ProgramData", "LOCALAPPDATA"}) {
    const std::string dir = host.env(place);
    if (dir.empty()) continue;
    const bool machineWide = place == std::string_view("ProgramData");
    const std::string path = joinPath(joinPath(dir, kAgentName), "prefs.json");
    Result<PrefsFile> file = host.readPrefs(path, machineWide);
    if (!file.ok()) continue;
    const std::string why = prefsDistrust(file.value(), machineWide);
    if (!why.empty()) {
      logf(log, "файл настроек %s пропущен: %s", path, why);
      continue;
    }
    Result<std::string> mode = readLaunchMode(file.value().bytes);
    if (mode.ok() && !mode.value().empty()) return mode.value();
  }
  return {};
}

Result<std::string> serviceBinPath(ServiceHost& host) {
  std::string config;
  if (Status run = host.sc({"qc", kServiceName}, &config); run.failed()) {
    if (endedWith(run, kNoSuchService)) return std::string();
    return run.error();
  }
  LUMO_ASSIGN_OR_RETURN(std::string program, programOfConfig(config));
  if (program.empty()) return Error("ответ sc qc не прочитан");
  return program;
}

Result<bool> serviceOnLauncher(ServiceHost& host, const std::string& dataDir) {
  LUMO_ASSIGN_OR_RETURN(const std::string program, serviceBinPath(host));
  return !program.empty() && runsLauncher(program, dataDir);
}

bool reconcileService(ServiceHost& host, const std::string& dataDir) {
  const LogTarget log{host, dataDir};
  const std::string mode = desiredMode(host, dataDir);
  Result<std::string> program = serviceBinPath(host);
  if (!program.ok()) {
    logUnanswered(log, program.error());
    return false;
  }
  const bool exists = !program.value().empty();
  const std::string launcher = launcherPath(dataDir);

  if (mode == kLaunchOnce && exists) {
    if (!host.elevated()) {
      logf(log, "выбран разовый запуск, служба ждёт удаления — нужны права администратора");
      return true;
    }
    // A service is removed once it has stopped; the one this process runs as
    // stops when the run ends.
    const bool self = isTheService(host);
    if (!self) runUnchecked(host, {"stop", kServiceName});
    if (Status err = host.sc({"delete", kServiceName}, nullptr); err.failed())
      logf(log, "службу удалить не вышло: %v", err.error());
    else if (self)
      logf(log,
           "служба удалена: выбран разовый запуск; она исчезнет, когда закончится этот её запуск");
    else logf(log, "служба удалена: выбран разовый запуск");
    return true;
  }

  if (mode == kLaunchService && !exists) {
    // Rights first, then the launcher: the order fixService takes is the other.
    if (!pointable(host, dataDir)) {
      logf(log, "выбрана работа службой, её ещё нет — нужны права администратора");
      return true;
    }
    if (!host.exists(launcher)) {
      logf(log, "службу не поставить: загрузчик не на месте");
      return true;
    }
    if (Status err = host.sc({"create", kServiceName, "binPath=", serviceProgram(launcher),
                              "start=", "auto", "DisplayName=", kServiceDisplayName},
                             nullptr);
        err.failed()) {
      logf(log, "службу установить не вышло: %v", err.error());
      return true;
    }
    runUnchecked(host, {"failure", kServiceName, "reset=", "86400",
                        "actions=", "restart/5000/restart/15000/restart/60000"});
    runUnchecked(host, kFailureFlag);
    if (Status err = host.sc({"start", kServiceName}, nullptr); err.failed()) {
      logf(log, "служба установлена на загрузчик, но не запустилась: %v", err.error());
      return true;
    }
    logf(log, "служба установлена на загрузчик");
    return true;
  }

  fixFound(host, dataDir, program.value());
  return true;
}

void fixService(ServiceHost& host, const std::string& dataDir) {
  Result<std::string> program = serviceBinPath(host);
  if (!program.ok()) {
    logUnanswered({host, dataDir}, program.error());
    return;
  }
  fixFound(host, dataDir, program.value());
}

void dropLegacy(ServiceHost& host, const std::string& dataDir) {
  const LogTarget log{host, dataDir};
  const std::string programs = host.env("ProgramFiles");
  if (programs.empty()) return;
  const std::string folder = joinPath(programs, kAgentName);
  const std::string agent = joinPath(folder, kProductProgram);
  if (!host.exists(agent)) return;
  Result<std::string> program = serviceBinPath(host);
  if (!program.ok()) {
    logUnanswered(log, program.error());
    return;
  }
  if (!program.value().empty() && !runsLauncher(program.value(), dataDir)) {
    logf(log, "старая копия %s оставлена: служба всё ещё на неё смотрит", agent);
    return;
  }
  // A folder others may write in could be changed under the removal, so an
  // administrator takes it over first; a failed take-over leaves it for now.
  Result<std::string> reset = host.secureForRemoval(folder);
  if (!reset.ok()) {
    logf(log, "старую копию убрать не вышло: %v", reset.error());
    return;
  }
  if (!reset.value().empty())
    logf(log, "права на старую копию %s сброшены: %s", folder, reset.value());
  if (Status err = host.removeTree(folder); err.failed())
    logf(log, "старую копию убрать не вышло: %v", err.error());
  else logf(log, "убрана установка прежней схемы: %s", folder);
}

}  // namespace lumo
