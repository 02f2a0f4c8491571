#include "records/data_folder.h"

#include <windows.h>

#include <optional>
#include <string>

#include "base/fs.h"
#include "base/paths.h"
#include "base/random.h"
#include "records/folder_rights.h"
#include "records/folder_security.h"
#include "records/report.h"

namespace lumo {

namespace {

// The folder's rights as they are on disk, read through a fresh handle: a
// handle that has just set a descriptor may answer with what was asked for
// rather than what the file system kept.
Result<FolderFinding> assessOnDisk(const std::string& dir, const std::string& adminSelf) {
  LUMO_ASSIGN_OR_RETURN(const UniqueFile h, openFolderItself(dir, 0));
  auto rights = readRights(h.get());
  if (!rights.ok()) return wrap(dir, rights.error());
  return assessFolder(*rights, adminSelf);
}

}  // namespace

std::string machineDataDir() {
  const std::string programData = getEnv("ProgramData");
  return programData.empty() ? std::string() : joinPath(programData, kLauncherName);
}

Status secureMachineFolder(const std::string& dir) {
  const bool admin = processIsAdmin();
  const std::string adminSelf = admin ? processUserSid() : std::string();
  std::optional<OwnershipPrivileges> privileges;
  if (admin) privileges.emplace();

  LUMO_RETURN_IF_FAILED(makeDirs(parentDir(dir)));
  Status created = createProtectedFolder(dir);
  if (created.ok()) return {};
  if (created.error().kind() != ErrorKind::alreadyExists) return created;

  // Held until the end so the folder cannot be swapped for another meanwhile.
  LUMO_ASSIGN_OR_RETURN(UniqueFile folder,
                        openFolderItself(dir, admin ? WRITE_OWNER | WRITE_DAC : 0));
  auto rights = readRights(folder.get());
  if (!rights.ok()) return wrap(dir, rights.error());
  const FolderFinding found = assessFolder(*rights, adminSelf);
  if (found.risk == FolderRisk::none) return {};
  const std::string why = describeFinding(found);
  if (!admin)
    return Error("папка " + dir + " небезопасна (" + why + "), а прав администратора нет");

  if (found.risk == FolderRisk::link) {
    folder.reset();
    LUMO_RETURN_IF_FAILED(removeLink(dir));
    LUMO_RETURN_IF_FAILED(createProtectedFolder(dir));
    LUMO_ASSIGN_OR_RETURN(folder, openFolderItself(dir, 0));
  } else if (Status s = resetTree(folder.get(), dir); s.failed()) {
    return wrap("права на папку " + dir + " не исправлены", s.error());
  }

  LUMO_ASSIGN_OR_RETURN(const FolderFinding after, assessOnDisk(dir, adminSelf));
  if (after.risk != FolderRisk::none)
    return Error("права на папку " + dir + " не исправлены: " + describeFinding(after));
  logf(dir, "права на папку %s восстановлены: %s", dir, why);
  return {};
}

bool secureMachineDataDir() {
  const std::string dir = machineDataDir();
  return !dir.empty() && secureMachineFolder(dir).ok();
}

bool elevated() {
  const std::string dir = machineDataDir();
  if (dir.empty()) return false;
  // A name nobody can guess, so nobody can make the probe fail by creating it
  // first; createNew never opens an existing file. No name, no probe: the
  // answer is no.
  const auto probe = uniqueName(joinPath(dir, "probe-"));
  if (!probe.ok()) return false;
  auto f = DiskFile::open(*probe, DiskFile::Mode::createNew);
  if (!f.ok()) return false;
  (void)f->close();
  (void)removeFile(*probe);
  return true;
}

}  // namespace lumo
