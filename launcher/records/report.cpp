#include "records/report.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "base/fs.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

void Records::logMessage(std::string_view message) const {
  SYSTEMTIME st;
  GetLocalTime(&st);
  std::string line =
      logLine(LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}, message);
  (void)appendFile(logFile_, line);
}

void Records::writeState(std::string_view status, std::string_view version,
                         std::int64_t percent) const {
  state s{std::string(status), std::string(version), percent};
  const std::string& path = statusFile_;
  const std::string bytes = encodeState(s);
  // One writer at a time in practice (the update run, then the start-up); the
  // lock only keeps the remembered record whole.
  static std::mutex lock;
  static LastStateWritten last;
  std::lock_guard<std::mutex> held(lock);
  if (last.wouldRepeat(path, bytes)) return;
  // Readers see the old record or the new one, never a half-written file. A
  // reader that holds the file open blocks the rename; it then gets the record
  // written in place rather than a status that stopped moving. Losing a record
  // is what the status file allows; a lost one is only not remembered.
  if (writeFileReplacing(path, bytes, WhenHeld::writeInPlace).ok()) last.remember(path, bytes);
  else last.forget();
}

namespace {
std::atomic<bool> boxesOff{false};
std::atomic<std::uintptr_t (*)()> boxOwner{nullptr};
}  // namespace

void turnOffMessageBoxes() { boxesOff = true; }

void ownMessageBoxesBy(std::uintptr_t (*owner)()) { boxOwner = owner; }

void messageBox(std::string_view caption, std::string_view text) {
  if (boxesOff) return;
  // A text holding a NUL cannot be passed whole; it goes as no string at all.
  const std::optional<std::wstring> wtext = utf16(text), wcaption = utf16(caption);
  const wchar_t* shownText = wtext ? wtext->c_str() : nullptr;
  const wchar_t* shownCaption = wcaption ? wcaption->c_str() : nullptr;
  const auto owner = boxOwner.load();
  if (HWND hwnd = owner ? reinterpret_cast<HWND>(owner()) : nullptr) {
    // The owner can be destroyed between the question and the box; the box is
    // then refused, and shown without it.
    if (MessageBoxW(hwnd, shownText, shownCaption, MB_ICONERROR) > 0) return;
  }
  MessageBoxW(nullptr, shownText, shownCaption, MB_ICONERROR);
}

void Records::failMessage(const std::string& message) const {
  logf("ОШИБКА: %s", message);
  writeState(kFailed, "", 0);
  messageBox(kCaption, message);
}

}  // namespace lumo
