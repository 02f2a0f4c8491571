#include "update/sync.h"

#include <cstdint>
#include <thread>

#include "base/fs.h"
#include "base/stop.h"
#include "release/manifest_store.h"
#include "release/path_rule.h"
#include "update/digest.h"
#include "update/manifest_request.h"
#include "update/prune.h"
#include "update/sync_plan.h"

namespace lumo {

namespace {

// The finishing steps of both branches, in their fixed order. The local copy
// is written last, so a run cut off before it leaves the previous copy.
Status finish(const DataFolder& folder, const manifest& m, SyncObserver& observer,
              const FinishingSteps& afterPrune, const std::stop_token& stop) {
  // What was removed is reported also when a stop cut the pruning short.
  observer.pruned(prune(folder.appDir(), m, observer, stop));
  LUMO_RETURN_IF_FAILED(checkStop(stop));
  if (afterPrune) afterPrune();
  LUMO_RETURN_IF_FAILED(checkStop(stop));
  saveManifest(folder.localManifest(), m);
  return {};
}

// Downloads the plan's files one after the other; the first failure ends it.
Status downloadPlan(const std::string& relay, const std::string& appDir, const manifest& m,
                    const FetchPlan& plan, SyncObserver& observer, const std::stop_token& stop) {
  const std::size_t n = plan.files.size();
  // An empty entry names the application folder itself, which exists.
  const bool entryPresent = pathExists(localTargetPath(appDir, m.entry));
  DownloadMeter meter(plan.total);
  for (std::size_t i = 0; i < n; ++i) {
    const file f = m.files[plan.files[i]];
    DownloadStep step{.version = m.version,
                      .path = f.path,
                      .index = i + 1,
                      .count = n,
                      .percent = meter.percent(),
                      .entryPresent = entryPresent};
    observer.downloading(step);
    Status err = download(
        relay, appDir, f,
        [&](std::int64_t bytes) {
          const auto percent = meter.add(bytes);
          if (!percent) return;
          step.percent = *percent;
          observer.received(step);
        },
        stop);
    if (err.failed()) return wrap(f.path, err.error());
  }
  return {};
}

}  // namespace

Status syncFiles(const std::string& relay, const DataFolder& folder, SyncObserver& observer,
                 const FinishingSteps& afterPrune, std::stop_token stop) {
  observer.checking();

  // Only the local copy's version is wanted. Read before the server's list
  // arrives, a large copy is never in memory beside it.
  const Result<manifest> local = loadManifestHead(folder.localManifest());
  LUMO_ASSIGN_OR_RETURN(const manifest m, fetchManifest(relay, folder, stop));

  ReleaseSeen seen{.version = m.version};
  if (local.ok()) seen.installedVersion = local->version;
  observer.comparing(seen);
  // The check runs at every start, before the product appears: every core
  // hashes. After a stop the files not yet hashed are passed over unread.
  const FetchPlan plan = planFetch(
      m,
      [&](const file& f) {
        return stop.stop_requested() || matches(localTargetPath(folder.appDir(), f.path), f);
      },
      comparisonThreads(std::thread::hardware_concurrency()));
  LUMO_RETURN_IF_FAILED(checkStop(stop));

  if (plan.files.empty()) {
    observer.upToDate(m.version);
    return finish(folder, m, observer, afterPrune, stop);
  }

  observer.downloadsPlanned(
      {.version = m.version, .files = plan.files.size(), .bytes = plan.total});
  LUMO_RETURN_IF_FAILED(downloadPlan(relay, folder.appDir(), m, plan, observer, stop));
  observer.finishing();
  LUMO_RETURN_IF_FAILED(finish(folder, m, observer, afterPrune, stop));
  observer.updated(m.version);
  return {};
}

}  // namespace lumo
