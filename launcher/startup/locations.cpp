// Where this run works: the update server's address and the data folder,
// worked out from the environment, the command line and the machine.
#include <windows.h>

#include "base/args.h"
#include "base/fs.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "records/data_folder.h"
#include "startup/options.h"
#include "startup/startup.h"

#ifndef LUMO_DEFAULT_RELAY
#error "LUMO_DEFAULT_RELAY must be set by the build"
#endif

namespace lumo {

std::string relayURL() {
  return pickRelay(getEnv(kRelayVariable), processArgs(), LUMO_DEFAULT_RELAY);
}

std::string rootDir() {
  const bool machineWide = serviceLikeRun(processArgs()) || (secureMachineDataDir() && elevated());
  return pickRootDir(machineWide, getEnv("ProgramData"), getEnv("LOCALAPPDATA"),
                     getEnv("USERPROFILE"));
}

}  // namespace lumo
