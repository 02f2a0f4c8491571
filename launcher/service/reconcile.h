// Keeping the product's Windows service in line with the earlier agent's
// launch preference, and removing that agent's installation once nothing needs
// it. Every decision is taken here, free of platform calls; the machine is
// reached only through ServiceHost, so the whole table runs in native tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/text.h"

namespace lumo {

inline constexpr const char* kServiceName = "tarvo";
inline constexpr const char* kServiceDisplayName = "tarvo agent";
inline constexpr const char* kLaunchOnce = "once";
inline constexpr const char* kLaunchService = "service";

// What the service steps need of the machine. Every call asks afresh; nothing
// is remembered between calls.
class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  // One run of the service control program with these arguments. Success
  // means it started and ended with status 0; output, when given, receives
  // its standard output.
  virtual Status sc(const std::vector<std::string>& args, std::string* output) = 0;
  // An environment variable; empty when unset.
  virtual std::string env(std::string_view name) = 0;
  virtual Result<std::string> readFile(const std::string& path) = 0;
  // Whether the entry's metadata can be read.
  virtual bool exists(const std::string& path) = 0;
  // The write probe that stands for administrator rights.
  virtual bool elevated() = 0;
  // Removes a folder and everything in it without following links; the first
  // failure is the result.
  virtual Status removeTree(const std::string& path) = 0;
  // Appends one line to the data folder's log.
  virtual void log(const std::string& dataDir, std::string_view message) = 0;
};

// The launch mode of the first preferences file that yields a non-empty
// "launch_mode" (ProgramData first, then LOCALAPPDATA); empty when none does.
std::string desiredMode(ServiceHost& host);

// The launch_mode of one preferences file's text: the whole text must be one
// JSON value, the key is matched regardless of letter case (an exact match
// preferred). Empty for a missing, null or empty value; an error for malformed
// JSON or a value that is not a string.
Result<std::string> readLaunchMode(std::string_view json);

// The service's configuration text as the query prints it; empty when there is
// no service or the query failed in any way.
std::string serviceBinPath(ServiceHost& host);

// Whether the configuration text holds the installed launcher's path, both
// lower-cased; no service answers no.
bool serviceOnLauncher(ServiceHost& host, const std::string& dataDir);

// Creates, removes or re-points the service as the preference says; logs what
// it did or what waits for rights or the launcher. Never fails.
void reconcileService(ServiceHost& host, const std::string& dataDir);

// Re-points an existing service that does not run the installed launcher.
void fixService(ServiceHost& host, const std::string& dataDir);

// Removes the earlier agent's folder under ProgramFiles unless a service still
// runs something other than the installed launcher. Never fails.
void dropLegacy(ServiceHost& host, const std::string& dataDir);

// The installed launcher in the data folder.
std::string launcherPath(const std::string& dataDir);

// The program text the service runs: the launcher's path in double quotes,
// then " --service".
std::string serviceProgram(const std::string& launcher);

}  // namespace lumo
