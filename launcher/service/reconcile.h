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
  // Appends one line to the data folder's log.
  virtual void log(const std::string& dataDir, std::string_view message) = 0;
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
// for being longer than kPrefsLimit, gets one line in the data folder's log.
std::string desiredMode(ServiceHost& host, const std::string& dataDir);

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
Result<bool> serviceOnLauncher(ServiceHost& host, const std::string& dataDir);

// Creates, removes or re-points the service as the preference says; logs what
// it did or what waits for rights or the launcher. Never fails. False when
// the service manager gave no answer (logged): then the earlier agent's
// removal must wait for the next run too, since a service may still run it.
bool reconcileService(ServiceHost& host, const std::string& dataDir);

// Re-points an existing service that does not run the installed launcher.
void fixService(ServiceHost& host, const std::string& dataDir);

// Removes the earlier agent's folder under ProgramFiles unless a service still
// runs something other than the installed launcher, or the service manager
// gives no answer. Never fails.
void dropLegacy(ServiceHost& host, const std::string& dataDir);

// The installed launcher in the data folder.
std::string launcherPath(const std::string& dataDir);

// The program text the service runs: the launcher's path in double quotes,
// then " --service".
std::string serviceProgram(const std::string& launcher);

}  // namespace lumo
