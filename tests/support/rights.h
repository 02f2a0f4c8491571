// Opening a file or folder to everyone, as one made by hand under ProgramData
// or Program Files may be, for tests of what the launcher does with it.
#pragma once

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "base/fs.h"

namespace lumo {

// Gives everyone full control, besides SYSTEM and Administrators. (Wine keeps
// the access list as the Unix mode bits, which this opens to all.)
inline bool grantEveryoneFullControl(const std::string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", SDDL_REVISION_1, &sd, nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
  std::wstring w = systemPath(path);
  const DWORD rc = SetNamedSecurityInfoW(w.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  return rc == ERROR_SUCCESS;
}

}  // namespace lumo
