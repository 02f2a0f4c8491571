#include "records/data_folder.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "base/fs.h"
#include "base/paths.h"

namespace lumo {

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
  auto f = DiskFile::open(probe, DiskFile::Mode::createNew);
  if (!f) return false;
  (void)f->close();
  (void)removeFile(probe);
  return true;
}

}  // namespace lumo
