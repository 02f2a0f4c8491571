#include "update/download_handoff.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace lumo {

void DownloadHandoff::reached(std::size_t place, std::int64_t bytesInFile) {
  std::lock_guard lock(mu_);
  auto& reaches = waiting_.reaches;
  // At most one entry a file in flight: a short scan.
  auto it = std::find_if(reaches.begin(), reaches.end(),
                         [&](const DownloadReach& r) { return r.place == place; });
  if (it != reaches.end()) {
    it->bytesInFile = bytesInFile;
    return;
  }
  reaches.push_back({place, bytesInFile});
  // The synchronising thread is woken by the first count since its last look
  // only: it takes all that came meanwhile at once.
  if (reaches.size() == 1 && waiting_.ends.empty()) news_.notify_one();
}

void DownloadHandoff::ended(std::size_t place, Status outcome) {
  std::lock_guard lock(mu_);
  waiting_.ends.push_back({place, std::move(outcome)});
  news_.notify_one();
}

DownloadNews DownloadHandoff::take(const std::stop_token& stop,
                                   std::optional<CondVar::Clock::time_point> until) {
  std::stop_callback wake(stop, [this] {
    std::lock_guard lock(mu_);
    news_.notify_all();
  });
  std::unique_lock lock(mu_);
  const auto ready = [&] { return !waiting_.empty() || stop.stop_requested(); };
  if (until) news_.wait_until(lock, *until, ready);
  else news_.wait(lock, ready);
  DownloadNews taken = std::move(waiting_);
  waiting_ = {};
  return taken;
}

}  // namespace lumo
