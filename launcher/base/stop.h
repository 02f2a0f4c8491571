// Ending a run early when the service manager asks the service to stop or the
// machine shuts down. The request is a std::stop_source the caller owns; long
// steps take its std::stop_token and look at it between units of work (a file
// hashed, a piece read, a file removed), or sleep through stopWait so that a
// request ends the sleep at once. A default token is never stopped, so code
// that runs outside the service passes nothing.
#pragma once

#include <chrono>
#include <stop_token>

#include "base/error.h"

namespace lumo {

// The error a step returns when it ended because a stop was requested. Callers
// tell it from a failure with isStopRequest: a stopped run is not a failed one.
Error stopRequestError();
bool isStopRequest(const Error& error);

// The error of a piece of work given up because another one failed: when one
// of several downloads in flight fails, the others are cut short, keeping
// what they received for the next run. Neither a failure of its own nor a
// stop; isCutShort tells it from both.
Error cutShortError();
bool isCutShort(const Error& error);

// stopRequestError() when a stop has been requested, success otherwise.
Status checkStop(const std::stop_token& stop);

// Sleeps for the time given or until a stop is requested, whichever comes
// first; true when the stop ended it.
bool stopWait(const std::stop_token& stop, std::chrono::milliseconds time);

}  // namespace lumo
