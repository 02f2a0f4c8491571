// Where this run works: the update server's address and the data folder,
// worked out from the environment, the command line and the machine.
#include <windows.h>

#include "base/args.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "records/machine_folder.h"
#include "startup/options.h"
#include "startup/startup.h"

#ifndef LUMO_DEFAULT_RELAY
#error "LUMO_DEFAULT_RELAY must be set by the build"
#endif

namespace lumo {

std::string relayURL() {
  return pickRelay(getEnv(kRelayVariable), processArgs(), LUMO_DEFAULT_RELAY);
}

MachineFolder securedMachineFolder() {
  MachineFolder machine;
  machine.dir = machineDataDir();
  if (!machine.dir.empty()) machine.secured = secureMachineFolder(machine.dir);
  return machine;
}

std::string rootDir(const MachineFolder& machine) {
  const bool machineWide = serviceLikeRun(processArgs()) || (machine.secured.ok() && elevated());
  return pickRootDir(machineWide, getEnv("ProgramData"), getEnv("LOCALAPPDATA"),
                     getEnv("USERPROFILE"));
}

}  // namespace lumo
