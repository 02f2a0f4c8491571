#include "update/sync.h"

#include <cstdint>
#include <thread>

#include "base/fs.h"
#include "base/stop.h"
#include "base/text.h"
#include "records/report.h"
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
Status finish(const std::string& dataDir, const std::string& appDir, const manifest& m,
              const FinishingSteps& afterPrune, const std::stop_token& stop) {
  prune(dataDir, appDir, m, stop);
  LUMO_RETURN_IF_FAILED(checkStop(stop));
  if (afterPrune) afterPrune();
  LUMO_RETURN_IF_FAILED(checkStop(stop));
  saveManifest(dataDir, m);
  return {};
}

}  // namespace

Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string& appDir,
                 SyncObserver& observer, const FinishingSteps& afterPrune, std::stop_token stop) {
  writeState(dataDir, kChecking, "", 0);
  observer.checking();

  // Only the local copy's version is wanted. Read before the server's list
  // arrives, a large copy is never in memory beside it.
  const Result<manifest> local = loadManifestHead(dataDir);
  LUMO_ASSIGN_OR_RETURN(const manifest m, fetchManifest(relay, dataDir, stop));

  if (local.ok() && local->version != m.version)
    logf(dataDir, "версия на машине %s, на сервере %s", local->version, m.version);

  observer.comparing();
  // The check runs at every start, before the product appears: every core
  // hashes. After a stop the files not yet hashed are passed over unread.
  const FetchPlan plan = planFetch(
      m,
      [&](const file& f) {
        return stop.stop_requested() || matches(localTargetPath(appDir, f.path), f);
      },
      comparisonThreads(std::thread::hardware_concurrency()));
  LUMO_RETURN_IF_FAILED(checkStop(stop));

  if (plan.files.empty()) {
    logf(dataDir, "версия %s, всё на месте", m.version);
    observer.upToDate(m.version);
    return finish(dataDir, appDir, m, afterPrune, stop);
  }

  const std::size_t n = plan.files.size();
  logf(dataDir, "версия %s: обновить файлов %d, %s МБ", m.version, static_cast<std::int64_t>(n),
       mebibytes(plan.total));
  writeState(dataDir, kUpdating, m.version, 0);
  // An empty entry names the application folder itself, which exists.
  const bool entryPresent = pathExists(localTargetPath(appDir, m.entry));
  DownloadMeter meter(plan.total);
  for (std::size_t i = 0; i < n; ++i) {
    const file f = m.files[plan.files[i]];
    DownloadStep step{.path = f.path,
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
          writeState(dataDir, kUpdating, m.version, *percent);
          step.percent = *percent;
          observer.downloading(step);
        },
        stop);
    if (err.failed()) return wrap(f.path, err.error());
  }

  observer.finishing();
  LUMO_RETURN_IF_FAILED(finish(dataDir, appDir, m, afterPrune, stop));
  logf(dataDir, "обновление завершено, версия %s", m.version);
  return {};
}

}  // namespace lumo
