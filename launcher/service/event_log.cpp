#include "service/event_log.h"

#include <windows.h>

#include <ctime>
#include <string_view>

#include "base/handle.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

namespace {

// A log opened for reading and a source registered for writing have different closing functions,
// hence two traits. Both opening calls give null on failure, so null is the invalid value.
struct EventLogTraits {
  using type = HANDLE;
  static type invalid() { return nullptr; }
  static void close(type h) { ::CloseEventLog(h); }
};
struct EventSourceTraits {
  using type = HANDLE;
  static type invalid() { return nullptr; }
  static void close(type h) { ::DeregisterEventSource(h); }
};

// The event's source name follows the record; its strings start at
// StringOffset, each zero-terminated.
bool ours(const EVENTLOGRECORD& r) {
  const auto* source =
      reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(&r) + sizeof r);
  static const std::wstring name = utf16(kEventSource).value_or(L"");
  return std::wstring_view(source) == name;
}

std::string firstString(const EVENTLOGRECORD& r) {
  if (r.NumStrings == 0) return {};
  return utf8(reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(&r) + r.StringOffset));
}

}  // namespace

std::vector<PastEvent> SystemEventLog::recent(std::uint64_t seconds) {
  std::vector<PastEvent> out;
  UniqueHandle<EventLogTraits> log(OpenEventLogW(nullptr, L"Application"));
  if (!log) return out;
  const std::uint64_t since = static_cast<std::uint64_t>(std::time(nullptr)) - seconds;
  std::vector<BYTE> buf(64 * 1024);
  for (;;) {
    DWORD read = 0, needed = 0;
    if (!ReadEventLogW(log.get(), EVENTLOG_SEQUENTIAL_READ | EVENTLOG_BACKWARDS_READ, 0, buf.data(),
                       static_cast<DWORD>(buf.size()), &read, &needed)) {
      // A record too big for the buffer reports its size in needed, and the read is repeated with
      // room for it. Another failure, such as reaching the end of the log, returns what was found
      // so far.
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buf.size()) return out;
      buf.resize(needed);
      continue;
    }
    // Newest first: the first record older than the window ends the search.
    for (DWORD at = 0; at + sizeof(EVENTLOGRECORD) <= read;) {
      const auto& r = *reinterpret_cast<const EVENTLOGRECORD*>(buf.data() + at);
      // A zero length would leave the position where it is and loop forever.
      if (r.Length == 0) return out;
      if (r.TimeGenerated < since) return out;
      if (ours(r)) out.push_back({r.TimeGenerated, firstString(r)});
      at += r.Length;
    }
  }
}

Status SystemEventLog::report(const std::string& text) {
  UniqueHandle<EventSourceTraits> source(
      RegisterEventSourceW(nullptr, utf16(kEventSource).value_or(L"").c_str()));
  if (!source) return lastErrorIn("не записать в журнал событий");
  const std::wstring w = utf16(text).value_or(L"");
  LPCWSTR strings[1] = {w.c_str()};
  if (!ReportEventW(source.get(), EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr))
    return lastErrorIn("не записать в журнал событий");
  return {};
}

}  // namespace lumo
