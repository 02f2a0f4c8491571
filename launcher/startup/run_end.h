// The fall-back rule of the update run: what follows once the synchronisation
// has returned. A decision table without any platform call, so it runs natively.
#pragma once

#include <functional>
#include <optional>

#include "base/error.h"
#include "progress/progress.h"

namespace lumo {

struct RunEnding {
  // Whether the failure report that nothing is installed is due; it comes first.
  bool nothingInstalled = false;
  // What the window shows last, when that changes.
  std::optional<ProgressSnapshot> window;
  // Whether the run writes the status file's "uptodate" record (with an empty
  // version, 0). Also after a failed update that falls back to the installed
  // product: the product starts as it is, so nothing is waiting for an update.
  bool writeUpToDateStatus = true;
};

// syncError: the synchronisation's outcome. After a failure the run falls back
// to an earlier installation when entryPresent (asked only then) says the
// entry program is there, and reports that nothing is installed otherwise,
// whatever the synchronisation's error was. A synchronisation stopped on
// request (base/stop.h) is neither: nothing is reported and nothing written.
RunEnding endOfRun(const Status& syncError, const std::function<bool()>& entryPresent);

}  // namespace lumo
