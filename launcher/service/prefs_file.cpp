#include "service/prefs_file.h"

#include <windows.h>

#include "base/fs.h"
#include "base/handle.h"
#include "base/syserror.h"
#include "records/folder_security.h"

namespace lumo {

Result<PrefsFile> readPrefsFile(const std::string& path, bool withRights) {
  const std::wstring w = systemPath(path);
  UniqueFile h(CreateFileW(
      w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | (withRights ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
      nullptr));
  if (!h) return lastErrorIn("не открыть ", path);
  PrefsFile file;
  if (withRights) {
    Result<FolderRights> rights = readRights(h.get());
    if (!rights.ok()) return wrap(path, rights.error());
    file.rights = std::move(rights.value());
    // A link's own bytes are no preferences; it is judged as a link.
    if (file.rights->isLink) return file;
  }
  file.bytes.resize(kPrefsLimit + 1);
  std::size_t got = 0;
  while (got < file.bytes.size()) {
    DWORD n = 0;
    if (!ReadFile(h.get(), file.bytes.data() + got, static_cast<DWORD>(file.bytes.size() - got), &n,
                  nullptr))
      return lastErrorIn("не прочитать ", path);
    if (n == 0) break;
    got += n;
  }
  file.bytes.resize(got);
  return file;
}

}  // namespace lumo
