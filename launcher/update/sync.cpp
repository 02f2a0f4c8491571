#include "update/sync.h"

#include <cstdint>
#include <thread>

#include "base/fs.h"
#include "base/text.h"
#include "progress/progress.h"
#include "records/report.h"
#include "update/digest.h"
#include "update/manifest_request.h"
#include "release/manifest_store.h"
#include "release/path_rule.h"
#include "update/prune.h"
#include "update/sync_plan.h"

namespace lumo {

namespace {

// The finishing steps of both branches, in their fixed order. The local copy
// is written last, so a run cut off before it leaves the previous copy.
void finish(const std::string& dataDir, const std::string& appDir, const manifest& m,
            const FinishingSteps& afterPrune) {
  prune(dataDir, appDir, m);
  if (afterPrune) afterPrune();
  saveManifest(dataDir, m);
}

}  // namespace

Status syncFiles(const std::string& relay, const std::string& dataDir, const std::string& appDir,
                 const FinishingSteps& afterPrune) {
  writeState(dataDir, kChecking, "", 0);
  progress().set(kCheckingTitle, "", 0);

  // Only the local copy's version is wanted. Read before the server's list
  // arrives, a large copy is never in memory beside it.
  const Result<manifest> local = loadManifestHead(dataDir);
  auto fetched = fetchManifest(relay);
  if (!fetched.ok()) return fetched.error();
  const manifest& m = *fetched;

  if (local.ok() && local->version != m.version)
    logf(dataDir, "версия на машине %s, на сервере %s", local->version, m.version);

  progress().set(kCheckingTitle, kComparingDetail, 0);
  // The check runs at every start, before the product appears: every core
  // hashes.
  const FetchPlan plan =
      planFetch(m, [&](const file& f) { return matches(localTargetPath(appDir, f.path), f); },
                comparisonThreads(std::thread::hardware_concurrency()));

  if (plan.files.empty()) {
    logf(dataDir, "версия %s, всё на месте", m.version);
    progress().set(kUpToDateTitle, upToDateDetail(m.version), 100);
    finish(dataDir, appDir, m, afterPrune);
    return {};
  }

  const std::size_t n = plan.files.size();
  logf(dataDir, "версия %s: обновить файлов %d, %s МБ", m.version, static_cast<std::int64_t>(n),
       mebibytes(plan.total));
  writeState(dataDir, kUpdating, m.version, 0);
  // An empty entry names the application folder itself, which exists.
  const std::string title = downloadTitle(pathExists(localTargetPath(appDir, m.entry)));
  DownloadMeter meter(plan.total);
  for (std::size_t i = 0; i < n; ++i) {
    const file f = m.files[plan.files[i]];
    const std::string detail = fileDetail(f.path, i + 1, n);
    progress().set(title, detail, meter.percent());
    Status err = download(relay, appDir, f, [&](std::int64_t bytes) {
      const auto percent = meter.add(bytes);
      if (!percent) return;
      writeState(dataDir, kUpdating, m.version, *percent);
      progress().set(title, detail, *percent);
    });
    if (err.failed()) return wrap(f.path, err.error());
  }

  progress().set(kFinishingTitle, kFinishingDetail, 100);
  finish(dataDir, appDir, m, afterPrune);
  logf(dataDir, "обновление завершено, версия %s", m.version);
  return {};
}

}  // namespace lumo
