// The start-up spine: the server address, the data folder and the update run.
#pragma once

#include <stop_token>
#include <string>

#include "base/error.h"
#include "records/data_folder.h"
#include "records/machine_folder.h"
#include "selfmanage/running_image.h"

namespace lumo {

// The server base address, worked out once at start.
std::string relayURL();

// The machine-wide data folder as this run found it, secured once at start,
// before any record of the run exists and before anything is written or run
// there.
struct MachineFolder {
  std::string dir;  // empty when there is none (ProgramData is empty)
  // What securing it did, or why it must not be used.
  Result<SecuredFolder> secured = Error("нет папки ProgramData");
};
MachineFolder securedMachineFolder();

// The data folder: machine-wide for "--service", "--install" and
// "--uninstall", or when the machine-wide folder was secured and the write
// probe succeeds there; otherwise per-user or under the profile.
std::string rootDir(const MachineFolder& machine);

// What an update run works with, worked out once at start and passed down as
// values (docs/development.md, The run context).
struct RunContext {
  std::string relay;
  DataFolder folder;
  // Whether the machine-wide folder was secured this run: only then does the
  // write probe there stand for administrator rights.
  bool machineFolderSecured = false;
  std::stop_token stop;
};

// prepare is the whole update run: self-install (from running, the program's
// own file held since the start), self-update, synchronise, fall back. Reports
// its own failures; never fails towards the caller. A stop request (the
// service being stopped) ends it early with one log line and nothing else
// reported: no failure, and no "uptodate" record.
void prepare(const RunContext& run, RunningImage running);

// The whole run; returns the process's exit status, which is always 0.
int runLauncher();

}  // namespace lumo
