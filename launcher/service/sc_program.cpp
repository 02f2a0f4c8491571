#include <windows.h>

#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"
#include "service/sc.h"

namespace lumo {

std::string scProgram() {
  wchar_t dir[MAX_PATH];
  const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return joinPath(utf8(std::wstring_view(dir, n)), "sc.exe");
}

}  // namespace lumo
