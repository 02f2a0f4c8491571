#include "service/service.h"

#include <windows.h>

#include "base/fs.h"
#include "base/stop.h"
#include "base/tree.h"
#include "records/data_folder.h"
#include "records/report.h"
#include "service/agent_folder.h"
#include "service/prefs_file.h"
#include "service/reconcile.h"
#include "service/sc.h"
#include "service/service_run.h"

namespace lumo {

namespace {

// The machine itself: the service control program on the search path, the
// process environment, the file system, the write probe and the log.
class SystemHost final : public ServiceHost {
 public:
  explicit SystemHost(std::stop_token stop = {}) : stop_(std::move(stop)) {}
  Status sc(const std::vector<std::string>& args, std::string* output) override {
    return lumo::sc(args, output, stop_);
  }
  std::string env(std::string_view name) override { return getEnv(name); }
  Result<PrefsFile> readPrefs(const std::string& path, bool withRights) override {
    return readPrefsFile(path, withRights);
  }
  bool exists(const std::string& path) override { return statPath(path).ok(); }
  bool elevated() override { return secureMachineDataDir() && lumo::elevated(); }
  std::string machineDataDir() override { return lumo::machineDataDir(); }
  Result<std::string> secureForRemoval(const std::string& path) override {
    return lumo::secureForRemoval(path);
  }
  Status removeTree(const std::string& path) override { return lumo::removeTree(path); }
  void log(const std::string& dataDir, std::string_view message) override {
    logMessage(dataDir, message);
  }
  std::string serviceOfProcess() override { return lumo::serviceOfProcess(); }
  std::uint64_t nowMs() override { return GetTickCount64(); }
  bool sleepMs(unsigned ms) override { return !stopWait(stop_, std::chrono::milliseconds(ms)); }

 private:
  std::stop_token stop_;
};

}  // namespace

bool reconcileService(const std::string& dataDir, std::stop_token stop) {
  SystemHost host(std::move(stop));
  return reconcileService(host, dataDir);
}

void dropLegacy(const std::string& dataDir) {
  SystemHost host;
  dropLegacy(host, dataDir);
}

}  // namespace lumo
