// Reports for an administrator in the Windows event log, when the launcher's
// own log cannot be written: a service run whose machine-wide data folder
// cannot be used has nowhere else to say so. Decided here, free of platform
// calls; the event log is reached only through EventLog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace lumo {

// The same report at most once in this long, however often the service is
// restarted meanwhile.
inline constexpr std::uint64_t kEventQuietSeconds = 3600;

// One of the launcher's earlier reports.
struct PastEvent {
  std::uint64_t time = 0;  // seconds since 1970, as the event log keeps it
  std::string text;
};

// What the reports need of the Application event log.
class EventLog {
 public:
  virtual ~EventLog() = default;
  // The launcher's own reports of the last `seconds`, newest first; none
  // where the log cannot be read.
  virtual std::vector<PastEvent> recent(std::uint64_t seconds) = 0;
  // Adds one error event with this text.
  virtual Status report(const std::string& text) = 0;
};

// The report's text: the folder and why it cannot be used.
std::string unusableFolderText(const std::string& dir, const Error& why);

// Whether a report with this text is due: none with the same text is among
// the recent ones.
bool eventDue(const std::vector<PastEvent>& recent, const std::string& text);

// Reports that a service run cannot use the machine-wide data folder, unless
// the same was reported within kEventQuietSeconds. Never fails: where the
// event log refuses, there is nothing further to tell it to.
void reportUnusableFolder(EventLog& log, const std::string& dir, const Error& why);

}  // namespace lumo
