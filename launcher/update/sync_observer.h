// What a synchronisation reports while it runs: the one way out of the update
// engine. Each event carries the values its listeners need (the release's
// version, the number of files and bytes to fetch, the percent, what pruning
// removed), and the engine holds no log line, status record or window text:
// the start-up puts together who listens (the window's words,
// startup/sync_wording.h; the status file and the log, startup/sync_records.h)
// and words each event itself. So the engine is tested by the events alone.
//
// Events come on the synchronising thread only, one at a time, in this order:
// checking, comparing, then either upToDate or downloadsPlanned followed by
// downloading and received as the files in flight come in, and finishing; then strayKept for
// each stray that stays, pruned (also when a stop cut pruning short), and,
// after downloads, updated. A failure or a stop ends the events wherever it
// comes. A listener that shows them on
// another thread (the window) hands them over itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace lumo {

// The release the server published, and what is installed.
struct ReleaseSeen {
  std::string_view version;
  // The version of the local manifest copy, when it could be read.
  std::optional<std::string_view> installedVersion;
};

// What the downloads will fetch, known before the first begins.
struct DownloadPlan {
  std::string_view version;
  std::size_t files = 0;
  // The listed sizes added up; saturates at the 64-bit maximum.
  std::int64_t bytes = 0;
};

// One moment of the downloads.
struct DownloadStep {
  std::string_view version;
  // The file's path as the manifest gives it.
  std::string_view path;
  // Its place in the plan, counted from 1, and the plan's length.
  std::size_t index = 0;
  std::size_t count = 0;
  // Of all the bytes the plan downloads, truncated. Each file counts at most
  // its listed size, so it never passes 100.
  std::int64_t percent = 0;
  // Whether the entry program was there before the downloads began: an
  // update rather than a first install.
  bool entryPresent = false;
};

// What pruning removed from the application folder.
struct Pruned {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// A listener overrides the events it needs; the others do nothing.
class SyncObserver {
 public:
  virtual ~SyncObserver() = default;
  // The release's manifest is being asked for.
  virtual void checking() {}
  // The manifest arrived; the installed files are compared with it next.
  virtual void comparing(const ReleaseSeen&) {}
  // Every file is in place; nothing is downloaded.
  virtual void upToDate(std::string_view /*version*/) {}
  // Files differ and are downloaded next.
  virtual void downloadsPlanned(const DownloadPlan&) {}
  // The file shown changes: the first in plan order not yet complete (several
  // are in flight at once), or at the end the file whose failure ended the
  // downloads. The percent is where the plan stands. Neither goes backwards.
  virtual void downloading(const DownloadStep&) {}
  // More of the plan's bytes came in and moved the percent (only when the
  // plan's size gives one); the step's percent is the new figure.
  virtual void received(const DownloadStep&) {}
  // The downloads are done; pruning and the finishing steps follow.
  virtual void finishing() {}
  // A stray file of the application folder that could not be removed, as
  // pruning meets it; relPath is relative to the application folder.
  virtual void strayKept(std::string_view /*relPath*/, const Error& /*why*/) {}
  // Pruning is done; the finishing steps follow.
  virtual void pruned(const Pruned&) {}
  // The downloaded release is in place: finishing steps run, manifest saved.
  virtual void updated(std::string_view /*version*/) {}
};

// Hands every event to each listener in turn, in the order given.
class SyncListeners final : public SyncObserver {
 public:
  SyncListeners(std::initializer_list<SyncObserver*> listeners) : listeners_(listeners) {}

  void checking() override {
    for (SyncObserver* l : listeners_) l->checking();
  }
  void comparing(const ReleaseSeen& r) override {
    for (SyncObserver* l : listeners_) l->comparing(r);
  }
  void upToDate(std::string_view version) override {
    for (SyncObserver* l : listeners_) l->upToDate(version);
  }
  void downloadsPlanned(const DownloadPlan& p) override {
    for (SyncObserver* l : listeners_) l->downloadsPlanned(p);
  }
  void downloading(const DownloadStep& s) override {
    for (SyncObserver* l : listeners_) l->downloading(s);
  }
  void received(const DownloadStep& s) override {
    for (SyncObserver* l : listeners_) l->received(s);
  }
  void finishing() override {
    for (SyncObserver* l : listeners_) l->finishing();
  }
  void strayKept(std::string_view relPath, const Error& why) override {
    for (SyncObserver* l : listeners_) l->strayKept(relPath, why);
  }
  void pruned(const Pruned& p) override {
    for (SyncObserver* l : listeners_) l->pruned(p);
  }
  void updated(std::string_view version) override {
    for (SyncObserver* l : listeners_) l->updated(version);
  }

 private:
  std::vector<SyncObserver*> listeners_;
};

}  // namespace lumo
