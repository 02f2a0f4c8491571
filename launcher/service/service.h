// The product's Windows service and the earlier agent's leftovers, on this
// machine: the finishing steps of a successful synchronisation.
#pragma once

#include <stop_token>
#include <string>

#include "records/data_folder.h"
#include "service/reconcile.h"

namespace lumo {

// reconcileService brings the service in line with the launch preference and
// notes what it did; never fails. False when the service manager gave no
// answer: dropLegacy then waits too. machineFolderSecured: whether the run
// secured the machine-wide folder, without which the write probe there stands
// for no rights. A stop request ends a running sc and the wait for the service
// to stop.
bool reconcileService(const DataFolder& folder, ServiceObserver& observer,
                      bool machineFolderSecured, std::stop_token stop = {});
// dropLegacy removes the earlier agent's folder once no service holds on to
// it, and notes what it did. A stop request ends its sc run, quietly.
void dropLegacy(const DataFolder& folder, ServiceObserver& observer, std::stop_token stop = {});

}  // namespace lumo
