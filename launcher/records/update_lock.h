// One update run at a time on a data folder. Two launchers may start on one
// folder at once (a double-click that came twice; the service and an
// administrator): both would download into the same partial files and rename
// them over the same targets. The lock is "update.lock" in the data folder,
// held open without sharing for as long as the run updates anything.
#pragma once

#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/handle.h"

namespace lumo {

// The held lock; released when it goes. Empty when the run goes on without
// one (see takeUpdateLock).
class UpdateLock {
 public:
  UpdateLock() = default;
  explicit UpdateLock(UniqueFile file) : file_(std::move(file)) {}
  bool held() const { return file_.valid(); }

 private:
  UniqueFile file_;
};

// Takes the data folder's lock (DataFolder::updateLock), waiting while another
// run holds it; the wait
// sleeps through stopWait, so a stop request ends it with stopRequestError().
// The file's rights grant only SYSTEM, Administrators and the account of the
// process (the folder's own user), and are set so again on a file already
// there: no standard user can hold it and keep the service from updating. A
// lock that cannot be had for another reason (a folder that refuses the file)
// is not waited for: the run goes on without it, as it did before there was
// one.
Result<UpdateLock> takeUpdateLock(const std::string& lockPath, const std::stop_token& stop);

// The lock file's rights in SDDL: full control for SYSTEM, Administrators and
// the account given (when not empty), nothing inherited from the folder.
std::string updateLockSddl(const std::string& userSid);

}  // namespace lumo
