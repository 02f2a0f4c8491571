#include "update/prune.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/tree.h"
#include "update/kept_paths.h"

namespace lumo {

namespace {

struct Entry {
  std::string name;  // UTF-8: for the byte order, the kept paths and the report
  DWORD attributes;
  std::int64_t size;
};

// The entries of one folder in byte order of their UTF-8 names; an unreadable
// folder gives what could be read.
std::vector<Entry> listFolder(const std::string& dir) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW fd;
  UniqueFind h(FindFirstFileExW(systemPath(dir + "\\*").c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, 0));
  if (!h) return entries;
  do {
    std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back({utf8(name), fd.dwFileAttributes,
                       (static_cast<std::int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow});
  } while (FindNextFileW(h.get(), &fd));
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// Why pruning walks by name, in byte order, without handles held: the
// application folder lies inside the data folder, which other accounts cannot
// write in (the machine-wide one is secured before use, the others lie in the
// user's own profile), so nobody the launcher does not already trust can swap
// a folder for a link during the walk. Order: byte order of the names, so the
// strays kept are reported in the same order on every run. Links: a link counts as a
// file and is deleted as a link, never entered. Folders are only collected
// here and removed afterwards, deepest first, when empty; a failure is
// reported and the walk goes on. (Tree removal and the rights walk have other
// contracts: see base/tree.cpp and records/folder_security.cpp.)
struct Pruner {
  const KeptPaths& kept;
  SyncObserver& observer;
  const std::stop_token& stop;
  std::vector<std::string> folders;
  Pruned removed;

  void walk(const std::string& dir, const std::string& rel) {
    for (const Entry& e : listFolder(dir)) {
      if (stop.stop_requested()) return;
      std::string full = dir + "\\" + e.name;
      std::string relPath = rel.empty() ? e.name : rel + "\\" + e.name;
      bool link = (e.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      bool folder = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (folder && !link) {
        folders.push_back(full);
        walk(full, relPath);
        continue;
      }
      if (kept.contains(relPath)) continue;
      // A link to a folder goes as a folder entry, which deletes the link alone.
      if (Status err = removeEntry(full, folder); err.failed()) {
        observer.strayKept(relPath, err.error());
        continue;
      }
      ++removed.files;
      removed.bytes += e.size;
    }
  }
};

}  // namespace

Pruned prune(const std::string& appDir, const manifest& m, SyncObserver& observer,
             std::stop_token stop) {
  const std::string root = cleanPath(appDir);
  auto info = statPath(root);
  if (!info.ok() || !info->isDir) return {};
  // An application folder that is itself a link is not walked: what lies
  // behind it is not the launcher's to delete.
  if (info->isLink) return {};
  const KeptPaths kept(m.files);
  Pruner p{kept, observer, stop, {}, {}};
  p.walk(root, "");

  // Only empty folders go; a folder still holding something refuses, which is
  // the answer wanted, so failures are not looked at.
  if (!stop.stop_requested())
    for (auto it = p.folders.rbegin(); it != p.folders.rend(); ++it) (void)removeDir(*it);

  return p.removed;
}

}  // namespace lumo
