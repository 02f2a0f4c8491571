/*
 * Builds the report's text and adds it to the log unless the log's recent reports already hold
 * exactly that text.
 */
#include "service/event_report.h"

#include <algorithm>

#include "base/text.h"

namespace lumo {

std::string unusableFolderText(const std::string& dir, const Error& why) {
  return format("служба tarvo не может работать: папка %s непригодна: %v", dir, why);
}

bool eventDue(const std::vector<PastEvent>& recent, const std::string& text) {
  // An empty list makes the report due, so a log that cannot be read does not silence it.
  return std::none_of(recent.begin(), recent.end(),
                      [&](const PastEvent& e) { return e.text == text; });
}

void reportUnusableFolder(EventLog& log, const std::string& dir, const Error& why) {
  const std::string text = unusableFolderText(dir, why);
  if (!eventDue(log.recent(kEventQuietSeconds), text)) return;
  (void)log.report(text);
}

}  // namespace lumo
