// Errors from Win32 calls, with the system's own message text.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace lumo {

// The system's text for a Win32 or WinHTTP error code, without the trailing
// line break FormatMessage adds; empty when the system has none.
std::string systemText(DWORD code);
// systemText, falling back to "ошибка N".
std::string systemMessage(DWORD code);

// The system's text with the kind the code stands for (file or path not
// found, already there, access denied or sharing violation; other for the rest).
Error errorFromCode(DWORD code);
// Call right after the failing function, before anything can reset the code.
Error lastError();
// The last system error with its context, "context: system text". The code is
// read first, before the pieces of the context are joined, so pass a context
// built from parts as its parts (lastErrorIn("не открыть ", path)): building
// it at the call would run before the code is read, and could reset it.
template <class... Context>
Error lastErrorIn(const Context&... context) {
  const DWORD code = GetLastError();
  std::string text;
  (text.append(std::string_view(context)), ...);
  return wrap(text, errorFromCode(code));
}

}  // namespace lumo
