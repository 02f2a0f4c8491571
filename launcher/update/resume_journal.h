// The data folder's record of the partial files a later run can continue
// (resume_state.h has its text). Opened for the downloads of one
// synchronisation and shared by their receiving threads; a validator is
// written when a reply's headers arrive, before the first byte of its body,
// so that a run killed or cut off by a power loss also leaves a partial file
// the next run can continue.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/handle.h"

namespace lumo {

class ResumeJournal {
 public:
  // Reads what the record at path (DataFolder::resumeRecord) holds and keeps
  // it open for adding to. A record that cannot be read counts as empty; one
  // that cannot be opened keeps nothing, and downloads then start from the
  // first byte as before.
  static std::shared_ptr<ResumeJournal> open(const std::string& path);
  // Deletes the record: after a successful synchronisation no partial file is
  // left, and so no validator either. Failures are ignored.
  static void discard(const std::string& path);

  // The validator the partial file of key (keptKey of its path) was written
  // under, when there is one.
  std::optional<std::string> validatorOf(const std::string& key) const;
  // Safe from any thread; a write that fails leaves the file not resumable.
  void remember(const std::string& key, const std::string& validator);
  void forget(const std::string& key);

  explicit ResumeJournal(UniqueFile file) : file_(std::move(file)) {}

 private:
  // Whether the line was written whole.
  bool append(const std::string& line);

  mutable std::mutex mu_;
  UniqueFile file_;
  std::unordered_map<std::string, std::string> validators_;
};

}  // namespace lumo
