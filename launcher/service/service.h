// The product's Windows service and the earlier agent's leftovers, on this
// machine: the finishing steps of a successful synchronisation.
#pragma once

#include <string>

namespace lumo {

// Brings the service in line with the launch preference; logs, never fails.
// False when the service manager gave no answer: dropLegacy then waits too.
bool reconcileService(const std::string& dataDir);
// Removes the earlier agent's folder once no service holds on to it.
void dropLegacy(const std::string& dataDir);

}  // namespace lumo
