#include "records/folder_security.h"

#include <aclapi.h>
#include <sddl.h>

#include "base/fs.h"
#include "base/paths.h"
#include "base/syserror.h"
#include "base/text.h"

namespace lumo {

namespace {

std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!sid || !ConvertSidToStringSidW(sid, &text)) return {};
  UniqueLocal hold(text);
  return utf8(text);
}

// The SID inside an allowing or denying entry; object entries carry up to two
// GUIDs before it, present as their flags say.
PSID aceSid(ACE_HEADER* ace) {
  switch (ace->AceType) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: {
      auto* o = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(ace);
      auto* p = reinterpret_cast<BYTE*>(&o->ObjectType);
      if (o->Flags & ACE_OBJECT_TYPE_PRESENT) p += sizeof(GUID);
      if (o->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) p += sizeof(GUID);
      return p;
    }
    default: return &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
  }
}

// Sets owner and DACL as given, with no automatic propagation to what lies
// below: SetSecurityInfo would walk the tree itself before its links are dealt
// with, so the walk is ours.
Status setDescriptor(HANDLE object, const std::string& sddl, const std::string& path) {
  LUMO_ASSIGN_OR_RETURN(const UniqueLocal sd, descriptorFrom(sddl));
  if (!SetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                               sd.get()))
    return lastErrorIn("права ", path);
  return {};
}

// Symbolic links and junctions: reparse points that name another object.
// Others (deduplicated or cloud files) hold data of their own and are kept.
bool isLinkTag(const FILE_ATTRIBUTE_TAG_INFO& tag) {
  return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         IsReparseTagNameSurrogate(tag.ReparseTag);
}

// Why the rights walk goes as it does: each entry is opened as itself and given
// its descriptor through that handle before anything inside it is visited, so a
// folder is closed to others before the walk goes on into it by name; a link is
// removed, never entered. Order: the listing's own, top down. Unlike tree
// removal and pruning it stops at the first failure: a tree left half reset
// must not be used, and the caller refuses the folder on any error.
Status resetBelow(const std::string& dir) {
  WIN32_FIND_DATAW fd;
  const std::wstring pattern = systemPath(joinPath(dir, "*"));
  UniqueFind find(FindFirstFileW(pattern.c_str(), &fd));
  if (!find) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return {};
    return wrap("список " + dir, errorFromCode(err));
  }
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string path = joinPath(dir, utf8(name));
    const std::wstring w = systemPath(path);
    UniqueFile h(CreateFileW(w.c_str(), READ_CONTROL | WRITE_OWNER | WRITE_DAC,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h) return lastErrorIn("открытие ", path);
    // Asked of what was opened, not of the listing, which may be stale. The
    // launcher never makes links here: one found here was planted to lead its
    // writes, or the service, somewhere else, and is removed, not followed.
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &tag, sizeof tag))
      return lastErrorIn("атрибуты ", path);
    if (isLinkTag(tag)) {
      h.reset();
      LUMO_RETURN_IF_FAILED(removeLink(path));
      continue;
    }
    const bool isDir = tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    LUMO_RETURN_IF_FAILED(setDescriptor(h.get(), inheritedSddl(isDir), path));
    h.reset();
    // Once re-owned and closed to others it can no longer be swapped, so
    // going on by name reaches this same folder.
    if (isDir) {
      LUMO_RETURN_IF_FAILED(resetBelow(path));
    }
  } while (FindNextFileW(find.get(), &fd));
  return {};
}

}  // namespace

Result<UniqueLocal> descriptorFrom(const std::string& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::wstring w = utf16(sddl).value_or(L"");
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(w.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return lastErrorIn("дескриптор безопасности ", sddl);
  return UniqueLocal(sd);
}

bool processIsAdmin() {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size)) return false;
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, sid, &member) && member;
}

std::string processUserSid() {
  HANDLE t = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t)) return {};
  UniqueHandleK token(t);
  union {
    TOKEN_USER user;
    BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  } info;
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenUser, &info, sizeof info, &size)) return {};
  return sidText(info.user.User.Sid);
}

OwnershipPrivileges::OwnershipPrivileges() {
  HANDLE t = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &t)) return;
  token_.reset(t);
  for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}) {
    TOKEN_PRIVILEGES want{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    if (!LookupPrivilegeValueW(nullptr, name, &want.Privileges[0].Luid)) continue;
    TOKEN_PRIVILEGES before{};
    DWORD size = sizeof before;
    // A privilege the token lacks is simply not there to use; the calls that
    // need it fail later with their own error.
    if (AdjustTokenPrivileges(token_.get(), FALSE, &want, sizeof want, &before, &size) &&
        GetLastError() == ERROR_SUCCESS && before.PrivilegeCount == 1)
      previous_.push_back(before);
  }
}

OwnershipPrivileges::~OwnershipPrivileges() {
  for (auto& p : previous_) AdjustTokenPrivileges(token_.get(), FALSE, &p, 0, nullptr, nullptr);
}

Result<UniqueFile> openFolderItself(const std::string& dir, DWORD access) {
  const std::wstring w = systemPath(dir);
  UniqueFile h(CreateFileW(w.c_str(), READ_CONTROL | access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return lastErrorIn("открытие ", dir);
  return h;
}

Result<FolderRights> readRights(HANDLE object) {
  FolderRights rights;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(object, FileAttributeTagInfo, &tag, sizeof tag))
    return lastErrorIn("атрибуты");
  rights.isLink = isLinkTag(tag);

  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetSecurityInfo(object, SE_FILE_OBJECT,
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                             nullptr, &dacl, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return wrap("права", errorFromCode(rc));
  UniqueLocal hold(sd);
  rights.owner = sidText(owner);
  rights.hasDacl = dacl != nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    auto* ace = static_cast<ACE_HEADER*>(raw);
    AccessEntry e;
    switch (ace->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: e.allow = true; break;
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE: e.allow = false; break;
      default: continue;  // audit and label entries grant nothing
    }
    // Every allowing and denying layout starts with the mask after the header.
    e.mask = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask;
    e.sid = sidText(aceSid(ace));
    e.inheritOnly = ace->AceFlags & INHERIT_ONLY_ACE;
    rights.entries.push_back(std::move(e));
  }
  return rights;
}

Status createProtectedFolder(const std::string& dir) {
  LUMO_ASSIGN_OR_RETURN(const UniqueLocal sd, descriptorFrom(protectedFolderSddl()));
  SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
  const std::wstring w = systemPath(dir);
  if (!CreateDirectoryW(w.c_str(), &sa)) return lastErrorIn("создание ", dir);
  return {};
}

Status resetTree(HANDLE folder, const std::string& dir) {
  LUMO_RETURN_IF_FAILED(setDescriptor(folder, protectedFolderSddl(), dir));
  return resetBelow(dir);
}

Status removeLink(const std::string& path) {
  const std::wstring w = systemPath(path);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  const bool ok = (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
                      ? RemoveDirectoryW(w.c_str())
                      : DeleteFileW(w.c_str());
  if (!ok) return lastErrorIn("удаление ссылки ", path);
  return {};
}

}  // namespace lumo
