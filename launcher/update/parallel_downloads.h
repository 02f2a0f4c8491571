// Several release files downloaded at once. On a link where every request
// costs a round trip before its first byte, one file at a time leaves the link
// idle for most of an install of many small files; with several in flight on
// the one session the round trips overlap (docs/performance.md, "Real links").
// Each download runs on a receiving thread of its own; the synchronising
// thread starts them (download_schedule.h), keeps the books
// (download_progress.h) from what they hand it (download_handoff.h), and alone
// reports. Free of file and network access: what a download does is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "base/error.h"
#include "net/http.h"
#include "update/download_progress.h"
#include "update/download_schedule.h"

namespace lumo {

// At most this many downloads are in flight: as many as the session keeps
// connections to the server for.
inline constexpr std::size_t kMostInFlight = kConnectionsPerServer;

// How long a failure waits for the downloads it cut short. A download that is
// receiving sees the cut within a piece; one whose server has stalled would
// only see it at its time-out, up to 15 minutes later, and the run would fall
// back to the installed version only then.
inline constexpr std::chrono::milliseconds kCutWait{10'000};

// What a download sees of the run, on its receiving thread.
class DownloadTicket {
 public:
  struct Shared;
  DownloadTicket(std::shared_ptr<Shared> shared, std::size_t place)
      : shared_(std::move(shared)), place_(place) {}

  // The file holds this many bytes now: the kept bytes of a resumed download
  // at once, then each piece as it is written.
  void reached(std::int64_t bytesInFile);
  // Why the download must give up at its next piece, if it must: a stop
  // request (stopRequestError()), or another file's failure (cutShortError()).
  Status interruption() const;

 private:
  std::shared_ptr<Shared> shared_;
  std::size_t place_;
};

// One download, run on a receiving thread, returning how it ended. It owns all
// it uses: a stop, and a failure after kCutWait, return from runDownloads
// without waiting for it, and it ends by itself at its next piece.
using DownloadJob = std::function<Status(DownloadTicket&)>;

struct DownloadRun {
  std::size_t count = 0;
  // The listed sizes and their sum as the fetch plan has it.
  std::int64_t total = 0;
  std::function<std::int64_t(std::size_t)> sizeOf;
  std::function<DownloadNames(std::size_t)> namesOf;
  // The download of the file at a place in the plan; asked for on the
  // synchronising thread, as the file starts.
  std::function<DownloadJob(std::size_t)> jobFor;
  // Each change of what is shown, on the synchronising thread: first the
  // first file at 0 %, then as files complete and bytes arrive.
  std::function<void(const ProgressPoint&)> show;
  std::size_t mostInFlight = kMostInFlight;
  // How long a failure waits for the downloads it cut short; none: until
  // every one has ended.
  std::optional<std::chrono::milliseconds> cutWait = kCutWait;
  std::stop_token stop;
};

// Downloads every file of the plan, started in plan order. Success once every
// one has succeeded. A stop request returns stopRequestError() at once; the
// downloads in flight end at their next piece. A failure starts no further
// file, cuts the others in flight short and waits for them to end (for
// run.cutWait at most; those still in flight then are left to end by
// themselves, as after a stop), then shows and returns the error of the
// earliest file in plan order that failed by itself (a download cut short is
// not one). Files that succeeded stay succeeded.
Status runDownloads(const DownloadRun& run);

}  // namespace lumo
