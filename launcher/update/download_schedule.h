// Which release file may start downloading next. Downloads run side by side,
// each into its own partial file beside its target; two that would touch the
// same name, letter case aside (Windows compares names so), must never be in
// flight together: two listed paths that fold to one file, or a file and
// another listed file named like its partial file. Pure bookkeeping, so every
// case is tested natively.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The names a download touches, as the file system compares them.
struct DownloadNames {
  std::string target;   // the listed path cleaned and folded (keptKey)
  std::string partial;  // the same with ".part" appended
};
DownloadNames downloadNames(std::string_view path);

// Whether two downloads would touch one name.
bool namesClash(const DownloadNames& a, const DownloadNames& b);

// The plan's files are started in plan order, at most mostInFlight at once.
// A file whose names clash with one in flight waits, and the files after it
// with it, until that one is done: the order of starting never changes, so two
// listed files that fold to one name are installed in the order the manifest
// lists them, as one after the other would.
class DownloadSchedule {
 public:
  // namesOf gives the names of the file at a place in the plan; it is asked
  // only for the file next in line, so no names are held for the others.
  DownloadSchedule(std::size_t count, std::size_t mostInFlight,
                   std::function<DownloadNames(std::size_t)> namesOf);

  // The place of the file that may start now, which counts as in flight from
  // here on; none while the limit is reached, the next one waits for a clash,
  // every file has started, or starting has been stopped.
  std::optional<std::size_t> start();
  // The file at that place has ended, whatever its outcome.
  void ended(std::size_t place);
  // No file starts any more (after a failure); those in flight go on.
  void stopStarting() { stopped_ = true; }

  std::size_t inFlight() const { return running_.size(); }
  // Whether nothing is in flight and nothing more will start.
  bool done() const { return running_.empty() && (stopped_ || next_ >= count_); }

 private:
  std::size_t count_;
  std::size_t most_;
  std::function<DownloadNames(std::size_t)> namesOf_;
  std::size_t next_ = 0;
  std::optional<DownloadNames> nextNames_;  // of the file at next_, once asked for
  bool stopped_ = false;
  struct Running {
    std::size_t place;
    DownloadNames names;
  };
  std::vector<Running> running_;  // at most mostInFlight
};

}  // namespace lumo
