// What the receiving threads hand the synchronising thread: how far each
// download has come and how each ended. Only the synchronising thread turns
// that into a percent, the status file and the window, so the receiving
// threads never write a record or wait on the window; they only leave counts
// here, and many counts that arrive between two looks become one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "base/error.h"
#include "base/sync.h"

namespace lumo {

struct DownloadReach {
  std::size_t place;         // in the plan
  std::int64_t bytesInFile;  // the file holds this many bytes now
};

struct DownloadEnd {
  std::size_t place;
  Status outcome;
};

// What a look takes: the latest reach of each file that moved since the last
// look, and every end, in the order they came.
struct DownloadNews {
  std::vector<DownloadReach> reaches;
  std::vector<DownloadEnd> ends;
  bool empty() const { return reaches.empty() && ends.empty(); }
};

class DownloadHandoff {
 public:
  // From a receiving thread.
  void reached(std::size_t place, std::int64_t bytesInFile);
  void ended(std::size_t place, Status outcome);

  // On the synchronising thread: waits until there is news or a stop is
  // requested, or until the time given if any, and takes the news (empty after
  // a stop or at that time with none waiting).
  DownloadNews take(const std::stop_token& stop,
                    std::optional<CondVar::Clock::time_point> until = std::nullopt);

 private:
  Mutex mu_;
  CondVar news_;
  DownloadNews waiting_;
};

}  // namespace lumo
