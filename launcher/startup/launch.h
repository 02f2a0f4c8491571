// Starting the installed product and waiting for it.
#pragma once

#include <stop_token>
#include <string>

#include "records/data_folder.h"

namespace lumo {

// The entry program's name relative to the application folder: the local
// manifest copy's entry, or "tarvo.exe".
std::string entryName(const DataFolder& folder);

// How the product's run went.
enum class LaunchEnd {
  notStarted,      // missing or unstartable, reported as a failure
  endedByItself,   // it ended without being asked to
  endedOnRequest,  // stopRequested came first and it was asked (or made) to end
};

// Starts the entry program with the launcher's arguments and waits until it
// ends; reports a missing or unstartable program as a failure. When a stop is
// requested first, the product is asked to end: its windows are sent WM_CLOSE
// and its console Ctrl+C; one that is still running after kStopGraceMs is
// ended by force.
LaunchEnd launch(const DataFolder& folder, std::stop_token stop = {});

}  // namespace lumo
