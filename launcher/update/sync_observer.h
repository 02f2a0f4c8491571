// What a synchronisation reports while it runs. The engine says what it is
// doing; whoever shows it (the start-up, for the progress window) chooses the
// words, so the engine holds no text a user reads and is tested without a
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lumo {

// One moment of the downloads.
struct DownloadStep {
  // The file's path as the manifest gives it.
  std::string_view path;
  // Its place in the plan, counted from 1, and the plan's length.
  std::size_t index = 0;
  std::size_t count = 0;
  // Of all the bytes the plan downloads, truncated; may pass 100 when the
  // server sends more than it listed.
  std::int64_t percent = 0;
  // Whether the entry program was there before the downloads began: an
  // update rather than a first install.
  bool entryPresent = false;
};

// Called on the synchronising thread, in this order: checking, comparing, then
// either upToDate or downloading (at each file's start and at every change of
// the percent) and finishing. A failure ends the calls wherever it comes.
class SyncObserver {
 public:
  virtual ~SyncObserver() = default;
  // The release's manifest is being asked for.
  virtual void checking() = 0;
  // The manifest arrived; the installed files are being compared with it.
  virtual void comparing() = 0;
  // Every file is in place; nothing is downloaded.
  virtual void upToDate(std::string_view version) = 0;
  virtual void downloading(const DownloadStep& step) = 0;
  // The downloads are done; pruning and the finishing steps follow.
  virtual void finishing() = 0;
};

}  // namespace lumo
