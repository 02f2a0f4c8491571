#include "service/reconcile.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/paths.h"
#include "base/product_names.h"
#include "base/stop.h"
#include "json/json_fields.h"
#include "records/data_folder.h"
#include "service/sc_text.h"

namespace lumo {

namespace {

using Kind = JsonCursor::Kind;

// Why a preferences file must not be believed, in words for its note; empty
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

// A note of what a step did, with what its line names.
void note(ServiceObserver& observer, ServiceEvent event, std::string path = {},
          std::string detail = {}) {
  observer.noted({event, std::move(path), std::move(detail), std::nullopt});
}
// A step that ended because a stop was asked for says nothing: a stopped run
// reports nothing.
void note(ServiceObserver& observer, ServiceEvent event, const Error& error,
          std::string path = {}) {
  if (isStopRequest(error)) return;
  observer.noted({event, std::move(path), {}, error});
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

// The program text the launcher writes, or that text followed by a space and
// more arguments (an administrator's own "--relay" stays), letter case aside.
// A path without its quotes or without "--service" never connects to the
// service manager, so it does not count.
bool runsLauncher(const std::string& program, const DataFolder& folder) {
  const std::string have = lowerCase(program);
  const std::string want = lowerCase(serviceProgram(folder.installedLauncher()));
  return have == want || (have.size() > want.size() && have.compare(0, want.size(), want) == 0 &&
                          have[want.size()] == ' ');
}

// Whether a LocalSystem service may be pointed at the launcher in this data
// folder: only the machine-wide one is kept out of other users' reach, and only
// an administrator may change the service. A run in a per-user folder logs what
// waits, as one without rights does.
bool pointable(ServiceHost& host, const DataFolder& folder) {
  const std::string machine = host.machineDataDir();
  return !machine.empty() && lowerCase(machine) == lowerCase(folder.dir()) && host.elevated();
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

// Stops a running service and starts it again on the new program, once it has
// really stopped: the program takes effect at the service's next start.
// Stopped itself while it waits, the launcher leaves the start to the
// service's next start, which runs the new program anyway.
void restartRepointed(ServiceHost& host, const std::string& launcher, bool alreadyStopped,
                      ServiceObserver& observer) {
  if (!alreadyStopped) {
    const StopWait wait = waitUntilStopped(host);
    if (wait == StopWait::cutShort) return;
    if (wait == StopWait::timedOut) {
      note(observer, ServiceEvent::repointedNotStopped, launcher);
      return;
    }
  }
  if (Status err = host.sc({"start", kServiceName}, nullptr); err.failed()) {
    note(observer, ServiceEvent::repointedNotStarted, err.error(), launcher);
    return;
  }
  note(observer, ServiceEvent::repointed, launcher);
}

// fixService once the query has answered with the program (empty: no service).
void fixFound(ServiceHost& host, const DataFolder& folder, const std::string& program,
              ServiceObserver& observer) {
  if (program.empty()) return;
  if (runsLauncher(program, folder)) return;
  const std::string& launcher = folder.installedLauncher();
  if (!host.exists(launcher)) return note(observer, ServiceEvent::repointWaitsForLauncher);
  if (!pointable(host, folder)) return note(observer, ServiceEvent::repointWaitsForRights);
  // Run as that service, the launcher leaves the stop and the start to the
  // service manager.
  const bool self = isTheService(host);
  const bool alreadyStopped = !self && askToStop(host);
  if (Status err = host.sc({"config", kServiceName, "binPath=", serviceProgram(launcher)}, nullptr);
      err.failed())
    return note(observer, ServiceEvent::repointFailed, err.error());
  runUnchecked(host, kFailureFlag);
  if (self) return note(observer, ServiceEvent::repointedForNextStart, launcher);
  restartRepointed(host, launcher, alreadyStopped, observer);
}

// The one-time launch is chosen and a service exists: it is removed once it
// has stopped; the one this process runs as stops when the run ends.
void removeService(ServiceHost& host, ServiceObserver& observer) {
  if (!host.elevated()) return note(observer, ServiceEvent::removalWaitsForRights);
  const bool self = isTheService(host);
  if (!self) runUnchecked(host, {"stop", kServiceName});
  if (Status err = host.sc({"delete", kServiceName}, nullptr); err.failed())
    return note(observer, ServiceEvent::removalFailed, err.error());
  note(observer, self ? ServiceEvent::removedWhenThisRunEnds : ServiceEvent::removed);
}

// The service mode is chosen and there is no service: it is created on the
// installed launcher, with its recovery actions, and started. Rights are
// asked first, then the launcher: the order fixFound takes is the other.
void createService(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer) {
  if (!pointable(host, folder)) return note(observer, ServiceEvent::creationWaitsForRights);
  const std::string& launcher = folder.installedLauncher();
  if (!host.exists(launcher)) return note(observer, ServiceEvent::creationWaitsForLauncher);
  if (Status err = host.sc({"create", kServiceName, "binPath=", serviceProgram(launcher),
                            "start=", "auto", "DisplayName=", kServiceDisplayName},
                           nullptr);
      err.failed())
    return note(observer, ServiceEvent::creationFailed, err.error());
  runUnchecked(host, {"failure", kServiceName, "reset=", "86400",
                      "actions=", "restart/5000/restart/15000/restart/60000"});
  runUnchecked(host, kFailureFlag);
  if (Status err = host.sc({"start", kServiceName}, nullptr); err.failed())
    return note(observer, ServiceEvent::createdNotStarted, err.error());
  note(observer, ServiceEvent::created);
}

}  // namespace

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
  LUMO_RETURN_IF_FAILED(readFields(in, fields, [&] {
    return in.fail(format("ожидался объект, а не %s", JsonCursor::kindName(in.peek())));
  }));
  LUMO_RETURN_IF_FAILED(in.expectEnd());
  return mode;
}

std::string desiredMode(ServiceHost& host, ServiceObserver& observer) {
  for (const char* place : {"ProgramData", "LOCALAPPDATA"}) {
    const std::string dir = host.env(place);
    if (dir.empty()) continue;
    const bool machineWide = place == std::string_view("ProgramData");
    const std::string path = joinPath(joinPath(dir, kAgentName), "prefs.json");
    Result<PrefsFile> file = host.readPrefs(path, machineWide);
    if (!file.ok()) continue;
    const std::string why = prefsDistrust(file.value(), machineWide);
    if (!why.empty()) {
      note(observer, ServiceEvent::prefsSkipped, path, why);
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

Result<bool> serviceOnLauncher(ServiceHost& host, const DataFolder& folder) {
  LUMO_ASSIGN_OR_RETURN(const std::string program, serviceBinPath(host));
  return !program.empty() && runsLauncher(program, folder);
}

bool reconcileService(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer) {
  const std::string mode = desiredMode(host, observer);
  Result<std::string> program = serviceBinPath(host);
  if (!program.ok()) {
    note(observer, ServiceEvent::unanswered, program.error());
    return false;
  }
  const bool exists = !program.value().empty();
  if (mode == kLaunchOnce && exists) removeService(host, observer);
  else if (mode == kLaunchService && !exists) createService(host, folder, observer);
  else fixFound(host, folder, program.value(), observer);
  return true;
}

void fixService(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer) {
  Result<std::string> program = serviceBinPath(host);
  if (!program.ok()) return note(observer, ServiceEvent::unanswered, program.error());
  fixFound(host, folder, program.value(), observer);
}

void dropLegacy(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer) {
  const std::string programs = host.env("ProgramFiles");
  if (programs.empty()) return;
  const std::string agentFolder = joinPath(programs, kAgentName);
  const std::string agent = joinPath(agentFolder, kProductProgram);
  if (!host.exists(agent)) return;
  Result<std::string> program = serviceBinPath(host);
  if (!program.ok()) return note(observer, ServiceEvent::unanswered, program.error());
  if (!program.value().empty() && !runsLauncher(program.value(), folder))
    return note(observer, ServiceEvent::legacyKept, agent);
  // A folder others may write in could be changed under the removal, so an
  // administrator takes it over first; a failed take-over leaves it for now.
  Result<std::string> reset = host.secureForRemoval(agentFolder);
  if (!reset.ok()) return note(observer, ServiceEvent::legacyRemovalFailed, reset.error());
  if (!reset.value().empty())
    note(observer, ServiceEvent::legacyRightsReset, agentFolder, reset.value());
  if (Status err = host.removeTree(agentFolder); err.failed())
    note(observer, ServiceEvent::legacyRemovalFailed, err.error());
  else note(observer, ServiceEvent::legacyRemoved, agentFolder);
}

}  // namespace lumo
