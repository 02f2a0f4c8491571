/*
 * Builds the log line and the status record purely from its arguments, with no clock or file
 * involved.
 */
#include "records/report_format.h"

#include <cstdio>

#include "json/json_text.h"

namespace lumo {

std::string logLine(const LocalTime& t, std::string_view message) {
  // A four-digit year takes 20 characters and the NUL; the message is appended outside this
  // buffer.
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                t.hour, t.minute, t.second);
  std::string line(stamp);
  line += message;
  line += "\r\n";
  return line;
}

std::string encodeState(const state& s) {
  std::string out = "{\"status\":";
  appendJsonString(out, s.status);
  out += ",\"version\":";
  appendJsonString(out, s.version);
  out += ",\"percent\":";
  out += std::to_string(s.percent);
  out += '}';
  return out;
}

}  // namespace lumo
