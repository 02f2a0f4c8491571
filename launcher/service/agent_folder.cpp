/*
 * Judges who may write in the folder and, where the finding is a risk, resets the whole tree's
 * rights through the same handle it was judged by.
 */
#include "service/agent_folder.h"

#include "records/folder_rights.h"
#include "records/folder_security.h"

namespace lumo {

Result<std::string> secureForRemoval(const std::string& dir) {
  if (!processIsAdmin()) return std::string();
  const std::string self = processUserSid();
  OwnershipPrivileges privileges;
  auto folder = openFolderItself(dir, WRITE_OWNER | WRITE_DAC);
  if (!folder.ok()) return folder.error();
  auto rights = readRights(folder.value().get());
  if (!rights.ok()) return wrap(dir, rights.error());
  const FolderFinding found = assessRights(rights.value(), {self, true, true});
  if (found.risk == FolderRisk::none || found.risk == FolderRisk::link) return std::string();
  if (Status s = resetTree(folder.value().get(), dir); s.failed())
    return wrap("права на папку " + dir + " не исправлены", s.error());
  // The finding dates from before the reset, so the text names what was wrong, not what remains.
  return describeFinding(found);
}

}  // namespace lumo
