#include "update/resume_journal.h"

#include "base/fs.h"
#include "update/resume_state.h"

namespace lumo {

std::shared_ptr<ResumeJournal> ResumeJournal::open(const std::string& path) {
  auto text = readFile(path);
  // Appended to by this process alone: the update lock keeps a second launcher
  // out of the data folder's downloads.
  const std::wstring w = systemPath(path);
  UniqueFile file(CreateFileW(w.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  auto journal = std::make_shared<ResumeJournal>(std::move(file));
  if (journal->file_ && text.ok()) journal->validators_ = readResumeLines(*text);
  return journal;
}

void ResumeJournal::discard(const std::string& path) {
  if (pathExists(path)) (void)removeFile(path);
}

std::optional<std::string> ResumeJournal::validatorOf(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = validators_.find(key);
  if (it == validators_.end()) return std::nullopt;
  return it->second;
}

void ResumeJournal::remember(const std::string& key, const std::string& validator) {
  std::lock_guard lock(mu_);
  if (!file_) return;
  auto it = validators_.find(key);
  if (it != validators_.end() && it->second == validator) return;
  if (append(resumeLine(key, validator))) validators_[key] = validator;
}

void ResumeJournal::forget(const std::string& key) {
  std::lock_guard lock(mu_);
  if (validators_.erase(key) == 0) return;
  append(resumeLine(key, ""));
}

bool ResumeJournal::append(const std::string& line) {
  if (!file_) return false;
  DWORD put = 0;
  // One write a line, under the lock, so no line is split by another's.
  if (WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &put, nullptr) &&
      put == line.size())
    return true;
  file_.reset();  // a record that cannot be trusted is not added to
  return false;
}

}  // namespace lumo
