// Starting the installed product and waiting for it.
#pragma once

#include <windows.h>

#include <stop_token>
#include <string>

namespace lumo {

// The entry program's name relative to the application folder: the local
// manifest copy's entry, or "tarvo.exe".
std::string entryName(const std::string& dataDir);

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
LaunchEnd launch(const std::string& dataDir, const std::string& appDir, std::stop_token stop = {});

}  // namespace lumo
