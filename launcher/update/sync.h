// Bringing the installed product in line with the release the server publishes.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "records/data_folder.h"
#include "update/sync_observer.h"

namespace lumo {

// The finishing steps that belong to other subsystems (the service and the
// earlier agent), run after pruning and before the manifest is saved. Given by
// the caller so that the update engine does not depend on them.
using FinishingSteps = std::function<void()>;

// syncFiles brings the application folder in line with the release the server
// publishes: it fetches the manifest, downloads the files whose installed copy
// differs, prunes strays, runs the finishing steps and saves the manifest as
// the local copy. Returns the first error; on success all of that is done.
// Everything it does goes out as observer's events (sync_observer.h); it
// writes no record itself.
//
// A stop request ends the run at the next file compared, piece downloaded or
// stray removed, with stopRequestError() (base/stop.h): a download cut short
// leaves its ".part" file and the installed file as they were, and once a stop
// is seen neither the finishing steps nor the saving of the manifest run, so
// the next run finds the work still to do.
Status syncFiles(const std::string& relay, const DataFolder& folder, SyncObserver& observer,
                 const FinishingSteps& afterPrune = {}, std::stop_token stop = {});

}  // namespace lumo
