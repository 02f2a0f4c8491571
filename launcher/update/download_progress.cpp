/*
 * Turns byte counts and completions, reported by place in the plan, into the file and percent to
 * show. Counts go into one running total that only grows, while completions move a marker over the
 * leading run of finished files.
 */
#include "update/download_progress.h"

#include <algorithm>

#include "update/sync_plan.h"

namespace lumo {

DownloadProgress::DownloadProgress(std::size_t count, std::int64_t total,
                                   std::function<std::int64_t(std::size_t)> sizeOf)
    : count_(count), total_(total), sizeOf_(std::move(sizeOf)), complete_(count, false) {}

void DownloadProgress::reached(std::size_t place, std::int64_t bytesInFile) {
  if (place >= count_ || complete_[place]) return;
  // The inner max keeps the upper limit from falling below 0, which std::clamp requires. For a
  // listed size of 100, a report of 130 counts as 100.
  const std::int64_t counted =
      std::clamp<std::int64_t>(bytesInFile, 0, std::max<std::int64_t>(sizeOf_(place), 0));
  auto it =
      std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.place == place; });
  if (it == held_.end()) it = held_.insert(held_.end(), {place, 0});
  // Only growth is added: after 60, a restart that reports 10 changes nothing, and a later 75 adds
  // 15.
  if (counted <= it->counted) return;
  done_ += counted - it->counted;
  it->counted = counted;
}

// Late or repeated reports for a finished place are ignored. If places 1 and 2 finish first, the
// marker stays at 0; when 0 finishes it moves to 3 in one go.
void DownloadProgress::completed(std::size_t place) {
  if (place >= count_ || complete_[place]) return;
  complete_[place] = true;
  // What it held stays counted; only its entry goes.
  auto it =
      std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.place == place; });
  if (it != held_.end()) held_.erase(it);
  while (firstIncomplete_ < count_ && complete_[firstIncomplete_]) ++firstIncomplete_;
}

void DownloadProgress::failed(std::size_t place) { failed_ = place; }

ProgressPoint DownloadProgress::now() const {
  // A failed place takes precedence over the marker, and later completions do not change that.
  std::size_t place = failed_ ? *failed_ : firstIncomplete_;
  // With every file complete the last one stays shown: "файл n из n".
  if (count_ > 0) place = std::min(place, count_ - 1);
  return {place, percentOf(done_, total_)};
}

std::optional<ProgressPoint> DownloadProgress::change() {
  const ProgressPoint p = now();
  // The remembered point is replaced only when it differs, so many small counts within one percent
  // yield a single answer.
  if (shown_ && *shown_ == p) return std::nullopt;
  shown_ = p;
  return p;
}

}  // namespace lumo
