// The data folder of one run: where the launcher keeps itself, the product and
// its records. The machine-wide one's place, probe and protection are in
// records/machine_folder.h.
#pragma once

#include <string>
#include <utility>

#include "base/paths.h"
#include "base/product_names.h"
#include "records/report.h"

namespace lumo {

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
        resumeRecord_(joinPath(dir_, "resume.txt")),
        updateLock_(joinPath(dir_, "update.lock")),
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
  // "resume.txt": the validators of the partial files a later run can
  // continue (update/resume_journal.h).
  const std::string& resumeRecord() const { return resumeRecord_; }
  // "update.lock": held by the run that updates this folder (update_lock.h).
  const std::string& updateLock() const { return updateLock_; }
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
  std::string resumeRecord_;
  std::string updateLock_;
  Records records_;
};

}  // namespace lumo
