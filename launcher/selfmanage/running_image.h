// The running program's own file, opened at the start of the run and held
// until self-installation is done, so that what is installed is the program
// that runs and never whatever file has its path by then.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace lumo {

class RunningImage {
 public:
  // The file this process was started from, checked against its mapped image.
  static RunningImage ofThisProcess();
  // path opened as the running program's file is, and checked against
  // mappedName as if that were the name the system gives the mapped image:
  // the seam the tests use.
  static RunningImage open(const std::string& path, const std::string& mappedName);

  // The path the process was started from.
  const std::string& path() const { return path_; }
  // Whether the file could be opened at all.
  bool opened() const { return file_.has_value(); }
  // Fails when the open file is not the image the process runs: the file at
  // the path was swapped before it was opened, or the names could not be had.
  const Status& identity() const { return identity_; }
  // Every byte of the held file. Only for an opened image.
  Result<std::string> readAll();

 private:
  std::string path_;
  // Shared for reading and deletion only (DiskFile::Mode::readHeld): nobody
  // can write it while it is held, and a self-update can still rename it.
  std::optional<DiskFile> file_;
  Status identity_;
};

}  // namespace lumo
