// The decisions of a synchronisation, free of file and network access so they
// are tested natively: which files to fetch and how far along the downloads are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "release/manifest.h"

namespace lumo {

// The manifest's files whose installed copy is not the listed one, in manifest
// order, and their listed sizes added up.
struct FetchPlan {
  // Places in the manifest planned from: a first install lists every file,
  // and copies would be a second list.
  std::vector<std::size_t> files;
  // Saturates at the 64-bit maximum: sizes are the server's word, and a
  // garbage manifest must not wrap the sum to a negative figure.
  std::int64_t total = 0;
};

// Asks inPlace about every file before anything is downloaded; the plan holds
// those it answers no for, in manifest order. With threads above 1 the
// questions are spread over that many threads (the caller's among them), so
// inPlace must be safe to call concurrently; the plan is the same as with one.
// The helpers are the run's kept threads (kept_threads.h); threads that
// cannot be started leave their share to the others.
FetchPlan planFetch(const manifest& m, const std::function<bool(const file&)>& inPlace,
                    unsigned threads = 1);

// The threads for comparing installed files: one per core, at most 8, since
// more only queue on the disk and each holds a read buffer.
unsigned comparisonThreads(unsigned cores);

// done × 100 ÷ total, the quotient truncated; 0 when total is 0 or less. Not
// clamped: more bytes than the sizes add up to give more than 100. Exact for
// every 64-bit done, where done × 100 alone would overflow.
std::int64_t percentOf(std::int64_t done, std::int64_t total);

// The running count of the downloads of one synchronisation.
class DownloadMeter {
 public:
  explicit DownloadMeter(std::int64_t total) : total_(total) {}
  // Counts a read's bytes; the percent to report, or none when the total gives
  // no percent (0 or less), in which case nothing is to change.
  std::optional<std::int64_t> add(std::int64_t bytes);
  // The percent of what was counted so far.
  std::int64_t percent() const { return percentOf(done_, total_); }

 private:
  std::int64_t total_;
  std::int64_t done_ = 0;
};

}  // namespace lumo
