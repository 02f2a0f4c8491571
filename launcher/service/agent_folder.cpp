#include "service/agent_folder.h"

#include "records/folder_rights.h"
#include "records/folder_security.h"

namespace lumo {

Result<std::string> secureForRemoval(const std::string& dir) {
  if (!processIsAdmin()) return std::string();
  const std::string self = processUserSid();
  OwnershipPrivileges privileges;
  LUMO_ASSIGN_OR_RETURN(const UniqueFile folder, openFolderItself(dir, WRITE_OWNER | WRITE_DAC));
  auto rights = readRights(folder.get());
  if (!rights.ok()) return wrap(dir, rights.error());
  const FolderFinding found = assessRights(rights.value(), {self, true, true});
  if (found.risk == FolderRisk::none || found.risk == FolderRisk::link) return std::string();
  if (Status s = resetTree(folder.get(), dir); s.failed())
    return wrap("права на папку " + dir + " не исправлены", s.error());
  return describeFinding(found);
}

}  // namespace lumo
