#include "records/update_lock.h"

#include <aclapi.h>

#include <chrono>

#include "base/fs.h"
#include "base/paths.h"
#include "base/stop.h"
#include "records/folder_rights.h"
#include "records/folder_security.h"

namespace lumo {

namespace {

// How often a waiting run looks again. The wait is for a whole update run,
// seconds or minutes, so a fifth of a second is no delay.
constexpr std::chrono::milliseconds kLockPoll{200};

}  // namespace

std::string updateLockSddl(const std::string& userSid) {
  std::string sddl = "D:P";
  for (const std::string& sid : {std::string(kSystemSid), std::string(kAdministratorsSid), userSid})
    if (!sid.empty()) sddl += "(A;;FA;;;" + sid + ")";
  return sddl;
}

Result<UpdateLock> takeUpdateLock(const std::string& lockPath, const std::stop_token& stop) {
  auto sd = descriptorFrom(updateLockSddl(processUserSid()));
  if (!sd.ok()) return UpdateLock();
  SECURITY_ATTRIBUTES sa{sizeof sa, sd->get(), FALSE};
  const std::wstring path = systemPath(lockPath);
  for (;;) {
    LUMO_RETURN_IF_FAILED(checkStop(stop));
    UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ | WRITE_DAC, 0, &sa, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      // A file left by an earlier run keeps the rights it was made with; they
      // are put right while it is held.
      if (GetLastError() == ERROR_ALREADY_EXISTS) {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        if (GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted))
          SetSecurityInfo(file.get(), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, dacl, nullptr);
      }
      return UpdateLock(std::move(file));
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return UpdateLock();
    if (stopWait(stop, kLockPoll)) return stopRequestError();
  }
}

}  // namespace lumo
