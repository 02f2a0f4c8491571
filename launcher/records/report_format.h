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

// The last status record this run wrote successfully, and where: a record
// that would put back the same bytes in the same file need not be written
// again, since a reader cannot tell the rewrite from the file as it stands.
// A failed write is not remembered, so the next record is always tried.
class LastStateWritten {
 public:
  bool wouldRepeat(std::string_view path, std::string_view bytes) const {
    return known_ && path == path_ && bytes == bytes_;
  }
  void remember(std::string_view path, std::string_view bytes) {
    path_ = path;
    bytes_ = bytes;
    known_ = true;
  }
  void forget() { known_ = false; }

 private:
  bool known_ = false;
  std::string path_;
  std::string bytes_;
};

// Status words.
inline constexpr const char* kChecking = "checking";
inline constexpr const char* kUpdating = "updating";
inline constexpr const char* kUpToDate = "uptodate";
inline constexpr const char* kFailed = "failed";

}  // namespace lumo
