#include "base/tree.h"

#include <windows.h>

#include <string>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"

namespace lumo {

namespace {

bool isLink(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isFolder(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Keeps the first failure and lets the walk go on.
void keepFirst(Status& first, Status next) {
  if (next.failed() && first.ok()) first = std::move(next);
}

// Removes the contents of a real folder (never a link), then the folder.
Status removeFolder(const std::string& dir) {
  Status first;
  WIN32_FIND_DATAW fd;
  UniqueFind h(FindFirstFileExW(systemPath(joinPath(dir, "*")).c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, 0));
  if (!h) {
    Error cause = lastError();
    keepFirst(first, wrap("list " + dir, std::move(cause)));
  } else {
    do {
      const std::wstring name = fd.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string child = joinPath(dir, narrow(name));
      const DWORD attrs = fd.dwFileAttributes;
      if (isFolder(attrs) && !isLink(attrs))
        keepFirst(first, removeFolder(child));
      else
        keepFirst(first, removeEntry(child, isFolder(attrs)));
    } while (FindNextFileW(h.get(), &fd));
  }
  keepFirst(first, removeDir(dir));
  return first;
}

}  // namespace

Status removeEntry(std::string_view path, bool folderEntry) {
  return folderEntry ? removeDir(path) : removeFile(path);
}

Status removeTree(std::string_view path) {
  const std::string top = cleanPath(path);
  const DWORD attrs = GetFileAttributesW(systemPath(top).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
    return wrap("remove " + top, errorFromCode(code));
  }
  if (isFolder(attrs) && !isLink(attrs)) return removeFolder(top);
  return removeEntry(top, isFolder(attrs));
}

}  // namespace lumo
