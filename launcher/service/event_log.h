// The Windows Application event log, as the launcher's reports reach it.
#pragma once

#include "base/product_names.h"
#include "service/event_report.h"

namespace lumo {

// The event source the launcher's reports carry. No message file is
// registered for it (nothing is installed for it, least of all in a data
// folder that may be the very thing refused), so Event Viewer shows the
// report's text as the event's only insertion string.
inline constexpr const char* kEventSource = kLauncherName;

// The machine's Application event log. (Wine keeps none: reports succeed
// and are only traced, and nothing is read back.)
class SystemEventLog final : public EventLog {
 public:
  std::vector<PastEvent> recent(std::uint64_t seconds) override;
  Status report(const std::string& text) override;
};

}  // namespace lumo
