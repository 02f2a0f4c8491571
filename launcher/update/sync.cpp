#include "update/sync.h"

#include <cstdint>
#include <optional>
#include <thread>

#include "base/fs.h"
#include "base/stop.h"
#include "release/manifest_store.h"
#include "release/path_rule.h"
#include "update/digest.h"
#include "update/file_download.h"
#include "update/manifest_request.h"
#include "update/parallel_downloads.h"
#include "update/prune.h"
#include "update/resume_journal.h"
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
  // Every listed file is in place, so no partial file is left to continue.
  ResumeJournal::discard(folder.resumeRecord());
  if (afterPrune) afterPrune();
  LUMO_RETURN_IF_FAILED(checkStop(stop));
  saveManifest(folder.localManifest(), m);
  return {};
}

// The plan's files downloaded, several at once (parallel_downloads.h). The
// observer hears from this thread alone: downloading when the file shown
// changes, received when the percent moves.
Status downloadPlan(const std::string& relay, const DataFolder& folder, const manifest& m,
                    const FetchPlan& plan, SyncObserver& observer, const std::stop_token& stop) {
  const std::string& appDir = folder.appDir();
  // An empty entry names the application folder itself, which exists.
  const bool entryPresent = pathExists(localTargetPath(appDir, m.entry));
  const std::shared_ptr<ResumeJournal> journal = ResumeJournal::open(folder.resumeRecord());
  std::optional<ProgressPoint> shown;
  DownloadRun run;
  run.count = plan.files.size();
  run.total = plan.total;
  run.sizeOf = [&](std::size_t place) { return m.files.sizeAt(plan.files[place]); };
  run.namesOf = [&](std::size_t place) { return downloadNames(m.files[plan.files[place]].path); };
  run.jobFor = [&](std::size_t place) -> DownloadJob {
    return [job = FileDownload{relay, appDir, m.files[plan.files[place]], journal}](
               DownloadTicket& ticket) -> Status {
      const Status s =
          downloadFile(job, {.reached = [&](std::int64_t bytes) { ticket.reached(bytes); },
                             .interruption = [&] { return ticket.interruption(); }});
      if (s.failed()) return wrap(job.f.path, s.error());
      return {};
    };
  };
  run.show = [&](const ProgressPoint& point) {
    const file f = m.files[plan.files[point.place]];
    const DownloadStep step{.version = m.version,
                            .path = f.path,
                            .index = point.place + 1,
                            .count = plan.files.size(),
                            .percent = point.percent,
                            .entryPresent = entryPresent};
    if (!shown || shown->place != point.place) observer.downloading(step);
    if (shown && shown->percent != point.percent) observer.received(step);
    shown = point;
  };
  run.stop = stop;
  return runDownloads(run);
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
  LUMO_RETURN_IF_FAILED(downloadPlan(relay, folder, m, plan, observer, stop));
  observer.finishing();
  LUMO_RETURN_IF_FAILED(finish(folder, m, observer, afterPrune, stop));
  observer.updated(m.version);
  return {};
}

}  // namespace lumo
