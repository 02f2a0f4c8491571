// Running as the service's program when the service manager started us.
#pragma once

#include <windows.h>

#include <functional>
#include <stop_token>
#include <string>

namespace lumo {

// How long the product gets to end after a stop request before it is ended
// by force; the stop's wait hint covers it.
inline constexpr DWORD kStopGraceMs = 10000;

// Why a service run ended, as its service-specific exit code. Only a stop the
// service manager asked for is a clean end: any other makes the manager apply
// the service's recovery actions (restart after 5, 15, 60 s), which it does
// for a service that reports STOPPED only with a non-zero exit code.
enum ServiceEnd : DWORD {
  kStoppedOnRequest = 0,
  kProductEnded = 1,    // the product ended without being asked to
  kNothingStarted = 2,  // the run ended with nothing to start
  kFolderUnusable = 3,  // the machine-wide data folder cannot be used
};

// Connects to the service manager and runs work on the service's thread,
// reporting the service running before and stopped after it, with the exit
// code work returns. When the manager asks the service to stop or the machine
// shuts down, a stop is requested on the token work receives (base/stop.h;
// a wait on handles turns it into an event of its own); the manager is told
// STOP_PENDING with a wait hint meanwhile. Returns false at once,
// without running work, when the service manager did not start this process
// (a "--service" typed on a command line): the caller then goes on as an
// ordinary run.
bool runAsService(const std::function<ServiceEnd(std::stop_token stop)>& work);

// The name the service manager started this process's service under, while
// work runs; empty otherwise.
std::string serviceOfProcess();

}  // namespace lumo
