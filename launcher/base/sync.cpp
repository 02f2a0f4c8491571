#include "base/sync.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#endif

namespace lumo {

#ifdef _WIN32

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {
PSRWLOCK srw(void*& p) { return reinterpret_cast<PSRWLOCK>(&p); }
PCONDITION_VARIABLE cv(void*& p) { return reinterpret_cast<PCONDITION_VARIABLE>(&p); }
}  // namespace

void Mutex::lock() { AcquireSRWLockExclusive(srw(srw_)); }
void Mutex::unlock() { ReleaseSRWLockExclusive(srw(srw_)); }

void CondVar::notify_one() { WakeConditionVariable(cv(cv_)); }
void CondVar::notify_all() { WakeAllConditionVariable(cv(cv_)); }

void CondVar::sleep(Mutex& mutex, const Clock::time_point* until) {
  DWORD ms = INFINITE;
  if (until) {
    // Rounded up, so a wait never ends before its time and spins.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
    ms = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
  }
  SleepConditionVariableSRW(cv(cv_), srw(mutex.srw_), ms, 0);
}

#else

void Mutex::lock() { m_.lock(); }
void Mutex::unlock() { m_.unlock(); }

void CondVar::notify_one() { cv_.notify_one(); }
void CondVar::notify_all() { cv_.notify_all(); }

void CondVar::sleep(Mutex& mutex, const Clock::time_point* until) {
  // The standard variable wants a lock on the standard mutex; the caller
  // already holds it, so this one only borrows it.
  std::unique_lock<std::mutex> held(mutex.m_, std::adopt_lock);
  if (until) cv_.wait_until(held, *until);
  else cv_.wait(held);
  held.release();
}

#endif

}  // namespace lumo
