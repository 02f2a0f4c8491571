// Links to folders for tests that must show a link is never followed.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/cmdline.h"
#include "base/handle.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

inline bool isFolderLink(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(utf16(path).value().c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

namespace detail {

// Runs a program of the system beneath Wine (Wine starts Unix programs like
// any other) with the Unix forms of the given Windows paths after args.
inline bool runUnix(const std::string& program, std::vector<std::string> args,
                    const std::vector<std::string>& paths) {
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  for (const auto& p : paths) {
    char* name = unixName(utf16(p).value().c_str());
    if (!name) return false;
    args.emplace_back(name);
    HeapFree(GetProcessHeap(), 0, name);
  }
  std::wstring cmd = utf16(buildCommandLine(program, args)).value();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(utf16(program).value().c_str(), cmd.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &si, &pi))
    return false;
  UniqueHandleK process(pi.hProcess), thread(pi.hThread);
  WaitForSingleObject(process.get(), 10000);
  return true;
}

}  // namespace detail

// A symbolic link at link to the folder target, as Windows makes one. Wine's
// CreateSymbolicLinkW reports success and makes nothing, and Wine cannot set
// junctions either; it shows a Unix symbolic link as a folder link, so there
// one is made with the system's ln. False when no link could be made.
inline bool makeFolderLink(const std::string& link, const std::string& target) {
  if (CreateSymbolicLinkW(
          utf16(link).value().c_str(), utf16(target).value().c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      isFolderLink(link))
    return true;
  if (!detail::runUnix("Z:\\bin\\ln", {"-s"}, {target, link})) return false;
  // Wine does not wait for a Unix program: its process handle is signalled
  // at once, so the link is awaited instead.
  for (int i = 0; i < 100 && !isFolderLink(link); ++i) Sleep(50);
  return isFolderLink(link);
}

// Removes a folder link left behind; Wine cannot remove its own in place.
inline void dropFolderLink(const std::string& link) {
  if (RemoveDirectoryW(utf16(link).value().c_str()) || !isFolderLink(link)) return;
  if (!detail::runUnix("Z:\\bin\\rm", {"-f"}, {link})) return;
  for (int i = 0; i < 100 && isFolderLink(link); ++i) Sleep(50);
}

}  // namespace lumo
