// A stop request (base/stop.h) as a Win32 event, for the waits on handles
// that cannot watch a std::stop_token: a child process, an overlapped read.
#pragma once

#include <windows.h>

#include <stop_token>

#include "base/handle.h"

namespace lumo {

// Signalled once a stop is requested on the token, at once when it already
// was. Made before the wait and kept for its whole length; a stop request
// that comes while it is being dropped reaches nothing.
class StopEvent {
 public:
  explicit StopEvent(const std::stop_token& stop)
      : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), setOnStop_(stop, Set{event_.get()}) {}
  StopEvent(const StopEvent&) = delete;
  StopEvent& operator=(const StopEvent&) = delete;

  // Null when the event could not be made; capture GetLastError() at once.
  HANDLE get() const { return event_.get(); }

 private:
  struct Set {
    HANDLE event;
    void operator()() const {
      if (event) SetEvent(event);
    }
  };
  UniqueHandleK event_;
  std::stop_callback<Set> setOnStop_;
};

}  // namespace lumo
