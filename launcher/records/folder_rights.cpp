#include "records/folder_rights.h"

namespace lumo {

namespace {

bool trusted(std::string_view sid, const TrustedAccounts& t) {
  // The emptiness test on adminSelf keeps a missing owner, also an empty string, from matching
  // when there is no own account.
  return sid == kSystemSid || sid == kAdministratorsSid ||
         (!t.adminSelf.empty() && sid == t.adminSelf) ||
         (t.trustedInstaller && sid == kTrustedInstallerSid);
}

bool excused(const AccessEntry& e, const TrustedAccounts& t) {
  return t.creatorOwnerForChildren && e.inheritOnly && e.sid == kCreatorOwnerSid;
}

// The three entries every object in the data folder carries, in SDDL; flags is
// what goes before the rights ("OICI", "OICIID", "ID").
std::string entries(std::string_view flags) {
  std::string f(flags);
  // The last mask is kReadExecute written out as text, so the two have to change together.
  return "(A;" + f + ";FA;;;SY)(A;" + f + ";FA;;;BA)(A;" + f + ";0x1200a9;;;WD)";
}

}  // namespace

FolderFinding assessRights(const FolderRights& rights, const TrustedAccounts& t) {
  if (rights.isLink) return {FolderRisk::link, ""};
  if (!trusted(rights.owner, t)) return {FolderRisk::foreignOwner, rights.owner};
  if (!rights.hasDacl) return {FolderRisk::noDacl, ""};
  // A present but empty DACL passes here, as it grants nobody anything.
  for (const auto& e : rights.entries)
    if (e.allow && (e.mask & kWriteRights) && !trusted(e.sid, t) && !excused(e, t))
      return {FolderRisk::othersWrite, e.sid};
  return {};
}

FolderFinding assessFolder(const FolderRights& rights, std::string_view adminSelf) {
  return assessRights(rights, {adminSelf});
}

FolderAction decideFolder(FolderRisk risk, bool admin, bool runFromInside) {
  if (risk == FolderRisk::none) return FolderAction::use;
  if (!admin) return FolderAction::refuseNoRights;
  if (runFromInside) return FolderAction::refuseInside;
  return FolderAction::replace;
}

std::string describeFinding(const FolderFinding& finding) {
  switch (finding.risk) {
    case FolderRisk::none: return "всё в порядке";
    case FolderRisk::link: return "на месте папки ссылка";
    case FolderRisk::foreignOwner:
      return finding.who.empty() ? "владелец не указан" : "чужой владелец " + finding.who;
    case FolderRisk::noDacl: return "доступ не ограничен";
    case FolderRisk::othersWrite: return "запись разрешена " + finding.who;
  }
  return {};
}

std::string protectedFolderSddl() { return "O:BAD:PAI" + entries("OICI"); }

std::string inheritedSddl(bool isFolder) {
  return "O:BAD:AI" + entries(isFolder ? "OICIID" : "ID");
}

std::string privateRecordSddl(std::string_view folderOwner) {
  std::string sddl = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
  if (!folderOwner.empty() && folderOwner != kSystemSid && folderOwner != kAdministratorsSid)
    sddl += "(A;;FA;;;" + std::string(folderOwner) + ")";
  return sddl;
}

}  // namespace lumo
