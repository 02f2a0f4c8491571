// Whether a folder's security descriptor makes it fit for a LocalSystem service
// to run programs from, decided on a plain model of the descriptor so every case
// is a row in a native table. The Win32 side only fills the model in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Well-known SIDs, in their string form.
inline constexpr const char* kSystemSid = "S-1-5-18";
inline constexpr const char* kAdministratorsSid = "S-1-5-32-544";
inline constexpr const char* kEveryoneSid = "S-1-1-0";
inline constexpr const char* kTrustedInstallerSid =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
inline constexpr const char* kCreatorOwnerSid = "S-1-3-0";

// Access rights of file-system objects that change what a folder holds or who
// may change it: data, extended attributes, attributes, removal of children,
// deletion, the descriptor and its owner, and the generic rights that imply them.
inline constexpr std::uint32_t kWriteRights = 0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x0100 |
                                              0x00010000 | 0x00040000 | 0x00080000 | 0x02000000 |
                                              0x10000000 | 0x40000000;
// Read and execute: what everyone but SYSTEM and Administrators gets.
inline constexpr std::uint32_t kReadExecute = 0x001200a9;

struct AccessEntry {
  bool allow = true;  // an allowing entry; denying ones only ever take rights away
  std::string sid;
  std::uint32_t mask = 0;
  bool inheritOnly = false;  // applies to what is created inside, not the folder itself
};

struct FolderRights {
  bool isLink = false;  // a symbolic link or junction stands where the folder should be
  std::string owner;    // empty when the descriptor names none
  bool hasDacl = true;  // no DACL at all grants everyone everything
  std::vector<AccessEntry> entries;
};

enum class FolderRisk { none, link, foreignOwner, noDacl, othersWrite };

struct FolderFinding {
  FolderRisk risk = FolderRisk::none;
  std::string
      who;  // the foreign owner, or the first SID other than the trusted ones that may write
};

// Who besides SYSTEM and Administrators may own an object and write to it.
struct TrustedAccounts {
  // The account of the process asking, when that process has administrator
  // rights (empty otherwise). An administrator's own account is as trusted as
  // the group it belongs to, and is the owner some systems report for
  // everything a process creates.
  std::string_view adminSelf;
  // TrustedInstaller, which owns what Windows itself installs.
  bool trustedInstaller = false;
  // An inherit-only CREATOR OWNER entry, which a Program Files folder carries:
  // it gives the creator of something inside rights on what it created only.
  bool creatorOwnerForChildren = false;
};

// Whether the object's owner is trusted and no one else may write to it, take
// it over or change its access list. Entries that apply only to children
// count too (files created inside would inherit them), except the CREATOR
// OWNER one where trusted says so.
FolderFinding assessRights(const FolderRights& rights, const TrustedAccounts& trusted);

// assessRights for the data folder: SYSTEM, Administrators and adminSelf.
FolderFinding assessFolder(const FolderRights& rights, std::string_view adminSelf);

// What a run does with a machine-wide data folder that was there already.
enum class FolderAction {
  use,             // safe: used as it is
  replace,         // not safe: moved aside unread and removed, a fresh one in its place
  refuseNoRights,  // not safe, and only an administrator may move it
  refuseInside,    // not safe, and the run's own program lies inside it
};

// The decision on a folder found with this risk. Nothing in a folder that is
// not safe is ever read, run or kept, so it is either replaced or refused.
// Windows refuses to rename a folder while a file below it is open, and a run
// from inside (the service's, a shortcut's) holds its own program open there:
// such a run refuses rather than try. Only the rename itself can tell of
// other open files; a refused rename refuses the folder the same way.
FolderAction decideFolder(FolderRisk risk, bool admin, bool runFromInside);

// The finding in words for the log: "чужой владелец S-1-5-7", "запись разрешена S-1-1-0".
std::string describeFinding(const FolderFinding& finding);

// Descriptors in SDDL: the data folder itself (owner Administrators, full
// control for SYSTEM and Administrators, read and execute for everyone, nothing
// inherited from above, everything inherited below), and what a folder or a
// file inside it inherits from it.
std::string protectedFolderSddl();
std::string inheritedSddl(bool isFolder);
// A record in the data folder that decides what the launcher installs: full
// control for SYSTEM, Administrators and the folder's owner (the user of a
// per-user folder; nobody more when it is one of those two or unknown),
// nothing for anyone else, nothing inherited from the folder.
std::string privateRecordSddl(std::string_view folderOwner);

}  // namespace lumo
