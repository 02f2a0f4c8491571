// The Win32 side of folder rights: who the process is, reading a folder's
// descriptor into the plain model, creating a folder with the protected
// descriptor, and resetting a folder tree to it. Decisions live in
// records/folder_rights.h.
#pragma once

#include <windows.h>

#include <string>

#include "base/error.h"
#include "base/handle.h"
#include "records/folder_rights.h"

namespace lumo {

// A descriptor from its SDDL, owned by the caller through the UniqueLocal.
Result<UniqueLocal> descriptorFrom(const std::string& sddl);

// Whether the process's token holds the Administrators group enabled: an
// elevated administrator, or LocalSystem.
bool processIsAdmin();
// The SID of the process's account, empty when it cannot be read.
std::string processUserSid();

// Enables the privileges that let an administrator open, re-own and rewrite
// any file whatever its descriptor says, and puts them back as they were when
// it goes, so nothing started later inherits them enabled.
class OwnershipPrivileges {
 public:
  OwnershipPrivileges();
  ~OwnershipPrivileges();
  OwnershipPrivileges(const OwnershipPrivileges&) = delete;
  OwnershipPrivileges& operator=(const OwnershipPrivileges&) = delete;

 private:
  UniqueHandleK token_;
  std::vector<TOKEN_PRIVILEGES> previous_;
};

// Opens the folder itself, never what a link in its place points at. The
// handle does not share deletion, so the folder cannot be renamed away or
// swapped while it is held. access adds to READ_CONTROL.
Result<UniqueFile> openFolderItself(const std::string& dir, DWORD access);

// The owner and DACL of an object opened with READ_CONTROL.
Result<FolderRights> readRights(HANDLE object);

// Creates one folder (its parent must exist) with the protected descriptor.
// Fails with an error of kind alreadyExists when anything is already there.
Status createProtectedFolder(const std::string& dir);

// Gives the folder (opened with WRITE_OWNER and WRITE_DAC) the protected
// descriptor, then every entry below it the descriptor it inherits, owner
// included; links below it are removed, never followed. Needs
// OwnershipPrivileges for entries whose descriptor keeps administrators out.
Status resetTree(HANDLE folder, const std::string& dir);

// Removes a link standing where a folder should be, not what it points at.
Status removeLink(const std::string& path);

}  // namespace lumo
