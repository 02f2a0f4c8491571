#include <windows.h>

#include <atomic>

#include "args.h"
#include "fs.h"
#include "options.h"
#include "paths.h"
#include "startup.h"

#ifndef LUMO_DEFAULT_RELAY
#error "LUMO_DEFAULT_RELAY must be set by the build"
#endif

namespace lumo {

std::string relayURL() { return pickRelay(getEnv("TARVO_RELAY"), processArgs(), LUMO_DEFAULT_RELAY); }

bool elevated() {
  const std::string programData = getEnv("ProgramData");
  if (programData.empty()) return false;
  const std::string dir = joinPath(programData, kDataFolderName);
  if (makeDirs(dir)) return false;
  // Pid, tick count and a counter keep two probes, in this process or another,
  // from ever sharing a name; createNew never opens an existing file anyway.
  static std::atomic<unsigned> counter{0};
  const std::string probe = joinPath(
      dir, "probe-" + std::to_string(GetCurrentProcessId()) + "-" +
               std::to_string(GetTickCount64()) + "-" + std::to_string(counter++));
  auto f = File::open(probe, File::Mode::createNew);
  if (!f) return false;
  (void)f->close();
  (void)removeFile(probe);
  return true;
}

std::string rootDir() {
  const bool machineWide = serviceLikeRun(processArgs()) || elevated();
  return pickRootDir(machineWide, getEnv("ProgramData"), getEnv("LOCALAPPDATA"),
                     getEnv("USERPROFILE"));
}

}  // namespace lumo
