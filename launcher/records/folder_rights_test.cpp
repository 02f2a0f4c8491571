#include "records/folder_rights.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

constexpr const char* kSelf = "S-1-5-21-7-7-7-1000";  // the administrator running the check
constexpr const char* kOther = "S-1-5-21-7-7-7-1001";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticated = "S-1-5-11";
// Under assessFolder this SID gets no exception, even on an inherit-only entry, because that flag
// stays false there.
constexpr const char* kCreatorOwner = "S-1-3-0";
// Full control for files and folders; it contains write bits such as 0x0002 and 0x00040000, so
// granting it to an untrusted SID must be reported.
constexpr std::uint32_t kFull = 0x001f01ff;

AccessEntry allow(const char* sid, std::uint32_t mask) { return {true, sid, mask, false}; }
AccessEntry deny(const char* sid, std::uint32_t mask) { return {false, sid, mask, false}; }
// Differs from allow only in the last field, inheritOnly. The entry gives no access to the folder
// itself, yet it still counts as a write grant unless the creator-owner exception covers it.
AccessEntry childrenOnly(const char* sid, std::uint32_t mask) { return {true, sid, mask, true}; }

// What the launcher itself creates.
FolderRights ours() {
  return {false,
          kAdministratorsSid,
          true,
          {allow(kSystemSid, kFull), allow(kAdministratorsSid, kFull),
           allow(kEveryoneSid, kReadExecute)}};
}

// Takes the rights by value, so each row changes its own copy. The extra entry goes last, after
// three that pass, which is why a write finding names the SID of the extra one.
FolderRights with(FolderRights r, AccessEntry extra) {
  r.entries.push_back(std::move(extra));
  return r;
}

// The masks pick out single bits of kWriteRights. For example 0x00000116 is 0x0100, 0x0010, 0x0004
// and 0x0002 together, and each of these alone would be enough for othersWrite. In contrast
// 0xa0000000 is generic read 0x80000000 plus generic execute 0x20000000; neither is in
// kWriteRights, so that row expects none.
TEST(FolderRights, Decision) {
  // clang-format off
  struct Case {
    const char* name;
    FolderRights rights;
    // Empty stands for a process without administrator rights, where the owner kSelf is as foreign
    // as any other user.
    const char* adminSelf;
    FolderRisk risk;
    // Empty both for risks that concern no particular account and for a foreign owner the
    // descriptor does not name.
    std::string who;
  } cases[] = {
      {"as the launcher makes it", ours(), kSelf, FolderRisk::none, ""},
      {"as seen without administrator rights", ours(), "", FolderRisk::none, ""},
      {"owned by SYSTEM", [] { auto r = ours(); r.owner = kSystemSid; return r; }(), kSelf,
       FolderRisk::none, ""},
      // Some systems report the creating account as the owner of everything it makes.
      {"owned by the administrator asking, who has full control",
       {false, kSelf, true, {allow(kSystemSid, kFull), allow(kSelf, kFull), allow(kEveryoneSid, kReadExecute)}},
       kSelf, FolderRisk::none, ""},
      {"owned by the account asking without administrator rights",
       [] { auto r = ours(); r.owner = kSelf; return r; }(), "", FolderRisk::foreignOwner, kSelf},
      {"owned by another user", [] { auto r = ours(); r.owner = kOther; return r; }(), kSelf,
       FolderRisk::foreignOwner, kOther},
      {"no owner", [] { auto r = ours(); r.owner = ""; return r; }(), kSelf,
       FolderRisk::foreignOwner, ""},
      // Without administrator rights there is no own account to trust, and an
      // empty one must not stand in for it.
      {"no owner, seen without administrator rights",
       [] { auto r = ours(); r.owner = ""; return r; }(), "", FolderRisk::foreignOwner, ""},
      {"a link in its place, whatever it points at",
       [] { auto r = ours(); r.isLink = true; return r; }(), kSelf, FolderRisk::link, ""},
      {"no DACL", [] { auto r = ours(); r.hasDacl = false; r.entries.clear(); return r; }(), kSelf,
       FolderRisk::noDacl, ""},
      {"an empty DACL lets nobody in", {false, kAdministratorsSid, true, {}}, kSelf,
       FolderRisk::none, ""},
      {"everyone full control", with(ours(), allow(kEveryoneSid, kFull)), kSelf,
       FolderRisk::othersWrite, kEveryoneSid},
      // ProgramData's own grant to users: create files and folders, inherited.
      {"users may add files and folders", with(ours(), allow(kUsers, 0x00000116)), kSelf,
       FolderRisk::othersWrite, kUsers},
      {"users may only append", with(ours(), allow(kUsers, 0x00000004)), kSelf,
       FolderRisk::othersWrite, kUsers},
      {"generic write", with(ours(), allow(kAuthenticated, 0x40000000)), kSelf,
       FolderRisk::othersWrite, kAuthenticated},
      {"generic all", with(ours(), allow(kAuthenticated, 0x10000000)), kSelf,
       FolderRisk::othersWrite, kAuthenticated},
      {"may rewrite the descriptor", with(ours(), allow(kUsers, 0x00040000)), kSelf,
       FolderRisk::othersWrite, kUsers},
      {"may take ownership", with(ours(), allow(kUsers, 0x00080000)), kSelf,
       FolderRisk::othersWrite, kUsers},
      {"may delete", with(ours(), allow(kUsers, 0x00010000)), kSelf, FolderRisk::othersWrite,
       kUsers},
      {"write for what is created inside", with(ours(), childrenOnly(kUsers, 0x00000002)), kSelf,
       FolderRisk::othersWrite, kUsers},
      {"creator owner full control for what is created inside",
       with(ours(), childrenOnly(kCreatorOwner, kFull)), kSelf, FolderRisk::othersWrite,
       kCreatorOwner},
      {"another user's account, even an administrator's", with(ours(), allow(kOther, kFull)),
       kSelf, FolderRisk::othersWrite, kOther},
      {"users read and execute", with(ours(), allow(kUsers, kReadExecute)), kSelf,
       FolderRisk::none, ""},
      {"generic read and execute", with(ours(), allow(kUsers, 0xa0000000)), kSelf,
       FolderRisk::none, ""},
      {"denied write takes nothing away from safety", with(ours(), deny(kEveryoneSid, kFull)),
       kSelf, FolderRisk::none, ""},
      {"a foreign owner is named before open rights",
       [] { auto r = with(ours(), allow(kEveryoneSid, kFull)); r.owner = kOther; return r; }(),
       kSelf, FolderRisk::foreignOwner, kOther},
  };
  // clang-format on
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, since the expectations below share the same lines
    // for the whole table.
    SCOPED_TRACE(c.name);
    FolderFinding f = assessFolder(c.rights, c.adminSelf);
    EXPECT_EQ(f.risk, c.risk);
    EXPECT_EQ(f.who, c.who);
  }
}

