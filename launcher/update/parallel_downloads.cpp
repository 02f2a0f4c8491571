#include "update/parallel_downloads.h"

#include <atomic>
#include <optional>
#include <utility>

#include "base/kept_threads.h"
#include "base/stop.h"
#include "update/download_handoff.h"

namespace lumo {

// Outlives runDownloads while downloads left behind by a stop, or by a failure
// that waited for them no longer, still end.
struct DownloadTicket::Shared {
  DownloadHandoff handoff;
  std::atomic<bool> cut{false};
  std::stop_token stop;
};

void DownloadTicket::reached(std::int64_t bytesInFile) {
  shared_->handoff.reached(place_, bytesInFile);
}

Status DownloadTicket::interruption() const {
  if (shared_->stop.stop_requested()) return stopRequestError();
  if (shared_->cut.load(std::memory_order_relaxed)) return cutShortError();
  return {};
}

namespace {

bool failedByItself(const Status& outcome) {
  return outcome.failed() && !isCutShort(outcome.error()) && !isStopRequest(outcome.error());
}

}  // namespace

Status runDownloads(const DownloadRun& run) {
  auto shared = std::make_shared<DownloadTicket::Shared>();
  shared->stop = run.stop;
  DownloadSchedule schedule(run.count, run.mostInFlight, run.namesOf);
  DownloadProgress progress(run.count, run.total, run.sizeOf);
  const auto show = [&] {
    if (auto point = progress.change()) run.show(*point);
  };
  struct Failure {
    std::size_t place;
    Error error;
  };
  std::optional<Failure> first;
  // Set by the first failure: when the wait for the downloads it cut short ends.
  std::optional<CondVar::Clock::time_point> giveUpAt;

  show();
  for (;;) {
    if (run.stop.stop_requested()) return stopRequestError();
    while (const std::optional<std::size_t> place = schedule.start()) {
      // The job is let go before its end is handed over, so whatever it held
      // (the partial file above all) is closed once the end is seen.
      auto task = [shared, place = *place, job = run.jobFor(*place)]() mutable {
        DownloadTicket ticket(shared, place);
        Status outcome = job(ticket);
        job = nullptr;
        shared->handoff.ended(place, std::move(outcome));
      };
      // Without a thread to be had the download runs here; the counts it
      // hands over are shown once it is done.
      if (!runOnKeptThread(task)) task();
    }
    if (schedule.done()) break;
    const DownloadNews news = shared->handoff.take(run.stop, giveUpAt);
    // Downloads cut short that have not ended by now are left to end by
    // themselves, as after a stop; the failure is not held back for them.
    if (news.empty() && giveUpAt && CondVar::Clock::now() >= *giveUpAt &&
        !run.stop.stop_requested())
      break;
    for (const DownloadReach& r : news.reaches) progress.reached(r.place, r.bytesInFile);
    for (const DownloadEnd& e : news.ends) {
      schedule.ended(e.place);
      if (e.outcome.ok()) {
        progress.completed(e.place);
      } else if (failedByItself(e.outcome)) {
        if (!first || e.place < first->place) first = Failure{e.place, e.outcome.error()};
        schedule.stopStarting();
        shared->cut.store(true, std::memory_order_relaxed);
        if (!giveUpAt && run.cutWait) giveUpAt = CondVar::Clock::now() + *run.cutWait;
      }
    }
    show();
  }
  if (!first) return {};
  progress.failed(first->place);
  show();
  return first->error;
}

}  // namespace lumo
