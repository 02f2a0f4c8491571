#include "update/sync_plan.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/kept_threads.h"
#include "base/sync.h"

namespace lumo {

FetchPlan planFetch(const manifest& m, const std::function<bool(const file&)>& inPlace,
                    unsigned threads) {
  // Each answer goes to its own slot, so the order of the plan never depends
  // on which thread finished first.
  std::vector<unsigned char> present(m.files.size(), 0);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    file f;
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < m.files.size();) {
      m.files.read(i, f);
      present[i] = inPlace(f) ? 1 : 0;
    }
  };
  // The helpers run on the run's kept threads: the one that received the
  // manifest is idle by now, and a thread of its own for each would cost a
  // thread start and a stack every run (docs/performance.md).
  struct {
    Mutex mu;
    CondVar done;
    std::size_t running = 0;
  } helpers;
  const std::size_t wanted = std::min<std::size_t>(threads, m.files.size());
  for (std::size_t t = 1; t < wanted; ++t) {
    {
      std::lock_guard lock(helpers.mu);
      ++helpers.running;
    }
    const bool started = runOnKeptThread([&] {
      work();
      std::lock_guard lock(helpers.mu);
      if (--helpers.running == 0) helpers.done.notify_all();
    });
    if (!started) {
      std::lock_guard lock(helpers.mu);
      --helpers.running;
      break;
    }
  }
  work();
  std::unique_lock lock(helpers.mu);
  helpers.done.wait(lock, [&] { return helpers.running == 0; });

  FetchPlan plan;
  plan.files.reserve(static_cast<std::size_t>(std::count(present.begin(), present.end(), 0)));
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (present[i]) continue;
    plan.files.push_back(i);
    if (__builtin_add_overflow(plan.total, m.files.sizeAt(i), &plan.total)) plan.total = INT64_MAX;
  }
  return plan;
}

unsigned comparisonThreads(unsigned cores) { return std::clamp(cores, 1u, 8u); }

std::int64_t percentOf(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  std::int64_t scaled;
  if (!__builtin_mul_overflow(done, 100, &scaled)) return scaled / total;
  return static_cast<std::int64_t>(static_cast<__int128>(done) * 100 / total);
}

std::optional<std::int64_t> DownloadMeter::add(std::int64_t bytes) {
  done_ += bytes;
  if (total_ <= 0) return std::nullopt;
  return percent();
}

}  // namespace lumo
