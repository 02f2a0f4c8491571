// Bringing the installed product in line with the release the server publishes.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "update/sync_observer.h"

namespace lumo {

// The finishing steps that belong to other subsystems (the service and the
// earlier agent), run after pruning and before the manifest is saved. Given by
// the caller so that the update engine does not depend on them.
using FinishingSteps = std::function<void()>;

// Returns the first error; on success the files are in place, strays pruned,
// the finishing steps run and the manifest saved. observer hears of each step
// as it comes (sync_observer.h).
//
// A stop request ends the run at the next file compared, piece downloaded or
// stray removed, with stopRequestError() (base/stop.h): a download cut short
// leaves its ".part" file and the installed file as they were, and once a stop
// is seen neither the finishing steps nor the saving of the manifest run, so
// the next run finds the work still to do.
Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string& appDir,
                 SyncObserver& observer, const FinishingSteps& afterPrune = {},
                 std::stop_token stop = {});

}  // namespace lumo
