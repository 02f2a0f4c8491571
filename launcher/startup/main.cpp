#include <windows.h>

#include "base/args.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/stop.h"
#include "base/sysdll.h"
#include "progress/progress.h"
#include "records/data_folder.h"
#include "records/machine_folder.h"
#include "records/report.h"
#include "records/update_lock.h"
#include "selfmanage/selfmanage.h"
#include "service/event_log.h"
#include "service/service.h"
#include "service/service_run.h"
#include "startup/launch.h"
#include "startup/options.h"
#include "startup/run_end.h"
#include "startup/self_records.h"
#include "startup/service_records.h"
#include "startup/startup.h"
#include "startup/sync_records.h"
#include "startup/sync_wording.h"
#include "update/sync.h"
#include "window/window.h"

namespace lumo {

void prepare(const RunContext& run, RunningImage running) {
  const std::string& relay = run.relay;
  const DataFolder& folder = run.folder;
  const std::stop_token& stop = run.stop;
  const Records& records = folder.records();
  records.logf("запуск, папка %s, сервер %s", folder.dir(), relay);
  const Status err = [&]() -> Status {
    // Held from before self-installation until the synchronisation returns,
    // and let go before any message box: a second launcher waits here and
    // then finds everything in place.
    LUMO_ASSIGN_OR_RETURN(const UpdateLock lock, takeUpdateLock(folder.updateLock(), stop));
    logSettled(records, settle(folder, std::move(running)));
    logSelfUpdate(records, selfUpdate(relay, folder, stop));
    ServiceRecords serviceRecords(records);
    const auto serviceSteps = [&] {
      if (reconcileService(folder, serviceRecords, run.machineFolderSecured, stop) &&
          !stop.stop_requested())
        dropLegacy(folder, serviceRecords, stop);
    };
    // The records first: the status file and the log say where the run stands
    // before the window shows it.
    SyncRecords syncRecords(records);
    SyncWording wording(progress());
    SyncListeners listeners{&syncRecords, &wording};
    return syncFiles(relay, folder, listeners, serviceSteps, stop);
  }();
  if (err.failed() && isStopRequest(err.error()))
    records.logf("служба остановлена во время обновления, оно продолжится при следующем запуске");
  else if (err.failed()) records.logf("обновление не выполнено: %v", err.error());
  const RunEnding end =
      endOfRun(err, [&] { return pathExists(joinPath(folder.appDir(), entryName(folder))); });
  if (end.nothingInstalled)
    records.fail("программа ещё не установлена, а связи с сервером нет: %v", err.error());
  if (end.window) progress().set(end.window->title, end.window->detail, end.window->percent);
  if (end.writeUpToDateStatus) records.writeState(kUpToDate, "", 0);
}

namespace {

// What securing the machine-wide folder did on the way, in that folder's log:
// each folder moved aside and, when its removal failed, why.
void logSecured(const Records& records, const SecuredFolder& secured) {
  for (const MovedAside& m : secured.movedAside) {
    records.logf(
        "прежняя папка небезопасна (%s): перенесена в %s и удаляется, всё загружается заново",
        m.why, m.path);
    if (m.removal.failed())
      records.logf("перенесённую папку %s удалить не вышло: %v", m.path, m.removal.error());
  }
}

// Who started the run: the service manager (which asks for the service's stop
// through the token) or anyone else.
enum class StartedBy { user, serviceManager };

// One run: the update, then the product. Under the service manager a stop
// request ends the wait for the product early, and a stop that comes during
// the update means the product is not started at all. The answer is how the
// run ended, which a service run reports to the service manager.
ServiceEnd runOnce(StartedBy startedBy, std::stop_token stop, RunningImage& running) {
  const std::string relay = relayURL();
  const MachineFolder machine = securedMachineFolder();
  const std::string dataDir = rootDir(machine);
  // A LocalSystem service runs the launcher from the machine-wide folder, so
  // nothing is written or run there before its rights are known to be safe; nor
  // are the records, since a folder others control is no place to write in.
  // Under the service manager no box is seen and the log may be the refused
  // folder's, so the event log is where an administrator learns of it.
  const auto unusable = [&](const Error& why) {
    if (startedBy == StartedBy::serviceManager) {
      SystemEventLog events;
      reportUnusableFolder(events, dataDir, why);
    }
    return kFolderUnusable;
  };
  if (dataDir == machine.dir && !machine.secured.ok()) {
    messageBox(kCaption, format("не удалось создать папку программы: %v", machine.secured.error()));
    return unusable(machine.secured.error());
  }
  const DataFolder folder(dataDir);
  // Logged in the machine-wide folder, which is this run's but for a probe
  // that failed right after the folder was made sound.
  if (machine.secured.ok())
    logSecured(dataDir == machine.dir ? folder.records() : DataFolder(machine.dir).records(),
               machine.secured.value());
  if (Status err = makeDirs(folder.appDir()); err.failed()) {
    folder.records().fail("не удалось создать папку программы: %v", err.error());
    return unusable(err.error());
  }
  const RunContext run{relay, folder, machine.secured.ok(), stop};
  if (serviceLikeRun(processArgs())) {
    prepare(run, std::move(running));
  } else {
    runWindow([&] { prepare(run, std::move(running)); });
  }
  if (stop.stop_requested()) return kStoppedOnRequest;
  switch (launch(run.folder, stop)) {
    case LaunchEnd::notStarted: return kNothingStarted;
    case LaunchEnd::endedByItself: return kProductEnded;
    case LaunchEnd::endedOnRequest: return kStoppedOnRequest;
  }
  return kProductEnded;
}

}  // namespace

int runLauncher() {
  // Opened before anything else, so that the file installed is the one this
  // process was started from: self-installation copies it through this handle.
  RunningImage running = RunningImage::ofThisProcess();
  // A box shown while the progress window is up is owned by it: the window is
  // always on top, centred and larger than the box, and on Windows a box that
  // is neither owned by it nor top-most opens behind it, so the launcher looks
  // hung. An owned box always stays in front of its owner, also after a click
  // on the window; a top-most box alone falls behind the window again when the
  // window is clicked; hiding the window would take away its last texts, which
  // stay on show while the box waits.
  ownMessageBoxesBy([] { return progress().window(); });
  // The service manager ends a service program that has not connected within
  // its time-out, so the connection comes before anything else; nobody sees a
  // service's message boxes, so they are off there.
  if (hasOption(processArgs(), "--service") && runAsService([&running](std::stop_token stop) {
        turnOffMessageBoxes();
        return runOnce(StartedBy::serviceManager, std::move(stop), running);
      }))
    return 0;
  runOnce(StartedBy::user, {}, running);
  return 0;
}

}  // namespace lumo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  lumo::hardenDllSearch();
  return lumo::runLauncher();
}
