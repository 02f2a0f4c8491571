// Keeping the product's Windows service in line with the earlier agent's
// launch preference, and removing that agent's installation once nothing needs
// it. Every decision is taken here, free of platform calls; the machine is
// reached only through ServiceHost, so the whole table runs in native tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/product_names.h"
#include "base/text.h"
#include "records/data_folder.h"
#include "records/folder_rights.h"

namespace lumo {

inline constexpr const char* kLaunchOnce = "once";
inline constexpr const char* kLaunchService = "service";
// The service manager's exit status for a service that does not exist, and
// for a stop asked of a service that is not running.
inline constexpr std::uint32_t kNoSuchService = 1060;
inline constexpr std::uint32_t kServiceNotStarted = 1062;
// How long a re-point waits for the stopped service before starting it, and
// how often it asks meanwhile.
inline constexpr unsigned kStopWaitMs = 30000;
inline constexpr unsigned kStopPollMs = 1000;

// The most of a preferences file that is read; a longer one is passed over.
inline constexpr std::size_t kPrefsLimit = 64 * 1024;

// One preferences file as read.
struct PrefsFile {
  // Its first bytes: at most kPrefsLimit + 1, so that a longer file shows.
  std::string bytes;
  // Its owner and access list when asked for, read from the handle the
  // bytes came from, which was opened without following a link.
  std::optional<FolderRights> rights;
};

// What the service steps did, found or left waiting, as they go; each is one
// line of the log, worded by the start-up (startup/service_records.cpp). The
// steps hold no text of their own but their errors'.
enum class ServiceEvent {
  prefsSkipped,              // path: the preferences file; detail: why it is not believed
  unanswered,                // error: the query's; nothing is decided this run
  removalWaitsForRights,     // one-time launch chosen, service present, no rights
  removalFailed,             // error
  removed,                   // one-time launch chosen, the service removed
  removedWhenThisRunEnds,    // the same, run as that service: it goes when this run ends
  creationWaitsForRights,    // service mode chosen, no service, no rights
  creationWaitsForLauncher,  // service mode chosen, no service, no installed launcher
  creationFailed,            // error
  createdNotStarted,         // created and configured, but its start failed: error
  created,                   // created, configured and started
  repointWaitsForLauncher,   // the service runs another program, no installed launcher
  repointWaitsForRights,     // the service runs another program, no rights
  repointFailed,             // error
  repointedForNextStart,     // path: the launcher; run as that service, not restarted
  repointedNotStopped,       // path: the launcher; the service did not stop in 30 s
  repointedNotStarted,       // path: the launcher; error: the start's
  repointed,                 // path: the launcher; stopped and started again
  legacyKept,                // path: the earlier agent's program, which the service runs
  legacyRemovalFailed,       // error
  legacyRightsReset,         // path: the earlier agent's folder; detail: what was wrong
  legacyRemoved,             // path: the earlier agent's folder
};

struct ServiceNote {
  ServiceEvent event;
  std::string path;
  std::string detail;
  std::optional<Error> error;
};

// Hears the service steps' notes, on the thread that runs the steps.
class ServiceObserver {
 public:
  virtual ~ServiceObserver() = default;
  virtual void noted(const ServiceNote& note) = 0;
};

// What the service steps need of the machine. Every call asks afresh; nothing
// is remembered between calls.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // One run of the service control program with these arguments; output,
  // when given, receives its standard output. Ok when it ended with exit
  // status 0; when it ran to its own end with another, the error is of kind
  // exitStatus with the status as its code.
  virtual Status sc(const std::vector<std::string>& args, std::string* output) = 0;
  // An environment variable; empty when unset.
  virtual std::string env(std::string_view name) = 0;
  // A preferences file, with its rights when withRights says so; an error
  // when it is missing or cannot be read.
  virtual Result<PrefsFile> readPrefs(const std::string& path, bool withRights) = 0;
  // Whether the entry's metadata can be read.
  virtual bool exists(const std::string& path) = 0;
  // The write probe that stands for administrator rights.
  virtual bool elevated() = 0;
  // The machine-wide data folder, the only one a service may run from; empty
  // when there is none.
  virtual std::string machineDataDir() = 0;
  // Before the earlier agent's folder is removed: takes it over and resets
  // its rights where others may write in it. What was wrong, in words; empty
  // when nothing was (or the process could not change it anyway).
  virtual Result<std::string> secureForRemoval(const std::string& path) = 0;
  // Removes a folder and everything in it without following links; the first
  // failure is the result.
  virtual Status removeTree(const std::string& path) = 0;
  // The name of the service this process runs as, when the service manager
  // started it as one; empty otherwise.
  virtual std::string serviceOfProcess() = 0;
  // A steady clock in milliseconds, and a pause; false when a stop request
  // (the service being stopped) cut the pause short.
  virtual std::uint64_t nowMs() = 0;
  virtual bool sleepMs(unsigned ms) = 0;
};

// The launch mode of the first preferences file that yields a non-empty
// "launch_mode" (ProgramData first, then LOCALAPPDATA); empty when none does.
// The one under ProgramData decides whether a LocalSystem service exists, and
// any user may create files there, so it counts only when SYSTEM,
// Administrators or TrustedInstaller own it and nobody else may write,
// replace or re-own it, and it is no link. A file passed over for that, or
// for being longer than kPrefsLimit, is noted (prefsSkipped).
std::string desiredMode(ServiceHost& host, ServiceObserver& observer);

// The launch_mode of one preferences file's text: the whole text must be one
// JSON value, the key is matched regardless of letter case (an exact match
// preferred). Empty for a missing, null or empty value; an error for malformed
// JSON or a value that is not a string.
Result<std::string> readLaunchMode(std::string_view json);

// The service's program text as the query prints it; empty when there is no
// service. Only the service manager's "does not exist" answer means no
// service: any other failure of the query (sc missing, hung, access denied, a
// broken pipe, output that cannot be read) is an error, and nothing may be
// decided on it.
Result<std::string> serviceBinPath(ServiceHost& host);

// Whether the service's program text is the one the launcher writes for the
// installed launcher, alone or followed by a space and further arguments,
// letter case aside; no service answers no. A failed query is an error.
Result<bool> serviceOnLauncher(ServiceHost& host, const DataFolder& folder);

// reconcileService creates, removes or re-points the service as the
// preference says, and notes what it did or what waits for rights or the
// launcher. Never fails. False when the service manager gave no answer
// (noted): then the earlier agent's removal must wait for the next run too,
// since a service may still run it.
bool reconcileService(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer);

// fixService re-points an existing service that does not run the installed
// launcher (the last branch of reconcileService).
void fixService(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer);

// dropLegacy removes the earlier agent's folder under ProgramFiles unless a
// service still runs something other than the installed launcher, or the
// service manager gives no answer; notes what it did. Never fails.
void dropLegacy(ServiceHost& host, const DataFolder& folder, ServiceObserver& observer);

// The program text the service runs: the launcher's path in double quotes,
// then " --service".
std::string serviceProgram(const std::string& launcher);

}  // namespace lumo
