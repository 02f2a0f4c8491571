// Looking at files the way a test needs to: what a folder holds, and whether a
// path still names the same file.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo::testing {

// Writes a test's file, making its folders; a failure fails the test.
inline void put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(makeDirs(parentDir(path)).ok());
  ASSERT_TRUE(writeFile(path, bytes).ok());
}

// The entries of a folder, "." and ".." not counted.
inline int entryCount(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  int n = 0;
  UniqueFind h(FindFirstFileW(utf16(joinPath(dir, "*")).value().c_str(), &fd));
  if (!h) return 0;
  do {
    const std::wstring name = fd.cFileName;
    if (name != L"." && name != L"..") ++n;
  } while (FindNextFileW(h.get(), &fd));
  return n;
}

// The file system's identity of the file at path (0 when it cannot be had): a
// file replaced by a rename has a new one, a file rewritten in place keeps it.
inline std::uint64_t fileIdentity(const std::string& path) {
  UniqueFile h(CreateFileW(utf16(path).value().c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h || !GetFileInformationByHandle(h.get(), &info)) return 0;
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Under Wine, runs a Unix program (Wine starts one like any other) with the
// given paths as its arguments, in their Unix form, and waits until done()
// holds or five seconds pass: Wine does not wait for a Unix child itself.
// False when not under Wine.
template <class Done>
bool runUnixTool(const wchar_t* program, const char* tool, std::initializer_list<std::string> paths,
                 Done done) {
  using UnixName = char*(CDECL*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  std::string cmd = tool;
  for (const std::string& path : paths) {
    char* name = unixName(utf16(path).value().c_str());
    if (!name) return false;
    cmd += std::string(" \"") + name + "\"";
    HeapFree(GetProcessHeap(), 0, name);
  }
  std::wstring wcmd = utf16(cmd).value();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(program, wcmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (int i = 0; i < 100 && !done(); ++i) Sleep(50);
  return done();
}

// Makes link a symbolic link to the folder target; false when this system
// cannot. Wine 8 answers CreateSymbolicLinkW with success and makes nothing,
// but shows a Unix symbolic link to a folder as a link (a reparse point), so
// there one is made with ln.
inline bool makeFolderLink(const std::string& link, const std::string& target) {
  const auto isLink = [&] {
    auto info = statPath(link);
    return info.ok() && info->isLink;
  };
  if (CreateSymbolicLinkW(
          utf16(link).value().c_str(), utf16(target).value().c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      isLink())
    return true;
  return runUnixTool(L"Z:\\bin\\ln", "/bin/ln -s", {target, link}, isLink);
}

// Removes a link that makeFolderLink made, never what it points at. Wine
// follows a Unix link when asked to remove it as a folder, so there rm does it.
inline bool removeFolderLink(const std::string& link) {
  if (RemoveDirectoryW(utf16(link).value().c_str())) return true;
  return runUnixTool(L"Z:\\bin\\rm", "/bin/rm", {link}, [&] { return !statPath(link).ok(); });
}

}  // namespace lumo::testing
