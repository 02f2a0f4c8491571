// A lock and a condition variable for threads that hand work to each other
// many times a second.
//
// The standard ones, in the Windows build's thread model, wait and wake through
// kernel semaphores and events that each new condition variable creates: a
// system call for every hand-off (docs/performance.md counts what that cost
// the downloads). Windows' slim reader/writer lock and its condition variable need
// none unless a thread really has to sleep, and create nothing. Elsewhere these
// are the standard ones.
#pragma once

#include <chrono>
#include <mutex>

#ifndef _WIN32
#include <condition_variable>
#endif

namespace lumo {

// Works with std::lock_guard and std::unique_lock.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  void lock();
  void unlock();

 private:
  friend class CondVar;
#ifdef _WIN32
  void* srw_ = nullptr;  // an SRWLOCK, which is one pointer starting out null
#else
  std::mutex m_;
#endif
};

class CondVar {
 public:
  using Clock = std::chrono::steady_clock;

  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;
  void notify_one();
  void notify_all();

  // Waits, with the mutex released meanwhile, until pred() holds.
  template <class Pred>
  void wait(std::unique_lock<Mutex>& lock, Pred pred) {
    while (!pred()) sleep(*lock.mutex(), nullptr);
  }
  // The same, giving up at the time given; pred()'s last value.
  template <class Pred>
  bool wait_until(std::unique_lock<Mutex>& lock, Clock::time_point until, Pred pred) {
    while (!pred()) {
      if (Clock::now() >= until) return pred();
      sleep(*lock.mutex(), &until);
    }
    return true;
  }

 private:
  // One wait, which may also end early or for no reason.
  void sleep(Mutex& mutex, const Clock::time_point* until);
#ifdef _WIN32
  void* cv_ = nullptr;  // a CONDITION_VARIABLE, likewise one null pointer
#else
  std::condition_variable cv_;
#endif
};

}  // namespace lumo
