#include "base/stop.h"

#include <mutex>
#include <thread>

#include "base/sync.h"

namespace lumo {

// The text is never logged as a failure: a stopped run reports nothing.
Error stopRequestError() { return Error("остановлено по запросу", ErrorKind::stopRequest); }

bool isStopRequest(const Error& error) { return error.kind() == ErrorKind::stopRequest; }

// Never logged either: the error that caused the cut is the one reported.
Error cutShortError() { return Error("прервано: не загрузился другой файл", ErrorKind::cutShort); }

bool isCutShort(const Error& error) { return error.kind() == ErrorKind::cutShort; }

Status checkStop(const std::stop_token& stop) {
  if (stop.stop_requested()) return stopRequestError();
  return {};
}

bool stopWait(const std::stop_token& stop, std::chrono::milliseconds time) {
  if (!stop.stop_possible()) {
    std::this_thread::sleep_for(time);
    return false;
  }
  Mutex mu;
  CondVar woken;
  // Taking the lock before notifying closes the gap between the waiter's last
  // look at the token and its sleep.
  std::stop_callback wake(stop, [&] {
    std::lock_guard lock(mu);
    woken.notify_all();
  });
  std::unique_lock lock(mu);
  return woken.wait_until(lock, CondVar::Clock::now() + time,
                          [&] { return stop.stop_requested(); });
}

}  // namespace lumo
