#include "records/machine_folder.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "base/fs.h"
#include "base/handle.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "base/random.h"
#include "base/syserror.h"
#include "base/text.h"
#include "base/tree.h"
#include "records/folder_rights.h"
#include "records/folder_security.h"

namespace lumo {

namespace {

// How often one run moves a folder aside before it gives up: a name taken
// again every time is someone's doing.
constexpr int kMoveAttempts = 3;

// The start of every refusal of a folder that is not safe.
std::string notSafe(const std::string& dir, const FolderFinding& found) {
  return "папка " + dir + " небезопасна (" + describeFinding(found) + ")";
}

// The path as the system resolves it (links and short names in the way
// followed); the path as given when that cannot be had.
std::string resolved(const std::string& path) {
  UniqueFile h(CreateFileW(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return path;
  auto final = finalPath(h.get());
  return final.ok() ? *final : path;
}

// Whether the running program's own file lies inside the folder held open.
// Not knowing where it runs from counts as inside: the move is never tried
// under the run's own program.
bool runsFromInside(HANDLE folder, const std::string& dir) {
  auto exe = exePath();
  if (!exe.ok()) return true;
  auto where = finalPath(folder);
  return isWithin(resolved(*exe), where.ok() ? *where : dir);
}

// The process's working folder is held open without delete sharing, so a run
// started in the folder (from a shortcut that names it) could neither open it
// for the move nor rename it: it leaves for the system folder first.
void leaveAsWorkingFolder(const std::string& dir) {
  std::wstring cwd(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data());
    if (n == 0) return;  // the open then tells whether the folder is held
    if (n < cwd.size()) {
      cwd.resize(n);
      break;
    }
    cwd.resize(n);
  }
  if (!isWithin(resolved(utf8(cwd)), resolved(dir))) return;
  std::wstring system(MAX_PATH, L'\0');
  const UINT n = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  // Where even that fails, the open reports the folder as held.
  if (n > 0 && n < system.size()) (void)SetCurrentDirectoryW(system.c_str());
}

// The protected folder that takes an unsafe one's place: made beside it under
// a name nobody can guess, and held open, so that what is put in place is the
// folder made and checked here. Removed again, still empty, unless placed.
class FreshFolder {
 public:
  FreshFolder() = default;
  FreshFolder(const FreshFolder&) = delete;
  FreshFolder& operator=(const FreshFolder&) = delete;
  ~FreshFolder() {
    if (path_.empty() || placed_) return;
    held_.reset();
    (void)removeDir(path_);  // an empty protected folder left behind harms nothing
  }

  bool made() const { return !path_.empty(); }

  Status make(const std::string& dir, const std::string& adminSelf) {
    LUMO_ASSIGN_OR_RETURN(const std::string name, uniqueName(dir + ".new-"));
    LUMO_RETURN_IF_FAILED(createProtectedFolder(name));
    path_ = name;
    LUMO_ASSIGN_OR_RETURN(held_, openFolderItself(path_, DELETE));
    auto rights = readRights(held_.get());
    if (!rights.ok()) return wrap(path_, rights.error());
    const FolderFinding found = assessFolder(*rights, adminSelf);
    if (found.risk != FolderRisk::none) return Error(notSafe(path_, found));
    return {};
  }

  // Renames it to dir, never over anything there (alreadyExists then).
  Status place(const std::string& dir) {
    LUMO_RETURN_IF_FAILED(renameOpened(held_.get(), path_, dir, false));
    placed_ = true;
    return {};
  }

 private:
  std::string path_;
  UniqueFile held_;
  bool placed_ = false;
};

// Uses, refuses or replaces the folder that stands at dir. It is opened once,
// as itself, with the access to move it, and judged and moved through that
// one handle, which shares no deletion: what is moved is what was judged, and
// nothing can rename it away or swap it in between. Every folder moved aside
// is added to moved, whatever the outcome.
Status useOrReplace(const std::string& dir, bool admin, const std::string& adminSelf,
                    std::vector<MovedAside>& moved) {
  FreshFolder fresh;
  for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
    auto folder = openFolderItself(dir, admin ? DELETE : 0);
    // Refused delete access, typically because another program holds the
    // folder open without delete sharing: it can still be judged, and used
    // when safe, but not moved.
    std::optional<Error> unmovable;
    if (!folder.ok() && admin) {
      unmovable = folder.error();
      folder = openFolderItself(dir, 0);
    }
    if (!folder.ok()) return folder.error();
    auto rights = readRights(folder->get());
    if (!rights.ok()) return wrap(dir, rights.error());
    const FolderFinding found = assessFolder(*rights, adminSelf);
    const bool inside =
        admin && found.risk != FolderRisk::none && runsFromInside(folder->get(), dir);
    switch (decideFolder(found.risk, admin, inside)) {
      case FolderAction::use: return {};
      case FolderAction::refuseNoRights:
        return Error(notSafe(dir, found) + ", а прав администратора нет");
      case FolderAction::refuseInside:
        return Error(notSafe(dir, found) + ", а загрузчик запущен из неё: остановите службу " +
                     kServiceName + " и один раз запустите установку (" + kSetupName +
                     ") от имени администратора не из этой папки");
      case FolderAction::replace: break;
    }
    const std::string notMoved = notSafe(dir, found) + " и не перенесена";
    if (unmovable) return wrap(notMoved, *unmovable);
    if (!fresh.made()) {
      if (Status s = fresh.make(dir, adminSelf); s.failed()) return wrap(notMoved, s.error());
    }
    auto aside = uniqueName(dir + ".untrusted-");
    if (!aside.ok()) return wrap(notMoved, aside.error());
    if (Status s = renameOpened(folder->get(), dir, *aside, false); s.failed())
      return wrap(notMoved, s.error());
    moved.push_back({*aside, describeFinding(found), {}});
    folder->reset();
    const Status placed = fresh.place(dir);
    if (placed.ok()) return {};
    if (placed.error().kind() != ErrorKind::alreadyExists)
      return wrap(notSafe(dir, found) + " и убрана, а новая папка на её место не встала",
                  placed.error());
    // Someone put something at the name again meanwhile: judged afresh.
  }
  return Error("папка " + dir +
               " убрана, но её имя снова и снова занимают: новая папка на её место не встала");
}

}  // namespace

std::string machineDataDir() {
  const std::string programData = getEnv("ProgramData");
  return programData.empty() ? std::string() : joinPath(programData, kLauncherName);
}

Result<SecuredFolder> secureMachineFolder(const std::string& dir) {
  const bool admin = processIsAdmin();
  const std::string adminSelf = admin ? processUserSid() : std::string();
  // Taken before the folder is opened: they grant the access to move it and
  // to remove what it held whatever the access lists there say.
  std::optional<OwnershipPrivileges> privileges;
  if (admin) privileges.emplace();

  LUMO_RETURN_IF_FAILED(makeDirs(parentDir(dir)));
  Status created = createProtectedFolder(dir);
  if (created.ok()) return SecuredFolder{};
  if (created.error().kind() != ErrorKind::alreadyExists) return created.error();

  if (admin) leaveAsWorkingFolder(dir);
  SecuredFolder secured;
  const Status outcome = useOrReplace(dir, admin, adminSelf, secured.movedAside);
  // Nothing moved aside is kept, whatever the outcome.
  for (MovedAside& m : secured.movedAside) m.removal = removeTree(m.path);
  if (outcome.failed()) return outcome.error();
  return secured;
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
