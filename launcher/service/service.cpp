#include "service/service.h"

#include <windows.h>

#include "base/fs.h"
#include "base/stop.h"
#include "base/tree.h"
#include "records/data_folder.h"
#include "records/machine_folder.h"
#include "service/agent_folder.h"
#include "service/prefs_file.h"
#include "service/reconcile.h"
#include "service/sc.h"
#include "service/service_run.h"

namespace lumo {

namespace {

// The machine itself: the service control program, the process environment,
// the file system and the write probe.
class SystemHost final : public ServiceHost {
 public:
  explicit SystemHost(bool machineFolderSecured = false, std::stop_token stop = {})
      : machineFolderSecured_(machineFolderSecured), stop_(std::move(stop)) {}
  Status sc(const std::vector<std::string>& args, std::string* output) override {
    return lumo::sc(args, output, stop_);
  }
  std::string env(std::string_view name) override { return getEnv(name); }
  Result<PrefsFile> readPrefs(const std::string& path, bool withRights) override {
    return readPrefsFile(path, withRights);
  }
  bool exists(const std::string& path) override { return statPath(path).ok(); }
  bool elevated() override { return machineFolderSecured_ && lumo::elevated(); }
  std::string machineDataDir() override { return lumo::machineDataDir(); }
  Result<std::string> secureForRemoval(const std::string& path) override {
    return lumo::secureForRemoval(path);
  }
  Status removeTree(const std::string& path) override { return lumo::removeTree(path); }
  std::string serviceOfProcess() override { return lumo::serviceOfProcess(); }
  std::uint64_t nowMs() override { return GetTickCount64(); }
  bool sleepMs(unsigned ms) override { return !stopWait(stop_, std::chrono::milliseconds(ms)); }

 private:
  bool machineFolderSecured_;
  std::stop_token stop_;
};

}  // namespace

bool reconcileService(const DataFolder& folder, ServiceObserver& observer,
                      bool machineFolderSecured, std::stop_token stop) {
  SystemHost host(machineFolderSecured, std::move(stop));
  return reconcileService(host, folder, observer);
}

void dropLegacy(const DataFolder& folder, ServiceObserver& observer, std::stop_token stop) {
  SystemHost host(false, std::move(stop));
  dropLegacy(host, folder, observer);
}

}  // namespace lumo
