#include "base/syserror.h"

#include "base/sysdll.h"
#include "base/text.h"

namespace lumo {

std::string systemText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const void* source = nullptr;
  // WinHTTP's codes (12001..12200) live in winhttp.dll's message table.
  if (code >= 12000 && code < 12200) {
    if (HMODULE m = systemLibrary(L"winhttp.dll")) {
      flags = (flags & ~FORMAT_MESSAGE_FROM_SYSTEM) | FORMAT_MESSAGE_FROM_HMODULE |
              FORMAT_MESSAGE_FROM_SYSTEM;
      source = m;
    }
  }
  DWORD n = FormatMessageW(flags, source, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    text = utf8(std::wstring_view(buf, n));
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
  }
  if (buf) LocalFree(buf);
  return text;
}

std::string systemMessage(DWORD code) {
  std::string text = systemText(code);
  return text.empty() ? "ошибка " + std::to_string(code) : text;
}

namespace {
ErrorKind kindOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorKind::notFound;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorKind::alreadyExists;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return ErrorKind::denied;
    default: return ErrorKind::other;
  }
}
}  // namespace

Error errorFromCode(DWORD code) { return Error(systemMessage(code), kindOf(code)); }

// The code is fetched before the message lookup, whose own system calls may overwrite it.
Error lastError() { return errorFromCode(GetLastError()); }

}  // namespace lumo
