// The product's Windows service and the earlier agent's leftovers, on this
// machine: the finishing steps of a successful synchronisation.
#pragma once

#include <stop_token>
#include <string>

namespace lumo {

// Brings the service in line with the launch preference; logs, never fails.
// False when the service manager gave no answer: dropLegacy then waits too.
// A stop request ends a running sc and the wait for the service to stop.
bool reconcileService(const std::string& dataDir, std::stop_token stop = {});
// Removes the earlier agent's folder once no service holds on to it.
void dropLegacy(const std::string& dataDir);

}  // namespace lumo
