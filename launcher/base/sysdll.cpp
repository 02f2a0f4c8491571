#include "base/sysdll.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace lumo {

namespace {
// Whether hardenDllSearch had to fall back on SetDllDirectoryW.
bool dllDirectorySet = false;
}  // namespace

void hardenDllSearch() {
  // Keeps later implicit loads (by user32, by the system's own helpers) out of
  // the executable's folder and the current directory.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto fn = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (fn && fn(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Only where the default directories cannot be set: unlike them, the DLL
  // directory is handed on to every process started from here, so it must be
  // put back before the product starts (restoreDllSearchForChildren).
  dllDirectorySet = SetDllDirectoryW(L"") != FALSE;
}

void restoreDllSearchForChildren() {
  if (dllDirectorySet) dllDirectorySet = SetDllDirectoryW(nullptr) == FALSE;
}

HMODULE systemLibrary(const wchar_t* name) {
  static std::mutex mu;
  static std::unordered_map<std::wstring, HMODULE> cache;
  std::lock_guard<std::mutex> lock(mu);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  // Modules stay loaded for the life of the process; they are never freed.
  HMODULE m = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!m) {
    // Systems without the search flags: build the full system path ourselves.
    wchar_t dir[MAX_PATH];
    UINT n = GetSystemDirectoryW(dir, MAX_PATH);
    if (n && n < MAX_PATH) {
      std::wstring full(dir, n);
      full += L"\\";
      full += name;
      m = LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
  }
  cache.emplace(name, m);
  return m;
}

}  // namespace lumo
