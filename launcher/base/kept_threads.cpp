#include "base/kept_threads.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/sync.h"

namespace lumo {

namespace {

// More idle threads than a comparison uses (at most 8) and a download's one
// receiver would only hold memory.
constexpr int kMostIdle = 9;

class KeptThreads {
 public:
  bool run(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      if (idle_ > 0) {
        --idle_;
        jobs_.push_back(std::move(job));
        ready_.notify_one();
        return true;
      }
    }
    try {
      std::thread([this, first = std::move(job)]() mutable { serve(std::move(first)); }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  // Runs job, then each job handed to this thread while it waits. The thread
  // counts as idle before it lets go of what its last job held, so whoever
  // sees that let go finds a thread ready for the next job.
  void serve(std::function<void()> job) {
    for (;;) {
      job();
      std::unique_lock lock(mu_);
      if (idle_ >= kMostIdle) return;
      ++idle_;
      lock.unlock();
      job = nullptr;
      lock.lock();
      ready_.wait(lock, [&] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
  }

  Mutex mu_;
  CondVar ready_;
  std::deque<std::function<void()>> jobs_;
  int idle_ = 0;  // threads waiting for a job and not yet promised one
};

// Never destroyed, as its threads never end.
KeptThreads& pool() {
  static KeptThreads* threads = new KeptThreads;
  return *threads;
}

}  // namespace

bool runOnKeptThread(std::function<void()> job) { return pool().run(std::move(job)); }

}  // namespace lumo
