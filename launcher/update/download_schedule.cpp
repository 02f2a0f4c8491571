/*
 * Hands out places in the plan one at a time through start, and takes them back through ended,
 * which frees both a slot and the names held. A refused start changes nothing visible, so the
 * caller can simply ask again after a download ends.
 */
#include "update/download_schedule.h"

#include <algorithm>

#include "update/kept_paths.h"

namespace lumo {

DownloadNames downloadNames(std::string_view path) {
  DownloadNames names;
  names.target = keptKey(path);
  names.partial = names.target + ".part";
  return names;
}

bool namesClash(const DownloadNames& a, const DownloadNames& b) {
  // Equal partial names mean equal targets, so three comparisons cover all.
  return a.target == b.target || a.target == b.partial || a.partial == b.target;
}

// A limit of 0 is raised to 1, since otherwise no file could ever start.
DownloadSchedule::DownloadSchedule(std::size_t count, std::size_t mostInFlight,
                                   std::function<DownloadNames(std::size_t)> namesOf)
    : count_(count), most_(std::max<std::size_t>(mostInFlight, 1)), namesOf_(std::move(namesOf)) {
  running_.reserve(std::min(count_, most_));
}

std::optional<std::size_t> DownloadSchedule::start() {
  if (stopped_ || next_ >= count_ || running_.size() >= most_) return std::nullopt;
  // The names are worked out once and kept while the file waits, however often start is asked
  // again.
  if (!nextNames_) nextNames_ = namesOf_(next_);
  // Files "a" and "a.part" clash here: the second's target is the first's partial file.
  for (const Running& r : running_)
    if (namesClash(r.names, *nextNames_)) return std::nullopt;
  // The names move into the running entry, so nextNames_ must be reset before next_ advances;
  // otherwise the following file would be checked under moved-from names.
  running_.push_back({next_, std::move(*nextNames_)});
  nextNames_.reset();
  return next_++;
}

// A place that is not in flight is ignored.
void DownloadSchedule::ended(std::size_t place) {
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const Running& r) { return r.place == place; });
  if (it != running_.end()) running_.erase(it);
}

}  // namespace lumo
