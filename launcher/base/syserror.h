// Errors from Win32 calls, with the system's own message text.
#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"

namespace lumo {

// The system's text for a Win32 or WinHTTP error code, without the trailing
// line break FormatMessage adds. Falls back to "error N".
std::string systemMessage(DWORD code);

// Call right after the failing function, before anything can reset the code.
Error lastError();
Error errorFromCode(DWORD code);

// UTF-8 <-> the wide strings Win32 takes.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view text);

}  // namespace lumo
