// The machine-wide data folder's place, the write probe that stands for
// administrator rights, and the protection of that folder. Shared by the start-up
// (which picks the folder) and the service steps (which need the rights).
#pragma once

#include <string>
#include <utility>

#include "base/error.h"
#include "base/paths.h"
#include "base/product_names.h"
#include "records/report.h"

namespace lumo {

// ProgramData joined with "morvik.lumo"; empty when ProgramData is.
std::string machineDataDir();

// Makes the machine-wide data folder fit for the LocalSystem service that runs
// the launcher from it; nothing may be written or run there before this
// succeeds. A missing folder is created (its parents as usual) with a protected
// descriptor: owner Administrators, full control for SYSTEM and Administrators,
// read and execute for everyone else, nothing inherited from above, everything
// inside inheriting it. An existing one with a foreign owner, rights that let
// others write, no access list, or a link in its place was prepared by someone
// else, and nothing in it is read, run or kept: a run with administrator
// rights puts a fresh protected folder in its place, moves the old one aside
// as "morvik.lumo.untrusted-" and random hex, logs one line in the fresh
// folder and removes the old one (a failure of that only logged); a run
// without those rights, or whose own program lies inside the folder, refuses
// it. Before it tries, a run whose working folder lies inside leaves it for the
// system folder. An error means the folder must not be used; what stands at
// its name is then either untouched or, moved aside already, removed.
Status secureMachineFolder(const std::string& dir);

// secureMachineFolder for the machine-wide data folder of this machine; false
// when there is none or it must not be used. Call it before elevated: the
// probe means something only in a folder that has its protected rights.
bool secureMachineDataDir();

// elevated, the write probe: whether a new file can be created in the machine-wide data
// folder as it stands; with its protected rights that holds for administrators
// (and LocalSystem) only. Changes nothing but the probe file, which it removes;
// never fails: every failure, a missing folder included, answers no.
bool elevated();

// The file in the data folder where a launcher with release keys keeps the
// sequences of the signed documents it accepted (update/accepted_sequences.h).
inline constexpr const char* kAcceptedSequencesName = "sequence.json";

// The data folder of one run, made once by the start-up from the folder
// rootDir picks, after the machine-wide folder has been secured: the folder,
// its application folder, the places of the launcher's own files in it, and
// the records kept there. Code that needs one of these places asks for it
// rather than joining the names itself.
class DataFolder {
 public:
  explicit DataFolder(std::string dir)
      : dir_(std::move(dir)),
        appDir_(joinPath(dir_, "app")),
        installedLauncher_(joinPath(dir_, kInstalledName)),
        newLauncher_(joinPath(dir_, "morviklumo.new.exe")),
        oldLauncher_(joinPath(dir_, "morviklumo.old.exe")),
        localManifest_(joinPath(dir_, "manifest.json")),
        acceptedSequences_(joinPath(dir_, kAcceptedSequencesName)),
        records_(joinPath(dir_, "launcher.log"), joinPath(dir_, "update.json")) {}

  const std::string& dir() const { return dir_; }
  // "app": the product's files. It belongs wholly to the release: whatever its
  // manifest does not list is pruned.
  const std::string& appDir() const { return appDir_; }
  // The installed launcher (kInstalledName), which the shortcut and the
  // service start.
  const std::string& installedLauncher() const { return installedLauncher_; }
  // "morviklumo.new.exe" and "morviklumo.old.exe": a swap of the installed
  // launcher goes through them, the server's build written to the first, the
  // installed one kept as the second until the next swap.
  const std::string& newLauncher() const { return newLauncher_; }
  const std::string& oldLauncher() const { return oldLauncher_; }
  // "manifest.json": the local copy of the release last installed in full.
  const std::string& localManifest() const { return localManifest_; }
  // kAcceptedSequencesName: the sequences of the signed documents accepted.
  const std::string& acceptedSequences() const { return acceptedSequences_; }
  // The log ("launcher.log"), the status file ("update.json") and the failure
  // report of this folder.
  const Records& records() const { return records_; }

 private:
  std::string dir_;
  std::string appDir_;
  std::string installedLauncher_;
  std::string newLauncher_;
  std::string oldLauncher_;
  std::string localManifest_;
  std::string acceptedSequences_;
  Records records_;
};

}  // namespace lumo
