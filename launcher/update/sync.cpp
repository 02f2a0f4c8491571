// Placeholder until the update engine lands.
#include "sync.h"

#include "progress.h"
#include "report.h"

namespace lumo {

Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string&) {
  writeState(dataDir, kChecking, "", 0);
  progress().set(kCheckingTitle, "", 0);
  return Error("нет связи с сервером " + relay);
}

}  // namespace lumo
