// The log line and status record formats, free of platform calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

// "2025-03-07 09:05:03 message\r\n"
std::string logLine(const LocalTime& t, std::string_view message);

// The status record: status, version, percent.
struct state {
  std::string status;
  std::string version;
  std::int64_t percent = 0;
};

// Compact JSON, keys in the order status, version, percent, no trailing newline.
std::string encodeState(const state& s);

// Status words.
inline constexpr const char* kChecking = "checking";
inline constexpr const char* kUpdating = "updating";
inline constexpr const char* kUpToDate = "uptodate";
inline constexpr const char* kFailed = "failed";

}  // namespace lumo