// The wider circles other objects are judged by: TrustedInstaller as an owner
// and writer, and the inherit-only CREATOR OWNER entry of Program Files; each
// only where asked for, and neither lets anyone else in.
TEST(FolderRights, WiderTrust) {
  // The fields are adminSelf, trustedInstaller and creatorOwnerForChildren. With adminSelf empty,
  // a folder owned by kSelf is refused in this circle although TrustedInstaller is accepted.
  const TrustedAccounts system{"", true, false};
  // Turns on all three kinds of extra trust, so the rows using it show what still fails: an
  // ordinary user's write grant, and a CREATOR OWNER entry that applies to the folder itself.
  const TrustedAccounts programs{kSelf, true, true};
  auto owned = [](const char* owner) {
    auto r = ours();
    r.owner = owner;
    return r;
  };
  struct Case {
    const char* name;
    FolderRights rights;
    TrustedAccounts trust;
    FolderRisk risk;
  } cases[] = {
      {"owned by TrustedInstaller", owned(kTrustedInstallerSid), system, FolderRisk::none},
      {"owned by TrustedInstaller, the data folder's circle",
       owned(kTrustedInstallerSid),
       {kSelf},
       FolderRisk::foreignOwner},
      {"TrustedInstaller may write", with(ours(), allow(kTrustedInstallerSid, kFull)), system,
       FolderRisk::none},
      {"owned by the administrator asking, not in the system circle", owned(kSelf), system,
       FolderRisk::foreignOwner},
      {"creator owner for what is created inside",
       with(ours(), childrenOnly(kCreatorOwnerSid, kFull)), programs, FolderRisk::none},
      {"creator owner on the folder itself", with(ours(), allow(kCreatorOwnerSid, kFull)), programs,
       FolderRisk::othersWrite},
      {"creator owner where it is not excused", with(ours(), childrenOnly(kCreatorOwnerSid, kFull)),
       system, FolderRisk::othersWrite},
      {"users may write, TrustedInstaller owns",
       with(owned(kTrustedInstallerSid), allow(kUsers, 0x116)), programs, FolderRisk::othersWrite},
      {"users for what is created inside", with(ours(), childrenOnly(kUsers, kFull)), programs,
       FolderRisk::othersWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the risk is compared; the SID reported with it is covered by the first table.
    EXPECT_EQ(assessRights(c.rights, c.trust).risk, c.risk);
  }
}

// What becomes of a machine-wide data folder that was there already. A run
// from inside is refused here rather than left to the rename: Windows refuses
// to rename a folder with an open file below it (the run's own program), but
// Wine renames it all the same, so this table is where that refusal is shown.
TEST(FolderRights, DecisionOnAFolderFoundThereARunFromInsideRefuses) {
  using enum FolderAction;
  // clang-format off
  struct Case {
    FolderRisk risk;
    // without administrator rights from outside and from inside, then with them
    FolderAction userOutside, userInside, adminOutside, adminInside;
  } cases[] = {
      {FolderRisk::none,         use,            use,            use,     use},
      {FolderRisk::foreignOwner, refuseNoRights, refuseNoRights, replace, refuseInside},
      {FolderRisk::noDacl,       refuseNoRights, refuseNoRights, replace, refuseInside},
      {FolderRisk::othersWrite,  refuseNoRights, refuseNoRights, replace, refuseInside},
      {FolderRisk::link,         refuseNoRights, refuseNoRights, replace, refuseInside},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(describeFinding({c.risk, "S-1-1-0"}));
    EXPECT_EQ(decideFolder(c.risk, false, false), c.userOutside);
    EXPECT_EQ(decideFolder(c.risk, false, true), c.userInside);
    EXPECT_EQ(decideFolder(c.risk, true, false), c.adminOutside);
    EXPECT_EQ(decideFolder(c.risk, true, true), c.adminInside);
  }
}

TEST(FolderRights, FindingInWords) {
  EXPECT_EQ(describeFinding({FolderRisk::foreignOwner, "S-1-5-7"}), "чужой владелец S-1-5-7");
  // A missing owner has its own phrase, as the usual one would end in a blank where the SID
  // belongs.
  EXPECT_EQ(describeFinding({FolderRisk::foreignOwner, ""}), "владелец не указан");
  EXPECT_EQ(describeFinding({FolderRisk::othersWrite, "S-1-1-0"}), "запись разрешена S-1-1-0");
  EXPECT_EQ(describeFinding({FolderRisk::noDacl, ""}), "доступ не ограничен");
  EXPECT_EQ(describeFinding({FolderRisk::link, ""}), "на месте папки ссылка");
}

// The DACL's flags in a descriptor's text: what stands between "D:" and its
// first entry ("P" protected, "AI" auto-inherited).
std::string daclFlags(const std::string& sddl) {
  // In "O:BAD:PAI(A;..." the owner is BA and "D:" is found at 4. The flags start at 6 and the
  // first parenthesis is at 9, so the length is 9 - 4 - 2 = 3 and the result is "PAI".
  const auto at = sddl.find("D:");
  // The message is returned in place of flags, so a comparison fails with the whole descriptor in
  // view.
  if (at == std::string::npos) return "no DACL in " + sddl;
  return sddl.substr(at + 2, sddl.find('(', at) - at - 2);
}

// Only the data folder itself is protected: an unprotected folder takes
// ProgramData's rights again, and a protected child stops taking the folder's.
TEST(FolderRights, OnlyTheFolderItselfIsProtectedFromInheritance) {
  // P blocks inheritance from the parent, while AI alone leaves it open. Both kinds of child are
  // checked because folder and file take different entry flags, "OICIID" and "ID", but must share
  // the same DACL flags.
  EXPECT_EQ(daclFlags(protectedFolderSddl()), "PAI");
  EXPECT_EQ(daclFlags(inheritedSddl(true)), "AI");
  EXPECT_EQ(daclFlags(inheritedSddl(false)), "AI");
}

// A record that decides what is installed takes nothing from the folder, so a
// folder opened to others later does not open it.
TEST(FolderRights, APrivateRecordIsForTheFoldersOwnAccountsOnly) {
  const char* user = "S-1-5-21-1-2-3-1001";
  EXPECT_EQ(privateRecordSddl(user),
            std::string("D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;") + user + ")");
  for (const char* alreadyThere : {kSystemSid, kAdministratorsSid, ""})
    EXPECT_EQ(privateRecordSddl(alreadyThere), "D:P(A;;FA;;;SY)(A;;FA;;;BA)") << alreadyThere;
}

}  // namespace
}  // namespace lumo
