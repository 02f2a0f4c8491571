#include "base/tree.h"

#include <windows.h>

#include <string>
#include <vector>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

namespace {

bool isLink(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool isFolder(DWORD attrs) { return (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Keeps the first failure and lets the walk go on.
void keepFirst(Status& first, Status next) {
  if (next.failed() && first.ok()) first = std::move(next);
}

Error removeError(const std::string& path, Error cause) {
  return wrap("не удалить " + path, std::move(cause));
}

// An entry as its folder's listing showed it.
struct Listed {
  std::string name;
  DWORD attrs = 0;
  ULONGLONG id = 0;  // 0 where the file system gives none
};

// What an opened handle is. Symbolic links and junctions name another object;
// other reparse points (deduplicated or cloud files) hold data of their own.
struct Opened {
  DWORD attrs = 0;
  bool link = false;
  ULONGLONG id = 0;
};

Result<Opened> describe(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      !GetFileInformationByHandle(h, &info))
    return lastError();
  return Opened{tag.FileAttributes,
                isLink(tag.FileAttributes) && IsReparseTagNameSurrogate(tag.ReparseTag),
                (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// The entry itself, never what a link in its place points at; held without
// delete sharing, so nobody can rename it away or swap it while it is held.
// Its access is what removal needs: delete, attributes, and listing a folder.
// Invalid on failure, with GetLastError() telling why.
UniqueFile openEntry(const std::string& path) {
  return UniqueFile(CreateFileW(
      systemPath(path).c_str(),
      DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The folder's entries, read through its handle, so the listing is of the
// folder held and not of whatever its path names by now.
Result<std::vector<Listed>> listFolder(HANDLE dir) {
  std::vector<Listed> out;
  alignas(8) char buf[16384];
  FILE_INFO_BY_HANDLE_CLASS cls = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(dir, cls, buf, sizeof buf)) {
      const DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return out;
      return errorFromCode(code);
    }
    cls = FileIdBothDirectoryInfo;
    for (auto* e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(buf);;
         e = reinterpret_cast<FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<char*>(e) +
                                                      e->NextEntryOffset)) {
      const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        out.push_back({utf8(name), e->FileAttributes, static_cast<ULONGLONG>(e->FileId.QuadPart)});
      if (e->NextEntryOffset == 0) break;
    }
  }
}

// Marks the opened entry for deletion, which happens when its handle closes:
// the entry itself goes, a link as a link. A read-only one is made writable
// first, as deletion refuses it otherwise.
Status deleteOpened(HANDLE h, DWORD attrs) {
  if (attrs & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attrs & ~FILE_ATTRIBUTE_READONLY) ? (attrs & ~FILE_ATTRIBUTE_READONLY)
                                                              : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition))
    return lastError();
  return {};
}

Status removeOpened(HANDLE h, const Opened& what, const std::string& path,
                    const ListedHook& listed);

// Removes what a folder holds, through the folder's handle, which stays open
// meanwhile so no folder on the way can be renamed away or replaced.
// Why this walk goes by handles: it deletes trees that other accounts may be
// able to write in while it runs (the earlier agent's folder), so no entry is
// reached by a path that a swap could redirect, and every entry is checked
// against the listing before it goes. Links: deleted as links, never entered.
// Order: the listing's own, since everything goes; a folder goes after its
// contents, when its handle closes. A failure is kept and the rest still goes.
// (Pruning keeps some files and logs each one; the rights walk changes
// descriptors and stops at the first failure: see there.)
Status removeContents(HANDLE dir, const std::string& path, const ListedHook& listed) {
  auto entries = listFolder(dir);
  if (!entries.ok()) return wrap("не прочитать папку " + path, entries.error());
  if (listed) listed(path);
  Status first;
  for (const Listed& e : entries.value()) {
    const std::string child = joinPath(path, e.name);
    UniqueFile h = openEntry(child);
    if (!h) {
      // One already gone is as good as removed.
      Error why = lastError();
      if (why.kind() != ErrorKind::notFound) keepFirst(first, removeError(child, std::move(why)));
      continue;
    }
    auto what = describe(h.get());
    if (!what.ok()) {
      keepFirst(first, removeError(child, what.error()));
      continue;
    }
    // What was opened must be what was listed. A link put in place since the
    // listing is opened as a link and goes as one; but a handle that shows no
    // link where the listing had one, or another file altogether, means the
    // opening reached past the entry (as Wine does with its links), so it is
    // left alone.
    if (!what.value().link && (isLink(e.attrs) || (e.id != 0 && e.id != what.value().id))) {
      keepFirst(first,
                removeError(child, Error("изменено после чтения списка, оставлено как есть")));
      continue;
    }
    keepFirst(first, removeOpened(h.get(), what.value(), child, listed));
  }
  return first;
}

Status removeOpened(HANDLE h, const Opened& what, const std::string& path,
                    const ListedHook& listed) {
  Status first;
  if (isFolder(what.attrs) && !what.link) keepFirst(first, removeContents(h, path, listed));
  if (Status s = deleteOpened(h, what.attrs); s.failed())
    keepFirst(first, removeError(path, s.error()));
  return first;
}

}  // namespace

Status removeEntry(std::string_view path, bool folderEntry) {
  return folderEntry ? removeDir(path) : removeFile(path);
}

Status removeTree(std::string_view path, const ListedHook& listed) {
  const std::string top = cleanPath(path);
  const DWORD byName = GetFileAttributesW(systemPath(top).c_str());
  if (byName == INVALID_FILE_ATTRIBUTES) {
    Error why = lastError();
    if (why.kind() == ErrorKind::notFound) return {};
    return removeError(top, std::move(why));
  }
  UniqueFile h = openEntry(top);
  if (!h) return removeError(top, lastError());
  auto what = describe(h.get());
  if (!what.ok()) return removeError(top, what.error());
  if (!what.value().link && isLink(byName))
    return removeError(top, Error("изменено после проверки, оставлено как есть"));
  return removeOpened(h.get(), what.value(), top, listed);
}

}  // namespace lumo
