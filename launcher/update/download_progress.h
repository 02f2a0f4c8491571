// How far the downloads of one synchronisation are, in the two figures a user
// and a reader of the status file see: the file shown ("файл i из n": the
// first in plan order that is not yet complete) and the percent of all listed
// bytes received. Files finish out of order when several are in flight, and a
// download may start again from its first byte (a server that ignores a range
// request), yet neither figure ever goes backwards. Kept by the synchronising
// thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace lumo {

// One moment worth showing: the place in the plan of the file shown, from 0,
// and the percent.
struct ProgressPoint {
  std::size_t place = 0;
  std::int64_t percent = 0;
  bool operator==(const ProgressPoint&) const = default;
};

class DownloadProgress {
 public:
  // count files whose listed sizes sizeOf gives, adding up to total (as the
  // fetch plan saturates it).
  DownloadProgress(std::size_t count, std::int64_t total,
                   std::function<std::int64_t(std::size_t)> sizeOf);

  // The file at place holds this many bytes now. Counted up to its listed
  // size, so the percent never passes 100, and never less than the most it
  // held before in this run, so a download started afresh takes nothing back.
  void reached(std::size_t place, std::int64_t bytesInFile);
  // The file at place is verified and in place.
  void completed(std::size_t place);
  // The downloads ended with the failure of the file at place: it is the one
  // shown from now on. Not being complete, it never stands before the file
  // shown so far.
  void failed(std::size_t place);

  ProgressPoint now() const;
  // now(), when it differs from what the last call answered (the first call
  // always answers).
  std::optional<ProgressPoint> change();

 private:
  std::size_t count_;
  std::int64_t total_;
  std::function<std::int64_t(std::size_t)> sizeOf_;
  std::int64_t done_ = 0;
  std::vector<bool> complete_;
  std::size_t firstIncomplete_ = 0;
  std::optional<std::size_t> failed_;
  struct Held {
    std::size_t place;
    std::int64_t counted;
  };
  std::vector<Held> held_;  // files with bytes counted and not complete
  std::optional<ProgressPoint> shown_;
};

}  // namespace lumo
