// Removal of everything in the application folder that the release does not list.
#pragma once

#include <stop_token>
#include <string>

#include "release/manifest.h"
#include "update/sync_observer.h"

namespace lumo {

// Deletes every file under appDir whose cleaned relative path is not one of
// m's files (letter case ignored), then every folder left empty, deepest
// first. Links are never followed: a link is removed as a link and whatever it
// points at is left alone. Read-only strays are removed too. Returns how many
// files it removed and their bytes; each file it could not remove goes to
// observer's strayKept as it is met, and the walk goes on. Nothing outside
// appDir is touched. A stop request ends the removal before the next entry,
// empty folders left in place.
Pruned prune(const std::string& appDir, const manifest& m, SyncObserver& observer,
             std::stop_token stop = {});

}  // namespace lumo
