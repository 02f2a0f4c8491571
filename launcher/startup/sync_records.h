// What a synchronisation leaves in the data folder's records: the status file's
// record at each stage and the log's lines, from the engine's events.
#pragma once

#include "records/report.h"
#include "update/sync_observer.h"

namespace lumo {

// The status file says "checking" when the manifest is asked for, "updating"
// with the release's version and the percent from the plan on; the log gets a
// line when the installed version differs, for the plan or for all in place,
// for each stray that stayed, for what pruning removed and for the end of an
// update (docs/support.md has them all).
class SyncRecords final : public SyncObserver {
 public:
  explicit SyncRecords(const Records& records) : records_(records) {}

  void checking() override;
  void comparing(const ReleaseSeen& release) override;
  void upToDate(std::string_view version) override;
  void downloadsPlanned(const DownloadPlan& plan) override;
  void received(const DownloadStep& step) override;
  void strayKept(std::string_view relPath, const Error& why) override;
  void pruned(const Pruned& removed) override;
  void updated(std::string_view version) override;

 private:
  Records records_;
};

}  // namespace lumo
