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
      std::thread([this, first = std::move(job)]() mutable {
        first();
        first = nullptr;  // releases what the job held before waiting
        serve();
      }).detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

 private:
  void serve() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (idle_ >= kMostIdle) return;
      ++idle_;
      ready_.wait(lock, [&] { return !jobs_.empty(); });
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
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
