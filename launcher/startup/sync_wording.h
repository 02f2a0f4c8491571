// The progress window's words for a synchronisation: what the user reads
// while the installed files are checked and downloaded.
#pragma once

#include "progress/progress.h"
#include "update/sync_observer.h"

namespace lumo {

// Puts each moment of a synchronisation into the progress model as a title,
// a detail and a percent. A file's start and each read of it show alike.
class SyncWording final : public SyncObserver {
 public:
  explicit SyncWording(progressWindow& model) : model_(model) {}

  void checking() override;
  void comparing(const ReleaseSeen& release) override;
  void upToDate(std::string_view version) override;
  void downloading(const DownloadStep& step) override;
  void received(const DownloadStep& step) override;
  void finishing() override;

 private:
  progressWindow& model_;
};

}  // namespace lumo
